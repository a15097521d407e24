// The databank element list and the reader of one element's entry: the
// hand-written banks of tests/fixtures/refine/bank and the shipped
// data/vq.bnk_RHF_CR (every element, and hydrogen against the closed form
// of its scattering factor).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/databank.hpp"
#include "refine/lsinp.hpp"

namespace fs = std::filesystem;
using namespace vq::refine;

namespace {

const fs::path bank_dir = fs::path(VQ_FIXTURES_DIR) / "refine" / "bank";

class Databank : public vqtest::ModelDir {
protected:
  void SetUp() override {
    ModelDir::SetUp();
    fs::copy_file(bank_dir / "edge.bnk", dir_ / "edge.bnk");
    fs::copy_file(bank_dir / "nfunc.bnk", dir_ / "nfunc.bnk");
  }
  std::array<double, norb> sz{};
  int z = 0;
  int orbital(const std::string& label) {
    for (int k = 1; k <= norb; ++k)
      if (m.ch0.orbt[std::size_t(k - 1)] == label) return k;
    return 0;
  }
};

}  // namespace

TEST_F(Databank, ElementListSkipsCommentAndHashLines) {
  make(1, 0, 1, 1);
  EXPECT_EQ(bank(m, "./edge.bnk"), (std::vector<std::string>{"Cl", "C", "H"}));
  EXPECT_EQ(checkel("C", {"Cl", "C", "H"}), 2);
  EXPECT_EQ(checkel("Cl", {"Cl", "C", "H"}), 1);
  EXPECT_EQ(checkel("Zz", {"Cl", "C", "H"}), 0);
  EXPECT_EQ(checkel("C", {}), 0);
  EXPECT_EQ(bank_symbol("Fe  :  26 55.8"), "Fe");
  EXPECT_EQ(bank_symbol("H :"), "H");
}

TEST_F(Databank, ElementListOfTheShippedBankAndItsLimit) {
  make(1, 0, 1, 1);
  const auto list = bank(m, "CR");
  ASSERT_EQ(list.size(), 96u);
  EXPECT_EQ(list.front(), "H");
  EXPECT_EQ(list[16], "Cl");
  EXPECT_EQ(list.back(), "Cm");

  std::string big;
  for (int i = 0; i < 205; ++i) big += "X" + std::to_string(i % 10) + "  :  1\n";
  put("big.bnk", big);
  EXPECT_EQ(bank(m, "./big.bnk").size(), 200u);
  EXPECT_NE(listing().find(" * * * WARNING: too many scattering factor types in databank file -- truncated\n"),
            std::string::npos);
}

TEST_F(Databank, ContinuedExponentLineAndTextAfterTheLastTriple) {
  make(1, 0, 1, 2);
  sz.fill(99.0);
  rdwbn(m, "./edge.bnk", "Cl", 1, sz, z);
  EXPECT_FALSE(m.log.cod);
  EXPECT_EQ(z, 17);
  EXPECT_EQ(m.wavefunction.zel(1), 17);
  EXPECT_EQ(m.factor.delfp(1), 0.1484);
  EXPECT_EQ(m.factor.delfpp(1), 0.1585);
  EXPECT_DOUBLE_EQ(m.factor.sctl(1), 9.577);  // fm, as on a SCAT row
  EXPECT_DOUBLE_EQ(m.wavefunction.rcv(1), 1.02);
  EXPECT_TRUE(m.log.ansc[0]);
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(m.factor.sph(i, 1), i);
  for (int k = 0; k < 18; ++k) EXPECT_NEAR(sz[std::size_t(k)], 1.1 + 0.1 * k, 1e-12) << k;  // 18 read
  EXPECT_EQ(m.wavefunction.ioc(orbital("1S"), 1), 2);
  EXPECT_EQ(m.wavefunction.ioc(orbital("3S"), 1), -2);
  EXPECT_EQ(m.wavefunction.ioc(orbital("3P"), 1), -5);
  EXPECT_EQ(m.wavefunction.ioc(orbital("3D"), 1), 0);
  EXPECT_EQ(m.wavefunction.nbf(orbital("3D"), 1), 0);
  EXPECT_EQ(m.wavefunction.nval(1), 7);
  EXPECT_EQ(m.wavefunction.bx(orbital("3S"), 1, 1), 2.3);
  EXPECT_EQ(m.wavefunction.nr(orbital("3S"), 1, 1), 3);
  EXPECT_EQ(m.wavefunction.bx(orbital("3P"), 1, 1), 2.0);
  EXPECT_EQ(m.wavefunction.nr(orbital("3P"), 1, 1), 3);
}

TEST_F(Databank, EntryWithoutSphLineAndTheFourCharacterSymbol) {
  make(1, 0, 1, 2);
  sz.fill(99.0);
  m.log.cu = true;
  rdwbn(m, "./edge.bnk", "C", 2, sz, z);
  EXPECT_EQ(z, 6);  // the line of Cl, before it, does not hold "C   "
  EXPECT_EQ(m.factor.delfp(2), 0.0181);  // Cu radiation
  EXPECT_EQ(m.factor.delfpp(2), 0.0091);
  EXPECT_TRUE(m.log.ansc[1]);
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(m.factor.sph(i, 2), 0.0);
  EXPECT_EQ(sz[0], 5.67);  // the exponent line is the third line of the entry
  EXPECT_EQ(sz[4], 1.57);
  for (int k = 12; k < 18; ++k) EXPECT_EQ(sz[std::size_t(k)], 99.0);  // only 12 read
  // Continued orbital line with lowercase labels.
  EXPECT_EQ(m.wavefunction.ioc(orbital("2P"), 2), -2);
  EXPECT_EQ(m.wavefunction.nbf(orbital("2P"), 2), 1);
  EXPECT_EQ(m.wavefunction.nval(2), 4);
  EXPECT_EQ(m.wavefunction.bc(orbital("2S"), 2, 2), 0.2);
  EXPECT_EQ(m.wavefunction.bx(orbital("2S"), 2, 2), 3.0);
  EXPECT_EQ(m.wavefunction.bx(orbital("2P"), 1, 2), 1.57);

  m.log.cu = false;  // f' = f'' = 0 for Mo radiation: no anomalous scattering
  rdwbn(m, "./edge.bnk", "C", 2, sz, z);
  EXPECT_FALSE(m.log.ansc[1]);
}

TEST_F(Databank, MissingElementAndFunctionLimit) {
  make(1, 0, 1, 1, 1);
  rdwbn(m, "./edge.bnk", "Zz", 1, sz, z);  // only on a comment line
  EXPECT_TRUE(m.log.cod);
  rdwbn(m, "./edge.bnk", "Cl", 1, sz, z);  // one function per orbital: fits
  EXPECT_FALSE(m.log.cod);
  EXPECT_THROW(rdwbn(m, "./edge.bnk", "C", 1, sz, z), vq::Stop);  // two functions
  EXPECT_THROW(rdwbn(m, "./nfunc.bnk", "H", 1, sz, z), vq::Stop);
  EXPECT_NE(listing().find(" Element C, orbital 1S: 2 functions, the limit NFUNC is 1\n"), std::string::npos);
}

TEST_F(Databank, DamagedEntriesStop) {
  make(1, 0, 1, 1);
  const std::string head = "Fe  :  26 55.8 0 0 0 0 9.45 0 132 0\n";
  const std::vector<std::string> damaged = {
      "Fe  :  26 55.8 0 0\n",                                              // too few numbers
      "Fe  :  26.5 55.8 0 0 0 0 9.45 0 132 0\n",                           // Z not an integer
      head + "SPH 1 2 3\n",                                                // short SPH line
      head + "SPH 1 2 3 4 5 6 7 8 9 10 11 12 13\nSZ 1 2 x\n",              // bad exponent
      head + "x\nx\n3D 6 2\n  1.0 1.0 3\n",                                // end of file in the triples
      head + "x\n",                                                        // end of file before the entry ends
  };
  for (const auto& text : damaged) {
    put("bad.bnk", text);
    EXPECT_THROW(rdwbn(m, "./bad.bnk", "Fe", 1, sz, z), vq::Stop) << text;
  }
  EXPECT_THROW(rdwbn(m, "./none.bnk", "Fe", 1, sz, z), vq::Stop);
  const std::string out = listing();
  EXPECT_NE(out.find(" Error in reading vq.bnk file\n"), std::string::npos);
  EXPECT_NE(out.find(" Atom Fe   is not found in vq.bnk file\n"), std::string::npos);
  EXPECT_NE(out.find(" * * * Open error on databank file (./none.bnk):"), std::string::npos);
}

// Every element of the shipped bank reads within its function limit, and
// its occupations add up to a neutral atom.
TEST_F(Databank, EveryElementOfTheShippedBank) {
  make(1, 0, 1, 1, 11);
  const auto list = bank(m, "CR");
  ASSERT_EQ(list.size(), 96u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i]);
    sz.fill(0.0);
    rdwbn(m, "CR", list[i], 1, sz, z);
    ASSERT_FALSE(m.log.cod);
    EXPECT_EQ(z, int(i) + 1);
    int electrons = 0, valence = 0;
    for (int k = 1; k <= norb; ++k) {
      const int occ = m.wavefunction.ioc(k, 1);
      electrons += std::abs(occ);
      if (occ < 0) valence -= occ;
      EXPECT_LE(m.wavefunction.nbf(k, 1), 11);
      EXPECT_EQ(m.wavefunction.nbf(k, 1) > 0, occ != 0) << k;
      if (occ != 0) { EXPECT_GT(sz[std::size_t(k - 1)], 0.0) << k; }
      for (int j = 1; j <= m.wavefunction.nbf(k, 1); ++j) EXPECT_GT(m.wavefunction.bx(k, j, 1), 0.0);
    }
    EXPECT_EQ(electrons, z);
    EXPECT_EQ(m.wavefunction.nval(1), valence);
    EXPECT_NE(m.factor.sph(13, 1) + m.factor.sph(1, 1), 0.0);
  }
}

// Hydrogen is the exact 1s atom: one Slater function of exponent 1/bohr, and
// the analytic spherical factor follows f(s) = 16 / (4 + (4 pi s a0)^2)^2.
TEST_F(Databank, HydrogenIsTheExactAtom) {
  make(1, 0, 1, 1);
  rdwbn(m, "CR", "H", 1, sz, z);
  EXPECT_EQ(m.wavefunction.nbf(1, 1), 1);
  EXPECT_EQ(m.wavefunction.bc(1, 1, 1), 1.0);
  EXPECT_EQ(m.wavefunction.bx(1, 1, 1), 1.0);
  EXPECT_EQ(m.wavefunction.nr(1, 1, 1), 1);
  EXPECT_EQ(m.wavefunction.ioc(1, 1), -1);
  const double a0 = 0.52917721;
  for (int i = 0; i <= 200; ++i) {
    const double s = 0.01 * i;
    double f = m.factor.sph(13, 1);
    for (int k = 0; k < 6; ++k) f += m.factor.sph(2 * k + 1, 1) * std::exp(-m.factor.sph(2 * k + 2, 1) * s * s);
    const double q = 4.0 * M_PI * s * a0;
    EXPECT_NEAR(f, 16.0 / ((4.0 + q * q) * (4.0 + q * q)), 2e-5) << s;
  }
}
