// vqrsd's input side: the VQRSD section, the crystal cards, the grid, the
// selection and symmetry expansion of the Fourier coefficients, and the
// atoms of the parameter file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "maps/rsd_atoms.hpp"
#include "maps/rsd_expand.hpp"
#include "maps/rsd_map.hpp"
#include "rsd_test_util.hpp"

namespace rsd = vq::maps::rsd;
using rsdtest::Fou;

namespace {

class RsdInput : public vqtest::ScratchDir {
protected:
  // Opens a listing on the run's channel and the master file as the program does.
  void open_master(rsd::RsdRun& run, const std::string& mas) {
    put("vq.mas", mas);
    std::string name = "list.txt";
    ASSERT_EQ(vq::ofile(run.ch.list, "", "", "", "", 0, name, "UNKNOWN"), 0);
    vq::editmas();
    ASSERT_TRUE(vq::units().is_open(run.ch.master));
  }
  std::string listing(const rsd::RsdRun& run) {
    vq::cfile(run.ch.list);
    return get("list.txt");
  }
  // expand() on a master file and Fourier records; status 0 expected.
  rsd::RsdRun expanded(const std::string& mas, const std::vector<Fou>& recs) {
    put("vq.mas", mas);
    rsdtest::write_fou("vq.fou", recs);
    rsd::RsdRun run;
    run.cid = "TEST";
    EXPECT_EQ(rsd::expand(run), 0);
    return run;
  }
};

const std::string cubic5 = "CELL 5.0 5.0 5.0 90 90 90\nLATT C P\n";

// The entry of map.bin for the index h (of the Friedel half).
const rsdtest::Stored& entry(const std::vector<rsdtest::Stored>& s, const rsd::Hkl& h) {
  const auto at = std::find_if(s.begin(), s.end(), [&](const rsdtest::Stored& e) { return e.h == h; });
  if (at == s.end()) throw std::runtime_error("no entry for the index in map.bin");
  return *at;
}

}  // namespace

// The map type line: which of *FOBS, *FMOD1 and *FMOD2 are starred chooses
// the coefficient and the map kind; the stored coefficient shows it.
TEST_F(RsdInput, MapTypeLineChoosesTheCoefficient) {
  // FOBS 10 at phase 0.5, FMOD1 (3, 1), FMOD2 (2, -1).
  const std::complex<double> fo = std::polar(10.0, double(0.5f)), f1(3, 1), f2(2, -1);
  struct Case {
    const char* line;
    int kind;
    std::complex<double> coef;
    int nhole;
  };
  const Case cases[] = {
      {"*fobs fmod1 fmod2", 3, fo, 0},
      {"*fmod1 fobs", 4, f1, 0},
      {"*fmod2 fobs", 4, f2, 0},
      {"*fobs *fmod1 fmod2", 1, fo - f1, 20},
      {"*fobs *fmod2", 1, fo - f2, 20},
      {"fobs *fmod1 *fmod2", 1, f1 - f2, 20},
      {"*fobs *fmod1 *fmod2", 1, fo - f1, 20},
      {"fobs fmod1 fmod2", 1, fo - f1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    vq::units().close_all();
    vq::common().oc = {};
    const rsd::RsdRun run = expanded(rsdtest::master(cubic5, {c.line, "gridsize 0.5"}),
                                     {{1, 0, 0, {10.0f, 0.1f, 0.5f, 3.0f, 1.0f, 2.0f, -1.0f}}});
    EXPECT_EQ(run.opt.kind, c.kind);
    EXPECT_EQ(run.opt.nhole, c.nhole);
    const auto s = rsdtest::stored(run);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].a, c.coef.real(), 1e-5);
    EXPECT_NEAR(s[0].b, c.coef.imag(), 1e-5);
  }
}

TEST_F(RsdInput, SectionOptionsAndDefaults) {
  {
    // No VQRSD section at all: the defaults.
    rsd::RsdRun run;
    open_master(run, "CELL 5 5 5 90 90 90\n   MODULE *VQFIT\nSELECT *fobs *fmod1\nEND VQFIT\n");
    rsd::read_section(run);
    const rsd::RsdOptions o = run.opt;
    EXPECT_EQ(o.type, rsd::MapType::fobs_fmod1);
    EXPECT_EQ(o.kind, 1);
    EXPECT_EQ(o.step, 0.1);
    EXPECT_EQ(o.npeak, 20);
    EXPECT_EQ(o.nhole, 20);
    EXPECT_EQ(o.snlmin, 0.0);
    EXPECT_EQ(o.snlmax, 2.0);
    EXPECT_EQ(o.sig, 3.0);
    EXPECT_EQ(o.phase, 0.0);
    EXPECT_FALSE(o.gridf || o.peakf || o.neutron);
  }
  vq::units().close_all();
  vq::common().oc = {};
  {
    // Starred options take the number in their position, whatever stands
    // between; unstarred ones leave the default.  The set-up engine's lines.
    rsd::RsdRun run;
    open_master(run, rsdtest::master(cubic5, {"*fobs *fmod1 fmod2 *snlmin 0.1 snlmax 1.5 *sig 2. phase 0.7",
                                              "gridsize 0.25 scale 1. npeak 15.6 nhole 5 *neutron *gridf *peakf"}));
    rsd::read_section(run);
    const rsd::RsdOptions o = run.opt;
    EXPECT_EQ(o.snlmin, 0.1);
    EXPECT_EQ(o.snlmax, 2.0);
    EXPECT_EQ(o.sig, 2.0);
    EXPECT_EQ(o.phase, 0.0);
    EXPECT_EQ(o.step, 0.25);
    EXPECT_EQ(o.npeak, 16);
    EXPECT_EQ(o.nhole, 5);
    EXPECT_TRUE(o.gridf && o.peakf && o.neutron);
    const std::string list = listing(run);
    EXPECT_NE(list.find(" SNLMIN       has been (re)set to   0.10\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" SIG cutoff   has been (re)set to   2.00\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("SNLMAX"), std::string::npos) << list;
  }
  vq::units().close_all();
  vq::common().oc = {};
  {
    // A starred option without its number in its place stops the run: the
    // numbers are taken by position, and a 0 would stand in for it.
    rsd::RsdRun run;
    open_master(run, rsdtest::master(cubic5, {"*fobs *sig"}));
    EXPECT_THROW(rsd::read_section(run), vq::Stop);
  }
}

TEST_F(RsdInput, LatticeCardsAndOperators) {
  struct Case {
    const char* cards;
    int ncent, centric, latt, nops;
  };
  const Case cases[] = {
      {"", 1, 0, 1, 1},
      {"LATT C P\n", 1, 1, 1, 1},
      {"LATT A A\n", 2, 0, 2, 1},
      {"LATT A B\n", 2, 0, 3, 1},
      {"LATT C C\nSYMM -X, Y, 1/2-Z\n", 2, 1, 4, 2},
      {"LATT A I\n", 2, 0, 5, 1},
      {"LATT C F\n", 4, 1, 6, 1},
      {"LATT A R\n", 3, 0, 7, 1},
      {"LATT A P\nSYMM -X,-Y,Z; -X, Y+1/2, -Z\nSYMM X, -Y, Z\n", 1, 0, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    vq::units().close_all();
    vq::common().oc = {};
    rsd::RsdRun run;
    run.xtal.ops.assign(1, rsd::RsdOperator{});  // the identity, as expand gives it
    for (std::size_t i = 0; i < 3; ++i) run.xtal.ops[0].rot[i][i] = 1.0;
    open_master(run, std::string("CELL 5 6 7 90 90 90\n") + c.cards);
    rsd::read_cards(run);
    EXPECT_EQ(run.xtal.ncent, c.ncent);
    EXPECT_EQ(run.xtal.centric, c.centric);
    EXPECT_EQ(int(run.xtal.ops.size()), c.nops);
    EXPECT_EQ(run.xtal.cell[2], 7.0);
    // The code is set by expand from the vectors; do as it does.
    vq::units().close_all();
    vq::common().oc = {};
    put("vq.mas", std::string("CELL 5 6 7 90 90 90\n") + c.cards);
    // 2 0 2: a reflection none of these lattices forbids.
    rsdtest::write_fou("vq.fou", {{0, 0, 0, {100, 0, 0, 0, 0, 0, 0}}, {2, 0, 2, {10, 0.1f, 0, 0, 0, 0, 0}}});
    rsd::RsdRun full;
    ASSERT_EQ(rsd::expand(full), 0);
    EXPECT_EQ(full.xtal.latt, c.latt);
  }
  // The operator -X, Y+1/2, -Z: its rotation on reflections and translation.
  vq::units().close_all();
  vq::common().oc = {};
  rsd::RsdRun run;
  open_master(run, "CELL 5 6 7 90 90 90\nSYMM -X, Y+1/2, -Z\n");
  rsd::read_cards(run);
  ASSERT_EQ(run.xtal.ops.size(), 1u);
  EXPECT_EQ(run.xtal.ops[0].irot, (std::array<std::array<int, 3>, 3>{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}));
  EXPECT_EQ(run.xtal.ops[0].trans, (rsd::Vec3{0.0, 0.5, 0.0}));
}

TEST_F(RsdInput, FaultyCardsStop) {
  struct Case {
    const char* mas;
    const char* message;
  };
  const Case cases[] = {
      {"LATT C PP\nCELL 5 5 5 90 90 90\n", "the lattice type PP is none of P, A, B, C, I, F, R"},
      {"LATT X P\nCELL 5 5 5 90 90 90\n", "the centricity X is neither A nor C"},
      {"SYMM X, Y\nCELL 5 5 5 90 90 90\n", "the card \"SYMM X, Y\" does not read: the operator X,Y is neither"},
      {"SYMM Y,X,Z\nCELL 5 6 7 90 90 90\n", "the card \"SYMM Y,X,Z\": the symmetry operator +Y,+X,+Z does not fit the cell"},
      {"TITLE no cell\n", "no valid CELL card"},
      {"CELL 5 5 5 90 90 90\n   MODULE *VQRSD\nSELECT gridsize 0\nEND VQRSD\n", "the grid step = 0; above 0"},
      {"CELL 5 5 5 90 90 90\n   MODULE *VQRSD\nSELECT gridsize 11\nEND VQRSD\n", "grid count along a out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mas);
    vq::units().close_all();
    vq::common().oc = {};
    put("vq.mas", c.mas);
    rsdtest::write_fou("vq.fou", {});
    rsd::RsdRun run;
    EXPECT_ANY_THROW(rsd::expand(run));  // a Stop, or an Error main reports
    vq::units().close_all();
    EXPECT_NE(get("vq_rsd.out").find(c.message), std::string::npos) << get("vq_rsd.out");
  }
}

TEST_F(RsdInput, GridCounts) {
  // Lengths from edges of 10, 7 and 4.5 A at 0.1 A; c is even.
  EXPECT_EQ(rsd::grid_count(10.0, 0.1, false, 'a'), 100);
  EXPECT_EQ(rsd::grid_count(7.0, 0.1, false, 'a'), 72);  // 70 = 2 5 7, 71 prime
  EXPECT_EQ(rsd::grid_count(4.5, 0.1, false, 'b'), 45);
  EXPECT_EQ(rsd::grid_count(4.5, 0.1, true, 'c'), 48);   // 46 = 2 23
  EXPECT_EQ(rsd::grid_count(0.06, 0.1, false, 'a'), 1);
  EXPECT_EQ(rsd::grid_count(0.06, 0.1, true, 'c'), 2);
  EXPECT_THROW(rsd::grid_count(0.04, 0.1, false, 'a'), vq::Error);  // rounds to 0
  EXPECT_THROW(rsd::grid_count(1.0e9, 1.0e-3, false, 'a'), vq::Error);
}

// P-1: every reflection gives one entry; h and -h, measured apart, meet at
// one index, where each enters once: the mean of the one and the conjugate
// of the other; F(000) is kept.
TEST_F(RsdInput, ExpansionWithoutOperators) {
  const rsd::RsdRun run = expanded(rsdtest::master(cubic5, {"*fobs fmod1", "gridsize 0.5"}),
                                   {{1, 2, 3, {10.0f, 0.1f, 0.25f, 0, 0, 0, 0}},
                                    {-1, -2, -3, {8.0f, 0.1f, 0.5f, 0, 0, 0, 0}},
                                    {0, 0, 0, {50.0f, 0.0f, 0.0f, 0, 0, 0, 0}}});
  EXPECT_EQ(run.exp.accepted, 3);
  EXPECT_EQ(run.exp.stored, 2);
  EXPECT_EQ(run.exp.f000, 50.0);
  const auto s = rsdtest::stored(run);
  ASSERT_EQ(s.size(), 2u);
  const std::complex<double> mean =
      0.5 * (std::polar(10.0, double(0.25f)) + std::conj(std::polar(8.0, double(0.5f))));
  EXPECT_NEAR(entry(s, {1, 2, 3}).a, mean.real(), 1e-5);
  EXPECT_NEAR(entry(s, {1, 2, 3}).b, mean.imag(), 1e-5);
  EXPECT_NEAR(entry(s, {0, 0, 0}).a, 50.0, 1e-5);
  vq::units().close_all();
  EXPECT_NE(get("vq_rsd.out").find("F(000) reflection record read from vq.fou. F(000) =     50.00"),
            std::string::npos);
}

// P2_1/c: F(h R) = F(h) exp(-2 pi i h.t), put into the Friedel half as the
// conjugate of its mate; an equivalent that repeats a key is not stored.
TEST_F(RsdInput, ExpansionByAScrewAxis) {
  const rsd::RsdRun run =
      expanded(rsdtest::master("CELL 5.0 6.0 7.0 90 100 90\nLATT C P\nSYMM -X, Y+1/2, 1/2-Z\n", {"*fobs", "gridsize 0.5"}),
               {{1, 2, 3, {10.0f, 0.1f, 0.3f, 0, 0, 0, 0}}, {1, 0, 2, {6.0f, 0.1f, 0.0f, 0, 0, 0, 0}}});
  const auto s = rsdtest::stored(run);
  ASSERT_EQ(s.size(), 3u);
  const std::complex<double> f = std::polar(10.0, double(0.3f));
  EXPECT_NEAR(entry(s, {1, 2, 3}).a, f.real(), 1e-5);
  // (1 2 3) R = (-1 2 -3), phase exp(-2 pi i (2/2 + 3/2)) = -1; stored as (1 -2 3), conjugated.
  EXPECT_NEAR(entry(s, {1, -2, 3}).a, std::conj(-f).real(), 1e-5);
  EXPECT_NEAR(entry(s, {1, -2, 3}).b, std::conj(-f).imag(), 1e-5);
  EXPECT_NEAR(entry(s, {1, 0, 2}).a, 6.0, 1e-5);  // (-1 0 -2) is its mate: one entry
  EXPECT_EQ(run.exp.hklmax, (std::array<int, 3>{1, 2, 3}));
  // An Fobs map without the 0 0 0 record is relative, and the listing says so.
  vq::units().close_all();
  EXPECT_NE(get("vq_rsd.out").find("\n No F(000) taken from vq.fou: the map is on a relative scale (its mean over the "
                                   "cell is 0)\n"),
            std::string::npos);
}

TEST_F(RsdInput, SelectionRules) {
  // a = b = c = 10 A: sin(theta)/lambda of (h 0 0) is h/20.  The limits
  // 0.1 and 0.2 count as inside.
  const std::vector<Fou> recs = {
      {2, 0, 0, {10, 1, 0, 10, 0, 0, 0}},   // at SNLMIN: in
      {4, 0, 0, {10, 1, 0, 10, 0, 0, 0}},   // at SNLMAX: in
      {5, 0, 0, {10, 1, 0, 10, 0, 0, 0}},   // outside the limits
      {0, 3, 0, {0, 1, 0, 1, 0, 0, 0}},     // FOBS 0 is 0.001: below 3 sigma
      {0, 4, 0, {2, 1, 0, 0.1f, 0, 0, 0}},  // |Fmod1|/Fobs 0.05 < 0.5, and weak: both counters
      {0, 2, 0, {20, 1, 0, 1, 0, 0, 0}},    // |Fmod1|/Fobs 0.05 < 0.5
  };
  const rsd::RsdRun run =
      expanded(rsdtest::master("CELL 10 10 10 90 90 90\n",
                               {"*fobs *fmod1 *snlmin 0.1 *snlmax 0.2 sig 3 *phase 0.5", "gridsize 0.5"}),
               recs);
  EXPECT_EQ(run.exp.accepted, 2);
  EXPECT_EQ(run.exp.stored, 2);
  EXPECT_EQ(run.exp.outside, 1);
  EXPECT_EQ(run.exp.sig_cut, 2);
  EXPECT_EQ(run.exp.phase_cut, 2);
  vq::units().close_all();
  const std::string list = get("vq_rsd.out");
  EXPECT_NE(list.find(" 2 reflections have been expanded to 2 reflections\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" 1 input reflections rejected - outside sin(theta)/lambda limits\n"), std::string::npos);
  EXPECT_NE(list.find(" 2 input reflections rejected - F/sigma(F) <   3.00\n"), std::string::npos);
  EXPECT_EQ(list.find("F(000)"), std::string::npos);  // no 0 0 0 record

  // a = 5 A at 0.5 A: nx = 10; an index of 5 = nx/2 is not stored (the
  // record still counts as accepted).
  vq::units().close_all();
  vq::common().oc = {};
  const rsd::RsdRun lim = expanded(rsdtest::master(cubic5, {"*fobs", "gridsize 0.5"}),
                                   {{5, 0, 0, {10, 1, 0, 0, 0, 0, 0}}, {4, 0, 1, {10, 1, 0, 0, 0, 0, 0}}});
  EXPECT_EQ(lim.grid.nx, 10);
  EXPECT_EQ(lim.exp.accepted, 2);
  EXPECT_EQ(lim.exp.stored, 1);
  EXPECT_EQ(lim.exp.hklmax, (std::array<int, 3>{4, 0, 1}));
}

// Blocks of 100 expanded reflections: 100 fill one record, 101 need two.
TEST_F(RsdInput, ExpandedBlocks) {
  for (int n : {100, 101}) {
    vq::units().close_all();
    vq::common().oc = {};
    std::vector<Fou> recs;
    for (int i = 0; i < n; ++i) recs.push_back({i % 10, i / 10, 1, {float(i + 1), 0.1f, 0, 0, 0, 0, 0}});
    const rsd::RsdRun run = expanded(rsdtest::master(cubic5, {"*fobs", "gridsize 0.2"}), recs);
    int records = 0;
    const auto s = rsdtest::stored(run, &records);
    EXPECT_EQ(records, n == 100 ? 1 : 2);
    ASSERT_EQ(int(s.size()), n);
    EXPECT_NEAR(entry(s, {(n - 1) % 10, (n - 1) / 10, 1}).a, double(n), 1e-4);
  }
}

TEST_F(RsdInput, ElementsOfLabels) {
  struct Case {
    const char* label;
    double radius;
  };
  const Case cases[] = {{"CL1", 0.99}, {"C1A", 0.77}, {"Q1", 0.77}, {"D(1)", 0.32}, {"J(3)", 1.33},
                        {"X1", 0.0},   {"O12", 0.66}, {"Fe", 1.26}, {"N(3)", 0.70}};
  rsd::RsdAtomList model;
  for (const Case& c : cases) model.atoms.push_back({c.label});
  rsd::elass(model);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(model.types[std::size_t(model.atoms[i].type - 1)].radius, cases[i].radius) << cases[i].label;
  }
  EXPECT_EQ(rsd::element("D").position, 1);
  EXPECT_EQ(rsd::element("Q").position, 6);
  EXPECT_EQ(rsd::element("cl").symbol, "Cl");

  rsd::RsdAtomList two;
  for (const char* l : {"C1", "N1", "C2", "O1", "O2"}) two.atoms.push_back({l});
  rsd::elass(two);
  ASSERT_EQ(two.types.size(), 3u);
  EXPECT_EQ(two.types[0].symbol, "C ");
  EXPECT_EQ(two.atoms[2].type, 1);
  EXPECT_EQ(two.atoms[3].type, two.atoms[4].type);
}

TEST_F(RsdInput, AtomsOfTheParameterFile) {
  std::filesystem::copy_file(rsdtest::fixture_dir() + "vq.res", "vq.res");
  const std::string res = get("vq.res");
  auto read = [&](const std::string& text, rsd::RsdAtomList& model) {
    vq::units().close_all();
    vq::common().oc = {};
    put("vq.res", text);
    int unit = 22, version = 0, ierr = 0;
    vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
    return rsd::rdvq(model, 6, unit);
  };
  rsd::RsdAtomList model;
  EXPECT_EQ(read(res, model), 0);
  ASSERT_EQ(model.atoms.size(), 18u);
  EXPECT_EQ(model.atoms[3].label, "N(3)");
  EXPECT_NEAR(model.atoms[3].x[2], 0.129751, 1e-6);
  EXPECT_EQ(model.atoms[3].occ, 0.5);
  EXPECT_NEAR(model.atoms[0].u[5], -0.007453, 1e-6);
  EXPECT_EQ(model.types.size(), 3u);  // F, N, C

  // LIMITS nat 0: the atoms are kept, the reader says there are none.
  std::string nat0 = res;
  nat0.replace(nat0.find("nat    18"), 9, "nat     0");
  rsd::RsdAtomList m0;
  EXPECT_EQ(read(nat0, m0), 1);
  EXPECT_EQ(m0.atoms.size(), 18u);

  // A file that does not read to its end stops the run, with the reader's
  // message naming the file and the line, and a note on the listing.
  for (const auto& [damaged, message] : std::vector<std::pair<std::string, std::string>>{
           {res.substr(0, res.find("N(12)")), " in file vq.res after line "},
           {res.substr(0, res.rfind("\n", res.size() - 2) + 1), "(tail)\n     end of file vq.res, line 69"}}) {
    rsd::RsdAtomList m;
    testing::internal::CaptureStdout();
    EXPECT_THROW(read(damaged, m), vq::Stop);
    const std::string said = testing::internal::GetCapturedStdout();  // the listing of the test is the screen
    EXPECT_NE(said.find(message), std::string::npos) << said;
    EXPECT_NE(said.find(" * * * The parameter file vq.res does not read to its end: the run stops"), std::string::npos);
  }
}
