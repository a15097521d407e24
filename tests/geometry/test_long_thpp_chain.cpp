// The README example end to end: vqseteng sets thpp up from its SHELX
// files, vqfit refines it with SAVE *CORMAT, and vqdist writes every table of
// the refined model; its bonds are those of the committed refined model.
#include "dist_fixture.hpp"

#include "../refine/thpp_setup.hpp"

namespace disttest {
namespace {

TEST_F(Vqdist, ReadmeExampleChain) {
  // The edits of tools/example.sh: 10 cycles of positions and displacements,
  // N3 and C3 isotropic on one shared site.
  ASSERT_TRUE(vqtest::setup_thpp(
      {{"cycle -10", "cycle 10"},
       {"N(3)     C(2)      Z  N(3)     C(4)     Y   R   2", "N(3)     C(2)      Z  N(3)     C(4)     Y   R   1"},
       {"C(3)     C(2)      Z  C(3)     C(4)     Y   R   2", "C(3)     C(2)      Z  C(3)     C(4)     Y   R   1"},
       vqtest::thpp_shared_site,
       {"SELECT   rmin 0.8 rmax 1.8  tor *ato *bon *ang loc non *export",
        "SELECT   *rmin 1.7 *rmax 3.2  *ato *bon *ang *loc *con *tor *export"}}));
  const auto fit = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  ASSERT_EQ(fit.status, 0) << fit.out;
  ASSERT_TRUE(std::filesystem::exists("vq.cov"));
  const auto r = run({"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"vq_dis.out", "vq_dis.cif", "vq.tex", "vq_dis.cry"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const ListingPairs p = listing_pairs(get("vq_dis.out"));
  expect_same_pairs(p.bonds, reference().bonds.at("thpp"), "chain bonds", 2e-4, 2e-5);
  expect_same_pairs(p.contacts, transformed_only(reference().contacts.at("thpp")), "chain contacts", 2e-4, 2e-5);
  for (const Pair& b : p.bonds) EXPECT_GT(b.e, 0.0) << b.li << "-" << b.lj;
}

}  // namespace
}  // namespace disttest
