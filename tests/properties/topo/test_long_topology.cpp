// thpp's molecular graph by the full section of the topology instructions
// (some 20 s): the searches of every kind, the bond paths and the level-2
// molecular graph, the files they leave, and a rerun from the
// critical-point list that finds the same points.  The fast tests of the
// same behaviour are in test_topology.cpp.
#include "topo_support.hpp"

#include <cmath>

namespace {

using namespace topotest;

class LongTopo : public EvalDir {
protected:
  static bool contains(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

TEST_F(LongTopo, ThppFullSectionAndRestart) {
  setup("thpp",
        "GROUP NOT C(3) C(7B)\nPROPERTY *RHO\nCPSEARCH BOND C(1) F(1)\nCPSEARCH RING C(1) C(2) N(3) C(4) C(9) C(10)\n"
        "CPSEARCH SHELL F(1) 0.6 0.6 1 7 7 5.0\nBPATH C(1) F(1) 6\nMOLGR *AUTO 2 0.5 2.0 6 *PROFILE\n"
        // The Laplacian switches finite differences on for the rest of the
        // run: last.
        "PROPERTY *D2RHO\nCPSEARCH BUBBLE N(12) 0.25 0.6 -3 0\nPROPERTY *RHO\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vq_eval.out");
  EXPECT_TRUE(contains(out, "CRITICAL POINT SEARCH"));
  EXPECT_TRUE(contains(r.out, "   Found new (3,-1) critical point, # "));
  EXPECT_TRUE(contains(r.out, "   Topology check : Nat = 16  nBCP = "));
  EXPECT_TRUE(contains(out, "  NORMAL TERMINATION:  1 CRITICAL POINTS FOUND"));  // the lone pair of N(12)
  for (const char* f : {"vq_rho.cps", "refpoint.data", "vq.pth", "vq_profile.dat", "vq_bubble.spf"})
    EXPECT_TRUE(fs::exists(f)) << f;
  const auto cps = read_cps(get("vq_rho.cps"));
  int bonds = 0, rings = 0;
  for (const auto& c : cps) {
    bonds += c.type == 2;
    rings += c.type == 3;
  }
  EXPECT_EQ(bonds, 17);
  EXPECT_EQ(rings, 2);
  EXPECT_EQ(16 - bonds + rings, 1);  // Poincare-Hopf over the whole table

  // A rerun from the list finds every point again.
  fs::copy_file("vq_rho.cps", "start.cps");
  set_section("GROUP NOT C(3) C(7B)\nCPSEARCH START start.cps\n");
  ASSERT_EQ(vqeval().status, 0);
  const auto again = read_cps(get("vq.cps"));
  ASSERT_EQ(again.size(), cps.size());
  // Converged to |grad rho| <= 1e-4: a search from a listed point may take
  // one more step, well within the 0.005 A that makes two points one.
  for (std::size_t k = 0; k < cps.size(); ++k) {
    EXPECT_EQ(again[k].type, cps[k].type) << k;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[k].x[std::size_t(i)], cps[k].x[std::size_t(i)], 5e-4) << k;
  }
}

}  // namespace
