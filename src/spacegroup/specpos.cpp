// Special positions of the current group.
//
// The search is exact: every point of a 1/24 grid of the cell (fine enough for
// the fixed points of all tabulated settings: 1/8, 1/6, 1/4, 1/3 ...) is given
// its orbit; an orbit smaller than the group marks points with a site-symmetry
// group.  The fixed set of that site group (a point, line or plane) and its
// images under the group form one special (Wyckoff) position.  Representatives
// and their order follow the library's filter and ordering rules.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "spacegroup/getspec.hpp"
#include "common/fortran_format.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::sg {
namespace {

// Written into the 80-character message: the record between the blank ones.
constexpr const char* kFmtSpost =
    "(/,' **ERROR**SPOST**MORE THAN',I4,'SPECIAL POSITIO',         'NS, SEARCH ABORTED',/)";

int dot(const Vec3i& a, const Vec3i& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3i cross(const Vec3i& a, const Vec3i& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool is_zero(const Vec3i& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// v divided by the gcd of its elements, first non-zero element positive.
Vec3i primitive(Vec3i v) {
  const int g = std::gcd(std::gcd(std::abs(v[0]), std::abs(v[1])), std::abs(v[2]));
  if (g == 0) return v;
  for (int& x : v) x /= g;
  for (int x : v)
    if (x != 0) {
      if (x < 0)
        for (int& y : v) y = -y;
      break;
    }
  return v;
}

Vec3i reduce(Vec3i v) {
  for (int& x : v) x = mod24(x);
  return v;
}

// An affine subspace through p (24ths): dim 0 point, 1 line along vec, 2 plane
// with normal vec, 3 everything.  vec is primitive.
struct Subspace {
  Vec3i p{};
  int dim = 3;
  Vec3i vec{};
};

// Subspace through p spanned by the non-zero columns of `basis`.
Subspace span_at(const Vec3i& p, const Mat3i& basis) {
  std::vector<Vec3i> cols;
  for (int k = 0; k < 3; ++k) {
    const Vec3i c{basis[0][k], basis[1][k], basis[2][k]};
    if (!is_zero(c)) cols.push_back(c);
  }
  Subspace s;
  s.p = p;
  if (cols.empty()) {
    s.dim = 0;
    return s;
  }
  Vec3i n{};
  for (std::size_t a = 0; a < cols.size() && is_zero(n); ++a)
    for (std::size_t b = a + 1; b < cols.size() && is_zero(n); ++b) n = cross(cols[a], cols[b]);
  if (is_zero(n)) {
    s.dim = 1;
    s.vec = primitive(cols[0]);
    return s;
  }
  for (const Vec3i& c : cols)
    if (dot(n, c) != 0) return s;  // dim 3
  s.dim = 2;
  s.vec = primitive(n);
  return s;
}

// Fixed set through p of the rotations Rs (p is fixed by the site group).
Subspace fixed_space(const Vec3i& p, const std::vector<Mat3i>& rots) {
  std::vector<Vec3i> rows;
  for (const Mat3i& r : rots)
    for (int i = 0; i < 3; ++i) {
      Vec3i row{-r[i][0], -r[i][1], -r[i][2]};
      row[i] += 1;
      if (!is_zero(row)) rows.push_back(row);
    }
  Subspace s;
  s.p = p;
  if (rows.empty()) return s;
  Vec3i n{};
  std::size_t b = 1;
  for (; b < rows.size() && is_zero(n); ++b) n = cross(rows[0], rows[b]);
  if (is_zero(n)) {
    s.dim = 2;
    s.vec = primitive(rows[0]);
    return s;
  }
  for (const Vec3i& r : rows)
    if (dot(n, r) != 0) {
      s.dim = 0;
      return s;
    }
  s.dim = 1;
  s.vec = primitive(n);
  return s;
}

// q lies on s modulo whole cell translations.
bool on_subspace(const Subspace& s, const Vec3i& q) {
  Vec3i d{q[0] - s.p[0], q[1] - s.p[1], q[2] - s.p[2]};
  switch (s.dim) {
    case 0: return mod24(d[0]) == 0 && mod24(d[1]) == 0 && mod24(d[2]) == 0;
    case 1:
      for (int l = 0; l < TDEN; ++l)
        if (mod24(d[0] - l * s.vec[0]) == 0 && mod24(d[1] - l * s.vec[1]) == 0 && mod24(d[2] - l * s.vec[2]) == 0)
          return true;
      return false;
    case 2: return mod24(dot(s.vec, d)) == 0;
    default: return true;
  }
}

// Normal form: free coordinates carry a diagonal 1 and a zero constant, a
// dependent coordinate follows one free coordinate, constants lie in [0, 1).
void normal_form(const Subspace& s, Mat3i& coef, Vec3i& cst) {
  coef = {};
  cst = {};
  switch (s.dim) {
    case 0:
      cst = reduce(s.p);
      return;
    case 1: {
      Vec3i d = s.vec;
      int i = 0;
      while (i < 3 && std::abs(d[i]) != 1) ++i;
      if (i == 3) i = static_cast<int>(std::find_if(d.begin(), d.end(), [](int x) { return x != 0; }) - d.begin());
      if (d[i] < 0)
        for (int& x : d) x = -x;
      for (int k = 0; k < 3; ++k) coef[k][i] = d[k];
      // p - (p_i / d_i)·d; d_i is 1 for every line of the tabulated groups.
      const int lambda = s.p[i] / d[i];
      for (int k = 0; k < 3; ++k) cst[k] = mod24(s.p[k] - lambda * d[k]);
      cst[i] = 0;
      return;
    }
    case 2: {
      const Vec3i& c = s.vec;
      int j = 2;
      while (j >= 0 && std::abs(c[j]) != 1) --j;
      if (j < 0) j = 2;
      for (int i = 0; i < 3; ++i) {
        if (i == j) continue;
        coef[i][i] = 1;
        coef[j][i] = -c[i] * c[j];  // c[j] = ±1
      }
      cst[j] = mod24(dot(c, s.p) * c[j]);
      return;
    }
    default:
      for (int i = 0; i < 3; ++i) coef[i][i] = 1;
      return;
  }
}

int diag_abs(const Mat3i& m) { return std::abs(m[0][0]) + std::abs(m[1][1]) + std::abs(m[2][2]); }
int below_abs(const Mat3i& m) { return std::abs(m[1][0]) + std::abs(m[2][0]) + std::abs(m[2][1]); }

struct Candidate {
  Mat3i coef;
  Vec3i cst;
};

}  // namespace

int GetSpec::gspnspecpos() {
  if (!gspspost()) return 0;
  gspspesor();
  gspspmult();
  gspspsym();
  return nsp;
}

bool GetSpec::gspspost() {
  msp = mspmax;
  nsp = 0;
  for (auto& p : sp) p = SpecialPosition{{}, {}, 0, std::string(16, ' '), {}};
  if (nsym <= 0) return false;
  for (int n = 0; n < nsym; ++n) op[n].tr = reduce(op[n].tr);

  // All operators with their lattice translations.
  std::vector<SymOp> full;
  for (int n = 0; n < nsym; ++n)
    for (int m = 0; m < nlt; ++m) {
      SymOp g = op[n];
      for (int i = 0; i < 3; ++i) g.tr[i] = mod24(g.tr[i] + tu[m][i]);
      full.push_back(g);
    }
  const int order = static_cast<int>(full.size());

  struct Wyckoff {
    Subspace fix;
    int stab;
  };
  std::vector<Wyckoff> found;
  constexpr int N = TDEN;
  std::vector<char> visited(N * N * N, 0);
  std::vector<Vec3i> pts;
  for (int x = 0; x < N; ++x)
    for (int y = 0; y < N; ++y)
      for (int z = 0; z < N; ++z) {
        if (visited[(x * N + y) * N + z]) continue;
        const Vec3i p{x, y, z};
        pts.clear();
        for (const SymOp& g : full) {
          const Vec3i q = reduce(apply(g, p));
          char& v = visited[(q[0] * N + q[1]) * N + q[2]];
          if (!v) {
            v = 1;
            pts.push_back(q);
          }
        }
        const int stab = order / static_cast<int>(pts.size());
        if (stab == 1) continue;
        bool known = false;
        for (const Wyckoff& w : found) {
          if (w.stab != stab) continue;
          for (const Vec3i& q : pts)
            if (on_subspace(w.fix, q)) {
              known = true;
              break;
            }
          if (known) break;
        }
        if (known) continue;
        std::vector<Mat3i> rots;
        for (const SymOp& g : full)
          if (reduce(apply(g, p)) == p) rots.push_back(g.rot);
        found.push_back({fixed_space(p, rots), stab});
        if (static_cast<int>(found.size()) + 1 > msp) {
          gspputerrormessage(vq::ff::records(kFmtSpost, msp).at(1));
          nsp = 0;
          return false;
        }
      }

  for (const Wyckoff& w : found) {
    SpecialPosition& s = sp[nsp++];
    normal_form(w.fix, s.coef, s.cst);
    s.mult = order / w.stab;
  }
  SpecialPosition& g = sp[nsp++];
  for (int i = 0; i < 3; ++i) g.coef[i][i] = 1;
  g.mult = order;
  return true;
}

void GetSpec::gspspesor() {
  const bool centred = nlt > 1;
  // Normal form of the image of (coef, cst) under op n, the centring copy with
  // the smallest coordinate sums chosen.
  auto image = [&](const SpecialPosition& s, int n) {
    Vec3i p = apply(op[n], s.cst);
    const Mat3i b = matmul(op[n].rot, s.coef);
    Candidate best{};
    bool have = false;
    for (int m = 0; m < (centred ? nlt : 1); ++m) {
      Vec3i q = p;
      for (int i = 0; i < 3; ++i) q[i] += tu[m][i];
      Candidate c{};
      normal_form(span_at(q, b), c.coef, c.cst);
      auto key = [](const Vec3i& v) { return std::array<int, 3>{v[0] + v[1] + v[2], v[0] + v[1], v[0]}; };
      if (!have || key(c.cst) < key(best.cst)) best = c;
      have = true;
    }
    return best;
  };

  for (int p = 0; p < nsp; ++p) {
    SpecialPosition& s = sp[p];
    std::vector<Candidate> cand;
    for (int n = 0; n < nsym; ++n) {
      const Candidate c = image(s, n);
      if (std::none_of(cand.begin(), cand.end(),
                       [&](const Candidate& o) { return o.coef == c.coef && o.cst == c.cst; }))
        cand.push_back(c);
    }
    // Filters; a soft filter is skipped when it would remove every candidate.
    auto keep_if = [&](auto pred, bool soft) {
      std::vector<Candidate> kept;
      for (const Candidate& c : cand)
        if (pred(c)) kept.push_back(c);
      if (!kept.empty() || !soft) cand = std::move(kept);
    };
    auto keep_smallest = [&](auto value) {
      int best = TDEN * 3;
      for (const Candidate& c : cand) best = std::min(best, value(c));
      keep_if([&](const Candidate& c) { return value(c) == best; }, true);
    };
    const bool free = diag_abs(s.coef) > 0;
    if (free) {
      keep_if([](const Candidate& c) { return c.coef[0][1] == 0 && c.coef[0][2] == 0 && c.coef[0][0] >= 0 && c.coef[0][0] <= 1; },
              true);
      keep_smallest([](const Candidate& c) {
        return std::abs(c.coef[1][0]) - (c.coef[1][0] > 1 ? 1 : 0) + std::abs(c.coef[2][0]) + std::abs(c.coef[2][1]);
      });
    } else {
      keep_smallest([](const Candidate& c) { return c.cst[0] + c.cst[1] + c.cst[2]; });
    }
    keep_if([](const Candidate& c) {
      for (int i = 0; i < 3; ++i)
        if (c.coef[i][i] > 0 && c.cst[i] > 0) return false;
      return true;
    }, true);
    keep_if([](const Candidate& c) { return c.coef[1][1] >= 0 && c.coef[1][1] <= 1; }, true);
    keep_if([](const Candidate& c) { return c.coef[1][2] == 0; }, true);
    keep_smallest([](const Candidate& c) { return c.cst[0]; });
    keep_if([](const Candidate& c) { return c.coef[2][2] >= 0 && c.coef[2][2] <= 1; }, true);
    keep_if([](const Candidate& c) { return !(c.coef[0][0] == 0 && c.coef[1][0] != 0); }, true);
    keep_if([](const Candidate& c) { return c.coef[1][0] <= 1; }, true);
    keep_if([](const Candidate& c) { return c.coef[1][0] >= 0; }, true);
    keep_smallest([](const Candidate& c) { return c.cst[1]; });
    keep_smallest([](const Candidate& c) { return c.cst[2]; });
    keep_if([](const Candidate& c) { return !(c.coef[0][0] == 0 && c.coef[2][0] != 0); }, true);
    keep_if([](const Candidate& c) { return c.coef[2][0] >= 0 && c.coef[2][1] >= 0; }, true);
    // What is left differs only in how the coordinates follow each other; the
    // first in operator order is taken.
    s.coef = cand.front().coef;
    s.cst = cand.front().cst;
  }

  // Insertion sort: general position first, then by falling multiplicity,
  // more free coordinates, more ties, and constants away from the origin.
  auto comes_first = [](const SpecialPosition& a, const SpecialPosition& b) {
    if (a.mult != b.mult) return a.mult > b.mult;
    if (diag_abs(a.coef) != diag_abs(b.coef)) return diag_abs(a.coef) > diag_abs(b.coef);
    if (below_abs(a.coef) != below_abs(b.coef)) return below_abs(a.coef) > below_abs(b.coef);
    const std::array<int, 3> da{std::abs(a.coef[2][2]), std::abs(a.coef[1][1]), std::abs(a.coef[0][0])};
    const std::array<int, 3> db{std::abs(b.coef[2][2]), std::abs(b.coef[1][1]), std::abs(b.coef[0][0])};
    if (da != db) return diag_abs(a.coef) > 1 ? da < db : da > db;
    auto zeros = [](const Vec3i& v) { return int(v[0] == 0) + int(v[1] == 0) + int(v[2] == 0); };
    if (zeros(a.cst) < zeros(b.cst)) return true;
    return a.cst[0] + a.cst[1] + a.cst[2] > b.cst[0] + b.cst[1] + b.cst[2] || a.cst[0] + a.cst[1] > b.cst[0] + b.cst[1] ||
           a.cst[0] > b.cst[0];
  };
  for (int p = 1; p < nsp; ++p)
    for (int q = p; q > 0 && comes_first(sp[q], sp[q - 1]); --q) std::swap(sp[q], sp[q - 1]);
}

void GetSpec::gspspmult() {
  auto same_mod_lattice = [&](const Vec3i& a, const Vec3i& b) {
    for (int m = 0; m < nlt; ++m)
      if (mod24(a[0] - b[0] + tu[m][0]) == 0 && mod24(a[1] - b[1] + tu[m][1]) == 0 &&
          mod24(a[2] - b[2] + tu[m][2]) == 0)
        return true;
    return false;
  };
  for (int p = 0; p < nsp; ++p) {
    SpecialPosition& s = sp[p];
    std::vector<Mat3i> coefs(nsym);
    std::vector<Vec3i> csts(nsym);
    int distinct = 0;
    for (int k = 0; k < nsym; ++k) {
      coefs[k] = matmul(op[k].rot, s.coef);
      csts[k] = apply(op[k], s.cst);
      int m = 0;
      while (m < k && !(coefs[m] == coefs[k] && same_mod_lattice(csts[m], csts[k]))) ++m;
      s.isptab[k] = m + 1;
      if (m == k) ++distinct;
    }
    s.mult = distinct * centring_factor();
  }
}

std::vector<SpecPosText> GetSpec::gspspecpos(int n, std::size_t textlen, std::size_t sitelen) const {
  std::vector<SpecPosText> out;
  for (int p = 0; p < std::min(n, nsp); ++p) {
    Mat3d P{};
    Vec3d v{};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) P[i][k] = sp[p].coef[i][k];
      v[i] = double(sp[p].cst[i]) / TDEN;
    }
    out.push_back({fit(gspconxyz(P, v), textlen), sp[p].mult, fit(sp[p].site.substr(8), sitelen)});
  }
  return out;
}

}  // namespace vq::sg
