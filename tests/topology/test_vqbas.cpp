// The program vqbas as a whole: the general-parameter listing, the
// instruction lines of the section and the fatal paths (the thpp run with
// its density grid is in test_long_vqbas.cpp).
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
    " MAX DISTANCE FROM XYZ POINT TO CONTRIBUTING PSEUDOATOM (ANG) =      0.0000",
    "",
    " NUMERICAL DIFFERENTIATION STEP (ANG) =    0.000E+00",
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
            "MPAR rcut dstep *au iam *esp\nTRSH eigenvec 2.5d-9 nr 3.0D-07\nTRSHX 1 1\n"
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

}  // namespace
