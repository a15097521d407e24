// The model preliminaries: scattering tables against the exact hydrogen
// atom, the Slater series coefficients, the parameter map blocks, the
// dimension checks, the model selections, and the input TEST run of the
// program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/databank.hpp"
#include "refine/prlim.hpp"
#include "refine/scatfac.hpp"
#include "refine/scattables.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace vq::refine;

namespace {

class Prlim : public vqtest::ModelDir {};

}  // namespace

// The spherical valence table of hydrogen (one 1s electron, exponent 1/bohr)
// is the closed form f(s) = 16 / (4 + (4 pi s a0)^2)^2; its core table is 0.
TEST_F(Prlim, HydrogenTablesAgainstTheClosedForm) {
  make(1, 0, 1, 1);
  std::array<double, norb> sz{};
  int z = 0;
  rdwbn(m, "CR", "H", 1, sz, z);
  for (int f = 1; f <= m.wavefunction.bx.ubound(2); ++f)
    for (int o = 1; o <= norb; ++o) m.wavefunction.bx(o, f, 1) /= m.cnst.conv;
  m.ch0.elem[0] = "H";
  m.ch0.typc[0] = "CHFW";
  m.ch0.typv[0] = "CHFW";
  m.ch0.typd[0] = "CSZD";
  for (int l = 0; l <= lmax; ++l) {
    m.factor.nxr(l, 1) = std::max(l, 1);
    m.factor.zeta(l, 1) = 4.0;
  }
  scafac(m, 1, 1);
  const double a0 = m.cnst.conv;
  for (int j = 1; j <= ntab; ++j) {
    const double s = (j - 1) * double(0.01f);
    const double q = 4.0 * M_PI * s * a0;
    EXPECT_NEAR(m.factor.fz(j, 1, 1), 16.0 / ((4.0 + q * q) * (4.0 + q * q)), 1e-6) << s;
    EXPECT_EQ(m.factor.fct(j, 1), 0.0);
  }
  EXPECT_EQ(m.factor.fz(1, 1, 1), 1.0);
  for (int l = 0; l <= lmax; ++l) EXPECT_GE(m.factor.nxr(l, 1), 0);  // Slater orders stay analytic
  const std::string out = listing();
  EXPECT_NE(out.find(" SPHV   CHFW   Valence electrons :   1\n CONF   1(1S1S)\n   1.00000   0.99779"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" DEFV  CSZD  1   4.0000  1   4.0000  2   4.0000  3   4.0000  4   4.0000\n"), std::string::npos);
}

// The coefficients of the Slater transform agree with the series of the
// structure-factor code; a power below its order stops.
TEST_F(Prlim, SlaterCoefficients) {
  make(1, 0, 1, 1);
  prd(m, 21);
  EXPECT_EQ(m.pr.fac1(5), 120.0);
  EXPECT_EQ(m.pr.fac2(7), 105.0);
  for (int l = 0; l <= lmax; ++l)
    for (int n = l; n <= l + 8; ++n) {
      for (int k = 0; k <= lmax; ++k) m.factor.nxr(k, 1) = -999;
      m.factor.nxr(l, 1) = n;
      scc(m, 1);
      const auto ref = slater_series(n, l);
      for (std::size_t j = 0; j < ref.size() && j < 10; ++j)
        EXPECT_NEAR(m.pr.coef(int(j) + 1, l, 1), ref[j], 1e-12 * std::abs(ref[j])) << n << " " << l << " " << j;
    }
  m.factor.nxr(3, 1) = 2;
  EXPECT_THROW(scc(m, 1), vq::Stop);
  EXPECT_NE(listing().find(" * * * Error: Table   1 <J3>  n(3)=  2 but it should be >(=) 3 ****"), std::string::npos);
}

TEST_F(Prlim, DimensionChecks) {
  make(2, 0, 1, 1);
  struct Case {
    std::array<int, 6> counts;  // ntbl na nz nq nv ncon
    std::string line;
  };
  const std::vector<Case> cases = {
      {{1, 3, 1, 1, 1, 0}, "   * * * NA =   3 > NAT =   2 * * *"},
      {{1, 2, 1, 100, 1, 0}, "   * * * NQ = 100 > NSC =  99 * * *"},
      {{1, 2, 1, 1, 101, 0}, "   * * * Too many variables !!! Parameter NOV should be increased * * *"},
      {{2, 2, 1, 1, 1, 0}, "   * * * NTBL =   2 > NTB =   1 * * *"},
      // More rows than the variable limit: the work matrix holds no more.
      {{1, 2, 1, 1, 1, 101}, "   * * * NCON = 101 > NOV = 100 * * *"},
  };
  for (const Case& c : cases) {
    const auto& n = c.counts;
    EXPECT_THROW(checkdim(m, n[0], n[1], n[2], n[3], n[4], n[5]), vq::Stop) << c.line;
  }
  // The CON cards are no limit: their terms are kept as read.
  EXPECT_NO_THROW(checkdim(m, 1, 2, 1, 99, 100, 40));
  const std::string out = listing();
  for (const Case& c : cases) EXPECT_NE(out.find(c.line), std::string::npos) << c.line;
}

// 23 atoms: three blocks of 7, 7 and 9 in the parameter map.
TEST_F(Prlim, ParameterMapBlocks) {
  make(23, 0, 1, 1);
  m.npar.na = 23;
  m.npar.nz = 1;
  m.npar.ntmx = 1;
  for (int i = 1; i <= 23; ++i) m.atoms.label(i) = "A" + std::to_string(i);
  m.atoms.ifz(1) = 1;
  printpar(m);
  const std::string out = listing();
  EXPECT_NE(out.find("\n          A1          A3          A5          A7      \n"
                     "                A2          A4          A6      \n---"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n          A15         A17         A19         A21         A23     \n"), std::string::npos);
  EXPECT_NE(out.find("\n D1111      0     0"), std::string::npos);  // third and fourth order listed at level 1
  EXPECT_NE(out.find(" KAPPA     KS    K0    K1    K2    K3    K4   \n  1         0     0     0     0     0     0\n"),
            std::string::npos);
}

// Selections 1 and 2 with their default values, and extinction from EXTCN.
TEST_F(Prlim, ModelSelections) {
  make(2, 0, 1, 1);
  m.npar.na = 2;
  m.npar.nz = 1;
  m.npar.latt = 2;
  m.log.cent = true;
  m.log.ansc = {true};
  m.wavefunction.nval(1) = 6;
  for (int i = 1; i <= 2; ++i) {
    m.atoms.npol(i) = 4;
    m.atoms.jtf(i) = 4;
    m.atoms.itbl(i) = 1;
    m.atoms.amu(i) = 0.5;
    m.parame.pa(i, 3) = 0.1;
    m.parame.kpa(i, 3) = 1;
  }
  m.parame.z(0, 1) = 0.97;
  m.npar.mode = {0, 0, 0, 0, 4, 2, 0, 0, -1, 2, 0, 1};
  fcmodel(m, 1);
  EXPECT_EQ(m.atoms.jtf(1), 2);
  EXPECT_EQ(m.npar.iext, 0);
  EXPECT_EQ(m.npar.amult, 2.0);
  EXPECT_FALSE(m.log.ansc[0]);
  fcmodel(m, 2);
  EXPECT_EQ(m.npar.npolmax, 0);
  EXPECT_EQ(m.atoms.npolup(1), 2);
  EXPECT_EQ(m.parame.pa(1, 1), 3.0);
  EXPECT_EQ(m.parame.pa(1, 3), 0.0);
  EXPECT_EQ(m.parame.kpa(1, 3), 0);
  EXPECT_EQ(m.parame.z(0, 1), 1.0);
  // m4 = 1 with no EXTCN code: isotropic type 1, Gaussian.
  EXPECT_EQ(m.npar.iext, 1);
  EXPECT_EQ(m.npar.itypex, 1);
  EXPECT_EQ(m.npar.mode[11], 1);
  EXPECT_EQ(extstr(2, 3, 2, 1), vq::padded("Anisotropic Extinction Type_G Lorentzian Distribution Mosaic Spread_1", 70));
  wrmodel(m, m.nparame.nout, 2);
  EXPECT_NE(listing().find("   -1 - Spherical, neutral atom model (HF)\n    2 - Anisotropic displacement parameters\n"
                           "    0 - Anomalous dispersion excluded\n    1 - Extinction included (  1)\n"
                           "        Isotropic Extinction Type_1 Gaussian Distribution Mosaic Spread_0"),
            std::string::npos);
}

// The input TEST: full listing head, tables, comparison files, map, SVD
// listing and local axes, then a requested stop.
TEST_F(Prlim, InputTestStopsAfterTheLocalAxes) {
  const fs::path full = fs::path(VQ_FIXTURES_DIR) / "refine" / "full";
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) fs::copy_file(full / f, dir_ / f);
  std::string mas = get("vq.mas");
  mas.replace(mas.find("SELECT CYCLE 1\n"), 15, "SELECT CYCLE 1 *TEST\nSIZE NCST 8\n");
  mas.replace(mas.find("KAPPA   100000"), 14, "KAPPA   101000");
  put("vq.mas", mas);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" * * * STOP - Input TEST was requested * * *"), std::string::npos);
  const std::string out = get("vq_fit.out");
  std::size_t pos = 0;
  for (const char* s :
       {"<<< V Q F I T >>>", "Lattice type - P", " Units for Single Zeta exponents: Bohr ^ -1",
        " DEFV   CSZD/RDSD   n(0)=   2", " Scattering MODEL(", " ATOM     ATOM0", "Rigid links in GROUP 2",
        "Parameter / Variable Map", " Variable list", "   Input constraint(s) = 7",
        "     2.        0.000E+00=\n+.1000E+01(  72)-.1000E+01(  74)\n", "  Matrix of Constraints   Q(   7,  76)",
        // CON 1 M1/3 -1 M1/4 on the one variable CHEMCON makes of them adds
        // up to a row of zeros: rank 6.
        "  Rank of Q =    6", "  U matrix (  76,  76)", "  V matrix (  76,  70)", " zco",
        "Atomic site coordinate systems", "\n\n    * * * STOP - Input TEST was requested * * *\n"}) {
    const std::size_t at = out.find(s, pos);
    EXPECT_NE(at, std::string::npos) << s;
    if (at != std::string::npos) pos = at;
  }
  EXPECT_EQ(out.find("vq.hkl   H"), std::string::npos);  // reflections are not read
  const std::string cmp = get("vq_scat_o.out");
  EXPECT_EQ(cmp.rfind("        sinth/l      anal. fit     wave func.        diff. %\n", 0), 0u);
  EXPECT_NE(cmp.find("\n        1.99000 "), std::string::npos);
  EXPECT_NE(cmp.find("     mean, max difference % = "), std::string::npos);
  for (const char* e : {"c", "n", "h"}) EXPECT_TRUE(fs::exists(dir_ / ("vq_scat_" + std::string(e) + ".out")));
}
