// The constraint engine: restriction codes, refinement flags and constraint
// lines of the displacement tensors and coordinates of a special position.
#include "setup/site/constraints.hpp"

#include <cmath>
#include <cstdio>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/site/site_tables.hpp"

namespace vq::site {

namespace {

// Every %d in a table line becomes the atom number; a % followed by anything else is copied as it
// stands. The line is never used as a printf format.
std::string with_atom(std::string_view line, int n) {
  std::string out;
  const std::string num = std::to_string(n);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == 'd') {
      out += num;
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Component numbers in the tables start at 1, hence the - 1. An entry without terms gives 0, which
// is how a form states that a component vanishes.
template <std::size_t N>
double form_value(const FormEntry& e, const std::array<double, N>& v) {
  double s = 0.0;
  for (int k = 0; k < e.nterms; ++k) s += e.terms[std::size_t(k)].factor * v[std::size_t(e.terms[std::size_t(k)].comp - 1)];
  return s;
}

// Each component is compared with the value the form computes for it from the same tensor. A
// component defined as itself always passes, one without terms must be zero within tol, and the
// others must follow from the components they name.
template <std::size_t N>
bool matches_form(const std::array<FormEntry, N>& form, const std::array<double, N>& v, double tol) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::fabs(v[i] - form_value(form[i], v)) > tol) return false;
  }
  return true;
}

// True when the relation holds whatever values the form's letters take:
// tried with letters of unrelated values.
bool belongs_to_form(const Relation& r, const std::array<FormEntry, 6>& form) {
  // The letters have no simple ratios between them, so a relation that holds for them comes from
  // the form and not from a chance equality of the numbers.
  static constexpr std::array<double, 6> letters = {1.13, 2.71, 3.37, 5.19, 7.23, 11.41};
  std::array<double, 6> v{};
  // A component that defines a letter takes the letter's value.
  for (std::size_t i = 0; i < 6; ++i) {
    if (form[i].nterms == 1 && form[i].terms[0].comp == int(i) + 1 && form[i].terms[0].factor == 1.0) v[i] = letters[i];
  }
  // The values are replaced in place, so an entry should refer only to components that define a
  // letter: those were set above and keep their value here.
  for (std::size_t i = 0; i < 6; ++i) v[i] = form_value(form[i], v);
  return r.residual(v) <= 1e-9;
}

}  // namespace

// The symbol is cut to six characters before dots and blanks are dropped, so 2.mm becomes 2mm and
// then mm2. Different orientations of one group thus share the spelling used for the table lookup.
std::string alignssym(std::string_view symbol) {
  std::string s;
  for (char ch : symbol.substr(0, 6)) {
    if (ch != '.' && ch != ' ') s += ch;
  }
  if (s == "2mm" || s == "m2m") return "mm2";
  if (s == "-4m2") return "-42m";
  if (s == "-62m") return "-6m2";
  if (s == "m-3") return "m3";  // the table spells that group m3
  return s;
}

// Returns the 1-based number of the first row that agrees in the symbol and all three tensor
// codes, or 0 when there is none. The rule matters only for lhex != 0, where own_axes demands hind
// == 1 and any_row admits every row; otherwise only rows with hind == 0 qualify.
int find_site_row(std::string_view symbol, std::string_view b, std::string_view c, std::string_view d, int lhex,
                  Eligible rule) {
  const std::string aligned = alignssym(symbol);
  for (std::size_t r = 0; r < site_rows.size(); ++r) {
    const SiteRow& row = site_rows[r];
    const bool ok = lhex != 0 ? (rule == Eligible::any_row || row.hind == 1) : row.hind == 0;
    if (!ok) continue;
    if (row.b == trimmed(b) && row.c == trimmed(c) && row.d == trimmed(d) && row.ssym == aligned) return int(r) + 1;
  }
  return 0;
}

// The first code whose tests all hold is returned. A tensor that obeys strict relations obeys
// looser ones too, so the order of uij_codes decides the answer and must not be changed lightly.
// B29 is the result when no code fits.
std::string gettableentryuij(const std::array<double, 6>& u, double tol) {
  for (const UijCode& code : uij_codes) {
    bool ok = true;
    for (int k = 0; k < code.ntest && ok; ++k) ok = code.test[std::size_t(k)].residual(u) <= tol;
    if (ok) return std::string(code.code);
  }
  return "B29";
}

// Here a code is a complete form that all ten components must match, not a list of separate
// relations; again the first match wins, and C76 is the result when none fits.
std::string gettableentrycijk(const std::array<double, 10>& c, double tol) {
  for (const auto& code : cijk_codes) {
    if (matches_form(code.form, c, tol)) return std::string(code.code);
  }
  return "C76";
}

std::string gettableentrydijkl(const std::array<double, 15>& d, double tol) {
  for (const RelationCode& code : dijkl_codes) {
    bool ok = true;
    for (int k = 0; k < code.nrel && ok; ++k) ok = code.rel[std::size_t(k)].residual(d) <= tol;
    if (ok) return std::string(code.code);
  }
  return "D39";
}

// Fills key[4..9], 0 for a component that vanishes within tol and 1 for one to refine, finds the
// code, and then collects the lines for relations between the components that remain.
std::vector<std::string> uij_constraints(const std::array<double, 6>& u, int n, KeyRow& key, std::string& code,
                                         double tol) {
  for (int k = 1; k <= 6; ++k) key[std::size_t(3 + k)] = std::fabs(u[std::size_t(k - 1)]) <= tol ? 0 : 1;
  code = gettableentryuij(u, tol);
  // The code just found needs its own entry in uij_codes, B29 included, because the loop below
  // reads form->form.
  const UijCode* form = nullptr;
  for (const UijCode& c : uij_codes) {
    if (c.code == code) form = &c;
  }
  auto nonzero = [&](int comp) { return std::fabs(u[std::size_t(comp - 1)]) > tol; };
  std::vector<std::string> lines;
  for (std::size_t t = 0; t < uij_lines.size(); ++t) {
    // The stops go by position in uij_lines, so a line inserted in the table shifts them. The
    // first three lines are always tried; the next ones need some value in components 4 to 6, and
    // those from the twelfth on need at least two of the three to be nonzero.
    if (t == 3 && std::fabs(u[3]) + std::fabs(u[4]) + std::fabs(u[5]) <= tol) break;
    if (t == 11 && int(nonzero(4)) + int(nonzero(5)) + int(nonzero(6)) < 2) break;
    const LineTest& test = uij_lines[t];
    bool gate = true;
    for (int k = 0; k < test.nnonzero; ++k) gate = gate && nonzero(test.nonzero[std::size_t(k)]);
    // A relation that merely happens to hold for these numbers is not enough: it must also follow
    // from the form of the code, or the refinement would be tied by a constraint that symmetry
    // does not ask for.
    if (test.relation.residual(u) <= tol && gate && belongs_to_form(test.relation, form->form)) {
      lines.push_back(with_atom(test.line, n));
    }
  }
  return lines;
}

// Works like uij_constraints on key[10..19], but without the test against the form: a line is kept
// on its relation, its list of nonzero components and the extra conditions below.
std::vector<std::string> cijk_constraints(const std::array<double, 10>& c, int n, KeyRow& key, std::string& code,
                                          double tol) {
  for (int k = 1; k <= 10; ++k) key[std::size_t(9 + k)] = std::fabs(c[std::size_t(k - 1)]) <= tol ? 0 : 1;
  code = gettableentrycijk(c, tol);
  auto zero = [&](int comp) { return std::fabs(c[std::size_t(comp - 1)]) <= tol; };
  // C111 C222 C112 C122 by their numbers.
  const double c111 = c[0], c222 = c[1], c112 = c[3], c122 = c[4];
  std::vector<std::string> lines;
  for (std::size_t t = 0; t < cijk_lines.size(); ++t) {
    const LineTest& test = cijk_lines[t];
    if (test.relation.residual(c) > tol) continue;
    bool ok = true;
    for (int k = 0; k < test.nnonzero; ++k) ok = ok && !zero(test.nonzero[std::size_t(k)]);
    if (t == 47 || t == 48) ok = ok && std::fabs(c111 + c222) > tol;  // C111 = -C222 does not hold
    // The line is dropped when C111 = -2 C122 or C111 = C112 already holds.
    if (t == 49) ok = ok && std::fabs(c111 + 2.0 * c122) > tol && std::fabs(c111 - c112) > tol;
    if (ok) lines.push_back(with_atom(test.line, n));
  }
  return lines;
}

// The flags go to key[20..34], the last block after those of the coordinates, Uij and Cijk.
std::vector<std::string> dijkl_constraints(const std::array<double, 15>& d, int n, KeyRow& key, std::string& code,
                                           double tol) {
  for (int k = 1; k <= 15; ++k) key[std::size_t(19 + k)] = std::fabs(d[std::size_t(k - 1)]) <= tol ? 0 : 1;
  code = gettableentrydijkl(d, tol);
  auto v = [&](int comp) { return d[std::size_t(comp - 1)]; };
  auto nz = [&](int comp) { return std::fabs(v(comp)) > tol; };
  auto differs = [&](double a, double b) { return std::fabs(a - b) > tol; };
  // Component numbers.
  enum { d1111 = 1, d2222, d3333, d1112, d1222, d1113, d1333, d2223, d2333, d1122, d1133, d2233, d1123, d1223, d1233 };
  std::vector<std::string> lines;
  for (std::size_t t = 0; t < dijkl_lines.size(); ++t) {
    const LineTest& test = dijkl_lines[t];
    if (test.relation.residual(d) > tol) continue;
    bool ok = true;
    for (int k = 0; k < test.nnonzero; ++k) ok = ok && nz(test.nonzero[std::size_t(k)]);
    // The case numbers count table lines from 1. These cases assign ok afresh, so for them the
    // conditions written here replace the table's list of nonzero components.
    switch (t + 1) {
      case 48: ok = differs(v(d1112), 0.5 * v(d2222)) && nz(d1122) && nz(d2222) && nz(d1112); break;
      case 49: ok = differs(v(d1222), 0.5 * v(d1111)) && nz(d1122) && nz(d1111) && nz(d1222); break;
      case 50:
        ok = differs(v(d2223), v(d1113)) && differs(v(d2223), -v(d1113)) && v(d1111) - v(d2222) != 0.0 && nz(d1123);
        break;
      case 51: ok = differs(v(d2223), -v(d1113)) && nz(d1223) && nz(d1113) && nz(d2223); break;
      case 52: ok = differs(v(d1123), 0.5 * v(d1113)) && nz(d1223) && nz(d1123) && nz(d1113); break;
      default: break;
    }
    if (ok) lines.push_back(with_atom(test.line, n));
  }
  return lines;
}

// Splits a triplet such as x,2x,0 into x, 2x and 0: the 0 clears key[3], and the pair x, 2x is
// looked up in coordinate_lines. An empty triplet fixes nothing and yields no lines, so the
// coordinates stay free except for the polar axes of atom 1.
std::vector<std::string> xyz_constraints(std::string_view triplet, int n, KeyRow& key,
                                         const std::array<int, 3>& polarkey) {
  key[1] = key[2] = key[3] = 1;
  // The three components, each cut to three characters.
  std::string work = padded(triplet, 30);
  std::array<std::string, 3> comp;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t comma = work.find(',');
    comp[i] = comma == std::string::npos ? std::string() : trimmed(work.substr(0, std::min<std::size_t>(comma, 3)));
    if (comma != std::string::npos) {
      // The component just read and its comma are blanked and the leading blanks removed, so the
      // next one starts at column 0.
      work.replace(0, comma + 1, comma + 1, ' ');
      work.erase(0, work.find_first_not_of(' ') == std::string::npos ? work.size() : work.find_first_not_of(' '));
    }
  }
  comp[2] = trimmed(work.substr(0, 3));
  int fixed = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (comp[i] == "0") {
      key[i + 1] = 0;
      ++fixed;
    }
  }
  // On a polar axis the origin is arbitrary, and holding the coordinate of a single atom is enough
  // to fix it; a polarkey of 0 therefore acts on atom 1 only.
  if (n == 1) {
    for (std::size_t i = 0; i < 3; ++i) key[i + 1] *= polarkey[i];
  }
  std::vector<std::string> lines;
  // With two or three coordinates fixed there is no pair of free ones left to relate; the flags
  // are already set by then.
  if (fixed > 1) return lines;
  for (const CoordinateTest& t : coordinate_lines) {
    // The forms are compared as text, so the triplet must be spelled exactly as in the table.
    if (comp[std::size_t(t.first - 1)] == t.first_form && comp[std::size_t(t.second - 1)] == t.second_form) {
      lines.push_back(with_atom(t.line, n));
    }
  }
  return lines;
}

// An empty result means that no row was found, which xyz_constraints treats as a position without
// restrictions.
std::string lookupcor(const Symm& s, std::string_view symbol, std::string_view b, std::string_view c,
                      std::string_view d) {
  const int row = find_site_row(symbol, b, c, d, s.lhex, Eligible::own_axes);
  return row == 0 ? std::string() : std::string(site_rows[std::size_t(row - 1)].cor);
}

// Each line goes both to the listing and to the model's constraints; the title is added only ahead
// of the first line, so an atom without constraints leaves no trace.
void getuijconstraints(Model& m, const std::array<double, 6>& u, int n, KeyRow& key, std::string& code,
                       const std::string& label) {
  const std::vector<std::string> lines = uij_constraints(u, n, key, code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    write_line(m.out, lines[i]);
    if (i == 0) m.add_constraint("! Required constraints on Uij parameters for " + padded(label, 8));
    m.add_constraint(lines[i]);
  }
}

// Unlike the Uij lines, these go to m.out2 and not to the model's constraints. count is raised but
// never reset here, so it can run over several atoms; the title is not counted.
void getcijkconstraints(Model& m, const std::array<double, 10>& c, int n, KeyRow& key, std::string& code, int& count) {
  const std::vector<std::string> lines = cijk_constraints(c, n, key, code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    write_line(m.out, lines[i]);
    if (i == 0) write_line(m.out2, "! Required constraints on Cijk parameters");
    write_line(m.out2, lines[i]);
    ++count;
  }
}

void getdijklconstraints(Model& m, const std::array<double, 15>& d, int n, KeyRow& key, std::string& code,
                         int& count) {
  const std::vector<std::string> lines = dijkl_constraints(d, n, key, code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    write_line(m.out, lines[i]);
    if (i == 0) write_line(m.out2, "! Required constraints on Dijkl parameters");
    write_line(m.out2, lines[i]);
    ++count;
  }
}

void getxyzconstraints(Model& m, const Symm& s, int n, KeyRow& key, std::string_view triplet, const std::string& label) {
  const std::vector<std::string> lines = xyz_constraints(triplet, n, key, s.polarkey);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    write_line(m.out, lines[i]);
    if (i == 0) m.add_constraint("! Required constraints on positional parameters for " + padded(label, 8));
    m.add_constraint(lines[i]);
  }
}

// The order is fixed by what each step needs: the tensors give the codes b, c and d, the codes
// together with the symbol find the table row, and the row gives the triplet for the coordinates.
SiteResult analyse_site(const std::vector<Mat3>& rotations, std::string_view symbol, int lhex, int n,
                        const std::array<int, 3>& polarkey) {
  SiteResult r;
  r.symbol = alignssym(symbol);
  r.tensors = invariant_tensors(rotations);
  r.key.fill(1);
  // None of the four constraint calls writes slot 0, so it stays 0; between them they set slots 1
  // to 34.
  r.key[0] = 0;
  r.uij_lines = uij_constraints(r.tensors.u, n, r.key, r.b);
  r.cijk_lines = cijk_constraints(r.tensors.c, n, r.key, r.c);
  r.dijkl_lines = dijkl_constraints(r.tensors.d, n, r.key, r.d);
  const int row = find_site_row(symbol, r.b, r.c, r.d, lhex, Eligible::own_axes);
  r.triplet = row == 0 ? std::string() : std::string(site_rows[std::size_t(row - 1)].cor);
  r.xyz_lines = xyz_constraints(r.triplet, n, r.key, polarkey);
  return r;
}

}  // namespace vq::site
