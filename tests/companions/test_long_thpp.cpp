// The companions on a real refinement: thpp set up by vqseteng and refined
// by vqfit here (a few seconds), then the weighting analysis, the listing
// and the archive of its files, and a refinement chain whose second block
// cannot run.
#include <gtest/gtest.h>

#include "../refine/thpp_setup.hpp"
#include "companions_fixture.hpp"

namespace {

using namespace vqtest;

class Thpp : public WorkDir {
public:
  // thpp refined on F with the weights w = 1 / [sigma^2(Fo^2) + (0.01 P)^2].
  void SetUp() override {
    WorkDir::SetUp();
    const std::string tp2 = "     Y   R   2  ";
    ASSERT_TRUE(setup_thpp({{"cycle -10", "cycle 3"},
                            {"N(3)     C(2)      Z  N(3)     C(4)" + tp2, "N(3)     C(2)      Z  N(3)     C(4)     Y   R   1  "},
                            {"C(3)     C(2)      Z  C(3)     C(4)" + tp2, "C(3)     C(2)      Z  C(3)     C(4)     Y   R   1  "},
                            {"WEIGHT   -2.0 .0 .0 .0 .0 0.3333", "WEIGHT   0.01 0.0 0.0 0.0 0.0 0.3333"},
                            thpp_shared_site}));
  }
};

// The weighted goodness of fit of vqfit's final structure-factor pass (its
// last "GOFw" line) and S of the reflections used, as vqwgts prints it.
std::pair<double, double> gofw_and_s() {
  double gofw = -1.0, s = -1.0;
  for (const std::string& l : lines_of(read_file("vq_fit.out")))
    if (const auto at = l.find("GOFw  ="); at != std::string::npos) gofw = std::stod(l.substr(at + 7, 11));
  const std::string listing = read_file("vq_wgts.out");
  const auto second = listing.find("(S) =", listing.find("Only data used in refinement"));
  if (second != std::string::npos) s = std::stod(listing.substr(second + 5, 12));
  return {gofw, s};
}

TEST_F(Thpp, WeightsListingAndArchiveOfTheRefinement) {
  ASSERT_EQ(run("vqfit", {"THPP"}).status, 0);
  // The e.s.d. of an observation of unit weight of the reflections used is
  // the refinement's weighted goodness of fit to the printed digits: the
  // weight on F of vqwgts is the one the refinement derives from its weight
  // on F^2, and the parameters are its independent variables.
  const RunResult w = run("vqwgts");
  ASSERT_EQ(w.status, 0) << w.out;
  const auto [gofw, s] = gofw_and_s();
  EXPECT_NEAR(s, gofw, 0.00501) << "S " << s << ", GOFw " << gofw;

  const RunResult p = run("vqplist", {"THPP"});
  ASSERT_EQ(p.status, 0) << p.out;
  std::size_t atoms = 0;
  for (const std::string& l : lines_of(read_file("vq_plist.out"))) atoms += l.starts_with("Atom ");
  EXPECT_EQ(atoms, 18u);

  // The archive from vq_fit.cif with the shipped request list; Auto at the
  // first question.
  const RunResult a = run("vqrpt", {"THPP"}, "\na\n");
  ASSERT_EQ(a.status, 0) << a.out;
  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(contains(archive, "\ndata_THPP\n"));
  EXPECT_TRUE(contains(archive, "\n_refine_ls_number_parameters "));
  EXPECT_TRUE(contains(archive, "\n    _atom_site_aniso_U_23\nF(1) "));
  // No value no source holds is made up: the absorption correction is
  // listed as missing.
  EXPECT_FALSE(contains(archive, "_exptl_absorpt_correction_type"));
  EXPECT_TRUE(contains(a.out.substr(a.out.find("still missing")), "_exptl_absorpt_correction_type")) << a.out;
}

// Every kind of weighting scheme, on F and on F^2: sigma weights (the
// set-up's default), unit weights and the SHELXL scheme with all its terms.
// vqwgts reads the refinement's variables from vq_fit.cif (149: the 153 of
// the USAGE line less the four constraints of the shared site) and its
// scale factor from vq.res.
TEST_F(Thpp, SOfTheWeightsTheRefinementUsed) {
  const std::string mas = read_file("vq.mas");
  const struct {
    const char *weight, *data;
  } cases[] = {{"-2.0 .0 .0 .0 .0 0.3333", "F^2"},
               {"-2.0 .0 .0 .0 .0 0.3333", "F"},
               {"-1.0 .0 .0 .0 .0 0.3333", "F"},
               {"0.05 2.0 1.5 0.5 0.3 0.3333", "F^2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.weight) + " on " + c.data);
    std::string m = mas;
    m.replace(m.find("WEIGHT   0.01 0.0 0.0 0.0 0.0 0.3333"), 36, std::string("WEIGHT   ") + c.weight);
    m.replace(m.find("based_on F "), 11, std::string("based_on ") + c.data + " ");
    write_file("vq.mas", m);
    ASSERT_EQ(run("vqfit", {"THPP"}).status, 0);
    const RunResult w = run("vqwgts");
    ASSERT_EQ(w.status, 0) << w.out;
    const auto [gofw, s] = gofw_and_s();
    EXPECT_NEAR(s, gofw, 0.00501) << "S " << s << ", GOFw " << gofw;
    EXPECT_TRUE(contains(read_file("vq_wgts.out"), "        149 parameters"));
  }
}

TEST_F(Thpp, ChainStopsWhenTheSecondBlockCannotRun) {
  ASSERT_EQ(run("vqchain", {"create"}).status, 0);
  // Block 2 asks for a databank that is not shipped: vqfit stops without a
  // result file.
  std::string second = read_file("vq_2.mas");
  second.replace(second.find("BANK CR"), 7, "BANK SC");
  write_file("vq_2.mas", second);
  const RunResult r = run("vqchain");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, " Refinement stable - VQ.RES copied to VQ.INP"));
  EXPECT_TRUE(contains(r.out, "vqfit ended with exit status 1  Stopping VQCHAIN"));
  // vq.inp holds block 1's result, which is back as vq.res (it was moved
  // aside before block 2, which wrote none), and only block 1's listing was
  // kept.
  EXPECT_TRUE(contains(r.out, " >>> The block wrote no VQ.RES: the one before is back in its place"));
  EXPECT_EQ(read_file("vq.inp"), without_trailing_blanks(read_file("vq.res")));
  EXPECT_FALSE(exists("vq.res.previous"));
  EXPECT_TRUE(exists("vq_fit-1.out"));
  EXPECT_FALSE(exists("vq_fit-2.out"));
  EXPECT_EQ(read_file("vq.mas"), read_file("vq_2.mas"));
  EXPECT_TRUE(exists("vq.mas.original"));
}

}  // namespace
