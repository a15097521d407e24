// Default single-zeta exponents of the deformation functions, and the unit
// conversion of the properties programs.
#include "common/blkdat.hpp"
#include "common/conversion.hpp"
#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/strtools.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int listing = 10;

// Gives each test a listing.txt open on the unit that run() hands to defaultsz, so that the
// listing and the screen can be compared separately.
class DefSZ : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_EQ(vq::vqopen(listing, "listing.txt", "UNKNOWN", "FORMATTED", 0), 0);
  }
  // Closes the unit before reading the file, so call it after the last run that writes to the
  // listing.
  std::string listing_text() {
    vq::units().close(listing);
    return get("listing.txt");
  }
};

// A population row and exponent list from (orbital, value) pairs.
template <class T>
std::array<T, vq::n_orbitals> row(std::initializer_list<std::pair<const char*, T>> entries) {
  // Orbitals not named stay 0, which stands for no electrons in a population row and for no
  // exponent in an exponent list.
  std::array<T, vq::n_orbitals> r{};
  for (const auto& [label, v] : entries) {
    for (int o = 0; o < vq::n_orbitals; ++o) {
      if (vq::orbital_labels[std::size_t(o)] == label) r[std::size_t(o)] = v;
    }
  }
  return r;
}

struct Result {
  std::array<double, 5> zeta{};
  std::array<int, 5> nl{};
  std::string screen;
  int status = 0;  // of a stop, else 0
};

// Calls defaultsz on table 2 of a list whose first row is empty; table numbers count from 1, so
// pop is the row used. A Stop is caught here, which lets the capture of the screen end before the
// next run starts one.
Result run(const vq::PopulationRow& pop, const std::array<double, vq::n_orbitals>& sz, int nval, int nel, int z,
           const char* element) {
  Result r;
  const std::vector<vq::PopulationRow> tables = {vq::PopulationRow{}, pop};
  CaptureStdout();
  try {
    vq::defaultsz(r.zeta, sz, r.nl, nval, nel, tables, 2, listing, z, element);
  } catch (const vq::Stop& s) {
    r.status = s.status;
  }
  r.screen = GetCapturedStdout();
  return r;
}

TEST_F(DefSZ, ValenceOrbitals) {
  // Carbon: 1s2 core, 2s2 2p2 valence.
  Result c = run(row<int>({{"1S", 2}, {"2S", -2}, {"2P", -2}}), row<double>({{"1S", 5.4}, {"2S", 1.6}, {"2P", 1.5}}),
                 4, 6, 6, "C");
  // Twice the mean exponent weighted by the populations: 2 * (2 * 1.6 + 2 * 1.5) / 4 = 3.1, the
  // same as the sum because 2S and 2P hold two electrons each.
  EXPECT_DOUBLE_EQ(c.zeta[0], 1.6 + 1.5);
  EXPECT_EQ(c.zeta[4], c.zeta[0]);
  // The expected powers agree with twice the mean of n - 1 over the shell, cut to an integer and
  // raised to l where that is larger: for 2S and 2P it is 2, so l = 3 and 4 give 3 and 4.
  // Hydrogen's 1S gives 0, and the powers are then l itself.
  EXPECT_EQ(c.nl, (std::array<int, 5>{2, 2, 2, 3, 4}));
  // Hydrogen.
  Result h = run(row<int>({{"1S", -1}}), row<double>({{"1S", 1.24}}), 1, 1, 1, "H");
  EXPECT_DOUBLE_EQ(h.zeta[2], 2.48);
  EXPECT_EQ(h.nl, (std::array<int, 5>{0, 1, 2, 3, 4}));
  EXPECT_EQ(listing_text(), "");
}

TEST_F(DefSZ, MoreThanTwoValenceOrbitals) {
  Result fe = run(row<int>({{"1S", 2}, {"4S", -2}, {"3D", -6}, {"4P", -1}}),
                  row<double>({{"1S", 25.0}, {"4S", 1.2}, {"3D", 3.0}, {"4P", 0.9}}), 9, 27, 26, "Fe");
  // The weights are the sizes of the negative occupations, so the 1S core is left out: 2 * 21.3 /
  // 9 = 4.733.
  EXPECT_DOUBLE_EQ(fe.zeta[0], 2.0 * (2 * 1.2 + 6 * 3.0 + 1 * 0.9) / 9.0);
  EXPECT_EQ(fe.nl, (std::array<int, 5>{5, 5, 5, 5, 5}));  // int(2 * (3 + 2 + 3) / 3)
  EXPECT_EQ(listing_text(), "WARNING: more than 2 orbitals were included in the valence shell\n\n");
}

TEST_F(DefSZ, NoValenceElectrons) {
  const auto core10 = row<int>({{"1S", 2}, {"2S", 2}, {"2P", 6}});
  // Na+: the outermost empty shell, 3S and 3P when the bank has it.
  Result na = run(core10, row<double>({{"1S", 10.6}, {"2S", 3.5}, {"2P", 3.4}, {"3S", 0.8}, {"3P", 0.5}}), 0, 10, 11,
                  "Na");
  // With no electrons to weight by, the two exponents count equally: 2 * (0.8 + 0.5) / 2 = 1.3.
  // With 3S alone, below, it is 2 * 0.8 = 1.6.
  EXPECT_DOUBLE_EQ(na.zeta[0], 0.8 + 0.5);  // both unpopulated
  EXPECT_EQ(na.nl, (std::array<int, 5>{4, 4, 4, 4, 4}));
  EXPECT_EQ(na.screen, " * * * WARNING: this element has no electrons in the valence shell\n");
  Result na2 = run(core10, row<double>({{"1S", 10.6}, {"2S", 3.5}, {"2P", 3.4}, {"3S", 0.8}}), 0, 10, 11, "Na");
  EXPECT_DOUBLE_EQ(na2.zeta[0], 1.6);
  // Ne: the outermost core shell, 2S and 2P weighted by their populations.
  Result ne = run(core10, row<double>({{"1S", 9.5}, {"2S", 2.9}, {"2P", 2.8}}), 0, 10, 10, "Ne");
  // The populations are those of Na+, but there is no exponent beyond 2P: 2 * (5.8 + 16.8) / 8 =
  // 5.65.
  EXPECT_DOUBLE_EQ(ne.zeta[0], 2.0 * (2 * 2.9 + 6 * 2.8) / 8.0);
  EXPECT_EQ(ne.nl, (std::array<int, 5>{2, 2, 2, 3, 4}));
  const std::string warn = " * * * WARNING: this element has no electrons in the valence shell\n";
  // The listing gathers the three runs in order, each with the warning and then the shell chosen;
  // the screen gets the warning alone.
  EXPECT_EQ(listing_text(), warn + " DEFV SZ exponents set from the outermost empty shell\n\n" + warn +
                                " DEFV SZ exponents set from the outermost empty shell\n\n" + warn +
                                " DEFV SZ exponents set from the outermost core shell\n\n");
}

TEST_F(DefSZ, Stops) {
  // An occupied orbital without an exponent.
  Result r = run(row<int>({{"1S", 2}, {"2S", -2}, {"2P", -2}}), row<double>({{"1S", 5.4}, {"2S", 1.6}}), 4, 6, 6, "C");
  // The row leaves 2P at exponent 0 while its occupation is -2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "The orbital 2P requested for element C    is not available\n"
            "\nplease check the SCAT TABLE in vq.mas file or the databank file\n\n");
  // No valence electrons and no noble-gas core.
  r = run(row<int>({{"1S", 2}, {"2S", 2}, {"2P", 6}, {"3S", 2}}), row<double>({{"1S", 1}, {"2S", 1}, {"2P", 1}, {"3S", 1}}),
          0, 12, 12, "Mg");
  // The populations add up to 2 + 2 + 6 + 2 = 12, which is no noble-gas count.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("       Noble gas configuration not recognized for element Mg   - total no. of electrons: 12\n"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(listing_text(),
            " \nThe orbital 2P requested for element C    is not available\n"
            "please check the SCAT TABLE in vq.mas file or the databank file\n"
            " * * * WARNING: this element has no electrons in the valence shell\n"
            "       Noble gas configuration not recognized for element Mg   - total no. of electrons: 12\n");
  // A table number outside the population list.
  std::array<double, 5> zeta{};
  std::array<int, 5> nl{};
  const std::vector<vq::PopulationRow> one(1);
  CaptureStdout();
  // The list holds one table and table 2 is asked for. The listing unit was closed by
  // listing_text() above, so this call names unit 6 instead.
  EXPECT_THROW(vq::defaultsz(zeta, {}, nl, 0, 0, one, 2, 6, 1, "H"), vq::Stop);
  EXPECT_EQ(GetCapturedStdout(), "\n * * * defaultsz: scattering-factor table 2 outside the 1 tables of the population list\n\n");
}

TEST(UnitConvert, FactorsAndLabels) {
  struct Case {
    const char* kind;
    int power;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"dens", -3, " e/Ang^3"}, {"dens", -4, " e/Ang^4"}, {"dens", -5, " e/Ang^5"}, {"dens", -6, " e/Ang^6"},
      {"dens", -7, " e/Ang^7"}, {"density", -3, " e/Ang^3"}, {"pote", -1, " e/Ang"},  {"pote", -2, " e/Ang^2"},
      {"potential", -3, " e/Ang^3"}, {"dist", 1, " Ang."},   {"dist", 2, " Ang^2"},   {"dist", 3, " Ang^3"},
      {"dens", -2, "keep"},     {"dist", 0, "keep"},      {"pote", 1, "keep"},
  };
  // The value is scaled by the power whether or not the label changes: dist with power 0 gives 2.0
  // * 1 and leaves "keep". The long kinds density and potential act as dens and pote do.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.power));
    double result = 0;
    std::string label = "keep";
    vq::unit_convert(2.0, result, c.power, label, 0, c.kind);
    EXPECT_DOUBLE_EQ(result, 2.0 * std::pow(0.529177249, c.power));
    EXPECT_EQ(label, c.label);
  }
  double result = 0;
  std::string label;
  vq::unit_convert(1.0, result, -3, label, 0, "dens");
  // One over 0.529177249 cubed, the factor from e/bohr^3 to e/Ang^3.
  EXPECT_NEAR(result, 6.7483330, 5e-8);
  // With the flag 1 in place of 0 the label names atomic units; only the label is checked here.
  vq::unit_convert(1.0, result, -3, label, 1, "dens");
  EXPECT_EQ(label, " a.u.");
}

TEST(UnitConvert, UnsupportedKindsStop) {
  vq::common().verbose = 0;
  for (const auto& [kind, message] :
       std::vector<std::pair<const char*, const char*>>{{"energy", "\nunit_convert :: energy is not supported yet\n\n"},
                                                        {"ener", "\nunit_convert :: energy is not supported yet\n\n"},
                                                        {"volume", " Error: Unrecognized unit conversion\n"}}) {
    double result = 0;
    std::string label;
    CaptureStdout();
    // Stays -1 if the call returns without a Stop, so the check of the status then fails.
    int status = -1;
    try {
      vq::unit_convert(1.0, result, 1, label, 0, kind);
    } catch (const vq::Stop& s) {
      status = s.status;
    }
    EXPECT_EQ(GetCapturedStdout(), message);
    EXPECT_EQ(status, 1);
  }
}

}  // namespace
