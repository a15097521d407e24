// Databank wavefunctions: every shipped element's shells hold their
// electrons, the merged basis, the SCAT table options and the failures.
#include "density_support.hpp"

#include <cmath>

#include "common/error.hpp"
#include "density/rho.hpp"

namespace {

using namespace dens_test;

// Tests the path from databank text to density: an entry is looked up by element, its orbitals are
// split into core and valence by the sign of their occupation, equal function sets are merged into
// one basis, and the result is integrated or compared with hand-worked numbers. Small bank files
// written on the spot cover continued lines, missing elements and broken entries. The last group
// parses the SCAT table, which supplies occupations and radial options. Occupations have to be in
// the model before the databank is read.
constexpr double kPi = 3.141592653589793;

class Databank : public InTempDir {
protected:
  // A one-atom model of element `symbol` in table 1.
  void element(Model& m, const std::string& symbol) {
    small_model(m, 2, 1);
    m.atoms.natoms = 1;
    m.labels.atlab(1) = symbol + "(1)";
    m.tables.isftb(1) = 1;
    // The occupations go in before load_tables because the reader builds the shells from them.
    set_table(m, 1, symbol);
    testing::internal::CaptureStdout();
    try {
      load_tables(m, 1);
    } catch (...) {
      // The capture has to be ended before rethrowing, or standard output would stay redirected
      // for later tests. The captured text and the listing are added to the failure so that the
      // element at fault can be identified.
      ADD_FAILURE() << symbol << ": " << testing::internal::GetCapturedStdout() << "\n" << listing();
      throw;
    }
    testing::internal::GetCapturedStdout();
  }
  // Electrons of a shell: 4 pi r^2 rho integrated on r = exp(x).
  static double electrons(Model& m, int shell) {
    double sum = 0.0;
    // The trapezoid rule in ln r converges fast for these smooth shells.
    const double h = 0.03;
    for (double x = std::log(1e-6); x < std::log(30.0); x += h) {
      const double r = std::exp(x);
      // Two factors of r come from the spherical surface and the third from dr = r dx, since the
      // steps are equal in x = ln r. The range from 1e-6 to 30 takes about 574 steps of 0.03.
      sum += 4 * kPi * r * r * r * rhowfn(m, shell == 1 ? 1 : 3, shell, 1, 1.0, 0, 0, r) * h;
    }
    return sum;
  }
  static void write_bank(const std::string& text) {
    std::ofstream("bank.txt") << text;
    vq::OpenOptions o;
    o.status = vq::Status::old;
    ASSERT_EQ(vq::units().open(30, "bank.txt", o), 0);
  }
};

TEST_F(Databank, EveryShellOfEveryElementHoldsItsElectrons) {
  const auto elements = bank_elements();
  ASSERT_EQ(elements.size(), 96u);  // H to Cm
  for (const std::string& el : elements) {
    Model m;
    element(m, el);
    const int nval = m.wavef.nvalel(1), ncore = m.wavef.ntotel(1) - nval;
    EXPECT_EQ(m.wavef.ntotel(1), m.atoms.iz(1)) << el;
    // The tolerance is relative, but hydrogen has no core electrons, and without the lower bound
    // of 1 its tolerance would be zero.
    EXPECT_NEAR(electrons(m, 1), ncore, 1e-6 * std::max(1, ncore)) << el << " core";
    EXPECT_NEAR(electrons(m, 2), nval, 1e-6 * nval) << el << " valence";
    // small_model opens channel 8 only when it finds it closed, so closing it here makes the next
    // element open the listing anew.
    vq::units().close(8);
  }
}

TEST_F(Databank, OrbitalsWithTheSameFunctionsShareTheBasis) {
  Model m;
  element(m, "C");
  // 1S and 2S share their 8 s functions; 2P adds 7.
  EXPECT_EQ(m.wavef.nfun(1, 1), 8);
  EXPECT_EQ(m.orbitals.nbas(1), 15);
  // Function 9 is the first one of 2P, orbital 5, after the 8 shared s functions. Basis exponents
  // are stored per angstrom, hence the division by the Bohr radius.
  EXPECT_DOUBLE_EQ(m.orbitals.zbas(1, 9), m.wavef.expfun(5, 1, 1) / 0.529177249);
  EXPECT_EQ(m.atoms.iz(1), 6);
  EXPECT_DOUBLE_EQ(m.atoms.amass(1), 12.011);
  // The radius passes through single precision, so it is compared with 0.76f widened to double;
  // the double 0.76 would differ by more than the comparison allows.
  EXPECT_DOUBLE_EQ(m.wavef.atompar(1), double(0.76f));
  EXPECT_EQ(m.multipoles.pc(1), 2);
}

TEST_F(Databank, ATableWithoutAtomsTakesHelium) {
  Model m;
  small_model(m, 2, 2);
  m.atoms.natoms = 1;
  m.labels.atlab(1) = "C(1)";
  m.tables.isftb(1) = 1;
  set_table(m, 1, "C");
  // No atom points to table 2, so there is no label to look up. The occupations must still suit
  // the helium entry that is read instead.
  set_table(m, 2, "He");
  testing::internal::CaptureStdout();
  load_tables(m, 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.wavef.nvalel(2), 2);
  EXPECT_EQ(m.orbitals.nbas(2), 5);
  EXPECT_DOUBLE_EQ(m.orbitals.zbas(2, 1), 6.437494 / 0.529177249);
  EXPECT_NE(listing().find(" Element type: He  "), std::string::npos);
}

// Two s orbitals whose first exponents agree within 1e-4: one basis when the
// sets agree, two when the other functions differ.
TEST_F(Databank, SharingNeedsTheWholeSetOfFunctions) {
  // The entry has one core electron in 1S and one valence electron in 2S, each orbital with two
  // functions given as coefficient, exponent and power.
  const std::string head =
      "Xq  :   2    4.0030  0 0 0 0 0 0 28 0\nSPH 0 0 0 0 0 0 0 0 0 0 0 0 0\nSZ 1.6 1.0 0 0 0 0 0 0 0 0 0 0\n"
      "1S 1 2 2S -1 2\n";
  for (bool same : {true, false}) {
    Model m;
    small_model(m, 2, 1);
    m.atoms.natoms = 1;
    m.labels.atlab(1) = "Xq";
    m.tables.isftb(1) = 1;
    m.wavef.orbocc(1, 1) = 1;
    m.wavef.orbocc(2, 1) = -1;
    m.wavef.ntab = 1;
    write_bank(head + "0.6 2.00000 1 0.5 1.0 1\n" + (same ? "-0.3 2.00005 1 1.1 1.0 1\n" : "-0.3 2.00005 1 1.1 0.7 1\n"));
    testing::internal::CaptureStdout();
    rdwfn(m, 30);
    testing::internal::GetCapturedStdout();
    // The first exponents, 2.00000 and 2.00005, count as equal in both cases. With second
    // exponents 1.0 and 1.0 the orbitals share 2 functions; with 1.0 and 0.7 nothing is shared and
    // the basis has 2 + 2 = 4.
    EXPECT_EQ(m.orbitals.nbas(1), same ? 2 : 4);
    EXPECT_EQ(m.wavef.ntotel(1), 2);
    EXPECT_EQ(m.wavef.nvalel(1), 1);
    // The core density matrix is the first orbital alone.
    EXPECT_DOUBLE_EQ(m.densitymatrix.pij(1, 1, 1, 1), 0.36);
    EXPECT_DOUBLE_EQ(m.densitymatrix.pij(1, 1, 2, 1), 0.30);
    vq::units().close(8);
  }
}

TEST_F(Databank, SzLineContinuedWithAnEqualsSign) {
  Model m;
  small_model(m, 2, 1);
  write_bank(
      "! comment line with : and Xq\n"
      "Xq  :   1    1.0080   0.1 0.2 0.3 0.4 -3.7 0 31 0\n"
      "sph 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
      "SZ 1 2 3 4 5 6 7 8 9 10 11 12 =\n"
      "13 14 15 16 17 18\n"
      "1S -1 = \n"
      "1\n"
      "1.0 1.0 1\n");
  m.wavef.orbocc(1, 1) = -1;
  std::array<double, 18> sz{};
  int nf = 0, z = 0;
  double mass = 0;
  // The lower-case name must match the entry Xq, and the comment line that also holds a colon and
  // Xq must be passed over.
  rdwbn(m, 30, 8, "xq", nf, 1, 0, sz, z, mass);
  EXPECT_EQ(nf, 0);
  EXPECT_EQ(z, 1);
  EXPECT_DOUBLE_EQ(mass, 1.008);
  EXPECT_DOUBLE_EQ(m.factr.delfp(1), 0.1);
  EXPECT_DOUBLE_EQ(m.factr.sph(13, 1), 13.0);
  for (int k = 0; k < 18; ++k) EXPECT_DOUBLE_EQ(sz[std::size_t(k)], k + 1.0);
  EXPECT_EQ(m.wavef.nfun(1, 1), 1);
  EXPECT_DOUBLE_EQ(m.wavef.expfun(1, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(m.wavef.atompar(1), double(0.31f));
  // With the alternative-f flag the second pair is kept.
  rdwbn(m, 30, 8, "Xq", nf, 1, 1, sz, z, mass);
  EXPECT_DOUBLE_EQ(m.factr.delfpp(1), 0.4);
}

TEST_F(Databank, MissingElementAndBrokenEntryStop) {
  Model m;
  small_model(m, 2, 1);
  write_bank("Xq  :   1    1.0080   0.1 0.2 0.3 0.4 -3.7 0 31 0\nSPH 0 0 0 0 0 0 0 0 0 0 0 0 0\nSZ 1 0 0 0 0 0 0 0 0 0 0 0\n1S -1 2\n1.0 1.0 1\n");
  std::array<double, 18> sz{};
  int nf = 0, z = 0;
  double mass = 0;
  testing::internal::CaptureStdout();
  EXPECT_THROW(rdwbn(m, 30, 8, "Zz", nf, 1, 0, sz, z, mass), vq::Stop);
  // nf has to be set to 1 before the stop is thrown, because the caller gets no other result back.
  EXPECT_EQ(nf, 1);
  EXPECT_THROW(rdwbn(m, 30, 8, "Xq", nf, 1, 0, sz, z, mass), vq::Stop);  // one triple of two
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("Atom not found in databank"), std::string::npos);
  EXPECT_NE(screen.find("Error reading databank - see vq_eval.out"), std::string::npos);
  const std::string out = listing();
  EXPECT_NE(out.find(" Atom Zz   is not found in databank file (vq.bnk)"), std::string::npos) << out;
  EXPECT_NE(out.find(" Error in reading databank file (vq.bnk) line    5 elementXq  "), std::string::npos) << out;
}

// The SCAT table of the master file.
class Scat : public Databank {
protected:
  void scat(Model& m, const std::string& text, int ntab) {
    small_model(m, 2, 3);
    std::ofstream("vq.mas") << text;
    vq::OpenOptions o;
    o.status = vq::Status::old;
    ASSERT_EQ(vq::units().open(51, "vq.mas", o), 0);
    m.wavef.ntab = ntab;
    chkscat(m, 51, 8);
  }
};

TEST_F(Scat, OccupationsProductsAndRadialOptions) {
  Model m;
  // For table 1 the lines after the C row are taken in order of l: two products for l = 0, one
  // lower-case product for l = 1, and n = 3 with zeta = 4.5 for l = 2. CSZD then ends the list
  // after three orders, which gives the warning checked below.
  scat(m,
       "TITLE x\nMODULE *VQFIT\nSCAT CORE SPHV DEFV 1S 2S 3S 4S 2P\n"
       "C CHFW CHFW CHFW 2 -2 0 0 -2\n"
       "CHFW (2S2S)+(2P2P)\n"
       "chfw (2p2s)\n"
       "RDSD 2 3 4.5\n"
       "CSZD\n"
       "O CHFW CHFW RDSD 2 -2 0 0 -4\n"
       "2 1.1 2 1.2 3 1.3 4 1.4 5 1.5 6 1.6 7 1.7\n"
       "H CHFW CHFW CSZD 0 0 0 0 0\n"
       "END SCAT\n",
       3);
  const Wavef& wf = m.wavef;
  EXPECT_EQ(wf.orbocc(1, 1), 2);
  EXPECT_EQ(wf.orbocc(2, 1), -2);
  EXPECT_EQ(wf.orbocc(5, 2), -4);
  EXPECT_EQ(wf.chfw(1, 0), 1);
  EXPECT_EQ(wf.iprod1(0, 1, 1), 2);
  EXPECT_EQ(wf.iprod2(0, 2, 1), 5);
  EXPECT_EQ(wf.iprod1(1, 1, 1), 5);
  EXPECT_EQ(wf.iprod2(1, 1, 1), 2);
  EXPECT_EQ(wf.chfw(1, 2), 0);
  EXPECT_EQ(m.multipoles.nxr(2, 1), 3);
  EXPECT_DOUBLE_EQ(m.multipoles.zeta(2, 1), 4.5);
  // The O row is followed by seven pairs of power and exponent for l = 0 to 6, so the last pair, 7
  // and 1.7, belongs to l = 6 and the first exponent, 1.1, to l = 0.
  EXPECT_EQ(m.multipoles.nxr(6, 2), 7);
  EXPECT_DOUBLE_EQ(m.multipoles.zeta(0, 2), 1.1);
  // The line after CSZD began the next table, which was read all the same.
  EXPECT_EQ(wf.orbocc(1, 2), 2);
  const std::string out = listing();
  EXPECT_NE(out.find("Warning only   3 poles have been defined for suboption for CHWF(DEFV) for table  1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Non-standard parameterization recognized in master file for table 2"), std::string::npos);
}

TEST_F(Scat, RdtbAndBadProductsStop) {
  struct Case {
    const char* table;
    const char* message;
  };
  // The cases are an option that is refused, a product without parentheses, and a product naming
  // the unknown orbital 9X.
  const Case cases[] = {
      {"C RDTB CHFW CSZD 2 -2\n", "Cannot use RDTB option"},
      {"C CHFW CHFW CHFW 2 -2\nCHFW 2S2S\n", "Error reading free format"},
      {"C CHFW CHFW CHFW 2 -2\nCHFW (2S9X)\n", "Error reading orbitalic product"},
  };
  for (const Case& c : cases) {
    Model m;
    testing::internal::CaptureStdout();
    EXPECT_THROW(scat(m, std::string("SCAT\n") + c.table + "END SCAT\n", 1), vq::Stop);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    // A stop leaves channels 8 and 51 open, and the next case has to open 51 again on its new
    // vq.mas.
    vq::units().close_all();
  }
}

}  // namespace
