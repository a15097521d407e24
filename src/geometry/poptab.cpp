// Population loops, LaTeX table and listing tables.
#include "geometry/poptab.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/populations.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::geom {

namespace {

// Positive directions come first and their reverses three places later; axis() depends on this
// order.
constexpr std::array<const char*, 6> axis_text = {"X", "Y", "Z", "-X", "-Y", "-Z"};

// The order of the populations of level l in the CIF loop and the tables:
// m = 0, +1, -1, +2, -2, ... (the dipoles: +1, -1, 0).
std::vector<int> components(int l) {
  // This order must agree with the coefficient names, the LaTeX heads and the listing heads, which
  // are all written out by hand. A change here alone would put values under the wrong heading.
  if (l == 1) return {1, -1, 0};
  std::vector<int> v{0};
  for (int k = 1; k <= l; ++k) {
    v.push_back(k);
    v.push_back(-k);
  }
  return v;
}

int nint(double x) { return int(std::lround(x)); }

// A LaTeX value "f5.2(i2)": the s.u. in units of 0.01; wider when it needs
// more than two digits.
std::string tex_value(double v, double u) {
  // A value 0.25 with s.u. 0.034 gives k = 3 and the cell " 0.25( 3)"; an s.u. of 1.2 gives k =
  // 120 and takes the wider form. The cell brings its own leading "&", so a row must begin with
  // the label.
  const int k = nint(100.0 * u);
  if (k >= 0 && k <= 99) return ff::format("(' & ',f5.2,'(',i2,')')", v, k);
  return ff::format("(' & ',f5.2,'(',i0,')')", v, k);
}

// Puts a blank in column 1 before the text. The rows of populations do not pass through here but
// go to write_line directly.
void tex(int unit, std::string_view text) {
  std::string line(1, ' ');
  line += text;
  units().write_line(unit, line);
}

// The label of a local-axes atom; 0 names none.
std::string axis_atom(const Dist& m, int i) { return i == 0 ? std::string("?") : m.cif_label(i); }

// The text of a signed axis code (1 X, 2 Y, 3 Z; negative: reversed).
std::string axis(int code) {
  if (code == 0 || code < -3 || code > 3) return "?";
  // Code 2 gives index 1, "Y"; code -1 gives index 3, "-X"; code -3 gives index 5, "-Z".
  return axis_text[std::size_t(code > 0 ? code - 1 : 2 - code)];
}

}  // namespace

std::string milli_su(double u) {
  // The test is on the unrounded value: 0.0009 gives no text although it would round to 1, while
  // 0.0123 gives "(12)". The empty result tells put() in statab to leave the line as it is.
  if (u < 0.001) return {};
  std::string s = "(";
  s += std::to_string(nint(1000.0 * u));
  s += ')';
  return s;
}

// Reads the populations as they stand in m, so atom_populations must have run before if values per
// atom are wanted.
void poptab(Dist& m) {
  // Multipole loop.
  std::vector<std::string> names = {"_atom_rho_multipole_atom_label", "_atom_rho_multipole_coeff_Pv"};
  // The names follow level by level the order of components(), because a CIF loop ties a value to
  // its name by position alone.
  static constexpr const char* coeffs[25] = {"P00", "P11", "P1-1", "P10", "P20", "P21", "P2-1", "P22", "P2-2",
                                             "P30", "P31", "P3-1", "P32", "P3-2", "P33", "P3-3", "P40", "P41",
                                             "P4-1", "P42", "P4-2", "P43", "P4-3", "P44", "P4-4"};
  for (const char* c : coeffs) names.push_back(std::string("_atom_rho_multipole_coeff_") + c);
  names.push_back("_atom_rho_multipole_kappa");
  for (int l = 0; l <= 4; ++l) names.push_back("_atom_rho_multipole_kappa_prime" + std::to_string(l));
  for (int l = 0; l <= 4; ++l) {
    names.push_back("_atom_rho_multipole_radial_slater_n" + std::to_string(l));
    names.push_back("_atom_rho_multipole_radial_slater_zeta" + std::to_string(l));
  }
  // This declares 43 columns: label, Pv, 25 populations, 6 kappa values and 10 radial values. The
  // atom loop below must write exactly as many, in the same order, or all later values shift to
  // other names.
  for (const auto& n : names) cif::ploop_(n);

  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    const int s = a.isfz;
    const ScatTable& t = m.table_of(i);
    // The populations in the right-handed frame the axes loop gives.
    const CifFrame frame = cif_frame(a.ax1, a.atom0 < 0);
    // Reversing an axis can only change the sign of a population, so the factor goes on the value
    // and the s.u. is passed unchanged.
    auto population = [&](int l, int mm) {
      cif::pnumd_(" ", parity_in_axis(frame.flip, l, mm) * m.pilm(i, l, mm), m.epilm(i, l, mm));
    };
    cif::set_pposval_(1);
    cif::pchar_(" ", m.cif_label(i));
    cif::pnumd_(" ", a.pv, a.epv);
    population(0, 0);
    for (int mm : components(1)) population(1, mm);
    for (int l = 2; l <= 4; ++l) {
      cif::set_pposval_(1);
      for (int mm : components(l)) population(l, mm);
    }
    cif::set_pposval_(1);
    // Index 0 is kappa of the valence shell and index l + 1 is kappa' of level l, which is why six
    // values answer to one kappa name and five kappa_prime names. The listing tables use the same
    // indexing.
    for (int k = 0; k <= 5; ++k) cif::pnumd_(" ", m.kappa(s, k), m.ekappa(s, k));
    cif::set_pposval_(1);
    for (int l = 0; l < 5; ++l) {
      // The Slater powers and exponents come from the scattering table and are not refined here,
      // hence the zero s.u.
      cif::pnumd_(" ", double(t.nxr[std::size_t(l)]), 0.0);
      cif::pnumd_(" ", t.zeta[std::size_t(l)], 0.0);
    }
  }

  for (const char* c : {" ", "#", " Local CIF definition in VQ - local coordinate systems", "#", " "})
    cif::pcmnt_(c);
  for (const char* n : {"_atom_local_axes_atom_label", "_atom_local_axes_atom0", "_atom_local_axes_ax1",
                        "_atom_local_axes_atom1", "_atom_local_axes_atom2", "_atom_local_axes_ax2"})
    cif::ploop_(n);
  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    // The first axis with its sign; a left-handed frame (negative atom0)
    // as the right-handed one with that axis reversed, whose populations
    // the multipole loop gives.
    const CifFrame frame = cif_frame(a.ax1, a.atom0 < 0);
    cif::set_pposval_(1);
    cif::pchar_(" ", m.cif_label(i));
    cif::set_pposval_(12);
    // A negative atom0 only marks the reversed first axis; its size is the atom number. The sign
    // has already gone into frame, so it is dropped for the label.
    cif::pchar_(" ", axis_atom(m, std::abs(a.atom0)));
    cif::set_pposval_(24);
    cif::pchar_(" ", axis(frame.ax1));
    cif::set_pposval_(36);
    cif::pchar_(" ", axis_atom(m, a.atom1));
    cif::set_pposval_(48);
    cif::pchar_(" ", axis_atom(m, a.atom2));
    cif::set_pposval_(60);
    // The second axis is written from its stored code, since cif_frame takes only the first axis
    // and its reversal.
    cif::pchar_(" ", axis(a.ax2));
  }

  // The LaTeX document.
  const int u = m.ntex;
  for (const char* l : {"\\documentclass[a4]{article}", "\\pagestyle{empty}", "\\parindent 0pt",
                        "\\oddsidemargin 0cm", "\\evensidemargin\\oddsidemargin", "\\begin{document}",
                        "\\subsection*{Multipole population coefficients}", "\\small"})
    tex(u, l);
  // Ends the table that is open. The level loop calls it before opening the next one, so the table
  // of level 4 is left for the final call with last = true, which adds no space after it.
  auto close_table = [&](bool last) {
    tex(u, "\\hline");
    tex(u, "\\end{tabular}");
    if (!last) {
      tex(u, "");
      tex(u, "\\vspace{2.0 cm}");
      tex(u, "");
    }
  };
  tex(u, "\\begin{tabular}{||l|c|c|c|c|c||} \\hline");
  tex(u, "atom & $P_{v}$ & $P_{00}$ & $P_{11}$");
  tex(u, " & $P_{1-1}$ & $P_{10}$ \\\\ \\hline");
  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    // One table row is spread over two lines of the file: label, Pv and P00 here, the three
    // dipoles in l2. Only the second ends with the row mark, giving the six columns declared. The
    // values are those stored in m, without the sign factor of the CIF loop.
    std::string l1 = padded(a.label, 8) + tex_value(a.pv, a.epv) + tex_value(m.pilm(i, 0, 0), m.epilm(i, 0, 0));
    std::string l2;
    for (int mm : components(1)) l2 += tex_value(m.pilm(i, 1, mm), m.epilm(i, 1, mm));
    units().write_line(u, l1);
    units().write_line(u, l2 + " \\\\");
  }
  static constexpr const char* heads[3][4] = {
      {"\\begin{tabular}{||l|c|c|c|c|c||}\\hline", "atom & $P_{20}$", " & $P_{21}$ & $P_{2-1}$ & $P_{22}$ & $P_{2-2}$",
       nullptr},
      {"\\begin{tabular}{||l|c|c|c|c|c|c|c||} \\hline", "atom & $P_{30}$",
       " & $P_{31}$ & $P_{3-1}$ & $P_{32}$ & $P_{3-2}$", " & $P_{33}$ & $P_{3-3}$"},
      {"\\begin{tabular}{||l|c|c|c|c|c|c|c|c|c||} \\hline", "atom & $P_{40}$",
       " & $P_{41}$ & $P_{4-1}$ & $P_{42}$ & $P_{4-2}$", " & $P_{43}$ & $P_{4-3}$ & $P_{44}$ & $P_{4-4}$"}};
  for (int l = 2; l <= 4; ++l) {
    close_table(false);
    // The quadrupole head needs one piece fewer than the others, and its null entry is skipped.
    for (const char* h : heads[l - 2])
      if (h != nullptr) tex(u, h);
    tex(u, " \\\\ \\hline");
    for (int i = 1; i <= m.natom; ++i) {
      // Atoms refined to a lower level get no row, so a table may consist of its head alone.
      if (m.atom(i).lmax < l) continue;
      std::string row;
      for (int mm : components(l)) row += tex_value(m.pilm(i, l, mm), m.epilm(i, l, mm));
      units().write_line(u, padded(m.atom(i).label, 8));
      units().write_line(u, row + " \\\\");
    }
  }
  close_table(true);
  tex(u, "\\end{document}");

  write(m.nout, "(1x,a,i0,a,a)", "Populations for ", m.natom, " atoms have been tabulated in ",
        vq_default_name(m.cid, m.mid, "dis", "cif", 0));
}

// Converts in place, so it must run once only, before poptab and statab: a second call would apply
// the site factor again.
void atom_populations(Dist& m) {
  for (int i = 1; i <= m.natom; ++i) {
    Atom& a = m.atom(i);
    a.pv = atom_population(a.pv, a.sof);
    // The s.u. goes through the same conversion as its value, which keeps the two on one scale.
    a.epv = atom_population(a.epv, a.sof);
    for (int l = 0; l <= 4; ++l)
      for (int mm = -l; mm <= l; ++mm) {
        m.pilm(i, l, mm) = atom_population(m.pilm(i, l, mm), a.sof);
        m.epilm(i, l, mm) = atom_population(m.epilm(i, l, mm), a.sof);
      }
  }
}

void statab(Dist& m) {
  const int nout = m.nout;
  write(nout, "(/14x,a/)", "   List of atomic parameters from VQ.COV file   ");
  write(nout, "(14x,a/)", "If s.u. is less than 0.001 it is not printed out");
  write(nout, "(/4x,a,a)", "Table 1. Monopole Populations, Radial Parameters and Net Atomic", " Charges.");
  write(nout, "(3x,75('-'))");
  write(nout, "(2x,'Atom',12x,'Pval',12x,'Kappa',11x,'P00',11x,'Kappa''',         4x,'Atomic charge')");
  write(nout, "(87('-'))");

  // Writes text into line from column col (1-based), widening the line.
  auto put = [](std::string& line, int col, const std::string& text, std::size_t room) {
    // An empty s.u. leaves the blanks of the format untouched.
    if (text.empty()) return;
    const std::size_t at = std::size_t(col - 1);
    // room is the least number of columns overwritten: "(12)" with room 6 is padded with two
    // blanks, while room 0 writes the text alone, as for the last column.
    const std::size_t n = std::max(room, text.size());
    if (line.size() < at + n) line.resize(at + n, ' ');
    line.replace(at, n, padded(text, n));
  };

  double total = 0.0, monopoles = 0.0;
  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    const int s = a.isfz;
    const ScatTable& t = m.table_of(i);
    // Net charge is the nuclear charge less core, valence and P00 electrons: Z = 6, a core of 2,
    // Pv = 3.9 and P00 = 0.2 give -0.1.
    const double q = t.z - t.ecore - a.pv - m.pilm(i, 0, 0);
    std::string line = ff::format("(2x,a8,2x,4(f8.3,a5,3x),sp,f8.5,a5)", a.label, a.pv, " ", m.kappa(s, 0), " ",
                                  m.pilm(i, 0, 0), " ", m.kappa(s, 1), " ", q, " ");
    line = padded(line, 200);
    // The columns follow from the row format: the first number fills 13 to 20, so its s.u. starts
    // at 21, and each further group is 16 columns on. A change of the format must be carried over
    // here.
    put(line, 21, milli_su(a.epv), 6);
    put(line, 37, milli_su(m.ekappa(s, 0)), 6);
    put(line, 53, milli_su(m.epilm(i, 0, 0)), 6);
    put(line, 69, milli_su(m.ekappa(s, 1)), 6);
    // The charge fills columns 77 to 84 with five decimals. Starting at 83, the s.u. replaces the
    // last two, so "+0.12345" becomes "+0.123(n)", matching units of 0.001. The plain sum of both
    // s.u. is an upper bound, as no covariance enters.
    put(line, 83, milli_su(a.epv + m.epilm(i, 0, 0)), 0);
    units().write_line(nout, trimmed(line));
    // Weighting by the site occupation makes the sums count each atom by its share in the
    // asymmetric unit.
    total += q * a.sof;
    monopoles += (a.pv + m.pilm(i, 0, 0)) * a.sof;
  }
  write(nout, "(87('-'))");
  write(nout, "(48x,a,sp,f9.4)", "Total charge in the ASU : ", total);
  write(nout, "(48x,a,f10.4)", "Sum of monopoles in ASU :", monopoles);

  struct Layout {
    const char* title_fmt;
    const char* title;
    const char* underline;
    const char* heads;
    const char* rule;
    const char* row;
    // first is the column of the first number, step the width of a number with its s.u. field, and
    // width the length at which the row is cut. The first two must agree with row: f8.3 and a5
    // make a step of 13, f8.3 and a6 one of 14.
    int first, step, width;
  };
  static constexpr Layout layouts[4] = {
      {"(/////8x,a)", "Table 2. Dipole Population Parameters.", "(7x,40('-'))",
       "(/2x,'Atom',13x,'D11+',9x,'D11-',9x,'D10',9x,'Kappa''')", "(64('-'))", "(2x,a8,2x,4(f8.3,a5))", 13, 13, 80},
      {"(/////20x,a)", "Table 3. Quadrupole Population Parameters.", "(19x,45('-'))",
       "(/2x,'Atom',12x,'Q20',11x,'Q21+',10x,'Q21-',10x,'Q22+',10x,        'Q22-',10x,'Kappa''')", "(95('-'))",
       "(2x,a8,2x,6(f8.3,a6))", 13, 14, 100},
      {"(/////32x,a)", "Table 4. Octupole Population Parameters.", "(31x,42('-')/)",
       "(2x,'Atom',12x,'O30',11x,'O31+',10x,'O31-',10x,'O32+',10x,         'O32-',10x,'O33+',10x,'O33-',10x,"
       "'Kappa''')",
       "(123('-'))", "(2x,a8,2x,8(f8.3,a6))", 13, 14, 130},
      {"(/////32x,a)", "Table 5. Hexadecapole Population Parameters.", "(31x,45('-')/)",
       "(2x,'Atom',12x,'H40',10x,'H41+',9x,'H41-',9x,'H42+',9x,'H42-',9x,'H43+',9x,'H43-',9x,'H44+',9x,'H44-',"
       "9x,'Kappa''')",
       "(142('-'))", "(2x,a8,2x,10(f8.3,a5))", 13, 13, 150}};
  for (int l = 1; l <= 4; ++l) {
    const Layout& t = layouts[l - 1];
    write(nout, t.title_fmt, t.title);
    write(nout, t.underline);
    write(nout, t.heads);
    write(nout, t.rule);
    for (int i = 1; i <= m.natom; ++i) {
      const Atom& a = m.atom(i);
      if (a.lmax < l) continue;
      const int s = a.isfz;
      ff::ItemList items;
      items.add(a.label);
      std::vector<double> sus;
      for (int mm : components(l)) {
        items.add(m.pilm(i, l, mm));
        items.add(" ");
        // sus is filled in step with the numbers in items, so that index k below means the same
        // column in both.
        sus.push_back(m.epilm(i, l, mm));
      }
      // Kappa' of the level closes the row, making 2l + 2 numbers, the repeat count in each row
      // format.
      items.add(m.kappa(s, l + 1));
      items.add(" ");
      sus.push_back(m.ekappa(s, l + 1));
      std::string line = padded(ff::format(t.row, items), 200);
      for (std::size_t k = 0; k < sus.size(); ++k) {
        const bool last = k + 1 == sus.size();
        // The 8 skips the number itself: in the dipole table the s.u. start at columns 21, 34, 47
        // and 60.
        put(line, t.first + 8 + int(k) * t.step, milli_su(sus[k]), last ? 0 : 6);
      }
      units().write_line(nout, trimmed(line.substr(0, std::size_t(t.width))));
    }
    write(nout, t.rule);
  }
  write(nout, "(/a/)", " ");
}

}  // namespace vq::geom
