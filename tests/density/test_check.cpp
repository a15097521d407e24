// The model listing and the integration checks of the shell densities.
#include "density_support.hpp"

#include "common/blkdat.hpp"
#include "density/check.hpp"

namespace {

using namespace dens_test;

// Checks the text that the density routines write about a model and the electron counts they get
// by integrating its shells. Each test fills a model, runs one routine and then reads the listing
// file back through the temporary-directory fixture. Reading it closes the listing channel first,
// so a test has to finish all its writing before it looks at the text.
class Check : public InTempDir {};

TEST_F(Check, ListsTheWaterModelAndIntegratesItsShells) {
  Model m;
  load_water(m);
  // Orbital-product radial functions of order 1 (one product) and 2 (two).
  m.wavef.chfw(1, 1) = 1;
  m.wavef.iprod1(1, 1, 1) = 2;
  m.wavef.iprod2(1, 1, 1) = 5;
  m.wavef.chfw(1, 2) = 1;
  // Indices are order, product and table, and the values are orbital positions, where 2 is 2S and
  // 5 is 2P. Order 2 therefore gets (2P2P) and (2S2S), while order 1 above has the single product
  // (2S2P) that the listing must show.
  m.wavef.iprod1(2, 1, 1) = 5;
  m.wavef.iprod2(2, 1, 1) = 5;
  m.wavef.iprod1(2, 2, 1) = 2;
  m.wavef.iprod2(2, 2, 1) = 2;
  m.rhopi = {2, 1};
  vq::common().verbose = 1;
  check(m);
  EXPECT_EQ(vq::common().verbose, 2);
  EXPECT_EQ(m.rhopi[1], 0);
  const std::string out = listing();
  auto has = [&](const std::string& s) { EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out; };
  has("     1     O(1)   0.990 kappa(l):   1.010  1.020  1.030  1.040  1.050\n");
  has("                           n(l)         2  CHFW   CHFW       3      4\n");
  has("                        zeta(l)     ");
  has(" (2S2P)orbsum ");
  has(" No. of sym. related atoms:   0 Seq. no.s: \n");
  has("CONFIGURATION: 1S 2  2S 2  2P 4  \n");
  has("   Populations of pseudoatoms in global frame: ");
  has("   O(1)     kappa1:   0.9900  kappa2:   1.0100 Pc:  2  Pv:   6.1000");
  // One line per distinct element and electron count: O and one H.
  has("  Atom     Z    Core electrons    Valence electrons\n\n  O(1)     8      2.0                 6.0\n"
      "  H(1)     1      0.0                 1.0\n");
  // H(2) has the same element and electron count as H(1), so it must not get a line of its own.
  EXPECT_EQ(out.find("  H(2)     1"), std::string::npos);
  EXPECT_EQ(out.find("WARNING"), std::string::npos);
}

TEST_F(Check, WarnsWhenTheShellsMissTheElectronCount) {
  Model m;
  load_water(m);
  m.wavef.ntotel(1) = 9;  // as if the oxygen table expected an anion
  std::vector<double> work(1001);
  // Only the expected count was changed, so the shells still integrate to 8.0 and the comparison
  // with 9 has to produce the warning.
  pcheck(m, work, 1001, m.wavef.ntotel);
  const std::string out = listing();
  EXPECT_NE(out.find("  WARNING: for element O(1)     total electrons: 8.0; expected electrons:   9"),
            std::string::npos)
      << out;
}

TEST_F(Check, NormalizationFactors) {
  Model m;
  small_model(m);
  printnormalizationfactors(m);
  const std::string out = listing();
  EXPECT_NE(out.find(" --------------- Normalization factors ---------------"), std::string::npos);
  EXPECT_NE(out.find("\n  lm            Clm           Mlm            Llm\n\n  00 "), std::string::npos);
  EXPECT_NE(out.find("\n  66-  "), std::string::npos) << out;
  EXPECT_NE(out.find(" ----------- End of Normalization factors -----------"), std::string::npos);
}

}  // namespace
