// The constant tables of the site-symmetry program: the generic tensors, the
// 152 oriented site point groups, the restriction codes of the displacement
// tensors with their constraint-line tests, the coordinate tests and the
// multipole keys per site symbol.  Generated into site_tables.cpp by
// tools/site/gen_site_tables.py from the tables of tools/site/.
//
// Components are numbered from 1 in the orders U11 U22 U33 U12 U13 U23;
// C111 C222 C333 C112 C122 C113 C133 C223 C233 C123; D1111 D2222 D3333 D1112
// D1222 D1113 D1333 D2223 D2333 D1122 D1133 D2233 D1123 D1223 D1233.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace vq::site {

extern const std::array<double, 6> generic_u;
extern const std::array<double, 10> generic_c;
extern const std::array<double, 15> generic_d;

// One oriented site point group.
struct SiteRow {
  std::string_view ssym;  // point-group symbol
  int hind;               // 1: hexagonal axes
  std::string_view cor;   // coordinate triplet
  std::string_view b, c, d;
  std::string_view ax1, ax2;  // generators n[u,v,w]
};
extern const std::array<SiteRow, 152> site_rows;

// factor times component comp.
struct Term {
  int comp = 0;
  double factor = 0;
};

// Component lhs equals the sum of the terms (zero when there are none).
struct Relation {
  int lhs = 0;
  int nterms = 0;
  std::array<Term, 2> terms{};
  // |v(lhs) - sum| for the values v (1-based through v[comp-1]).
  template <class V> double residual(const V& v) const {
    double s = v[std::size_t(lhs - 1)];
    for (int k = 0; k < nterms; ++k) s -= terms[std::size_t(k)].factor * v[std::size_t(terms[std::size_t(k)].comp - 1)];
    return s < 0 ? -s : s;
  }
};

// One component of a form: a sum of factors times the components that
// define the form's letters (no terms: the component is 0).
struct FormEntry {
  int nterms = 0;
  std::array<Term, 2> terms{};
};

template <std::size_t N>
struct FormCode {
  std::string_view code;
  std::array<FormEntry, N> form;
};

// B codes: the test (relations, zeros as relations without terms) and the form.
struct UijCode {
  std::string_view code;
  int ntest = 0;
  std::array<Relation, 6> test{};
  std::array<FormEntry, 6> form;
};

// D codes: zeros and relations.
struct RelationCode {
  std::string_view code;
  int nrel = 0;
  std::array<Relation, 14> rel{};
};

// A constraint-line test: the relation, the components that must not be zero
// (the gate), and the line with %d for the atom number.
struct LineTest {
  Relation relation;
  int nnonzero = 0;
  std::array<int, 3> nonzero{};
  std::string_view line;
};

extern const std::array<UijCode, 29> uij_codes;
extern const std::array<LineTest, 13> uij_lines;
extern const std::array<FormCode<10>, 77> cijk_codes;
extern const std::array<LineTest, 50> cijk_lines;
extern const std::array<RelationCode, 39> dijkl_codes;
extern const std::array<LineTest, 63> dijkl_lines;

// A coordinate test: two components (1..3) and the forms they must have.
struct CoordinateTest {
  int first;
  std::string_view first_form;
  int second;
  std::string_view second_form;
  std::string_view line;
};
extern const std::array<CoordinateTest, 13> coordinate_lines;

// Multipole key (30 characters) and axis codes of an oriented site symbol;
// constraint: the cubic site whose hexadecapoles carry the cubic relation.
struct MultipoleEntry {
  std::string_view symbol;
  std::string_view key;
  int code1, code2;
  bool constraint;
};
extern const std::vector<MultipoleEntry> multipole_keys_low;
extern const std::vector<MultipoleEntry> multipole_keys_tetragonal;
extern const std::vector<MultipoleEntry> multipole_keys_trigonal;
extern const std::vector<MultipoleEntry> multipole_keys_hexagonal;
extern const std::vector<MultipoleEntry> multipole_keys_cubic;

}  // namespace vq::site
