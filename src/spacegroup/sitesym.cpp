// Site-symmetry symbols of the special positions: the symmetry elements of the
// operators that fix a position, written direction by direction in the manner
// of an oriented Hermann-Mauguin symbol ("..M", ".2/M.", "4MM", "-3M", "-1").
#include <cstdlib>

#include "spacegroup/getspec.hpp"

namespace vq::sg {
namespace {

// Direction slots 1..7 (a, b, c, first and second diagonal, body diagonal,
// inversion), 8 characters each: 1 '-', 2 order, 4 '2', 6 '/', 8 'M'.
using Slots = std::array<std::string, 8>;  // index 1..7 used

bool empty(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
bool has_rotation(const std::string& s) { return s[0] != ' ' || s[1] != ' '; }
bool has_mirror(const std::string& s) { return s[7] == 'M'; }
bool is_dot(const std::string& s) { return s == "       ."; }
const std::string kDot = "       .";  // the dot of an empty direction sits in character 8
const std::string kBlank8 = "        ";

// Lattice family from the Hall symbol: 0 triclinic to orthorhombic, 1
// tetragonal, 2 hexagonal axes, 3 R-centred, 4 rhombohedral axes, 5 cubic.
int lattice_family(const std::string& hall, const std::string& glat) {
  const std::string h = hall.substr(0, 24);
  std::size_t i = 0;
  while (i < h.size() && !(h[i] >= 'A' && h[i] <= 'R')) ++i;
  if (i == h.size()) return 0;
  std::size_t j = i + 1;
  while (j < h.size() && !(h[j] >= '2' && h[j] <= '6')) ++j;
  if (j == h.size()) return 0;
  const char d = h[j];
  if (d == '3') {
    if (glat[0] == 'H') return 3;
    if (j + 1 < h.size() && h[j + 1] == '*') return 4;
    return 2;
  }
  if (d == '6') return 2;
  if (d == '5') return 0;
  // A later rotation of order 3 (a word starting with 3 or -3) makes it cubic;
  // a screw subscript 3 (P 43) does not.
  for (std::size_t k = j + 1; k < h.size() && h[k] != '('; ++k) {
    if (h[k] != '3') continue;
    const char before = h[k - 1];
    if (before == ' ' || (before == '-' && h[k - 2] == ' ')) return 5;
  }
  return d == '4' ? 1 : 0;
}

// Proper 4- and 6-folds win over their rotoinversions (4/m contains -4, 6/m
// contains -6); -3 wins over 3 (it contains the 3).
void put_rotation(std::string& slot, char order, bool improper) {
  if (order == '3') {
    if (slot[1] == '6') return;
    if (improper) slot[0] = '-';
    slot[1] = '3';
    return;
  }
  if (!improper) {
    slot[0] = ' ';
    slot[1] = order;
  } else if (slot[1] != order) {
    slot[0] = '-';
    slot[1] = order;
  }
}

int det(const Mat3i& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::string site_symbol(const std::vector<Mat3i>& site_ops, int family_in, bool single) {
  int family = family_in;
  Slots s;
  for (auto& x : s) x = kBlank8;
  for (const Mat3i& r : site_ops) {
    const int T = r[0][0] + r[1][1] + r[2][2];
    int D = 0, N = 0, A = 0;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        if (i == k) {
          D += r[i][i] != 0;
        } else {
          N += r[i][k];
          A += std::abs(r[i][k]);
        }
      }
    if (T == -3) {
      s[7] = "-1      ";
    } else if (D == 3 && A == 0) {
      for (int i = 0; i < 3; ++i) {
        if (T == -1 && r[i][i] > 0) s[i + 1][3] = '2';
        if (T == 1 && r[i][i] < 0) s[i + 1][7] = 'M';
      }
    } else if (D == 3) {
      const bool mirror = det(r) < 0;
      const int slot = (N >= 1) == mirror ? 4 : 5;
      s[slot][mirror ? 7 : 3] = mirror ? 'M' : '2';
    } else if (D == 2 && T != 0) {
      put_rotation(s[3], '6', T < 0);
    } else if (D == 1 && A != std::abs(N)) {
      int i = 0;
      while (r[i][i] == 0) ++i;
      put_rotation(s[family == 5 ? i + 1 : 3], '4', r[i][i] < 0);
    } else if (D == 1) {
      int i = 0;
      while (r[i][i] == 0) ++i;
      const bool mirror = r[i][i] > 0;
      const int slot = (N < 1) == mirror ? 4 : 5;
      s[slot][mirror ? 7 : 3] = mirror ? 'M' : '2';
    } else if (D == 0) {
      put_rotation(s[6], '3', N == -3 || N == 1);
    } else if (D == 2) {
      bool inv = false;
      for (int i = 0; i < 3; ++i)
        if (r[i][0] + r[i][1] + r[i][2] == -1 && r[0][i] + r[1][i] + r[2][i] == -1) inv = true;
      put_rotation(s[3], '3', inv);
    }
  }

  // a. No site operator: "1".
  if (site_ops.empty() || single) s[7] = "1       ";
  // b. -6 contains the mirror perpendicular to it.
  if (s[3][0] == '-' && s[3][1] == '6') s[3][7] = ' ';
  // c. Several elements: a mirror slot does not show its 2-fold.
  int count = 0;
  for (int i = 1; i <= 5; ++i) count += int(has_rotation(s[i])) + int(has_mirror(s[i]));
  if (family != 4 && count > 1)
    for (int i = 1; i <= 5; ++i)
      if (has_mirror(s[i])) s[i][3] = ' ';
  // d. 3-folds along the body diagonals.
  if (!empty(s[6])) {
    auto move4 = [&](int from) {
      if (s[from][1] == '4') {
        s[3][0] = s[from][0];
        s[3][1] = '4';
        s[from][0] = s[from][1] = ' ';
      }
    };
    move4(2);
    if (family == 4) {
      s[2] = kBlank8;
    } else {
      move4(1);
      s[1] = s[2] = kBlank8;
      family = 5;
      if (!empty(s[4])) s[5] = kBlank8;
    }
  }
  // e. Rotation axes hide their 2-fold; the family follows the axes found.
  for (int i = 1; i <= 3; ++i) {
    if (has_rotation(s[i])) {
      s[i][3] = ' ';
      if (family == 0 && s[i][1] == '4') family = 1;
      if ((family == 0 || family == 1) && (s[i][1] == '3' || s[i][1] == '6')) family = 2;
    }
    if (s[i][7] != ' ') s[i][0] = ' ';
  }
  // f. Any direction symbol replaces the "1" or "-1".
  for (int i = 1; i <= 6; ++i)
    if (!empty(s[i])) {
      s[7] = kBlank8;
      break;
    }
  // g. Axis and mirror in one direction: "2/M", "4/M".
  for (int i = 1; i <= 5; ++i)
    if ((has_rotation(s[i]) || s[i][3] == '2') && has_mirror(s[i])) s[i][5] = '/';
  // h. Cubic: the 4-fold goes to slot 3.
  if (family == 5) {
    if (s[1][1] == '4') s = Slots{s[0], s[2], s[3], s[1], s[4], s[5], s[6], s[7]};
    else if (s[2][1] == '4') s = Slots{s[0], s[3], s[1], s[2], s[4], s[5], s[6], s[7]};
  }

  std::string out;
  auto squeeze = [&](std::initializer_list<int> order) {
    for (int i : order)
      for (char c : s[i])
        if (c != ' ') out += c;
  };
  if (!empty(s[7])) {
    squeeze({7});
  } else if (family == 0) {
    for (int i = 1; i <= 3; ++i)
      if (empty(s[i])) s[i] = kDot;
    squeeze({1, 2, 3});
  } else {
    for (int i : {1, 3, 4, 5, 6})
      if (empty(s[i])) s[i] = kDot;
    auto strip_2slash = [&](int i) {
      if (s[i][3] == '2' && s[i][5] == '/') s[i][3] = s[i][5] = ' ';
    };
    auto drop_lone_dots = [&] {
      if (is_dot(s[5]) && !empty(s[4])) s[5] = kBlank8;
      if (is_dot(s[4]) && !empty(s[5])) s[4] = kBlank8;
    };
    if (family == 2 || family == 3) {
      if (has_rotation(s[3])) {
        strip_2slash(4);
        strip_2slash(5);
      }
      if (family == 3) {
        drop_lone_dots();
        if (s[5] == s[4]) s[5] = kBlank8;
      }
      squeeze({3, 4, 5});
    } else {
      if (family == 1) s[6] = kBlank8;
      drop_lone_dots();
      if (has_rotation(s[3]) || family == 4) {
        s[2] = kBlank8;
        if (has_mirror(s[4])) s[5] = kBlank8;
        else if (has_mirror(s[5])) s[4] = kBlank8;
        if (s[5] == s[4]) s[5] = kBlank8;
      }
      if (is_dot(s[1]) && !empty(s[2])) s[1] = kBlank8;
      if (family == 4) {
        if (has_rotation(s[6])) {
          strip_2slash(4);
          strip_2slash(5);
        }
        squeeze({6, 4, 5});
      } else {
        if (family == 5) {
          if (is_dot(s[1])) s[1] = kBlank8;
          if (s[6][0] == '-' && s[6][1] == '3')
            for (int i : {3, 4, 5})
              if (has_mirror(s[i])) s[i] = "       M";
          if (has_mirror(s[5]) && s[4][3] == '2') {
            s[4] = "       M";
            s[5] = "   2    ";
          }
          if (s[1][3] == '2') {
            if (has_mirror(s[2])) {
              s[1] = "       M";
              s[2] = "   2    ";
            } else if (is_dot(s[3])) {
              s[3] = kBlank8;
            } else if (s[3][1] == '4') {
              if (is_dot(s[4]) || is_dot(s[5])) s[1] = kBlank8;
              if (has_mirror(s[3])) {
                s[3][5] = ' ';
                s[1] = kBlank8;
              }
            }
          }
        }
        squeeze({3, 1, 2, 6, 4, 5});
      }
    }
  }
  return out.substr(0, 8);
}

}  // namespace

void GetSpec::gspspsym() {
  const int family = lattice_family(hall, glat);
  for (int p = nsp - 1; p >= 0; --p) {
    std::vector<Mat3i> site_ops;
    for (int k = 1; k < nsym; ++k)
      if (sp[p].isptab[k] == 1) site_ops.push_back(op[k].rot);
    std::string sym = site_symbol(site_ops, family, nsym == 1);
    sym.resize(8, ' ');
    sp[p].site = std::string(8, ' ') + sym;
  }
}

}  // namespace vq::sg
