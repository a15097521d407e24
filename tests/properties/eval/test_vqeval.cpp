// The properties program as a whole: the VQEVAL section read line by line,
// the key-matching rules, the run options, LINE, D-POP and the fatal paths.
#include "eval_support.hpp"
#include "../../common/bad_input_table.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "properties/eval/multmom.hpp"

namespace {

using namespace evaltest;

class Vqeval : public EvalDir {};

// Pv, P00 and the 25 local populations up to l = 4 of Fe(1) in vq.inp (the
// three population lines after its displacement line).
void set_fe_populations(double pv, const std::vector<double>& plm) {
  std::ifstream in("vq.inp");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind("Fe(1)", 0) != 0) ++at;
  ASSERT_LT(at + 4, lines.size());
  std::vector<double> v{pv};
  v.insert(v.end(), plm.begin(), plm.end());
  v.resize(26, 0.0);
  for (int r = 0; r < 3; ++r) {
    std::string text;
    for (int k = 10 * r; k < std::min(26, 10 * r + 10); ++k) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%14.10f", v[std::size_t(k)]);
      text += buf;
    }
    lines[at + 2 + std::size_t(r)] = text;
  }
  std::ofstream out("vq.inp");
  for (const auto& l : lines) out << l << "\n";
}

TEST_F(Vqeval, PointLineCovarianceAndDpopInOneSection) {
  setup("h2fe",
        "SELECT LMAX 4 *NUMDX\nPROPERTY *RHO\nPOINT 0.37 0 0\nLINE H(1) H(2) 21\nSELECT *ESD\n"
        "D-POP use *Pv *P00\n");
  write_cov({{0.01, 0.002, 0.001, 0.0005}, {0, 0.004, 0.0003, 0.0001}, {0, 0, 0.0009, 0.0002}, {0, 0, 0, 0.0016}},
            {3, 3, 3, 3}, {35, 36, 40, 52});
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Processing LINE instructions ..."), std::string::npos);
  const auto out = lines_of(get("vq_eval.out"));

  // POINT: the midpoint of the pair, value and spectrum in closed form.
  const double f = h1s(0.37), zeta = 1 / kA0;
  EXPECT_TRUE(has("PROPERTY =    Rho    at a POINT"));
  EXPECT_TRUE(has(" Will use numerical derivatives"));
  const auto prop = grep(" Property       :");
  ASSERT_EQ(prop.size(), 1u);
  EXPECT_NEAR(numbers(prop[0], 18)[0], 2 * f, 1e-7);
  const auto eig = grep("   Eigenvalues  :");
  ASSERT_EQ(eig.size(), 1u);
  const auto ev = numbers(eig[0], 18);
  EXPECT_NEAR(ev[0], -4 * zeta * f / 0.37, 1e-6);
  EXPECT_NEAR(ev[1], -4 * zeta * f / 0.37, 1e-6);
  EXPECT_NEAR(ev[2], 8 * zeta * zeta * f, 1e-6);
  EXPECT_NEAR(numbers(grep("   Ellipticity  :")[0], 18)[0], 0.0, 1e-9);
  EXPECT_EQ(grep(" Gradient       :").size(), 1u);
  EXPECT_EQ(grep(" Hessian        :").size(), 1u);

  // LINE: 21 points from H(1) to H(2), each the sum of the two 1s densities.
  EXPECT_TRUE(has(" Property = RHO       along a line, in  21 steps"));
  EXPECT_TRUE(has(" Between atoms H(1)     and H(2)    : "));
  const auto xy = lines_of(get("vq_xy.dat"));
  ASSERT_EQ(xy.size(), 25u);
  EXPECT_EQ(xy[0], "DATAFILE  0");
  EXPECT_EQ(xy[3].substr(0, 26), "    21 rho dist x y z     ");
  for (int i = 0; i < 21; ++i) {
    const auto row = numbers(xy[std::size_t(4 + i)]);
    const double x = row[2];
    EXPECT_NEAR(row[1], 0.037 * i, 1e-9);
    EXPECT_NEAR(row[0], h1s(x) + h1s(0.74 - x), 5e-5 * row[0]);
  }

  // Covariance, D-POP and the elapsed-time line last.
  EXPECT_TRUE(has(" Covariance matrix read in for   4 refined parameters"));
  EXPECT_TRUE(has(" Module               VarCov allocated"));
  EXPECT_TRUE(has("ORBITAL POPULATION ANALYSIS FOR TRANSITION METALS"));
  EXPECT_TRUE(has("Analysis for atom: FE(1)"));
  // z2 = 0.2 Pv + 1.039 P20; its variance A C A' over Pv, P20 and P40.
  const auto z2 = grep("     z2    = ");
  ASSERT_EQ(z2.size(), 1u);
  EXPECT_EQ(z2[0], "     z2    =  1.30390 (  0.07589 )    21.7 %");
  EXPECT_TRUE(has(" tot d-pop =  6.00010"));
  EXPECT_EQ(out.back().rfind(" Elapsed CPU time : ", 0), 0u);
  EXPECT_FALSE(fs::exists("vq_rho.cps"));
  EXPECT_FALSE(fs::exists("vq.pth"));
}

// One electron in each real d orbital, its populations from the sympy
// expansion of |Y|^2 (make_dpop_reference.py): the analysis gives back that
// orbital alone (the three-decimal coefficients limit it to 0.002).
TEST_F(Vqeval, DpopGivesBackOneElectronInEachOrbital) {
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/properties/eval/dpop_reference.txt");
  std::string line;
  std::getline(ref, line);
  const std::vector<std::string> caps{"   z2   ", "   xz   ", "   yz   ", " x2-y2  ", "   xy   "};
  int row = 0;
  while (std::getline(ref, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<double> p;
    for (double v; in >> v;) p.push_back(v);
    ASSERT_EQ(p.size(), 15u);
    // File order: P00, P11+ P11- P10, then l = 2, 3, 4 as m = 0, 1, -1, ...
    std::vector<double> plm(25, 0.0);
    plm[0] = p[0];
    for (int k = 0; k < 5; ++k) plm[std::size_t(4 + k)] = p[std::size_t(1 + k)];
    for (int k = 0; k < 9; ++k) plm[std::size_t(16 + k)] = p[std::size_t(6 + k)];
    setup("h2fe", "D-POP use pv *P00\n");
    set_fe_populations(4.0, plm);
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    for (int c = 0; c < 5; ++c) {
      const auto l = grep("  " + caps[std::size_t(c)] + " = ");
      ASSERT_EQ(l.size(), 1u) << caps[std::size_t(c)];
      EXPECT_NEAR(numbers(l[0], 13)[0], c == row ? 1.0 : 0.0, 2e-3) << name << " " << caps[std::size_t(c)];
    }
    // The ten orbital products of a single orbital vanish.
    int cross = 0;
    for (const auto& l : grep(" = ")) {
      if (l.find('/') == std::string::npos) continue;
      ++cross;
      EXPECT_NEAR(numbers(l, 13)[0], 0.0, 2e-3) << name << l;
    }
    EXPECT_EQ(cross, 10);
    EXPECT_NEAR(numbers(grep(" tot d-pop = ").at(0), 13)[0], 1.0, 2e-3) << name;
    ++row;
  }
  EXPECT_EQ(row, 5);
}

TEST_F(Vqeval, DpopWithoutTransitionMetals) {
  setup("thpp", "DPOP\n");
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_TRUE(has("               No transition metals found in model file ! "));
}

// Keys are the first word cut to 8 characters; INTEGR is a prefix; any
// first word starting with END closes the section; an unknown key is passed
// over with a warning that names it.
TEST_F(Vqeval, KeyMatching) {
  setup("h2fe",
        "PROPERTYXYZ *DEFDEN\nSELECTED *NUMDX\nFOOBAR 1 2 3\nNEWPOLES file.dat\nINTEGRATE *RK\nDFTENERG scf\n"
        "GROUP\nRUREDA step 0.01\nENDX\nPROPERTY *ELF\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Property f = DEFDEN ( iProp =   4 )"));
  EXPECT_FALSE(has("NUMDX  has been reset"));
  EXPECT_TRUE(has(" WARNING: 'SELECTED' is no instruction of the VQEVAL section; the line is passed over (line "
                  "\"SELECTED *NUMDX\" of the VQEVAL section)"));
  EXPECT_TRUE(has(" WARNING: 'FOOBAR' is no instruction of the VQEVAL section"));
  EXPECT_NE(r.out.find(" WARNING: 'FOOBAR' is no instruction"), std::string::npos) << r.out;
  EXPECT_FALSE(has("ELF"));  // after ENDX
  EXPECT_TRUE(has(" ODE Integrator = Runge-Kutta (5th order)"));  // INTEGR is a prefix
  EXPECT_FALSE(has("DFT Energies"));  // DFTENERG without a star does nothing
  EXPECT_FALSE(has("RUREDA"));  // a STEP line only keeps its settings
  EXPECT_FALSE(has("NEWPOLES"));
}

// SELECT takes for word i the number i - 1 of the line, whatever the
// position of the numbers; options without a number shift the others.  A
// starred AU on a SELECT line of the section puts the whole run, from its
// start, into atomic units.
TEST_F(Vqeval, SelectReadsNumbersByPosition) {
  setup("h2fe",
        "SELECT VERBOSE 1 LMAX 6\nSELECT LMAX 5 VERBOSE 1\nSELECT *NUMDX LMAX 4\nSELECT NSTEPS 50 SCALE 0.1\n"
        "SELECT DNCUT -1 RHOCUT1 0.5\nSELECT LOCAL\nSELECT *LOCO\nSELECT *AU\nSELECT RCUT 2.0\n"
        "SELECT CPCUT 1e-6 DS 0.005 RNCRIT 0.001 RECRIT 0.002\nSELECT *DEBUG VERBOSE 0\nPROPERTY *EF\nPOINT 0.2 0.1 0\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lmax = grep(" LMAX has been reset  to ");
  ASSERT_EQ(lmax.size(), 3u);
  EXPECT_EQ(lmax[0], " LMAX has been reset  to          6");
  EXPECT_EQ(lmax[1], " LMAX has been reset  to          5");
  EXPECT_EQ(lmax[2], " LMAX has been reset  to          0");  // *NUMDX took number 1
  const auto verb = grep(" Verbosity level has been reset to ");
  ASSERT_EQ(verb.size(), 3u);
  EXPECT_EQ(verb[0], " Verbosity level has been reset to   1");
  EXPECT_EQ(verb[1], " Verbosity level has been reset to   5");  // always number 1 of the line
  EXPECT_EQ(verb[2], " Verbosity level has been reset to   0");
  EXPECT_TRUE(has(" NSTEP has been reset to         50"));
  EXPECT_TRUE(has(" SCALE has been reset to 1.0000E-01\n"));
  EXPECT_FALSE(has("DNCUT"));
  EXPECT_TRUE(has(" RHOCUT1 has been reset to 5.0000E-01\n"));
  EXPECT_FALSE(has("LOCAL  has been reset"));
  EXPECT_TRUE(has("\n WARNING!!! This version of VQEVAL DOES NOT WORK in LOCAL frame!!\n"
                  " Calculations will be done in GLOBAL frame!!!\n"));
  // The listing says what atomic units reach; POINT names its own units.
  EXPECT_TRUE(has(" Will use Atomic Units in the output (whenever possible)\n"
                  "   in atomic units: the atom table and the listings of NUCPROP, MULTMOM, CPSEARCH, BPATH,\n"));
  EXPECT_TRUE(has("   in electrons and Angstrom: POINT, LINE, SOURCE, MAP and CUBE, the MOLGR table, and the files\n"));
  EXPECT_TRUE(has("  in global coordinates\n\n Units          : value e/A, El.Field e/A^2, EFG, Laplacian and "
                  "eigenvalues e/A^3 (SELECT *au does not reach POINT)\n"));
  EXPECT_TRUE(has(" RCUT has been reset  to 3.7795E+00  a.u.     \n"));
  EXPECT_TRUE(has(" |Grad(f)| cut-off in CP search is set to 1.8897E-06  a.u.     \n"));
  EXPECT_TRUE(has(" BP integration step length is set to    9.4486E-03  a.u.     \n"));
  EXPECT_TRUE(has(" Distance to a nucleus below which the contribution\n"
                  "   of the nuclear potential/field is excluded   =   1.890E-03  a.u.     \n"));
  EXPECT_TRUE(has("   switches between central & peripheral method =   3.779E-03  a.u.     \n"));
  EXPECT_TRUE(has(" Debugging printout has been reset level 3"));
}

TEST_F(Vqeval, PropertyEpfgAndDefgroup) {
  setup("h2fe",
        "PROPERTY RHO\nPROPERTY *XYZ\nPROPERTY ESP *EF\nEPFG *AMM\nEPFG\nEPFG EP *EPMM 4 12\nDEFGROUP H(2) Q(7)\n"
        "SELECT RCUT 2.0 DX 0.002\n"
        "PROPERTY *ELF\nPROPERTY *RHO\nPOINT 0.2 0.1 0\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto props = grep(" Property f = ");
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(props[0], " Property f =  ( iProp =   3 )");
  EXPECT_EQ(props[1], " Property f = XYZ ( iProp =   3 )");
  EXPECT_EQ(props[2], " Property f = EF ( iProp =  36 )");
  const auto methods = grep(" Method for calculation of ESP/EF/EFG        = ");
  ASSERT_EQ(methods.size(), 4u);  // PROPERTY *EF and three EPFG lines
  EXPECT_EQ(methods[0], " Method for calculation of ESP/EF/EFG        = EPMM");
  EXPECT_EQ(methods[1], " Method for calculation of ESP/EF/EFG        = aMM ");
  EXPECT_EQ(methods[2], methods[1]);
  EXPECT_EQ(methods[3], methods[0]);
  EXPECT_TRUE(has("    interatomic distance for EP-->aMM        =     4.000  Ang.\n"
                  "    intermolecular distance for EP/aMM-->mMM =    12.000  Ang.\n"));
  EXPECT_TRUE(has("  Deformation maps will be computed without subtracting\n"
                  "  the spherical contributions of these atoms:\n H(2)    \n"));
  EXPECT_TRUE(has(" RCUT has been reset  to 2.0000E+00 Ang.      \n"));
  EXPECT_TRUE(has(" Numerical differentiation will use dx = 2.0000E-03 Ang.      \n"));
  // ELF switched finite differences on for good.
  EXPECT_TRUE(has(" Will use numerical derivatives"));
  // Each method line of EPFG and PROPERTY says which instructions follow it.
  EXPECT_EQ(grep("    (the method of NUCPROP, of the field vectors of MAP and CUBE with PROPERTY *EF").size(), 4u);
  EXPECT_TRUE(has(" Units          : value e/A^3, Gradient e/A^4, Hessian, Laplacian and eigenvalues e/A^5\n"));
}

TEST_F(Vqeval, LineForms) {
  setup("h2fe",
        "LINE POINTS 0 0 0 0.74 0 0\nLINE POINTS 1 1 1 1 1 1 5\nLINE H(1) H(2) 1.9\nLINE POINTS -0.5 0 0 0.5 0 0 10.9\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(grep(" *** Too few grid points requested:       0").size(), 1u);
  EXPECT_EQ(grep(" *** Too few grid points requested:       1").size(), 1u);
  EXPECT_EQ(grep(" The points defining the line were not specified").size(), 1u);
  EXPECT_TRUE(has(" Between point   -0.500   0.000   0.000 and    0.500   0.000   0.000: "));
  const auto xy = lines_of(get("vq_xy.dat"));
  ASSERT_EQ(xy.size(), 14u);  // 10 points: the count is truncated
  const auto last = numbers(xy.back());
  EXPECT_NEAR(last[1], 1.0, 1e-6);
  EXPECT_NEAR(last[2], 0.5, 1e-6);
}

TEST_F(Vqeval, FatalPathsStopWithStatusOne) {
  expect_fatal("h2fe", {{"SELECT *ESD\n", " * * * open error on cov file (vq.cov):"},
                        {"LINE H(1) C(9) 5\n", "LINE - error specifying atoms"}});
  // LINE names both words with their atom numbers.
  setup("h2fe", "LINE H(1) C(9) 5\n");
  const auto r = vqeval();
  EXPECT_NE(r.out.find(" H(1)   "), std::string::npos);
  EXPECT_NE(r.out.find(" C(9)   "), std::string::npos);

  // A short covariance file names the file and the record.
  setup("h2fe", "SELECT *ESD\n");
  write_cov({{0.01, 0.0}, {0.0, 0.02}}, {3, 3}, {35, 40});
  {
    std::ifstream in("vq.cov", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream("vq.cov", std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  }
  const auto s = vqeval();
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.out.find("vq.cov"), std::string::npos) << s.out;

  // The listing cannot be opened.
  setup("h2fe", "");
  fs::remove("vq_eval.out");
  fs::create_directory("vq_eval.out");
  const auto t = vqeval();
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find(" * * * open error on output file (vq_eval.out):"), std::string::npos) << t.out;
}

// Bad inputs of a run that reads the master file, the parameter file and
// the covariance file, and writes the line file.
TEST_F(Vqeval, BadInputs) {
  setup("h2fe", "PROPERTY *RHO\nPOINT 0.37 0 0\nLINE H(1) H(2) 21\nSELECT *ESD\nD-POP use *Pv *P00\n");
  write_cov({{0.01, 0.002, 0.001, 0.0005}, {0, 0.004, 0.0003, 0.0001}, {0, 0, 0.0009, 0.0002}, {0, 0, 0, 0.0016}},
            {3, 3, 3, 3}, {35, 36, 40, 52});
  const std::string mas = get("vq.mas"), inp = get("vq.inp"), cov = get("vq.cov");
  // vq.cov with the bytes at offset replaced by those of v.
  auto poked = [&](std::size_t offset, auto v) {
    std::string f = cov;
    std::memcpy(f.data() + offset, &v, sizeof v);
    return f;
  };
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqeval", {}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq.cov", cov}}, {"vq_eval.out"}, {"vq_eval.out"}},
      {
          {"truncated parameter file", {{"vq.inp", vqtest::cut_before(inp, "H(2)  ")}}, {}, {"in file vq.inp after line 15"}},
          {"binary parameter file", {{"vq.inp", binary(3000)}}, {}, {"vq.inp, line 1: control byte 11"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"No MODULE found!"}},
          {"letter in a cell edge", {{"vq.mas", replaced(mas, "CELL 10.0 10.0", "CELL 10.0 1O.0")}}, {},
           {"vq.mas: the CELL card \"CELL 10.0 1O.0 10.0 90.0 90.0 90.0\": its item 2, \"1O.0\", is no finite number"}},
          {"cell of five numbers", {{"vq.mas", replaced(mas, "90.0 90.0 90.0", "90.0 90.0")}}, {},
           {"the CELL card \"CELL 10.0 10.0 10.0 90.0 90.0\": it holds 5 number(s) where 6 belong"}},
          {"flat cell", {{"vq.mas", replaced(mas, "90.0 90.0 90.0", "90.0 90.0 180.0")}}, {},
           {"the CELL card \"CELL 10.0 10.0 10.0 90.0 90.0 180.0\": The cell "}},
          // The operator was left out with a warning: the density of another
          // space group.
          {"SYMM card with a slip", {{"vq.mas", replaced(mas, "LATT C P", "LATT C P\nSYMM -X,-Y,Q")}}, {},
           {" * * * vq.mas: the card \"SYMM -X,-Y,Q\" does not read: the character 'Q' stands in no operator"}},
          {"10 000-character line", {{"vq.inp", replaced(inp, "H(2)  ", "H(2) " + std::string(10000, '1') + " ")}}, {},
           {"parameter file line longer than 255 characters in file vq.inp"}},
          {"NaN coordinate", {{"vq.inp", replaced(inp, "0.000000  0.000000  0.000000 1.0000", "     NaN  0.000000  0.000000 1.0000")}},
           {}, {"in file vq.inp, line"}},
          {"1e999 point", {{"vq.mas", replaced(mas, "POINT 0.37 0 0", "POINT 1e999 0 0")}}, {},
           {"VQEVAL section of vq.mas: 1E999 is no finite number"}},
          {"NaN line count", {{"vq.mas", replaced(mas, "LINE H(1) H(2) 21", "LINE H(1) H(2) NaN")}}, {},
           {"VQEVAL section of vq.mas: NAN is no finite number"}},
          {"negative atom count", {{"vq.inp", replaced(inp, "USAGE      3", "USAGE     -3")}}, {}, {"on line 11 of vq.inp"}},
          {"huge atom count", {{"vq.inp", replaced(inp, "USAGE      3", "USAGE  99999999")}}, {},
           {"vq.inp: the USAGE record asks for 99999999 atoms"}},
          {"truncated covariance file", {{"vq.cov", cov.substr(0, cov.size() - 20)}}, {},
           {"Truncated record 5 of file vq.cov: 16 bytes announced"}},
          {"text as covariance file", {{"vq.cov", inp}}, {}, {"Truncated record 1 of file vq.cov"}},
          {"NaN covariance", {{"vq.cov", poked(20, std::numeric_limits<float>::quiet_NaN())}}, {},
           {"covariance file vq.cov, record 2: the element 1, 1 is no finite number"}},
          {"infinite covariance", {{"vq.cov", poked(24, std::numeric_limits<float>::infinity())}}, {},
           {"covariance file vq.cov, record 2: the element 1, 2 is no finite number"}},
          {"negative parameter count", {{"vq.cov", poked(4, std::int32_t(-4))}}, {},
           {"covariance file vq.cov, record 1: negative count of variables -4"}},
          {"huge parameter count", {{"vq.cov", poked(4, std::int32_t(2000000000))}}, {},
           {"covariance file vq.cov: 2000000000 variables, the model of vq.inp has 4 (USAGE item 11)"}},
          // The covariance of another refinement than that of the parameter file.
          {"covariance of another refinement", {{"vq.inp", replaced(inp, "   1     4   0", "   1     6   0")}}, {},
           {"covariance file vq.cov: 4 variables, the model of vq.inp has 6 (USAGE item 11): the file is of another "
            "refinement"}},
          {"atom beyond the model", {{"vq.cov", poked(68, std::int32_t(7))}}, {},
           {"covariance file vq.cov, record 3: variable 1: atom 7, the model of vq.inp has the atoms 1..3"}},
          {"slot code beyond the table", {{"vq.cov", poked(92, std::int32_t(99))}}, {},
           {"covariance file vq.cov, record 4: variable 1: slot code 99, outside 1..75"}},
          {"negative occupancy", {{"vq.inp", replaced(inp, "0.074000  0.000000  0.000000 1.0000", "0.074000  0.000000  0.000000 -.5000")}},
           {}, {"parameter file vq.inp: atom H(2) has the occupancy -0.5, below 0"}},
          {"missing covariance file", {}, {"vq.cov"}, {"open error on cov file (vq.cov)"}},
          {"CHEMCON outside the atoms",
           {{"vq.inp", replaced(inp, "H(2)      3 1   1   2   1 1  1  1 0   1   0", "H(2)      3 1   1   2   1 1  1  1 0   1   7")}},
           {}, {"vq.inp: atom H(2) takes its populations (CHEMCON) from atom 7, outside the atoms 1..3"}},
          {"missing parameter file", {}, {"vq.inp"}, {"open error on parameter file (vq.inp)"}},
          {"missing master file", {}, {"vq.mas"}, {"VQ master file vq.mas is not found"}},
      });

  // An atom of occupancy 0 (a minor component dropped) stays in the
  // density: a warning says so, and its populations and their covariances
  // are taken as they stand.
  vqtest::expect_warned(
      {"vqeval", {}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq.cov", cov}}, {"vq_eval.out"}, {"vq_eval.out"}},
      {
          {"occupancy 0", {{"vq.inp", replaced(inp, "0.500000  0.500000  0.500000 1.0000", "0.500000  0.500000  0.500000 0.0000")}},
           {}, {" * * * WARNING: atom FE(1) has the occupancy 0 in vq.inp: the density takes every atom whole"}},
      });
}

// After CRYSTAL every density is the crystal's, wherever its point: magnesite
// (tests/fixtures/topology/magnesite, spherical atoms, RCUT 4 A) and its C-O
// bond, found between each of the 162 pairs of the block. Every bond point,
// and the point at the bond's image two cells beyond the cell where the
// block ends short of atoms within RCUT, has the density of the independent
// search of tests/topology/magnesite_cps.txt (2.559417 e/A^3; the block
// alone gave 2.5534 to 2.5594); the summary says that one of them is unique
// and which earlier one each of the others repeats.  Cuprite
// (tests/fixtures/properties/cu2o, spherical atoms, RCUT 4 A), whose set-up
// put O at -1/4,-1/4,-1/4, outside the cell: a general point 0.3 A from
// that O and its 48 images by the operators of P n -3 m, each taken to the
// cell about the origin (24 of them near that O, outside the cell), have one
// density, Laplacian and set of curvatures, those of the point's image in
// the cell with a block of 7 x 7 x 7 cells (6.374743 e/A^3; the block alone
// gave 6.37241 to 6.37474).
TEST_F(Vqeval, CrystalDensitiesAreTheCrystalsWhereverThePoint) {
  // The bond point in the cell (fractional) and the cell vectors, a along x
  // and b in the xy plane.
  const std::array<double, 3> bcp{0.166374, 0.250000, 0.333626};
  const double a = 5.87, ca = std::cos(47.36 * kPi / 180), sa = std::sin(47.36 * kPi / 180);
  const double cy = (ca - ca * ca) / sa, cz = std::sqrt(1 - ca * ca - cy * cy);
  const std::array<std::array<double, 3>, 3> v{{{a, 0, 0}, {a * ca, a * sa, 0}, {a * ca, a * cy, a * cz}}};
  std::string points;
  for (const double t : {0.0, -1.0, 1.0}) {
    std::array<double, 3> x{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < 3; ++k) x[k] += (bcp[i] + t) * v[i][k];
    points += vq::ff::format("('POINT ',3f12.6)", x) + "\n";
  }
  setup("../topology/magnesite", "SIZE napl 2000\nCRYSTAL alim -0.5 1.5 blim -0.5 1.5 clim -0.5 1.5\nSELECT rcut 4.0\n"
                                 "PROPERTY *RHO\nCPSEARCH BOND RMIN 1.0 RMAX 1.2\n" + points);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  constexpr double kReference = 2.559417;
  const std::vector<std::string> at_points = grep(" Property       :");
  ASSERT_EQ(at_points.size(), 3u);
  for (const std::string& l : at_points) EXPECT_NEAR(numbers(l, 18).at(0), kReference, 2e-6) << l;
  int bonds = 0;
  for (const std::string& l : lines_of(get("vq_rho.cps"))) {
    if (l.size() < 100 || l.substr(8, 9) != " (3,-1)  ") continue;
    ++bonds;
    EXPECT_NEAR(std::stod(l.substr(80, 15)), kReference, 5e-6) << l;
  }
  EXPECT_EQ(bonds, 162);
  EXPECT_TRUE(has("  number  type   nearest atom          CP in       x          y          z     image of\n"
                  "     1   (3,-1)   "));
  int images = 0;
  for (const std::string& l : lines_of(get("vq_eval.out")))
    if (l.size() == 90 && l.substr(8, 9) == " (3,-1)  " && std::stoi(l.substr(79)) == 1) ++images;
  EXPECT_EQ(images, 161);
  EXPECT_TRUE(has("\n 162 critical points, 1 of them unique: each of the others is the image of an earlier one\n"
                  " under an operator of the crystal (its number under image of)\n"));

  // Cuprite, cubic: the fractional position times a along each axis.
  const double cu2o = 4.26;
  auto point_at = [&](const std::array<double, 3>& f) {
    return vq::ff::format("('POINT ',3f12.6)", std::array<double, 3>{cu2o * f[0], cu2o * f[1], cu2o * f[2]}) + "\n";
  };
  std::array<double, 3> p{};
  const std::array<double, 3> towards{0.3, 0.5, 0.8};
  for (std::size_t k = 0; k < 3; ++k) p[k] = -0.25 + 0.3 / cu2o * towards[k] / std::sqrt(0.98);
  // The 48 operators in origin choice 2: a signed permutation R with
  // R s - s, s = (1/4, 1/4, 1/4), and (1/2, 1/2, 1/2) more where the signs'
  // product is -1 (the operators that are not those of O's site -43m).
  std::string cuprite_points = point_at(p);
  int outside = 0;
  std::array<std::size_t, 3> perm{0, 1, 2};
  do {
    for (int s = 0; s < 8; ++s) {
      std::array<double, 3> q{};
      const double half = ((s & 1) ^ (s >> 1 & 1) ^ (s >> 2 & 1)) != 0 ? 0.5 : 0.0;
      for (std::size_t i = 0; i < 3; ++i) {
        const double sign = (s >> i & 1) != 0 ? -1.0 : 1.0;
        q[i] = sign * (p[perm[i]] + 0.25) - 0.25 + half;
        q[i] -= std::floor(q[i] + 0.5);
      }
      if (q[0] < 0 || q[1] < 0 || q[2] < 0) ++outside;
      cuprite_points += point_at(q);
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  ASSERT_EQ(outside, 24);
  // Density, Laplacian and eigenvalues at each point of a run.
  auto at_each_point = [&](const std::string& block, const std::string& points) {
    setup("cu2o", "SIZE napl 2000\n" + block + "\nSELECT rcut 4.0\nPROPERTY *RHO\n" + points);
    const auto run = vqeval();
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::array<double, 5>> v;
    const auto rho = grep(" Property       :"), lap = grep("   Laplacian    :"), eig = grep("   Eigenvalues  :");
    EXPECT_EQ(lap.size(), rho.size());
    EXPECT_EQ(eig.size(), rho.size());
    for (std::size_t k = 0; k < std::min({rho.size(), lap.size(), eig.size()}); ++k) {
      const auto e = numbers(eig[k], 18);
      if (e.size() != 3) continue;
      v.push_back({numbers(rho[k], 18).at(0), numbers(lap[k], 18).at(0), e[0], e[1], e[2]});
    }
    return v;
  };
  const auto wide = at_each_point("CRYSTAL alim -3 4 blim -3 4 clim -3 4", point_at({p[0] + 1, p[1] + 1, p[2] + 1}));
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_NEAR(wide[0][0], 6.374743, 1e-6);
  const auto each = at_each_point("CRYSTAL alim -0.5 1.5 blim -0.5 1.5 clim -0.5 1.5", cuprite_points);
  ASSERT_EQ(each.size(), 49u);
  for (std::size_t k = 0; k < each.size(); ++k) {
    SCOPED_TRACE("cuprite, point " + std::to_string(k + 1));
    EXPECT_NEAR(each[k][0], wide[0][0], 1e-6);
    for (std::size_t c = 1; c < 5; ++c) EXPECT_NEAR(each[k][c], wide[0][c], 1e-5) << c;
  }
}

// The start list of CPSEARCH START (the critical-point list of an earlier
// run, here three bond points of H3) is read whole or not at all: a list
// that is missing, empty, cut short, damaged in a line, or of another model
// stops the run (status 1) naming the file and the line, and the results
// of the good run (the critical-point list and the reference points) stay.
TEST_F(Vqeval, StartListsReadWholeOrStop) {
  using vqtest::replaced;
  setup("h3", "CPSEARCH BOND H(1) H(2)\nCPSEARCH BOND H(2) H(3)\nCPSEARCH BOND H(3) H(1)\n");
  ASSERT_EQ(vqeval().status, 0);
  const std::string cps = get("vq.cps");
  const auto lines = lines_of(cps);
  ASSERT_GT(lines.size(), 4u);
  ASSERT_TRUE(vq::trimmed(lines[3]).empty()) << cps;  // three points, then the eigenvectors
  set_section("CPSEARCH START start.cps\n");
  vqtest::ProgramRun start{"vqeval", {}, {{"vq.mas", get("vq.mas")}, {"vq.inp", get("vq.inp")}, {"start.cps", cps}},
                           {"vq_eval.out"}, {"vq_eval.out"}};
  const std::string second = lines[1], xyz = second.substr(46, 33);
  std::string letter = xyz;
  letter[letter.find_first_of("0123456789")] = 'O';
  const std::string at = " * * * CPSEARCH START: start.cps, line ";
  vqtest::expect_refused(
      start,
      {
          {"missing list", {}, {"start.cps"}, {" * * * CPSEARCH START: cannot open the critical-point list start.cps"}},
          {"empty list", {{"start.cps", ""}}, {}, {"the critical-point list start.cps holds no critical point"}},
          {"letter in line 2", {{"start.cps", replaced(cps, xyz, letter)}}, {},
           {at + "2: the position after column 46 is not three numbers"}},
          {"cut in line 3", {{"start.cps", cps.substr(0, cps.find(lines[2]) + 60)}}, {},
           {at + "3: the position after column 46 is not three numbers"}},
          {"cut in the labels of line 2", {{"start.cps", cps.substr(0, cps.find(second) + 25)}}, {},
           {at + "2: the line is too short for a critical point"}},
          {"NaN coordinate", {{"start.cps", replaced(cps, xyz, "  NaN NaN NaN")}}, {}, {at + "2: the position"}},
          {"1e999 coordinate", {{"start.cps", replaced(cps, xyz, "  1e999 0 0")}}, {}, {at + "2: the position"}},
          {"binary list", {{"start.cps", vqtest::binary(3000)}}, {}, {at + "1: "}},
          {"type label damaged", {{"start.cps", replaced(cps, "(3,-1)", "(3,-7)")}}, {},
           {at + "1: '(3,-7)' in columns 9 to 17 is no critical-point type"}},
          {"list of another model", {{"start.cps", replaced(cps, "H(2)    ", "N(12)   ")}}, {},
           {at + "1: the atom label N(12) names no atom of the model"}},
      });
  // A digit string of 10 000 characters is still a number: the list reads.
  put("start.cps", replaced(cps, xyz, xyz + std::string(10000, '1')));
  const auto r = vqeval();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("  The following  3 CPs were read in from start.cps"));
}

// The grid files of CUBE HIRSHF end their instruction when they cannot be
// read, and the run goes on (status 0): the message names the file, the
// older results stay.
// A grid too large to be held stops the run before any file of it is
// written, naming what it asked for: the files of the good run (its grid,
// cube and matrix files) stay as they were.
TEST_F(Vqeval, GridTooLargeLeavesNoFileOfIt) {
  setup("h3", "PROPERTY *rho\nCUBE     atoms H(1) H(2) H(3) npts 11 stepsize 0.1\n");
  const vqtest::ProgramRun p{"vqeval", {}, {{"vq.mas", get("vq.mas")}, {"vq.inp", get("vq.inp")}}, {"vq_eval.out"},
                             {"vq_eval.out"}};
  vqtest::expect_refused(
      p, {{"2000 points a side",
           // (about other atoms: a matrix file written would differ from the good run's)
           {{"vq.mas", vqtest::replaced(get("vq.mas"), "H(1) H(2) H(3) npts 11", "H(2) H(3) H(1) npts 2000")}},
           {},
           {"GridProp allocation error: the grid of 2000 x 2000 x 2000 = 8000000000 points exceeds the 2147483647 "
            "points a grid may hold"}}});
}

TEST_F(Vqeval, BadGridFiles) {
  using vqtest::binary;
  using vqtest::replaced;
  const std::string wide(10000, '1');
  // Grids of 5 x 4 x 12 points written by the suite's writer.
  setup("h3", "CUBE HIRSHF mol.grd cry.grd\n");
  std::vector<double> v;
  for (int k = 0; k < 12; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 5; ++i) v.push_back(0.5 + i + j + k);
  const vq::GridObject atom{"X(1)", {0, 0, 0}, "ATOM", "", ""};
  int unit = 0, ierr = 0;
  vq::wgrid(unit, "", "", "TEST", "T", v, 0, 5, 4, 12, {0, 0, 0}, {1, 1, 1}, std::span(&atom, 1), {}, ierr);
  ASSERT_EQ(ierr, 0);
  const std::string grd = get("vq_t.grd");
  fs::remove("vq_t.grd");
  vqtest::ProgramRun hirshf{"vqeval", {}, {{"vq.mas", get("vq.mas")}, {"vq.inp", get("vq.inp")}, {"mol.grd", grd},
                            {"cry.grd", grd}}, {"vq_eval.out"}, {"vq_eval.out"}};
  hirshf.status = 0;
  const std::string first = grd.substr(grd.find("! Values"));
  const std::string value = vq::trimmed(first.substr(first.find('\n') + 1, 18));
  const std::string counts = vq::ff::format("(3i15)", 5, 4, 12);
  const std::string huge = vq::ff::format("(3i15)", 99999, 99999, 12), negative = vq::ff::format("(3i15)", -5, 4, 12);
  vqtest::expect_refused(
      hirshf,
      {
          {"truncated grid", {{"cry.grd", grd.substr(0, grd.rfind('\n', grd.size() - 400) + 1)}}, {},
           {"Grid file cry.grd ends at section"}},
          // Cut within its last number (...E+01 to ...E+0), or within a line.
          {"grid cut within its last number", {{"cry.grd", grd.substr(0, grd.size() - 2)}}, {},
           {" Grid file cry.grd, line 61: the file ends within this line, after '", "E+0' (no line end follows): it is "
            "cut short"}},
          {"grid cut within a line", {{"mol.grd", grd.substr(0, grd.size() - 400)}}, {},
           {" Grid file mol.grd, line ", ": the file ends within this line"}},
          {"binary grid", {{"cry.grd", binary(3000)}}, {}, {"Grid file(s) not a 3D gridfile !!"}},
          {"10 000-character line", {{"cry.grd", replaced(grd, value, wide)}}, {},
           {" Grid file cry.grd: a value that is no finite number", "section 1 of 12 is damaged: no weight file is written"}},
          {"NaN value", {{"mol.grd", replaced(grd, value, "NaN")}}, {},
           {" Grid file mol.grd: a value that is no finite number", "no weight file is written"}},
          {"1e999 value", {{"cry.grd", replaced(grd, value, "1e999")}}, {},
           {" Grid file cry.grd: a value that is no finite number", "no weight file is written"}},
          {"unreadable value", {{"cry.grd", replaced(grd, value, "0.5x")}}, {},
           {" Error reading gridfile 2", "no weight file is written"}},
          {"huge point counts", {{"mol.grd", replaced(grd, counts, huge)},
                                 {"cry.grd", replaced(grd, counts, huge)}},
           {}, {" Grid file mol.grd: 99999 x 99999 x 12 points, more than its"}},
          {"negative point counts", {{"mol.grd", replaced(grd, counts, negative)},
                                     {"cry.grd", replaced(grd, counts, negative)}},
           {}, {"Grid files have no points"}},
          {"missing grid", {}, {"mol.grd"}, {"Cannot open : mol.grd"}},
      });
}

// The covariance file as the refinement writes it, read here on its own:
// the matrix (both halves from the upper triangle), the atom and the type
// code of every parameter.
struct CovFile {
  int n = 0;
  std::vector<double> c;
  std::vector<int> atom, type;
};
CovFile read_cov_file(const std::string& bytes) {
  std::size_t pos = 0;
  auto record = [&] {
    std::int32_t len = 0;
    std::memcpy(&len, bytes.data() + pos, 4);
    const std::string r = bytes.substr(pos + 4, std::size_t(len));
    pos += std::size_t(len) + 8;
    return r;
  };
  auto value = [](const std::string& r, std::size_t k, auto v) {
    std::memcpy(&v, r.substr(4 * k, 4).data(), 4);
    return v;
  };
  const std::string head = record(), tri = record(), atoms = record(), types = record();
  CovFile f;
  f.n = value(head, 0, std::int32_t(0));
  const auto n = std::size_t(f.n);
  f.c.assign(n * n, 0.0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) f.c[i * n + j] = f.c[j * n + i] = value(tri, k++, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    f.atom.push_back(value(atoms, i, std::int32_t(0)));
    f.type.push_back(value(types, i, std::int32_t(0)));
  }
  return f;
}

// The s.u. of rho at the bond critical point of an atom that takes its
// populations from another: in the fixture `tied` (make_fixture.sh) F(2)
// takes those of F(1). Checked against a propagation of its own: the
// derivatives of rho at the point with respect to each refined population,
// from runs on vq.res with that population moved in its atom and in every
// atom tied to it (rho is linear in the populations), and s^2 = g' C g with C
// from vq.cov.
TEST_F(Vqeval, UncertaintyAtTheBondPointOfATiedAtom) {
  setup("tied", "SELECT *ESD\nCPSEARCH BOND F(2) C(2)\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  // " F(2)    -C(2)         f(su)     L(su)": (1X, A8, '-', A8, 2(F10.3, '(', I3, ')'), ...)
  std::string row, listed;
  for (const auto& l : grep("F(2)    -C(2)")) {
    if (l.rfind(" F(2)    -C(2)", 0) == 0) row = l;
    else if (l.find("(3,-1)") != std::string::npos) listed = l;
  }
  ASSERT_GE(row.size(), 48u) << get("vq_eval.out");
  ASSERT_EQ(row.substr(28, 1) + row.substr(32, 1), "()") << row;
  const int su = std::stoi(row.substr(29, 3));
  ASSERT_GE(listed.size(), 79u);
  const std::string point = "POINT " + listed.substr(46, 33) + "\n";

  const CovFile cov = read_cov_file(get("vq.cov"));
  const std::string res = get("vq.res");
  const auto lines = lines_of(res);
  // The atom lines of vq.res, in atom order: a label and fifteen numbers.
  std::vector<std::size_t> atoms;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] != ' ' && lines[i][0] != '!' && numbers(lines[i], 8).size() == 15)
      atoms.push_back(i);
  ASSERT_EQ(atoms.size(), 18u);
  // vq.res with population `slot` (0 Pv, 1 P00, ...) of atom `owner` and of
  // the atoms whose CHEMCON column names it moved by delta.
  int tied = 0;
  auto moved = [&](int owner, int slot, double delta) {
    auto l = lines;
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      const std::string& head = lines[atoms[a]];
      const int chemcon = std::stoi(head.substr(39, 4));
      if (int(a) + 1 != owner && chemcon != owner) continue;
      if (chemcon == owner) ++tied;
      EXPECT_EQ(std::stoi(head.substr(25, 2)), 2) << head;  // one line of U
      std::string& pops = l[atoms[a] + 2 + std::size_t(slot / 10)];
      const std::size_t col = std::size_t(8 * (slot % 10));
      pops.replace(col, 8, vq::ff::format("(f8.4)", std::stod(pops.substr(col, 8)) + delta));
    }
    std::string text;
    for (const auto& x : l) text += x + "\n";
    return text;
  };
  auto rho_at_point = [&](const std::string& parameters) {
    put("vq.res", parameters);
    set_section(point);
    EXPECT_EQ(vqeval().status, 0);
    return numbers(grep(" Property       :").at(0), 18).at(0);
  };
  const double rho0 = rho_at_point(res), delta = 0.5;
  std::vector<double> g(std::size_t(cov.n), 0.0);
  for (std::size_t p = 0; p < g.size(); ++p)
    if (cov.type[p] >= 35 && cov.type[p] <= 60)
      g[p] = (rho_at_point(moved(cov.atom[p], cov.type[p] - 35, delta)) - rho0) / delta;
  EXPECT_GT(tied, 0);
  double s2 = 0.0;
  for (std::size_t p = 0; p < g.size(); ++p)
    for (std::size_t q = 0; q < g.size(); ++q) s2 += g[p] * cov.c[p * g.size() + q] * g[q];
  const double s = std::sqrt(s2);
  EXPECT_GT(s, 0.002);
  EXPECT_NEAR(su / 1000.0, s, 0.1 * s + 0.0005) << row;

  // SigRho at the point gives the s.u. with all its digits.
  put("vq.res", res);
  set_section("SELECT *ESD *NUMDX\nPROPERTY *SIGRHO\n" + point);
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_NEAR(numbers(grep(" Property       :").at(0), 18).at(0), s, 0.01 * s);
}

// D-POP of an atom that takes its populations from another (Fe(2) from
// Fe(1)) shows the other's s.u.'s; an image made by APPLY, whose populations
// are turned into a frame of its own, shows none rather than zeros, its
// percentages in the columns of the other lines.
TEST_F(Vqeval, DpopUncertaintiesOfTiedAtomsAndImages) {
  using vqtest::replaced;
  setup("h2fe", "APPLY SYMM 1 TRANS 1 0 0 FE(1)\nSELECT *ESD\nD-POP use *Pv *P00\n");
  // Fe(2) after Fe(1): the dummy atoms become 5 and 6.
  const std::string fe1 = "Fe(1)     3 1   4   3   5 2  2  2 4   1   0  0.500000";
  std::string inp = replaced(get("vq.inp"), "USAGE      3", "USAGE      4");
  const std::size_t at = inp.find(fe1);
  ASSERT_NE(at, std::string::npos);
  std::size_t end = at;
  for (int k = 0; k < 5; ++k) end = inp.find('\n', end) + 1;
  std::string fe2 = inp.substr(at, end - at);
  fe2.replace(0, fe1.size(), "Fe(2)     3 1   5   4   6 2  2  2 4   1   3  0.200000");
  inp.replace(at, fe1.size(), "Fe(1)     3 1   5   3   6 2  2  2 4   1   0  0.500000");
  inp.insert(end, fe2);
  put("vq.inp", inp);
  write_cov({{0.01, 0.002, 0.001}, {0, 0.004, 0.0003}, {0, 0, 0.0009}}, {3, 3, 3}, {35, 40, 52});
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("Analysis for atom: FE(2)"));
  EXPECT_TRUE(has("Analysis for atom: X1_FE(1)"));
  const auto z2 = grep("     z2    = ");
  ASSERT_EQ(z2.size(), 3u);
  EXPECT_NE(z2[0].find(" ( "), std::string::npos) << z2[0];
  EXPECT_EQ(z2[1], z2[0]);
  EXPECT_EQ(z2[2].find('('), std::string::npos) << z2[2];
  EXPECT_EQ(z2[2].find('%'), z2[0].find('%')) << z2[2];
  EXPECT_EQ(grep(" Multipole populations").size(), 3u);
  EXPECT_EQ(grep(" and their s.u.'s").size(), 4u);  // two headings for each of Fe(1) and Fe(2)
}

// Fe(1) at occupancy 0.5: the s.u.'s of its multipoles and d-orbital
// populations are those of the full atom, propagated from vq.cov by an
// independent calculation (make_dpop_su_reference.py: A C A' / o^2).
// Without monopoles (use Pv P00) the orbitals add up to 0 (but for the
// rounding of the coefficients) and no line gets a percentage.
TEST_F(Vqeval, DpopUncertaintiesOfAHalfOccupiedAtom) {
  using vqtest::replaced;
  setup("h2fe", "SELECT *ESD\nD-POP use *Pv *P00\nD-POP use Pv P00\n");
  put("vq.inp", replaced(get("vq.inp"), "0.500000  0.500000  0.500000 1.0000", "0.500000  0.500000  0.500000 0.5000"));
  fs::copy_file(fs::path(VQ_FIXTURES_DIR) / "properties" / "h2fe_half" / "vq.cov", "vq.cov",
                fs::copy_options::overwrite_existing);
  set_usage_item("vq.inp", 11, 18);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;

  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/properties/eval/dpop_su_reference.txt");
  std::vector<std::vector<double>> want;
  for (std::string l; std::getline(ref, l);)
    if (!l.empty() && l[0] != '#') want.push_back(numbers(l));
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(want[0].size(), 15u);
  ASSERT_EQ(want[1].size(), 15u);

  const auto out = lines_of(get("vq_eval.out"));
  std::vector<std::size_t> atoms;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i].find("Analysis for atom: FE(1)") != std::string::npos) atoms.push_back(i);
  ASSERT_EQ(atoms.size(), 2u);
  // The multipoles: the s.u. line two below each caption line (f7.3).
  std::vector<double> su;
  for (std::size_t i = atoms[0]; i < atoms[1] && su.size() < 15; ++i)
    if (out[i].find(" P00 ") != std::string::npos || out[i].find(" P20 ") != std::string::npos ||
        out[i].find(" P40 ") != std::string::npos)
      for (double v : numbers(out[i + 2])) su.push_back(v);
  ASSERT_EQ(su.size(), 15u);
  for (std::size_t k = 0; k < 15; ++k) EXPECT_NEAR(su[k], want[0][k], 6e-4) << k;
  // The orbitals: the s.u. in brackets (f8.5).
  const char* caps[15] = {"   z2   ", "   xz   ", "   yz   ", " x2-y2  ", "   xy   ", " z2/xz  ", " z2/yz  ",
                          "z2/x2-y2", " z2/xy  ", " xz/yz  ", "xz/x2-y2", " xz/xy  ", "yz/x2-y2", " yz/xy  ", "x2-y2/xy"};
  for (std::size_t k = 0; k < 15; ++k) {
    std::size_t i = atoms[0];
    while (i < atoms[1] && out[i].rfind(std::string("  ") + caps[k] + " = ", 0) != 0) ++i;
    ASSERT_LT(i, atoms[1]) << caps[k];
    const std::size_t open = out[i].find(" ( ");
    ASSERT_NE(open, std::string::npos) << out[i];
    EXPECT_NEAR(numbers(out[i].substr(open + 3))[0], want[1][k], 1e-5) << out[i];
  }

  // No monopole: no percentage of the total.
  int orbitals = 0;
  for (std::size_t i = atoms[1]; i < out.size(); ++i) {
    if (out[i].find(" tot d-pop = ") != std::string::npos) break;
    if (out[i].find(" ( ") == std::string::npos) continue;
    ++orbitals;
    EXPECT_EQ(out[i].find('%'), std::string::npos) << out[i];
  }
  EXPECT_EQ(orbitals, 15);
}

// A NEWPOLES file of the H2FE fixture: every atom a hydrogen 1s density,
// P00 = 1 with the normalised Slater function 4 exp(-2r) (bohr).
std::string h2fe_newpoles() {
  std::string file = "H2FE, M-INDEPENDENT radial functions\nnumber of atoms = 3\n";
  for (const char* atom : {"H(1)\nLocal coordinate system    3   1   2   1   2\n",
                           "H(2)\nLocal coordinate system    3   1   1   2   1\n",
                           "FE(1)\nLocal coordinate system    3   1   4   3   5\n"})
    file += std::string("ATOM ") + atom + "Plms for l = 0\n                     1.0\nL = 0 nsl = 1\n  1.0 0 2.0\n";
  return file;
}

// The NEWPOLES line of the guide, its file name in lower case, read as
// typed; after it the local frame evaluates the expansion as the global one
// does: the check after the search gives one density in both frames, and a
// LINE with SELECT *LOCAL is the two 1s densities of the closed form.
// MODEL *IAM then gives the spherical atoms of the model again.
TEST_F(Vqeval, NewpolesInBothFramesFromAFileInLowerCase) {
  setup("h2fe", "NEWPOLES *file 0 1 h2lower.dat\nCPSEARCH BOND H(1) H(2)\nSELECT *LOCAL\nPROPERTY *RHO\n"
                "LINE H(1) H(2) 21\nMODEL *IAM\nPOINT 0.37 0 0\n");
  put("h2lower.dat", h2fe_newpoles());
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Reading new multipoles from file h2lower.dat"));
  // The check is shown on the screen.
  std::vector<std::string> local, global;
  for (const auto& l : lines_of(r.out)) {
    if (l.find(" at CP using  local axis system : ") != std::string::npos) local.push_back(l);
    if (l.find(" at CP using global axis system : ") != std::string::npos) global.push_back(l);
  }
  ASSERT_EQ(local.size(), 1u) << r.out;
  ASSERT_EQ(global.size(), 1u);
  const double at_cp = numbers(local[0].substr(local[0].find(':') + 1))[0];
  EXPECT_EQ(at_cp, numbers(global[0].substr(global[0].find(':') + 1))[0]);
  EXPECT_NEAR(at_cp, 2 * h1s(0.37), 1e-3);
  EXPECT_TRUE(has(" LOCAL  has been reset to   .TRUE."));
  const auto xy = lines_of(get("vq_xy.dat"));
  ASSERT_EQ(xy.size(), 25u);
  for (int i = 0; i < 21; ++i) {
    const auto row = numbers(xy[std::size_t(4 + i)]);
    EXPECT_NEAR(row[0], h1s(row[2]) + h1s(0.74 - row[2]), 5e-5 * row[0]) << i;
  }
  const auto prop = grep(" Property       :");
  ASSERT_EQ(prop.size(), 1u);
  EXPECT_NEAR(numbers(prop[0], 18)[0], 2 * h1s(0.37), 1e-6);

  // The name is the last word: numbers after it name no file.
  set_section("NEWPOLES *file h2lower.dat 0 1\n");
  const auto s = vqeval();
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.out.find("NEWPOLES: cannot open the file '1' named on the instruction line (its last word: NEWPOLES "
                       "*FILE lmax nslmax file)"),
            std::string::npos)
      << s.out;
}

// Images take part in a NEWPOLES expansion when they are made before it:
// APPLY first, then a file with a block for every atom, the image too,
// whose 1s density the point near it sees.  Made after it, they would have
// no radial functions of the expansion: the APPLY line stops, naming the
// order of the lines.
TEST_F(Vqeval, SymmetryImagesAndNewpoles) {
  const std::string apply = "APPLY symm 1 translations 1 0 0 H(1)\n", newpoles = "NEWPOLES *file 0 1 h2.dat\n";
  setup("h2fe", apply + newpoles + "PROPERTY *RHO\nPOINT 9.63 0 0\n");
  std::string file = vqtest::replaced(h2fe_newpoles(), "number of atoms = 3", "number of atoms = 4");
  file += "ATOM H(1)\nLocal coordinate system    3   1   1   2   1\nPlms for l = 0\n                     1.0\n"
          "L = 0 nsl = 1\n  1.0 0 2.0\n";
  put("h2.dat", file);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto prop = grep(" Property       :");
  ASSERT_EQ(prop.size(), 1u);
  EXPECT_NEAR(numbers(prop[0], 18)[0], h1s(0.37), 1e-6);

  set_section(newpoles + apply + "PROPERTY *RHO\nPOINT 9.63 0 0\n");
  put("h2.dat", h2fe_newpoles());
  const auto s = vqeval();
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.out.find("APPLY after NEWPOLES: a symmetry image (of APPLY, CRYSTAL or LATEN) would have none of the "
                       "radial functions of the NEWPOLES expansion, which gives them to the atoms of its file only; "
                       "the APPLY and CRYSTAL lines go before the NEWPOLES line, and the NEWPOLES file holds a block "
                       "for every image (line \"APPLY SYMM 1 TRANSLATIONS 1 0 0 H(1)\" of the VQEVAL section)"),
            std::string::npos)
      << s.out;
}

// A NEWPOLES expansion replaces the refined populations, so the covariance
// matrix of the refinement no longer applies: the critical point is listed
// without s.u.'s, in the columns of a run without them, and SigRho stops
// with the reason.
TEST_F(Vqeval, NoUncertaintiesForANewpolesDensity) {
  const std::string cps = "CPSEARCH BOND H(1) H(2)\n", newpoles = "NEWPOLES *FILE 0 1 H2.DAT\n";
  setup("h2fe", newpoles + cps);
  put("H2.DAT", h2fe_newpoles());
  ASSERT_EQ(vqeval().status, 0);
  // The line of the search (the list at the end names the pair too).
  auto cp_line = [&] {
    std::vector<std::string> v;
    for (const auto& l : grep(" H(1)    -H(2)  "))
      if (l.rfind(" H(1)", 0) == 0) v.push_back(l);
    return v;
  };
  const auto plain = cp_line();
  ASSERT_EQ(plain.size(), 1u) << get("vq_eval.out");
  set_section("SELECT *ESD\n" + newpoles + cps);
  write_cov({{0.01}}, {1}, {35});
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Covariance matrix read in for   1 refined parameters"));
  EXPECT_EQ(cp_line(), plain);

  set_section("SELECT *ESD *NUMDX\n" + newpoles + "PROPERTY *SIGRHO\nPOINT 0.37 0 0\n");
  const auto s = vqeval();
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.out.find("no standard uncertainty, the density comes from the NEWPOLES expansion"), std::string::npos)
      << s.out;
}

// An s.u. beyond the three columns of its brackets (rho known to no better
// than 1 e/A^3) is written whole in the listing, not as asterisks.
TEST_F(Vqeval, WideUncertaintyIsWrittenWhole) {
  setup("h2fe", "SELECT *ESD\nCPSEARCH BOND H(1) H(2)\n");
  write_cov({{1.0e6}}, {1}, {35});
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> rows;
  for (const auto& l : grep(" H(1)    -H(2)  "))
    if (l.rfind(" H(1)", 0) == 0) rows.push_back(l);
  ASSERT_EQ(rows.size(), 1u) << get("vq_eval.out");
  EXPECT_EQ(rows[0].find('*'), std::string::npos) << rows[0];
  EXPECT_EQ(vqtest::unreadable_value(get("vq_eval.out")), "") << rows[0];
}

// The covariance file is read once; a second SELECT *ESD says so.
TEST_F(Vqeval, SecondEsdIsIgnored) {
  setup("h2fe", "SELECT *ESD\nSELECT *ESDX\n");
  write_cov({{0.01}}, {3}, {35});
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(grep(" Covariance matrix read in for   1 refined parameters").size(), 1u);
  EXPECT_TRUE(has(" Covariance matrix already read in; this SELECT *ESD is ignored"));
}

TEST_F(Vqeval, EmptyOrMissingSection) {
  setup("h2fe", "");
  ASSERT_EQ(vqeval().status, 0);
  const auto out = lines_of(get("vq_eval.out"));
  EXPECT_EQ(out.back().rfind(" Elapsed CPU time : ", 0), 0u);
  for (const char* f : {"vq_rho.cps", "vq.cps", "refpoint.data", "vq.pth", "vq_profile.dat", "vq_xy.dat"})
    EXPECT_FALSE(fs::exists(f)) << f;

  // Without a VQEVAL line nothing runs and the program still ends normally.
  setup("thpp", "");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("MODULE VQEVAL"), 13, "MODULE VQEVAX");
  put("vq.mas", mas + "POINT 0 0 0\n");
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_FALSE(has("at a POINT"));
}

// thpp refined with spherical atoms (tools/example.sh): the density at the
// nuclei and along the C(1)-F(1) bond against an independent sum of the
// databank's free-atom densities (make_thpp_reference.py).
TEST_F(Vqeval, ThppDensityAtAtomsAndAlongABond) {
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/properties/eval/thpp_reference.txt");
  std::vector<std::pair<std::string, double>> atoms;
  std::vector<std::array<double, 2>> line;
  for (std::string l; std::getline(ref, l);) {
    std::istringstream in(l);
    std::string kind, label;
    in >> kind;
    if (kind == "ATOM") {
      double v = 0;
      in >> label >> v;
      atoms.emplace_back(label, v);
    } else if (kind == "LINE") {
      std::array<double, 2> v{};
      in >> v[0] >> v[1];
      line.push_back(v);
    }
  }
  ASSERT_EQ(atoms.size(), 18u);
  ASSERT_EQ(line.size(), 11u);

  // The Cartesian positions from the listing of a first run.
  setup("thpp", "");
  ASSERT_EQ(vqeval().status, 0);
  auto xyz = listed_positions();
  std::string section;
  for (const auto& [label, rho] : atoms) {
    ASSERT_EQ(xyz.count(label), 1u) << label;
    char buf[100];
    std::snprintf(buf, sizeof buf, "POINT %.7f %.7f %.7f\n", xyz[label][0], xyz[label][1], xyz[label][2]);
    section += buf;
  }
  set_section(section + "LINE C(1) F(1) 11\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto values = grep(" Property       :");
  ASSERT_EQ(values.size(), 18u);
  // Positions are listed to 1e-7 A; at a nucleus that moves rho by some 1e-6.
  for (std::size_t i = 0; i < 18; ++i)
    EXPECT_NEAR(numbers(values[i], 18)[0] / atoms[i].second, 1.0, 1e-5) << atoms[i].first;
  const auto xy = lines_of(get("vq_xy.dat"));
  ASSERT_EQ(xy.size(), 15u);
  for (std::size_t i = 0; i < 11; ++i) {
    const auto row = numbers(xy[4 + i]);
    // The data file keeps five significant digits.
    EXPECT_NEAR(row[1], line[i][0], 5e-5) << i;
    EXPECT_NEAR(row[0] / line[i][1], 1.0, 5e-5) << i;
  }
}


// The electrostatics and moments section of the pair-and-iron fixture:
// method lines, the NUCPROP tables, the per-atom and molecular moments and
// the two moment files.
TEST_F(Vqeval, ElectrostaticsMomentsAndMomentFiles) {
  setup("h2fe",
        "PROPERTY *ESP\nPOINT 0 0 1\nEPFG *EPMM 6.0 15.0\nNUCPROP *SELECT 1 -3\nPROPERTY *EFG\nNUCPROP\n"
        "EXPORT *ORIENT *MIN16 4 1 3\nMULTMOM *CMASS\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Processing NUCPROP instructions ..."), std::string::npos);
  EXPECT_NE(r.out.find(" Processing MULTMOM instructions ..."), std::string::npos);
  EXPECT_TRUE(has("PROPERTY =    ESP    at a POINT"));
  EXPECT_EQ(grep(" Method for calculation of ESP/EF/EFG        = EPMM").size(), 5u);
  EXPECT_EQ(grep("ELECTROSTATIC PROPERTIES AT NUCLEAR POSITIONS").size(), 2u);
  EXPECT_EQ(grep(" Calculate properties at all nuclei in the list").size(), 2u);
  EXPECT_EQ(grep("    N  Atom        Potential").size(), 2u);
  for (const char* h : {"-- Electric Field Gradient Tensor --", "------- EFG Eigenvalues -------",
                        "Traceless Electric Field Gradient Tensor", "Traceless EFG Eigenvalues"})
    EXPECT_EQ(grep(h).size(), 1u) << h;
  // The pair is symmetric but for the iron atom far away: nearly equal
  // potentials and opposite fields along the bond.
  const auto rows = grep("    1  H(1)    ");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(has("MULTIPOLE MOMENTS FROM PSEUDOATOM PARAMETERS"));
  EXPECT_TRUE(has("         ATOMIC CARTESIAN TRACELESS MOMENTS (Debye-Angstrom^(l-1)) :"));
  EXPECT_TRUE(has(" Cartesian traceless moments of atom     3 << FE(1) >>   iZ =   26"));
  EXPECT_TRUE(has("         MOLECULAR CARTESIAN TRACELESS MOMENTS (Debye-Angstrom^(l-1)) :"));
  EXPECT_TRUE(has(" Charge =      2.0000\n Dipole :\n    X="));
  EXPECT_TRUE(has(" Hexadecapole :\n XXXX="));
  EXPECT_EQ(grep(" Origin of the coordinate system : CENTER OF MASS").size(), 2u);  // ORIGIN option, then step 5

  const auto orient = lines_of(get("orient.inp"));
  ASSERT_EQ(orient.size(), 11u + 3u * 6u + 7u);
  EXPECT_EQ(orient[0], "Note  <Your title goes here>");
  EXPECT_EQ(orient[3], "Default rank    4 ( Multipoles )");
  EXPECT_EQ(orient[9], "Molecule 'Molecule 1' at 0. 0. 0.");
  EXPECT_EQ(orient[11], "H(1)          0.00000000    0.00000000    0.00000000   type H       ");
  EXPECT_EQ(orient[23].substr(0, 10), "FE(1)     ");
  EXPECT_EQ(orient[24], "      2.0000000");
  EXPECT_EQ(orient[30], "End (of Molecule  1)");
  EXPECT_EQ(orient.back(), " ");
  const auto min16 = lines_of(get("min16.inp"));
  ASSERT_EQ(min16.size(), 1u + 3u * 6u + 3u + 2u);
  EXPECT_EQ(min16[0], "   3");
  EXPECT_EQ(min16[7], "    1.39839723    0.00000000    0.00000000   H(2)    ");
  EXPECT_EQ(min16[19], " H       ");
  EXPECT_EQ(min16[22], "    0    3    0    6");
  EXPECT_EQ(min16[23], "    0");
  // The rank-2 line of Fe carries its quadrupole; its rank-4 line is zero.
  EXPECT_NE(orient[26], "      0.0000000   0.0000000   0.0000000   0.0000000   0.0000000");
}

// Without the iron atom the potential and field at H(1) are those of the
// free 1s atom H(2) plus H(1)'s own electron (-zeta at its nucleus, no
// field there); the field gradient's traceless form is axial.
TEST_F(Vqeval, NucpropOnThePairInClosedForm) {
  setup("h2fe", "OMIT 3\nEPFG *EP\nPROPERTY *EFG\nNUCPROP *SELECT 2 1\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const double zeta = 1 / kA0, d = 0.74;
  const double v = -zeta + (zeta + 1 / d) * std::exp(-2 * zeta * d);
  const double e = (2 * zeta * (zeta + 1 / d) + 1 / (d * d)) * std::exp(-2 * zeta * d);
  EXPECT_TRUE(has(" Calculate properties at selected nuclei only :\n         2         1\n"));
  const auto rows = grep("    1  H(1)    ");
  ASSERT_EQ(rows.size(), 5u);
  const auto f = numbers(rows[0], 15);
  EXPECT_NEAR(f[0], v, 1e-5);
  EXPECT_NEAR(f[1], -e, 1e-5);
  EXPECT_NEAR(f[2], 0.0, 1e-5);
  EXPECT_NEAR(f[4], e, 1e-5);
  const auto eta = numbers(rows[4], 15);
  EXPECT_NEAR(eta[0], eta[1], 1e-4);
  EXPECT_NEAR(eta[3], 0.0, 1e-4);
  EXPECT_EQ(grep("    2  H(2)    ")[0].substr(0, 16), "    2  H(2)     ");
  EXPECT_EQ(get("vq_eval.out").find("    3  FE(1)"), std::string::npos);

  // By atomic moments each nucleus takes its own atom exactly and the
  // other atoms by their moments: H(2), neutral and spherical, adds nothing
  // to H(1) but its penetration, the exact method's surplus, while the iron
  // atom 8.7 A away, whose density does not reach the others, stands for
  // itself in both methods: every figure at its nucleus agrees.
  std::map<std::string, std::vector<std::vector<double>>> rows_of;
  for (const char* method : {"EP", "AMM"}) {
    setup("h2fe", std::string("EPFG *") + method + "\nPROPERTY *EFG\nNUCPROP\n");
    ASSERT_EQ(vqeval().status, 0);
    for (const char* atom : {"    1  H(1)    ", "    3  FE(1)   "})
      for (const auto& l : grep(atom)) rows_of[method].push_back(numbers(l, 15));
  }
  ASSERT_EQ(rows_of["EP"].size(), 10u);
  ASSERT_EQ(rows_of["AMM"].size(), 10u);
  const double dv = (zeta + 1 / d) * std::exp(-2 * zeta * d);
  EXPECT_NEAR(rows_of["EP"][0][0] - rows_of["AMM"][0][0], dv, 2e-5);
  EXPECT_NEAR(rows_of["EP"][0][1] - rows_of["AMM"][0][1], -e, 2e-5);
  for (std::size_t r = 5; r < 10; ++r)
    for (std::size_t k = 0; k < rows_of["EP"][r].size(); ++k)
      EXPECT_NEAR(rows_of["AMM"][r][k], rows_of["EP"][r][k], 1e-9 * std::abs(rows_of["EP"][r][k]) + 1e-4) << r << " " << k;
}

TEST_F(Vqeval, NucpropSelections) {
  struct Case {
    const char* line;
    const char* listing;  // expected in the listing, or the fatal message
    int status;
  };
  const Case cases[] = {
      {"NUCPROP *SELECT 3 -1\n", " Calculate properties at selected nuclei only :\n         3\n", 0},
      {"NUCPROP SELECT 2\n", " Calculate properties at all nuclei in the list", 0},
      {"NUCPROP *SELECT\n", " Calculate properties at selected nuclei only :\n", 0},
      {"NUCPROP *SELECT -2\n", " NUCPROP :: Error in the input", 1},
      {"NUCPROP *SELECT 1 -5\n", " NUCPROP :: atom number 4 outside the atoms 1..3", 1},
      {"NUCPROP *SELECT 1 -2 -3\n", " NUCPROP :: Error in the input", 1},
      {"NUCPROP *SELECT 1 1 1 1\n", " NUCPROP :: more than 3 atoms selected", 1},
      // The moment methods take an atom exactly at its own nucleus, where its
      // moments have no finite value (every figure was NaN, and the
      // eigen-analysis of PROPERTY EFG stopped): H(1)'s own electron, -1/a0,
      // and no field; the neutral spherical H(2) has no moments.
      {"OMIT 3\nEPFG *AMM\nPROPERTY *EF\nNUCPROP *SELECT 1\n",
       "    1  H(1)         -1.88973      0.00000    0.00000    0.00000      0.00000\n", 0},
      {"EPFG *AMM\nPROPERTY *EFG\nNUCPROP\n", "    3  FE(1)   ", 0},
      {"EPFG *EPMM\nNUCPROP\n", "    3  FE(1)   ", 0},  // zone radius 0: moments everywhere else
      {"EPFG *MMM 6 15\nNUCPROP\n",
       " NUCPROP :: the molecular moments of the line \"EPFG *MMM 6 15\" stand for the molecule outside it, not at its "
       "nuclei or among its atoms: the potential, field and gradient at a point come from EPFG *EP, *AMM or *EPMM "
       "(line \"NUCPROP\" of the VQEVAL section)",
       1},
  };
  for (const Case& c : cases) {
    setup("h2fe", c.line);
    const auto r = vqeval();
    EXPECT_EQ(r.status, c.status) << c.line << r.out;
    if (c.status == 0) {
      EXPECT_TRUE(has(c.listing)) << c.line;
      EXPECT_EQ(vqtest::unreadable_value(get("vq_eval.out")), "") << c.line;
    } else {
      EXPECT_NE(r.out.find(c.listing), std::string::npos) << c.line << r.out;
    }
  }
  // Default property RHO: the field gradient with its four tables.
  setup("h2fe", "NUCPROP *SELECT 1\n");
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_EQ(grep("    1  H(1)    ").size(), 5u);
  // ESP alone, in atomic units.
  setup("h2fe", "SELECT *AU\nPROPERTY *ESP\nEPFG *EP\nNUCPROP *SELECT 1\n");
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_TRUE(has(" Properties are in Atomic Units"));
  const auto rows = grep("    1  H(1)    ");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(numbers(rows[0], 15).size(), 1u);
}

// Export switches and molecules: nothing written without EXPORT; ORIENT
// truncated at rank 0; two molecules; a masked atom left out of the lists
// (and of its molecule's atom count) but named in MIN16's type list.
TEST_F(Vqeval, MomentFileVariants) {
  setup("h2fe", "MULTMOM\n");
  ASSERT_EQ(vqeval().status, 0);
  EXPECT_FALSE(fs::exists("orient.inp"));
  EXPECT_FALSE(fs::exists("min16.inp"));
  EXPECT_FALSE(has("EXPORT option"));

  setup("h2fe", "EXPORT *ORIENT 0\nMULTMOM\n");
  ASSERT_EQ(vqeval().status, 0);
  auto orient = lines_of(get("orient.inp"));
  ASSERT_EQ(orient.size(), 11u + 3u * 2u + 7u);
  EXPECT_EQ(orient[3], "Default rank    0 ( Multipoles )");
  EXPECT_FALSE(fs::exists("min16.inp"));

  setup("h2fe", "EXPORT *ORIENT *MIN16 1 2 2 1\nOMIT 2\nMULTMOM\n");
  ASSERT_EQ(vqeval().status, 0);
  orient = lines_of(get("orient.inp"));
  ASSERT_EQ(orient.size(), 11u + 3u + 5u + 3u + 7u);
  EXPECT_EQ(orient[15], "End (of Molecule  1)");
  EXPECT_EQ(orient[17], "Molecule 'Molecule  2' at 0. 0. 0.");
  EXPECT_EQ(orient[19].substr(0, 5), "FE(1)");
  const auto min16 = lines_of(get("min16.inp"));
  ASSERT_EQ(min16.size(), 1u + 6u + 1u + 6u + 3u + 2u);
  EXPECT_EQ(min16[0], "   1");  // H(1) alone: H(2) is masked
  EXPECT_EQ(min16[7], "   1");
  EXPECT_EQ(min16[15], " H       ");  // H(2) is masked but named
  EXPECT_EQ(min16[16], " FE      ");

  // A molecule given a negative atom count names itself.
  setup("h2fe", "EXPORT *ORIENT 4 2 -1 4\nMULTMOM\n");
  const auto bad = vqeval();
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("EXPORT atoms of molecule 1 = -1; at least 1, at most 3"), std::string::npos) << bad.out;
}

// thpp's refined spherical atoms are neutral: the molecular dipole is 0
// (make_thpp_reference.py sums the charges independently), and the ESP is
// listed at its 18 nuclei.
TEST_F(Vqeval, ThppDipoleAndPotentialAtTheNuclei) {
  setup("thpp", "MULTMOM\nPROPERTY *ESP\nNUCPROP\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Charge =      0.0000\n Dipole :\n    X=     0.0000    Y=     0.0000    Z=     0.0000    Tot=     0.0000\n"));
  int rows = 0;
  for (const auto& l : lines_of(get("vq_eval.out")))
    if (l.size() > 20 && l[4] != ' ' && numbers(l, 15).size() == 1 && l.find("(") != std::string::npos) ++rows;
  EXPECT_EQ(rows, 18);

  vq::props::Eval ev;
  setup("thpp", "");
  load(ev);
  vq::props::CartMoments mol;
  std::array<double, 6> parts{};
  vq::props::molmom(ev.model, 0, mol, parts);
  EXPECT_NEAR(std::hypot(mol.mu[0], mol.mu[1], mol.mu[2]), 0.0, 1e-10);
  EXPECT_NEAR(mol.q, 0.0, 1e-10);
}

}  // namespace
