// Neighbour search, bond, contact, angle and bond-pair tables.
#include "geometry/search.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "ciftbx/ciftbx.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "geometry/format.hpp"
#include "geometry/propagate.hpp"

namespace vq::geom {

namespace {

// Single-precision limits of the tables.
constexpr double min_f2 = 9.999999747378752e-05;        // 0.0001 A^2: no analytic s.u. below
constexpr double min_angle = 9.999999747378752e-05;      // 0.0001 degree: no angle
// This corresponds to angles within about 0.18 degrees of 0 or 180, where the division by the sine
// blows up.
constexpr double min_sin2 = 9.999999747378752e-06;       // 1 - cos^2 below 0.00001: no angle s.u.
constexpr double collinear = 0.9999989867210388;         // |cos| of two collinear bonds
constexpr double rad_to_deg = 57.295780181884766;        // 180/pi in single precision
constexpr double rad_to_deg_su = 57.29576873779297;
constexpr double same_site = 1.0e-5;  // fractional coordinates of one site

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The symmetric 3 x 3 matrix of (T11, T22, T33, T12, T13, T23).
Mat3 tensor(const std::array<double, 6>& t) {
  return Mat3{Vec3{t[0], t[3], t[4]}, Vec3{t[3], t[1], t[5]}, Vec3{t[4], t[5], t[2]}};
}

void cif_text(int column, const std::string& text) {
  cif::set_pposval_(column);
  cif::pchar_(" ", text);
}
void cif_number(int column, double v, double su) {
  cif::set_pposval_(column);
  cif::pnumd_(" ", v, su);
}

// One object produces one table. For each atom i_, run goes through the partner atoms and
// operators, trsln adds the lattice translations axis by axis, and distn measures each candidate.
// Bonds gather in bonds_ until the atom is finished, since angles and pairs combine two of them;
// contacts are written as soon as they are found. The mode decides which of these outputs appear.
class Search {
public:
  Search(Dist& m, double dm, double rmax, double rmin, const Vec3& rl, int mode, std::vector<BondPair>& pairs)
      : m_(m), dm_(dm), rmax_(rmax), rmin_(rmin), mode_(mode), pairs_(pairs) {
    for (std::size_t k = 0; k < 3; ++k) d_[k] = 1.0 / rl[k];
  }

  void run();

private:
  void headings();
  void axis_order();
  void check_reach() const;
  void trsln(int level, int j, int s, Vec3& xj, std::array<int, 3>& kount);
  void distn(int j, int s, const Vec3& xj, const std::array<int, 3>& kount);
  void contact(int j, int s, double dist, double e, const Vec3& xj, const std::array<int, 3>& kount);
  void atom_output();
  void angles();
  void bond_pairs();

  Dist& m_;
  double dm_, rmax_, rmin_;  // the table's limits
  int mode_;
  // The caller's vector, which must outlive the object; run empties it first, and only mode_pairs
  // fills it.
  std::vector<BondPair>& pairs_;
  Vec3 d_{};                  // spacings of the lattice planes 1/a*, 1/b*, 1/c*
  std::array<int, 3> perm_{0, 1, 2};
  // The current atom and pair.
  int i_ = 0;
  // Limits of the current pair of atoms, set in run before trsln is called: pdm_ is the search
  // radius with dmax2_ its square, and prmin_ to prmax_ is the range of a bond.
  double pdm_ = 0, prmax_ = 0, prmin_ = 0, dmax2_ = 0;
  std::vector<Bond> bonds_;
  std::vector<std::pair<int, Vec3>> seen_;  // partner positions met around the current atom
  bool done_ = false;  // contact header printed
  int rows_ = 0;       // CIF rows written
};

void Search::headings() {
  const int nout = m_.nout;
  if (mode_ == mode_contacts)
    write(nout,
          "(                                                          ' Only distances involving a symmetry "
          "transformation and greater',' than the sum of'/' covalent radii (or DMIN) appear below')");
  if (m_.irad == 1 && (mode_ == mode_local || mode_ < 0)) {
    write(nout, "(' Covalent and van der Waals radii will be used')");
    if (mode_ < 0) {
      for (const ScatTable& t : m_.tables)
        if (t.rvdw <= 0.0)
          write(nout, "(a,a,a/a)", " *** Warning: the databank gives no van der Waals radius for ",
                trimmed(t.symbol), ":", "     its contacts are not searched (give the range on the SELECT line)");
    }
  }
  // In the contact modes rmax_ is the lower limit, as anything up to it counts as bonded, and dm_
  // is the upper one.
  if (m_.irad == 0 && mode_ < 0) {
    if (rmax_ > 0.0)
      write(nout, "(/' Contacts from',f6.2,' to ',f6.2,' Angstroms')", rmax_, dm_);
    else
      write(nout, "(' Contacts from sum of covalent radii to',f6.2,' A')", dm_);
  }
  if (m_.irad == 0 && mode_ == mode_local) {
    if (rmax_ > 0.0) {
      write(nout, "(/' Bonds from',f6.2,' to ',f6.2,' Angstroms')", rmin_, rmax_);
    } else {
      write(nout, "(' Bonding distances are sums of covalent radii')");
      write_tolerance(nout);
    }
  }
}

// The widest plane spacing outermost: the translation windows prune most.
void Search::axis_order() {
  // Three exchanges sort the axes by falling spacing: 5, 12, 8 becomes 12, 5, 8, stays so, then
  // becomes 12, 8, 5, with perm_ at 1, 2, 0. The order of perm_ also fixes the order in which
  // partners are found and so the order of rows.
  auto order = [&](int a, int b) {
    if (d_[std::size_t(perm_[std::size_t(a)])] < d_[std::size_t(perm_[std::size_t(b)])])
      std::swap(perm_[std::size_t(a)], perm_[std::size_t(b)]);
  };
  order(0, 1);
  order(0, 2);
  order(1, 2);
}

void Search::run() {
  headings();
  const int saved_sppos = m_.sppos;
  // Contacts are searched through all operators even where bonds are confined to the first one;
  // the setting is put back at the end of run.
  if (mode_ < 0) m_.sppos = 0;
  axis_order();
  pairs_.clear();

  // The rows written later by contact, atom_output and angles must follow the order and number of
  // the names given here.
  if (mode_ == mode_bonds) {
    cif::pcmnt_(" ");
    for (const char* n : {"_geom_bond_atom_site_label_1", "_geom_bond_atom_site_label_2", "_geom_bond_distance",
                          "_geom_bond_site_symmetry_1", "_geom_bond_site_symmetry_2", "_geom_bond_publ_flag"})
      cif::ploop_(n);
    write(m_.nout, "(/' Bond lengths')");
  } else if (mode_ == mode_angles) {
    cif::pcmnt_(" ");
    for (const char* n : {"_geom_angle_atom_site_label_1", "_geom_angle_atom_site_label_2",
                          "_geom_angle_atom_site_label_3", "_geom_angle", "_geom_angle_site_symmetry_1",
                          "_geom_angle_site_symmetry_2", "_geom_angle_site_symmetry_3", "_geom_angle_publ_flag"})
      cif::ploop_(n);
    write(m_.nout, "(/' Bond angles')");
  } else if (mode_ < 0) {
    cif::pcmnt_(" ");
    for (const char* n : {"_geom_contact_atom_site_label_1", "_geom_contact_atom_site_label_2",
                          "_geom_contact_distance", "_geom_contact_site_symmetry_1", "_geom_contact_site_symmetry_2",
                          "_geom_contact_publ_flag"})
      cif::ploop_(n);
  }

  for (i_ = 1; i_ <= m_.natom; ++i_) {
    bonds_.clear();
    seen_.clear();
    done_ = false;
    const ScatTable& ti = m_.table_of(i_);
    // Bonds and angles need the complete surroundings of each atom, so every j is tried; contacts
    // are wanted once per pair and start at i_.
    for (int j = mode_ >= 0 ? 1 : i_; j <= m_.natom; ++j) {
      pdm_ = dm_;
      prmax_ = rmax_;
      prmin_ = rmin_;
      // Without a range from the caller, or with radii asked for, the bond limit follows from the
      // two elements. Contacts by radii then reach to the van der Waals sum, for example 1.70 +
      // 1.52 = 3.22 A, while bond modes search no farther than the bond limit.
      if (m_.irad == 1 || rmax_ <= 0.0) {
        const ScatTable& tj = m_.table_of(j);
        prmin_ = rmin_default;
        prmax_ = covalent_limit(ti, tj);
        if (mode_ >= 0)
          pdm_ = prmax_;
        else if (m_.irad == 1)
          pdm_ = ti.rvdw + tj.rvdw;
      }
      dmax2_ = pdm_ * pdm_;
      check_reach();
      const int nops = m_.sppos == 1 ? 1 : m_.nr();
      // With sppos at 1 only the first operator is used; its lattice translations are still
      // searched.
      for (int s = 1; s <= nops; ++s) {
        // The atom itself and its lattice translates are no partners.
        if (j == i_ && s == 1) continue;
        Vec3 xj = vq::apply(m_.ops[std::size_t(s - 1)], m_.atom(j).x);
        std::array<int, 3> kount{};
        trsln(0, j, s, xj, kount);
      }
    }
    if (!bonds_.empty()) atom_output();
  }

  // An empty CIF loop is not allowed, so one row of placeholders is written, eight items for
  // angles and six for bonds or contacts, matching the names above.
  if (rows_ == 0 && (mode_ == mode_bonds || mode_ == mode_angles || mode_ < 0))
    for (int k = 0; k < (mode_ == mode_angles ? 8 : 6); ++k) cif::pchar_(" ", "?");
  m_.sppos = saved_sppos;
}

// A cell nearly flat (angles that sum to 360 degrees or one of 0 or 180) has
// lattice planes so close together that the search radius spans more
// translations than any crystal needs: the search would not end in a
// lifetime.  Stop there, naming the cell's plane spacings.
void Search::check_reach() const {
  constexpr double max_translations = 1.0e6;
  double box = 1.0;
  // Each factor bounds the steps of one loop in trsln: a window of width twice the reach holds at
  // most 2 reach + 1 integers, and the margins add two. A radius of 3.5 A with spacings of 10 A
  // gives 3.7 cubed, about 51.
  for (std::size_t k = 0; k < 3; ++k) box *= 2.0 * pdm_ / d_[k] + 3.0;
  // Written as a negation so that a NaN also stops here.
  if (!(box <= max_translations))
    throw Error(ff::format("('The search radius of',f8.3,' A spans more than 1000000 lattice translations: the lattice '"
                           ",'plane spacings of the cell are',3f12.6,' A; check the CELL card')",
                           pdm_, d_[0], d_[1], d_[2]));
}

// Every lattice translation whose plane distance along each axis lies within
// the search radius, in ascending order along each axis.
void Search::trsln(int level, int j, int s, Vec3& xj, std::array<int, 3>& kount) {
  const std::size_t ax = std::size_t(perm_[std::size_t(level)]);
  const double xi = m_.atom(i_).x[ax], x0 = xj[ax];
  // The distance between two points is never less than their separation measured across one set of
  // lattice planes, so limiting that separation to pdm_ loses no partner.
  const double reach = pdm_ / d_[ax];
  // The margin of one on either side guards against rounding, and the test in the loop trims it.
  // With xi 0.1, x0 0.9, a radius of 3 and a spacing of 10, t runs from -2 to 0; the separations
  // are 12, 2 and -8 A, so only -1 stays.
  const double lo = std::ceil(xi - x0 - reach) - 1.0, hi = std::floor(xi - x0 + reach) + 1.0;
  // The check must come before the conversion to int, which is undefined for values out of range
  // or NaN.
  if (!(lo > -1.0e6 && hi < 1.0e6)) return;
  for (int t = int(lo); t <= int(hi); ++t) {
    const double v = (xi - (x0 + t)) * d_[ax];
    if (v < -pdm_ || v > pdm_) continue;
    xj[ax] = x0 + t;
    kount[ax] = t;
    if (level < 2)
      trsln(level + 1, j, s, xj, kount);
    else
      distn(j, s, xj, kount);
  }
  // The level above reuses xj for its next translation, so the coordinate must be back at its
  // untranslated value, or shifts would add up from one pass to the next.
  xj[ax] = x0;
  kount[ax] = 0;
}

// trsln has only limited the separation along each axis, so the true distance is tested here, as
// squares to spare the root for rejected candidates.
void Search::distn(int j, int s, const Vec3& xj, const std::array<int, 3>& kount) {
  const Vec3 delta = sub(m_.atom(i_).x, xj);
  const Vec3 g = m_.orth_cart(delta);
  const double f2 = dot(g, g);
  if (f2 > dmax2_) return;
  // A partner on a special position is reached by several operators: the
  // first one found stands for the site.
  for (const auto& [k, x] : seen_)
    if (k == j && std::fabs(x[0] - xj[0]) < same_site && std::fabs(x[1] - xj[1]) < same_site &&
        std::fabs(x[2] - xj[2]) < same_site)
      return;
  // The position is recorded before it is sorted into bond or contact, so that a repeat is dropped
  // in either case.
  seen_.emplace_back(j, xj);
  const Partner p{j, s, kount};
  double dist = std::sqrt(f2), e = 0.0;
  // With a covariance matrix, distance and s.u. both come from propagate. Otherwise the s.u. is
  // built from the positional errors of the two atoms plus the cell's part, and modes above
  // mode_bonds keep 0. Pairs need no s.u. and skip the costly propagation.
  if (m_.icorr == 1 && mode_ != mode_pairs) {
    const Evaluation ev = propagate(m_, Function::distance, {identity_of(i_), p});
    dist = ev.f;
    e = ev.e;
  } else if (mode_ <= mode_bonds) {
    e = add_cell_su(m_, Function::distance, {identity_of(i_), p}, distance_su(g, m_.atom(i_), m_.atom(j)));
  }
  // A distance below prmin_ is neither bond nor contact and is dropped. In the contact modes
  // everything up to prmax_ is left out as bonded.
  if (dist <= prmax_) {
    if (mode_ >= 0 && dist >= prmin_) bonds_.push_back(Bond{p, dist, e, g, xj});
  } else {
    contact(j, s, dist, e, xj, kount);
  }
}

void Search::contact(int j, int s, double dist, double e, const Vec3& xj, const std::array<int, 3>& kount) {
  // Plain means the partner as listed, with the first operator and no translation; mode_contacts
  // leaves such pairs out, mode_nonbonded keeps them.
  const bool plain = s == 1 && kount == std::array<int, 3>{0, 0, 0};
  if (!(mode_ == mode_nonbonded || (mode_ == mode_contacts && !plain))) return;
  // The heading waits for the first contact, so atoms without any leave no empty block in the
  // listing.
  if (!done_) {
    const Vec3& x = m_.atom(i_).x;
    write(m_.nout,
          "(/' ********Distances from ',a8,' (',f8.5,2F10.5,')'/28x,    'e.s.d.  NS   TA TB TC',7x,'X2',8x,'Y2',8x,"
          "'Z2')",
          m_.label(i_), x[0], x[1], x[2]);
    done_ = true;
  }
  write(m_.nout, "(' ',a8,'-  ',a8,f7.4,f7.4,i4,a1,i4,2I3,1x,3F10.5)", m_.label(i_), m_.label(j), dist, e, s, " ",
        kount, xj);
  cif_text(1, m_.cif_label(i_));
  cif_text(10, m_.cif_label(j));
  cif_number(20, cif_value(dist, e, 4), e);
  // Gives 1_555, the CIF code for the first operator without translation, each 5 standing for a
  // shift of zero cells.
  cif_text(40, ff::format("(I1,'_555')", 1));
  cif_text(50, site_code(Partner{j, s, kount}));
  cif_text(60, "no");
  ++rows_;
}

void Search::atom_output() {
  const int nout = m_.nout;
  const std::string& li = m_.label(i_);
  if (mode_ == mode_bonds) {
    for (const Bond& b : bonds_) {
      // The search meets a bond from both ends: 3-7 turns up at atom 3 and again at atom 7, where
      // the partner's lower number drops it.
      if (b.p.atom < i_) continue;
      int k = 0;
      std::string fspec;
      precis(b.e, k, fspec);
      write(nout, fspec, chars(ctable(li, true, 8) + ctable(m_.label(b.p.atom), false, 8)), b.d,
            chars(table(k, 13)));
      cif_text(1, m_.cif_label(i_));
      cif_text(10, m_.cif_label(b.p.atom));
      cif_number(20, cif_value(b.d, b.e, 4), b.e);
      cif_text(40, ff::format("(I1,'_555')", 1));
      cif_text(50, site_code(b.p));
      cif_text(60, "yes");
      ++rows_;
    }
  } else if (mode_ == mode_local) {
    write(nout,
          "(/' ****',a8,2x,'Bond lengths',1x,                                    'e.s.d.  NS   TA TB TC',7x,'X2',"
          "8x,'Y2',8x,'Z2')",
          li);
    for (const Bond& b : bonds_)
      write(nout, "(1x,a8,'-  ',a8,f7.4,f7.4,i4,a1,i4,2I3,1x,3F10.5)", li, m_.label(b.p.atom), b.d, b.e, b.p.op,
            " ", b.p.t, b.xf);
  }
  if (mode_ == mode_pairs)
    bond_pairs();
  else if (mode_ == mode_local || mode_ == mode_angles)
    angles();
}

void Search::bond_pairs() {
  // A lone bond has no second partner to pair with. It is passed on with atom 0, which no real
  // atom has because numbering starts at 1, and a zero vector; users of the pairs must test for
  // that before looking the atom up.
  if (bonds_.size() == 1) {
    pairs_.push_back(BondPair{i_, bonds_[0].p, Partner{0, 1, {}}, bonds_[0].g, Vec3{}});
    return;
  }
  for (std::size_t a = 0; a + 1 < bonds_.size(); ++a)
    for (std::size_t b = a + 1; b < bonds_.size(); ++b) {
      const Bond &ba = bonds_[a], &bb = bonds_[b];
      const double c = dot(ba.g, bb.g) / (ba.d * bb.d);
      // Two bonds within about 0.08 degrees of a straight line, or of each other, define no plane.
      if (std::fabs(c) > collinear) continue;
      pairs_.push_back(BondPair{i_, ba.p, bb.p, ba.g, bb.g});
    }
}

void Search::angles() {
  const int nout = m_.nout;
  if (mode_ == mode_local && bonds_.size() >= 2) write(nout, "(29x,'Bond angles   e.s.d.')");
  const Atom& ai = m_.atom(i_);
  for (std::size_t a = 0; a + 1 < bonds_.size(); ++a)
    for (std::size_t b = a + 1; b < bonds_.size(); ++b) {
      const Bond &ba = bonds_[a], &bb = bonds_[b];
      double angle = 0.0, e = 0.0;
      if (m_.icorr == 1) {
        const Evaluation ev = propagate(m_, Function::angle, {ba.p, identity_of(i_), bb.p});
        angle = ev.f;
        e = ev.e;
      } else {
        const double da = ba.d, db = bb.d;
        double c = dot(ba.g, bb.g) / (da * db);
        // Rounding can push the cosine just past 1, where acos would return NaN.
        c = std::clamp(c, -1.0, 1.0);
        angle = std::acos(c) * rad_to_deg;
        // Positions relative to the centre: X_i - X_a is the stored vector.
        double s = 0.0;
        const Atom &aa = m_.atom(ba.p.atom), &ab = m_.atom(bb.p.atom);
        // p is the part of the first bond vector perpendicular to the second, q the reverse.
        // Moving the second atom changes the cosine by p, the first by q and the centre by both,
        // each divided by da db. For two 1.5 A bonds at 90 degrees and s.u. of 0.001 A on every
        // coordinate, s is 9e-6 and e about 0.076 degrees.
        for (std::size_t k = 0; k < 3; ++k) {
          const double p = ba.g[k] - bb.g[k] * (da / db) * c;
          const double q = bb.g[k] - ba.g[k] * (db / da) * c;
          s += q * q * aa.xig[k] + (p + q) * (p + q) * ai.xig[k] + p * p * ab.xig[k];
        }
        const double sin2 = 1.0 - c * c;
        // Close to 0 or 180 degrees no s.u. is given, and the cell's part is left out too.
        e = sin2 <= min_sin2 ? 0.0 : rad_to_deg_su * std::sqrt(std::max(s, 0.0) / (da * da * db * db * sin2));
        if (sin2 > min_sin2) e = add_cell_su(m_, Function::angle, {ba.p, identity_of(i_), bb.p}, e);
      }
      if (angle < min_angle) continue;
      const std::string &la = m_.label(ba.p.atom), &lb = m_.label(bb.p.atom);
      if (mode_ == mode_local) {
        write(nout, "(1x,2(a8,'-  '),a8,f8.2,f9.2)", la, m_.label(i_), lb, angle, e);
        continue;
      }
      int k = 0;
      std::string fspec;
      precis(e, k, fspec);
      // The number field is cut out of the format made by precis by its position, so the layout
      // there and the offsets here must change together.
      const std::string field = e <= 0.0 ? std::string("f10.2") : fspec.substr(11, 5);
      write(nout, "(1x,24a1," + field + ",13a1)",
            chars(ctable(la, true, 8) + ctable(m_.label(i_), true, 8) + ctable(lb, false, 8)), angle,
            chars(table(k, 13)));
      double shown = angle;
      // The single-precision factor turns acos(-1) into about 180.000002; the CIF should show
      // exactly 180.
      if (std::fabs(angle - 180.0) <= 0.0001) shown = 180.0;
      if (std::fabs(angle) <= 0.0001) shown = 0.0;
      cif_text(1, m_.cif_label(ba.p.atom));
      cif_text(10, m_.cif_label(i_));
      cif_text(20, m_.cif_label(bb.p.atom));
      cif_number(30, cif_value(shown, e, 2), e);
      cif_text(48, site_code(ba.p));
      cif_text(57, "1_555");
      cif_text(66, site_code(bb.p));
      cif_text(75, "yes");
      ++rows_;
    }
}

}  // namespace

// An atomic number of 0 or less counts as no metal. Semimetals such as Si, Ge, As, Sb and Te are
// in the list, so their bonds to metals get the tolerance.
bool is_metal(int z) {
  static constexpr std::array<int, 24> nonmetals = {1,  2,  5,  6,  7,  8,  9,  10, 14, 15, 16, 17,
                                                    18, 32, 33, 34, 35, 36, 51, 52, 53, 54, 85, 86};
  return z > 0 && std::find(nonmetals.begin(), nonmetals.end(), z) == nonmetals.end();
}

double covalent_limit(const ScatTable& a, const ScatTable& b) {
  return a.rcov + b.rcov + (is_metal(a.z) && is_metal(b.z) ? 0.0 : covalent_tolerance);
}

void write_tolerance(int nout) {
  write(nout, "(a,f4.2,a)", " plus ", covalent_tolerance, " A where one of the two atoms is no metal");
}

// The errors of the two atoms are taken as independent: their tensors are added and projected on
// the bond direction. For a bond along x with variances 4e-6 and 5e-6 the sum 9e-6 gives 0.003 A.
// The division by f2 explains the early return for near-zero lengths.
double distance_su(const Vec3& g, const Atom& a, const Atom& b) {
  const double f2 = dot(g, g);
  if (f2 < min_f2) return 0.0;
  const Mat3 t = tensor(a.xig), u = tensor(b.xig);
  double q = 0.0;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t l = 0; l < 3; ++l) q += g[k] * (t[k][l] + u[k][l]) * g[l];
  return std::sqrt(std::max(q, 0.0) / f2);
}

void symm(Dist& m, double dm, double rmax, double rmin, const Vec3& rl, int mode, std::vector<BondPair>& pairs) {
  Search(m, dm, rmax, rmin, rl, mode, pairs).run();
}

void check_cell(const std::array<double, 6>& cell) {
  auto text = [](double x) {
    // f12.6 has room for only five digits before the point.
    if (x >= 1e5) return number_text(x);
    const std::string t = ff::format(x >= 1e-4 ? "(f12.6)" : "(es12.4)", x);
    return t.substr(t.find_first_not_of(' '));
  };
  const double ca = cell[3], cb = cell[4], cg = cell[5];
  // The squared volume of a cell with unit edges; cell[3] to cell[5] hold cosines, not angles.
  // Three angles of 120 degrees give 1 - 0.75 - 0.25 = 0, a flat cell. This must be found positive
  // before the root and the divisions below.
  const double g = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (!(cell[0] > 0.0 && cell[1] > 0.0 && cell[2] > 0.0) || !(g > 0.0))
    throw Error("The CELL card gives no cell: its edges must be positive and its angles those of a parallelepiped "
                "(each between 0 and 180 degrees, each less than the sum of the other two, all three less than 360)");
  // Plane spacing of the faces: V / (b c sin alpha) and so on.
  const double v = cell[0] * cell[1] * cell[2] * std::sqrt(g);
  if (!(v < max_cell_volume))
    throw Error("The cell volume " + text(v) + " A^3 is beyond the " + text(max_cell_volume) +
                " A^3 the tables hold: check the CELL card");
  const Vec3 d{v / (cell[1] * cell[2] * std::sqrt(1.0 - ca * ca)), v / (cell[0] * cell[2] * std::sqrt(1.0 - cb * cb)),
               v / (cell[0] * cell[1] * std::sqrt(1.0 - cg * cg))};
  // The narrowest spacing counts because the search in trsln needs more translations the closer
  // the planes lie.
  const double dmin = std::min({d[0], d[1], d[2]});
  if (dmin >= min_plane_spacing) return;
  throw Error("The lattice planes of the cell lie " + text(dmin) + " A apart (plane spacings " + text(d[0]) + " " +
              text(d[1]) + " " + text(d[2]) + " A), less than the " + ff::format("(f3.1)", min_plane_spacing) +
              " A of any crystal: check the CELL card");
}

}  // namespace vq::geom
