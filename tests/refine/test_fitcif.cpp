// The refinement CIF: items, loops and references of an in-memory model, the
// site multiplicity against the Wyckoff multiplicities of International
// Tables A, Ueq against its tensor form, and the rounding of values without su.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <tuple>

#include "ciftbx/ciftbx.hpp"
#include "common/getsym.hpp"
#include "common/symtools.hpp"
#include "model_fixture.hpp"
#include "refine/cellmetric.hpp"
#include "refine/fitcif.hpp"

namespace {

using namespace vq::refine;

const std::string fixture_dir = std::string(VQ_FIXTURES_DIR) + "/refine/fitcif/";

// Operators of a space group from SYMM-card text (the identity first), with
// the centrosymmetry flag and the lattice letter, as the LATT and SYMM cards
// give them.
void set_group(Model& m, const std::string& cards, bool cent, char lattice) {
  std::vector<vq::SymOp> ops = {vq::SymOp::identity()};
  if (!cards.empty()) {
    ASSERT_EQ(vq::symcrd("SYMM " + cards, ops), 0);
  }
  ASSERT_LE(ops.size(), std::size_t(max_symops));
  for (std::size_t k = 0; k < ops.size(); ++k) {
    m.sym.rot[k] = ops[k].rot;
    m.sym.trans[k] = ops[k].trans;
  }
  m.npar.ns = int(ops.size());
  const vq::Lattice lat = vq::rdlatt(m.nparame.nout, cent ? "C" : "A", std::string(1, lattice), "LATT", "vq.mas");
  m.log.cent = cent;
  m.npar.nt = lat.nlat;
  m.sym.centring = lat.vec;
}

void set_cell(Model& m, double a, double b, double c, double al, double be, double ga) {
  m.metric.m.fill(0.0);
  const double cell[6] = {a, b, c, al, be, ga};
  for (int i = 0; i < 6; ++i) m.metric(i + 1) = cell[i];
  celm(m, 2, 2);
}

// Ueq = (1/3) sum_ij U^ij a*_i a*_j (a_i . a_j), with the reciprocal lengths
// and the direct metric formed here from the cell constants.
double ueq_tensor_form(const double cell[6], const std::array<double, 6>& u) {
  const double rad = std::numbers::pi / 180.0;
  const double a[3] = {cell[0], cell[1], cell[2]};
  const double ca = std::cos(cell[3] * rad), cb = std::cos(cell[4] * rad), cg = std::cos(cell[5] * rad);
  const double sa = std::sin(cell[3] * rad), sb = std::sin(cell[4] * rad), sg = std::sin(cell[5] * rad);
  const double v = a[0] * a[1] * a[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double as[3] = {a[1] * a[2] * sa / v, a[0] * a[2] * sb / v, a[0] * a[1] * sg / v};
  const double cosij[3][3] = {{1, cg, cb}, {cg, 1, ca}, {cb, ca, 1}};
  const int idx[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += u[std::size_t(idx[i][j])] * as[i] * as[j] * a[i] * a[j] * cosij[i][j];
  return s / 3.0;
}

struct AtomSpec {
  const char* label;
  int jtf, npol, isfz;
  double amu;
};

class FitCif : public vqtest::ModelDir {
protected:
  // Opens vq_fit.cif as the program body does before its input stage.
  void open_cif() {
    using namespace vq::cif;
    ciftbx_init();
    set_line_(80);
    set_plzero_(true);
    set_align_(true);
    set_nblanko_(true);
    set_pdecp_(false);
    set_tabl_(false);
    ASSERT_TRUE(init_(99, 7, 98, 12));
    ASSERT_TRUE(pfile_("vq_fit.cif"));
    pdata_(m.ch3.cid);
  }

  void atoms(const std::vector<AtomSpec>& spec) {
    m.npar.na = int(spec.size());
    m.parame.allocate_par(m.npar.na);
    for (int i = 1; i <= m.npar.na; ++i) {
      const AtomSpec& s = spec[std::size_t(i - 1)];
      m.atoms.label(i) = s.label;
      m.atoms.jtf(i) = s.jtf;
      m.atoms.npol(i) = s.npol;
      m.atoms.isfz(i) = s.isfz;
      m.atoms.amu(i) = s.amu;
    }
    // The model's level as the refinement's SELECT line sets it: the
    // highest of the atoms, spherical atoms (-1) when none has multipoles.
    int level = 0;
    for (const AtomSpec& s : spec) level = std::max(level, s.npol);
    m.npar.npolmax = level;
    m.npar.mode[0] = level >= 1 ? level : -1;
  }

  // Slots first.. of atom i, with their su.
  void slots(int i, int first, const std::vector<double>& v, const std::vector<double>& su = {}) {
    for (std::size_t k = 0; k < v.size(); ++k) {
      m.parame.par(i, first + int(k)) = v[k];
      m.eparameter.epar(i, first + int(k)) = k < su.size() ? su[k] : 0.0;
    }
  }

  std::string written() {
    write_fit_cif(m, st);
    return get("vq_fit.cif");
  }

  // Compares with the committed text; VQ_UPDATE_FIXTURES=1 rewrites it.
  void expect_file(const std::string& text, const std::string& name) {
    const std::string path = fixture_dir + name;
    if (const char* u = std::getenv("VQ_UPDATE_FIXTURES"); u && std::string(u) == "1")
      std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(text, get(path)) << "differs from " << path;
  }

  // The numbers the CIF must hold, taken from the model: one line per value,
  // tab-separated data name, row label ("." for a single item), value and su
  // (full precision).  tests/refine/check_fitcif_gemmi.py reads the committed
  // CIF with gemmi and compares it with these lines.  occ and mult: the
  // occupancy and multiplicity expected for each atom.
  std::string model_values(const std::vector<double>& occ, const std::vector<int>& mult) {
    std::string out;
    const auto add = [&](const std::string& tag, const std::string& row, double v, double su) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "\t%.17g\t%.17g\n", v, su);
      out += tag + "\t" + row + buf;
    };
    const Rfactors& rf = m.rfactors;
    add("_refine_ls_number_restraints", ".", st.nsing, 0);
    add("_refine_ls_R_factor_gt", ".", rf.r1, 0);
    add("_refine_ls_R_factor_all", ".", rf.r10, 0);
    add("_refine_ls_R_Fsqd_factor", ".", rf.r2, 0);
    add("_refine_ls_wR_factor_ref", ".", m.log.f2 ? rf.r2w : rf.r1w, 0);
    add("_refine_ls_number_reflns", ".", rf.kref, 0);
    add("_refine_ls_number_parameters", ".", st.np, 0);
    add("_refine_ls_goodness_of_fit_ref", ".", st.gofw, 0);
    add("_refine_ls_shift/su_max", ".", rf.varshmax, 0);
    if (m.npar.iext == 1 && m.npar.itypex != 3)
      add("_refine_ls_extinction_coef", ".", m.parame.ec[0], m.eparameter.eec[0]);
    const auto& p = m.parame;
    const auto& e = m.eparameter;
    int jmax = 0;
    for (int i = 1; i <= m.npar.na; ++i) jmax = std::max(jmax, m.atoms.jtf(i));
    const char* xyz[3] = {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"};
    const char* u[6] = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                        "_atom_site_aniso_U_12", "_atom_site_aniso_U_13", "_atom_site_aniso_U_23"};
    const char* c3[10] = {"111", "222", "333", "112", "122", "113", "133", "223", "233", "123"};
    const char* d4[15] = {"1111", "2222", "3333", "1112", "1222", "1113", "1333", "2223",
                          "2333", "1122", "1133", "2233", "1123", "1223", "1233"};
    const char* pl[26] = {"Pv",   "P00", "P11",  "P1-1", "P10", "P20",  "P21", "P2-1", "P22",
                          "P2-2", "P30", "P31",  "P3-1", "P32", "P3-2", "P33", "P3-3", "P40",
                          "P41",  "P4-1", "P42", "P4-2", "P43", "P4-3", "P44", "P4-4"};
    for (int i = 1; i <= m.npar.na; ++i) {
      const std::string lab = m.atoms.label(i);
      const int jtf = m.atoms.jtf(i);
      for (int k = 1; k <= 3; ++k) add(xyz[k - 1], lab, p.par(i, k), e.epar(i, k));
      if (jtf == 1) {
        add("_atom_site_U_iso_or_equiv", lab, p.par(i, 4), e.epar(i, 4));
      } else {
        const double cell[6] = {m.metric(1), m.metric(2), m.metric(3), m.metric(7), m.metric(8), m.metric(9)};
        std::array<double, 6> uij{};
        for (int k = 0; k < 6; ++k) uij[std::size_t(k)] = p.par(i, 4 + k);
        // The s.u. from the covariances of the U through the derivatives of
        // the tensor form.
        std::array<double, 6> grad{};
        for (int k = 0; k < 6; ++k) {
          std::array<double, 6> unit{};
          unit[std::size_t(k)] = 1.0;
          grad[std::size_t(k)] = ueq_tensor_form(cell, unit);
        }
        double var = 0.0;
        if (std::size_t(i - 1) < e.ucov.size())
          for (std::size_t k = 0; k < 6; ++k)
            for (std::size_t l = 0; l < 6; ++l) var += grad[k] * grad[l] * e.ucov[std::size_t(i - 1)][k][l];
        add("_atom_site_U_iso_or_equiv", lab, ueq_tensor_form(cell, uij), std::sqrt(var));
      }
      add("_atom_site_occupancy", lab, occ[std::size_t(i - 1)], 0);
      add("_atom_site_symmetry_multiplicity", lab, mult[std::size_t(i - 1)], 0);
      if (jmax >= 2 && jtf != 1)
        for (int k = 1; k <= 6; ++k) add(u[k - 1], lab, p.par(i, 3 + k), e.epar(i, 3 + k));
      if (jtf >= 3)
        for (int k = 1; k <= 10; ++k)
          add(std::string("_atom_site_anharm_GC_C_") + c3[k - 1], lab, p.par(i, 9 + k), e.epar(i, 9 + k));
      if (jtf >= 4)
        for (int k = 1; k <= 15; ++k)
          add(std::string("_atom_site_anharm_GC_D_") + d4[k - 1], lab, p.par(i, 19 + k), e.epar(i, 19 + k));
    }
    bool multipoles = false;
    for (int i = 1; i <= m.npar.na; ++i) multipoles = multipoles || m.atoms.npol(i) >= 1;
    for (int i = 1; multipoles && i <= m.npar.na; ++i) {
      const std::string lab = m.atoms.label(i);
      // The populations of the atom: the parameter file's over its site
      // factor.
      const double f = m.atoms.amu(i);
      for (int k = 1; k <= 26; ++k)
        add(std::string("_atom_rho_multipole_coeff_") + pl[k - 1], lab, p.par(i, 34 + k) / f, e.epar(i, 34 + k) / f);
      const int set = m.atoms.isfz(i);
      add("_atom_rho_multipole_kappa", lab, p.z(0, set), e.ez(0, set));
      for (int l = 0; l <= 4; ++l)
        add("_atom_rho_multipole_kappa_prime" + std::to_string(l), lab, p.z(l + 1, set), e.ez(l + 1, set));
    }
    return out;
  }

  FitStatistics st;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// A model of every kind of atom after refinement cycles: anisotropic atom
// with multipoles, fourth-order anharmonic atom, isotropic hydrogen, an atom
// on an inversion centre with half occupancy and fixed coordinates; refined
// on F squared, isotropic type 1 extinction.  The hydrogen atom is half
// occupied: its populations in the file are those of the atom, twice the
// parameter file's.
TEST_F(FitCif, MainPathItemsAndLoops) {
  make(4, 0, 2, 2);
  m.ch3.cid = "TEST1";
  set_cell(m, 7.0, 8.0, 9.0, 90.0, 100.0, 90.0);
  set_group(m, "-X,1/2+Y,1/2-Z", true, 'P');  // P2_1/c
  atoms({{"O(1)", 2, 4, 1, 1.0}, {"C(2)", 4, 3, 1, 1.0}, {"H1", 1, 1, 2, 0.5}, {"Cl3", 2, 0, 2, 0.5}});
  slots(1, 1, {0.12341, 0.23452, 0.34563}, {0.00011, 0.00012, 0.00013});
  slots(1, 4, {0.0123, 0.0145, 0.0167, 0.0012, 0.0034, -0.0011}, {0.0002, 0.0002, 0.0003, 0.0001, 0.0001, 0.0001});
  std::vector<double> pop(26), epop(26);
  for (int k = 0; k < 26; ++k) {
    pop[std::size_t(k)] = 0.01 * (k + 1) * (k % 2 ? -1 : 1);
    epop[std::size_t(k)] = 0.002 + 0.0001 * k;
  }
  pop[0] = 6.123;
  slots(1, 35, pop, epop);
  slots(2, 1, {0.5123, 0.1111, 0.8765}, {0.0002, 0.0003, 0.0004});
  slots(2, 4, {0.021, 0.022, 0.023, 0.001, 0.002, 0.003}, {0.001, 0.001, 0.001, 0.001, 0.001, 0.001});
  std::vector<double> c3(10), ec3(10), d4(15), ed4(15);
  for (int k = 0; k < 10; ++k) c3[std::size_t(k)] = 0.1 * (k + 1), ec3[std::size_t(k)] = 0.03;
  for (int k = 0; k < 15; ++k) d4[std::size_t(k)] = -0.01 * (k + 1), ed4[std::size_t(k)] = 0.004;
  slots(2, 10, c3, ec3);
  slots(2, 20, d4, ed4);
  slots(2, 35, {4.05}, {0.05});
  slots(3, 1, {0.3, 0.4, 0.45678}, {0.002, 0.003, 0.004});
  slots(3, 4, {0.0312}, {0.0021});
  slots(3, 35, {0.88, 0.0, 0.12}, {0.03, 0.0, 0.02});
  slots(4, 1, {0.0, 0.0, 0.0});
  slots(4, 4, {0.03, 0.031, 0.032, 0.0, 0.001, 0.0}, {0.0005, 0.0005, 0.0005, 0.0, 0.0004, 0.0});
  // The covariances of O(1)'s U from the final cycle (correlated, so the
  // s.u. of Ueq is not that of independent U).
  m.eparameter.ucov.assign(4, vq::UCovariance{});
  const double su_u[6] = {0.0002, 0.0002, 0.0003, 0.0001, 0.0001, 0.0001};
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t l = 0; l < 6; ++l)
      m.eparameter.ucov[0][k][l] = su_u[k] * su_u[l] * (k == l ? 1.0 : k < 3 && l < 3 ? 0.4 : -0.1);
  for (int s = 1; s <= 2; ++s)
    for (int l = 0; l <= 5; ++l) {
      m.parame.z(l, s) = 0.98 + 0.01 * l + 0.1 * (s - 1);
      m.eparameter.ez(l, s) = l == 0 ? 0.003 : 0.0;
    }
  m.log.f2 = true;
  m.misc.wght = {0.0234, 0.56, 0.0, 0.0, 0.0, 0.3333};
  m.npar.iext = 1;
  m.npar.itypex = 1;
  m.npar.idistr = 1;
  m.parame.ec[0] = 0.1234;
  m.eparameter.eec[0] = 0.0045;
  m.rfactors.r1 = 0.023456;
  m.rfactors.r10 = 0.034561;
  m.rfactors.r2 = 0.045678;
  m.rfactors.r1w = 0.031111;
  m.rfactors.r2w = 0.056789;
  m.rfactors.kref = 1234;
  m.rfactors.varshmax = 0.0012345;
  st.np = 150;
  st.nsing = 2;
  st.gof = 21.524;  // with unit weights: not S
  st.gofw = 1.02349;

  open_cif();
  const std::string cif = written();
  expect_file(cif, "main.cif");
  expect_file(model_values({1, 1, 0.5, 1}, {4, 4, 4, 2}), "main_values.txt");
  EXPECT_TRUE(has_line(cif, "_refine_ls_goodness_of_fit_ref     1.023")) << cif;

  // The points a reader relies on, independent of the layout.
  EXPECT_TRUE(has_line(cif, "data_TEST1"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_structure_factor_coef   Fsqd"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_number_restraints       2"));
  // R factors with four decimals, Ueq with its s.u.
  EXPECT_TRUE(has_line(cif, "_refine_ls_R_factor_gt             0.0235"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_wR_factor_ref           0.0568"));
  EXPECT_TRUE(has_line(cif, "O(1) O 0.12341(11) 0.23452(12) 0.34563(13) 0.01439(19) 1 4 Uani")) << cif;
  EXPECT_TRUE(has_line(cif, "_refine_ls_shift/su_max            0.00123"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_extinction_method      'Becker-Coppens type 1 Gaussian   isotropic'"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_extinction_coef         0.123(5)"));
  EXPECT_NE(cif.find("_atom_site_anharm_GC_C_label"), std::string::npos);
  EXPECT_NE(cif.find("_atom_site_anharm_GC_D_1233"), std::string::npos);
  EXPECT_NE(cif.find("_atom_rho_multipole_kappa_prime4"), std::string::npos);
  EXPECT_FALSE(vq::units().is_open(7));  // closed
}

// No refinement cycle: every su is 0, so coordinates and Uiso go out rounded
// to six decimals and no number carries an su; refinement on F with
// WEIGHT a = 0 gives the five weighting lines; no extinction; anharmonic
// atoms all of fourth order still get the third-order loop; no multipoles.
TEST_F(FitCif, NoCyclesRoundsValuesWithoutSu) {
  make(2, 0, 1, 1);
  m.ch3.cid = "NOCYC";
  set_cell(m, 5.0, 5.0, 6.0, 90.0, 90.0, 120.0);
  set_group(m, "-Y,X-Y,Z; -X+Y,-X,Z", false, 'P');  // P3
  atoms({{"Si(1)", 1, 0, 1, 0.333333}, {"O2", 4, -1, 1, 1.0}});
  slots(1, 1, {1.0 / 3, 2.0 / 3, 0.1234567891});
  slots(1, 4, {0.0251234567});
  slots(2, 1, {0.25, 0.35, 0.45});
  slots(2, 4, {0.02, 0.02, 0.03, 0.01, 0.0, 0.0});
  slots(2, 10, {0.1234567});
  m.log.f2 = false;
  m.misc.wght = {0.0, 0.0, 0.0, 0.0, 0.0, 0.3333};
  m.npar.iext = 0;
  m.rfactors.kref = 10;

  open_cif();
  const std::string cif = written();
  expect_file(cif, "nocycles.cif");
  expect_file(model_values({1, 1}, {1, 3}), "nocycles_values.txt");
  EXPECT_FALSE(std::regex_search(cif, std::regex("[0-9][(][0-9]+[)]"))) << "no su anywhere";
  EXPECT_NE(cif.find("0.333333 "), std::string::npos);
  EXPECT_NE(cif.find("0.666667 "), std::string::npos);
  EXPECT_NE(cif.find("0.123457 "), std::string::npos);
  EXPECT_NE(cif.find("0.025123 "), std::string::npos);
  EXPECT_TRUE(has_line(cif, "_refine_ls_weighting_scheme        calc"));
  EXPECT_TRUE(has_line(cif, "_refine_ls_extinction_method       none"));
  EXPECT_TRUE(has_line(cif, "_refine_special_details            ?"));
  EXPECT_NE(cif.find("_atom_site_anharm_GC_C_123"), std::string::npos);
  EXPECT_NE(cif.find("_atom_site_anharm_GC_D_1111"), std::string::npos);
  EXPECT_EQ(cif.find("_atom_rho_multipole"), std::string::npos);
  // Si on the threefold axis (site factor 1/3): multiplicity 1, occupancy
  // 3 / 1 x 0.333333 snapped to 1.
  EXPECT_TRUE(has_line(cif, "Si(1) Si 0.333333 0.666667 0.123457 0.025123 1 1 Uiso")) << cif;
}

// The largest shift/su of the last cycle as the listing shows it: five
// decimals, and a converged refinement's tiny value with its significant
// digits rather than 0.
TEST_F(FitCif, ShiftOverSuKeepsItsDigits) {
  make(1, 0, 1, 1);
  m.ch3.cid = "SHIFT";
  set_cell(m, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
  set_group(m, "", false, 'P');
  atoms({{"N1", 1, 0, 1, 1.0}});
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0012345, "0.00123"}, {25.0, "25"}, {9.0634e-8, "0.9063E-7"}, {4.2e-6, "0.0000042"}, {0.0, "0"}};
  for (const auto& [ratio, shown] : cases) {
    m.rfactors.varshmax = ratio;
    open_cif();
    const std::string cif = written();
    EXPECT_TRUE(has_line(cif, "_refine_ls_shift/su_max            " + shown)) << ratio << "\n" << cif;
  }
  // R factors with four decimals, and a near-perfect fit's with its digits;
  // a goodness of fit or Ueq without su that three decimals would show as 0
  // likewise.
  const std::vector<std::tuple<double, std::string, std::string>> figures = {
      {0.023456, "0.0235", "0.023"}, {0.0005, "0.0005", "0.001"}, {4.2e-5, "0.000042", "0.000042"}, {0.0, "0", "0"}};
  for (const auto& [r, shown, three] : figures) {
    m.rfactors.r1 = m.rfactors.r10 = r;
    st.gofw = r;
    m.atoms.jtf(1) = 2;
    slots(1, 4, {r, r, r, 0.0, 0.0, 0.0});
    open_cif();
    const std::string cif = written();
    EXPECT_TRUE(has_line(cif, "_refine_ls_R_factor_gt             " + shown)) << r << "\n" << cif;
    EXPECT_TRUE(has_line(cif, "_refine_ls_R_factor_all            " + shown)) << r << "\n" << cif;
    EXPECT_TRUE(has_line(cif, "_refine_ls_goodness_of_fit_ref     " + three)) << r << "\n" << cif;
    EXPECT_TRUE(has_line(cif, "N1 N1 0 0 0 " + three + " 1 1 Uani")) << r << "\n" << cif;
  }
}

// The _refine_special_details text of an extinction model.
class FitCifExtinction : public FitCif {
protected:
  void check(int iext, int itypex, int igod, const std::vector<std::string>& lines) {
    make(1, 0, 1, 1);
    m.ch3.cid = "EXT";
    set_cell(m, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
    set_group(m, "", false, 'P');
    atoms({{"N1", 1, 0, 1, 1.0}});
    m.npar.iext = iext;
    m.npar.itypex = itypex;
    m.npar.igod = igod;
    m.parame.ec = {0.1234, 5.678, 1e-5};
    m.eparameter.eec = {0.004, 0.25, 0.0};
    open_cif();
    const std::string cif = written();
    EXPECT_TRUE(has_line(cif, "_refine_ls_extinction_expression")) << cif;
    EXPECT_TRUE(has_line(cif, "Becker, P. J. & Coppens, P. (1974). Acta Cryst. A30, 129-153."));
    const auto l = lines_of(cif);
    const auto at = std::find(l.begin(), l.end(), "_refine_special_details");
    ASSERT_NE(at, l.end()) << cif;
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(at[std::ptrdiff_t(k + 1)], lines[k]);
    EXPECT_EQ(at[std::ptrdiff_t(lines.size() + 1)], ";");
  }
};

TEST_F(FitCifExtinction, MixedIsotropic) {
  check(1, 3, 2,
        {";", "Mixed extinction correction applied  :", " g coef   =      0.123 su =      0.004",
         " rho coef =      5.678 su =      0.250"});
}

TEST_F(FitCifExtinction, Anisotropic) {
  check(2, 1, 3,
        {";ext coef(1) =     0.12340E+00    0.40000E-02", " ext coef(2) =     0.56780E+01    0.25000E+00",
         " ext coef(3) =     0.10000E-04    0.00000E+00"});
}

TEST(FitCifText, ExtinctionMethod) {
  struct Case {
    int iext, itypex, idistr;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, 1, "none"},
      {3, 1, 1, "none"},
      {1, 2, 1, "Becker-Coppens type 2 isotropic"},
      {2, 2, 2, "Becker-Coppens type 2 anisotropic"},
      {1, 1, 1, "Becker-Coppens type 1 Gaussian   isotropic"},
      {2, 3, 2, "Becker-Coppens mixed  Lorentzian anisotropic"},
      {1, 5, 7, "Becker-Coppens                   isotropic"},
  };
  for (const Case& c : cases) EXPECT_EQ(extinction_method(c.iext, c.itypex, c.idistr), c.text);
}

// The weights the text describes are those of weigh(): its formula (on F,
// w1 = 1/s^2(Fo) from w2) and the constants to their last digit.
TEST(FitCifText, WeightingDetails) {
  EXPECT_TRUE(weighting_details({-1, 0, 0, 0, 0, 0}, true).empty());
  EXPECT_EQ(weighting_details({-2, 0, 0, 0, 0, 0}, true), std::vector<std::string>{"calc w2 = 1/[s^2^(Fo^2^)]"});
  EXPECT_EQ(weighting_details({-2, 0, 0, 0, 0, 0}, false), std::vector<std::string>{"calc w1 = 1/[s^2^(Fo)]"});
  const std::vector<std::string> on_f = {
      "calc w1 = [Fo*sqrt(w2) + sqrt(Fo^2^w2 + sqrt(w2))]^2^",
      "where",
      "     calc w2 = q/[s^2^(Fo^2^) + (0 P)^2^ + 0 P + 0 + 0 sin(th)] ",
      "     where P = (0.3333 Fo^2^ + 0.6667 Fc^2^)",
      "           q = 1.0",
  };
  EXPECT_EQ(weighting_details({0, 0, 0, 0, 0, 0.3333}, false), on_f);
  struct Case {
    std::array<double, 6> w;
    std::size_t line;
    const char* text;
  };
  const Case cases[] = {
      // A SHELXL weighting line: two decimals would give other weights.
      {{0.0659, 4.3059, 0, 0, 0, 1.0 / 3}, 0,
       "     calc w2 = q/[s^2^(Fo^2^) + (0.0659 P)^2^ + 4.3059 P + 0 + 0 sin(th)] "},
      {{0.0659, 4.3059, 0, 0, 0, 1.0 / 3}, 1, "     where P = (0.333333333333 Fo^2^ + 0.666666666667 Fc^2^)"},
      {{0.05, 1.25, 2.5, 0.1, 0.2, 1.0 / 3}, 0,
       "     calc w2 = q/[s^2^(Fo^2^) + (0.05 P)^2^ + 1.25 P + 0.1 + 0.2 sin(th)] "},
      {{0.05, 1.25, 2.5, 0.1, 0.2, 1.0 / 3}, 2, "           q = exp(2.5[sin(th)/lambda]^2^)"},
      {{0.05, 0, -0.5, 0, 0, 0}, 2, "           q = 1.0-exp(-0.5[sin(th)/lambda]^2^)"},
      {{0.003, 12.5, 0, 0, 0, 0}, 0, "     calc w2 = q/[s^2^(Fo^2^) + (0.003 P)^2^ + 12.5 P + 0 + 0 sin(th)] "},
  };
  for (const Case& c : cases) {
    const auto lines = weighting_details(c.w, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[c.line], c.text);
  }
}

TEST(FitCifText, SetparRoundsOnlyWithoutSu) {
  double v = 1.0 / 3;
  setpar(v, 0.0);
  EXPECT_EQ(v, 0.333333);
  v = -2.0 / 3;
  setpar(v, 0.0);
  EXPECT_EQ(v, -0.666667);
  v = 1.0 / 3;
  setpar(v, 1e-9);
  EXPECT_EQ(v, 1.0 / 3);
  EXPECT_EQ(rounded(0.0123456, "(f15.3)"), 0.012);
  EXPECT_EQ(rounded(0.0123456, "(f15.5)"), 0.01235);
  EXPECT_EQ(rounded(1e20, "(f15.3)"), 1e20);  // beyond the field: unchanged
}

// Multiplicities of sites against the Wyckoff multiplicities of
// International Tables A.
TEST_F(FitCif, SiteMultiplicity) {
  struct Case {
    const char* group;
    const char* cards;
    bool cent;
    char lattice;
    Vec3 x;
    int mult;
  };
  const Case cases[] = {
      {"P2_1/c general", "-X,1/2+Y,1/2-Z", true, 'P', {0.1234, 0.2345, 0.3456}, 4},
      {"P2_1/c 2a", "-X,1/2+Y,1/2-Z", true, 'P', {0.0, 0.0, 0.0}, 2},
      {"P2_1/c 2d", "-X,1/2+Y,1/2-Z", true, 'P', {0.5, 0.0, 0.5}, 2},
      {"P2_1/c 2a, other cell", "-X,1/2+Y,1/2-Z", true, 'P', {1.0, -1.0, 2.0}, 2},
      {"C2/c general", "-X,Y,1/2-Z", true, 'C', {0.1, 0.2, 0.3}, 8},
      {"C2/c 4e twofold axis", "-X,Y,1/2-Z", true, 'C', {0.0, 0.3, 0.25}, 4},
      {"C2/c 4a", "-X,Y,1/2-Z", true, 'C', {0.0, 0.0, 0.0}, 4},
      {"C2/c 4c", "-X,Y,1/2-Z", true, 'C', {0.25, 0.25, 0.0}, 4},
      {"P3 general", "-Y,X-Y,Z; -X+Y,-X,Z", false, 'P', {0.1, 0.2, 0.3}, 3},
      {"P3 1b", "-Y,X-Y,Z; -X+Y,-X,Z", false, 'P', {1.0 / 3, 2.0 / 3, 0.7}, 1},
      {"P3 1c", "-Y,X-Y,Z; -X+Y,-X,Z", false, 'P', {2.0 / 3, 1.0 / 3, 0.7}, 1},
      {"P-3 2d", "-Y,X-Y,Z; -X+Y,-X,Z", true, 'P', {1.0 / 3, 2.0 / 3, 0.2}, 2},
      {"P-3 1a", "-Y,X-Y,Z; -X+Y,-X,Z", true, 'P', {0.0, 0.0, 0.0}, 1},
      {"Pmmm 1a", "-X,-Y,Z; -X,Y,-Z; X,-Y,-Z", true, 'P', {0.0, 0.0, 0.0}, 1},
      {"Pmmm 2i", "-X,-Y,Z; -X,Y,-Z; X,-Y,-Z", true, 'P', {0.0, 0.0, 0.3}, 2},
      {"Pmmm 4y", "-X,-Y,Z; -X,Y,-Z; X,-Y,-Z", true, 'P', {0.1, 0.2, 0.5}, 4},
      {"I4/m 2a", "-X,-Y,Z; -Y,X,Z; Y,-X,Z", true, 'I', {0.0, 0.0, 0.0}, 2},
      {"I4/m 8h", "-X,-Y,Z; -Y,X,Z; Y,-X,Z", true, 'I', {0.1, 0.3, 0.0}, 8},
      {"I4/m 4d, -4 through the centring", "-X,-Y,Z; -Y,X,Z; Y,-X,Z", true, 'I', {0.0, 0.5, 0.25}, 4},
      {"I4/m 4c", "-X,-Y,Z; -Y,X,Z; Y,-X,Z", true, 'I', {0.0, 0.5, 0.0}, 4},
      {"I4/m 16i", "-X,-Y,Z; -Y,X,Z; Y,-X,Z", true, 'I', {0.1, 0.3, 0.2}, 16},
      // Within 0.001 of the centre, on either side of the cell edge.
      {"P-1 1a near", "", true, 'P', {0.0004, -0.0003, 0.9998}, 1},
  };
  make(1, 0, 1, 1);
  for (const Case& c : cases) {
    set_group(m, c.cards, c.cent, c.lattice);
    EXPECT_EQ(sgmult(m, c.x), c.mult) << c.group;
  }
}

// The occupancy is G / m x amu with an integer G / m, snapped to the nearest
// integer within 0.005: an atom on a twofold axis of C2/c with occupancy
// factor 0.5 has occupancy 1.
TEST_F(FitCif, OccupancyOnASpecialPosition) {
  make(3, 0, 1, 1);
  m.ch3.cid = "OCC";
  set_cell(m, 10.0, 6.0, 12.0, 90.0, 110.0, 90.0);
  set_group(m, "-X,Y,1/2-Z", true, 'C');
  atoms({{"Fe(1)", 1, 0, 1, 0.5}, {"O1", 1, 0, 1, 0.333}, {"O2", 1, 0, 1, 0.9971}});
  slots(1, 1, {0.0, 0.3, 0.25});
  slots(2, 1, {0.1, 0.2, 0.3});
  slots(3, 1, {0.1, 0.4, 0.3});
  for (int i = 1; i <= 3; ++i) slots(i, 4, {0.02});
  open_cif();
  const std::string cif = written();
  EXPECT_TRUE(has_line(cif, "Fe(1) Fe 0 0.3 0.25 0.02 1 4 Uiso")) << cif;
  EXPECT_TRUE(has_line(cif, "O1 O1 0.1 0.2 0.3 0.02 0.333 8 Uiso")) << cif;
  EXPECT_TRUE(has_line(cif, "O2 O2 0.1 0.4 0.3 0.02 1 8 Uiso")) << cif;
}

// uiso, written from the cell angles, against the tensor form over cells of
// every symmetry down to triclinic.
TEST_F(FitCif, UisoAgainstTheTensorForm) {
  make(1, 0, 1, 1);
  struct Case {
    double cell[6];
    std::array<double, 6> u;
  };
  const Case cases[] = {
      {{5.0, 6.0, 7.0, 90.0, 90.0, 90.0}, {0.01, 0.02, 0.03, 0.004, 0.005, 0.006}},
      {{7.0, 8.0, 9.0, 90.0, 100.0, 90.0}, {0.0123, 0.0145, 0.0167, 0.0012, 0.0034, -0.0011}},
      {{5.1, 6.3, 7.2, 78.0, 95.5, 112.0}, {0.031, 0.042, 0.025, -0.006, 0.011, 0.004}},
      {{4.9, 4.9, 11.0, 90.0, 90.0, 120.0}, {0.05, 0.05, 0.08, 0.025, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    set_cell(m, c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
    const double s = ueq_tensor_form(c.cell, c.u);
    const double ueq = uiso(m.metric, c.u);
    EXPECT_NEAR(ueq, std::round(s * 1000) / 1000, 1e-12) << s;
  }
}

TEST_F(FitCif, ReferencesText) {
  make(1, 0, 1, 1);
  m.ch3.cid = "REF";
  set_cell(m, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
  set_group(m, "", false, 'P');
  atoms({{"N1", 1, 0, 1, 1.0}});
  open_cif();
  const auto l = lines_of(written());
  const auto at = std::find(l.begin(), l.end(), "_publ_section_references");
  ASSERT_NE(at, l.end());
  const std::vector<std::string> expected = {
      ";The VQ2024 development team,",
      " VQ2024 program documentation (2024).",
      " VQ2024 - a computer program for multipole refinement,",
      " topological analysis and evaluation of intermolecular",
      " energies from experimental and theoretical structure factors.",
      ";"};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(at[std::ptrdiff_t(k + 1)], expected[k]);
  for (const char* name :
       {"_computing_structure_refinement", "_computing_molecular_graphics", "_computing_publication_material"}) {
    const auto it = std::find_if(l.begin(), l.end(), [&](const std::string& s) { return s.starts_with(name); });
    ASSERT_NE(it, l.end()) << name;
    EXPECT_EQ(it->substr(34), "'VQ2024 team, (2024)'") << *it;
  }
}

}  // namespace
