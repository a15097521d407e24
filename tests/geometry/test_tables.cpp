// The covariance file, the population tables and the site count on small
// models built in the test.
#include "dist_fixture.hpp"

#include <cstdint>
#include <regex>

#include "ciftbx/ciftbx.hpp"
#include "common/error.hpp"
#include "common/unformatted.hpp"
#include "geometry/covariance.hpp"
#include "geometry/poptab.hpp"
#include "geometry/pubs.hpp"

namespace disttest {
namespace {

using vq::geom::Dist;

class Tables : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    vq::common().verbose = -1;
    ASSERT_EQ(vq::units().open(20, "listing.txt", {}), 0);
  }
  // n atoms with one scattering table (Z = 6, 2 core electrons) and two kappa sets.
  static Dist model(int n) {
    Dist m;
    m.allocatemodel(n, 0, 2);
    m.tables.assign(1, {});
    m.tables[0].z = 6;
    m.tables[0].ecore = 2;
    m.ops = {vq::SymOp::identity()};
    for (int i = 1; i <= n; ++i) {
      auto& a = m.atom(i);
      a.label = vq::padded("C(" + std::to_string(i) + ")", 8);
      a.isftb = 1;
      a.isfz = 1;
      a.sof = 1.0;
      a.lmax = 4;
      a.atom0 = a.atom1 = a.atom2 = i;
      a.ax1 = 3;
      a.ax2 = 2;
    }
    for (int s = 1; s <= 2; ++s)
      for (int k = 0; k <= 5; ++k) m.kappa(s, k) = 1.0;
    return m;
  }
  // A covariance file of parameters (atom, code) with variances var (no
  // covariances); the model m is told it has that many variables.
  static void covariance_file(Dist& m, const std::vector<std::pair<int, int>>& params, const std::vector<double>& var,
                              bool truncate = false) {
    vq::OpenOptions o;
    o.form = vq::Form::unformatted;
    ASSERT_EQ(vq::units().open(75, "vq.cov", o), 0);
    const int n = int(params.size());
    m.par_nvar = n;
    vq::RecordWriter head, cov, atoms, codes, sets;
    head.put(std::int32_t(n)).put(1.21f);
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) cov.put(float(i == j ? var[std::size_t(i)] : 0.0));
    for (const auto& [a, c] : params) {
      atoms.put(std::int32_t(a));
      codes.put(std::int32_t(c));
      sets.put(std::int32_t(a >= 1 ? 1 : 0));
    }
    vq::write_record(75, head);
    if (truncate) {
      vq::RecordWriter shorter;
      shorter.put(1.0f);
      vq::write_record(75, shorter);
    } else {
      vq::write_record(75, cov);
    }
    vq::write_record(75, atoms);
    vq::write_record(75, codes);
    vq::write_record(75, sets);
    vq::units().close(75);
  }
  std::string listing() {
    vq::units().close(20);
    return get("listing.txt");
  }
};

// The s.u. go where the file's atom numbers and codes say.
TEST_F(Tables, CovarianceFileByItsOwnLists) {
  Dist m = model(3);
  covariance_file(m, {{3, 38}, {-2, 63}, {1, 2}, {2, 5}, {2, 35}, {3, 60}, {0, 75}, {-1, 75}},
                  {0.0004, 0.0009, 1e-8, 4e-6, 0.0025, 0.0016, 1.0, 1.0});
  vq::geom::orffeb(m);
  EXPECT_TRUE(m.have_cov);
  EXPECT_NEAR(m.epilm(3, 1, -1), 0.02, 1e-7);  // P11- of atom 3
  EXPECT_NEAR(m.ekappa(2, 2), 0.03, 1e-7);     // third value of kappa set 2
  EXPECT_NEAR(m.atom(1).sx[1], 1e-4, 1e-10);   // y of atom 1, a refined coordinate
  EXPECT_NEAR(m.atom(2).su[1], 0.002, 1e-9);   // U22 of atom 2
  EXPECT_NEAR(m.atom(2).epv, 0.05, 1e-8);
  EXPECT_NEAR(m.epilm(3, 4, -4), 0.04, 1e-8);
  ASSERT_EQ(m.coord_params(1).size(), 1u);
  EXPECT_EQ(m.coord_params(1)[0], std::make_pair(3, 2));
  EXPECT_NEAR(m.cov.dp[2], 1e-6, 1e-12);  // 0.01 of the coordinate's s.u.
  EXPECT_TRUE(m.coord_params(2).empty());
}

TEST_F(Tables, BadCovarianceFiles) {
  {
    // An atom, or a count of variables, the model does not have.
    Dist m = model(3);
    m.parfile = "vq.res";
    vq::common().verbose = 1;
    for (const int nvar : {1, 2}) {
      covariance_file(m, {{4, 1}}, {1e-8});
      m.par_nvar = nvar;
      testing::internal::CaptureStdout();
      EXPECT_THROW(vq::geom::orffeb(m), vq::Stop);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(nvar == 1 ? "covariance file vq.cov, record 3: variable 1: atom 4, the model of vq.res has "
                                     "the atoms 1..3"
                                   : "covariance file vq.cov: 1 variables, the model of vq.res has 2 (USAGE item 11)"),
                std::string::npos)
          << out;
    }
    vq::common().verbose = -1;
  }
  Dist m = model(3);
  covariance_file(m, {{1, 1}, {1, 2}}, {1e-8, 1e-8}, true);
  testing::internal::CaptureStdout();
  EXPECT_THROW(vq::geom::orffeb(m), vq::Stop);
  testing::internal::GetCapturedStdout();
  // Without the file: no s.u., and the cosines instead of the matrix.
  std::filesystem::remove("vq.cov");
  Dist plain = model(3);
  plain.icorr = 1;
  vq::geom::orffeb(plain);
  EXPECT_FALSE(plain.have_cov);
  EXPECT_EQ(plain.icorr, 0);
}

// Table 1: values with s.u. of 0.001 and more get their digits; the charge
// keeps three decimals then; populations refer to a full site.
TEST_F(Tables, PopulationListing) {
  Dist m = model(3);
  m.atom(1).pv = 3.87655;  // charge 6 - 2 - 3.87655 = +0.12345
  m.atom(1).epv = 0.0123;
  m.atom(2).pv = 2.0;
  m.atom(2).sof = 0.5;     // listed as 4.000
  m.atom(2).epv = 12.5;    // an s.u. of 10 and more keeps its ")"
  m.atom(3).lmax = 2;
  m.pilm(3, 2, -2) = 0.25;
  m.epilm(3, 2, -2) = 0.0004;  // below 0.001: not printed
  vq::geom::atom_populations(m);
  vq::geom::statab(m);
  const std::string out = listing();
  const auto row = [&](const std::string& label, std::size_t from = 0) {
    const auto at = out.find("\n  " + vq::padded(label, 8), from);
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  const std::string c1 = row("C(1)");
  EXPECT_EQ(c1.substr(12, 14), "   3.877(12)  ") << c1;
  EXPECT_EQ(c1.substr(76), "+0.123(12)") << c1;
  const std::string c2 = row("C(2)");
  EXPECT_EQ(c2.substr(12, 16), "   4.000(25000) ") << c2;
  EXPECT_EQ(c2.substr(76), "+0.000(25000)") << c2;  // s.u. of Pv + P00, per full site
  const auto total = out.find("Total charge in the ASU :");
  ASSERT_NE(total, std::string::npos);
  EXPECT_NEAR(std::stod(out.substr(total + 26, 9)), 4.12345, 1e-4);  // C(3) without Pv: +4
  // C(3) with lmax 2 is in the quadrupole table, not in the octupole one.
  const auto quad = out.find("Table 3. Quadrupole"), oct = out.find("Table 4. Octupole");
  EXPECT_NE(row("C(3)", quad).find("0.250 "), std::string::npos);
  EXPECT_EQ(row("C(3)", quad).find("0.250("), std::string::npos);
  EXPECT_EQ(out.find("  C(3)", oct), std::string::npos);
}

// The CIF loops and the LaTeX document of the populations: those of the
// atom, the parameter file's over the site factor.
TEST_F(Tables, PopulationCifAndLatex) {
  Dist m = model(2);
  m.atom(1).lmax = 1;
  m.atom(1).sof = 0.5;
  m.atom(1).pv = 2.05;    // 4.1 per atom
  m.atom(1).epv = 0.617;  // 1.234: 123 hundredths, wider than the two-digit field
  m.atom(2).atom0 = -1;   // first axis reversed: -Z
  ASSERT_EQ(vq::units().open(8, "vq.tex", {}), 0);
  vq::cif::ciftbx_init();
  vq::cif::init_(9, 7, 10, 20);
  vq::cif::pfile_("pop.cif");
  vq::cif::pdata_("pop");
  vq::geom::atom_populations(m);
  vq::geom::poptab(m);
  vq::cif::close_();
  vq::units().close(8);
  const std::string cif = get("pop.cif"), tex = get("vq.tex");
  EXPECT_NE(cif.find("_atom_rho_multipole_coeff_P4-4"), std::string::npos);
  EXPECT_NE(cif.find("4.1(12)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(cif, std::regex(R"(\n\s*C\(2\)\s+C\(1\)\s+-Z\s+C\(2\))"))) << cif;
  EXPECT_NE(tex.find("C(1)     &  4.10(123) &  0.00( 0)"), std::string::npos) << tex;
  // C(1) (lmax 1) only in the first table; C(2) in all four.
  EXPECT_EQ(tex.find("C(1)", tex.find("$P_{20}$")), std::string::npos);
  EXPECT_NE(tex.find("C(2)", tex.find("$P_{40}$")), std::string::npos);
  EXPECT_NE(tex.find(" \\end{document}"), std::string::npos);
}

// Site counts: positions compared modulo whole cells.
TEST(SiteCount, OperatorsThatLeaveAPositionInPlace) {
  std::vector<vq::SymOp> ops(4, vq::SymOp::identity());
  // P 1 2/m 1: x,y,z; -x,y,-z; -x,-y,-z; x,-y,z
  ops[1].rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  ops[2].rot = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  ops[3].rot = {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  EXPECT_EQ(vq::geom::sgmult(ops, {0.1, 0.2, 0.3}), 1);
  EXPECT_EQ(vq::geom::sgmult(ops, {0.0, 0.2, 0.0}), 2);      // on the twofold axis
  EXPECT_EQ(vq::geom::sgmult(ops, {0.0, 0.0, 0.0}), 4);
  EXPECT_EQ(vq::geom::sgmult(ops, {0.9996, 0.2, 1.0}), 2);   // 0.9996 and its image 0.0004 are one site
  EXPECT_EQ(vq::geom::sgmult(ops, {0.1, 0.5, 0.3}), 2);      // on the mirror at y = 1/2
}

}  // namespace
}  // namespace disttest
