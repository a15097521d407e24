// The table of critical points, its reports and the geometry of a point.
#include "topology/cptable.hpp"

#include <algorithm>
#include <cmath>

#include "common/strtools.hpp"
#include "common/geometry.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "topology/cluster.hpp"
#include "topology/crystal.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// The widest magnitude an F8.3 field can hold with its sign: -999.999 fills exactly eight columns.
constexpr double kCap = 999.999;
constexpr double kDegreesPerRadian = 57.29577951308232;

Vec3 angstrom(const Vec3& p) { return {p[0] * kBohr, p[1] * kBohr, p[2] * kBohr}; }

// Row i (0-based) of the eigenvector matrix: the i-th components of V1, V2, V3.
Vec3 row(const Mat3& m, int i) {
  // The matrix holds one eigenvector after another, three values each, so equal components lie 3
  // apart: row 1 is made of elements 1, 4 and 7.
  return {m[std::size_t(i)], m[std::size_t(i + 3)], m[std::size_t(i + 6)]};
}

// The label of a point's atom for the compact table.
std::string atom_label(const Vqbas& v, const CriticalPoint& c, int s) {
  // An index outside 1..ncell, such as the 0 of a non-nuclear attractor, has no label in the cell
  // list; the symbol stored with the entry is shown instead. Both are padded to 8 to suit the A8
  // fields of the table.
  const int atom = c.attind[std::size_t(s)];
  if (atom >= 1 && atom <= v.crystal.ncell) return padded(v.crystal.atom_labels(atom), 8);
  return padded(c.attlab[std::size_t(s)], 8);
}

}  // namespace

// The names stand in one string at a fixed six characters each, in code order, so code 3 starts at
// offset 18 and gives "(3,-3)". A code outside 0..5 reads as degenerate. A new name must also be
// six characters long and extend the range test.
std::string cp_type_text(int code) {
  static constexpr const char* kText = "(3,+3)(3,+1)(3,-1)(3,-3)DEGENEN.CUSP";
  if (code < 0 || code > 5) code = kDegenerate;
  return std::string(kText + 6 * code, 6);
}

double cap999(double x) { return std::abs(x) > kCap ? std::copysign(kCap, x) : x; }

// Scans the entries in order and returns the first match, comparing with the uncapped rho and
// second: the capped copies could not tell two values above 1000 apart. Entry numbers are 1-based,
// and a new entry goes to the end, so earlier numbers stay valid.
int newcri(CpTable& t, int ifun, double value, double second, int mode2, int mode1, const Vec3& point, int& isnew) {
  const bool by_position = mode1 == 2 || mode2 == 2 || ifun == 2;
  for (int i = 1; i <= t.count(); ++i) {
    const CriticalPoint& e = t.at(i);
    double c = value;
    if (by_position) {
      const double r = std::hypot(point[0] - e.cpxyz[0], point[1] - e.cpxyz[1], point[2] - e.cpxyz[2]);
      if (r < 5e-5) return i;
      // In the position test the loose match of large values below applies just within 0.001 bohr;
      // farther away c = 0 switches it off. At 0.0005 bohr, 1500.4 matches a stored 1500.0, while
      // at 0.01 bohr it does not.
      c = r <= 0.001 ? value : 0.0;
    } else if (std::abs(value - e.rho) < 1e-7 && std::abs(second - e.second) < 1e-5) {
      return i;
    }
    // Near nuclei the values are large and match loosely.
    if (c > 1000.0 && std::abs(c - e.rho) < 1.0) return i;
  }
  CriticalPoint e;
  // The uncapped pair serves later comparisons, the capped pair the table. Type, eigenvalues and
  // eigenvectors keep their defaults until store_cp fills them.
  e.rho = value;
  e.second = second;
  e.cpval = std::min(value, kCap);
  e.cplap = cap999(second);
  e.cpxyz = point;
  t.cp.push_back(e);
  isnew = 1;
  return t.count();
}

// Entry n must exist already, as at() throws otherwise. The density and second quantity that
// newcri stored are left alone, so matching against this entry does not change; the position is
// replaced by that of p.
void store_cp(CpTable& t, int n, const CpProperties& p) {
  CriticalPoint& e = t.at(n);
  e.cptyp = p.type;
  e.cpxyz = p.xyz;
  for (std::size_t k = 0; k < 3; ++k) e.cpeig[k] = cap999(p.eig[k]);
  e.cpvec = p.vec;
}

void write_cp_heading(int n) { vq::write(kListing, "(/' CP N.',1X,I3)", n); }

// The properties are in atomic units; convert[0], [1] and [2] bring the density, its gradient and
// its second derivatives to the output units.
void write_cp_properties(const Vqbas& v, const CpProperties& p) {
  const int io = kListing;
  const auto& f = v.par.convert;
  vq::write(io, "(1X,9(1H*)/)");
  vq::write(io, "(' CP TYPE                        :',2X,A6)", cp_type_text(p.type));
  vq::write(io, "(' COORD (ANG) (X  Y  Z)          :',3f12.4)", angstrom(p.xyz));
  vq::write(io, "(' COORD FRACT. CONV. CELL        :',3f12.5)", tofra(v.crystal, p.xyz));
  vq::write(io, "(' PROPERTIES (RHO,GRHO,LAP)      :',1P,3(E12.4))", p.rho * f[0], p.gnorm * f[1], p.lap * f[2]);
}

void write_cp_spectrum(const Vqbas& v, const CpProperties& p) {
  const int io = kListing;
  const double f = v.par.convert[2];
  vq::write(io, "(/' SPECTRAL DECOMP. OF THE HESSIAN OF RHO'/)");
  vq::write(io, "(' EIGENVALUES (L1 L2 L3)         :',1P,3(E12.4))", p.eig[0] * f, p.eig[1] * f, p.eig[2] * f);
  // Written row by row, so that each eigenvector reads downwards under its eigenvalue; the 33X
  // lines rows two and three up with the first.
  vq::write(io, "(' EIGENVECTORS                   :',1P,3E12.4/33X,1P,3E12.4/33X,1P,3E12.4/)", row(p.vec, 0),
            row(p.vec, 1), row(p.vec, 2));
  // The eigenvalues ascend and the first two are negative at a bond point, so the ratio is at
  // least 1 and the ellipticity at least 0: -0.5 and -0.4 give 0.25. The unit factor cancels.
  if (p.type == kBond) vq::write(io, "(' ELLIPTICITY                    :',f12.5)", p.eig[0] / p.eig[1] - 1.0);
}

void write_cp_report(const Vqbas& v, int n, const CpProperties& p) {
  write_cp_heading(n);
  write_cp_properties(v, p);
  write_cp_spectrum(v, p);
}

void write_cp_table(const Vqbas& v, const CpTable& t, CpTableForm form) {
  const int io = kListing;
  const auto& f = v.par.convert;
  // Every field has a blank in front of it, so that a line splits on blanks
  // (a value of -100 or below fills an F8.3 field): the values take nine
  // columns and the ellipticity eight, the eigenvectors stand under their
  // eigenvalues.  Values are shown in the output units capped at +-999.999;
  // a coordinate too wide for its field is written wider.
  const std::string stars = "(1X,85(1H*))";
  auto put = [&](const char* fmt, const vq::ff::ItemList& items) {
    vq::write_line(io, vq::ff::format(fmt, items, vq::ff::Overflow::widen));
  };
  vq::write(io, "(//8X,10(1H*),' C R I T I C A L  P O I N T S  F O U N D ',10(1H*)//)");
  vq::write(io, "(a/)",
            std::string("  X(ANG)  Y(ANG)  Z(ANG)   TYPE        RHO     LAPL   L1(V1)   L2(V2)   L3(V3)   ELLIP"));
  vq::write(io, stars);
  const char* vectors = "(53X,3(1F7.3,2X))";
  for (int n = 1; n <= t.count(); ++n) {
    const CriticalPoint& c = t.at(n);
    const Vec3 x = angstrom(c.cpxyz);
    // The stored numbers were capped in atomic units; the conversion can lift them past the limit
    // again, hence the second cap.
    const std::array<double, 5> values{cap999(c.cpval * f[0]), cap999(c.cplap * f[2]), cap999(c.cpeig[0] * f[2]),
                                       cap999(c.cpeig[1] * f[2]), cap999(c.cpeig[2] * f[2])};
    const bool bond = c.cptyp == kBond;
    const char* rowf = "(1X,3(1F7.3,1X),1X,A6,1X,5F9.3,1F8.3/)";
    // The last field of the row, the ellipticity, gets a value just for a bond point, since the
    // ratio has no such meaning for the other types.
    if (bond)
      put(rowf, vq::ff::ItemList(x, cp_type_text(c.cptyp), values, cap999(c.cpeig[0] / c.cpeig[1] - 1.0)));
    else
      put(rowf, vq::ff::ItemList(x, cp_type_text(c.cptyp), values));
    if (form == CpTableForm::kDirectedNoAtoms) {
      vq::write(io, "(53X,3(1F7.3,2X)/,53X,3(1F7.3,2X)/,53X,3(1F7.3,2X)//)", row(c.cpvec, 0), row(c.cpvec, 1),
                row(c.cpvec, 2));
      continue;
    }
    // The first two eigenvector rows share their lines with the two atoms of a bond point. The
    // third row has no atom beside it and is written after the loop for both kinds of point.
    for (int i = 0; i < 2; ++i) {
      if (!bond) {
        vq::write(io, vectors, row(c.cpvec, i));
      } else if (form == CpTableForm::kAutomatic) {
        // The automatic form puts the label before the cell index and the directed form the index
        // before the label, so the item order must follow the format in each branch.
        put("(1X,'( AT. ',A8,1x,i4,3x,3(I2,1X),1X,1F6.3,1X,'ANG)',9X,3(1F7.3,2X))",
            vq::ff::ItemList(atom_label(v, c, i), c.attind[std::size_t(i)], c.attcell[std::size_t(i)],
                             c.pathlen[std::size_t(i)] * kBohr, row(c.cpvec, i)));
      } else {
        put("(1X,'( ',I3,2x,A8,1X,3(I2,1X),1X,1F6.3,1X,' ANG )',13X,3(1F7.3,2X))",
            vq::ff::ItemList(c.attind[std::size_t(i)], atom_label(v, c, i), c.attcell[std::size_t(i)],
                             c.pathlen[std::size_t(i)] * kBohr, row(c.cpvec, i)));
      }
    }
    vq::write(io, "(53X,3(1F7.3,2X)//)", row(c.cpvec, 2));
  }
  vq::write(io, stars);
}

namespace {

// The length (bohr) of the fractional difference d taken to its nearest
// lattice vector.
double lattice_distance(const Crystal& c, Vec3 d) {
  // Each component is brought to within half a cell: 0.98 becomes -0.02, so points just either
  // side of a cell face count as close.
  for (double& x : d) x -= std::round(x);
  const Vec3 r = tocar(c, d);
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

// Reduced coordinates can still differ by almost 1 for the same site (0.9999 and 0), so they are
// compared through lattice_distance and not directly.
Vec3 reduced(Vec3 f) {
  for (double& x : f) x = vq::rnormx(x);
  return f;
}

// How far from its critical point a converged search may stop (bohr): the
// threshold over the flattest curvature, at most the step cap of a search.
double reach(double threshold, const Vec3& eig) {
  // Hides the file's kCap of 999.999; this one is a length in bohr.
  constexpr double kCap = 0.2;
  const double flattest = std::min({std::abs(eig[0]), std::abs(eig[1]), std::abs(eig[2])});
  // Near the point |g| is at least the flattest curvature times the distance, which bounds the
  // distance by threshold / flattest. The test is written as a product so that a zero curvature
  // yields the cap and no division by zero. With threshold 1e-5, curvature 0.01 gives 0.001 bohr
  // and curvature 1e-5 gives 0.2.
  return flattest * kCap > threshold ? threshold / flattest : kCap;
}

}  // namespace

// The images of p are formed once and held against each entry's own position; the first entry
// within its limit is returned, not the nearest one.
int equivalent_entry(const Vqbas& v, const CpTable& t, const Vec3& p, const Vec3& eig, int type) {
  const Crystal& c = v.crystal;
  const double own = reach(v.par.ethresh[0], eig);
  std::vector<Vec3> images;
  const Vec3 f = tofra(c, p);
  for (const vq::SymOp& op : v.model.vqsymm.ops) images.push_back(vq::apply(op, f));
  for (int n = 1; n <= t.count(); ++n) {
    const CriticalPoint& e = t.at(n);
    const Vec3 fe = tofra(c, e.cpxyz);
    // kSamePoint is about 0.00945 bohr. Two points of one type with a reach of 0.001 each match
    // within about 0.01145; with both reaches at their cap the limit grows to about 0.409.
    const double limit = e.cptyp == type ? kSamePoint + own + reach(v.par.ethresh[0], e.cpeig) : kSamePoint;
    for (const Vec3& y : images)
      if (lattice_distance(c, {y[0] - fe[0], y[1] - fe[1], y[2] - fe[2]}) < limit) return n;
  }
  return 0;
}

std::vector<Vec3> cell_images(const Vqbas& v, const Vec3& p) {
  const Crystal& c = v.crystal;
  std::vector<Vec3> out;
  const Vec3 f = tofra(c, p);
  for (const vq::SymOp& op : v.model.vqsymm.ops) {
    const Vec3 y = reduced(vq::apply(op, f));
    // A point on a symmetry element is carried onto itself or a lattice translate by some
    // operators, and those repeats are dropped here. Under inversion (0.5, 0, 0) goes to (-0.5, 0,
    // 0), the same site. The size of the result is thus the point's multiplicity in the cell.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Vec3& z) {
      return lattice_distance(c, {y[0] - z[0], y[1] - z[1], y[2] - z[2]}) < kSamePoint;
    });
    if (!seen) out.push_back(y);
  }
  return out;
}

std::vector<Vec3> isolated_fixed_points(const Vqbas& v) {
  const Crystal& c = v.crystal;
  std::vector<Vec3> out;
  for (const vq::SymOp& op : v.model.vqsymm.ops) {
    // (I - R) x = T + t: one solution per lattice translation t when I - R
    // is regular; |det(I - R)| of them are distinct in the cell, met for t
    // within [0, |det|) on each axis.
    Mat3 a{};  // I - R, column-major
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        a[std::size_t(i + 3 * j)] = (i == j ? 1.0 : 0.0) - op.rot[std::size_t(i)][std::size_t(j)];
    const double det = a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
                       a[6] * (a[1] * a[5] - a[4] * a[2]);
    // The 0.5 tests an integer for zero in floating point. The identity has determinant 0 and is
    // skipped here; the inversion gives I - R = 2I and determinant 8.
    if (std::abs(det) < 0.5) continue;  // integral, so 0: a line, a plane or all space is fixed
    const int n = int(std::lround(std::abs(det)));
    Mat3 inv{};
    // Inverse by cofactors over the determinant, column-major like a: element (i, j) is at i + 3j.
    inv[0] = (a[4] * a[8] - a[7] * a[5]) / det;
    inv[3] = (a[6] * a[5] - a[3] * a[8]) / det;
    inv[6] = (a[3] * a[7] - a[6] * a[4]) / det;
    inv[1] = (a[7] * a[2] - a[1] * a[8]) / det;
    inv[4] = (a[0] * a[8] - a[6] * a[2]) / det;
    inv[7] = (a[6] * a[1] - a[0] * a[7]) / det;
    inv[2] = (a[1] * a[5] - a[4] * a[2]) / det;
    inv[5] = (a[3] * a[2] - a[0] * a[5]) / det;
    inv[8] = (a[0] * a[4] - a[3] * a[1]) / det;
    // Raising one component of t by |det| moves x by a column of the integral cofactor matrix, a
    // whole lattice translation, so larger t bring nothing new. The n^3 trials repeat points: a
    // plain inversion tries 512 and keeps the 8 with coordinates 0 or 1/2.
    for (int t0 = 0; t0 < n; ++t0)
      for (int t1 = 0; t1 < n; ++t1)
        for (int t2 = 0; t2 < n; ++t2) {
          const Vec3 b{op.trans[0] + t0, op.trans[1] + t1, op.trans[2] + t2};
          Vec3 x{};
          for (std::size_t i = 0; i < 3; ++i) x[i] = inv[i] * b[0] + inv[i + 3] * b[1] + inv[i + 6] * b[2];
          x = reduced(x);
          // The list is shared by all operators, so a centre fixed by several of them is entered
          // once.
          const bool seen = std::any_of(out.begin(), out.end(), [&](const Vec3& z) {
            return lattice_distance(c, {x[0] - z[0], x[1] - z[1], x[2] - z[2]}) < kSamePoint;
          });
          if (!seen) out.push_back(x);
        }
  }
  return out;
}

// The model's coordinates are compared in Angstrom, so p is converted first. No lattice
// translation is applied: p must lie at the listed atom itself, not at a periodic copy.
int nucleus_at(const Vqbas& v, const Vec3& p) {
  constexpr double kOnNucleus = 0.001;  // Angstrom
  const density::Model& m = v.model;
  const Vec3 a = angstrom(p);
  for (int i = 1; i <= m.atoms.natoms; ++i)
    if (std::hypot(a[0] - m.atoms.xa(i), a[1] - m.atoms.ya(i), a[2] - m.atoms.za(i)) < kOnNucleus) return i;
  return 0;
}

void write_cell_count(const Vqbas& v, const CpTable& t) {
  const int io = kListing;
  const Crystal& c = v.crystal;
  // The nuclei: the distinct sites of the cell (atoms sharing a site, as on a
  // disordered or mixed site, make one maximum).
  std::vector<Vec3> sites;
  for (int k = 1; k <= c.ncell; ++k) {
    const Vec3 f{c.frac(1, k), c.frac(2, k), c.frac(3, k)};
    const bool seen = std::any_of(sites.begin(), sites.end(), [&](const Vec3& z) {
      return lattice_distance(c, {f[0] - z[0], f[1] - z[1], f[2] - z[2]}) < kSamePoint;
    });
    if (!seen) sites.push_back(f);
  }
  std::array<int, 5> count{};  // by type code
  vq::write(io, "(//' CRITICAL POINTS OF THE UNIT CELL: EACH POINT OF THE TABLE WITH ITS SYMMETRY IMAGES'/)");
  vq::write(io, "('   CP   TYPE   IN THE CELL')");
  for (int n = 1; n <= t.count(); ++n) {
    const CriticalPoint& e = t.at(n);
    // Each table entry stands for all its symmetry images, so the totals add multiplicities and
    // not entries.
    const int images = int(cell_images(v, e.cpxyz).size());
    vq::write(io, "(1X,I4,2X,A6,I8)", n, cp_type_text(e.cptyp), images);
    // The bounds keep code 5 out of the five-element array; such an entry would be listed but not
    // counted.
    if (e.cptyp >= 0 && e.cptyp <= 4) count[std::size_t(e.cptyp)] += images;
  }
  const int nuclei = int(sites.size());
  // The nuclei come from the atom list and the (3,-3) entries are added as further attractors. An
  // entry sitting on a nucleus would therefore count twice.
  const int n = nuclei + count[kNuclear];
  // For example 8 attractors, 24 bond, 24 ring and 8 cage points give 8 - 24 + 24 - 8 = 0. A zero
  // does not prove the set complete: a missing bond point and a missing ring point cancel.
  const int sum = n - count[kBond] + count[kRing] - count[kCage];
  vq::write(io, "(/' NUCLEI (DISTINCT SITES OF THE CELL)     :',I8)", nuclei);
  vq::write(io, "(' (3,-3) NON-NUCLEAR ATTRACTORS          :',I8)", count[kNuclear]);
  vq::write(io, "(' N  (3,-3) POINTS                       :',I8)", n);
  vq::write(io, "(' B  (3,-1) POINTS                       :',I8)", count[kBond]);
  vq::write(io, "(' R  (3,+1) POINTS                       :',I8)", count[kRing]);
  vq::write(io, "(' C  (3,+3) POINTS                       :',I8)", count[kCage]);
  vq::write(io, "(' N - B + R - C                          :',I8)", sum);
  if (count[kDegenerate] != 0)
    vq::write(io, "(' DEGENERATE POINTS (NOT COUNTED)         :',I8)", count[kDegenerate]);
  if (sum != 0)
    vq::write(io, "(/' N - B + R - C IS 0 FOR EVERY PERIODIC DENSITY: THE SEARCH HAS MISSED CRITICAL POINTS OF THE CELL')");
}

// Rebuilds v.geome from scratch with the unique atom first and its cluster after it in cluster
// order. cridis turns a position in this list back into a cluster index, so the order must stay
// and k must be the same in both calls.
void geomto(Vqbas& v, const Vec3& point, int k) {
  const UniqueAtoms& u = v.lapuni;
  auto entry = [&](const Vec3& atom, const std::string& symbol, const std::array<int, 3>& cell) {
    GeomEntry g;
    const Vec3 d{point[0] - atom[0], point[1] - atom[1], point[2] - atom[2]};
    g.dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // With the point on the atom no direction exists; the angles stay 0.
    if (g.dist > 0.0) {
      // The angle with a plane: the complement of the angle with its normal.
      auto angle = [&](double a, double b) { return std::acos(std::min(1.0, std::sqrt(a * a + b * b) / g.dist)); };
      // The in-plane part of d over its length is the cosine of the angle with that plane; the min
      // keeps rounding from pushing it above 1, where acos gives NaN. For d = (1, 0, 1) the angles
      // with YZ, XZ and XY are 45, 0 and 45 degrees.
      g.angle = {angle(d[1], d[2]) * kDegreesPerRadian, angle(d[0], d[2]) * kDegreesPerRadian,
                 angle(d[0], d[1]) * kDegreesPerRadian};
    }
    g.symbol = symbol;
    g.cell = cell;
    return g;
  };
  v.geome.clear();
  v.geome.push_back(entry(u.at(k).xyz, u.at(k).symbol, {0, 0, 0}));
  for (const ClusterEntry& e : u.cluster_of(k)) v.geome.push_back(entry(e.xyz, e.symbol, e.cell));
}

// Needs the v.geome that geomto made for the same k. It selects the nearest entry, then repeats
// the search without it for the second slot.
void cridis(Vqbas& v, int n, int nneigh, int k, int code) {
  CriticalPoint& c = v.cpt.at(n);
  // One more than nneigh because entry 1 is the unique atom itself, and no more than the list
  // holds.
  const int last = std::min(nneigh + 1, int(v.geome.size()));
  const auto cl = v.lapuni.cluster_of(k);
  // Entries count from 1, so 0 excludes nothing in the first pass.
  int chosen = 0;
  for (int slot = 0; slot < (code == kTlap ? 1 : 2); ++slot) {
    // Atoms beyond 1000 bohr are never chosen. If none qualifies, the function returns and leaves
    // this slot as it was. The <= lets the later of two equal distances win, and the earlier then
    // takes the second slot.
    double best = 1000.0;
    int m = 0;
    for (int i = 1; i <= last; ++i)
      if (i != chosen && v.geome[std::size_t(i - 1)].dist <= best) {
        best = v.geome[std::size_t(i - 1)].dist;
        m = i;
      }
    if (m == 0) return;
    const GeomEntry& g = v.geome[std::size_t(m - 1)];
    c.pathlen[std::size_t(slot)] = g.dist;
    c.attlab[std::size_t(slot)] = g.symbol;
    // Entry m of geome is cluster element m - 2, as the unique atom takes the first place and the
    // cluster counts from 0: m = 2 is cl[0].
    c.attind[std::size_t(slot)] = m == 1 ? v.lapuni.at(k).cell_atom : cl[std::size_t(m - 2)].atom;
    c.attcell[std::size_t(slot)] = m == 1 ? std::array<int, 3>{0, 0, 0} : g.cell;
    chosen = m;
  }
}

}  // namespace vq::topology
