// The databank reader of the set-up engine: element list, entry lines,
// continued SZ and population lines, Slater terms, and the f', f'' choice.
#include <memory>

#include "common/units.hpp"
#include "setup/engine/databank.hpp"
#include "setup/engine/model.hpp"
#include "setup/engine/neutron.hpp"
#include "setup_fixture.hpp"

namespace {

class Databank : public setuptest::WorkDir {
public:
  std::unique_ptr<vq::setup::SetupModel> model(const std::string& bankfile, const std::string& element) {
    auto s = std::make_unique<vq::setup::SetupModel>();
    s->ch3.bnkname = bankfile;
    s->ch.tabnam[1] = element;
    vq::OpenOptions o;
    vq::units().open(vq::setup::warning_channel, "WARNING", o);
    vq::units().open(vq::setup::error_channel, "ERROR", o);
    vq::units().open(s->inout.lunout, "listing", o);
    return s;
  }
};

TEST_F(Databank, ContinuedLinesAndTerms) {
  // A made-up element: a continued SZ line, a continued orbital line and
  // terms that run over several lines.
  put("bank.txt",
      "! comment: Qq  : is not an entry\n"
      "Qq  :  99  1.0  0.5 0.25  -1.5 2.5  7.25  0 150 0\n"
      "SPH 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
      "SZ 1 2 3 4 5 6 7 8 9 10 11 12 =\n"
      "  13 14 15 16 17 18\n"
      "1S 2 2 2S -1 1 =\n"
      " 4F -3 5\n"
      "   0.5 10.0 1  0.5 5.0 2\n"
      "   1.0 2.0 2\n"
      "   0.1 1.0 4  0.2 2.0 4  0.3 3.0 4  0.4 4.0 4\n"
      "   0.5 5.0 4\n");
  const std::string path = (dir_ / "bank.txt").string();
  auto s = model(path, "QQ");
  std::vector<std::string> names;
  int ierr = 0;
  vq::setup::bank(*s, names, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Qq      "}));

  int nfound = 1, lcu = 0;
  double mu = -1;
  vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
  ASSERT_EQ(ierr, 0) << get("ERROR");
  EXPECT_EQ(nfound, 0);
  EXPECT_EQ(mu, 0.0);
  const auto& w = s->wavef;
  EXPECT_DOUBLE_EQ(s->factor.fp[1], 0.5);  // Mo values at the default 0.71073 A
  EXPECT_DOUBLE_EQ(s->factor.fpp[1], 0.25);
  EXPECT_DOUBLE_EQ(s->factor.bn[1], 7.25);
  EXPECT_DOUBLE_EQ(w.rad[1], 1.5);
  EXPECT_DOUBLE_EQ(s->factor.sphc[1][12], 13.0);
  EXPECT_EQ(w.nocc[1][0], 2);
  EXPECT_EQ(w.nterm[1][0], 2);
  EXPECT_EQ(w.nocc[1][1], -1);
  EXPECT_EQ(w.nocc[1][9], -3);  // 4F
  EXPECT_EQ(w.nterm[1][9], 5);
  EXPECT_EQ(w.nval[1], 4);
  EXPECT_DOUBLE_EQ(w.wsl2[1][0][1], 5.0);
  EXPECT_EQ(w.npow[1][0][1], 2);
  EXPECT_DOUBLE_EQ(w.wsl1[1][1][0], 1.0);
  EXPECT_DOUBLE_EQ(w.wsl1[1][9][4], 0.5);
  EXPECT_EQ(w.npow[1][9][4], 4);

  // Cu radiation: the Cu columns, kept for the following tables.
  s->cnst.wave = double(1.54178f);
  vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
  EXPECT_EQ(lcu, 1);
  EXPECT_DOUBLE_EQ(s->factor.fp[1], -1.5);
  EXPECT_DOUBLE_EQ(s->factor.fpp[1], 2.5);
  // Neutron data: nuclei have no dispersion terms; the bank's length stays.
  s->reff.lneutron = 1;
  s->cnst.wave = 1.0;
  lcu = 0;
  vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
  EXPECT_EQ(s->factor.fp[1], 0.0);
  EXPECT_EQ(s->factor.fpp[1], 0.0);
  EXPECT_DOUBLE_EQ(s->factor.bn[1], 7.25);
  EXPECT_EQ(mu, 0.0);  // an element the neutron table does not know

  // An element the bank does not list keeps its start values.
  auto t = model(path, "ZZ");
  vq::setup::rdwbn(*t, 1, nfound, lcu, mu, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nfound, 1);
  EXPECT_EQ(t->wavef.nocc[1][0], 0);
}

// An entry cut short inside its terms (or before its orbital line) stops
// with the file and line; it was taken as an element without wavefunction.
TEST_F(Databank, EntryCutShortIsAnError) {
  for (const std::string& text : {std::string("Qq  :  99  1.0  0.5 0.25  -1.5 2.5  7.25  0 150 0\n"
                                              "SPH 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
                                              "SZ 1 2 3 4 5 6 7 8 9 10 11 12\n"
                                              "1S 2 2 2S -1 1\n"
                                              "   0.5 10.0 1  0.5\n"),
                                  std::string("Qq  :  99  1.0  0.5 0.25  -1.5 2.5  7.25  0 150 0\n"
                                              "SPH 1 2 3 4 5 6 7 8 9 10 11 12 13\n")}) {
    put("bank.txt", text);
    auto s = model((dir_ / "bank.txt").string(), "QQ");
    std::vector<std::string> names;
    int ierr = 0;
    vq::setup::bank(*s, names, ierr);
    ASSERT_EQ(ierr, 0);
    int nfound = 1, lcu = 0;
    double mu = 0;
    vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
    EXPECT_EQ(ierr, 1);
    vq::units().close_all();
    EXPECT_NE(get("ERROR").find("bank.txt line "), std::string::npos) << get("ERROR");
    EXPECT_NE(get("ERROR").find(": the entry of Qq ends before all its terms are read: the file is cut short"),
              std::string::npos)
        << get("ERROR");
  }
}

TEST_F(Databank, ShippedBankHeavyElement) {
  // Uranium: 18 single-zeta exponents over two lines, a continued orbital line.
  auto s = model("CR", "U");
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  int nfound = 1, lcu = 0, ierr = 0;
  double mu = 0;
  vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
  ASSERT_EQ(ierr, 0) << get("ERROR");
  EXPECT_EQ(nfound, 0);
  int electrons = 0;
  for (int o = 0; o < 18; ++o) electrons += std::abs(s->wavef.nocc[1][std::size_t(o)]);
  EXPECT_EQ(electrons, 92);
  EXPECT_DOUBLE_EQ(s->factor.fp[1], -11.0305);
  EXPECT_EQ(get("listing"), "");  // the entry was complete
}

// Neutron data from the shipped bank and the neutron table against the
// published values (V. F. Sears, Neutron News 3, 29 (1992)): the length of
// the table (the isotope's for D and T) and the absorption cross-section
// for 2200 m/s neutrons scaled by lambda / 1.798 A; none for time-of-flight
// data, no f' and f''.
TEST_F(Databank, NeutronLengthsAndAbsorptionOfTheShippedBank) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  struct Row {
    const char* element;
    const char* isotope;
    int tof;
    double lambda, b, mu;
  };
  const Row rows[] = {
      {"N", "", 0, 1.0, 9.36, 1.90 / 1.798},       {"H", "", 0, 0.5, -3.739, 0.3326 * 0.5 / 1.798},
      {"H", "D", 0, 1.0, 6.671, 0.000519 / 1.798}, {"H", "T", 0, 1.0, 4.792, 0.0},
      {"Np", "", 0, 1.2, 10.55, 175.9 * 1.2 / 1.798}, {"Pu", "", 0, 1.0, 8.1, 18.5 / 1.798},
      {"N", "", 1, 1.0, 9.36, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.element) + r.isotope);
    auto s = model("CR", r.element);
    s->ch.isotope[1] = r.isotope;
    s->reff.lneutron = 1;
    s->reff.ltof = r.tof;
    s->cnst.wave = r.lambda;
    int nfound = 1, lcu = 0, ierr = 0;
    double mu = -1;
    vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
    ASSERT_EQ(ierr, 0) << get("ERROR");
    EXPECT_NEAR(s->factor.bn[1], r.b, 1e-4);
    EXPECT_NEAR(mu, r.mu, 1e-6);
    EXPECT_EQ(s->factor.fp[1], 0.0);
    EXPECT_EQ(s->factor.fpp[1], 0.0);
    vq::units().close_all();
  }
}

// The neutron table of the engine and the lengths of the shipped bank are
// generated from one source: they agree for every element, and an element
// without a length holds 0 in both.
TEST_F(Databank, NeutronTableAgreesWithTheShippedBank) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  int elements = 0;
  for (const vq::setup::NeutronData& d : vq::setup::neutron_table) {
    if (d.symbol == "D" || d.symbol == "T") continue;
    SCOPED_TRACE(std::string(d.symbol));
    auto s = model("CR", std::string(d.symbol));
    int nfound = 1, lcu = 0, ierr = 0;
    double mu = 0;
    vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
    ASSERT_EQ(nfound, 0);
    EXPECT_NEAR(s->factor.bn[1], d.tabulated ? d.b : 0.0, 5e-5);
    vq::units().close_all();
    ++elements;
  }
  EXPECT_EQ(elements, 96);
}

TEST(DatabankRoutines, RadiationWords) {
  std::string t = "Cu K\\a X-ray and neutron  ";
  EXPECT_TRUE(vq::setup::radfound(t));
  EXPECT_EQ(t, "neutron                   ");
  t = "synchrotron";
  EXPECT_FALSE(vq::setup::radfound(t));
  EXPECT_EQ(t, "synchrotron");
}

}  // namespace
