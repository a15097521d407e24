// The TRHO and TLAP lines of the VQBAS section as the section loop decodes
// them (run in process on sections of the test's own), their fatal input
// errors, and the blocks of search conditions.
#include "topology_support.hpp"

#include "common/units.hpp"
#include "topology/conditions.hpp"

namespace {

using namespace topotest;
using namespace vq::topology;

class Section : public TopoDir {
protected:
  void SetUp() override {
    TopoDir::SetUp();
    hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "");
    start(v);
  }
  // Runs the section loop on `text` (the section's lines, its MODULE line
  // included); the listing goes to the screen.
  void run_loop(const std::string& text) {
    const int master = v.model.files[0];
    vq::units().close(master);
    put("section.mas", text);
    vq::OpenOptions o;
    o.status = vq::Status::old;
    ASSERT_EQ(vq::units().open(master, "section.mas", o), 0);
    maintop(v);
  }
  // The same, returning the listing.
  std::string run(const std::string& text) {
    testing::internal::CaptureStdout();
    try {
      run_loop(text);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  std::string section(const std::string& body) { return run("MODULE VQBAS\n" + body + "END VQBAS\n"); }
  Vqbas v;
};

TEST_F(Section, TrhoLines) {
  // EF moves the switch words one place; the POINTS list ends at the first
  // line with a word, which the loop then reads (INSP).
  std::string out = section("TRHO *points ef bcp *ail *debug nstep 20 nnb 8 rmax 4.0 fra\n 0 0 0\n 0.5 0.25 1\nINSP\n");
  const SearchRequest& r = v.req;
  EXPECT_EQ(r.code, kInsp);
  EXPECT_EQ(r.mode, kPoints);
  EXPECT_EQ(r.algorithm, 1);
  EXPECT_EQ(r.cptype, 1);
  EXPECT_EQ(r.debug, 1);
  EXPECT_EQ(r.maxstep, 20);
  EXPECT_EQ(r.nneigh, 8);
  EXPECT_EQ(r.cluster_radius, 4.0);
  EXPECT_EQ(r.frac_points, 1);
  EXPECT_EQ(r.points, (std::vector<Vec3>{{0, 0, 0}, {0.5, 0.25, 1}}));
  EXPECT_NE(out.find(" CP SEARCH STARTING FROM A GIVEN SET OF POINTS"), std::string::npos) << out;
  EXPECT_NE(out.find(" WARNING *** MAINTOP *** INTEGRATION OF SURFACE PROPERTIES IS NOT YET IMPLEMENTED"), std::string::npos);

  // Unstarred lines: a TRHO line is ignored whatever follows; an unstarred
  // LINE request is skipped without ending the list; END VZ3D does not end
  // the section.  The point line in Angstrom becomes bohr.
  out = section("TRHO cluster *all\nTRHO *line nr ail debug 10 3 12.0 0.3\n  atom H(2) 9\n *atom H(2) 1 3\n"
                " *point car 0 0 0 0.529177249 1.058354498 0\nEND VZ3D\nTRHO *pairs nr 1 1 1 4.5\n");
  EXPECT_EQ(out.find("AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS"), std::string::npos);
  EXPECT_EQ(r.mode, kPairs);
  EXPECT_EQ(r.threshold, 4.5);
  EXPECT_EQ(r.start_fraction, 0.0);  // number 5 of the PAIRS line
  EXPECT_EQ(r.line_kind, 1);
  EXPECT_EQ(r.atom, 2);
  EXPECT_EQ(r.neighbour, 3);
  EXPECT_NEAR(r.b[0], 1.0, 1e-15);
  EXPECT_NEAR(r.b[1], 2.0, 1e-15);
  EXPECT_EQ(r.print_neigat, 1);  // reset by the line after the list
  std::size_t lines_run = 0;
  for (const char* heading : {" SEARCH ALONG LINE: UNIQUE ATOM   2 H(2)", " SEARCH THROUGH POINTS  (ANGSTROMS):"})
    for (std::size_t at = out.find(heading); at != std::string::npos; at = out.find(heading, at + 1)) ++lines_run;
  EXPECT_EQ(lines_run, 3u);  // neighbours 1 and 3 of H(2), then the point line

  // GRID takes three lines as given; PROFILE its own neighbour count and radius.
  section("TRHO *grid nr ail debug 10 3 5.0\n 0 1 0.1\n 0.2 0.8 0.05\n 0 0.5 0.25\nTRHO *profile 7\n *atom H(1) 1\n");
  EXPECT_EQ(r.grid, (std::array<double, 9>{0, 1, 0.1, 0.2, 0.8, 0.05, 0, 0.5, 0.25}));
  EXPECT_EQ(r.mode, kProfile);
  EXPECT_EQ(r.nneigh, 10);
  EXPECT_EQ(r.cluster_radius, 10.0);
  EXPECT_EQ(r.profile, 7.0);
}

TEST_F(Section, TlapLines) {
  const SearchRequest& r = v.req;
  const std::string automatic =
      "TLAP *auto ef s1cp *ail debug nstep 15 nnb 10 rmax 3.0 ntheta 8 nphi 16\n"
      " *atoms H(2) nmax rstar 2 0.5\n"
      "  atoms H(1) nmax rstar 5 5.0\n"
      "  nna x 1.0 y 0 z 0 nmax 4 rstar 3.2\n"
      " *nna x 0 y 0.529177249 z 0 nmax 1 rstar 0.1\n";
  section(automatic);
  EXPECT_EQ(r.code, kTlap);
  EXPECT_EQ(r.algorithm, 1);
  EXPECT_EQ(r.cptype, 1);
  EXPECT_EQ(r.attractors, 0);  // reset by the next line of the section
  EXPECT_EQ(r.ntheta, 8);
  EXPECT_EQ(r.nphi, 16);
  ASSERT_EQ(r.centres.size(), 4u);
  EXPECT_EQ(r.centres[0].select, 0);  // an unstarred ATOMS line selects nothing
  EXPECT_EQ(r.centres[1].select, 1);
  EXPECT_EQ(r.centres[1].nmax, 2);
  EXPECT_EQ(r.centres[1].rstar, 0.5);
  EXPECT_EQ(r.centres[2].select, 0);
  EXPECT_EQ(r.centres[2].nmax, 4);
  EXPECT_EQ(r.centres[3].select, 1);
  ASSERT_EQ(r.nextra, 2);
  EXPECT_NEAR(r.extra[1][1], 1.0, 1e-15);

  // Another word keeps the algorithm and the type; POINTS stores nmax negated.
  const std::string out = section(automatic + "TLAP *points xx yy 23 11 4.0 14\n *car 1 1 1\n  fra 9 9 9\n *fra 0.5 0 0\n");
  EXPECT_EQ(r.algorithm, 1);
  EXPECT_EQ(r.cptype, 1);
  EXPECT_EQ(r.lap_nmax, -14);
  ASSERT_EQ(r.nextra, 2);
  EXPECT_EQ(r.extra_kind, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.extra[1], (Vec3{0.5, 0, 0}));
  EXPECT_NE(out.find(" CP SEARCH STARTING FROM A GIVEN SET OF POINTS"), std::string::npos);
}

TEST_F(Section, FatalInput) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string unknown = "UNKNOWN ATOM " + std::string("Q(9)") + std::string(116, ' ');
  const Case cases[] = {
      {"MODULE VQBAS\nTRHO *pairs xx\nEND VQBAS\n", "UNKNOWN ALGORITHM REQUESTED FOR CP SEARCH..."},
      {"MODULE VQBAS\nTRHO *pairs ef xcp\nEND VQBAS\n", "ILLEGAL TYPE OF CP FOR EF METHOD..."},
      {"MODULE VQBAS\nTRHO *seed *all ail debug 1 1 1\n *car 1 1 1\n", "ERROR READING 'TRHO SEED' LINE"},
      {"MODULE VQBAS\nTRHO *points nr ail debug 1 1 1 car\n 1 1 1\n", "ERROR READING COORDINATES OF POINTS"},
      {"MODULE VQBAS\nTRHO *line nr 10 2 3.0\n *atom Q(9) 1\nEND VQBAS\n", ""},
      {"MODULE VQBAS\nTRHO *line nr 10 2 3.0\n *atom H(1) 3\nEND VQBAS\n",
       "NEIGHBOR NUMBER 3 IN `TRHO LINE` INSTRUCTION IS OUTSIDE 1 TO 2 (THE NUMBER OF NEIGHBORS)"},
      {"MODULE VQBAS\nTRHO *profile 2\n *atom H(1) 1\n", "ERROR READING 'TRHO PROFILE'"},
      {"MODULE VQBAS\nTRHO *grid nr 10 2 3.0\n 0 1 0.1\n 0 1 0.1\n", "ERROR READING Z-GRID"},
      {"MODULE VQBAS\nTLAP *points nr 10 2 3.0 0\nEND VQBAS\n", "NO POINTS FOLLOWED THE `TLAP POINTS` INSTRUCTION"},
      {"MODULE VQBAS\nTLAP *line nr 1 2 3 0\n *atom H(1) 1\n", "ERROR READING 'TLAP LINE'"},
      {"MODULE VQBAS\nTRHO *cluster *all ail debug 40 6 1e999\nEND VQBAS\n", "VQBAS section of vq.mas"},
      {"TRHO *cluster\n", "'MODULE VQBAS' SECTION IN NOT FOUND IN VQ MASTER FILE vq.mas"},
  };
  for (const Case& c : cases) {
    const std::string message = *c.message != 0 ? std::string(c.message) : unknown + " IN `TRHO LINE` INSTRUCTION...";
    const std::string out = fatal([&] { run_loop(c.text); });
    EXPECT_NE(out.find(" ERROR *** MAINTOP *** "), std::string::npos) << c.text << out;
    EXPECT_NE(out.find(message), std::string::npos) << c.text << out;
  }
}

TEST_F(Section, SearchConditions) {
  auto listing = [&](auto&& f) {
    testing::internal::CaptureStdout();
    f();
    return lines(testing::internal::GetCapturedStdout());
  };
  // A grid search ends with the units line; a profile in atomic units says
  // so of its distances.
  auto out = listing([&] { trhoout(v, 3, 1, 1, 20, 9, 5.0, 0, 0, 3); });
  EXPECT_EQ(out.at(5), " ALGORITHM FOR CP SEARCH                  : EIGENVECTOR FOLLOWING" + std::string(29, ' '));
  EXPECT_EQ(out.at(6), " TYPE OF CRITICAL POINTS SEARCHED FOR     :  (3,+3)");
  EXPECT_EQ(out.back(), " UNITS OF RHO AND ITS DERIVATIVES         : ELECTRONS & ANGSTROMS");
  v.par.units = 1;
  out = listing([&] { trhoout(v, 4, 0, 0, 0, 0, 0.0, 0, 0, 0); });
  EXPECT_EQ(out, (std::vector<std::string>{"", " COMPUTATIONAL CONDITIONS: ", " ************************* ", "",
                                           " PROFILE OF RHO, LAP(RHO) AND LAMBDA(3) BETWEEN TWO ATOMS/POINTS",
                                           " UNITS OF RHO AND ITS DERIVATIVES         : ATOMIC UNITS",
                                           " DISTANCE WRITTEN WILL ALSO BE IN ATOMIC UNITS", "    "}));
  // A Laplacian search with the algorithm of an earlier TRHO AN line shows
  // no algorithm and no type.
  out = listing([&] { tlapout(v, 1, 2, 0, 12, 12, 1, 1, 0, 0); });
  EXPECT_EQ(out.at(4), " ALGORITHM FOR CP SEARCH                          : " + std::string(50, ' '));
  EXPECT_EQ(out.at(5), " DETERM. OF ATOMIC GRAPH LINE LENGTHS AND TERMINI :      NO");
  EXPECT_EQ(out.at(8), " PRINT DEBUGGING INFORMATION DURING CP SEARCH     :     YES");
  EXPECT_EQ(out.at(9), " UNITS OF RHO AND ITS DERIVATIVES                 : ATOMIC UNITS                  ");
  EXPECT_EQ(out.size(), 11u);
}

}  // namespace
