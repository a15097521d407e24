// The special-position analysis: which atoms lie on special positions, and
// for each its site, invariant tensors, restriction codes, constraint lines
// and refinement key.
#include "setup/site/special.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/fileio.hpp"
#include "common/geometry.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/masfile.hpp"
#include "setup/site/parfile.hpp"
#include "setup/site/sitesym.hpp"
#include "setup/site/tensors.hpp"

namespace vq::site {

namespace {

// A free channel of 15..50 (the program stops when none is left).
int free_channel(const char* file) {
  const int lun = setup::getfu();
  if (lun == 0) fatal(std::string(" * * * FATAL: no free channel of 15 to 50 for ") + file);
  return lun;
}

std::string key_text(const KeyRow& key) {
  std::vector<int> flags(key.begin() + 1, key.end());
  return ff::format("(3i1,1x,6i1,1x,10i1,1x,15i1)", flags);
}

// The refinement key of a hydrogen atom on a special position keeps what its
// site allows of the coordinates, the Uij and the multipoles up to the
// quadrupoles, and nothing of the anharmonic terms, the octupoles and the
// hexadecapoles (the default of hydrogen atoms).  On a mirror perpendicular
// to b it is 101 111010 0000000000 000000000000000 10 110 10011 0000000 000000000.
constexpr std::string_view hydrogen_key_mask =
    "111 111111 0000000000 000000000000000 11 111 11111 0000000 000000000";

std::string hydrogen_key(std::string text) {
  for (std::size_t i = 0; i < text.size() && i < hydrogen_key_mask.size(); ++i) {
    if (hydrogen_key_mask[i] == '0' && text[i] == '1') text[i] = '0';
  }
  return text;
}

std::string right_adjusted(const std::string& label, std::size_t n) {
  const std::string t = trimmed(label);
  return t.size() >= n ? t.substr(0, n) : std::string(n - t.size(), ' ') + t;
}

}  // namespace

void tolerances(int intol, double& tols, double& told) {
  // Decimals that end in zeros (0.1 written 0.100000) say nothing of the
  // precision: at least three decimals count, so that TOLD stays within
  // 0.05 Angstrom and no atom is put on a site it is far from.
  const int decimals = std::max(intol, 3);
  tols = std::pow(10.0, 1 - decimals);
  told = 5.0 * tols;
}

namespace {

// An operator of the space group as it acts about one point: a card
// operator with the lattice translation (and the whole cells) that keep the
// point's image next to the point.  Composed exactly: the translations are
// sums of the cards' fractions.
struct PointOp {
  Mat3 rot{};
  Vec3 trans{};
  int card = 1;  // the card operator of this rotation
};

PointOp compose(const PointOp& a, const PointOp& b) {
  PointOp c;
  c.rot = double_(a.rot, b.rot);
  c.trans = mul(a.rot, b.trans);
  for (std::size_t i = 0; i < 3; ++i) c.trans[i] += a.trans[i];
  return c;
}

bool same_rotation(const Mat3& a, const Mat3& b) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      if (std::fabs(a[i][j] - b[i][j]) > 1e-6) return false;
  return true;
}

bool same_op(const PointOp& a, const PointOp& b) {
  if (!same_rotation(a.rot, b.rot)) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::fabs(a.trans[i] - b.trans[i]) > 1e-6) return false;
  return true;
}

// The operators (card 2..nsym, with each lattice translation) that map p
// within told of itself, compared modulo whole cells.
std::vector<PointOp> ops_near(const Model& m, const Symm& s, const Vec3& p) {
  std::vector<PointOp> ops;
  for (int l = 0; l < s.nt; ++l) {
    for (int g = 2; g <= s.nsym; ++g) {
      const SymOp& c = s.card(g);
      PointOp op{c.rot, c.trans, g};
      const Vec3 y = vq::apply(c, p);
      Vec3 d{};
      for (std::size_t i = 0; i < 3; ++i) {
        op.trans[i] += s.tt[std::size_t(l)][i];
        const double whole = std::round(y[i] + s.tt[std::size_t(l)][i] - p[i]);  // the same site in another cell
        op.trans[i] -= whole;
        d[i] = y[i] + s.tt[std::size_t(l)][i] - whole - p[i];
      }
      if (distfc(m, d, Vec3{}) <= m.told) ops.push_back(op);
    }
  }
  return ops;
}

}  // namespace

SitePosition site_position(const Model& m, const Symm& s, const Vec3& x) {
  const PointOp identity{SymOp::identity().rot, Vec3{}, 1};
  std::vector<PointOp> group{identity};
  auto has = [&](const PointOp& op) {
    return std::any_of(group.begin(), group.end(), [&](const PointOp& g) { return same_op(g, op); });
  };
  auto card_of = [&](const Mat3& rot) {
    for (int g = 1; g <= s.nsym; ++g)
      if (same_rotation(s.card(g).rot, rot)) return g;
    return 0;
  };
  constexpr std::size_t largest_point_group = 48;
  Vec3 at = x;
  // The operators that fix the point within told, closed under composition;
  // then those that fix the mean of the point's images under that group,
  // until no more come (the mean may lie on a site of higher symmetry).
  for (;;) {
    const std::size_t before = group.size();
    for (const PointOp& op : ops_near(m, s, at))
      if (!has(op)) group.push_back(op);
    if (group.size() == before) break;
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::size_t j = 0; j < group.size(); ++j) {
        PointOp c = compose(group[i], group[j]);
        if (has(c)) continue;
        c.card = card_of(c.rot);
        // A translation, or more operators than a point group holds: the
        // operators fix no one point, and the atom stays where it was read.
        if (c.card <= 1 || group.size() == largest_point_group) return {};
        group.push_back(c);
      }
    }
    Vec3 mean{};
    for (const PointOp& g : group) {
      const Vec3 y = vq::apply(SymOp{g.rot, g.trans}, x);
      for (std::size_t k = 0; k < 3; ++k) mean[k] += y[k] / double(group.size());
    }
    at = mean;
  }
  SitePosition site;
  for (const PointOp& g : group)
    if (g.card != 1) site.ops.push_back(g.card);
  for (std::size_t k = 0; k < 3; ++k) site.shift[k] = at[k] - x[k];
  return site;
}

void checkforspecialpos(Site& r) {
  Model& m = r.m;
  Symm& s = r.s;
  tolerances(m.intol, s.tols, m.told);
  both(m, "(/' Tolerances from input coordinates: INTOL ',i0,'   TOLD ',f8.6,'    TOLS ',f8.6)", m.intol, m.told,
       s.tols);
  m.nconstr = 0;
  m.constraint_list.clear();
  if (m.na == 0 || s.nsym == 0) return;

  // Site search.
  std::vector<std::vector<int>> siteops(std::size_t(m.na) + 1);
  std::vector<Vec3> shifts(std::size_t(m.na) + 1);
  m.occ_count = 0;
  for (int i = 1; i <= m.na; ++i) {
    Vec3 x{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)};
    nfrac(x);
    SitePosition site = site_position(m, s, x);
    siteops[std::size_t(i)] = std::move(site.ops);
    shifts[std::size_t(i)] = site.shift;
    m.occ_count += m.amult(i);
  }
  auto order = [&](int i) { return 1 + int(siteops[std::size_t(i)].size()); };
  m.numsp = 0;
  for (int i = 1; i <= m.na; ++i) m.numsp += order(i) > 1 ? 1 : 0;

  // An atom on a special position stands exactly on it: coordinates
  // rounded in the input (quartz's 0.6667 for 2/3) would leave the atom and
  // its image apart, and the density off its site symmetry, though the
  // constraints fix the coordinates.  The listing says how far each moved.
  for (int i = 1; i <= m.na; ++i) {
    if (order(i) == 1) continue;
    const Vec3 read{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)};
    const Vec3& shift = shifts[std::size_t(i)];
    for (int c = 1; c <= 3; ++c) m.xyz(i, c) += shift[std::size_t(c - 1)];
    // A move below the six decimals of vq.inp changes nothing written.
    bool written_alike = true;
    for (int c = 1; c <= 3; ++c)
      written_alike = written_alike && std::lround(m.xyz(i, c) * 1e6) == std::lround(read[std::size_t(c - 1)] * 1e6);
    if (written_alike) continue;
    const double moved = distfc(m, shift, Vec3{});
    both(m, "(' Atom ',a,' moved onto its special position by',es9.2,' Angstrom:',3f10.6,' (read as',3f10.6,')')",
         trimmed(m.atom(i)), moved, std::vector<double>{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)}, read);
  }

  // Atoms on one site whose occupancies (for the site) add up to more than
  // 1 are two atoms where one can be: their constraints would tie atoms
  // that cannot both be there.  Up to 1 they are a split or mixed site.
  {
    std::vector<Vec3> x;
    std::vector<double> occupancy;
    std::vector<std::string> labels;
    for (int i = 1; i <= m.na; ++i) {
      x.push_back(Vec3{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)});
      occupancy.push_back(m.amult(i) * order(i));
      labels.push_back(m.atom(i));
    }
    const auto& c = m.cell;
    const Mat3 ortho = Cell::from_constants(c[0], c[1], c[2], c[3], c[4], c[5]).m;
    std::vector<std::string> text;
    for (const SharedSite& site : shared_sites(x, occupancy, s.rx, ortho)) {
      if (site.crowded()) text.push_back("       " + shared_site_text(site, labels, occupancy));
    }
    if (!text.empty()) {
      const std::string file = m.vqparfile.empty() ? std::string("vq.inp") : trimmed(m.vqparfile);
      text.insert(text.begin(), " * * * FATAL: " + file +
                                    ": atoms on one site whose occupancies add up to more than 1 (two atoms where "
                                    "one can be):");
      text.push_back("       give each atom its own position, or the occupancies of a split site");
      fatal(m, text);
    }
  }

  const bool disord_existed = std::filesystem::exists("disord.dat");
  const int ldis = free_channel("disord.dat");
  if (const int rc = open_append(ldis, "disord.dat"); rc != 0) {
    const std::string text = std::string(" * * * FATAL: cannot write the file disord.dat: ") + std::strerror(rc);
    write_line(m.out, text);
    fatal(text);
  }
  write_line(ldis, "found in VQSITE");
  write(ldis, "('SUM OCC = ',f12.3)", m.occ_count);

  std::size_t width = 0;
  for (int i = 1; i <= m.na; ++i) {
    if (order(i) > 1) width = std::max(width, trimmed(m.atom(i)).size());
  }
  both(m, "(/1x,i0,' atoms read from parameter file')", m.na);

  auto absorption = [&] {
    double sum = 0.0;
    for (int i = 1; i <= m.na; ++i) {
      const int t = m.itbl(i);
      if (t < 1 || t > m.kv[9]) {
        fatal(ff::format("(a,a,a,i0,a,i0,a)", " * * * FATAL: atom ", trimmed(m.atom(i)), " has scattering table ", t,
                         " - the parameter file has ", m.kv[9], " tables"));
      }
      // Each atom counts with its chemical occupancy (its site occupation
      // factor times the order of its site), as the crystal holds it: a
      // site of 0.844 Al and 0.156 Ga absorbs as that mixture, not as an
      // Al and a Ga atom.  A factor within the four decimals of vq.inp of
      // the full site's (0.0208 for 1/48) is the full site; at most 1, for
      // a model that overfills a site.
      const double full = 1.0 / double(order(i));
      const double occupancy =
          std::fabs(m.amult(i) - full) <= 0.5e-4 ? 1.0 : std::min(1.0, m.amult(i) * double(order(i)));
      sum += double(float(s.nrx() / order(i))) * occupancy * m.abscoef(t);
    }
    m.muabs = 0.1 * sum / m.cellvol;
    if (m.muabs_none) {
      // No one coefficient applies (time-of-flight data): no figure, which
      // would read as a crystal that does not absorb.
      write_line(m.out, "");
      write_line(m.out, " Linear absorption coefficient: none" +
                            (m.muabs_note.empty() ? std::string() : " (" + m.muabs_note + ")"));
      return;
    }
    if (m.muabs_missing) {
      // 0 would read as a crystal that does not absorb.
      const std::string text =
          " * * * WARNING: muabs.dat is not there: the linear absorption coefficient is not known (given as 0)";
      write_line(warning_channel, text);
      both(m, "(/a)", text);
    }
    write(warning_channel, "(' * * * COMMENT: Linear absorption coefficient =',f8.3,' mm-1')", m.muabs);
    write(m.out, "(/' Linear absorption coefficient = ',f8.3,' mm-1')", m.muabs);
  };

  if (m.numsp == 0) {
    both(m, "(/' There are no atoms in special positions')");
    units().close(ldis);
    if (!m.lpseudo) {
      const int lun = free_channel("vq.inp");
      OpenOptions opt;
      opt.replace = true;
      if (units().open(lun, "vq.inp", opt) != 0) fatal(" * * * FATAL: cannot rewrite vq.inp");
      wrvqpar(m, lun);
      pfile_result(lun);
    }
    absorption();
    return;
  }

  if (m.numsp == 1) {
    both(m, "(/' There is ',i0,' atom in a special position'/)", m.numsp);
  } else {
    both(m, "(/' There are ',i0,' atoms in special positions'/)", m.numsp);
  }
  m.allocatespecpos(m.numsp);
  for (int i = 1, k = 0; i <= m.na; ++i) {
    if (order(i) == 1) continue;
    ++k;
    m.spatno(k) = i;
    for (int c = 1; c <= 3; ++c) m.spatom(k, c) = m.xyz(i, c);
    m.spmult(k, 1) = order(i);
    write(m.out, "(' Atom ',a,' has a site multiplicity of ',i0,' (',i0,' as listed in International Tables)')",
          padded(trimmed(m.atom(i)), width), order(i), s.nrx() / order(i));
  }
  absorption();

  m.out2 = free_channel("anharmonic.con");
  {
    OpenOptions opt;
    opt.replace = true;
    if (units().open(m.out2, "anharmonic.con", opt) != 0) fatal(" * * * FATAL: cannot create anharmonic.con");
  }
  m.occ_count = 0;
  int nhydrogen = 0;
  m.nanharm = 0;
  for (int i = 1, k = 0; i <= m.na; ++i) {
    const std::string label = padded(m.atom(i), 8);
    if (order(i) == 1) {
      if (std::fabs(1.0 - m.amult(i)) > 0.001) {
        ++m.ndisord;
        write_line(ldis, label);
      }
      m.occ_count += m.amult(i);
      continue;
    }
    ++k;
    KeyRow key;
    key.fill(1);
    std::vector<Mat3> rotations{s.getrotmat(1)};
    for (int g : siteops[std::size_t(i)]) rotations.push_back(s.getrotmat(g));
    const InvariantTensors t = invariant_tensors(rotations);

    const Vec3 xyz{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)};
    int op1 = 0, op2 = 0;
    const std::string symbol = getsitesymmetry(m, s, i, xyz, s.nrx() / order(i), op1, op2);
    m.sprot(k, 1) = op1;
    m.sprot(k, 2) = op2;
    m.spposnum(k) = m.atosp(i);
    m.spsitesymm(k) = symbol;
    m.spmult(k, 2) = m.atosp(i) != 0 ? s.spmul[std::size_t(m.atosp(i) - 1)] : 0;

    const double ideal = double(1.0f / float(order(i)));
    std::string note;
    if (std::fabs(ideal - m.amult(i)) > 0.001) {
      ++m.ndisord;
      note = "<<< Disordered atom ?";
      write_line(ldis, label);
    }
    m.occ_count += order(i) * m.amult(i);

    write_line(m.out, "");
    write_line(m.out, std::string(70, '-'));
    write_line(m.out, std::string(22, ' ') + "x" + std::string(9, ' ') + "y" + std::string(9, ' ') + "z" +
                          std::string(14, ' ') + "ideal" + std::string(2, ' ') + "actual");
    write(m.out, "(' ATOM ',a,2x,3f10.6,3x,' occ = ',f6.4,' (',f6.4,')   ',a)", right_adjusted(m.atom(i), 8), xyz,
          ideal, m.amult(i), note);
    write(m.out, "(' Site symm = ',a,'  special position number = ',i0,'(',i0,',',i0,')')", padded(symbol, 6),
          m.atosp(i), op1, op2);

    std::array<double, 6> uobs{};
    for (int c = 1; c <= 6; ++c) uobs[std::size_t(c - 1)] = m.uij(i, c);
    auto labels = [](int lead, std::initializer_list<const char*> names, int gap) {
      std::string l(std::size_t(lead), ' ');
      for (const char* n : names) l += std::string(n) + std::string(std::size_t(gap), ' ');
      return l;
    };
    write(m.out, "(/' Invariant 2-tensor - arbitrary values (experimental Uij in parentheses)')");
    write_line(m.out, labels(7, {"U11", "U22", "U33", "U12", "U13", "U23"}, 9));
    write(m.out, "(6f12.5,3x,'(',f8.5,5f12.5,')')", t.u, uobs);
    write(m.out, "(/' Invariant 3-tensor - arbitrary values')");
    write_line(m.out, labels(6, {"C111", "C222", "C333", "C112", "C122", "C113", "C133", "C223", "C233", "C123"}, 8));
    write(m.out, "(10f12.5/)", t.c);
    write(m.out, "(' Invariant 4-tensor - arbitrary values')");
    write_line(m.out, labels(5, {"D1111", "D2222", "D3333", "D1112", "D1222", "D1113", "D1333", "D2223", "D2333", "D1122"}, 7));
    write(m.out, "(10f12.5)", std::vector<double>(t.d.begin(), t.d.begin() + 10));
    write_line(m.out, labels(5, {"D1133", "D2233", "D1123", "D1223", "D1233"}, 7));
    write(m.out, "(5f12.5)", std::vector<double>(t.d.begin() + 10, t.d.end()));

    write(m.out, "(/' These are the mandatory constraints on refinable parameters :'/)");
    write_line(m.out2, "!");
    write_line(m.out2, "! Constraints for atom " + label);
    write_line(m.out2, "!");
    m.nconstr = 0;
    const int before = m.nconlis();
    std::string b, c, d;
    getuijconstraints(m, t.u, i, key, b, label);
    getcijkconstraints(m, t.c, i, key, c, m.nconstr);
    getdijklconstraints(m, t.d, i, key, d, m.nconstr);
    const std::string triplet = lookupcor(s, symbol, b, c, d);
    getxyzconstraints(m, s, i, key, triplet, label);
    m.spbcode(k) = b;
    m.spccode(k) = c;
    m.spdcode(k) = d;
    if (m.nconlis() == before && m.nconstr == 0) write_line(m.out, "   none");

    const std::string mkey = getmultipolekeys(m, s, k, symbol, label);
    std::string text = key_text(key) + " " + mkey;

    write(m.out, "(/' The codes for the site-symmetry restrictions on Uij, Cijk & Dijkl are : ',a,', ',a,' and ',a)",
          padded(b, 3), padded(c, 3), padded(d, 3));
    write_line(m.out, " (see table 4-6 of the VQFIT manual and International Tables Vol. D (2013), chapter 1.9, "
                      "pages 231-245)");
    write_line(m.out2, "!");
    write_line(m.out2, "! Refinement keys for atom " + label + "   " + trimmed(text));
    if (label.rfind("H(", 0) == 0) {
      text = hydrogen_key(text);
      ++nhydrogen;
    }
    write(m.out, "(/' Refinement key = ',a)", text);
    m.spkeys(k) = text;
    m.nanharm += m.nconstr;
  }

  if (nhydrogen != 0) {
    write_line(warning_channel, " * * * COMMENT: Some H atoms are in special positions.");
    write_line(warning_channel, "       By default these are assigned a local coordinate system consistent with");
    write_line(warning_channel, "       their site symmetry, but it may be advisable to modify this to comply with");
    write_line(warning_channel, "       with the local cylindrical symmetry adopted for H atoms in general positions.");
    write_line(warning_channel, "       NOTE: For H atoms, the refinement of U3/U4/O/H is switched off in the default");
    write_line(warning_channel, "       key mask. The symmetry-allowed refinement keys for these are listed in the");
    write_line(warning_channel, "       file \"anharmonic.con\"");
  }
  write(ldis, "('SUM OCC = ',f12.3)", m.occ_count);
  pfile_result(m.out2);
  units().close(ldis, disord_existed || m.ndisord > 0);
}

}  // namespace vq::site
