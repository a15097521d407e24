// Multipole keys and axis codes of a site symbol, and the dummy atoms that
// carry the local axes of an atom on a special position.
#include <cmath>

#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/site_tables.hpp"
#include "setup/site/special.hpp"

namespace vq::site {

// Looks the symbol up in the key list of the crystal system, stores its two axis codes, and places
// the dummies from them before it returns the key. A symbol missing from the list ends the run.
std::string getmultipolekeys(Model& m, const Symm& s, int isp, std::string_view symbol, const std::string& label) {
  const std::vector<MultipoleEntry>& list = s.icryst == 4   ? multipole_keys_tetragonal
                                            : s.icryst == 5 ? multipole_keys_trigonal
                                            : s.icryst == 6 ? multipole_keys_hexagonal
                                            : s.icryst == 7 ? multipole_keys_cubic
                                                            : multipole_keys_low;
  const std::string sym = trimmed(symbol);
  for (const MultipoleEntry& e : list) {
    if (e.symbol != sym) continue;
    m.spaxes(isp, 1) = e.code1;
    m.spaxes(isp, 2) = e.code2;
    if (e.constraint) {
      // The one cubic invariant of the hexadecapoles ties P(4,4+) to P(4,0).
      const int n = m.spatno(isp);
      const std::string head = ff::format("('! Required constraint on multipole populations for ',a)", padded(label, 8));
      const std::string line = ff::format("('CON 1.0 H4+/',i0,' -',f7.5,' H0/',i0,' = 0.0')", n, cubic_h44_ratio, n);
      write_line(m.out, head);
      write_line(m.out, line);
      m.add_constraint(head);
      m.add_constraint(line);
      // Replaces the codes of the list by c and b, and does so before the dummies are placed, as
      // defloca reads them.
      m.spaxes(isp, 1) = 3;
      m.spaxes(isp, 2) = 2;
    }
    if (s.icryst >= 4 && s.icryst <= 7) {
      deflocb(m, s, isp);
    } else {
      defloca(m, s, isp);
    }
    return std::string(e.key);
  }
  fatal("* * * ERROR: Unrecognised site symmetry: " + padded(sym, 6) + " of atom " + trimmed(label));
}

// The sign of the code plays no part; a code without a direction gives the zero vector.
Vec3 getstandardvec(int code) {
  switch (std::abs(code)) {
    case 1: case 4: case 6: case 8: case 10: return {1, 0, 0};
    case 2: return {0, 1, 0};
    case 3: return {0, 0, 1};
    case 5: case 12: return {1, 1, 0};
    case 7: case 9: return {1, -1, 0};
    case 11: return {1, 1, 1};
    default: return {0, 0, 0};
  }
}

// Reverses a direction only when its components are all 0 or -1: (-1,0,-1) becomes (1,0,1), while
// (1,-1,0) stays.
void normalisevec(std::array<int, 3>& t) {
  bool negative = false;
  for (int x : t) {
    if (x != 0 && x != -1) return;
    negative = negative || x == -1;
  }
  if (negative) {
    for (int& x : t) x = -x;
  }
}

// Carries the standard axis directions to the observed position with a matrix made from the
// inverse of the second operator and the first one. An operator number outside 1..nrx counts as
// the identity.
void local_directions(Model& m, const Symm& s, int isp) {
  auto rot = [&](int g) { return g >= 1 && g <= s.nrx() ? s.getrotmat1(g) : Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; };
  const Mat3 r1 = rot(m.sprot(isp, 1)), r2 = rot(m.sprot(isp, 2));
  Mat3 inv{};
  double det = 0.0;
  smi3(r2, inv, det);
  if (det == 0.0) fatal(" * * * FATAL ERROR in VQSITE: Zero determinant in matrix inversion SMI3 !!");
  const Mat3 mm = double_(inv, r1);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) m.sprmat(isp, i, j) = mm[std::size_t(i - 1)][std::size_t(j - 1)];
  for (int k = 1; k <= 2; ++k) {
    const Vec3 w = mul(mm, getstandardvec(m.spaxes(isp, k)));
    std::array<int, 3> t{};
    // Rounded, not cut off: 0.9999999 has to give 1, where a plain conversion to int gives 0.
    for (std::size_t c = 0; c < 3; ++c) t[c] = int(std::lround(w[c]));
    normalisevec(t);
    for (int c = 1; c <= 3; ++c) m.sptvec(isp, k, c) = t[std::size_t(c - 1)];
  }
}

// Each dummy stands one direction vector from the atom: an atom at 0.25, 0, 0 with direction 0, 0,
// 1 has its dummy at 0.25, 0, 1.
void defloca(Model& m, const Symm& s, int isp) {
  local_directions(m, s, isp);
  for (int k = 1; k <= 2; ++k)
    for (int c = 1; c <= 3; ++c) m.spdummy(isp, k, c) = m.spatom(isp, c) + m.sptvec(isp, k, c);
}

// Takes the directions from the generators of the site table, and falls back on defloca when no
// row fits. Rows are numbered from 1, hence the row - 1 below. On the table path sptvec is not
// filled; dospecialpos calls local_directions for that.
void deflocb(Model& m, const Symm& s, int isp) {
  const int row = find_site_row(m.spsitesymm(isp), m.spbcode(isp), m.spccode(isp), m.spdcode(isp), s.lhex,
                                Eligible::any_row);
  if (row == 0) {
    defloca(m, s, isp);
    return;
  }
  std::array<std::string_view, 2> gen{site_rows[std::size_t(row - 1)].ax1, site_rows[std::size_t(row - 1)].ax2};
  if (row <= 5) gen = {"1[0,0,1]", "1[0,1,0]"};  // cubic: the cell axes
  for (int k = 1; k <= 2; ++k) {
    const std::string_view g = gen[std::size_t(k - 1)];
    // The direction is the text between the brackets: 1[0,1,0] gives 0, 1, 0.
    const std::size_t open = g.find('['), close = g.find(']');
    std::array<int, 3> dir{};
    ff::read_list(std::string(g.substr(open + 1, close - open - 1)), dir);
    for (int c = 1; c <= 3; ++c) m.spdummy(isp, k, c) = m.spatom(isp, c) + dir[std::size_t(c - 1)];
  }
}

}  // namespace vq::site
