// Hall-symbol parser and group generation (Hall's explicit-origin notation,
// S. R. Hall, Acta Cryst. A37 (1981) 517; International Tables Vol. B, 1.4).
//
// Generators are 4x4 integer matrices in twelfths (rotation block 12·R,
// translation column in twelfths, last row 0 0 0 12), so the closure is exact.
#include <algorithm>

#include "common/fortran_format.hpp"
#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::sg {
namespace {

using vq::ff::format;

// Messages of the parser, by their edit descriptors.
constexpr const char* kFmt1670 =
    "(' ++ERROR++SGHALL++1670++ ILLEGAL CHARACTER: ',A1,                ' IN COLUMN ',I2)";
constexpr const char* kFmt1600 = "(' ++ERROR++SGHALL++1600++ UNRECOGNISED LATTICE TYPE ',      A1)";
constexpr const char* kFmt2010 = "(' ++ERROR++SGHALL++2010++ ILLEGAL ROTATION CHARACTER '      ,A1)";
constexpr const char* kFmt1639 = "(' ++ERROR++SGHALL++1639++ UNABLE TO ASSIGN IMPLICIT ',      'AXIS.')";
constexpr const char* kFmt1660 = "(' ++ERROR++SGHALL++1660++ ILLEGAL SCREW AXIS SYMBOL ',      A1)";
constexpr const char* kFmt200 =
    "(' ++DEBUG++SGHALL++200++  ILLEGAL CONSTRUCTION AT',              ' CHARACTER ',A1,' IN COL.',I3)";
constexpr const char* kFmtPure = "('++SGHALL++ERROR: MATRICES RELATED BY PURE TRANSLATION.')";
constexpr const char* kFmtGenerated = "('++SGHALL++ERROR: ',I5,' MATRICES GENERATED,',I5,                ' EXPECTED')";
constexpr const char* kFmtSymd = "('ERROR IN SYMD : MORE SYM OPS THAN ALLOWED (48)')";
constexpr const char* kFmtGrmult =
    "(' ++ERROR++GRMULT++1000++ NO MATCH FOR PRODUCT OF'          ,' SYMMETRY OPERATORS ',2I3)";
using Gen = std::array<std::array<int, 4>, 4>;

// Symbol characters and their codes 1..29 (position + 1).
constexpr std::string_view kChars = "123456PRABCIFNUVWD -XYZ*'\"(0H";
enum Code { kBlank = 19, kMinus = 20, kX = 21, kY = 22, kZ = 23, kStar = 24, kQuote = 25,
            kDquote = 26, kParen = 27, kZero = 28, kH = 29 };

// The 20 rotation matrices of Hall's notation (rows = images of x, y, z).
constexpr std::array<Mat3i, 20> kRot = {{
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},     // 1
    {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},   // 2x
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},   // 2y
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},   // 2z
    {{{1, 0, 0}, {0, 0, -1}, {0, 1, -1}}},   // 3x
    {{{-1, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},   // 3y
    {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}},   // 3z
    {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},    // 4x
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},    // 4y
    {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},    // 4z
    {{{1, 0, 0}, {0, 1, -1}, {0, 1, 0}}},    // 6x
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 1}}},    // 6y
    {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}},    // 6z
    {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},     // 3*
    {{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},  // 2'x
    {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}},  // 2'y
    {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},  // 2'z
    {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},    // 2"x
    {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},    // 2"y
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},    // 2"z
}};

// Matrix number (1..20) for axis direction 1..3 and rotation kind 1..9
// (1..6 the order, 7 '*', 8 ''', 9 '"'); 0 for kind 5.
int select_matrix(int axis, int kind) {
  switch (kind) {
    case 1: return 1;
    case 2: return 1 + axis;
    case 3: return 4 + axis;
    case 4: return 7 + axis;
    case 6: return 10 + axis;
    case 7: return 14;
    case 8: return 14 + axis;
    case 9: return 17 + axis;
    default: return 0;
  }
}

// Translation letters in twelfths.
bool letter_translation(char c, std::array<int, 3>& t) {
  switch (c) {
    case 'A': t = {6, 0, 0}; return true;
    case 'B': t = {0, 6, 0}; return true;
    case 'C': t = {0, 0, 6}; return true;
    case 'N': t = {6, 6, 6}; return true;
    case 'U': t = {3, 0, 0}; return true;
    case 'V': t = {0, 3, 0}; return true;
    case 'W': t = {0, 0, 3}; return true;
    case 'D': t = {3, 3, 3}; return true;
    default: return false;
  }
}

int mod12(int v) { return ((v % 12) + 12) % 12; }

bool same_rotation(const Gen& a, const Gen& b) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      if (a[i][k] != b[i][k]) return false;
  return true;
}

Gen product(const Gen& a, const Gen& b) {
  Gen c{};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) c[i][k] += a[i][j] * b[j][k];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) c[i][k] /= 12;  // exact: rotation blocks are 12·integer
  for (int i = 0; i < 3; ++i) c[i][3] = mod12(c[i][3]);
  c[3] = {0, 0, 0, 12};
  return c;
}

}  // namespace

void GetSpec::gsphall(std::string_view symbol) {
  gsperrors = 0;
  gspinit();
  hall = fit(symbol, 80);
  for (char& c : hall)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  gspsghall();
  if (nsym > 0 && !gspgrmult()) {
    gspputerrormessage("Error in gspGRMULT");
    nsym = 0;
  }
}

void GetSpec::gspsghall() {
  std::array<Gen, 50> gen{};
  gen[0] = {{{12, 0, 0, 0}, {0, 12, 0, 0}, {0, 0, 12, 0}, {0, 0, 0, 12}}};
  int cnt = 1;
  nsym = 1;
  nlt = 1;
  tu[0] = {0, 0, 0};
  gcent = fit("N", 8);
  glat = std::string(8, ' ');
  std::array<int, 3> shift{};

  int lattice = 0, order = 0, kind = 0, axis = 0, prev_axis = 0, prev_class = 0, sign = 12;
  std::array<int, 3> acc{};

  // Fills the pending generator; false for a plain 1 with a translation.
  auto complete = [&] {
    // A plain 1 opens no generator (only -1 does): it adds nothing, and a
    // translation on it would be a pure translation written over the
    // operator before it (the identity in "P 1c").
    const bool plain_one = kind == 1 && sign == 12;
    const bool pure = plain_one && (mod12(acc[0]) != 0 || mod12(acc[1]) != 0 || mod12(acc[2]) != 0);
    if (!plain_one) {
      const Mat3i& m = kRot[select_matrix(axis, kind) - 1];
      Gen& g = gen[cnt - 1];
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) g[i][k] = sign * m[i][k];
        g[i][3] = mod12(acc[i]);
      }
      g[3] = {0, 0, 0, 12};
    }
    acc = {};
    nsym *= order;
    prev_class = order <= 3 ? order : order / 2;
    order = 0;
    return !pure;
  };
  auto add_lattice = [&](const Vec3i& v) { tu[nlt++] = v; };

  const std::string& s = hall;
  int col = 0;  // 0-based column being read
  bool done = false;
  for (; col < 15 && !done; ++col) {
    const char c = s[col];
    const auto pos = kChars.find(c);
    if (pos == std::string_view::npos) {
      fail(format(kFmt1670, std::string(1, c), col + 1));
      return;
    }
    const int code = static_cast<int>(pos) + 1;
    if (code == kBlank) {
      if (order != 0) {
        if (!complete()) {
          fail(format(kFmtPure));
          return;
        }
        if (col + 1 >= 80 || s[col + 1] == ' ') {
          done = true;
          continue;
        }
        prev_axis = axis;
        kind = 0;
        axis = 0;
        sign = 12;
      }
      continue;
    }
    if (code == kParen) {
      // Origin shift: three single-digit components in twelfths.
      int k = 0, sgn = 1, j = col + 1;
      for (; j < 80 && k < 3; ++j) {
        const char d = s[j];
        if (d == '-') {
          sgn = -1;
        } else if (d >= '0' && d <= '6') {
          shift[k++] = sgn * (d - '0');
          sgn = 1;
        } else if (d == 'H') {
          break;
        } else {
          fail(format(kFmt1670, std::string(1, d), j + 1));
          return;
        }
      }
      col = j;
      done = true;
      break;
    }
    if (lattice == 0) {
      switch (c) {
        case '-': gcent = fit("C", 8); break;
        case 'P': lattice = 1; glat = fit("P", 8); break;
        case 'R': lattice = 2; glat = fit("H", 8); add_lattice({8, 16, 16}); add_lattice({16, 8, 8}); break;
        case 'A': lattice = 3; glat = fit("A", 8); add_lattice({0, 12, 12}); break;
        case 'B': lattice = 4; glat = fit("B", 8); add_lattice({12, 0, 12}); break;
        case 'C': lattice = 5; glat = fit("C", 8); add_lattice({12, 12, 0}); break;
        case 'I': lattice = 6; glat = fit("I", 8); add_lattice({12, 12, 12}); break;
        case 'F':
          lattice = 7;
          glat = fit("F", 8);
          add_lattice({0, 12, 12});
          add_lattice({12, 0, 12});
          add_lattice({12, 12, 0});
          break;
        default:
          fail(format(kFmt1600, std::string(1, c)));
          return;
      }
      continue;
    }
    if (code == kMinus) {
      // The sign comes before the order: "1d-" would turn the pending
      // rotation into an improper one after its generator slot was chosen.
      if (order != 0) {
        fail(format(kFmt1670, std::string(1, c), col + 1));
        return;
      }
      sign = -12;
      continue;
    }
    if (order == 0) {
      // A new rotation starts with its order.  Order 5 has no matrix.
      if (code > 6 || code == 5) {
        fail(format(kFmt2010, std::string(1, c)));
        return;
      }
      const int k = code;
      if (k == 1) {
        if (sign == -12) {
          ++cnt;
          nsym *= 2;
        }
        order = 1;
        kind = 1;
        axis = 3;
        continue;
      }
      if (prev_class == 0) {
        kind = k;
        axis = 3;
      } else if (k == 2 && prev_class == 2) {
        kind = 2;
        axis = 1;
      } else if (k == 2 && prev_class == 3) {
        kind = 8;
        axis = prev_axis;
      } else if (k == 3) {
        kind = 7;
        axis = prev_axis != 0 ? prev_axis : 1;
      } else {
        fail(format(kFmt1639));
        return;
      }
      if (++cnt > 50) {
        fail(format(kFmtGenerated, cnt, nsym));
        return;
      }
      order = k;
      continue;
    }
    // A rotation is pending: axis, kind, screw subscript or translation letters.
    if (code == kX || code == kY || code == kZ) {
      axis = code - kX + 1;
    } else if (code == kStar || code == kQuote || code == kDquote) {
      kind = 7 + (code - kStar);
      if (prev_axis != 0) {
        axis = prev_axis;
      } else if (code == kStar) {
        axis = 1;
      } else {
        // A primed axis needs the direction of an earlier rotation.
        fail(format(kFmt1639));
        return;
      }
    } else if (code >= 1 && code <= 6) {
      if (code >= kind) {
        fail(format(kFmt1660, std::string(1, c)));
        return;
      }
      acc[axis - 1] += 12 * code / order;
    } else if (std::array<int, 3> t{}; letter_translation(c, t)) {
      for (int i = 0; i < 3; ++i) acc[i] += t[i];
    } else if (c == 'P' || c == 'R' || c == 'I' || c == 'F') {
      // ignored, as in Hall's own parser
    } else {
      fail(format(kFmt1670, std::string(1, c), col + 1));
      return;
    }
  }
  if (order != 0 || lattice == 0) {
    const char before = col > 0 ? s[col - 1] : ' ';
    fail(format(kFmt200, std::string(1, before), col + 1));
    return;
  }

  // A generator repeating an earlier rotation adds nothing (or, in a P lattice
  // with another translation, a pure translation); the closure below treats
  // products the same way.
  for (int k = 2; k <= cnt; ++k)
    for (int e = 1; e < k; ++e) {
      if (!same_rotation(gen[k - 1], gen[e - 1])) continue;
      if (lattice == 1 && (gen[k - 1][0][3] != gen[e - 1][0][3] || gen[k - 1][1][3] != gen[e - 1][1][3] ||
                           gen[k - 1][2][3] != gen[e - 1][2][3])) {
        fail(format(kFmtPure));
        return;
      }
      std::copy(gen.begin() + k, gen.begin() + cnt, gen.begin() + k - 1);
      --cnt;
      --k;
      break;
    }

  // Closure: products of generators until no new rotation appears.  A lattice
  // translation never enters: one operator is kept per distinct rotation.
  if (cnt >= 2) {
    for (int i = 2; i <= cnt; ++i) {
      const int before = cnt;
      for (int j = i; j <= cnt; ++j) {
        const Gen p = product(gen[i - 1], gen[j - 1]);
        bool found = false;
        for (int k = 1; k <= cnt; ++k) {
          if (!same_rotation(gen[k - 1], p)) continue;
          found = true;
          if (lattice == 1 && (gen[k - 1][0][3] != p[0][3] || gen[k - 1][1][3] != p[1][3] ||
                               gen[k - 1][2][3] != p[2][3])) {
            fail(format(kFmtPure));
            return;
          }
          break;
        }
        if (!found) {
          if (cnt >= msymmax) {  // symbols mixing incompatible axes never close
            fail(format(kFmtGenerated, cnt + 1, nsym));
            return;
          }
          gen[cnt++] = p;
        }
      }
      if (cnt == before && cnt >= nsym) break;
    }
  }

  // Group operators with the same pattern of zero elements together.
  auto zero_pattern_fits = [&](const Gen& x, const Gen& ref) {
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        if (ref[i][k] == 0 && x[i][k] != 0) return false;
    return true;
  };
  for (int c = 2; c <= cnt; ++c)
    for (int x = c; x <= cnt; ++x)
      if (zero_pattern_fits(gen[x - 1], gen[c - 2])) {
        std::swap(gen[x - 1], gen[c - 1]);
        break;
      }

  if (cnt > nsym) {
    fail(format(kFmtGenerated, cnt, nsym));
    return;
  }
  // Redundant generators give fewer operators than the product of the orders;
  // the group is what the closure produced.
  nsym = cnt;

  for (int n = 0; n < cnt; ++n)
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) op[n].rot[i][k] = gen[n][i][k] / 12;
      op[n].tr[i] = gen[n][i][3] * (TDEN / 12);
    }

  // Origin shift: t(e) += 2·shift(e) along axes the rotation reverses.
  for (int n = 0; n < cnt; ++n)
    for (int e = 0; e < 3; ++e)
      if (op[n].rot[e][e] < 0) {
        int& t = op[n].tr[e];
        t += 2 * shift[e] * (TDEN / 12);
        if (t >= TDEN) t -= TDEN;
        if (t < 0) t += TDEN;
      }

  if (gcent[0] == 'C') {
    gspsymd();
    if (nsym == 0) return;
  }
  gspsymsx(nsym);
}

void GetSpec::gspsymd() {
  if (2 * nsym > msymmax) {
    fail(format(kFmtSymd));
    return;
  }
  for (int k = 0; k < nsym; ++k) {
    SymOp& inv = op[nsym + k];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inv.rot[i][j] = -op[k].rot[i][j];
    inv.tr = op[k].tr;
  }
  nsym *= 2;
}

bool GetSpec::gspgrmult() {
  for (int i = 0; i < nsym; ++i)
    for (int j = 0; j < nsym; ++j) {
      const Mat3i r = matmul(op[j].rot, op[i].rot);
      int k = 0;
      while (k < nsym && op[k].rot != r) ++k;
      if (k == nsym) {
        error_flag = 1;
        errmess = fit(format(kFmtGrmult, i + 1, j + 1), 80);
        return false;
      }
      mult[i][j] = k + 1;
    }
  return true;
}

}  // namespace vq::sg
