// The variable list on the full input fixture: ties of CHEMCON and KEEP
// KAPPA, the constraint rows and their reduction, a scale-factor-only run,
// and a CON term on a parameter that is not refined.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/scratch_dir.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "refine/vqfit.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"
#include "refine/var.hpp"

namespace fs = std::filesystem;
using namespace vq::refine;

namespace {

class Var : public vqtest::ScratchDir {
protected:
  Model m;
  void use(const std::vector<std::pair<std::string, std::string>>& edits) {
    const fs::path full = fs::path(VQ_FIXTURES_DIR) / "refine" / "full";
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) fs::copy_file(full / f, dir_ / f);
    std::string mas = get("vq.mas");
    for (const auto& [from, to] : edits) {
      const std::size_t at = mas.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      mas.replace(at, from.size(), to);
    }
    put("vq.mas", mas);
  }
  void read() {
    m.setdefaults();
    vq::common().verbose = -1;
    vq::editmas();
    size_and_create(m);
    vq::common().verbose = -1;
    m.ch3.cid = "FULL";
    int unit = m.nparame.nout;
    std::string name = " ";
    ASSERT_EQ(vq::ofile(unit, "FULL", "", "fit", "out", 0, name, "UNKNOWN"), 0);
    lsinp(m);
  }
};

const std::vector<std::pair<std::string, std::string>> runnable = {
    {"SELECT CYCLE 1\n", "SELECT CYCLE 1\nSIZE NCST 8\n"}, {"KAPPA   100000", "KAPPA   101000"}};

}  // namespace

TEST_F(Var, TiesAndConstraintRows) {
  use(runnable);
  read();
  prlim(m);
  const auto& p = m.parame;
  // H1 (atom 4) copies the density of N1 (atom 3): the same variables.
  EXPECT_EQ(m.atoms.npolup(4), m.atoms.npolup(3));
  for (int k = 1; k <= m.atoms.npolup(3); ++k) {
    EXPECT_EQ(p.kpa(4, k), p.kpa(3, k)) << k;
    EXPECT_EQ(p.kpa(3, k) > 0, k <= 10) << k;  // M1 M2 D Q refined by the KEY row
  }
  EXPECT_EQ(p.ivar(p.kpa(3, 1)), 34 * m.nparame.newnat + 3);
  // KEEP KAPPA 1 2: K0..K4 of set 1 share one variable and their mean.
  for (int l = 2; l <= 5; ++l) {
    EXPECT_EQ(p.kz(l, 1), p.kz(1, 1));
    EXPECT_DOUBLE_EQ(p.z(l, 1), p.z(1, 1));
  }
  EXPECT_NE(p.kz(0, 1), p.kz(1, 1));
  // Variables are numbered without gaps and ivar points back at them.
  for (int v = 1; v <= m.npar.nv; ++v) EXPECT_GT(p.ivar(v), 0);
  EXPECT_EQ(m.npar.nv, 76);
  // 3 CON cards, 1 charge group, 3 INTRA links; the first card's terms,
  // Pv of N1 less Pv of H1, are on the one variable that CHEMCON makes of
  // them and add up to 0: 6 independent rows.
  EXPECT_EQ(m.con0.rows.size(), 7u);
  EXPECT_TRUE(m.con0.rows[0].terms.empty());
  EXPECT_EQ(m.npar.ncon, 6);
  EXPECT_EQ(m.npar.nc, 1);
}

// A negative cycle count refines the scale factors only; the INTRA links
// still give rows, all zero, which the elimination drops.
TEST_F(Var, ScaleFactorRefinementOnly) {
  auto edits = runnable;
  edits[0].second = "SELECT CYCLE -3\nSIZE NCST 8\n";
  use(edits);
  read();
  prlim(m);
  EXPECT_EQ(m.npar.nv, 1);
  EXPECT_EQ(m.parame.ivar(1), npar1_size(m.nparame.newnat, m.nparame.newnzz) - 98);  // scale factor 1
  EXPECT_EQ(m.npar.nc, 3);
  EXPECT_EQ(m.npar.ncon, 0);
  EXPECT_FALSE(m.log.chem);
  EXPECT_FALSE(m.log.charge);
  vq::units().close(m.nparame.nout);
  const std::string out = get("vq_fit.out");
  EXPECT_NE(out.find("   Rigid links in GROUP 2 containing   3 atoms"), std::string::npos);
  EXPECT_NE(out.find("   * * * Linearly dependent constraints * * *\n            3 constraints are reduced to    0\n"),
            std::string::npos)
      << out;
}

TEST_F(Var, ConstraintOnAParameterThatIsNotRefined) {
  use({{"SELECT CYCLE 1\n", "SELECT CYCLE 1\nSIZE NCST 8\n"}});
  read();
  try {
    prlim(m);
    FAIL() << "no stop";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  vq::units().close(m.nparame.nout);
  EXPECT_NE(get("vq_fit.out").find("   K1   / 3 is not a variable but involved in the   2. constraint\n\n\n"
                                   "   * * * Check constraints and/or KEY integers * * *\n"),
            std::string::npos);
}

// Before the first cycle the values meet every constraint: CON 1 SCALE = 1
// moves a start scale of 1.2 onto 1 (named in the listing), the INTRA links
// move the displacements onto their targets, the charge group keeps the
// start's charge, and CON 1 M1/3 -1 M1/4, whose terms CHEMCON puts on one
// variable, adds up to 0 = 0 and is left out.  The cycles' particular
// solution is cleared.
TEST_F(Var, StartValuesMeetTheConstraints) {
  use(runnable);
  std::string inp = get("vq.inp");
  const std::size_t at = inp.rfind(" 1.000000E+00");
  ASSERT_NE(at, std::string::npos);
  inp.replace(at, 13, " 1.200000E+00");
  put("vq.inp", inp);
  read();
  prlim(m);
  auto& p = m.parame;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  auto sums = [&] {
    p.allocate_par1(npar1_size(nat, nzz));
    p.setpar1(nat, nzz);
    std::vector<double> s;
    for (const auto& row : m.con0.rows) {
      double x = 0.0;
      for (const auto& [v, c] : row.terms) x += c * p.par1(p.ivar(v));
      s.push_back(x);
    }
    p.deallocate_par1();
    return s;
  };
  ASSERT_EQ(m.con0.rows.size(), 7u);
  const std::vector<double> before = sums();
  std::vector<double> given;
  for (const auto& row : m.con0.rows) given.push_back(row.z);
  meet_constraints(m);
  const std::vector<double> after = sums();
  EXPECT_DOUBLE_EQ(p.sc[0], 1.0);
  for (std::size_t r = 0; r < after.size(); ++r) {
    const ConstraintRow& row = m.con0.rows[r];
    SCOPED_TRACE(row.name);
    if (row.name == "CON 1") {
      EXPECT_TRUE(row.terms.empty());
    } else if (row.name.rfind("KEEP charge", 0) == 0) {
      EXPECT_NEAR(after[r], before[r], 1e-12);
      EXPECT_NE(before[r], 0.0);
    } else {
      EXPECT_NEAR(after[r], given[r], 1e-12);
    }
  }
  // The INTRA targets differ from the start's MSDA differences.
  EXPECT_GT(std::abs(before[4] - given[4]), 1e-6);
  for (int i = 1; i <= m.npar.nv; ++i) EXPECT_EQ(m.con0.zco(i), 0.0);
  vq::units().close(m.nparame.nout);
  const std::string out = get("vq_fit.out");
  EXPECT_NE(out.find(" >> Start value of 1/SCALE 0.120000E+01 moved by -2.000E-01 to 0.100000E+01 to meet the constraints"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" >> CON 1 has no refined term (its terms add up to 0): left out"), std::string::npos) << out;
  EXPECT_EQ(out.find("tie only the shifts"), std::string::npos) << out;
}

// The terms of a CON row add up: a parameter named twice, or two that
// CHEMCON ties to one variable, count with the sum of their coefficients
// (the last coefficient alone made 2 Pv = 14 a Pv of 14).  A row whose
// terms add up to 0 asks 0 = its right side; with a right side other than
// 0 no values can meet it, and the run stops naming it.
TEST_F(Var, TermsOnOneVariableAddUp) {
  struct Case {
    std::string con;
    int atom;       // whose Pv the row sets
    double pv;      // 0: the row cannot be met
    std::string message;
  };
  const std::vector<Case> cases = {
      {"CON 1 M1/1 1 M1/1 = 14", 1, 7.0, ""},
      {"CON 1 M1/1 0.5 M1/1 0.5 M1/1 = 14", 1, 7.0, ""},
      {"CON 1 M1/3 1 M1/4 = 12", 3, 6.0, ""},  // H1 copies the density of N1
      {"CON 1 M1/1 -1 M1/1 = 1", 0, 0.0,
       " * * * FATAL: a constraint that no values can meet: CON 3 (vq.mas, line 44: CON 1 M1/1 -1 M1/1 = 1): its terms "
       "on refined parameters add up to 0, and it asks 0 = 1: remove or correct it"},
      {"CON 0 M1/1 = 5", 0, 0.0, "CON 0 M1/1 = 5): its terms on refined parameters add up to 0, and it asks 0 = 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.con);
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "vq_fit.out"}) fs::remove(dir_ / f);
    auto edits = runnable;
    edits.emplace_back("CON 1 SCALE = 1", c.con);
    use(edits);
    m = Model();
    read();
    prlim(m);
    if (c.pv == 0.0) {
      try {
        meet_constraints(m);
        ADD_FAILURE() << "no stop";
      } catch (const vq::Stop& s) {
        EXPECT_EQ(s.status, 1);
      }
      vq::cfile(m.nparame.nout);
      EXPECT_NE(get("vq_fit.out").find(c.message), std::string::npos) << get("vq_fit.out");
      continue;
    }
    meet_constraints(m);
    EXPECT_NEAR(m.parame.pa(c.atom, 1), c.pv, 1e-12);
    if (c.atom == 3) EXPECT_NEAR(m.parame.pa(4, 1), c.pv, 1e-12);
    vq::cfile(m.nparame.nout);
  }
}
