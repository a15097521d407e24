// Hall symbol of a list of operators: the symbol of the first tabulated
// setting whose group has exactly these operators (modulo lattice translations).
#include <algorithm>
#include <cmath>
#include <set>

#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::sg {
namespace {

using OpKey = std::array<int, 12>;

// Lattice translations in 24ths for the SHELX lattice codes 1..7 = P I R F A B C.
std::vector<Vec3i> lattice_vectors(int code) {
  // The null vector comes first in each list, and code 1 falls to the default. The sets are closed
  // under addition modulo the cell, which key() relies on: for code 3, twice (8, 16, 16) is (16,
  // 32, 32), that is (16, 8, 8).
  switch (code) {
    case 2: return {{0, 0, 0}, {12, 12, 12}};
    case 3: return {{0, 0, 0}, {8, 16, 16}, {16, 8, 8}};
    case 4: return {{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}};
    case 5: return {{0, 0, 0}, {0, 12, 12}};
    case 6: return {{0, 0, 0}, {12, 0, 12}};
    case 7: return {{0, 0, 0}, {12, 12, 0}};
    default: return {{0, 0, 0}};
  }
}

// Operators that differ by a centring vector must compare equal, so the key is the smallest of the
// arrays obtained by adding each lattice vector in turn. With code 2, a translation of (12, 12,
// 12) gives the candidates (12, 12, 12) and (0, 0, 0), and the second is kept.
OpKey key(const SymOp& g, const std::vector<Vec3i>& lattice) {
  OpKey best{};
  bool have = false;
  for (const Vec3i& c : lattice) {
    OpKey k{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) k[3 * i + j] = g.rot[i][j];
      k[9 + i] = mod24(g.tr[i] + c[i]);
    }
    if (!have || k < best) best = k;
    have = true;
  }
  return best;
}

std::string derive(std::vector<SymOp> ops, int& centric, int lattice) {
  const Mat3i identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Mat3i inversion{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  // Centring: given by the lattice code, or the pure translations among the operators.
  std::vector<Vec3i> lat;
  if (lattice >= 1 && lattice <= 7) {
    lat = lattice_vectors(lattice);
  } else {
    lat = {{0, 0, 0}};
    for (const SymOp& g : ops)
      if (g.rot == identity && !(mod24(g.tr[0]) == 0 && mod24(g.tr[1]) == 0 && mod24(g.tr[2]) == 0)) {
        const Vec3i t{mod24(g.tr[0]), mod24(g.tr[1]), mod24(g.tr[2])};
        // Duplicates are dropped because the length of this list is later compared with the number
        // of translations of a table row.
        if (std::find(lat.begin(), lat.end(), t) == lat.end()) lat.push_back(t);
      }
  }
  const bool has_inversion = std::any_of(ops.begin(), ops.end(), [&](const SymOp& g) { return g.rot == inversion; });
  if (centric < 0) centric = has_inversion ? 0 : 1;
  if (centric == 0 && !has_inversion) {
    // SHELX lists only the half without the inversion at the origin.
    const std::size_t n = ops.size();
    // An inversion at the origin followed by the operator maps x to -Rx + t, so the rotation
    // changes sign and the translation stays. The count n is taken beforehand since the list grows
    // inside the loop.
    for (std::size_t k = 0; k < n; ++k) {
      SymOp g = ops[k];
      for (auto& row : g.rot)
        for (int& v : row) v = -v;
      ops.push_back(g);
    }
  }
  std::set<OpKey> wanted;
  for (const SymOp& g : ops)
    if (!(g.rot == identity && key(g, lat) == key(SymOp{identity, {}}, lat))) wanted.insert(key(g, lat));
  // The identity goes in once even if the list leaves it out, since the generated groups start
  // from it.
  wanted.insert(key(SymOp{identity, {}}, lat));

  GetSpec trial;
  for (int row = 1; row <= sgdata(); ++row) {
    trial.gsphall(sghallsymbol(row));
    if (trial.nsym == 0 || trial.nlt != static_cast<int>(lat.size())) continue;
    // Equal counts do not settle the centring (A and C both have two vectors), and the two lists
    // may be ordered differently, so sorted copies are compared.
    std::vector<Vec3i> tl(trial.tu.begin(), trial.tu.begin() + trial.nlt);
    std::sort(tl.begin(), tl.end());
    std::vector<Vec3i> ls = lat;
    std::sort(ls.begin(), ls.end());
    if (tl != ls) continue;
    std::set<OpKey> have;
    for (int n = 0; n < trial.nsym; ++n) have.insert(key(trial.op[n], lat));
    if (have == wanted) return std::string(sg_data[row - 1].hall);
  }
  return "";
}

SymOp exact(const Mat3d& R, const Vec3d& t) {
  SymOp g;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) g.rot[i][j] = static_cast<int>(std::lround(R[i][j]));
    // Rounding absorbs truncated decimals: 0.3333 times 12 is 3.9996, which becomes 4 and is
    // stored as 8.
    g.tr[i] = mod24(2 * static_cast<int>(std::lround(12.0 * t[i])));  // twelfths, as read from SHELX
  }
  return g;
}

}  // namespace

std::string gspsmtohalla(const std::vector<Mat3d>& R, const std::vector<Vec3d>& T, int& centric, int lattice,
                         int n) {
  std::vector<SymOp> ops;
  for (int k = 0; k < std::min<int>(n, static_cast<int>(std::min(R.size(), T.size()))); ++k)
    ops.push_back(exact(R[k], T[k]));
  return derive(ops, centric, lattice);
}

std::string gspsmtohallb(const std::vector<std::array<std::array<double, 4>, 3>>& M, int& centric, int lattice,
                         int n) {
  std::vector<SymOp> ops;
  for (int k = 0; k < std::min<int>(n, static_cast<int>(M.size())); ++k) {
    Mat3d R{};
    Vec3d t{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) R[i][j] = M[k][i][j];
      t[i] = M[k][i][3];
    }
    ops.push_back(exact(R, t));
  }
  return derive(ops, centric, lattice);
}

}  // namespace vq::sg
