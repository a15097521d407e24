// Lattice letters, representatives and SYMM cards of a full operator list.
#include "setup/engine/cifsym.hpp"

#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/units.hpp"

namespace vq::setup {

namespace {

using Rot = std::array<std::array<double, 3>, 3>;

// Rotation elements are compared far more tightly than translations, since they are normally whole
// numbers.
constexpr double rot_tolerance = 1e-6;
// Wide enough for rounded thirds: 0.333 against 1/3 is off by 0.00033 and still matches.
constexpr double trans_tolerance = 1e-3;

// Equality is modulo whole cells, component by component, so 0.9998 and 0 count as the same
// translation.
bool same_translation(const Vec3& a, const Vec3& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (cell_gap(a[i], b[i]) > trans_tolerance) return false;
  }
  return true;
}

// a = sign b, element by element.
bool rot_equal(const Rot& a, const Rot& b, double sign) {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      if (std::fabs(a[i][j] - sign * b[i][j]) >= rot_tolerance) return false;
    }
  }
  return true;
}

bool is_unit(const Rot& a, double sign) { return rot_equal(a, SymOp::identity().rot, sign); }

Vec3 reduced(const Vec3& t) { return {rnormx(t[0]), rnormx(t[1]), rnormx(t[2])}; }

std::string vector_text(const Vec3& v) {
  return ff::format("('(',f6.4,',',f7.4,',',f7.4,')')", v[0], v[1], v[2]);
}

// The centring translations of the lattice types after the null vector.
struct Centring {
  char letter;
  std::vector<Vec3> vectors;
};
// The null vector is left out of each entry, so a lattice with k vectors here has k + 1
// translations in getlatt.
const std::vector<Centring>& centrings() {
  constexpr double h = 0.5, t1 = 1.0 / 3.0, t2 = 2.0 / 3.0;
  static const std::vector<Centring> c = {
      {'I', {{h, h, h}}},
      {'R', {{t2, t1, t1}, {t1, t2, t2}}},
      {'F', {{h, h, 0}, {h, 0, h}, {0, h, h}}},
      {'A', {{0, h, h}}},
      {'B', {{h, 0, h}}},
      {'C', {{h, h, 0}}},
  };
  return c;
}

// t as a fraction of denominator 2, 3, 4 or 6 written with fmt, or as a
// decimal; t in (0, 1).
std::string fraction(double t, const char* fmt) {
  // Denominators rise, so the lowest terms win: 0.5 gives 1/2, not 2/4 or 3/6. The match is tight:
  // 0.333333 gives 1/3, but 0.3333 is written as a decimal.
  for (const int d : {2, 3, 4, 6}) {
    const double num = std::round(t * d);
    if (num >= 1.0 && num < d && std::fabs(t * d - num) < 1e-5) return ff::format(fmt, int(num), d);
  }
  return ff::format("(f9.6)", t);
}

// A translation component brought into [0, 1) (1 - 1e-6 and above counts as 0).
double cell_fraction(double t) {
  // floor also lifts negative values: -0.25 becomes 0.75.
  t -= std::floor(t);
  return t > 1.0 - 1e-6 ? 0.0 : t;
}

constexpr const char* axis_letters = "XYZ";

}  // namespace

// Shortest distance between two coordinates modulo whole cells, from 0 to 0.5. For 0.9998 and
// 0.0001 the difference 0.9997 folds to 0.0003.
double cell_gap(double a, double b) {
  double d = std::fabs(a - b);
  d -= std::floor(d);
  return std::min(d, 1.0 - d);
}

// Operators are read from ops[1] to ops[n]. Call this before cif_representatives, which relies on
// the tlat and nlt stored here.
ListLattice getlatt(SetupModel& s, int n) {
  ListLattice r;
  const auto& ops = s.sym.ops;
  const Vec3 origin{};
  for (int k = 1; k <= n; ++k) {
    const SymOp& o = ops[std::size_t(k)];
    // Only an inversion through the origin counts; one with any other translation leaves centric
    // as it was.
    if (is_unit(o.rot, -1.0) && same_translation(o.trans, origin)) r.centric = 'C';
  }
  if (r.centric == 'A') s.symm.icent = 0;

  // Operators with equal rotations differ by a lattice translation.
  std::vector<Vec3> found = {origin};
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const SymOp& a = ops[std::size_t(i)];
      const SymOp& b = ops[std::size_t(j)];
      if (!rot_equal(a.rot, b.rot, 1.0)) continue;
      const Vec3 d = reduced({b.trans[0] - a.trans[0], b.trans[1] - a.trans[1], b.trans[2] - a.trans[2]});
      // Same rotation and no translation between them means a duplicate, not a centring.
      if (same_translation(d, origin)) {
        throw Error("operators " + std::to_string(i) + " and " + std::to_string(j) +
                    " of the list (the identity counted first) are one and the same operator");
      }
      bool known = false;
      // Each centring vector recurs for many pairs, so it is kept once. With R translations 0,
      // (2/3,1/3,1/3) and (1/3,2/3,2/3), the third minus the second is again (2/3,1/3,1/3) modulo
      // the cell.
      for (const Vec3& f : found) known = known || same_translation(f, d);
      if (!known) found.push_back(d);
    }
  }
  if (found.size() > 1) {
    r.letter = ' ';
    for (const Centring& c : centrings()) {
      // Without the equal count, an F set would also match A, B and C, and the last match would
      // win.
      if (c.vectors.size() + 1 != found.size()) continue;
      bool all = true;
      for (const Vec3& v : c.vectors) {
        bool in = false;
        for (const Vec3& f : found) in = in || same_translation(f, v);
        all = all && in;
      }
      if (all) r.letter = c.letter;
    }
    if (r.letter == ' ') {
      std::string list;
      for (std::size_t k = 1; k < found.size(); ++k) {
        list += ' ';
        list += vector_text(found[k]);
      }
      throw Error("the operators differ by the translations" + list +
                  ", which are not the centring of a lattice P, I, R (obverse), F, A, B or C");
    }
  }
  // Stored only once a letter is settled, so at most four translations arrive here, the null
  // vector first.
  s.sym.tlat = {};
  for (std::size_t k = 0; k < found.size(); ++k) s.sym.tlat[k] = found[k];
  s.sym.nlt = int(found.size());
  r.nlat = int(found.size());
  return r;
}

// Returns the numbers of the operators that the lattice translations, and the inversion if
// centric, cannot generate from those already kept. Operator 1 is taken as the identity without a
// test.
std::vector<int> cif_representatives(const SetupModel& s, int n, bool centric) {
  const auto& ops = s.sym.ops;
  auto in_lattice = [&](const Vec3& d) {
    for (int l = 0; l < s.sym.nlt; ++l) {
      if (same_translation(d, s.sym.tlat[std::size_t(l)])) return true;
    }
    return false;
  };
  std::vector<int> kept = {1};
  for (int k = 2; k <= n; ++k) {
    const SymOp& o = ops[std::size_t(k)];
    if (is_unit(o.rot, 1.0)) continue;
    if (centric && is_unit(o.rot, -1.0)) continue;
    bool copy = false;
    for (const int i : kept) {
      const SymOp& p = ops[std::size_t(i)];
      const Vec3 diff{o.trans[0] - p.trans[0], o.trans[1] - p.trans[1], o.trans[2] - p.trans[2]};
      // Inverting (R, t) gives (-R, -t), so the translations must cancel rather than agree. With
      // (-x, 1/2+y, 1/2-z) kept, (x, 1/2-y, 1/2+z) has the sum (0, 1, 1), a lattice translation,
      // and is dropped.
      const Vec3 sum{o.trans[0] + p.trans[0], o.trans[1] + p.trans[1], o.trans[2] + p.trans[2]};
      if (rot_equal(o.rot, p.rot, 1.0) && in_lattice(diff)) copy = true;
      if (centric && rot_equal(o.rot, p.rot, -1.0) && in_lattice(sum)) copy = true;
      if (copy) break;
    }
    if (!copy) kept.push_back(k);
  }
  return kept;
}

std::vector<std::string> cif_symcards(const SetupModel& s, int n, bool centric) {
  std::vector<std::string> cards;
  const std::vector<int> kept = cif_representatives(s, n, centric);
  // Starts at 1 because kept[0] is the identity, which gets no card.
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const SymOp& o = s.sym.ops[std::size_t(kept[k])];
    std::string buffer;
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) buffer += ",";
      // scout appends, so the rows build up in one buffer, as in "SYMM  - X, 1/2 + Y, 1/2 - Z".
      scout(buffer, o.rot[i], o.trans[i]);
    }
    cards.push_back("SYMM " + buffer);
  }
  return cards;
}

void cif_symout(const SetupModel& s, int n, bool centric, int lun) {
  for (const std::string& card : cif_symcards(s, n, centric)) write_line(lun, card);
}

namespace {

// One row: the translation as a fraction, then each coefficient with its
// sign, its magnitude when it is not 1, and its letter.
void row_text(std::string& buffer, const std::array<double, 3>& coef, double trans, const char* fraction_format,
              const char* plus, const char* minus) {
  const double t = cell_fraction(trans);
  // A zero translation is left out, and a negative one appears as its positive equivalent in the
  // cell.
  if (t >= 1e-6) buffer += fraction(t, fraction_format);
  for (std::size_t j = 0; j < 3; ++j) {
    const double c = coef[j];
    if (std::fabs(c) < 1e-6) continue;
    buffer += c < 0.0 ? minus : plus;
    if (std::fabs(std::fabs(c) - 1.0) >= 1e-6) buffer += ff::format("(f3.1)", std::fabs(c));
    buffer += axis_letters[j];
  }
}

}  // namespace

void scout(std::string& buffer, const std::array<double, 3>& coef, double trans) {
  row_text(buffer, coef, trans, "(i2,'/',i1)", " + ", " - ");
}

// Same row as scout without the blanks, for example 1/2+Y; a leading plus is kept, so x is written
// +X.
void opcif(std::string& buffer, const std::array<double, 3>& coef, double trans) {
  row_text(buffer, coef, trans, "(i1,'/',i1)", "+", "-");
}

std::string symline(const SymOp& op) {
  std::string rows;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) rows += ",";
    std::string row;
    opcif(row, op.rot[i], op.trans[i]);
    rows += row;
  }
  return "SYMM     " + rows;
}

// Translations go out as stored, not reduced to the cell; each row is its translation followed by
// its three coefficients.
std::string numeric_card(const SymOp& op) {
  return ff::format("('SYMM ',3(f10.6,3f6.1,3x))", op.trans[0], op.rot[0], op.trans[1], op.rot[1], op.trans[2],
                    op.rot[2]);
}

}  // namespace vq::setup
