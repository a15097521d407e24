// Crystal geometry shared by the suite's programs.
#include "common/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"

namespace vq {

// Turns cell constants into metric and orthogonalising matrices, and uses them for lengths, angles
// and the search for atoms that share a site. Cell::from_constants must come first: it fills g,
// its inverse gr, and the matrices m and mi, on which the other Cell methods build. For shared
// sites, atoms_on_one_site finds close pairs under symmetry, shared_sites joins the pairs into
// maximal groups in which every two atoms are paired, and shared_site_text words one group for a
// message. The matrix, sorting and power-product helpers keep no state between calls.
void smi3(const Mat3& a, Mat3& b, double& det) {
  // The cofactors are collected apart from b, so a and b may be the same matrix.
  Mat3 cof{};  // cof[i][j]: the cofactor of a[j][i] (the adjugate)
  cof[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  cof[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  cof[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  cof[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  cof[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  cof[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  cof[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  cof[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  cof[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  det = a[0][0] * cof[0][0] + a[1][0] * cof[0][1] + a[2][0] * cof[0][2];
  // A singular matrix leaves b as it was; the caller can tell from det.
  if (det == 0.0) return;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[std::size_t(i)][std::size_t(j)] = cof[std::size_t(i)][std::size_t(j)] / det;
}

Mat3 double_(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Mat3 trm(const Mat3& t, const Mat3& a) {
  // Forms A T A^t, the rule by which a second-rank tensor t changes under the transformation a.
  Mat3 r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t l = 0; l < 3; ++l) r[i][j] += a[i][k] * t[k][l] * a[j][l];
  return r;
}

Mat3 transposed(const Mat3& a) {
  Mat3 t{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

Vec3 mul(const Mat3& a, const Vec3& x) {
  Vec3 y{};
  for (std::size_t i = 0; i < 3; ++i) y[i] = a[i][0] * x[0] + a[i][1] * x[1] + a[i][2] * x[2];
  return y;
}

// Returns degrees, with rad the radians per degree. c is clamped in place, so rounding just past 1
// or -1 cannot make the root NaN, and the caller's variable may change.
double arccos(double& c, double rad) {
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  if (c == 0.0) return 90.0;
  // The arc tangent is negative for a negative c, and 180 brings it into the second quadrant: c =
  // -0.5 gives -60, then 120. A zero c has returned already, before this division.
  double a = std::atan(std::sqrt(1.0 - c * c) / c) / rad;
  if (c < 0.0) a += 180.0;
  return a;
}

void dist(const Mat3& g, const Vec3& v, double& d) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) s += v[i] * g[i][j] * v[j];
  // d is input as well as output: the value passed in is added to the squared length under the
  // root. Set it to 0 for a plain length.
  d = std::sqrt(d + s);
}

void unit(const Vec3& x, const Mat3& g, Mat3& u, Mat3& gx, double& d, int& n) {
  // The size of n (1 to 3) picks the column of u and gx to fill, and a negative n reverses the
  // vector. On return n is positive and d carries the sign.
  const int sign = n < 0 ? -1 : 1;
  n = std::abs(n);
  const std::size_t k = std::size_t(n - 1);
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    gx[i][k] = 0.0;
    for (std::size_t j = 0; j < 3; ++j) gx[i][k] += g[i][j] * x[j];
    s += x[i] * gx[i][k];
  }
  d = std::sqrt(s);
  // A vector of practically no length has no direction: column k of u stays as it was, and that of
  // gx holds the undivided product.
  if (d <= 1e-10) return;
  d *= sign;
  for (std::size_t i = 0; i < 3; ++i) {
    u[i][k] = x[i] / d;
    gx[i][k] /= d;
  }
}

// Appends the products of x, y, z to v up to the given order: order 2 fills elements 3 to 8, order
// 3 also 9 to 18, order 4 also 19 to 33. v must therefore hold 9, 19 or 34 elements. Coefficients
// combined with v must follow the same sequence of terms.
void prod(std::span<double> v, int order) {
  if (order < 2) return;
  const double x = v[0], y = v[1], z = v[2];
  const double p2[6] = {x * x, y * y, z * z, x * y, x * z, y * z};
  for (std::size_t i = 0; i < 6; ++i) v[3 + i] = p2[i];
  if (order < 3) return;
  const double p3[10] = {x * x * x, y * y * y, z * z * z, x * x * y, x * y * y,
                         x * x * z, x * z * z, y * y * z, y * z * z, x * y * z};
  for (std::size_t i = 0; i < 10; ++i) v[9 + i] = p3[i];
  if (order < 4) return;
  const double p4[15] = {x * x * x * x, y * y * y * y, z * z * z * z, x * x * x * y, x * y * y * y,
                         x * x * x * z, x * z * z * z, y * y * y * z, y * z * z * z, x * x * y * y,
                         x * x * z * z, y * y * z * z, x * x * y * z, x * y * y * z, x * y * z * z};
  for (std::size_t i = 0; i < 15; ++i) v[19 + i] = p4[i];
}

// Shifts x by whole numbers into the range from 0 up to but not including 1: -0.25 becomes 0.75. A
// tiny negative x rounds to exactly 1 and is then set to 0.
double rnormx(double x) {
  double r = x - std::floor(x);
  if (r >= 1.0) r -= 1.0;  // x just below a whole number
  return r;
}

// Heap sort of an index (after Numerical Recipes' indexx), 1-based.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx) {
  // keys is read from element 1 as well, so it needs n + 1 elements, and element 0 of both vectors
  // carries no data. Keys 3, 1, 2 give the index 2, 3, 1, ascending.
  indx.assign(std::size_t(n) + 1, 0);
  for (int j = 1; j <= n; ++j) indx[std::size_t(j)] = j;
  // One element must return here: the loop below ends only when ir counts down to 1, which a start
  // at 1 would step past.
  if (n < 2) return;
  auto key = [&](int j) { return keys[std::size_t(indx[std::size_t(j)])]; };
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    int indxt;
    double q;
    // While l is above 1 the heap is still being built from the middle down. After that each round
    // moves the largest entry, at the root, to position ir and shrinks the heap by one.
    if (l > 1) {
      indxt = indx[std::size_t(--l)];
      q = keys[std::size_t(indxt)];
    } else {
      indxt = indx[std::size_t(ir)];
      q = keys[std::size_t(indxt)];
      indx[std::size_t(ir)] = indx[1];
      if (--ir == 1) {
        indx[1] = indxt;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      // Takes the larger of the two children, so that the entry moved up is not smaller than its
      // sibling.
      if (j < ir && key(j) < key(j + 1)) ++j;
      if (q < key(j)) {
        indx[std::size_t(i)] = indx[std::size_t(j)];
        i = j;
        j += j;
      } else {
        j = ir + 1;
      }
    }
    indx[std::size_t(i)] = indxt;
  }
}

Vec3 apply(const SymOp& op, const Vec3& x) {
  // The image is not brought back into the cell; atoms_on_one_site removes lattice translations
  // itself.
  Vec3 y{};
  for (std::size_t j = 0; j < 3; ++j)
    y[j] = op.rot[j][0] * x[0] + op.rot[j][1] * x[1] + op.rot[j][2] * x[2] + op.trans[j];
  return y;
}

Cell Cell::from_constants(double a, double b, double c, double alpha, double beta, double gamma) {
  constexpr double rad = std::numbers::pi / 180.0;
  Cell z;
  z.a = a, z.b = b, z.c = c, z.alpha = alpha, z.beta = beta, z.gamma = gamma;
  const double ca = std::cos(alpha * rad), cb = std::cos(beta * rad), cg = std::cos(gamma * rad);
  const double sg = std::sin(gamma * rad);
  // This is the square of volume / (a b c), 1 for a rectangular cell, so the limit of 10^-6 is
  // applied squared. The tests are written as negated comparisons because a NaN fails every
  // comparison and is refused that way.
  const double v2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  // Angles that add up to 360 degrees leave a rounding error of volume: a
  // volume below one part in 10^6 of a b c is none.
  if (!(a > 0.0) || !(b > 0.0) || !(c > 0.0) || !(v2 > 1e-12) || !std::isfinite(a * b * c * v2))
    throw Error(ff::format("('The cell ',3f10.4,3f9.3,' has no volume')", a, b, c, alpha, beta, gamma));
  z.volume = a * b * c * std::sqrt(v2);
  // Element ij is the scalar product of cell axes i and j; the inverse is the same table for the
  // reciprocal axes, whose lengths are the roots of its diagonal.
  z.g = {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
  double det = 0.0;
  smi3(z.g, z.gr, det);
  z.ar = std::sqrt(z.gr[0][0]);
  z.br = std::sqrt(z.gr[1][1]);
  z.cr = std::sqrt(z.gr[2][2]);
  // The cosines need variables of their own because arccos takes its argument by reference and
  // clamps it.
  double cosar = z.gr[1][2] / (z.br * z.cr), cosbr = z.gr[0][2] / (z.ar * z.cr), cosgr = z.gr[0][1] / (z.ar * z.br);
  z.alphar = arccos(cosar, rad);
  z.betar = arccos(cosbr, rad);
  z.gammar = arccos(cosgr, rad);
  // The columns are the cell axes in Cartesian coordinates: a along x, b in the xy plane. The
  // division by sg cannot meet a zero, since v2 is at most sg squared and has passed its limit.
  z.m = {{{a, b * cg, c * cb}, {0.0, b * sg, c * (ca - cb * cg) / sg}, {0.0, 0.0, z.volume / (a * b * sg)}}};
  smi3(z.m, z.mi, det);
  return z;
}

double Cell::length(const Vec3& df) const {
  // dist adds to what d holds, so it has to start at 0.
  double d = 0.0;
  dist(g, df, d);
  return d;
}

double Cell::distance(const Vec3& f1, const Vec3& f2) const {
  return length({f2[0] - f1[0], f2[1] - f1[1], f2[2] - f1[2]});
}

namespace {
Vec3 sub(const Vec3& p, const Vec3& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double dot(const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
Vec3 cross(const Vec3& p, const Vec3& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}
}  // namespace

double Cell::angle(const Vec3& f1, const Vec3& f2, const Vec3& f3) const {
  const Vec3 u = to_cartesian(sub(f1, f2)), v = to_cartesian(sub(f3, f2));
  const double nu = std::sqrt(dot(u, u)), nv = std::sqrt(dot(v, v));
  // The angle at f2 is undefined when an outer atom coincides with it; 0 is returned.
  if (nu == 0.0 || nv == 0.0) return 0.0;
  // atan2 of |u x v| and u.v keeps full precision near 0 and 180 degrees.
  return std::atan2(std::sqrt(dot(cross(u, v), cross(u, v))), dot(u, v)) * 180.0 / std::numbers::pi;
}

double Cell::torsion(const Vec3& f1, const Vec3& f2, const Vec3& f3, const Vec3& f4) const {
  const Vec3 b1 = to_cartesian(sub(f2, f1)), b2 = to_cartesian(sub(f3, f2)), b3 = to_cartesian(sub(f4, f3));
  const Vec3 n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double nb2 = std::sqrt(dot(b2, b2));
  // With two atoms coinciding or three in a row along a bond chain a plane is undefined, and the
  // result is 0.
  if (nb2 == 0.0 || dot(n1, n1) == 0.0 || dot(n2, n2) == 0.0) return 0.0;
  // y and x are the sine and cosine of the torsion, both multiplied by |n1| |n2|. atan2 needs only
  // their ratio and signs, so no normalising is done.
  const double y = nb2 * dot(b1, n2), x = dot(n1, n2);
  double t = std::atan2(y, x) * 180.0 / std::numbers::pi;
  // Keeps the range above -180 and up to 180, so a planar trans arrangement always reads 180.
  if (t <= -180.0) t += 360.0;
  return t;
}

double Cell::stol(const std::array<int, 3>& h) const {
  const Vec3 hv{double(h[0]), double(h[1]), double(h[2])};
  // sin(theta)/lambda is half the length of the reciprocal vector. For a cubic cell of edge 10,
  // reflection 2 0 0 has length 0.2 and gives 0.1.
  return 0.5 * std::sqrt(dot(hv, mul(gr, hv)));
}

std::vector<SitePair> atoms_on_one_site(const std::vector<Vec3>& x, const std::vector<SymOp>& ops, const Mat3& ortho,
                                        double within) {
  std::vector<SitePair> pairs;
  const double w2 = within * within;
  // Each pair is visited once, with i below j, and only atom j is moved by the operations. An atom
  // is not compared with its own images, and an empty ops yields no pairs.
  for (std::size_t j = 1; j < x.size(); ++j) {
    std::vector<Vec3> images;
    images.reserve(ops.size());
    for (const SymOp& op : ops) images.push_back(apply(op, x[j]));
    for (std::size_t i = 0; i < j; ++i) {
      double best = w2;
      bool found = false;
      for (const Vec3& y : images) {
        Vec3 d{};
        // Subtracting the nearest whole number picks a nearby lattice translation: 0.98 against
        // 0.01 differs by 0.97, which becomes -0.03.
        for (std::size_t k = 0; k < 3; ++k) d[k] = y[k] - x[i][k] - std::round(y[k] - x[i][k]);
        const Vec3 c = mul(ortho, d);
        const double r2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        // A distance equal to the limit counts. best shrinks with each hit, so the pair records
        // its closest image.
        if (r2 <= best) {
          best = r2;
          found = true;
        }
      }
      if (found) pairs.push_back({i, j, std::sqrt(best)});
    }
  }
  return pairs;
}

namespace {

// Every maximal clique of an undirected graph (adjacency lists sorted), by
// the Bron-Kerbosch search with a pivot (Tomita, Tanaka and Takahashi,
// Theor. Comput. Sci. 363 (2006) 28): r the clique so far, p the atoms that
// may extend it, x those that would only repeat a clique already found.
void maximal_cliques(const std::vector<std::vector<std::size_t>>& adj, std::vector<std::size_t>& r,
                     std::vector<std::size_t> p, std::vector<std::size_t> x,
                     std::vector<std::vector<std::size_t>>& out) {
  if (p.empty()) {
    // Nothing can extend r here. If x still holds an atom, that atom would, and the larger clique
    // was found in an earlier branch.
    if (x.empty()) out.push_back(r);
    return;
  }
  auto linked = [&](std::size_t a, std::size_t b) { return std::binary_search(adj[a].begin(), adj[a].end(), b); };
  // The pivot: the atom of p or x with the most neighbours in p.
  std::size_t pivot = p.front(), most = 0;
  for (const auto* set : {&p, &x})
    for (const std::size_t u : *set) {
      const auto k = std::size_t(std::count_if(p.begin(), p.end(), [&](std::size_t v) { return linked(u, v); }));
      // Ties go to the lower atom index, so the search order does not depend on which set is
      // scanned first.
      if (k > most || (k == most && u < pivot)) pivot = u, most = k;
    }
  std::vector<std::size_t> branch;
  // Neighbours of the pivot need no branch of their own: a maximal clique holds either the pivot
  // or an atom not linked to it. With links 0-1, 0-2, 1-2 and 2-3 the pivot is 2, the only branch
  // at the top, and it leads to {0,1,2} and {2,3}.
  for (const std::size_t v : p)
    if (!linked(pivot, v)) branch.push_back(v);
  for (const std::size_t v : branch) {
    std::vector<std::size_t> pv, xv;
    for (const std::size_t u : p)
      if (linked(v, u)) pv.push_back(u);
    for (const std::size_t u : x)
      if (linked(v, u)) xv.push_back(u);
    r.push_back(v);
    maximal_cliques(adj, r, std::move(pv), std::move(xv), out);
    r.pop_back();
    // v moves from p to x once its cliques are reported, so later branches do not repeat them.
    // branch is a separate list because p changes here.
    p.erase(std::find(p.begin(), p.end(), v));
    x.insert(std::lower_bound(x.begin(), x.end(), v), v);
  }
}

}  // namespace

std::vector<SharedSite> shared_sites(std::size_t natoms, const std::vector<SitePair>& pairs,
                                     const std::vector<double>& occupancy) {
  std::vector<std::vector<std::size_t>> adj(natoms);
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> pair_of;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [a, b] = std::minmax(pairs[k].i, pairs[k].j);
    // Pairs with an atom out of range or with itself are skipped. The emplace comes last so that
    // such pairs never enter the map; it also drops a repeated pair, of which the first is kept.
    if (b >= natoms || a == b || !pair_of.emplace(std::pair{a, b}, k).second) continue;
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  // The clique search looks up links by binary search and needs sorted lists.
  for (auto& l : adj) std::sort(l.begin(), l.end());
  // One search per group of atoms joined through pairs: each is small.
  std::vector<std::vector<std::size_t>> cliques;
  std::vector<bool> seen(natoms, false);
  for (std::size_t s = 0; s < natoms; ++s) {
    if (seen[s] || adj[s].empty()) continue;
    std::vector<std::size_t> group{s};
    seen[s] = true;
    // group grows while it is walked, hence the loop by index: it ends when no atom brings in a
    // new neighbour.
    for (std::size_t k = 0; k < group.size(); ++k)
      for (const std::size_t v : adj[group[k]])
        if (!seen[v]) {
          seen[v] = true;
          group.push_back(v);
        }
    std::sort(group.begin(), group.end());
    std::vector<std::size_t> r;
    maximal_cliques(adj, r, group, {}, cliques);
  }
  // Sorted members make the later lookup work, since pair_of is keyed with the lower atom first.
  // Sorting the cliques fixes the order of the result.
  for (auto& c : cliques) std::sort(c.begin(), c.end());
  std::sort(cliques.begin(), cliques.end());
  std::vector<SharedSite> sites;
  for (const auto& c : cliques) {
    SharedSite& site = sites.emplace_back();
    site.atoms = c;
    for (std::size_t m = 0; m < c.size(); ++m) {
      // An atom beyond the end of occupancy counts as 0. An atom in two cliques adds to both:
      // pairs 0-1 and 1-2 without 0-2 give two sites, each with atom 1.
      site.occupancy += c[m] < occupancy.size() ? occupancy[c[m]] : 0.0;
      for (std::size_t n = m + 1; n < c.size(); ++n) site.pairs.push_back(pairs[pair_of.at({c[m], c[n]})]);
    }
  }
  return sites;
}

std::vector<SharedSite> shared_sites(const std::vector<Vec3>& x, const std::vector<double>& occupancy,
                                     const std::vector<SymOp>& ops, const Mat3& ortho) {
  return shared_sites(x.size(), atoms_on_one_site(x, ops, ortho, one_site_distance), occupancy);
}

std::string shared_site_text(const SharedSite& site, const std::vector<std::string>& labels,
                             const std::vector<double>& occupancy) {
  auto fixed3 = [](double v) {
    const std::string t = ff::format("(f12.3)", v);
    // Strips the padding of the fixed-width field; the min covers a text of nothing but blanks.
    return t.substr(std::min(t.find_first_not_of(' '), t.size()));
  };
  std::string names, sum;
  for (std::size_t k = 0; k < site.atoms.size(); ++k) {
    const std::size_t a = site.atoms[k];
    if (k > 0) names += k + 1 == site.atoms.size() ? " and " : ", ";
    names += a < labels.size() ? trimmed(labels[a]) : "atom " + std::to_string(a + 1);
    if (k > 0) sum += " + ";
    sum += fixed3(a < occupancy.size() ? occupancy[a] : 0.0);
  }
  double lo = 0.0, hi = 0.0;
  for (std::size_t k = 0; k < site.pairs.size(); ++k) {
    const double d = site.pairs[k].distance;
    lo = k == 0 ? d : std::min(lo, d);
    hi = k == 0 ? d : std::max(hi, d);
  }
  // The two ends are compared as printed, so distances that differ only beyond the third decimal
  // show as one value and not as a range.
  const std::string apart = site.pairs.size() < 2 || ff::format("(f5.3)", lo) == ff::format("(f5.3)", hi)
                                ? ff::format("(f5.3)", lo)
                                : ff::format("(f5.3,' to ',f5.3)", lo, hi);
  return names + " (" + apart + " Angstrom apart): occupancies " + sum + " = " + fixed3(site.occupancy);
}

std::string cell_fault(const std::array<double, 6>& c) {
  std::string text = "the cell";
  for (const double x : c) text.append(" ").append(number_text(x));
  const std::string longest = number_text(max_cell_edge);
  bool long_edge = false;
  // Only positive edges are judged here; zero, negative and NaN edges go on to the volume test.
  for (int i = 0; i < 3; ++i) long_edge = long_edge || (c[std::size_t(i)] > 0.0 && !(c[std::size_t(i)] < max_cell_edge));
  if (long_edge) {
    text.append(" has an edge of ").append(longest).append(" A or more");
  } else {
    try {
      // The cell is built only to see whether it throws; an empty text means no fault.
      Cell::from_constants(c[0], c[1], c[2], c[3], c[4], c[5]);
      return {};
    } catch (const Error&) {
      text.append(" has no volume");
    }
  }
  text.append(" (edges above 0 and below ").append(longest);
  text.append(" A, angles of a parallelepiped between 0 and 180 degrees)");
  return text;
}

std::string cellsd_fault(const std::array<double, 6>& c, const std::array<double, 6>& su) {
  static constexpr std::array<const char*, 6> names = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (std::size_t k = 0; k < 6; ++k) {
    // The s.u. of an edge must stay below the edge itself, that of an angle below 90 degrees. The
    // negated test also refuses a NaN.
    const double limit = k < 3 ? c[k] : 90.0;
    if (!(su[k] >= 0.0 && su[k] < limit))
      return "the s.u. " + number_text(su[k]) + " of " + names[k] + " = " + number_text(c[k]) +
             (k < 3 ? " A" : " degrees") + " is negative or not below " + number_text(limit);
  }
  return {};
}

bool keeps_metric(const Mat3& r, const Mat3& g) {
  for (std::size_t i = 0; i < 3; ++i) {
    // The product is symmetric like g, so the upper triangle is enough.
    for (std::size_t j = i; j < 3; ++j) {
      double rgr = 0.0;  // (R^t g R)_ij
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t l = 0; l < 3; ++l) rgr += r[k][i] * g[k][l] * r[l][j];
      // The deviation is measured against the product of the two axis lengths, so the tolerance is
      // independent of cell size. A fourfold rotation about c with a = 10 and b = 11 turns 100
      // into 121, a relative deviation of 0.21.
      if (!(std::abs(rgr - g[i][j]) <= symmetry_metric_tolerance * std::sqrt(g[i][i] * g[j][j]))) return false;
    }
  }
  return true;
}

}  // namespace vq
