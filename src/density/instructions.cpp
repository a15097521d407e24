// MODEL, GROUP, APPLY, ORIGIN, OMIT and EXPORT.
#include "common/strtools.hpp"
#include "density/instructions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/line_rules.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/misc.hpp"
#include "density/ylm_new.hpp"

namespace vq::density {

namespace {

// Ångström per bohr. Coordinates are held in ångström and divided by this for printing when
// au_eval is set, so 1.0 prints as 1.8897.
constexpr double kBohr = 0.529177249;
// The highest rank the moment files announce ("Default rank" of ORIENT, in
// four columns); ranks above 4 are never written.
constexpr double kMaxExportRank = 9999;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. do_omit depends on the sign
// surviving the rounding.
int nearest(double v) { return int(std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------- MODEL --

void do_model(Model& m, int& iam) {
  const ParsedLine& pl = vq::common().ff;
  for (int w = 1; w <= 2; ++w) {
    // Both the word and its star are needed. A plain IAM leaves the model and iam as they were,
    // and nothing here sets iam back to 0.
    if (pl.word[std::size_t(w)] != "IAM" || pl.star[std::size_t(w)] != 1) continue;
    iam = 1;
    vq::write_list(m.io, "IAM  has been reset to     .TRUE.");
    // The atoms are the model's spherical ones again, also after NEWPOLES
    // (whose expansion would otherwise stand for the whole atom).
    m.radfun.inrf = 0;
    Multipoles& mp = m.multipoles;
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      // The valence population takes up the charge that the core leaves: with iz = 6 and pc = 2 it
      // becomes 4, and the atom is neutral.
      mp.pv(i) = double(m.atoms.iz(i) - mp.pc(i));
      mp.kappa(i, 1) = 1.0;
      // The loop needs the old lmax, so lmax(i) may be zeroed only after it; otherwise the higher
      // ranks would keep their populations. Rank l has its kappa in column l + 2, behind column 1.
      for (int l = 0; l <= mp.lmax(i); ++l) {
        mp.kappa(i, l + 2) = 1.0;
        for (int mm = -l; mm <= l; ++mm) mp.pjlm(i, l, mm) = m.plocal.pilm(i, l, mm) = 0.0;
      }
      // With lmax 0 a later APPLY takes the short spherical path for the images of this atom and
      // asks for no local frame.
      mp.lmax(i) = 0;
    }
  }
}

// ---------------------------------------------------------------- GROUP --

void do_group(Model& m, int jcall, int ifirst, int mode) {
  const ParsedLine& pl = vq::common().ff;
  const int n = m.atoms.natoms;
  // The first GROUP line starts from the opposite of its mode: mode 1 begins with no active atom
  // and adds the named ones, mode 0 begins with all n and removes them. Later lines change the
  // mask they find.
  if (jcall == 0) {
    for (int i = 1; i <= n; ++i) m.atoms.jmask(i) = 1 - mode;
    m.group_count = mode == 1 ? 0 : n;
  }
  // ALL counts only as the first word of the list. ifirst is 1-based and the word array 0-based,
  // hence the - 1.
  if (ifirst >= 1 && pl.word[std::size_t(ifirst - 1)] == "ALL") {
    for (int i = 1; i <= n; ++i) m.atoms.jmask(i) = mode;
    m.group_count = mode == 1 ? n : 0;
  }
  for (int w = ifirst; w <= pl.nword; ++w) {
    const int i = findatom(m, pl.word[std::size_t(w - 1)]);
    // A misspelt label would leave its atom in (or out of) the group unsaid.
    if (i == 0 && !(w == ifirst && pl.word[std::size_t(w - 1)] == "ALL")) {
      const std::string text = " WARNING: GROUP: " + vq::trimmed(pl.word_orig[std::size_t(w - 1)]) +
                               " names no atom of the model; it is passed over (line \"" + vq::trimmed(pl.line) +
                               "\" of the VQEVAL section)";
      vq::write_line(m.io, text);
      vq::vqtextio(text);
    }
    // Only a real change of the mask moves the count, so a label given twice, or one that follows
    // ALL, is not counted again.
    if (i > 0 && m.atoms.jmask(i) != mode) {
      m.atoms.jmask(i) = mode;
      // The step is +1 for mode 1 and -1 for mode 0.
      m.group_count += 2 * mode - 1;
    }
  }
  vq::write(m.io, "(/' Number of atoms in active Group is now ',i5)", m.group_count);
}

// ---------------------------------------------------------------- APPLY --

namespace {

// Global-frame populations of image k of atom p under operator `op`.
void image_populations(Model& m, int k, int p, const vq::SymOp& op) {
  // Three routes lead to the populations: a spherical atom copies its monopole, an operator that
  // is diagonal in Cartesian axes only changes signs, and any other operator turns the parent's
  // local frame and rotates the local populations out of it with mpolrot.
  Multipoles& mp = m.multipoles;
  const int lmax = mp.lmax(p);
  // do_apply has already copied lmax from the parent, so the image's own value can be tested.
  if (mp.lmax(k) < 1) {
    mp.pjlm(k, 0, 0) = mp.pjlm(p, 0, 0);
    return;
  }
  Mat3 rf{}, rc{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rf[std::size_t(i + 3 * j)] = op.rot[std::size_t(i)][std::size_t(j)];
  // The operator acts on fractional coordinates; simtran turns it into rc, the same operation on
  // Cartesian vectors, stored by columns like rf.
  simtran(rf, m.cell.m, rc);
  bool diagonal = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != j && std::abs(rc[std::size_t(i + 3 * j)]) > 1e-8) diagonal = false;
  if (diagonal) {
    // The image density is the parent's at (s1 x, s2 y, s3 z): each
    // population keeps or changes its sign with its harmonic.
    const double v[3] = {1.2999999523162842, 2.700000047683716, 0.43799999356269836};
    double s[3];
    // Index 4 * i runs over the diagonal elements 0, 4 and 8. Only their signs are kept.
    for (int i = 0; i < 3; ++i) s[i] = rc[std::size_t(4 * i)] < 0.0 ? -1.0 : 1.0;
    const NearNucleus nn = m.near_nucleus();
    for (int l = 0; l <= lmax; ++l)
      for (int mm = -l; mm <= l; ++mm) {
        // The harmonic is evaluated at one general point and at its mirrored point; opposite signs
        // mean that it is odd under the operation. For an inversion, s = (-1, -1, -1), this holds
        // for odd l and not for even l.
        const double a = ylm2(l, mm, v[0], v[1], v[2], nn);
        const double b = ylm2(l, mm, s[0] * v[0], s[1] * v[1], s[2] * v[2], nn);
        mp.pjlm(k, l, mm) = a * b < 0.0 ? -mp.pjlm(p, l, mm) : mp.pjlm(p, l, mm);
      }
    return;
  }
  Vec3 ex, ey, ez;
  // locax honours the handedness mark of the parent here, so the frame may already be left-handed
  // before the operator turns it.
  locax(m, p, ex, ey, ez);
  auto turn = [&](const Vec3& u) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[std::size_t(i)] += rc[std::size_t(i + 3 * j)] * u[std::size_t(j)];
    return r;
  };
  // The parent's local populations hold unchanged in the turned frame, which is why pop is loaded
  // from pilm(p) and not from the global pjlm(p).
  Vec3 x = turn(ex), y = turn(ey), z = turn(ez);
  PopSet pop;
  for (int l = 0; l <= lmax; ++l)
    for (int mm = -l; mm <= l; ++mm) pop(l, mm) = m.plocal.pilm(p, l, mm);
  // mpolrot works through Euler angles, which describe proper rotations only, so a left-handed
  // frame has to be made right-handed first. A mirror operator acting on a left-handed parent
  // frame gives a right-handed one and skips this step.
  if (handed(x, y, z) == 'L') {
    // Invert the frame; odd orders change sign with it.
    for (Vec3* a : {&x, &y, &z})
      for (double& c : *a) c = -c;
    for (int l = 1; l <= lmax; l += 2)
      for (int mm = -l; mm <= l; ++mm) pop(l, mm) = -pop(l, mm);
  }
  if (vq::common().verbose > 3) vq::write(m.io, "(/a,i4)", " Calling MPOLROT from do_appply,  j = ", k);
  // pop goes in holding populations in the frame x, y, z and comes back holding them in the global
  // frame.
  mpolrot(m.angles, m.factor, pop, x, y, z, lmax);
  for (int l = 0; l <= lmax; ++l)
    for (int mm = -l; mm <= l; ++mm) mp.pjlm(k, l, mm) = pop(l, mm);
}

// Local-frame populations of image k, in the frame of its parent p.
void image_local_populations(Model& m, int k, int p) {
  // A spherical atom looks the same in every frame and needs none defined
  // (its parent's may name coinciding atoms, as on a mixed site).
  if (m.multipoles.lmax(k) < 1) {
    // The global monopole must be there already, so image_populations has to run before this
    // function.
    m.plocal.pilm(k, 0, 0) = m.multipoles.pjlm(k, 0, 0);
    return;
  }
  LocalAxes& ax = m.localaxes;
  const int mark = ax.xaxis(p);
  // The sign of xaxis is the left-handed mark. It is taken off for the call so that locax returns
  // a right-handed frame, as mpolrot needs; the mark is dealt with after the rotation.
  ax.xaxis(p) = std::abs(mark);
  Vec3 c1, c2, c3;
  try {
    locax(m, p, c1, c2, c3);
  } catch (...) {
    // The parent's mark is put back on the error path too; without this a caught error would leave
    // the parent with the wrong handedness.
    ax.xaxis(p) = mark;
    throw;
  }
  ax.xaxis(p) = mark;
  // The frame turns local populations into global ones. Its inverse makes the same mpolrot call go
  // the other way, from the global pjlm(k) to local values.
  invert(c1, c2, c3);
  const int lmax = m.multipoles.lmax(k);
  PopSet pop;
  for (int l = 0; l <= lmax; ++l)
    for (int mm = -l; mm <= l; ++mm) pop(l, mm) = m.multipoles.pjlm(k, l, mm);
  if (vq::common().verbose > 3) {
    vq::write(m.io, "(/' Another call to MPOLROT from DO_APPLY, i = ',i8)", k);
    vq::write(m.io, "(3f12.4)", c1);
    vq::write(m.io, "(3f12.4)", c2);
    vq::write(m.io, "(3f12.4)", c3);
  }
  mpolrot(m.angles, m.factor, pop, c1, c2, c3, lmax);
  if (mark < 0) {
    // The parent's frame is left-handed: reflect through the plane normal
    // to its derived axis.
    const int q = 6 - std::abs(ax.nlab(k, 1)) - ax.nlab(k, 2);
    for (int l = 1; l <= lmax; ++l)
      for (int mm = -l; mm <= l; ++mm) {
        bool flip = false;
        // Positive orders behave as cos(m phi) and negative ones as sin(m phi). Reversing axis 1
        // flips odd cosine and even sine orders, reversing axis 2 flips each sine order, and
        // reversing axis 3 flips those with l + |m| odd.
        if (q == 1) flip = mm > 0 ? (mm % 2 == 1) : (mm < 0 && (-mm) % 2 == 0);
        else if (q == 2) flip = mm < 0;
        else flip = (l + std::abs(mm)) % 2 == 1;
        if (flip) pop(l, mm) = -pop(l, mm);
      }
  }
  for (int l = 0; l <= lmax; ++l)
    for (int mm = -l; mm <= l; ++mm) m.plocal.pilm(k, l, mm) = pop(l, mm);
}

}  // namespace

void do_apply(Model& m) {
  // A NEWPOLES expansion gives its radial functions, populations and frames
  // to the atoms its file describes, one block each, when it is read; an
  // image made later would have none of them.
  if (m.radfun.inrf != 0)
    throw vq::Error(
        "APPLY after NEWPOLES: a symmetry image (of APPLY, CRYSTAL or LATEN) would have none of the radial "
        "functions of the NEWPOLES expansion, which gives them to the atoms of its file only; the APPLY and CRYSTAL "
        "lines go before the NEWPOLES line, and the NEWPOLES file holds a block for every image");
  if (m.for_vqbas == 0) vq::write(m.io, "(/a)", " Symmetry-generated atoms list");
  const int old = m.atoms.natoms;
  const int ndum = m.xfvq.ndum;
  // eqpos raises nnew for each image it keeps, while natoms stays at the old count until all
  // images are filled in.
  int nnew = old;
  eqpos(m, nnew);
  const int shift = nnew - old;
  // eqpos checked the room for the images alone; the dummy atoms behind them need places as well.
  if (nnew + ndum > m.inputdimensions.nat) vq::vqexit(" Increase parameter nat in vq.mas file");

  // The dummy atoms move behind the images: every reference to one follows
  // it, also a first-axis reference that carries the left-handed mark.
  LocalAxes& ax = m.localaxes;
  for (int i = 1; i <= old; ++i) {
    // With 10 old atoms and 2 images, a reference to 11 becomes 13 and a marked -11 becomes -13.
    // References up to old name real atoms and stay.
    if (std::abs(ax.xaxis(i)) > old) ax.xaxis(i) += ax.xaxis(i) > 0 ? shift : -shift;
    for (int c = 1; c <= 2; ++c)
      if (ax.yaxis(i, c) > old) ax.yaxis(i, c) += shift;
  }

  Multipoles& mp = m.multipoles;
  const bool au = vq::common().au.au_eval != 0;
  for (int k = old + 1; k <= nnew; ++k) {
    const int p = m.vqaply1.isj(k, 1);
    auto& f = m.fractionalxyz;
    rabs(m.cell, f.xf(k), f.yf(k), f.zf(k), m.atoms.xa(k), m.atoms.ya(k), m.atoms.za(k));
    mp.lmax(k) = mp.lmax(p);
    mp.pv(k) = mp.pv(p);
    m.atoms.iz(k) = m.atoms.iz(p);
    m.atoms.idef(k) = m.atoms.idef(p);
    // The image gets the reference without the mark; image_local_populations reads the mark from
    // the parent's entry. The parent's references were shifted above, so the copies already point
    // behind the images.
    ax.xaxis(k) = std::abs(ax.xaxis(p));
    ax.yaxis(k, 1) = ax.yaxis(p, 1);
    ax.yaxis(k, 2) = ax.yaxis(p, 2);
    ax.nlab(k, 1) = ax.nlab(p, 1);
    ax.nlab(k, 2) = ax.nlab(p, 2);
    // All ranks the model can hold are cleared, not just those up to lmax(k), so that nothing from
    // an earlier use of this index remains.
    for (int l = 0; l <= kLmaxModel; ++l)
      for (int mm = -l; mm <= l; ++mm) m.plocal.pilm(k, l, mm) = mp.pjlm(k, l, mm) = 0.0;
    m.plocal.pilm(k, 0, 0) = m.plocal.pilm(p, 0, 0);
    mp.pc(k) = mp.pc(p);
    for (int c = 1; c <= std::min(mp.lmax(p), kLmaxModel) + 2; ++c) mp.kappa(k, c) = mp.kappa(p, c);
    m.tables.isftb(k) = m.tables.isftb(p);
    m.tables.ikaptb(k) = m.tables.ikaptb(p);
    m.atoms.ichem(k) = m.atoms.ichem(p);
    m.occupancies.occ(k) = m.occupancies.occ(p);
    // Any frame buffered under this index is stale now; bufaxes computes it afresh when dset is 0.
    m.axbuf.dset(k) = 0;
    if (m.for_vqbas == 0) {
      const double s = au ? 1.0 / kBohr : 1.0;
      vq::write(m.io, "(I6, 1X, A8, 2X, 3F8.4, 3X, 3F12.7)", k, m.labels.atlab(k), f.xf(k), f.yf(k), f.zf(k),
                m.atoms.xa(k) * s, m.atoms.ya(k) * s, m.atoms.za(k) * s);
    }
  }

  // The images have taken the places where the dummy atoms stood, so their coordinates come from
  // the separate copy in xfvq and not from the atom arrays.
  for (int d = 1; d <= ndum; ++d) {
    const int i = nnew + d;
    auto& f = m.fractionalxyz;
    f.xf(i) = m.xfvq.xd(d);
    f.yf(i) = m.xfvq.yd(d);
    f.zf(i) = m.xfvq.zd(d);
    rabs(m.cell, f.xf(i), f.yf(i), f.zf(i), m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i));
  }

  // The images count as atoms from here on: the frames below may name them
  // and the dummy atoms behind them.
  m.atoms.natoms = nnew;
  for (int k = old + 1; k <= nnew; ++k) {
    const int p = m.vqaply1.isj(k, 1);
    // isj holds the operator number counted from 1, as eqpos stored it.
    image_populations(m, k, p, m.vqsymm.ops.at(std::size_t(m.vqaply1.isj(k, 2) - 1)));
  }
  // This second pass reads the global populations that the first one wrote.
  for (int k = old + 1; k <= nnew; ++k) image_local_populations(m, k, m.vqaply1.isj(k, 1));
}

// --------------------------------------------------------------- ORIGIN --

void getorigin(Model& m, int isel, int iunit) {
  Origin& o = m.origin;
  if (o.option < 0 || o.option > 3)
    vq::vqexit(vq::ff::format("('GetOrigin :: Unknown origin (',i12,')')", o.option));
  // Option 3 leaves these zeros standing as the origin of the cell.
  o.x = o.y = o.z = 0.0;
  if (o.option != 3) {
    double sw = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    int chosen = 0;
    auto add = [&](int i) {
      // The weight is 1, the atomic mass or the nuclear charge for options 0, 1 and 2.
      const double w = o.option == 0 ? 1.0 : o.option == 1 ? m.atoms.amass(i) : double(m.atoms.iz(i));
      sw += w;
      sx += w * m.atoms.xa(i);
      sy += w * m.atoms.ya(i);
      sz += w * m.atoms.za(i);
      ++chosen;
    };
    if (isel == 0) {
      for (int i = 1; i <= m.atoms.natoms; ++i)
        if (m.atoms.jmask(i) != 0) add(i);
    } else if (isel == 1) {
      for (int k = 1; k <= m.selectatoms.nsel; ++k) add(m.selectatoms.nselat(k));
    } else {
      for (int i = 1; i <= m.atoms.natoms; ++i) add(i);
    }
    if (m.atoms.natoms == 0 || chosen == 0) vq::vqexit(" GetOrigin :: Number of selected atoms = 0");
    // Atoms may be selected and still weigh nothing, for instance when their masses are all 0; the
    // division below needs a sum other than 0.
    if (sw == 0.0) vq::vqexit(" GetOrigin :: the weights of the selected atoms add up to 0");
    // Weights 1 and 3 at x = 0 and x = 4 give the origin x = 12 / 4 = 3.
    o.x = sx / sw;
    o.y = sy / sw;
    o.z = sz / sw;
  }
  // The origin is stored by now; a zero channel drops the report alone.
  if (iunit == 0) return;
  static const char* kind[4] = {"GEOMETRIC CENTER", "CENTER OF MASS", "CENTER OF CHARGE", "ORIGIN OF THE UNIT CELL"};
  vq::write(iunit, "(/' Origin of the coordinate system : ',a)", kind[o.option]);
  if (vq::common().au.au_eval != 0)
    vq::write(iunit, "( ' Coordinates of origin = ',3f12.5, 1x, a)", o.x / kBohr, o.y / kBohr, o.z / kBohr, "a.u.");
  else
    vq::write(iunit, "( ' Coordinates of origin = ',3f12.5, 1x, a)", o.x, o.y, o.z, "Ang.");
  if (vq::common().verbose >= 3) {
    vq::write(iunit, "(/a/)", " Coordinates of atoms with new origin :");
    // The shift exists in the printout only, and the stored coordinates keep their old origin.
    for (int i = 1; i <= m.atoms.natoms; ++i)
      vq::write(iunit, "(i6,2x,a8,3f12.5)", i, m.labels.atlab(i), m.atoms.xa(i) - o.x, m.atoms.ya(i) - o.y,
                m.atoms.za(i) - o.z);
  }
}

void do_origin(Model& m, const std::array<std::string, 4>& names) {
  const ParsedLine& pl = vq::common().ff;
  for (int w = 1; w < pl.nword; ++w) {
    if (pl.star[std::size_t(w)] != 1) continue;
    // When several starred words match, the last one decides. When none does, the option set
    // earlier stays in force.
    for (int k = 0; k < 4; ++k)
      if (pl.word[std::size_t(w)] == names[std::size_t(k)]) m.origin.option = k;
  }
  if (m.origin.option < 0 || m.origin.option > 3) {
    m.origin.option = 1;
    vq::write_line(m.io, " *** WARNING: Unrecognized ORIGIN option ! ");
    vq::write_line(m.io, std::string(14, ' ') + "Switching to default option : CENTER OF MASS");
  }
  getorigin(m, 0, m.io);
}

// ----------------------------------------------------------------- OMIT --

void do_omit(Model& m) {
  const ParsedLine& pl = vq::common().ff;
  const int n = m.atoms.natoms;
  // Each write to the mask goes through this check, so neither a single number nor a range can
  // reach past the atoms.
  auto atom = [&](int v) -> int& {
    if (v < 1 || v > n)
      throw vq::Error("OMIT: atom number " + std::to_string(v) + " outside the atoms 1.." + std::to_string(n));
    return m.atoms.jmask(v);
  };
  int count = 0;
  int prev = 0;  // the previous positive number; 0 before the first or after a range
  for (int k = 0; k < pl.nnum; ++k) {
    const int v = nearest(pl.num[std::size_t(k)]);
    if (v > 0) {
      atom(v) = 0;
      ++count;
      prev = v;
      continue;
    }
    // A zero or negative number needs a positive one directly before it, so a line cannot open
    // with a range end, nor can two range ends follow each other.
    if (prev == 0) vq::vqexit("DO_OMIT :: Error in the input");
    for (int i = prev + 1; i <= -v; ++i) {
      atom(i) = 0;
      ++count;
    }
    prev = 0;
  }
  if (count == 0) return;
  vq::write_line(m.io, "");
  vq::write(m.io, "(a,i6,a)", " Atoms to be omitted from calculations ( total = ", count, " ) : ");
  // The list is read back from the mask, so it comes in ascending order and includes atoms
  // switched off by earlier lines.
  std::vector<int> off;
  for (int i = 1; i <= n; ++i)
    if (m.atoms.jmask(i) == 0) off.push_back(i);
  vq::write(m.io, "(2x,8i8)", off);
}

// --------------------------------------------------------------- EXPORT --

void read_molecules(Model& m, const ParsedLine& pl, std::string_view who) {
  Molecules& mol = m.molecules;
  const int natoms = m.atoms.natoms;
  const std::string name(who);
  // The sizes follow the count on the line; the list holds one molecule per atom.
  const int cap = std::min(mol.nmol.allocated() ? mol.nmol.size(1) : 0, ParsedLine::max_items - 2);
  const vq::NumberRule count_rule{.position = 2, .name = who, .lo = 0, .hi = double(std::min(cap, natoms)),
                                  .kind = vq::NumberRule::count};
  // A missing count reads as 0 and so means one molecule.
  const double count = pl.nnum >= 2 ? pl.num[1] : 0.0;
  if (!vq::number_admitted(count, count_rule))
    throw vq::Error(name + ": " + vq::number_text(count) + " molecules; " +
                    (count < 0 ? std::string("at least 0 (0 and 1 mean one molecule of all atoms)")
                               : "at most " + vq::number_text(count_rule.hi) + " (one per atom)"));
  const int n = std::max(int(std::round(count)), 1);
  // One molecule is all the atoms, whatever follows the count.
  if (n == 1) {
    mol.imol = 1;
    mol.nmol(1) = natoms;
    return;
  }
  // The line holds one number before the count, the count itself and n sizes. For 10 atoms, 4 2 6
  // 4 is complete: two molecules of 6 and 4 atoms.
  if (pl.nnum != n + 2)
    throw vq::Error(vq::ff::format("(a,': ',i0,' molecules need ',i0,' atom counts; the line gives ',i0)", name, n, n,
                                   std::max(pl.nnum - 2, 0)));
  std::vector<int> sizes;
  int sum = 0;
  for (int k = 1; k <= n; ++k) {
    const std::string what = name + " atoms of molecule " + std::to_string(k);
    const vq::NumberRule r{.name = what, .lo = 1, .hi = double(natoms), .kind = vq::NumberRule::count};
    // The sizes begin at the third number, index 2, which is k + 1 for k = 1.
    const double x = pl.num[std::size_t(k + 1)];
    if (!vq::number_admitted(x, r)) throw vq::Error(vq::fault_text({&r, x}));
    sizes.push_back(int(std::round(x)));
    sum += sizes.back();
  }
  if (sum != natoms)
    throw vq::Error(vq::ff::format("(a,': the ',i0,' molecules hold ',i0,' atoms; the model has ',i0)", name, n, sum,
                                   natoms));
  // Nothing is stored before this point when there are several molecules, so a rejected list
  // leaves the previous molecules in place.
  mol.imol = n;
  for (int k = 1; k <= n; ++k) mol.nmol(k) = sizes[std::size_t(k - 1)];
}

void do_export(Model& m, int iflag) {
  ExportSettings& ex = m.export_;
  Molecules& mol = m.molecules;
  const int n = m.atoms.natoms;
  if (iflag != 1) {
    const ParsedLine& pl = vq::common().ff;
    // The rank and the molecules are checked before either is kept.
    const vq::NumberRule rank{.name = "EXPORT lmax", .lo = 0, .hi = kMaxExportRank, .kind = vq::NumberRule::count};
    if (!vq::number_admitted(pl.num[0], rank)) throw vq::Error(vq::fault_text({&rank, pl.num[0]}));
    // This may throw, and it therefore comes before the flags and the rank are changed.
    read_molecules(m, pl, "EXPORT");
    // Both targets may be starred on one line. A flag set by an earlier line is not cleared.
    for (int w = 1; w < pl.nword; ++w) {
      if (pl.star[std::size_t(w)] != 1) continue;
      if (pl.word[std::size_t(w)] == "ORIENT") ex.orient = 1;
      if (pl.word[std::size_t(w)] == "MIN16") ex.min16 = 1;
    }
    ex.lmax = nearest(pl.num[0]);
  }
  if (ex.orient == 0 && ex.min16 == 0) return;
  vq::write_line(m.io, " EXPORT option will be applied to any command that calculates atomic moments,");
  vq::write_line(m.io, "   i.e. MULTMOM, STOCKMOM and RUREDA : ");
  const char* fmt = "(3x,'Export spherical tensor atomic moments (a.u.) to ',a,  ' input file ',a)";
  if (ex.orient != 0) vq::write(m.io, fmt, "ORIENT", "orient.inp");
  if (ex.min16 != 0) vq::write(m.io, fmt, " MIN16", " min16.inp");
  // A report without a line read before it finds no molecules, and an old count may exceed the
  // atoms; both fall back to one molecule of all atoms.
  if (mol.imol <= 0 || mol.imol > n) {
    mol.imol = 1;
    mol.nmol(1) = n;
  }
  vq::write(m.io, "(3x,a,i4)", "truncate expansion at lmax = ", ex.lmax);
  vq::write(m.io, "(3x,a,i4)", "number of molecules = ", mol.imol);
  for (int k = 1; k <= mol.imol; ++k)
    vq::write(m.io, "(5x,'number of atoms in molecule ',i4,' = ',i4)", k, mol.nmol(k));
}

}  // namespace vq::density
