// The refinement CIF vq_fit.cif: refinement details, atom sites, displacement
// and multipole loops, after the final structure-factor pass.
#include "refine/fitcif.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ciftbx/ciftbx.hpp"
#include "common/citation.hpp"
#include "common/figures.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/localaxes.hpp"
#include "common/parmio.hpp"
#include "common/populations.hpp"
#include "common/ueq.hpp"
#include "refine/modules.hpp"
#include "refine/utilities.hpp"

namespace vq::refine {

namespace {

// Column at which single values start.
constexpr int value_column = 36;

constexpr std::string_view extinction_reference = "Becker, P. J. & Coppens, P. (1974). Acta Cryst. A30, 129-153.";

constexpr std::array<std::string_view, 7> anharmonic_text = {
    "The atomic anharmonic pdf is approximated by a Gram-Charlier expansion",
    "about the harmonic pdf, according to the expression :",
    " ",
    "      P(u) = (1 + Cijk*Hijk/3! + Dijkl*Hijkl/4!)*P(0)",
    " ",
    "The coefficients Cijk and Dijkl are refined in the least squares procedure.",
    "The reported coefficients Cijk are multiplied by 1000 and Dijkl by 10000.",
};

constexpr std::array<std::string_view, 10> c_suffix = {"111", "222", "333", "112", "122",
                                                       "113", "133", "223", "233", "123"};
constexpr std::array<std::string_view, 15> d_suffix = {"1111", "2222", "3333", "1112", "1222",
                                                       "1113", "1333", "2223", "2333", "1122",
                                                       "1133", "2233", "1123", "1223", "1233"};
// Populations of slots 35 to 60 after Pv.
constexpr std::array<std::string_view, 25> p_suffix = {
    "P00", "P11", "P1-1", "P10", "P20", "P21", "P2-1", "P22", "P2-2", "P30", "P31", "P3-1", "P32",
    "P3-2", "P33", "P3-3", "P40", "P41", "P4-1", "P42", "P4-2", "P43", "P4-3", "P44", "P4-4"};

void blank_line() { cif::pcmnt_(" "); }

void item(std::string_view name, std::string_view text) {
  cif::set_pposval_(value_column);
  cif::pchar_(name, text);
}

void item(std::string_view name, double value, double su = 0.0) {
  cif::set_pposval_(value_column);
  cif::pnumd_(name, value, su);
}

void loop_header(std::string_view prefix, std::span<const std::string_view> names) {
  cif::set_tabl_(true);
  for (std::string_view n : names) cif::ploop_(std::string(prefix) + std::string(n));
  cif::set_tabl_(false);
}

void section(std::string_view title) {
  blank_line();
  blank_line();
  cif::pcmnt_(title);
  blank_line();
}

// An atom label without the blanks of its fixed-length field.
std::string label_text(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Difference of two reduced coordinates, as the shortest one modulo 1.
double cell_difference(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 1.0 - d);
}

// The largest shift/su of the last cycle, at five decimals; a converged
// refinement's value below 0.000005 keeps the four significant digits of
// the listing's "Max(shift/su)" (E10.4) instead of reading 0.
double shift_su_value(double ratio) { return rounded_figure(ratio, 5); }

void refinement_details(Model& m, const FitStatistics& st) {
  const Rfactors& rf = m.rfactors;
  const bool f2 = m.log.f2;
  // Figures without su at three decimals, R factors at four; none that is
  // not 0 reads 0.
  const auto r3 = [](double v) { return rounded_figure(v, 3); };
  const auto r4 = [](double v) { return rounded_figure(v, 4); };

  blank_line();
  blank_line();
  cif::pcmnt_(" Refinement details");
  blank_line();

  item("_refine_ls_structure_factor_coef", f2 ? "Fsqd" : "F");
  item("_refine_ls_matrix_type", "full");
  item("_refine_ls_number_restraints", r3(st.nsing));
  item("_refine_ls_R_factor_gt", r4(rf.r1));
  item("_refine_ls_R_factor_all", r4(rf.r10));
  item("_refine_ls_R_Fsqd_factor", r4(rf.r2));
  item("_refine_ls_wR_factor_ref", r4(f2 ? rf.r2w : rf.r1w));
  item("_refine_ls_hydrogen_treatment", "?");
  item("_refine_ls_number_reflns", double(rf.kref));
  item("_refine_ls_number_parameters", double(st.np));
  // S with the weights of the refinement (the listing's GOFw).
  item("_refine_ls_goodness_of_fit_ref", r3(st.gofw));
  const std::vector<std::string> details = weighting_details(m.misc.wght, f2);
  item("_refine_ls_weighting_scheme", details.empty() ? "unit" : "calc");
  for (const std::string& line : details) cif::ptext_("_refine_ls_weighting_details", line);
  item("_refine_ls_shift/su_max", shift_su_value(rf.varshmax));

  const Npar& np = m.npar;
  item("_refine_ls_extinction_method", extinction_method(np.iext, np.itypex, np.idistr));
  const auto& ec = m.parame.ec;
  const auto& eec = m.eparameter.eec;
  if (np.iext == 1 || np.iext == 2) {
    cif::ptext_("_refine_ls_extinction_expression", extinction_reference);
    if (np.iext == 1 && np.itypex == 3) {
      const char* name = "_refine_special_details";
      cif::ptext_(name, "Mixed extinction correction applied  :");
      cif::ptext_(name, " g coef   = " + figure_text(ec[0], 10, 3) + " su = " + figure_text(eec[0], 10, 3));
      cif::ptext_(name, " rho coef = " + figure_text(ec[1], 10, 3) + " su = " + figure_text(eec[1], 10, 3));
    } else if (np.iext == 1) {
      item("_refine_ls_extinction_coef", ec[0], eec[0]);
      item("_refine_special_details", "?");
    } else {
      for (int k = 1; k <= np.igod && k <= 7; ++k)
        cif::ptext_("_refine_special_details", ff::format("(' ext coef(',i1,') = ',2e15.5)", k,
                                                          ec[std::size_t(k - 1)], eec[std::size_t(k - 1)]));
    }
  } else {
    item("_refine_special_details", "?");
  }

  blank_line();
  item("_computing_structure_refinement", vq_short_reference);
  item("_computing_molecular_graphics", vq_short_reference);
  item("_computing_publication_material", vq_short_reference);
  blank_line();
  for (std::string_view line : vq_references) cif::ptext_("_publ_section_references", line);
}

// U_eq of atom i with its s.u., from the U as the parameter file holds
// them (so that the geometry program, which reads that file, finds the same
// figure) and the covariances of the final cycle.
Ueq ueq_of_atom(const Model& m, int i) {
  Usix u{};
  for (int k = 0; k < 6; ++k) u[std::size_t(k)] = rounded(m.parame.par(i, 4 + k), "(f10.6)");
  const auto& cov = m.eparameter.ucov;
  return ueq(ueq_coefficients(m.metric), u, std::size_t(i - 1) < cov.size() ? cov[std::size_t(i - 1)] : UCovariance{});
}

void atom_sites(Model& m) {
  const int na = m.npar.na;
  const Parame& p = m.parame;
  const Eparameter& e = m.eparameter;
  static constexpr std::array<std::string_view, 9> names = {
      "label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv", "occupancy",
      "symmetry_multiplicity", "adp_type"};
  section(" Atomic coordinates");
  loop_header("_atom_site_", names);
  const int general = sgmult(m, {0.1234, 0.2345, 0.3456});
  for (int i = 1; i <= na; ++i) {
    const std::string label = label_text(m.atoms.atom[std::size_t(i - 1)]);
    cif::pchar_(" ", label);
    cif::pchar_(" ", label.substr(0, label.find('(')));
    Vec3 x{};
    for (int k = 1; k <= 3; ++k) {
      double v = p.par(i, k);
      const double su = e.epar(i, k);
      setpar(v, su);
      x[std::size_t(k - 1)] = v;
      cif::pnumd_(" ", v, su);
    }
    const bool isotropic = m.atoms.jtf(i) == 1;
    if (isotropic) {
      double v = p.par(i, 4);
      const double su = e.epar(i, 4);
      setpar(v, su);
      cif::pnumd_(" ", v, su);
    } else {
      const Ueq u = ueq_of_atom(m, i);
      if (u.su > 0.0)
        cif::pnumd_(" ", u.value, u.su);
      else
        cif::pnumd_(" ", rounded_figure(u.value, 3), 0.0);
    }
    const int mult = sgmult(m, x);
    double occ = double(general / mult) * m.atoms.amu(i);
    const double frac = std::fabs(occ) - std::floor(std::fabs(occ));
    if (frac <= 0.005 || frac >= 0.995) occ = std::round(occ);
    cif::pnumd_(" ", occ, 0.0);
    cif::pnumd_(" ", double(mult), 0.0);
    cif::pchar_(" ", isotropic ? "Uiso" : "Uani");
  }
  // With a model of populations and kappa (the multipole loop), the dummy
  // atoms that local axes name, as atom sites of occupancy 0 under the
  // labels vq_dis.cif gives them (its axes loop names them so), so that the
  // atom sites of either CIF go with that loop.
  if (m.npar.mode[0] < 0) return;
  for (int h = 1; h <= m.npar.nad; ++h) {
    const int d = na + h;
    bool named = false;
    for (int i = 1; i <= na; ++i)
      named = named || std::abs(m.atoms.nax(i)) == d || m.atoms.nay1(i) == d || m.atoms.nay2(i) == d;
    if (!named) continue;
    cif::pchar_(" ", cif_dummy_label(h));
    cif::pchar_(" ", ".");
    Vec3 x{};
    for (int k = 1; k <= 3; ++k) {
      double v = m.atoms.xyzd(h, k);
      setpar(v, 0.0);
      x[std::size_t(k - 1)] = v;
      cif::pnumd_(" ", v, 0.0);
    }
    cif::pchar_(" ", "?");
    cif::pnumd_(" ", 0.0, 0.0);
    cif::pnumd_(" ", double(sgmult(m, x)), 0.0);
    cif::pchar_(" ", ".");
  }
}

// Rows of slots first .. first + count - 1 for the atoms that pass keep.
template <class Keep>
void value_rows(Model& m, int first, int count, Keep keep) {
  for (int i = 1; i <= m.npar.na; ++i) {
    if (!keep(m.atoms.jtf(i))) continue;
    cif::pchar_(" ", label_text(m.atoms.atom[std::size_t(i - 1)]));
    for (int k = first; k < first + count; ++k) cif::pnumd_(" ", m.parame.par(i, k), m.eparameter.epar(i, k));
  }
}

void displacements(Model& m) {
  int jmax = -1;
  for (int i = 1; i <= m.npar.na; ++i) jmax = std::max(jmax, m.atoms.jtf(i));

  if (jmax >= 2) {
    static constexpr std::array<std::string_view, 7> names = {"label", "U_11", "U_22", "U_33",
                                                              "U_12",  "U_13", "U_23"};
    section(" Anisotropic displacement parameters");
    loop_header("_atom_site_aniso_", names);
    value_rows(m, 4, 6, [](int jtf) { return jtf != 1; });
  }
  if (jmax >= 3) {
    section(" Anharmonic displacement parameters");
    for (std::string_view line : anharmonic_text) cif::ptext_("_atom_site_anharm_details", line);
    blank_line();
    std::vector<std::string_view> names = {"_atom_site_anharm_GC_C_label"};
    std::vector<std::string> full;
    for (std::string_view s : c_suffix) full.push_back("_atom_site_anharm_GC_C_" + std::string(s));
    for (const auto& s : full) names.push_back(s);
    loop_header("", names);
    value_rows(m, 10, 10, [](int jtf) { return jtf > 2; });
  }
  if (jmax >= 4) {
    blank_line();
    std::vector<std::string_view> names = {"_atom_site_anharm_GC_D_label"};
    std::vector<std::string> full;
    for (std::string_view s : d_suffix) full.push_back("_atom_site_anharm_GC_D_" + std::string(s));
    for (const auto& s : full) names.push_back(s);
    loop_header("", names);
    value_rows(m, 20, 15, [](int jtf) { return jtf > 3; });
  }
}

// The level l and index m of population slot k (36 P00, 37 P11, 38 P1-1,
// 39 P10, then for each l from 2 Pl0, Pl1, Pl-1, ..., Pll, Pl-l).
std::pair<int, int> population_level(int k) {
  const int j = k - 36;
  if (j == 0) return {0, 0};
  if (j <= 3) return {1, j == 1 ? 1 : j == 2 ? -1 : 0};
  int l = 2;
  while ((l + 1) * (l + 1) <= j) ++l;
  const int c = j - l * l;
  return {l, c == 0 ? 0 : ((c + 1) / 2) * (c % 2 == 1 ? 1 : -1)};
}

// The multipole loop whenever the model has valence populations and kappa
// (a kappa refinement too, whose atoms have no multipoles).  A population
// of a level beyond the model's is none ("?"): the model does not hold it.
void multipoles(Model& m) {
  if (m.npar.mode[0] < 0) return;
  section(" Multipole parameters");
  std::vector<std::string> full = {"_atom_rho_multipole_atom_label", "_atom_rho_multipole_coeff_Pv"};
  for (std::string_view s : p_suffix) full.push_back("_atom_rho_multipole_coeff_" + std::string(s));
  full.push_back("_atom_rho_multipole_kappa");
  for (int l = 0; l <= 4; ++l) full.push_back("_atom_rho_multipole_kappa_prime" + std::to_string(l));
  std::vector<std::string_view> names(full.begin(), full.end());
  loop_header("", names);
  for (int i = 1; i <= m.npar.na; ++i) {
    cif::pchar_(" ", label_text(m.atoms.atom[std::size_t(i - 1)]));
    // The populations of the atom, not of its share of the site, in the
    // right-handed frame that vq_dis.cif gives for the atom's local axes.
    const double site_factor = m.atoms.amu(i);
    const CifFrame frame = cif_frame(m.atoms.icor1(i), m.atoms.nax(i) < 0);
    for (int k = 35; k <= 60; ++k) {
      // P11, P20, P30 and P40 start a new line of the row.
      if (k == 37 || k == 40 || k == 45 || k == 52) cif::set_pposval_(1);
      const auto [l, mm] = k == 35 ? std::pair{0, 0} : population_level(k);
      if (l > m.npar.npolmax) {
        cif::pchar_(" ", "?");
        continue;
      }
      cif::pnumd_(" ", parity_in_axis(frame.flip, l, mm) * atom_population(m.parame.par(i, k), site_factor),
                  atom_population(m.eparameter.epar(i, k), site_factor));
    }
    const int s = m.atoms.isfz(i);
    cif::set_pposval_(1);
    for (int l = 0; l <= 5; ++l) cif::pnumd_(" ", m.parame.z(l, s), m.eparameter.ez(l, s));
    blank_line();
    blank_line();
  }
}

}  // namespace

double rounded(double value, const char* fmt) { return rounded_as_written(value, fmt); }

void setpar(double& value, double su) {
  if (su == 0.0) value = rounded_figure(value, 6);
}

int sgmult(const Model& m, const Vec3& x) {
  constexpr double tolerance = 0.001;
  Vec3 p{};
  for (std::size_t i = 0; i < 3; ++i) p[i] = rnormx(x[i]);
  const auto same = [&](const Vec3& q) {
    for (std::size_t i = 0; i < 3; ++i)
      if (cell_difference(q[i], p[i]) > tolerance) return false;
    return true;
  };
  const int ns = m.npar.ns;
  const int nt = std::clamp(m.npar.nt, 1, int(m.sym.centring.size()));
  // Each operator with each lattice translation: a site whose symmetry
  // holds a centring translation (the inversion centres at 1/4 1/4 0 of
  // C2/c) is otherwise taken for a general position.
  int count = 0;
  for (int k = 0; k < ns; ++k) {
    const auto& rot = m.sym.rot[std::size_t(k)];
    const auto& t = m.sym.trans[std::size_t(k)];
    Vec3 q0{};
    for (std::size_t i = 0; i < 3; ++i) {
      double s = t[i];
      for (std::size_t j = 0; j < 3; ++j) s += rot[i][j] * p[j];
      q0[i] = s;
    }
    for (int l = 0; l < nt; ++l) {
      const auto& c = m.sym.centring[std::size_t(l)];
      Vec3 q{};
      for (std::size_t i = 0; i < 3; ++i) q[i] = rnormx(q0[i] + c[i]);
      if (same(q)) ++count;
      if (m.log.cent) {
        Vec3 r{};
        for (std::size_t i = 0; i < 3; ++i) r[i] = rnormx(-q[i]);
        if (same(r)) ++count;
      }
    }
  }
  // Without the identity among the operators no operator need map x onto
  // itself; x is then counted as a general position.
  count = std::max(count, 1);
  return std::max((m.log.cent ? 2 * ns : ns) * nt / count, 1);
}

Usix ueq_coefficients(const Metric& met) {
  return vq::ueq_coefficients({met(1), met(2), met(3)}, {met(4), met(5), met(6)}, {met(10), met(11), met(12)});
}

double uiso(const Metric& met, const std::array<double, 6>& u) {
  return rounded_figure(ueq(ueq_coefficients(met), u, UCovariance{}).value, 3);
}

std::string extinction_method(int iext, int itypex, int idistr) {
  if (iext != 1 && iext != 2) return "none";
  const std::string shape = iext == 1 ? "isotropic" : "anisotropic";
  if (itypex == 2) return "Becker-Coppens type 2 " + shape;
  const std::string type = itypex == 1 ? "type 1  " : itypex == 3 ? "mixed   " : "        ";
  const std::string distribution = idistr == 1 ? "Gaussian" : idistr == 2 ? "Lorentzian" : "";
  return "Becker-Coppens " + type.substr(0, 7) + distribution + std::string(11 - distribution.size(), ' ') +
         shape;
}

std::vector<std::string> weighting_details(const std::array<double, 6>& w, bool f2) {
  const double a = w[0], b = w[1], c = w[2], d = w[3], e = w[4], f = w[5];
  if (a == -1.0) return {};
  if (a < -1.0) return {f2 ? "calc w2 = 1/[s^2^(Fo^2^)]" : "calc w1 = 1/[s^2^(Fo)]"};
  std::vector<std::string> lines;
  if (!f2) {
    // w1 = 1/s^2(Fo) with s(Fo) = sqrt(Fo^2 + 1/sqrt(w2)) - Fo, as weigh
    // forms it.
    lines.push_back("calc w1 = [Fo*sqrt(w2) + sqrt(Fo^2^w2 + sqrt(w2))]^2^");
    lines.push_back("where");
  }
  // The constants as the refinement used them, every digit (a text of two
  // or four decimals describes other weights than those of the R factors);
  // twelve significant digits show 1 - f as the difference it is.
  const auto x = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.12g", v == 0.0 ? 0.0 : v);
    return std::string(buf);
  };
  lines.push_back("     calc w2 = q/[s^2^(Fo^2^) + (" + x(a) + " P)^2^ + " + x(b) + " P + " + x(d) + " + " + x(e) +
                  " sin(th)] ");
  lines.push_back("     where P = (" + x(f) + " Fo^2^ + " + x(1.0 - f) + " Fc^2^)");
  if (c > 0.0)
    lines.push_back("           q = exp(" + x(c) + "[sin(th)/lambda]^2^)");
  else if (c < 0.0)
    lines.push_back("           q = 1.0-exp(" + x(c) + "[sin(th)/lambda]^2^)");
  else
    lines.push_back(ff::format("(11x,'q = 1.0')"));
  return lines;
}

void write_fit_cif(Model& m, const FitStatistics& st) {
  refinement_details(m, st);
  atom_sites(m);
  displacements(m);
  multipoles(m);
  cif::close_();
}

}  // namespace vq::refine
