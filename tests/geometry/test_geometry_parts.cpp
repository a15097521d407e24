// The parts of vqdist in process: value(s.u.) texts, labels and operator
// texts, the cell metric against gemmi, and the databank reader.
#include "dist_fixture.hpp"

#include <fstream>
#include <limits>
#include <tuple>

#include "common/error.hpp"
#include "common/symtools.hpp"
#include "geometry/format.hpp"
#include "geometry/geom.hpp"
#include "geometry/rdwbn.hpp"
#include "geometry/torsion.hpp"

namespace disttest {
namespace {

TEST(Format, DecimalsOfDistancesAndAngles) {
  // e, digits, decimals of the listing field
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {0.0012, 12, "f09.4"}, {0.0031, 3, "f08.3"}, {2.5, 25, "f06.1"}, {0.000195, 2, "f09.4"},
      {0.00019, 19, "f10.5"}, {0.0, -1, "f11.6"},  {150.0, 1500, "f06.1"}};
  for (const auto& [e, k, field] : cases) {
    int digits = 0;
    std::string fspec;
    vq::geom::precis(e, digits, fspec);
    EXPECT_EQ(digits, k) << e;
    EXPECT_EQ(fspec.substr(11, 5), field) << e << " " << fspec;
  }
  std::string fspec;
  int k = 0;
  vq::geom::precis(0.0012, k, fspec);
  EXPECT_EQ(fspec, "(1x, 16a1, f09.4, 13a1,i3,'_555',i3,'_',3i1)");
}

TEST(Format, DecimalsOfCoordinatesAndDisplacements) {
  vq::geom::SitFormat f;
  int n = 0;
  vq::geom::setpre(0.00023, n, f, 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(f.text, "(1x,10a1,f7.4,7a1,2(f8.4,7a1),2x,f7.4,1x,f8.5,4a1)");
  vq::geom::setpre(0.0012, n, f, 2);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(f.text, "(1x,10a1,f7.4,7a1,2(f8.4,7a1),2x,f7.4,1x,f6.3,4a1)");
  vq::geom::setpre(0.0000004, n, f, 1);  // six decimals are held to five
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f.text, "(1x,8a1,f7.5,4a1,5(f8.5,4a1))");
}

TEST(Format, LabelFieldsDigitsAndSiteCodes) {
  EXPECT_EQ(vq::geom::ctable("C1      ", true, 8), "C1  -   ");
  EXPECT_EQ(vq::geom::ctable("C(12)AB ", true, 8), "C(12)AB-");
  EXPECT_EQ(vq::geom::ctable("CL(12)AB", true, 8), "CL(12)AB");  // no room for a hyphen
  EXPECT_EQ(vq::geom::ctable("N 1", false, 8), "N1      ");
  EXPECT_EQ(vq::geom::table(12, 13), "(12)         ");
  // A torsion s.u. of 2.9e8 degrees (a damaged vq.cov) overflowed the int.
  EXPECT_EQ(vq::geom::torsion_su_digits(0.0), -1);
  EXPECT_EQ(vq::geom::torsion_su_digits(0.25), 3);
  EXPECT_EQ(vq::geom::torsion_su_digits(2.94e8), 1000000001);
  EXPECT_EQ(vq::geom::torsion_su_digits(std::numeric_limits<double>::infinity()), 1000000001);
  EXPECT_EQ(vq::geom::table(-1, 4), "    ");
  EXPECT_EQ(vq::geom::table(123456, 13), "(123456)     ");
  EXPECT_EQ(vq::geom::site_code({3, 2, {1, -1, 0}}), "2_645");
  EXPECT_EQ(vq::geom::site_code({3, 192, {-5, 4, 0}}), "192_095");
  EXPECT_EQ(vq::geom::site_code({3, 1, {5, 0, 0}}), "?");  // no digit for the translation
}

TEST(Format, CifOperatorRows) {
  const std::vector<std::tuple<std::array<double, 3>, double, std::string>> rows = {
      {{-1, 0, 0}, 0.0, "-X"},  {{0, 1, 0}, 0.5, "1/2+Y"},        {{0, 0, -1}, 0.5, "1/2-Z"},
      {{1, -1, 0}, 0.0, "+X-Y"}, {{2, 0, 0}, 0.0, "+2.0X"},        {{0, 0, 1}, 1.0 / 3.0, "1/3+Z"},
      {{0, 0, 1}, 5.0 / 6.0, "5/6+Z"}, {{0, 0, 1}, 0.75, "3/4+Z"}};
  for (const auto& [coef, t, text] : rows) {
    std::string s;
    vq::opcif(s, coef, t);
    EXPECT_EQ(s, text);
  }
}

// B and V of the cell against gemmi's; sigma(V) of six independent
// constants against a numerical Jacobian over them
// (tests/geometry/make_gemmi_reference.py).
TEST(CellMetric, OrthogonalisationAndVolumeAgainstGemmi) {
  for (const auto& [name, cell] : reference().cell) {
    std::array<double, 6> c{};
    const auto& sd = name == "thpp" ? std::array<double, 6>{0.0001, 0.0002, 0.0001, 0.0, 0.001, 0.0}
                                    : std::array<double, 6>{0.001, 0.001, 0.001, 0.01, 0.01, 0.01};
    const double rad = 3.141592653589793 / 180.0;
    for (std::size_t k = 0; k < 6; ++k) c[k] = k < 3 ? cell[k] : std::cos(cell[k] * rad);
    const vq::Mat3 b = vq::geom::orthogonalisation(c);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(b[i][j], reference().orth.at(name)[3 * i + j], 1e-9) << name;
    double v = 0, sv = 0;
    vq::cell_volume(c, vq::CellTies().covariance(sd), vq::geom::deg_to_rad, v, sv);
    EXPECT_NEAR(v, reference().volume.at(name)[0], 1e-7) << name;
    EXPECT_NEAR(sv, reference().volume.at(name)[1], 1e-6 * reference().volume.at(name)[1]) << name;
  }
}

// Torsion angles by the sign convention of IUPAC; B-C-D on a line has none.
TEST(Torsion, ValueSignAndCollinearBonds) {
  // A-B-C-D with B at the origin and C on z: A on x, D turned by phi.
  for (double phi : {60.0, -60.0, 180.0, 0.0, 120.0}) {
    const double r = phi * 3.141592653589793 / 180.0;
    const vq::Vec3 w1{1, 0, 0}, w2{0, 0, 1.5}, w4{std::cos(r), std::sin(r), 0.3};
    const auto t = vq::geom::torsion_angle(w1, w2, w4, 1e-4, 1e-4, 1e-4, 1e-4);
    ASSERT_TRUE(t.defined);
    // 180/pi is held in single precision: 1.2e-8 of the angle.
    EXPECT_NEAR(std::fabs(phi) == 180.0 ? std::fabs(t.tau) : t.tau, phi, 3e-6);
    EXPECT_TRUE(std::isfinite(t.su));
    EXPECT_GT(t.su, 0.0);
  }
  EXPECT_FALSE(vq::geom::torsion_angle({1, 0, 0}, {0, 0, 1.5}, {0, 0, 1.2}, 0, 0, 0, 0).defined);
  EXPECT_FALSE(vq::geom::torsion_angle({1, 0, 0}, {0, 0, 1.5}, {0, 0, -1.5}, 0, 0, 0, 0).defined);
}

class Bank : public vqtest::ScratchDir {
public:
  // Reads element from a databank of the given text (or the shipped one).
  vq::geom::ScatTable read(const std::string& element, const std::string& text = "", int dispersion = 0) {
    const std::string file = text.empty() ? std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR" : "bank.txt";
    if (!text.empty()) put("bank.txt", text);
    vq::OpenOptions old;
    old.status = vq::Status::old;
    EXPECT_EQ(vq::units().open(30, file, old), 0);
    EXPECT_EQ(vq::units().open(20, "listing.txt", {}), 0);
    vq::geom::Dist m;
    m.tables.assign(1, {});
    int z = 0, rvdw = 0, rcov = 0;
    struct Close {
      ~Close() {
        vq::units().close(30);
        vq::units().close(20);
      }
    } close;
    vq::geom::rdwbn(m, 30, element, element + "(1)", 1, dispersion, z, rvdw, rcov);
    m.tables[0].z = z;
    m.tables[0].rcov = rcov;
    m.tables[0].rvdw = rvdw;
    return m.tables[0];
  }
};

TEST_F(Bank, ElementsMatchByTheirWholeSymbol) {
  // C is neither Ca nor Cl; the search symbol is first upper, then lower case.
  const auto c = read("C");
  EXPECT_EQ(c.z, 6);
  EXPECT_EQ(c.rcov, 76);
  EXPECT_EQ(read("CL").z, 17);
  EXPECT_EQ(read("ca").z, 20);
  EXPECT_EQ(vq::geom::bank_search_symbol("CL"), "Cl  ");
}

TEST_F(Bank, ContinuedLinesAndMissingOrbitals) {
  // Cs: 18 single-zeta exponents on a line continued with '='.
  const auto cs = read("Cs");
  EXPECT_EQ(cs.sz[11], 2.6053);
  EXPECT_EQ(cs.sz[12], 1.0306);  // 6S, from the continuation
  EXPECT_EQ(cs.nval, 1);
  // C: no 3S orbital (occupation and basis 0); f', f'' of the second pair.
  const auto c = read("C", "", 1);
  EXPECT_EQ(c.ioc[2], 0);
  EXPECT_EQ(c.nbf[2], 0);
  EXPECT_EQ(c.ioc[4], -2);
  EXPECT_EQ(c.nbf[4], 7);
  EXPECT_EQ(c.basis[4].size(), 7u);
  EXPECT_EQ(c.delfp, 0.0169);
  EXPECT_EQ(c.delfpp, 0.0090);
}

TEST_F(Bank, CommentedOrDamagedEntriesStop) {
  const std::string entry =
      "C   :   6   12.0110   0.0021   0.0016   0.0169   0.0090   6.6460   0   76   0\n"
      "SZ 5.5878 1.5730 0.0 0.0 1.4582 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
      "1S 2 1 2S -2 1 2P -2 1\n"
      "   1.0 5.0 1\n   1.0 1.5 2\n   1.0 1.4 2\n";
  EXPECT_EQ(read("C", entry).z, 6);
  // A "!" anywhere makes the element line a comment: C is not found.
  EXPECT_THROW(read("C", "C   :   6   12.0110 0 0 0 0 0 0 76 0 ! carbon\n"), vq::Stop);
  EXPECT_NE(get("listing.txt").find(" Atom C    is not found in databank file"), std::string::npos);
  // A basis record that ends early.
  EXPECT_THROW(read("C", entry.substr(0, entry.rfind("   1.0 1.4 2\n"))), vq::Stop);
  EXPECT_NE(get("listing.txt").find(" Error in reading databank file line"), std::string::npos);
}

}  // namespace
}  // namespace disttest
