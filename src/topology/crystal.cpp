// Crystal generation, the unit-cell tables and the neighbour search.
#include "topology/crystal.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "density/check.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "properties/eval/atom_sites.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Builds the crystal around a molecule and measures distances in it. gen_eq runs first: it shifts
// the asymmetric unit by whole cells and appends to the model the images that fall inside the
// requested block. vqint then collects the model atoms whose fractional coordinates lie in [0, 1),
// groups them by the parent recorded in isj, and sets the bohr matrices behind tofra, tocar and
// nearest_image. matvq scans the model's atoms but names each neighbour by the table atom it
// repeats, so it needs both earlier steps. Distances from fdist are in Angstrom, stored Cartesian
// positions in bohr.
constexpr int kLogUnit = 17;
// Radians per degree: the cell keeps its angles in degrees, while the cosines and ucell are given
// radians.
constexpr double kDegree = 0.017453292519943295;
// Squared fractional distance below which two sites are one.
constexpr double kSameSite = 1e-4;
// Fractional coordinates of a cell atom and a crystal atom that differ by
// whole numbers within this on each axis name the same site.
constexpr double kSameParent = 1e-5;
// Neighbours whose distances differ by no more than this (Angstrom) form one shell.
constexpr double kShell = 1e-5;

// Indexed by atomic number, with entry 0 for an unknown element. One-letter symbols carry a
// trailing blank so that all have two characters.
constexpr std::array<const char*, 93> kSymbols = {
    "XX", "H ", "HE", "LI", "BE", "B ", "C ", "N ", "O ", "F ", "NE", "NA", "MG", "AL", "SI", "P ", "S ", "CL", "AR",
    "K ", "CA", "SC", "TI", "V ", "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR", "RB",
    "SR", "Y ", "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I ", "XE", "CS", "BA",
    "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF", "TA", "W ", "RE",
    "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH", "PA", "U "};

Vec3 frac_of(const density::Model& m, int i) {
  return {m.fractionalxyz.xf(i), m.fractionalxyz.yf(i), m.fractionalxyz.zf(i)};
}

// Axis lengths and angles are ignored, so this is a test for coincidence and not a distance. A
// difference of 0.005 on one axis gives 2.5e-5, below kSameSite; 0.02 gives 4e-4, above it.
// Whole-cell differences are not folded away, so copies in neighbouring cells stay distinct.
double sq_frac(const Vec3& a, const Vec3& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The matrix is stored by columns: elements 0 to 2 are the Cartesian components of the first axis,
// which v[0] multiplies.
Vec3 mat_vec(const Mat3& m, const Vec3& v) {
  Vec3 r{};
  for (std::size_t i = 0; i < 3; ++i) r[i] = m[i] * v[0] + m[i + 3] * v[1] + m[i + 6] * v[2];
  return r;
}

// The asymmetric-unit atoms are applied by label: two atoms of one label
// would both receive every image of either.
void require_unique_labels(const density::Model& m) {
  std::set<std::string> seen;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    // Labels are compared in the trimmed upper-case form that apply_image later hands over, so
    // "c1" and "C1 " count as the same label.
    const std::string label = vq::upper_case(vq::trimmed(m.labels.atlab(i)));
    if (!seen.insert(label).second)
      erra(0, "Gen_Eq", "TWO ATOMS OF THE PARAMETER FILE ARE LABELLED " + label + "; LABELS MUST BE UNIQUE");
  }
}

// Centres the molecule: whole-cell shifts until the centre of the real atoms
// lies in [-0.5, 1) on each axis (a centre between 0.5 and 1 stays).
void centre_molecule(density::Model& m, bool log) {
  const int natoms = m.atoms.natoms, ndum = m.xfvq.ndum;
  auto& f = m.fractionalxyz;
  // Without real atoms there is no centre, and the mean below would divide by zero.
  if (natoms == 0) return;
  // The loop ends on a pass that needs no shift, because one shift can land outside the range. A
  // centre at -1.0 moves by 2 to 1.0, and the next pass moves it by -1 to 0.0.
  for (;;) {
    if (log) {
      vq::write(kLogUnit, "(/a)", std::string(" Atomic fractional coordinates including dummy atoms, if any:"));
      for (int i = 1; i <= natoms + ndum; ++i)
        vq::write(kLogUnit, "(i5,i3,2x,3f12.6)", i, m.atoms.iz(i), f.xf(i), f.yf(i), f.zf(i));
    }
    Vec3 c{};
    for (int i = 1; i <= natoms; ++i) {
      const Vec3 x = frac_of(m, i);
      for (std::size_t k = 0; k < 3; ++k) c[k] += x[k];
    }
    for (double& x : c) x /= natoms;
    if (log)
      vq::write(kLogUnit, "(/a/,3f12.6)", std::string(" Geometrical center of the molecule (NO dummy atoms included): "),
                c);
    Vec3 shift{};
    bool any = false;
    for (std::size_t k = 0; k < 3; ++k) {
      // Below -0.5 the shift carries the centre to a value above 0: -0.7 moves by 1 to 0.3, and
      // -1.2 by 2 to 0.8. Above 0.5 just the whole part is removed: 1.3 becomes 0.3, while 0.8
      // yields a shift of zero, which is why it stays and the loop can end.
      if (c[k] < -0.5) shift[k] = std::abs(std::trunc(c[k])) + 1.0;
      else if (c[k] > 0.5) shift[k] = -std::trunc(c[k]);
      if (shift[k] != 0.0) any = true;
    }
    if (!any) return;
    if (log)
      vq::write(kLogUnit, "(/a/,3f10.3)", std::string(" Applying translation to fractional coordinates (dummy too): "),
                shift);
    for (int i = 1; i <= natoms + ndum; ++i) {
      f.xf(i) += shift[0];
      f.yf(i) += shift[1];
      f.zf(i) += shift[2];
    }
    // The symmetry application takes the dummy atoms from here.
    for (int d = 1; d <= ndum; ++d) {
      m.xfvq.xd(d) += shift[0];
      m.xfvq.yd(d) += shift[1];
      m.xfvq.zd(d) += shift[2];
    }
  }
}

// Appends the image of atom i under operator k and lattice translation t
// through the model's APPLY.
void apply_image(density::Model& m, int k, int i, const std::array<int, 3>& t) {
  // The request is written into the shared parsed line as if an APPLY instruction had been read:
  // the operator number, the three cell translations, and the atom's label as the fourth word.
  // Clearing the line first keeps numbers and words of an earlier instruction out. Whatever the
  // line held before the call is lost.
  ParsedLine& pl = vq::common().ff;
  pl = ParsedLine{};
  pl.num[0] = k;
  for (std::size_t a = 0; a < 3; ++a) pl.num[a + 1] = t[a];
  pl.nnum = 4;
  pl.word[0] = "APPLY";
  pl.word[3] = vq::upper_case(vq::trimmed(m.labels.atlab(i)));
  pl.nword = 4;
  // Exactly one atom must be added. gen_eq takes the new atom to be number n + 1, and a silent
  // miss or a double addition would put its numbering out of step.
  const int before = m.atoms.natoms;
  density::do_apply(m);
  if (m.atoms.natoms != before + 1)
    throw vq::Error("crystal generation: the image of atom " + vq::trimmed(m.labels.atlab(i)) + " under operator " +
                    std::to_string(k) + " was not added");
}

// Atoms of one site (closer than props::kCloseAtoms: no bond is as short)
// whose occupancies add up to more than 1 describe more than the site can hold (two fully occupied atoms moved onto one site, say),
// and the density there is that of both.  A mixed or disordered site has
// occupancies summing to at most 1.  Each such pair of the asymmetric unit
// and the generated crystal is named once, in the listing and, when the
// listing is a file, on the console.
void warn_shared_sites(const Vqbas& v, int nasym) {
  const density::Model& m = v.model;
  std::set<std::pair<int, int>> named;
  for (int i = 1; i <= nasym; ++i) {
    const Vec3 xi = frac_of(m, i);
    for (int j = 1; j <= m.atoms.natoms; ++j) {
      // k is the parent of atom j, so occupancies are read from the asymmetric unit even for an
      // image. When k equals i, the pair is an atom and its own image, and its occupancy counts
      // twice.
      const int k = m.vqaply1.isj(j, 1);
      if (j == i || k < 1 || k > nasym) continue;
      const Vec3 xj = frac_of(m, j);
      const double d = fdist(v, xj[0] - xi[0], xj[1] - xi[1], xj[2] - xi[2]);
      const double occ = m.occupancies.occ(i) + m.occupancies.occ(k);
      // The insertion into named comes last on purpose: a pair is recorded once an image of it is
      // both close and overfull. Recording it earlier would let a distant image, met first,
      // suppress the warning for a close one. Taking the smaller index first makes (2, 5) and (5,
      // 2) one pair.
      if (!(d < props::kCloseAtoms) || props::alternatives(m.occupancies.occ(i), m.occupancies.occ(k)) ||
          !named.insert(std::minmax(i, k)).second)
        continue;
      const std::string text = vq::ff::format(
          "('ATOMS ',A,' AND ',A,' ARE ',F5.3,' ANG APART AND THEIR OCCUPANCIES SUM TO ',F6.3,"
          "': THE DENSITY OF BOTH IS COUNTED ON ONE SITE')",
          vq::trimmed(m.labels.atlab(i)), vq::trimmed(m.labels.atlab(k)), d, occ);
      erra(1, "Gen_Eq", text);
      if (!vq::units().name(kListing).empty()) vq::write_line(vq::error_unit, " WARNING *** Gen_Eq *** " + text);
    }
  }
}

}  // namespace

void Crystal::allocate() {
  // The arrays are set up once; later calls of vqint reuse them and overwrite their entries.
  if (xyz.allocated()) return;
  xyz.allocate(3, kLim016);
  frac.allocate(3, kLim016);
  iz.allocate(kLim016);
  parent.allocate(kLim016);
  symbols.allocate(kLim016);
  atom_labels.allocate(kLim016);
  // One slot more than kMaxList, because matvq may keep the centre itself as entry 1 ahead of the
  // neighbours.
  nbxyz.allocate(3, kMaxList + 1);
  nbpar.allocate(kMaxList + 1);
  nbtr.allocate(3, kMaxList + 1);
}

std::string element_symbol(int z) { return kSymbols[std::size_t(z >= 1 && z <= 92 ? z : 0)]; }

// Tries each operator with each lattice translation of a widened block on the original atoms, and
// keeps an image that lies within the limits and does not repeat an earlier image of the same
// atom. The original atoms stay in the model even when they lie outside the limits. Labels are
// checked and the molecule centred before any image is made, since the images depend on both.
void gen_eq(Vqbas& v) {
  density::Model& m = v.model;
  auto& f = m.fractionalxyz;
  const bool log = v.par.eq_log != 0;
  const std::string& rule1 = m.lines.stars;
  const std::string& rule2 = m.lines.dashes;
  if (log) {
    if (const int e = vq::units().open(kLogUnit, "gen_eq.log", vq::OpenOptions{}); e != 0)
      erri(0, e, "Gen_Eq", "CANNOT OPEN gen_eq.log, ERROR");
    vq::write(kLogUnit, "(a)", rule1);
    vq::write(kLogUnit, "(/a/)", std::string(" SUBROUTINE TO GENERATE SYMMETRY_EQUIVALENT ATOMS"));
    vq::write(kLogUnit, "(a/)",
              std::string(" WARNING !!! MULTIPOLE PARAMETERS OF ALL ATOMS WILL BE TRANSFORMED TO GLOBAL FRAME"));
    vq::write(kLogUnit, "(a)", rule1);
  }
  require_unique_labels(m);
  centre_molecule(m, log);

  // The count of original atoms is frozen here: natoms grows as images are appended, and images
  // must not be imaged again.
  const int n0 = m.atoms.natoms, ndum = m.xfvq.ndum;
  // Cartesian coordinates are recomputed because centring changed the fractional ones; the dummy
  // atoms, stored after the real ones, are included.
  for (int i = 1; i <= n0 + ndum; ++i)
    density::rabs(m.cell, f.xf(i), f.yf(i), f.zf(i), m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i));
  // Each original atom is its own parent. The repeat test below relies on this to compare an image
  // with the atom it came from.
  for (int i = 1; i <= n0; ++i) m.vqaply1.isj(i, 1) = i;

  const auto& lim = m.clim.lim;
  std::array<int, 3> tlo{}, thi{};
  for (std::size_t a = 0; a < 3; ++a) {
    // A block this wide could never be held; the bound keeps the loop
    // counters in range.
    if (!(std::abs(lim[a][0]) <= 1e6 && std::abs(lim[a][1]) <= 1e6))
      erra(0, "Gen_Eq", "CGEN LIMITS MUST LIE WITHIN +-1000000 CELLS");
    // An operator can carry an atom out of its cell, so the translations reach three cells past
    // the limits on both sides, and the test on the coordinates decides. Limits of -1 and 2 give
    // translations from -4 to 5.
    tlo[a] = int(std::trunc(lim[a][0])) - 3;
    thi[a] = int(std::trunc(lim[a][1])) + 3;
  }
  const auto& ops = m.vqsymm.ops;
  const std::string nat_message = padded("Increase parameter nat in vq master file", 80);
  for (int k = 1; k <= int(ops.size()); ++k) {
    const vq::SymOp& op = ops[std::size_t(k - 1)];
    if (log) {
      vq::write(kLogUnit, "(a)", rule1);
      vq::write(kLogUnit, "(/a,i5)", std::string(" SYMMETRY OPERATION : "), k);
    }
    std::array<int, 3> t{};
    for (t[0] = tlo[0]; t[0] <= thi[0]; ++t[0])
      for (t[1] = tlo[1]; t[1] <= thi[1]; ++t[1])
        for (t[2] = tlo[2]; t[2] <= thi[2]; ++t[2]) {
          if (log) {
            vq::write(kLogUnit, "(/a)", rule2);
            vq::write(kLogUnit, "(/a,3i5)", std::string(" Translation applied : "), t);
            vq::write(kLogUnit, "(/a/)", std::string(" New atomic coordinates:"));
            vq::write(kLogUnit, "(2x,a)", std::string("NO. IZ  LABEL           XF         YF         ZF"));
          }
          // Operator 1 without translation is taken as the identity, whose images are the original
          // atoms already in the model.
          if (k == 1 && t[0] == 0 && t[1] == 0 && t[2] == 0) continue;
          for (int i = 1; i <= n0; ++i) {
            const Vec3 x = frac_of(m, i);
            Vec3 y{};
            for (std::size_t j = 0; j < 3; ++j)
              y[j] = op.rot[j][0] * x[0] + op.rot[j][1] * x[1] + op.rot[j][2] * x[2] + op.trans[j] + t[j];
            const std::string label = padded(m.labels.atlab(i), 8);
            // The range is half open, so of two copies on opposite faces of the block one is kept:
            // with limits 0 and 1, an image at 0.0 is accepted and one at 1.0 is not.
            bool inside = true;
            for (std::size_t j = 0; j < 3; ++j)
              if (y[j] < lim[j][0] || y[j] >= lim[j][1]) inside = false;
            if (!inside) {
              if (log)
                vq::write(kLogUnit, "(' This sym.-equiv. of ',a,                                 ' is out of limits: xyz(fra)=',3f11.6)",
                          label, y);
              continue;
            }
            const int n = m.atoms.natoms;
            // An atom on a symmetry element is mapped onto itself: inversion through the origin
            // leaves an atom at (0, 0, 0) where it is, and that image is dropped here.
            int same = 0;
            // Only the atom's own images can repeat it: a different atom
            // sharing the site (a disordered or mixed site) keeps its images.
            for (int j = 1; j <= n && same == 0; ++j)
              if (m.vqaply1.isj(j, 1) == i && sq_frac(y, frac_of(m, j)) < kSameSite) same = j;
            if (same != 0) {
              if (log)
                vq::write(kLogUnit,
                          "(' This sym.-equiv. of ',a,                                 ' has already been generated :',i8,/,4x,'xyz(fra)=',3f11.6)",
                          label, same, y);
              continue;
            }
            // The dummy atoms stay behind the images: both must fit.
            if (n + 1 + ndum > m.inputdimensions.nat) erra(0, "Gen_Eq", nat_message);
            // APPLY is given the operator, the label and the translation, not y, so its placement
            // must follow the same rule as the one used to compute y.
            apply_image(m, k, i, t);
            if (log)
              vq::write(kLogUnit, "(i5,i3,2x,a8,2x,3f11.6,1x,a)", n + 1, m.atoms.iz(n + 1),
                        padded(m.labels.atlab(n + 1), 8), frac_of(m, n + 1), std::string("<- atom accepted"));
          }
        }
  }

  // This has to wait until the block is complete, since a clash may arise between an atom and an
  // image.
  warn_shared_sites(v, n0);
  const int n = m.atoms.natoms;
  if (log) {
    vq::write(kLogUnit, "(/a/)", rule1);
    vq::write(kLogUnit, "(a,i8)", std::string(" Number of unique atoms   : "), n0);
    vq::write(kLogUnit, "(a,i8)", std::string(" New atoms generated      : "), n - n0);
    vq::write(kLogUnit, "(a,i8)", std::string(" Total atoms in the array : "), n);
    vq::write_line(kLogUnit, " Limits of atomic fractional coordinates generated:");
    static constexpr const char* kAxis[3] = {"A", "B", "C"};
    for (std::size_t a = 0; a < 3; ++a)
      vq::write(kLogUnit, "(SP,3X,'along cell axis ',A1,' : ',f6.2,' ...',f6.2,SS)", std::string(kAxis[a]), lim[a][0],
                lim[a][1]);
    vq::write(kLogUnit, "(/19x,a)", std::string("Fractional co-ordinates    Cartesian coordinates"));
    vq::write(kLogUnit, "(/a/)", std::string("     N    Label       xf      yf      zf         xc      yc      zc"));
    for (int i = 1; i <= n; ++i)
      vq::write(kLogUnit, "(i6,2x,a,2x,3f8.4,2x,3f8.4)", i, padded(m.labels.atlab(i), 8), frac_of(m, i),
                Vec3{m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i)});
    vq::write(kLogUnit, "(/a/)", rule1);
    vq::units().close(kLogUnit);
  }

  if (v.par.select != 0) {
    vq::write(kListing, "(/a)", rule1);
    vq::write(kListing, "(/2a)", std::string("   MULTIPOLE PARAMETERS FOR ALL ATOMS"),
              std::string(" GENERATED WITHIN GIVEN FRACTIONAL LIMITS"));
    const int nasym = m.vqaply1.nasym;
    // The count of unique atoms is raised to the full total just for this call, so that the
    // generated atoms are covered too. It is put back on both the normal and the throwing path,
    // because vqint takes it as the number of parent atoms.
    m.vqaply1.nasym = n;
    try {
      density::check(m);
    } catch (...) {
      m.vqaply1.nasym = nasym;
      throw;
    }
    m.vqaply1.nasym = nasym;
  }
}

Vec3 tofra(const Crystal& c, const Vec3& p) { return mat_vec(c.ginv, p); }
Vec3 tocar(const Crystal& c, const Vec3& f) { return mat_vec(c.gmat, f); }

AtomImage nearest_image(const Crystal& c, int k, const Vec3& p) {
  const Vec3 f = tofra(c, p);
  // The whole cells that bring the atom nearest along each axis, then the
  // cells around them, two each way: in an oblique cell the rounded one is
  // often not the nearest (in magnesite's rhombohedral cell of 47 degrees
  // for more than a quarter of the points, by up to 4 A).
  std::array<int, 3> t0{};
  // Rounding the difference picks the cell for each axis on its own: a point at 1.9 and an atom at
  // 0.2 differ by 1.7, so the translation is 2 and the image sits at 2.2.
  for (std::size_t a = 0; a < 3; ++a) t0[a] = int(std::lround(f[a] - c.frac(int(a) + 1, k)));
  AtomImage best;
  // A negative distance marks that no candidate has been taken yet, so the first of the 125 is
  // accepted whatever its distance. On a tie the earlier one stays.
  best.dist = -1.0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
      for (int l = -2; l <= 2; ++l) {
        const std::array<int, 3> t{t0[0] + i, t0[1] + j, t0[2] + l};
        const Vec3 x = tocar(c, {c.frac(1, k) + t[0], c.frac(2, k) + t[1], c.frac(3, k) + t[2]});
        const double d = std::sqrt((x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                                   (x[2] - p[2]) * (x[2] - p[2]));
        if (best.dist < 0.0 || d < best.dist) best = {x, t, d};
      }
  return best;
}

double fdist(const Vqbas& v, double dx, double dy, double dz) {
  const density::Cell& c = v.model.cell;
  const double ca = std::cos(c.alpha * kDegree), cb = std::cos(c.beta * kDegree), cg = std::cos(c.gamma * kDegree);
  // The squared length is the sum of the squared components along the axes plus twice each product
  // times the cosine of the angle between those axes; the cosine terms vanish in a right-angled
  // cell. No whole cells are removed, so the difference is measured as given.
  const double a = c.a * dx, b = c.b * dy, cc = c.c * dz;
  return std::sqrt(a * a + b * b + cc * cc + 2.0 * a * b * cg + 2.0 * a * cc * cb + 2.0 * b * cc * ca);
}

// Fills the table in two stages. Atoms are first grouped with fractional coordinates, then the
// listing loop, once the matrices exist, replaces xyz by bohr positions and fills the symbols and
// unique_atoms. Callers must therefore not read xyz before the function has finished.
void vqint(Vqbas& v) {
  density::Model& m = v.model;
  Crystal& c = v.crystal;
  c.allocate();

  // The atoms of the unit cell, in model order, then grouped by parent.
  std::vector<int> inside;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const Vec3 x = frac_of(m, i);
    // Half-open bounds on each axis, so an atom on a cell face enters the table once and not also
    // as its copy on the opposite face.
    if (x[0] >= 0.0 && x[0] < 1.0 && x[1] >= 0.0 && x[1] < 1.0 && x[2] >= 0.0 && x[2] < 1.0) {
      if (int(inside.size()) == Crystal::kLim016)
        erra(0, "VQINT", "INCREASE PARAMETER LIM016 - MAX N. OF ATOMS IN THE UNIT CELL");
      inside.push_back(i);
    }
  }
  const int nasym = m.vqaply1.nasym;
  c.kfirst.allocate(std::max(nasym, 1));
  c.ncell = 0;
  // One pass per parent keeps the atoms of a kind next to each other while preserving model order
  // within the kind. The start indices and the running number in the listing depend on this. Each
  // entry takes its parent's label, not the label of the image.
  for (int p = 1; p <= nasym; ++p)
    for (const int i : inside) {
      if (m.vqaply1.isj(i, 1) != p) continue;
      const int k = ++c.ncell;
      const Vec3 x = frac_of(m, i);
      // xyz holds fractional values just for now; the listing loop overwrites it.
      for (int a = 0; a < 3; ++a) c.frac(a + 1, k) = c.xyz(a + 1, k) = x[std::size_t(a)];
      c.iz(k) = m.atoms.iz(i);
      c.parent(k) = p;
      c.atom_labels(k) = padded(m.labels.atlab(p), 8);
    }
  c.nuniq = nasym;
  for (int k = 1; k <= c.ncell; ++k)
    if (k == 1 || c.parent(k) != c.parent(k - 1)) c.kfirst(c.parent(k)) = k;
  if (c.ncell > 0) c.kfirst(c.parent(1)) = 1;

  // Cell matrices with lengths in bohr; the model keeps its Angstrom ones.
  density::Cell& cell = m.cell;
  // ucell works on the model's own cell, so the bohr matrix is built there, copied to gmat, and
  // the Angstrom one rebuilt at once. Without the second call rabs below would give bohr where the
  // listing says Angstrom.
  density::ucell(cell, cell.a / kBohr, cell.b / kBohr, cell.c / kBohr, cell.alpha * kDegree, cell.beta * kDegree,
                 cell.gamma * kDegree);
  c.gmat = cell.m;
  density::ucell(cell, cell.a, cell.b, cell.c, cell.alpha * kDegree, cell.beta * kDegree, cell.gamma * kDegree);
  density::inverse(c.gmat, c.ginv);

  // The listing.
  const int io = kListing;
  vq::write(io, "(/A/1x,A)", std::string(" JOB TITLE:"), padded(m.labels.title, 80));
  vq::write(io, "(/A)", std::string(" CRYSTAL INFORMATION ON THE REFERENCE SYSTEM:"));
  const std::string lattice =
      m.vqsymm.letter == 'P' ? std::string("PRIMITIVE ") : std::string(1, m.vqsymm.letter) + "-CENTERED";
  // Any other value of centric leaves the lattice line out.
  if (m.vqsymm.centric == 1 || m.vqsymm.centric == 0)
    vq::write(io, "(/A,A,A)", std::string(" CRYSTAL LATTICE IS "), lattice,
              std::string(m.vqsymm.centric == 1 ? " AND CENTROSYMMETRIC" : " AND ACENTRIC"));
  vq::write(io, "(/A,/6F12.5)", std::string(" LATTICE PARAMETERS (ANGSTROM AND DEGREES) - CONVENTIONAL CELL"),
            std::array<double, 6>{cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma});
  vq::write(io, "(/A)", std::string(" DIRECT SPACE LATTICE VECTOR COMPONENTS (ANGSTROMS)"));
  for (std::size_t j = 0; j < 3; ++j)
    vq::write(io, "(5X,3F11.5)", cell.m[3 * j], cell.m[3 * j + 1], cell.m[3 * j + 2]);
  vq::write(io, "(/a,i5)", std::string(" TOTAL NUMBER ATOMS IN THE UNIT CELL = "), c.ncell);
  vq::write(io, "(a,i5)", std::string(" NUMBER OF IRREDUCIBLE(UNIQUE) ATOMS = "), c.nuniq);
  vq::write(io, "(/a)", std::string(" LISTING OF ALL ATOMS IN THE UNIT CELL"));
  vq::write(io, "(A,A)", std::string(" ITYP - ATOM TYPE/KIND;"),
            std::string(" ISQ - SYMMETRY-EQUIVALENT ATOM OF THE KIND ITYP"));
  const std::string rule = " " + std::string(79, '*');
  vq::write_line(io, rule);
  vq::write(io,
            "(2X,'N.',1X,'ATOM',3X,'ITYP',1X,'ISQ',                             4X,'XF',8X,'YF',8X,'ZF',                                          8X,'X(ANG)',4X,'Y(ANG)',4X,'Z(ANG)')");
  vq::write_line(io, rule);
  c.unique_atoms.clear();
  int isq = 0;
  for (int k = 1; k <= c.ncell; ++k) {
    // Counts the atoms within a kind and restarts when the parent changes. Parents 1, 1, 2 give 1,
    // 2, 1, and unique_atoms then holds the cell indices 1 and 3.
    isq = (k == 1 || c.parent(k) != c.parent(k - 1)) ? 1 : isq + 1;
    const Vec3 fr{c.frac(1, k), c.frac(2, k), c.frac(3, k)};
    Vec3 ang{};
    density::rabs(cell, fr[0], fr[1], fr[2], ang[0], ang[1], ang[2]);
    vq::write(io, "(i4,1x,a7,i3,i4,3f10.6,1x,3f10.4)", k, c.atom_labels(k).substr(0, 7), c.parent(k), isq, fr, ang);
    const Vec3 bohr = tocar(c, fr);
    for (int a = 0; a < 3; ++a) c.xyz(a + 1, k) = bohr[std::size_t(a)];
    c.symbols(k) = element_symbol(c.iz(k));
    if (isq == 1) c.unique_atoms.push_back(k);
  }
  vq::write_line(io, rule);
}

// Works in four steps: collect the atoms within the distance range, sort and cut them to nmax,
// find the cell atom each one repeats, then store and list them.
void matvq(Vqbas& v, int& count, double dmax, double dmin, int nmax) {
  Crystal& c = v.crystal;
  density::Model& m = v.model;
  if (nmax < 2) {
    count = 1;
    return;
  }
  // For a search around a point, entry 1 of the list is an input. It has to be read before storing
  // begins, because with a negative dmin the first neighbour overwrites it.
  const Vec3 centre_bohr = c.iatmode == 1 ? Vec3{c.xyz(1, c.icur), c.xyz(2, c.icur), c.xyz(3, c.icur)}
                                          : Vec3{c.nbxyz(1, 1), c.nbxyz(2, 1), c.nbxyz(3, 1)};
  const Vec3 centre = tofra(c, centre_bohr);

  struct Kept {
    double d;
    int atom;
  };
  std::vector<Kept> kept;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const Vec3 x = frac_of(m, i);
    const double d = fdist(v, centre[0] - x[0], centre[1] - x[1], centre[2] - x[2]);
    // A positive dmin is what keeps the centre atom, at distance zero, out of its own list. With
    // zero or a negative value it passes this test and comes first.
    if (d < dmin || d > dmax) continue;
    // The limit applies to the candidates before the cut to nmax, so a smaller nmax does not avoid
    // this stop; a smaller dmax does.
    if (int(kept.size()) == Crystal::kMaxNei) {
      vq::write(kListing,
                "(/' MAX REQUESTED DIST (ANG) = ',f12.4,/                            ' MIN REQUESTED DIST (ANG) = ',e12.4/)",
                dmax, dmin);
      erra(0, "MATVQ ", "INCREASE LOCAL PARAMETER MAXNEI");
    }
    kept.push_back({d, i});
  }
  // The stable sort leaves atoms at equal distances in model order. The cut to nmax may still fall
  // inside a group of equal distances.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.d < b.d; });
  const int mkeep = std::min(int(kept.size()), nmax);

  std::vector<int> par(static_cast<std::size_t>(mkeep));
  std::vector<std::array<int, 3>> tr(static_cast<std::size_t>(mkeep));
  for (int e = 0; e < mkeep; ++e) {
    const int i = kept[std::size_t(e)].atom;
    const Vec3 x = frac_of(m, i);
    int parent = 0;
    for (int k = 1; k <= c.ncell && parent == 0; ++k) {
      bool same = true;
      for (int a = 0; a < 3 && same; ++a) {
        const double d = x[std::size_t(a)] - c.frac(a + 1, k);
        // Subtracting the nearest whole number compares positions modulo the lattice, also just
        // across a cell face: 1.999999 against 0.0 leaves -0.000001, which still matches.
        same = std::abs(d - std::round(d)) <= kSameParent;
      }
      if (same) parent = k;
    }
    if (parent == 0) {
      vq::write(kListing, "(/a,i4)", std::string(" MATVQ ERROR: NO PARENT ATOM FOUND FOR ATOM IN THE LIST = "), i);
      vq::write(kListing, "(a,3f11.6)", std::string(" ITS FRACTIONAL   COORDINATES = "), x);
      vq::write(kListing, "(a,3f11.4)", std::string(" ITS CARTESIAN AU COORDINATES = "), tocar(c, x));
      stoppe();
    }
    par[std::size_t(e)] = parent;
    // Rounding down, not towards zero, matches coordinates kept in [0, 1): an atom at -0.25
    // repeats the cell atom at 0.75, so its translation is -1.
    for (std::size_t a = 0; a < 3; ++a) tr[std::size_t(e)][a] = int(std::floor(x[a]));
  }

  // With a positive dmin the centre takes entry 1 and neighbours start at 2: 12 atoms fill entries
  // 2 to 13 and count is 13. With a negative dmin they fill 1 to 12 and count is 12. nbpar and
  // nbtr are not set for the centre.
  const int first = dmin > 0.0 ? 2 : 1;
  if (dmin != 0.0 && mkeep + first - 1 > Crystal::kMaxList + 1)
    erri(0, mkeep, "MATVQ ", "THE NEIGHBOUR LIST HOLDS AT MOST 1000 ENTRIES; ATOMS WITHIN THE DISTANCE =");
  if (dmin > 0.0)
    for (int a = 1; a <= 3; ++a) c.nbxyz(a, 1) = centre_bohr[std::size_t(a - 1)];
  for (int e = 0; e < mkeep && dmin != 0.0; ++e) {
    const int slot = first + e;
    const Vec3 pos = tocar(c, frac_of(m, kept[std::size_t(e)].atom));
    for (int a = 1; a <= 3; ++a) {
      c.nbxyz(a, slot) = pos[std::size_t(a - 1)];
      c.nbtr(a, slot) = tr[std::size_t(e)][std::size_t(a - 1)];
    }
    c.nbpar(slot) = par[std::size_t(e)];
  }
  if (dmin != 0.0) count = mkeep + first - 1;

  if (c.iatmode == 1) {
    // One line per shell of equal distances: its entries with their parent
    // cell atoms and lattice translations, at most 100 to a line.
    int e = 0;
    // Each distance is compared with the one before it, not with the first of the shell, so a
    // chain of tiny steps stays together even if its ends differ by more than kShell. The distance
    // printed is the first one's.
    while (e < mkeep) {
      int end = e + 1;
      while (end < mkeep && std::abs(kept[std::size_t(end)].d - kept[std::size_t(end - 1)].d) <= kShell) ++end;
      // Each continuation line repeats the size of the whole shell: 250 atoms give lines of 100,
      // 100 and 50 entries, all headed by 250.
      for (int start = e; start < end; start += 100) {
        std::string line = vq::ff::format("( i4,1x,a8,i4,f11.4)", c.icur, padded(c.atom_labels(c.icur), 8), end - e,
                                          kept[std::size_t(e)].d);
        for (int q = start; q < std::min(end, start + 100); ++q) {
          const int p = par[std::size_t(q)];
          line += vq::ff::format("(i4,1x,a8,3i2)", p, padded(c.atom_labels(p), 8), tr[std::size_t(q)]);
        }
        vq::write_line(kListing, line);
      }
      e = end;
    }
  }
}

}  // namespace vq::topology
