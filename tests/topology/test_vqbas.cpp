// The program vqbas as a whole: the general-parameter listing, the
// instruction lines of the section and the fatal paths (the thpp run with
// its density grid is in test_long_vqbas.cpp).

#include "../common/bad_input_table.hpp"
#include "topology_support.hpp"


namespace {

using namespace topotest;

class Vqbas : public TopoDir {
protected:
  // The listing's lines from the one that starts with `first` to the one
  // that starts with `last`, trailing blanks removed.
  std::vector<std::string> block(const std::string& listing, const std::string& first, const std::string& last) {
    std::vector<std::string> out;
    bool inside = false;
    for (std::string l : lines(get(listing))) {
      l.erase(l.find_last_not_of(' ') == std::string::npos ? 0 : l.find_last_not_of(' ') + 1);
      if (l.rfind(first, 0) == 0) inside = true;
      if (inside) out.push_back(l);
      if (inside && l.rfind(last, 0) == 0) break;
    }
    return out;
  }
};

const char* const kDefaults[] = {
    " *****  V Q B A S   G E N E R A L   P A R A M E T E R S  *****",
    "",
    " JOB COMMENT:",
    "  no comment",
    "",
    " USE MULTIPOLE MODEL AS GIVEN IN VQ PARAMETER FILE",
    "",
    " MAX DISTANCE FROM XYZ POINT TO CONTRIBUTING PSEUDOATOM (ANG) =      4.0000",
    "",
    " NUMERICAL DIFFERENTIATION STEP (ANG) =    5.000E-03",
    "",
    " DO NOT CREATE FILE 'gen_eq.log' WITH EXTENSIVE INFORMATION ABOUT ALL GENERATED",
    " SYMMETRY-EQUIVALENT ATOMS",
    "",
    " DO NOT PRINT OUT DERIVATIVE INFORMATION...",
    "",
    " UNITS FOR DENSITY AND ITS DERIVATIVES : ELECTRON/ANGSTROM**N",
    " (IN ATBP SECTION THE UNITS ARE AU, UNLESS SPECIFIED OTHERWISE)",
    "",
    " LIMITS OF ATOMIC FRACTIONAL COORDINATES TO BE GENERATED:",
    "      -0.5000 < X <   +1.5000",
    "      -0.5000 < Y <   +1.5000",
    "      -0.5000 < Z <   +1.5000",
    "",
    " DENSITY ON THE GRID = .F.",
    "",
    " ***** NUMERICAL PARAMETERS (DOUBLE PRECISION VERSION) *****",
    "",
    "   THRESHOLD FOR THE GRADIENT IN CRITICAL POINT SEARCH :",
    "     WITH EIGENVECTOR FOLLOWING METHOD =    1.000E-11",
    "     WITH NEWTON-RAPHSON        METHOD =    1.000E-11",
    "",
    "   MIN DIST. TO NUCLEUS USED IN CALCULATION OF DERIVATIVES (ANG) =  1.000E-11"};

const char* const kAllSet[] = {
    " *****  V Q B A S   G E N E R A L   P A R A M E T E R S  *****",
    "",
    " JOB COMMENT:",
    "  Pair of hydrogen atoms",
    "",
    " PERFORM TOPOLOGICAL ANALYSIS OF << ESP >>",
    "",
    " USE MULTIPOLE MODEL AS GIVEN IN VQ PARAMETER FILE",
    "",
    " MAX DISTANCE FROM XYZ POINT TO CONTRIBUTING PSEUDOATOM (ANG) =      3.5000",
    "",
    " NUMERICAL DIFFERENTIATION STEP (ANG) =    4.000E-03",
    "",
    " CREATE FILE 'gen_eq.log' WITH EXTENSIVE INFORMATION ABOUT ALL GENERATED",
    " SYMMETRY-EQUIVALENT ATOMS WARNING!!! THIS FILE CAN BE LARGE.",
    "",
    " PRINT OUT EXTENSIVE DEBUGGING INFORMATION ON NUMERICAL AND ANALYTICAL ELECTRON",
    " DENSITY DERIVATIVES TO FILE 'debug_rho.log' FOR EACH XYZ POINT.",
    " WARNING!!! THIS FILE WILL BE VERY VERY!!! LARGE!!!",
    "",
    " UNITS FOR DENSITY AND ITS DERIVATIVES : ATOMIC UNITS (AU)",
    " (IN ATBP SECTION THE UNITS ARE AU, UNLESS SPECIFIED OTHERWISE)",
    "",
    " LIMITS OF ATOMIC FRACTIONAL COORDINATES TO BE GENERATED:",
    "      -0.5000 < X <   +1.5000",
    "      -0.2500 < Y <   +1.2500",
    "      -0.5000 < Z <   +1.5000",
    "",
    " DENSITY ON THE GRID = .T.",
    "   READ DENSITY GRID FROM FILE = grid.txt",
    "   FILE FORMAT = ASCII",
    "",
    " ***** NUMERICAL PARAMETERS (DOUBLE PRECISION VERSION) *****",
    "",
    "   THRESHOLD FOR THE GRADIENT IN CRITICAL POINT SEARCH :",
    "     WITH EIGENVECTOR FOLLOWING METHOD =    2.500E-09",
    "     WITH NEWTON-RAPHSON        METHOD =    3.000E-07",
    "",
    "   MIN DIST. TO NUCLEUS USED IN CALCULATION OF DERIVATIVES (ANG) =  1.000E-11"};

TEST_F(Vqbas, GeneralParameters) {
  const std::vector<Vec3> pair{{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}};
  hydrogens({}, pair, "");
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(block("vqbas.out", " *****  V Q B A S", "   MIN DIST."),
            std::vector<std::string>(std::begin(kDefaults), std::end(kDefaults)));

  // Every key: numbers by position, starred words, the limits exchanged,
  // the last DGRD word the file (read wins over generate); a key word with
  // further letters is no key.
  hydrogens({}, pair,
            "COMT   Pair of hydrogen atoms\nDEBG *symeqv *deriv check\nCGEN -0.5 1.5 1.25 -0.25\n"
            "MPAR rcut 3.5 dstep 0.004 *au iam *esp\nTRSH eigenvec 2.5d-9 nr 3.0D-07\nTRSHX 1 1\n"
            "DGRD *use *gen fra gstep 0.2 0.2 0.2 *read *ascii grid.txt\n");
  r = vqbas();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(block("vqbas.out", " *****  V Q B A S", "   MIN DIST."),
            std::vector<std::string>(std::begin(kAllSet), std::end(kAllSet)));
  EXPECT_NE(get("vqbas.out").find(" ERROR *** MAKE_GRID *** FILE grid.txt IS NOT FOUND"), std::string::npos);
  EXPECT_TRUE(fs::exists("gen_eq.log"));
}

TEST_F(Vqbas, InstructionLinesAndTheScreenListing) {
  hydrogens({}, {{0.5, 0.5, 0.5}},
            "TRHO *pairs nr 10 2 3.0\n  0.0 0.0 0.0\nINSP\nVZ3D *plot\nEND VZ3D\nTLAP *auto nr 10 2 3.0 1 1\n"
            " *atoms H(1) nmax rstar 0 0\nEND VQBAS\n"
            "MAPOUT *diff rhoo a b\n");
  const auto r = vqbas({});
  ASSERT_EQ(r.status, 0) << r.out;
  // No listing name: everything on the screen.
  for (const char* text : {"<<<  V Q B A S  >>>", " TOTAL NUMBER ATOMS IN THE UNIT CELL =     1",
                           " AUTO CP SEARCH BETWEEN PAIRS OF UNIQUE ATOMS",
                           " WARNING *** MAINTOP *** INTEGRATION OF SURFACE PROPERTIES IS NOT YET IMPLEMENTED",
                           "3 D - V I S U A L I Z A T I O N",
                           " T O P O L O G I C A L  A N A L Y S I S  O F - (L A P L A C I A N  O F   R H O)",
                           " Elapsed CPU time : "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_EQ(r.out.find("MAPOUT"), std::string::npos);  // after END VQBAS
  EXPECT_EQ(r.out.find("IS NO INSTRUCTION"), std::string::npos);

  // A misspelt instruction is not run, and the listing says so; the lines of
  // an instruction switched off (the point lines of an unstarred TRHO SEED)
  // are passed over without a word.
  hydrogens({}, {{0.5, 0.5, 0.5}},
            "TRH0 *cluster all ail debug nstep 40 nnb 4 rmax 3.0 th 1.8\nTRHO seed all\n  car 0. 0. 0.\n"
            "  *fra 0. 0. 0.\nATPB *ATOMS ALL\n");
  const auto w = vqbas({});
  ASSERT_EQ(w.status, 0) << w.out;
  EXPECT_NE(w.out.find(" WARNING *** MAINTOP *** 'TRH0' IS NO INSTRUCTION OF THE VQBAS SECTION; LINE PASSED OVER: TRH0 "
                       "*CLUSTER ALL AIL DEBUG NSTEP 40 NNB 4 RMAX 3.0 TH 1.8"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("'ATPB' IS NO INSTRUCTION"), std::string::npos) << w.out;
  EXPECT_EQ(w.out.find("'CAR' IS"), std::string::npos) << w.out;
  EXPECT_EQ(w.out.find("'car' IS"), std::string::npos) << w.out;
  EXPECT_EQ(w.out.find("'fra' IS"), std::string::npos) << w.out;
}

TEST_F(Vqbas, FatalPaths) {
  struct Case {
    const char* section;
    const char* message;
  };
  const std::vector<Vec3> one{{0.5, 0.5, 0.5}};
  for (const Case& c : {Case{"DGRD *use *gen *fra gstep 0.1 x\n", " ERROR *** VQPREP *** THE DGRD LINE NEEDS THE THREE GRID SPACINGS AS TOKENS 6 TO 8: DGRD *use *gen *fra gstep 0.1 x"},
                        Case{"DGRD *use *gen *fra gstep 0.1 -0.1 0.1\n", " ERROR *** MAKE_GRID *** THE GRID SPACINGS OF DGRD MUST BE POSITIVE"},
                        Case{"MPAR 4.0 0.005\nCGEN 1e9 2e9\n", " ERROR *** Gen_Eq *** CGEN LIMITS MUST LIE WITHIN +-1000000 CELLS"}}) {
    hydrogens({}, one, c.section);
    const auto r = vqbas();
    EXPECT_EQ(r.status, 1) << c.section;
    const std::string out = get("vqbas.out");
    EXPECT_NE(out.find(c.message), std::string::npos) << c.section << out;
    EXPECT_NE(out.find(" TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT ERR      CPU"), std::string::npos);
  }

  // No VQBAS section, and one without its end.
  hydrogens({}, one, "");
  std::string mas = get("vq.mas");
  put("vq.mas", mas.substr(0, mas.find("MODULE *VQBAS")));
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_NE(get("vqbas.out").find(" ERROR *** VQPREP *** THE MASTER FILE vq.mas HOLDS NO 'MODULE VQBAS' SECTION"),
            std::string::npos);
  put("vq.mas", mas.substr(0, mas.find("END VQBAS")));
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_NE(get("vqbas.out").find(" ERROR *** VQPREP *** THE MASTER FILE vq.mas ENDS INSIDE THE VQBAS SECTION"),
            std::string::npos);

  // The next module before END VQBAS.
  put("vq.mas", mas.substr(0, mas.find("END VQBAS")) + "MODULE *VQEVAL\nEND VQEVAL\n");
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_NE(get("vqbas.out").find(" ERROR *** VQPREP *** THE VQBAS SECTION OF vq.mas HAS NO 'END VQBAS' LINE BEFORE THE NEXT MODULE"),
            std::string::npos);

  // General lines after a plot block with its own END line are read.
  hydrogens({}, one, "VZ3D *plot\nEND VZ3D\nCOMT   Read after the block\n");
  EXPECT_EQ(vqbas().status, 0);
  EXPECT_NE(get("vqbas.out").find("  Read after the block"), std::string::npos);

  // A listing that cannot be opened: the message on the screen.
  hydrogens({}, one, "");
  const auto r = vqbas({"no/such/dir/vqbas.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR *** Cannot open the listing file no/such/dir/vqbas.out (No such file or directory)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" Elapsed CPU time : "), std::string::npos);
  EXPECT_NE(r.out.find(" TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT END      CPU"), std::string::npos);
}

// Damaged variants of the guide's kinds of lines, on two hydrogen atoms.
// The good run writes a small 3D grid; each damaged one must stop with
// status 1 (or, where going on is sound, warn and end normally), name the
// line or value at fault, keep the grid of the good run and the result
// files of earlier runs (fort.69, a ray file) byte for byte, and write no
// value the suite cannot read back into any file.
class DamagedInput : public Vqbas {
protected:
  std::string mas, quiet, inp;

  void SetUp() override {
    Vqbas::SetUp();
    hydrogens({}, kH2, "");
    quiet = get("vq.mas");
    hydrogens({}, kH2, kGood);
    mas = get("vq.mas");
    inp = get("vq.inp");
  }

  // vq.mas (of the good run, or of one that writes no result) with `lines`
  // at the start of the VQBAS section; a SIZE line there replaces the
  // section's own.
  std::string section(const std::string& lines, bool results = true) const {
    std::string text = results ? mas : quiet;
    if (lines.find("SIZE") != std::string::npos) text = vqtest::replaced(text, "SIZE NAT 100 NAPL 50\n", "");
    return vqtest::replaced(text, "MODULE *VQBAS\n", "MODULE *VQBAS\n" + lines);
  }

  // The run of the good inputs: the one that writes the 3D grid, or with a
  // warning expected, the one that writes no result (a warned run may go on
  // to write different results).
  vqtest::ProgramRun run(int status) const {
    vqtest::ProgramRun p{"vqbas",
                         {"vqbas.out"},
                         {{"vq.mas", status == 0 ? quiet : mas}, {"vq.inp", inp}, {"fort.69", "an earlier run's grid\n"},
                          {"h1_vqbas.rays", "an earlier run's rays\n"}},
                         {"vqbas.out"},
                         {"vqbas.out"}};
    p.status = status;
    return p;
  }

  static inline const std::vector<Vec3> kH2{{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}};
  static inline const char* const kGood =
      "PL3D GENERAL CAR\n 4.5 5.5 0.5\n 4.5 5.5 0.5\n 4.5 5.5 0.5\n 'h2'\nPL3D *PLOT RHOO\n";
};

// A plane through the two atoms and a point above them; the map line follows.
const char* const kPlane =
    "PL2D GENERAL\nATOM 1 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5.0 6.0 5.0\n"
    "RANGE -1 1 0.5 -1 1 0.5\nORIGIN 5 0 0 0 0.5\nFILE 'h2' A4 0.5 'Hydrogen molecule'\n";
const char* const kAtoms = " IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n";

TEST_F(DamagedInput, StopsNamingTheFault) {
  const std::string atbp = std::string("ATBP SPHERES H(1) 0.3 H(2) 0.3\nATBP *ATOMS ALL") + kAtoms;
  vqtest::expect_refused(
      run(1),
      {
          // Requests that cannot fit the machine, or would run for ever.
          {"SIZE asking 2e9 atoms", {{"vq.mas", section("SIZE NAT 2e9\n")}}, {},
           {"SIZE NAT 2000000000 in vq.mas is above the largest capacity 999999"}},
          // A number gone wrong on the SIZE line, which pairs names and numbers by their order.
          {"SIZE with the letter O", {{"vq.mas", section("SIZE NAT 1O0 NAPL 20\n")}}, {},
           {"SIZE line in vq.mas: the word \"1O0\" is no number on the line \"SIZE NAT 1O0 NAPL 20\""}},
          {"SIZE with a decimal comma", {{"vq.mas", section("SIZE NAT 100 NAPL 2,0\n")}}, {},
           {"the word \"2,0\" is no number (the decimal mark is a point)"}},
          {"SIZE beyond the memory", {{"vq.mas", section("SIZE NAT 999999 NAPL 999999\n")}}, {},
           {"The arrays for NAT 999999 and NAPL 999999 (SIZE in vq.mas) need", "MB; this machine has"}},
          {"grid of 1e7 steps", {{"vq.mas", section("TRHO *grid nr 10 2 3.0\n 0 1 1e-7\n 0 1 0.5\n 0 1 0.5\n")}}, {},
           {"THE GRID OF `TRHO GRID` HOLDS 90000009 START POINTS, MORE THAN 10000000"}},
          {"1e9 angles", {{"vq.mas", section("TLAP *auto nr 10 2 3.0 1e9 1e9\n *atoms H(1) nmax rstar 0 0\n")}}, {},
           {"NTHETA = 1000000000 IS OUTSIDE 1 TO 200 ON THE vq.mas LINE: TLAP *AUTO NR 10 2 3.0 1E9 1E9"}},
          {"3D grid of 1e10 points",
           {{"vq.mas", section("PL3D GENERAL CAR\n 4 5 0.5\n 0 1000 1e-5\n 0 1000 1e-5\n 'big'\nPL3D *PLOT RHOO\n")}}, {},
           {"THE GRID HOLDS  3.00E+16 POINTS, MORE THAN 1.00E+07"}},
          // Counts beyond an integer.
          {"nstep 1e12", {{"vq.mas", section("TRHO *cluster all *ail debug nstep 1e12 nnb 99999999999 rmax 3.0 th 1.8\n")}},
           {}, {"NSTEP = 1000000000000 IS OUTSIDE 1 TO 100000 ON THE vq.mas LINE: TRHO *CLUSTER"}},
          {"nnb 1e11", {{"vq.mas", section("TRHO *cluster all *ail debug nstep 40 nnb 99999999999 rmax 3.0 th 1.8\n")}},
           {}, {"NNB = 99999999999 IS OUTSIDE 1 TO 999"}},
          {"nvi 1e12", {{"vq.mas", section(atbp.substr(0, atbp.find("nvi 8")) + "nvi 1e12" + atbp.substr(atbp.find("nvi 8") + 5))}},
           {}, {"NVI = 1000000000000 IS OUTSIDE 1 TO 200"}},
          // Values wider than their field of the listing.
          {"PL2D nstar 1e7", {{"vq.mas", section(std::string(kPlane) + "PL2D *RHOO nstar 1e7 radius 3.0\n")}}, {},
           {"NSTAR = 10000000 IS OUTSIDE 0 TO 998"}},
          {"PL2D npath 1e5",
           {{"vq.mas", section(std::string(kPlane) + "PL2D *TRAJGRAD nstar 4 radius 3.0 cut 0 0 tol 0.5 0.2 traj 100000 0\n")}},
           {}, {"NPATH = 100000 IS OUTSIDE 0 TO 9999"}},
          {"PL2D translation 100",
           {{"vq.mas", section(vqtest::replaced(std::string(kPlane), "ATOM 2 0 0 0", "ATOM 2 100 0 0") +
                               "PL2D *RHOO nstar 4 radius 3.0\n")}},
           {}, {"T1 = 100 IS OUTSIDE -9 TO 99"}},
          {"TLAP nmax 100", {{"vq.mas", section("TLAP *line nr ail debug 40 4 3.0 100\n *atom H(1) 1\n")}}, {},
           {"NMAX = 100 IS OUTSIDE 0 TO 99"}},
          {"profile step 100 %", {{"vq.mas", section("TRHO *profile 100\n *atom H(1) 1\n")}}, {},
           {"PERCENT = 100 IS OUTSIDE 1 TO 99"}},
          // Lines that would do nothing and say nothing.
          {"ATBP SPHERES alone", {{"vq.mas", section("ATBP SPHERES\n")}}, {},
           {"THE `ATBP SPHERES` LINE NEEDS PAIRS OF AN ATOM LABEL AND A RADIUS; IT HOLDS 0 LABELS AND 0 NUMBERS"}},
          {"ATBP *ATOMS alone", {{"vq.mas", section("ATBP *ATOMS\n")}}, {},
           {"THE `ATBP ATOMS` LINE NAMES NO ATOM BEFORE ITS METHOD WORD (IZFS OR ZFS) ON THE vq.mas LINE: ATBP *ATOMS"}},
          {"ATBP label after the method", {{"vq.mas", section("ATBP *ATOMS" + vqtest::replaced(kAtoms, "IZFS", "IZFS H"))}}, {},
           {"THE `ATBP ATOMS` LINE NAMES NO ATOM BEFORE ITS METHOD WORD"}},
          {"ATBP *ATOMS Q(9)", {{"vq.mas", section(std::string("ATBP *ATOMS Q(9)") + kAtoms)}}, {},
           {"NO UNIQUE ATOM'S LABEL BEGINS WITH Q(9) IN `ATBP ATOMS` INSTRUCTION"}},
          {"TLAP *atoms Q(9)", {{"vq.mas", section("TLAP *auto nr 10 2 3.0 2 2\n *atoms Q(9) nmax rstar 0 0\n")}}, {},
           {"UNKNOWN ATOM Q(9) IN `TLAP AUTO` INSTRUCTION ON THE vq.mas LINE: *ATOMS Q(9) NMAX RSTAR 0 0"}},
          {"TLAP *auto without centres", {{"vq.mas", section("TLAP *auto nr 10 2 3.0 2 2\n")}}, {},
           {"NO STARRED ATOMS OR NNA LINE FOLLOWED THE `TLAP AUTO` INSTRUCTION"}},
          {"TRHO *seed without numbers", {{"vq.mas", section("TRHO *seed *all ail debug\n *fra 0.5 0.5 0.5\n")}}, {},
           {"NSTEP = 0 IS OUTSIDE 1 TO 100000 ON THE vq.mas LINE: TRHO *SEED *ALL AIL DEBUG"}},
          {"seed point without numbers", {{"vq.mas", section("TRHO *seed *all ail debug 40 6 3.0 1.6\n *fra\n")}}, {},
           {"THE LINE NEEDS 3 NUMBERS (THE SEED POINT X Y Z) AND HOLDS 0 ON THE vq.mas LINE: *FRA"}},
          {"profile without its step", {{"vq.mas", section("TRHO *profile\n *atom H(1) 1\n")}}, {},
           {"PERCENT = 0 IS OUTSIDE 1 TO 99"}},
          {"profile point without numbers", {{"vq.mas", section("TRHO *profile 2\n *point fra\n")}}, {},
           {"THE LINE NEEDS 6 NUMBERS (POINTS A AND B) AND HOLDS 0"}},
          {"line atom without neighbours", {{"vq.mas", section("TRHO *line nr ail debug 10 2 3.0\n *atom H(1)\n")}}, {},
           {"THE LINE NEEDS 1 NUMBER (THE NEIGHBOR NUMBERS) AND HOLDS 0"}},
          {"negative nstep", {{"vq.mas", section("TRHO *cluster all ail debug nstep -40 nnb 4 rmax 3.0 th 1.8\n")}}, {},
           {"NSTEP = -40 IS OUTSIDE 1 TO 100000"}},
          {"negative nnb", {{"vq.mas", section("TRHO *cluster all ail debug nstep 40 nnb -4 rmax 3.0 th 1.8\n")}}, {},
           {"NNB = -4 IS OUTSIDE 1 TO 999"}},
          {"negative NNA count", {{"vq.mas", section("ATBP NNA -3\n")}}, {}, {"NNA = -3 IS OUTSIDE 0 TO 10"}},
          {"negative orders", {{"vq.mas", section("ATBP PARAMS PhInSph -48 ThInSp 32\n")}}, {},
           {"PHINSPH = -48 IS OUTSIDE 2 TO 200"}},
          {"fort.97 mode 7", {{"vq.mas", section(vqtest::replaced(atbp, "IRsur 0", "IRsur 7"))}}, {},
           {"IRSUR = 7 IS OUTSIDE -1 TO 1"}},
          // General lines that would leave no density, no derivative or no end to a search.
          {"MPAR without its numbers", {{"vq.mas", section("MPAR rcut dstep *au iam esp\n")}}, {},
           {" ERROR *** VQPREP *** RCUT = 0 MUST BE ABOVE 0 AND AT MOST 100 ON THE vq.mas LINE: MPAR RCUT DSTEP *AU"}},
          {"TRSH of 0", {{"vq.mas", section("TRSH eigenvec 0 nr 1.D-08\n")}}, {},
           {"EIGENVEC = 0 MUST BE ABOVE 0 AND AT MOST 1 ON THE vq.mas LINE: TRSH EIGENVEC 0 NR 1.D-08"}},
          {"grid search with a step of 0", {{"vq.mas", section("TRHO *grid nr 10 2 3.0\n 0 1 0\n 0 1 0.5\n 0 1 0.5\n")}},
           {}, {"STEP = 0 MUST BE ABOVE 0 ON THE vq.mas LINE: 0 1 0"}},
          {"grid search from 1 down to 0", {{"vq.mas", section("TRHO *grid nr 10 2 3.0\n 0 1 0.5\n 1 0 0.5\n 0 1 0.5\n")}},
           {}, {"THE MINIMUM 1 LIES ABOVE THE MAXIMUM 0 ON THE vq.mas LINE: 1 0 0.5"}},
          // Checked where the words are read, as the ATOMS line checks them.
          {"attractor with -3 bond partners",
           {{"vq.mas", section("ATBP NNA 1\n x 5.0 y 5.0 z 5.0 *integ sphere 0.3 ZFS nvi 5 irsur 0 irsav rest debug phi 8 "
                               "th 4 rad 20 accur 0.001 ncp -3\n" + atbp)}},
           {}, {"NCP = -3 IS OUTSIDE 0 TO 200 ON THE vq.mas LINE: X 5.0 Y 5.0 Z 5.0 *INTEG"}},
          {"precision below 0", {{"vq.mas", section(vqtest::replaced(atbp, "Accur 1.D-3", "Accur -1"))}}, {},
           {"ACCUR = -1 MUST BE ABOVE 0 AND AT MOST 0.999 ON THE vq.mas LINE: ATBP *ATOMS ALL"}},
          {"alternative guess without its step",
           {{"vq.mas", section("ATBP *AltGuess BigStep 0 Accur 0.002 MaxRInt 10 Rmax 10 Step0 0.025 A 0 B 0\n" + atbp)}},
           {}, {"BIGSTEP = 0 MUST BE ABOVE 0 AND AT MOST 1000 ON THE vq.mas LINE: ATBP *ALTGUESS"}},
          {"PL2D point line misspelt",
           {{"vq.mas", section(vqtest::replaced(std::string(kPlane), "ATOM 1 0 0 0", "ATON 1 0 0 0") +
                               "PL2D *RHOO nstar 4 radius 3.0\n")}},
           {}, {"POINT A OF `PL2D GENERAL` NEEDS AN ATOM OR A POINT LINE ON THE vq.mas LINE: ATON 1 0 0 0"}},
          // Messages that name their file.
          {"no MODULE line", {{"vq.mas", vqtest::cut_before(mas, "MODULE *VQFIT")}}, {},
           {"No MODULE found! vq.mas ends before the MODULE line of its VQBAS section"}},
          {"no VQBAS section", {{"vq.mas", vqtest::cut_before(mas, "MODULE *VQBAS")}}, {},
           {" ERROR *** VQPREP *** THE MASTER FILE vq.mas HOLDS NO 'MODULE VQBAS' SECTION"}},
          {"letter in a cell edge", {{"vq.mas", vqtest::replaced(mas, "CELL 10.0000 10.0000", "CELL 10.0000 10.x000")}}, {},
           {"vq.mas: the CELL card \"CELL 10.0000 10.X000 10.0000 90.000 90.000 90.000\": its item 2, \"10.X000\", is no "
            "finite number"}},
          // Taken as P, an unknown lattice letter left the centring out.
          {"lattice letter Q", {{"vq.mas", vqtest::replaced(mas, "LATT A P", "LATT A Q")}}, {},
           {" * * * vq.mas: the card \"LATT A Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R"}},
      });
}

// Going on is sound: the run ends normally and says what it met, in the
// listing and, for the crystal's atoms, on the console too.
TEST_F(DamagedInput, WarnsAndGoesOn) {
  const std::string doubled = vqtest::replaced(inp, "0.53700000   0.50000000", "0.46300000   0.50000000");
  vqtest::expect_refused(run(0),
               {
                   {"two full atoms on one site", {{"vq.inp", doubled}}, {},
                    {"WARNING *** Gen_Eq *** ATOMS H(1) AND H(2) ARE 0.000 ANG APART AND THEIR OCCUPANCIES SUM TO  "
                     "2.000: THE DENSITY OF BOTH IS COUNTED ON ONE SITE"}},
                   {"ATBP SPHERES label of no atom", {{"vq.mas", section("ATBP SPHERES Q(9) 0.3\n", false)}}, {},
                    {" WARNING *** MAINTOP *** ATBP SPHERES: Q(9) NAMES NO UNIQUE ATOM; ITS RADIUS IS NOT USED"}},
                   {"ATBP word misspelt", {{"vq.mas", section("ATBP SPHRES H(1) 0.3\n", false)}}, {},
                    {" WARNING *** MAINTOP *** 'SPHRES' IS NO WORD OF THE ATBP LINES"}},
               });

  // The console has the warning of the crystal too; a mixed site (two
  // half-occupied atoms on one site) is what the model means and gets none.
  put("vq.mas", quiet);
  put("vq.inp", doubled);
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" WARNING *** Gen_Eq *** ATOMS H(1) AND H(2) ARE 0.000 ANG APART"), std::string::npos) << r.out;
  const std::string full = "0.50000000   0.50000000 1.0000", half = "0.50000000   0.50000000 0.5000";
  put("vq.inp", vqtest::replaced(vqtest::replaced(doubled, full, half), full, half));
  r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(get("vqbas.out").find("WARNING *** Gen_Eq"), std::string::npos) << get("vqbas.out");
}

}  // namespace
