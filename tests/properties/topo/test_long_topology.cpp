// thpp's molecular graph by the full section of the topology instructions
// (some 20 s): the searches of every kind, the bond paths and the level-2
// molecular graph, the files they leave, and a rerun from the
// critical-point list that finds the same points; and the gradient
// trajectory plot of the plane of its rings (some 20 s).  The fast tests of
// the same behaviour are in test_topology.cpp and test_trajectories.cpp.
#include "topo_support.hpp"

#include <cctype>
#include <cmath>

namespace {

using namespace topotest;

class LongTopo : public EvalDir {
protected:
  static bool contains(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

// The Laplacian around H(11) of ferrocene (the spherical-atom model of its
// set-up, tests/fixtures/topology/ferrocene; some 5 s): the shell search
// finds a saddle and a ring point of the Laplacian, and the list file it
// writes reads back to both, with their values: the saddle, a critical point
// of the Laplacian with no atom beyond it from H(11), is no bond point, and
// the search from the list keeps it.
TEST_F(LongTopo, LaplacianPointsReadBackFromTheirList) {
  setup("../topology/ferrocene", "PROPERTY *D2RHO\nCPSEARCH SHELL H(11) 0.74 0.74 1 9 9 16.0\n");
  auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto first = read_cps(get("vq_d2rho.cps"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].type, 2);
  EXPECT_EQ(first[1].type, 3);
  for (const auto& c : first) EXPECT_GT(std::abs(c.rho), 0.5);  // the Laplacian there, not 0
  std::filesystem::copy_file("vq_d2rho.cps", "shell.cps");

  set_section("PROPERTY *D2RHO\nCPSEARCH START shell.cps\n");
  r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "unfathomable")) << r.out;
  const auto back = read_cps(get("vq_d2rho.cps"));
  ASSERT_EQ(back.size(), first.size());
  for (std::size_t k = 0; k < back.size(); ++k) {
    EXPECT_EQ(back[k].type, first[k].type);
    // The same point, to where a search stops (CPCUT 1e-4 over the flattest
    // curvature: some 1e-4 A at the ring point).
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[k].x[i], first[k].x[i], 1e-3) << k;
    EXPECT_NEAR(back[k].rho, first[k].rho, 1e-4) << k;
  }
}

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

// The TRAJPLT block of the master-file template on the plane of thpp's
// rings: the PostScript and CGM files, the frame, the atoms of the plane,
// the bond and ring critical points and the bond paths between atoms.
TEST_F(LongTopo, ThppTrajectoryPlot) {
  setup("thpp",
        "PROPERTY *rho\nTRAJPLT  origin atom C(10)\nTRAJPLT  xaxis  atom C(4) Xdim1 -3.5 Xdim2 4.5\n"
        "TRAJPLT  yaxis  atom C(1) Ydim1 -3.0 Ydim2 4.0\nTRAJPLT  mark *atoms *labels *bonds *cps *basins *hbonds\n"
        "TRAJPLT  params Circle 0.1 ATrad 0.05 CPrad 0.08 CPgrid 0.3 CPlim 1.0d-4\n"
        "TRAJPLT  *plot *plane npath 36 *zcut 0.3 *xytol 0.5 *all select ato(1)\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vq_eval.out");
  EXPECT_TRUE(contains(out, " Origin = C(10)      X-point = C(4)       Y-point = C(1)    "));
  EXPECT_TRUE(contains(out, " X-size, Y-size =      8.00000     7.00000"));
  EXPECT_TRUE(contains(out, "\n   10  C(10)          3.50000     3.00000     0.00000\n"));
  EXPECT_TRUE(contains(out, " Number of downhill trajectories =   36"));
  EXPECT_TRUE(contains(out, " Tolerance in X- and Y-directions in plot plane is +/-    0.5000 Angstroms"));
  int accepted = 0, bonds = 0, rings = 0;
  bool in_atoms = false;
  for (const auto& l : lines_of(out)) {
    if (l.find("Coordinates of accepted atoms") != std::string::npos) in_atoms = true;
    if (l.find("Performing CP search") != std::string::npos) in_atoms = false;
    if (in_atoms && l.size() > 40 && std::isdigit(static_cast<unsigned char>(l[4]))) ++accepted;
    bonds += l.find("    (3,-1)  ") != std::string::npos;
    rings += l.find("    (3,+1)  ") != std::string::npos;
  }
  EXPECT_EQ(accepted, 16);  // C(7A) and C(7B) lie off the plane
  EXPECT_GE(bonds, 15);
  EXPECT_EQ(rings, 2);

  const std::string ps = get("rho_traj.ps");
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
  EXPECT_TRUE(contains(ps, "\n%%BoundingBox:    17   17  577  508\n"));
  EXPECT_TRUE(contains(ps, "\nshowpage\n"));
  EXPECT_EQ(ps.substr(ps.size() - 7), "\n%%EOF\n");
  const std::string cgm = get("rho_traj.cgm");
  const auto st = cgm_statements(cgm);
  EXPECT_EQ(st.front(), "BegMF");
  EXPECT_EQ(st.back(), "EndMF");
  EXPECT_TRUE(contains(cgm, "   ColrTable  0             % index  color   %\n"));
  for (const char* s : {" % TRAJECTORIES OF ATOM F(1) %", " % SECTION BASINS AND/OR BOND PATHS %",
                        " % SECTION CRITICAL POINTS %", " % SECTION ATOMS  %", " % ATOM C(14)    TRAJECTORY   36 %"})
    EXPECT_TRUE(contains(cgm, s)) << s;
  std::size_t paths = 0;
  for (std::size_t at = cgm.find("IS BETWEEN ATOMS"); at != std::string::npos; at = cgm.find("IS BETWEEN ATOMS", at + 1))
    ++paths;
  EXPECT_GE(paths, 15u);
  EXPECT_TRUE(contains(cgm, " %    CP    4 IS BETWEEN ATOMS C(10)    - C(1)     %"));
}

}  // namespace
