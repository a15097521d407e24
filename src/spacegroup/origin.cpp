// Identification of an operator list with a row of the table, its origin
// allowed to lie anywhere in the cell.
#include "spacegroup/origin.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <tuple>

#include "spacegroup/settings_table.hpp"

namespace vq::sg {

namespace {

constexpr double tolerance = 1e-6;  // translations, modulo whole cells

double cell_gap(double d) { return std::fabs(d - std::round(d)); }

// One row's group as the search compares it.
struct RowGroup {
  std::vector<Mat3i> rot;      // the operators without the lattice copies, each rotation once
  std::vector<Vec3d> trans;    // their translations
  std::vector<Vec3d> lattice;  // the lattice translations, the null vector first
  bool centre = false;         // the inversion at the origin is one of the operators
  std::size_t size() const { return rot.size() * lattice.size(); }
};

// Every row's group, built once from its Hall symbol.
const std::vector<RowGroup>& row_groups() {
  static const std::vector<RowGroup> groups = [] {
    std::vector<RowGroup> all(std::size_t(sgdata()) + 1);
    GetSpec spec;
    const Mat3i minus_one = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (int row = 1; row <= sgdata(); ++row) {
      spec.gsphall(sghallsymbol(row));
      if (spec.gsperror() != 0) continue;  // (no row of the table fails)
      RowGroup& g = all[std::size_t(row)];
      for (int l = 0; l < spec.gspnlatt(); ++l) {
        const Vec3i& u = spec.tu[std::size_t(l)];
        g.lattice.push_back({double(u[0]) / TDEN, double(u[1]) / TDEN, double(u[2]) / TDEN});
      }
      for (int j = 0; j < spec.gspnsym(); ++j) {
        const SymOp& op = spec.op[std::size_t(j)];
        g.rot.push_back(op.rot);
        g.trans.push_back({double(op.tr[0]) / TDEN, double(op.tr[1]) / TDEN, double(op.tr[2]) / TDEN});
        if (op.rot != minus_one) continue;
        for (const Vec3d& u : g.lattice) {
          const Vec3d& t = g.trans.back();
          if (cell_gap(t[0] - u[0]) < tolerance && cell_gap(t[1] - u[1]) < tolerance &&
              cell_gap(t[2] - u[2]) < tolerance)
            g.centre = true;
        }
      }
    }
    return all;
  }();
  return groups;
}

// An operator of the list: its rotation in integers, its translation.
struct ListOp {
  Mat3i rot{};
  Vec3d trans{};
};

// The list with integral rotations; none when a rotation element is not an
// integer (no operator of a space group).
std::optional<std::vector<ListOp>> integral(const std::vector<vq::SymOp>& ops) {
  std::vector<ListOp> list;
  list.reserve(ops.size());
  for (const vq::SymOp& op : ops) {
    ListOp o;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        const double r = op.rot[i][k];
        if (cell_gap(r) > tolerance) return std::nullopt;
        o.rot[i][k] = int(std::lround(r));
      }
      o.trans[i] = op.trans[i];
    }
    list.push_back(o);
  }
  return list;
}

// which[k]: the row operator of the rotation of list operator k.  False when
// the rotations are not those of the row's group, each as often as the
// lattice has translations (no origin can make them so).
bool rotations_fit(const RowGroup& g, const std::vector<ListOp>& list, std::vector<std::size_t>& which) {
  if (g.rot.empty() || list.size() != g.size()) return false;
  std::vector<std::size_t> count(g.rot.size(), 0);
  which.assign(list.size(), 0);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto at = std::find(g.rot.begin(), g.rot.end(), list[k].rot);
    if (at == g.rot.end()) return false;
    which[k] = std::size_t(at - g.rot.begin());
    ++count[which[k]];
  }
  return std::all_of(count.begin(), count.end(), [&](std::size_t n) { return n == g.lattice.size(); });
}

// True when the list, moved to the origin w, is the row's group, each of its
// operators a different one of the group's.
bool matches(const RowGroup& g, const std::vector<ListOp>& list, const std::vector<std::size_t>& which,
             const Vec3d& w) {
  const std::size_t nl = g.lattice.size();
  std::vector<char> used(g.size(), 0);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const ListOp& o = list[k];
    const std::size_t j = which[k];
    Vec3d t{};
    for (std::size_t i = 0; i < 3; ++i) {
      t[i] = o.trans[i] - w[i] - g.trans[j][i];
      for (std::size_t m = 0; m < 3; ++m) t[i] += o.rot[i][m] * w[m];
    }
    bool found = false;
    for (std::size_t l = 0; l < nl && !found; ++l) {
      const Vec3d& u = g.lattice[l];
      if (used[j * nl + l] == 0 && cell_gap(t[0] - u[0]) < tolerance && cell_gap(t[1] - u[1]) < tolerance &&
          cell_gap(t[2] - u[2]) < tolerance) {
        used[j * nl + l] = 1;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The inverse of a 3x3 matrix (rows a[0..2]), which is regular.
std::array<Vec3d, 3> inverse(const std::array<Vec3d, 3>& a) {
  const Vec3d c0 = cross(a[1], a[2]), c1 = cross(a[2], a[0]), c2 = cross(a[0], a[1]);
  const double det = dot(a[0], c0);
  // Columns of the inverse are the cross products over det.
  std::array<Vec3d, 3> inv{};
  for (std::size_t i = 0; i < 3; ++i) inv[i] = {c0[i] / det, c1[i] / det, c2[i] / det};
  return inv;
}

// One congruence (row i of I - R_k) w = t_k(i) - t_row(i) - lattice(i) + n.
struct Congruence {
  Vec3d a{};
  double d = 0.0;
  std::size_t op = 0;    // list operator
  std::size_t comp = 0;  // row of the operator
};

// Up to three independent congruences: all three rows of the first
// operator with a regular I - R (an inversion, a -3, -4 or -6 axis) when
// there is one, else rows taken in the order of the list while they add to
// the rank.
std::vector<Congruence> independent(const RowGroup& g, const std::vector<ListOp>& list,
                                    const std::vector<std::size_t>& which) {
  auto congruence = [&](std::size_t k, std::size_t i) {
    Congruence c;
    for (std::size_t m = 0; m < 3; ++m) c.a[m] = (i == m ? 1.0 : 0.0) - list[k].rot[i][m];
    c.d = list[k].trans[i] - g.trans[which[k]][i];
    c.d -= std::floor(c.d);  // into [0, 1): the bound on n below holds for any translation given
    c.op = k;
    c.comp = i;
    return c;
  };
  for (std::size_t k = 0; k < list.size(); ++k) {
    std::vector<Congruence> rows = {congruence(k, 0), congruence(k, 1), congruence(k, 2)};
    if (std::fabs(dot(rows[0].a, cross(rows[1].a, rows[2].a))) > 0.5) return rows;
  }
  std::vector<Congruence> chosen;
  for (std::size_t k = 0; k < list.size() && chosen.size() < 3; ++k) {
    for (std::size_t i = 0; i < 3 && chosen.size() < 3; ++i) {
      const Congruence c = congruence(k, i);
      double size = 0.0;
      if (chosen.empty()) size = dot(c.a, c.a);
      else if (chosen.size() == 1) size = dot(cross(chosen[0].a, c.a), cross(chosen[0].a, c.a));
      else size = std::fabs(dot(c.a, cross(chosen[0].a, chosen[1].a)));
      if (size > 0.5) chosen.push_back(c);  // the entries are integers: 0 or at least 1
    }
  }
  return chosen;
}

// How plain an origin reads: components off 0, then the largest
// denominator, then the distance from the cell's origin, then negative
// components, then the components themselves (so that of two origins
// equally plain the same one is taken whatever the order of the search).
std::tuple<int, int, double, int, Vec3d> plainness(const Vec3d& w) {
  int off = 0, den = 0, negative = 0;
  double sum = 0.0;
  for (const double c : w) {
    int d = 1;
    while (d <= 48 && cell_gap(c * d) > tolerance) ++d;
    off += cell_gap(c) > tolerance ? 1 : 0;
    den = std::max(den, d);
    sum += std::fabs(c);
    negative += c < -tolerance ? 1 : 0;
  }
  // Sums that differ by rounding only are equal.
  return {off, den, std::round(sum * 1e6) / 1e6, negative, w};
}

// Each component into (-1/2, 1/2], exact zeros for those within the tolerance.
Vec3d centred(Vec3d w) {
  for (double& c : w) {
    c -= std::round(c);
    if (c <= -0.5 + tolerance) c += 1.0;
    if (std::fabs(c) < tolerance) c = 0.0;
  }
  return w;
}

// The plainest of the origins at which the row's group has the list's
// operators; none when there is no such origin.
std::optional<Vec3d> origin_of(const RowGroup& g, const std::vector<ListOp>& list,
                               const std::vector<std::size_t>& which) {
  const std::vector<Congruence> eq = independent(g, list, which);
  const std::size_t r = eq.size();
  if (r == 0) return std::nullopt;  // every rotation is the identity: the origin changes nothing

  // w = P (d + n - lattice): P the inverse, or for fewer than three
  // congruences A^T (A A^T)^-1, the solution without a component along
  // the directions no operator fixes (polar axes).
  std::array<Vec3d, 3> P{};  // P[m][i]: component m of w per right-hand side i
  if (r == 3) {
    P = inverse({eq[0].a, eq[1].a, eq[2].a});
  } else if (r == 2) {
    const double g11 = dot(eq[0].a, eq[0].a), g12 = dot(eq[0].a, eq[1].a), g22 = dot(eq[1].a, eq[1].a);
    const double det = g11 * g22 - g12 * g12;
    for (std::size_t m = 0; m < 3; ++m) {
      P[m][0] = (eq[0].a[m] * g22 - eq[1].a[m] * g12) / det;
      P[m][1] = (eq[1].a[m] * g11 - eq[0].a[m] * g12) / det;
    }
  } else {
    const double g11 = dot(eq[0].a, eq[0].a);
    for (std::size_t m = 0; m < 3; ++m) P[m][0] = eq[0].a[m] / g11;
  }
  // A direction that the chosen congruences leave free (one only: a polar
  // axis); moving along it changes no operator, so the plainest point of the
  // line is taken.
  std::optional<Vec3d> free_direction;
  if (r == 2) free_direction = cross(eq[0].a, eq[1].a);

  // The lattice translation of each operator the congruences come from.
  std::vector<std::size_t> ops;
  for (const Congruence& c : eq) {
    if (std::find(ops.begin(), ops.end(), c.op) == ops.end()) ops.push_back(c.op);
  }
  const std::size_t nl = g.lattice.size();
  std::size_t lattice_choices = 1;
  for (std::size_t i = 0; i < ops.size(); ++i) lattice_choices *= nl;

  // The integers n of each congruence: row . w lies between the sums of the
  // row's negative and of its positive entries for w in the cell, and
  // d - lattice within (-1, 1), so n = row . w - d + lattice lies within
  // those sums widened by 1 on either side.
  std::array<int, 3> nlow{}, ncount{1, 1, 1};
  for (std::size_t i = 0; i < r; ++i) {
    double neg = 0.0, pos = 0.0;
    for (const double a : eq[i].a) (a < 0.0 ? neg : pos) += a;
    nlow[i] = int(std::floor(neg)) - 1;
    ncount[i] = int(std::ceil(pos)) + 1 - nlow[i] + 1;
  }
  const std::size_t n_choices = std::size_t(ncount[0] * ncount[1] * ncount[2]);

  std::set<std::array<long, 3>> tried;
  std::optional<Vec3d> best;
  auto consider = [&](Vec3d w) {
    w = centred(w);
    const std::array<long, 3> key = {std::lround(w[0] * 1e6), std::lround(w[1] * 1e6), std::lround(w[2] * 1e6)};
    if (!tried.insert(key).second) return;
    if (!matches(g, list, which, w)) return;
    if (!best || plainness(w) < plainness(*best)) best = w;
  };
  std::array<std::size_t, 3> op_of{};  // the place in ops of each congruence's operator
  for (std::size_t i = 0; i < r; ++i)
    op_of[i] = std::size_t(std::find(ops.begin(), ops.end(), eq[i].op) - ops.begin());
  for (std::size_t lc = 0; lc < lattice_choices; ++lc) {
    std::vector<std::size_t> lat(ops.size());
    for (std::size_t i = 0, rest = lc; i < ops.size(); ++i, rest /= nl) lat[i] = rest % nl;
    for (std::size_t nc = 0; nc < n_choices; ++nc) {
      Vec3d rhs{};
      for (std::size_t i = 0, rest = nc; i < r; ++i) {
        const int n = nlow[i] + int(rest % std::size_t(ncount[i]));
        rest /= std::size_t(ncount[i]);
        rhs[i] = eq[i].d - g.lattice[lat[op_of[i]]][eq[i].comp] + double(n);
      }
      Vec3d w{};
      for (std::size_t m = 0; m < 3; ++m) w[m] = P[m][0] * rhs[0] + P[m][1] * rhs[1] + P[m][2] * rhs[2];
      consider(w);
      if (free_direction) {
        const Vec3d& v = *free_direction;
        for (std::size_t m = 0; m < 3; ++m) {
          if (std::fabs(v[m]) < 0.5) continue;
          const double s = -w[m] / v[m];
          consider({w[0] + s * v[0], w[1] + s * v[1], w[2] + s * v[2]});
        }
      }
    }
  }
  return best;
}

}  // namespace

SettingMatch find_setting(const std::vector<vq::SymOp>& ops, bool centre_at_origin) {
  const std::optional<std::vector<ListOp>> list = integral(ops);
  if (!list || list->empty()) return {};
  const std::vector<RowGroup>& groups = row_groups();
  std::vector<std::size_t> which;
  auto search = [&](bool centre) -> SettingMatch {
    for (int row = 1; row <= sgdata(); ++row) {
      const RowGroup& g = groups[std::size_t(row)];
      if (centre && !g.centre) continue;
      if (rotations_fit(g, *list, which) && matches(g, *list, which, Vec3d{})) return {row, Vec3d{}};
    }
    for (int row = 1; row <= sgdata(); ++row) {
      const RowGroup& g = groups[std::size_t(row)];
      if (centre && !g.centre) continue;
      if (!rotations_fit(g, *list, which)) continue;
      if (const std::optional<Vec3d> w = origin_of(g, *list, which)) return {row, *w};
    }
    return {};
  };
  if (centre_at_origin) {
    if (const SettingMatch m = search(true); m.row != 0) return m;
  }
  return search(false);
}

vq::SymOp moved_operator(const vq::SymOp& op, const Vec3d& w) {
  vq::SymOp moved = op;
  for (std::size_t i = 0; i < 3; ++i) {
    moved.trans[i] -= w[i];
    for (std::size_t m = 0; m < 3; ++m) moved.trans[i] += op.rot[i][m] * w[m];
  }
  return moved;
}

std::string fraction_text(double x) {
  for (int d = 1; d <= 48; ++d) {
    const double n = std::round(x * d);
    if (std::fabs(x * d - n) > tolerance * d) continue;
    if (n == 0.0) return "0";
    const long num = std::lround(n);
    return d == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(d);
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", x);
  return buffer;
}

std::string triplet_text(const Mat3d& R, const Vec3d& t) {
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ',';
    std::string row;
    for (std::size_t k = 0; k < 3; ++k) {
      const double c = R[i][k];
      if (std::fabs(c) < tolerance) continue;
      if (c < 0.0) row += '-';
      else if (!row.empty()) row += '+';
      if (std::fabs(std::fabs(c) - 1.0) > tolerance) row += fraction_text(std::fabs(c));
      row += "XYZ"[k];
    }
    double c = t[i] - std::floor(t[i]);
    if (cell_gap(c) < tolerance) c = 0.0;
    if (c != 0.0) {
      if (!row.empty()) row += '+';
      row += fraction_text(c);
    }
    text += row.empty() ? std::string("0") : row;
  }
  return text;
}

std::string origin_text(const Vec3d& w) {
  std::string text = "(";
  for (std::size_t i = 0; i < 3; ++i) {
    text += fraction_text(w[i]);
    text += i < 2 ? ',' : ')';
  }
  return text;
}

std::string moved_coordinates_text(const Vec3d& w) {
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ", ";
    text += "xyz"[i];
    if (std::fabs(w[i]) < tolerance) continue;
    const std::string f = fraction_text(-w[i]);
    if (f[0] != '-') text += '+';
    text += f;
  }
  return text;
}

}  // namespace vq::sg
