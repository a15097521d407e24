// The ties of the cell parameters from the metric conditions G = R^t G R,
// and the volume's s.u. with them.
#include "common/cellties.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/error.hpp"

namespace vq {

namespace {

constexpr double rad = std::numbers::pi / 180.0;
// The rotations have small integer elements, so the conditions do too: a
// pivot below this is a zero.
constexpr double zero_pivot = 1.0e-9;
// A parameter whose change along the allowed metrics is this small beside
// the others' is fixed; one whose change is this close to a combination of
// the free parameters' follows them.
constexpr double fixed_row = 1.0e-10, dependent_row = 1.0e-8;
// Coefficients this small are rounding.
constexpr double zero_coef = 1.0e-9;

// The components of the metric as a vector: G11 G22 G33 G12 G13 G23.
constexpr std::array<std::array<std::size_t, 2>, 6> component = {
    {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};

using Matrix = std::vector<std::vector<double>>;

// X with A X = B by Gauss-Jordan elimination with partial pivoting; A is
// n x n and not singular, B n x m.
Matrix solve(Matrix a, Matrix b) {
  const std::size_t n = a.size(), m = b.empty() ? 0 : b[0].size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t piv = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
    if (!(std::fabs(a[piv][col]) > 0.0)) throw Error("cell ties: a singular system");
    std::swap(a[col], a[piv]);
    std::swap(b[col], b[piv]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col || a[r][col] == 0.0) continue;
      const double f = a[r][col] / a[col][col];
      for (std::size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
      for (std::size_t c = 0; c < m; ++c) b[r][c] -= f * b[col][c];
    }
  }
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < m; ++c) b[r][c] /= a[r][r];
  return b;
}

// A basis (columns, 6 x k) of the metrics that every rotation keeps: the
// null space of the stacked linear conditions R^t G R - G = 0.
Matrix allowed_metrics(const std::vector<SymOp>& ops) {
  Matrix rows;
  for (const SymOp& op : ops) {
    const auto& r = op.rot;
    for (const auto& [i, j] : component) {
      std::vector<double> row(6, 0.0);
      for (std::size_t q = 0; q < 6; ++q) {
        // (R^t E_q R)_ij for the symmetric unit tensor E_q of component q.
        const auto [k, l] = component[q];
        double v = r[k][i] * r[l][j];
        if (k != l) v += r[l][i] * r[k][j];
        if (i == k && j == l) v -= 1.0;
        row[q] = v;
      }
      rows.push_back(row);
    }
  }
  // Reduced row echelon form.
  std::vector<int> pivot_col;
  std::size_t rank = 0;
  for (std::size_t col = 0; col < 6 && rank < rows.size(); ++col) {
    std::size_t piv = rank;
    for (std::size_t r = rank + 1; r < rows.size(); ++r)
      if (std::fabs(rows[r][col]) > std::fabs(rows[piv][col])) piv = r;
    if (std::fabs(rows[piv][col]) <= zero_pivot) continue;
    std::swap(rows[rank], rows[piv]);
    const double p = rows[rank][col];
    for (double& v : rows[rank]) v /= p;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r == rank) continue;
      const double f = rows[r][col];
      if (f == 0.0) continue;
      for (std::size_t c = 0; c < 6; ++c) rows[r][c] -= f * rows[rank][c];
    }
    pivot_col.push_back(int(col));
    ++rank;
  }
  Matrix basis(6);
  for (std::size_t col = 0; col < 6; ++col) {
    if (std::find(pivot_col.begin(), pivot_col.end(), int(col)) != pivot_col.end()) continue;
    std::vector<double> v(6, 0.0);
    v[col] = 1.0;
    for (std::size_t r = 0; r < pivot_col.size(); ++r) v[std::size_t(pivot_col[r])] = -rows[r][col];
    for (std::size_t q = 0; q < 6; ++q) basis[q].push_back(v[q]);
  }
  return basis;
}

std::array<double, 6> metric_of(const CellParams& p) {
  return {p[0] * p[0],
          p[1] * p[1],
          p[2] * p[2],
          p[0] * p[1] * std::cos(p[5] * rad),
          p[0] * p[2] * std::cos(p[4] * rad),
          p[1] * p[2] * std::cos(p[3] * rad)};
}

CellParams cell_of(const std::array<double, 6>& g) {
  const double a = std::sqrt(g[0]), b = std::sqrt(g[1]), c = std::sqrt(g[2]);
  auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)) / rad; };
  return {a, b, c, angle(g[5] / (b * c)), angle(g[4] / (a * c)), angle(g[3] / (a * b))};
}

// dG/dp: rows the metric components, columns the parameters (angles in
// degrees).
Matrix metric_jacobian(const CellParams& p) {
  const double a = p[0], b = p[1], c = p[2];
  const double ca = std::cos(p[3] * rad), cb = std::cos(p[4] * rad), cg = std::cos(p[5] * rad);
  const double sa = std::sin(p[3] * rad), sb = std::sin(p[4] * rad), sg = std::sin(p[5] * rad);
  Matrix j(6, std::vector<double>(6, 0.0));
  j[0][0] = 2.0 * a;
  j[1][1] = 2.0 * b;
  j[2][2] = 2.0 * c;
  j[3] = {b * cg, a * cg, 0.0, 0.0, 0.0, -a * b * sg * rad};
  j[4] = {c * cb, 0.0, a * cb, 0.0, -a * c * sb * rad, 0.0};
  j[5] = {0.0, c * ca, b * ca, -b * c * sa * rad, 0.0, 0.0};
  return j;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

}  // namespace

CellTies::CellTies() {
  for (std::size_t p = 0; p < 6; ++p) {
    coef[p][p] = 1.0;
    free.push_back(int(p));
  }
}

bool CellTies::is_free(int p) const { return std::find(free.begin(), free.end(), p) != free.end(); }

bool CellTies::fixed(int p) const { return follows(p).empty(); }

std::vector<int> CellTies::follows(int p) const {
  std::vector<int> out;
  for (std::size_t f = 0; f < free.size(); ++f)
    if (coef[std::size_t(p)][f] != 0.0) out.push_back(free[f]);
  return out;
}

CellCovariance CellTies::covariance(const CellParams& su) const {
  CellCovariance c{};
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t q = 0; q < 6; ++q)
      for (std::size_t f = 0; f < free.size(); ++f) {
        const double s = su[std::size_t(free[f])];
        c[p][q] += coef[p][f] * coef[q][f] * s * s;
      }
  return c;
}

CellTies cell_ties(const std::vector<SymOp>& ops, const CellParams& cell) {
  const Matrix basis = allowed_metrics(ops);
  const std::size_t k = basis[0].size();
  CellTies t;
  // The cell's metric moved onto the allowed ones (least squares in the
  // components): the point at which the allowed changes are taken.
  const std::array<double, 6> g0 = metric_of(cell);
  Matrix btb(k, std::vector<double>(k, 0.0)), btg(k, std::vector<double>(1, 0.0));
  for (std::size_t f = 0; f < k; ++f) {
    for (std::size_t e = 0; e < k; ++e)
      for (std::size_t q = 0; q < 6; ++q) btb[f][e] += basis[q][f] * basis[q][e];
    for (std::size_t q = 0; q < 6; ++q) btg[f][0] += basis[q][f] * g0[q];
  }
  const Matrix y = solve(btb, btg);
  std::array<double, 6> g{};
  for (std::size_t q = 0; q < 6; ++q)
    for (std::size_t f = 0; f < k; ++f) g[q] += basis[q][f] * y[f][0];
  t.lattice = cell_of(g);

  // The parameters' changes along each allowed direction of the metric.
  const Matrix dp = solve(metric_jacobian(t.lattice), basis);  // 6 x k
  double largest = 0.0;
  for (const auto& row : dp) largest = std::max(largest, norm(row));
  // The free parameters, in the order a, b, c, alpha, beta, gamma: each one
  // whose changes are not those of the ones before it.
  std::vector<std::vector<double>> ortho;
  t.free.clear();
  for (std::size_t p = 0; p < 6 && t.free.size() < k; ++p) {
    const double n = norm(dp[p]);
    if (n <= fixed_row * largest) continue;
    std::vector<double> r = dp[p];
    for (const auto& q : ortho) {
      double s = 0.0;
      for (std::size_t e = 0; e < k; ++e) s += r[e] * q[e];
      for (std::size_t e = 0; e < k; ++e) r[e] -= s * q[e];
    }
    const double rn = norm(r);
    if (rn <= dependent_row * n) continue;
    for (double& v : r) v /= rn;
    ortho.push_back(r);
    t.free.push_back(int(p));
  }
  if (t.free.size() != k) throw Error("cell ties: " + std::to_string(t.free.size()) + " free cell parameters for " +
                                      std::to_string(k) + " free components of the metric");
  // Each parameter's change per unit change of the free ones: dp F^-1 with
  // F the free rows of dp, from F^t X = dp^t.
  Matrix ft(k, std::vector<double>(k)), dpt(k, std::vector<double>(6));
  for (std::size_t f = 0; f < k; ++f)
    for (std::size_t e = 0; e < k; ++e) ft[e][f] = dp[std::size_t(t.free[f])][e];
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t e = 0; e < k; ++e) dpt[e][p] = dp[p][e];
  const Matrix x = solve(ft, dpt);  // k x 6
  t.coef = {};
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t f = 0; f < k; ++f) {
      const double v = x[f][p];
      t.coef[p][f] = std::fabs(v) < zero_coef ? 0.0 : v;
    }
  for (std::size_t f = 0; f < k; ++f)
    for (std::size_t e = 0; e < k; ++e) t.coef[std::size_t(t.free[f])][e] = f == e ? 1.0 : 0.0;
  return t;
}

void cell_volume(const std::array<double, 6>& c, const CellCovariance& cov, double rad, double& v, double& sv) {
  const double ca = c[3], cb = c[4], cg = c[5];
  v = c[0] * c[1] * c[2] * std::sqrt(std::max(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg, 0.0));
  if (v <= 0.0) {
    sv = 0.0;
    return;
  }
  // dV/d(cos alpha) = V r (cos beta cos gamma - cos alpha) with r = (abc/V)^2,
  // and d(cos alpha)/d(alpha) = -sin alpha per radian.
  const double r = std::pow(c[0] * c[1] * c[2] / v, 2);
  auto by_angle = [&](double cosine, double d) {
    return -v * r * d * std::sqrt(std::max(1.0 - cosine * cosine, 0.0)) * rad;
  };
  const std::array<double, 6> grad = {v / c[0], v / c[1], v / c[2], by_angle(ca, cb * cg - ca),
                                      by_angle(cb, ca * cg - cb), by_angle(cg, ca * cb - cg)};
  double var = 0.0;
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t q = 0; q < 6; ++q) var += grad[p] * cov[p][q] * grad[q];
  sv = std::sqrt(std::max(var, 0.0));
}

}  // namespace vq
