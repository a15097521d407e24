// The keyword file vq_set.inp and its LOADPAR and LOADREF data, run in
// process so that the records can be inspected.
#include <memory>

#include "common/error.hpp"
#include "common/units.hpp"
#include "setup/engine/keyfile.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup_fixture.hpp"

namespace {

using namespace vq::setup;

class KeyFileTest : public setuptest::WorkDir {
public:
  // Runs the keyword step on text as vq_set.inp; the files are closed after.
  int keyfile(const std::string& text, const std::string& srctyp = "") {
    std::filesystem::remove("vq.mas");
    if (!text.empty()) put("vq_set.inp", text);
    s = std::make_unique<SetupModel>();
    vqset_init(*s);
    s->ch3.cid = "ABC";
    s->ch3.srctyp = srctyp;
    s->ch3.date = "16-Dec-26";
    int icifmod = 0, ierr = 0;
    inp(*s, icifmod, "abc", ierr);
    if (ierr == 0) vq::units().close_all();
    else vq::units().abandon_all();
    vq::common().oc = {};
    return ierr;
  }
  std::vector<std::string> mas() { return lines(get("vq.mas")); }

  std::unique_ptr<SetupModel> s;
};

// Without a TITLE line vq.mas gets the TITLE card of the compound id all
// the same: every program of the suite needs it (none was written, and
// vqeval and vqbas refused the file).
TEST_F(KeyFileTest, EndOnly) {
  ASSERT_EQ(keyfile("END\n"), 0);
  const auto m = mas();
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0], std::string(79, '!'));
  EXPECT_EQ(m[1].substr(0, 26), "! <<< V Q MASTER FILE >>> ");
  EXPECT_EQ(m[1].size(), 79u);
  EXPECT_EQ(m[1].substr(69), "16-Dec-26!");
  EXPECT_EQ(m[3], "TITLE ABC     ");
  // Without a LATT line the card every reader takes then (vqsite needs it).
  EXPECT_EQ(m[4], "LATT  C P");
  EXPECT_EQ(m[5], "BANK CR ");
  EXPECT_EQ(m[6], std::string(79, '!'));
  const std::string out = get("vq_set.out");
  EXPECT_TRUE(has_line(out, " * * *  Number of atoms:             0  * * *")) << out;
  EXPECT_TRUE(has_line(out, " * * *  Number of reflections:       0  * * *"));
  EXPECT_EQ(s->ch3.cid, "ABC");
  EXPECT_EQ(s->npar.nscale, 1);  // one scale factor at least
}

TEST_F(KeyFileTest, TitleCellWaveAndBank) {
  ASSERT_EQ(keyfile("TITLE my compound\n"
                    "CELL 0.5 5 6 7 90 100 90\n"
                    "CELLSD 0.001 0.002 0.003 0.01 0.02 0.03\n"
                    "WAVE CU\n"
                    "WAVE 0.5 AG\n"
                    "wave 0.61\n"
                    "BANKFILE scm\n"
                    "LATT c p\n"
                    "symm -x,1/2+y,1/2-z\n"),
            0);
  const auto m = mas();
  ASSERT_EQ(m.size(), 14u);
  EXPECT_EQ(m[3], "TITLE MY       compound");
  EXPECT_EQ(m[4], "CELL      5.0000    6.0000    7.0000   90.0000  100.0000   90.0000");
  EXPECT_EQ(m[5], "WAVE   0.50000");
  EXPECT_EQ(m[6], "CELLSD    0.0010    0.0020    0.0030    0.0100    0.0200    0.0300");
  EXPECT_EQ(m[7], "WAVE     1.54178");
  EXPECT_EQ(m[8], "WAVE     0.56083");
  EXPECT_EQ(m[9], "WAVE     0.61000");
  EXPECT_EQ(m[10], "LATT C P");
  EXPECT_EQ(m[11], "symm -x,1/2+y,1/2-z");
  EXPECT_EQ(m[12], "BANK SCM");
  EXPECT_EQ(s->ch3.cid, "MY");
  EXPECT_EQ(s->symm.ispgr, 14);
  EXPECT_NEAR(s->metric.rabc[1], 1.0 / 6, 1e-8);
}

TEST_F(KeyFileTest, SortScaleSwitchesAndComments) {
  ASSERT_EQ(keyfile("SORT K H\n"
                    "SCALE 1.5 2.5 3.5\n"
                    "SCALE 9 ! the line is read up to its comment\n"
                    "! SORT SINTHL\n"
                    "NEUTRON TOF\n"
                    "DPTYP BETA\n"
                    "RUBBISH 1 2 3\n"),
            0);
  EXPECT_EQ(s->npar.isort, 2);
  EXPECT_EQ((s->reff.indexr), (std::array<int, 3>{2, 3, 1}));
  EXPECT_EQ(s->npar.nscale, 4);
  EXPECT_EQ(s->param.scale[3], 3.5);
  EXPECT_EQ(s->param.scale[4], 9.0);
  EXPECT_EQ(s->reff.radtype, "neutron");
  EXPECT_EQ(s->reff.ltof, 1);
  EXPECT_EQ(s->npar.idptyp, 2);
  const std::string out = get("vq_set.out");
  EXPECT_TRUE(has_line(out, " RUBBISH 1 2 3"));
  EXPECT_TRUE(has_line(out, " * * *  Line is not interpreted * * *"));
  EXPECT_FALSE(has_line(out, " ! SORT SINTHL"));

  ASSERT_EQ(keyfile("SORT SINTHL\nDTYP B\n"), 0);
  EXPECT_EQ(s->npar.isort, 1);
  EXPECT_EQ(s->npar.idptyp, 1);

  std::string sixty = "SCALE";
  for (int i = 0; i < 60; ++i) sixty += " 1";
  EXPECT_EQ(keyfile(sixty + "\n" + sixty + "\n"), 1);
  EXPECT_NE(get("ERROR").find("more than 99 scale factors"), std::string::npos);
}

// A CIF read by the CIF keyword keeps the space group its reader found: its
// list of every operator, taken again as SYMM cards at the end of the file,
// was none (Li2O became "SPACE GROUP: unknown").
TEST_F(KeyFileTest, CifKeywordKeepsItsSpaceGroup) {
  copy_fixture("published/li2o/vq.cif", "vq.cif");
  copy_fixture("published/li2o/vq.fcf", "vq.fcf");
  ASSERT_EQ(keyfile("CIF\nEND\n"), 0) << get("ERROR");
  EXPECT_EQ(s->symm.ispgr, 225);
  EXPECT_FALSE(has_line(get("vq_set.out"), " SPACE GROUP: unknown"));
}

TEST_F(KeyFileTest, ErrorsGoToErrorFile) {
  struct Case {
    std::string input, srctyp, message;
  };
  const std::vector<Case> cases = {
      {"SYMM -x,-y\n", "", " Error reading SYMM card"},
      {"SYMM -x,-y,0.5+q\n", "", " * * * vq_set.inp line 1: the card \"SYMM -x,-y,0.5+q\" does not read: the character "
                                "'Q' stands in no operator"},
      {"LATT X P\n", "", " * * * vq_set.inp line 1: the card \"LATT X P\" does not read: the centricity X is neither A nor C"},
      {"LATT C PI\n", "",
       " * * * vq_set.inp line 1: the card \"LATT C PI\" does not read: the lattice type PI is none of P, A, B, C, I, F, R"},
      {"", "", " * * *  Open error on input file vq_set.inp  2"},
      {"END\n", "SHELX", "* * * FATAL - No SHELX instruction file SHELX.INS/SHELX.RES"},
      {"END\n", "XTAL", " * * * FATAL - No XTAL input file XTAL.INP"},
      {"", "CIF", "  ----- CIF cannot be opened !!"},
      {"", "VANTI", " * * * FATAL - No VANTI input file VANTI.INP"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("vq_set.inp");
    std::filesystem::remove("ERROR");
    EXPECT_EQ(keyfile(c.input, c.srctyp), 1) << c.input;
    EXPECT_TRUE(has_line(get("ERROR"), c.message)) << c.input << "\n" << get("ERROR");
    EXPECT_FALSE(exists("vq.mas")) << c.input;
  }
}

TEST_F(KeyFileTest, LoadrefFreeForm) {
  ASSERT_EQ(keyfile("LOADREF 3 6 F^2\n"
                    " 1 0 0 10.0 1.0 2\n"
                    " 0 1 0 20.0 2.0 0\n"
                    " 0 0 1 30.0 3.0 1\n"
                    "SORT SINTHL\n"),
            0);
  const Reff& r = s->reff;
  ASSERT_EQ(r.nref, 3);
  EXPECT_EQ(r.fsq, 1);
  EXPECT_EQ(r.isc[1], 2);
  EXPECT_EQ(r.isc[2], 0);  // free form keeps a batch of 0
  EXPECT_EQ(r.il[3], 1);
  EXPECT_EQ(r.fo[3], 30.0);
  EXPECT_EQ(r.sfo[2], 2.0);
  EXPECT_EQ(r.tbar[1], 0.05);
  // The line after the data is a keyword again.
  EXPECT_EQ(s->npar.isort, 1);
  const std::string out = get("vq_set.out");
  EXPECT_TRUE(has_line(out, "   1   0   0  2       10.000        1.000 0.050000")) << out;
  EXPECT_TRUE(has_line(out, " * * *  Number of reflections:       3  * * *"));
  // SHELX's closing record after the reflections is no reflection more.
  ASSERT_EQ(keyfile("LOADREF 1 6\n 1 0 0 10.0 1.0 2\n   0   0   0    0.00    0.00   0\nEND\n"), 0);
  EXPECT_EQ(s->reff.nref, 1);
}

TEST_F(KeyFileTest, LoadrefKindsAndFiles) {
  copy_fixture("refl.fcf", "refl.fcf");
  ASSERT_EQ(keyfile("FILE refl.fcf\nLOADREF 100 6 F^2\n"), 0);
  ASSERT_EQ(s->reff.nref, 3);
  // A file of its own may hold fewer reflections than the count: said.
  EXPECT_TRUE(has_line(get("WARNING"), " * * * WARNING: refl.fcf: LOADREF 100 6 F^2 (vq_set.inp line 2) asks for 100 "
                                       "reflections, refl.fcf ends after 3: all 3 are read"))
      << get("WARNING");
  EXPECT_EQ(s->reff.fo[2], 40.0);
  EXPECT_EQ(s->reff.sfo[2], 1.25);
  EXPECT_EQ(s->reff.ik[2], 2);
  EXPECT_EQ(s->reff.isc[2], 1);
  EXPECT_EQ(s->ch3.fname, "");

  copy_fixture("refl_fixed.hkl", "fixed.hkl");
  ASSERT_EQ(keyfile("FILE fixed.hkl\nFORMAT (3i4,2f8.2,i4)\nLOADREF 10 6\nNEUTRON\n"), 0);
  ASSERT_EQ(s->reff.nref, 3);
  EXPECT_EQ(s->reff.isc[1], 1);  // a formatted batch of 0 becomes 1
  EXPECT_EQ(s->reff.isc[2], 2);
  EXPECT_EQ(s->reff.fo[3], 30.0);
  EXPECT_EQ(s->ch3.fform, "");
  EXPECT_TRUE(has_line(get("vq_set.out"), " * * *  Line is not interpreted * * * heading line"));

  // Time-of-flight kind 7: the seventh value is the wavelength.
  ASSERT_EQ(keyfile("NEUTRON TOF\nLOADREF 1 7\n 1 2 3 5.0 0.5 1 1.234\n"), 0);
  EXPECT_EQ(s->reff.wavel[1], 1.234);
  EXPECT_EQ(s->reff.tbar[1], 0.5);
  EXPECT_EQ(s->reff.krfi, 8);

  // Kind 14: mean path length, six direction cosines and the wavelength.
  ASSERT_EQ(keyfile("LOADREF 1 14\n 1 2 3 5.0 0.5 2 0.1 0.11 0.12 0.13 0.14 0.15 0.16 0.9\n"), 0);
  EXPECT_EQ(s->reff.tbar[1], 0.1);
  EXPECT_EQ(s->reff.dc[1][5], 0.16);
  EXPECT_EQ(s->reff.wavel[1], 0.9);

  // A FILE that does not exist is an error, not an empty data set.
  EXPECT_EQ(keyfile("FILE missing.hkl\nLOADREF 10 6\n"), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * *  Open error on reflection input file missing.hkl     2"));

  // A format that cannot be parsed is an error, not a file of unreadable lines.
  EXPECT_EQ(keyfile("FILE fixed.hkl\nFORMAT (3i4,2q8.2,i4)\nLOADREF 10 6\n"), 1);
  EXPECT_NE(get("ERROR").find(" * * *  Invalid FORMAT: "), std::string::npos) << get("ERROR");

  // Kinds that a format cannot read are refused.
  EXPECT_EQ(keyfile("FORMAT (3i4,2f8.2)\nLOADREF 10 9\n"), 1);
  EXPECT_NE(get("ERROR").find("records of kind 9"), std::string::npos);
}

// A SHELX reflection file read without a FORMAT: fields that fill their
// columns run into the field before them and are read by the columns (before,
// such lines were dropped with a note in the listing only: vqwana's shelx.hkl
// of water lost 692 of its 2730 lines); free-format lines stay free; a data
// line that can be read neither way stops naming the file and the line; a
// count smaller than the file is a warning.
TEST_F(KeyFileTest, LoadrefShelxColumnsAndUnreadableLines) {
  put("shelx.hkl",
      "   0  -6   011.34904 0.17024   1\n"
      "   1-100   512345.6710000.00   2\n"
      "   1   2   3    1.00    0.01\n"
      "   1   2   4    1.00    0.01   0\n"
      " 3 2 1 7.5 0.25 3\n"
      "   0   0   0    0.00    0.00   0\n");
  ASSERT_EQ(keyfile("FILE shelx.hkl\nLOADREF 6 6 F^2\nSORT SINTHL\n"), 0);
  const Reff& r = s->reff;
  ASSERT_EQ(r.nref, 6);
  struct Row {
    int h, k, l, batch;
    double f, sig;
  };
  const Row rows[] = {{0, -6, 0, 1, 11.34904, 0.17024}, {1, -100, 5, 2, 12345.67, 10000.0},
                      {1, 2, 3, 1, 1.0, 0.01},          {1, 2, 4, 1, 1.0, 0.01},
                      {3, 2, 1, 3, 7.5, 0.25},          {0, 0, 0, 1, 0.0, 0.0}};
  for (std::size_t i = 1; i <= 6; ++i) {
    const Row& w = rows[i - 1];
    SCOPED_TRACE(i);
    EXPECT_EQ((std::array{r.ih[i], r.ik[i], r.il[i], r.isc[i]}), (std::array{w.h, w.k, w.l, w.batch}));
    EXPECT_EQ(r.fo[i], w.f);
    EXPECT_EQ(r.sfo[i], w.sig);
  }
  EXPECT_EQ(s->npar.isort, 1);  // the keyword after LOADREF is read as one
  EXPECT_EQ(get("WARNING").find("LOADREF"), std::string::npos);

  // Five reflections asked for: the sixth line is SHELX's closing record.
  std::filesystem::remove("WARNING");
  ASSERT_EQ(keyfile("FILE shelx.hkl\nLOADREF 5 6 F^2\n"), 0);
  EXPECT_EQ(get("WARNING").find("LOADREF"), std::string::npos);
  ASSERT_EQ(keyfile("FILE shelx.hkl\nLOADREF 3 6 F^2\n"), 0);
  EXPECT_TRUE(has_line(get("WARNING"),
                       " * * * WARNING: LOADREF read the 3 reflections it asks for; 2 more lines of reflections in "
                       "shelx.hkl were not read"))
      << get("WARNING");

  struct Case {
    std::string keys, data, message;
  };
  const std::vector<Case> cases = {
      {"FILE bad.hkl\nLOADREF 5 6\n", "heading\n   1   2   3    1.00    0.01   1\n   1   2   4    1.00\n",
       "bad.hkl line 3: a reflection needs 6 numbers (h k l F sigma batch ...), the line holds 4:    1   2   4    1.00"},
      {"LOADREF 5 6\n 1 2 3 1.0 0.1 1\n 1 2 4 1.0x 0.1 1\n", "",
       "vq_set.inp line 3: a reflection needs 6 numbers (h k l F sigma batch ...), the line holds 5:  1 2 4 1.0x 0.1 1"},
      {"LOADREF 5 6\n  12-10   5  1.00000 0.01000   1\n", "",
       "vq_set.inp line 2: a reflection needs 6 numbers (h k l F sigma batch ...), the line holds 4:   12-10   5"},
      {"FILE bad.hkl\nFORMAT (3i4,2f8.2,i4)\nLOADREF 5 6\n", "   1   2   3    1.00    0.01   1\n   1   2   x    1.00    0.01   1\n",
       "bad.hkl line 2: the line does not fit FORMAT (3i4,2f8.2,i4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (!c.data.empty()) put("bad.hkl", c.data);
    try {
      keyfile(c.keys);
      ADD_FAILURE() << "no stop";
    } catch (const vq::Error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
    vq::units().abandon_all();
    vq::common().oc = {};
  }
}

TEST_F(KeyFileTest, LoadparFreeForm) {
  ASSERT_EQ(keyfile("LOADPAR 3\n"
                    "C1 0.1 0.2 0.3\n"
                    " 0.01 0.02 0.03 0.004 0.005 0.006\n"
                    "N1 0.3 0.2 0.1 0.5 0.04\n"
                    "O1 0.2 0.3 0.4 1.0 0.1 0.2\n"
                    " 0.01, 0.02, 0.03, 0.004, 0.005, 0.006\n"),
            0);
  ASSERT_EQ(s->npar.nat, 3);
  EXPECT_EQ(s->atom.lab[1], "C1");
  EXPECT_EQ(s->atom.itp[1], 2);
  EXPECT_EQ(s->atom.sof[1], 1.0);
  EXPECT_EQ((s->param.uij[1]), (std::array<double, 6>{0.01, 0.02, 0.03, 0.004, 0.005, 0.006}));
  EXPECT_EQ(s->atom.itp[2], 1);
  EXPECT_EQ(s->atom.sof[2], 0.5);
  EXPECT_EQ(s->param.uij[2][0], 0.04);
  EXPECT_EQ(s->atom.itp[3], 2);
  EXPECT_EQ(s->param.xyz[3][2], 0.4);

  // Uiso alone on the next line, as the page has it (the six U were read
  // from it and the next atom's line, which stopped the run naming no line);
  // the six U over two lines, as a list-directed read takes them.
  ASSERT_EQ(keyfile("LOADPAR 3\n"
                    "C1 0.1 0.2 0.3 1.0\n"
                    "  0.025\n"
                    "O1 0.3 0.2 0.1\n"
                    " 0.01 0.02 0.03 ! the diagonal\n"
                    " 0.001 0.002 0.003\n"
                    "N1 0.2 0.2 0.2 1.0\n"
                    " 0.03\n"),
            0);
  ASSERT_EQ(s->npar.nat, 3);
  EXPECT_EQ(s->atom.itp[1], 1);
  EXPECT_EQ(s->param.uij[1][0], 0.025);
  EXPECT_EQ(s->atom.itp[2], 2);
  EXPECT_EQ((s->param.uij[2]), (std::array<double, 6>{0.01, 0.02, 0.03, 0.001, 0.002, 0.003}));
  EXPECT_EQ(s->atom.itp[3], 1);
  EXPECT_EQ(s->param.uij[3][0], 0.03);
  // A displacement line that does not read is named with its number.
  EXPECT_EQ(keyfile("LOADPAR 2\nC1 0.1 0.2 0.3 1.0\nO1 0.3 0.2 0.1 1.0 0.02\n"), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * *  Error in reading file (vq_set.inp)  * * *"));
  EXPECT_NE(get("ERROR").find(" * * * vq_set.inp line 3: the displacements of atom C1 (Uiso alone, or U11 U22 U33 "
                              "U12 U13 U23) do not read: O1 0.3 0.2 0.1 1.0 0.02"),
            std::string::npos)
      << get("ERROR");

  ASSERT_EQ(keyfile("LOADPAR 1 UIJSX\nC1 0.1 0.2 0.3\n 0.01 0.02 0.03 0.004 0.005 0.006\n"), 0);
  EXPECT_EQ(s->param.uij[1][3], 0.006);  // U12
  EXPECT_EQ(s->param.uij[1][5], 0.004);  // U23

  EXPECT_EQ(keyfile("LOADPAR 10001\n"), 1);
  EXPECT_NE(get("ERROR").find("VQSET is compiled for a maximum of 10000 atoms."), std::string::npos);
}

TEST_F(KeyFileTest, LoadparFormatted) {
  put("atoms.dat",
      "CL1       0.1000    0.2000    0.3000    0.0000    0.0250\n"
      "C2        0.4000    0.5000    0.6000    0.5000    0.0100    0.0200    0.0300    0.0010    0.0020    0.0030\n");
  ASSERT_EQ(keyfile("FILE atoms.dat\nFORMAT (a8,2x,10f10.4)\nLOADPAR 1 6\n"), 0);
  ASSERT_EQ(s->npar.nat, 1);
  EXPECT_EQ(s->atom.lab[1], "Cl1");
  EXPECT_EQ(s->param.xyz[1][0], double(0.1f));  // stored in single precision
  EXPECT_EQ(s->atom.sof[1], 1.0);                 // an occupancy of 0 becomes 1
  EXPECT_EQ(s->atom.itp[1], 1);
  EXPECT_EQ(s->param.uij[1][0], double(0.025f));

  put("atoms2.dat",
      "C2        0.4000    0.5000    0.6000    0.5000    0.0100    0.0200    0.0300    0.0010    0.0020    0.0030\n");
  ASSERT_EQ(keyfile("FILE atoms2.dat\nFORMAT (a8,2x,10f10.4)\nLOADPAR 1 11\n"), 0);
  EXPECT_EQ(s->atom.itp[1], 2);
  EXPECT_EQ(s->atom.sof[1], 0.5);
  EXPECT_EQ(s->param.uij[1][5], double(0.003f));

  put("bad.dat", "C2        0.4x00    0.5000    0.6000\n");
  EXPECT_EQ(keyfile("FILE bad.dat\nFORMAT (a8,2x,10f10.4)\nLOADPAR 1 6\n"), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * *  Error in reading file (bad.dat)  * * *"));
  EXPECT_NE(get("ERROR").find(" * * * bad.dat line 1: the atom record does not fit FORMAT (a8,2x,10f10.4)"),
            std::string::npos)
      << get("ERROR");

  EXPECT_EQ(keyfile("FORMAT (a8,14f8.3)\nLOADPAR 1 15\n"), 1);
}

// Damaged lines and counts stop naming the file and line: before, a line
// over 255 characters was cut, a CELL with 1e999 took the numbers after it as
// the cell, a negative LOADREF count gave no reflections, a huge one wrapped
// or exhausted the memory, and a huge LOADPAR count wrapped.
TEST_F(KeyFileTest, DamagedLinesAndCountsStop) {
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"TITLE " + std::string(300, 'x') + "\nEND\n", "vq_set.inp line 1: the line is longer than 255 characters"},
      {"TITLE t\nCELL 1e999 6 7 90 100 90\nEND\n",
       "vq_set.inp line 2: CELL needs six cell parameters (after an optional wavelength) as finite numbers"},
      {"CELL 5 6 7 NaN 100 90\n", "vq_set.inp line 1: CELL needs six cell parameters (after an optional wavelength) as finite numbers"},
      {"LOADREF -5 6\n 1 2 3 5.0 0.5 1\n", "vq_set.inp line 1: LOADREF asks for -5 reflections; 0 to 5000000 can be read"},
      {"LOADREF 99999999999 6\n 1 2 3 5.0 0.5 1\n",
       "vq_set.inp line 1: LOADREF asks for 1e+11 reflections; 0 to 5000000 can be read"},
      {"LOADPAR -1\nC1 0.1 0.2 0.3\n", "vq_set.inp line 1: LOADPAR asks for -1 atoms"},
      {"TITLE t\nCELL 5 6 7 90 90 90\n\x01\x02\x7f\n", "vq_set.inp line 3: control byte 1 in the line: this is no text file"},
      // A WAVE, SORT, DPTYP or NEUTRON word the table does not know.
      {"WAVE XX\n", "vq_set.inp line 1: \"WAVE XX\" gives no wavelength: WAVE takes the wavelength in A (a finite number) "
                    "or CU, MO, AG"},
      {"WAVE NaN\n", "vq_set.inp line 1: \"WAVE NaN\" gives no wavelength: WAVE takes the wavelength in A (a finite "
                     "number) or CU, MO, AG"},
      {"SORT Q R\n", "vq_set.inp line 1: \"SORT Q R\" does not read: SORT takes SINTHL, or two different ones of H, K, L"},
      {"SORT H H\n", "vq_set.inp line 1: \"SORT H H\" does not read: SORT takes SINTHL, or two different ones of H, K, L"},
      {"SORT H K L\n", "vq_set.inp line 1: \"SORT H K L\" does not read: SORT takes SINTHL, or two different ones of H, K, L"},
      {"DPTYP BISO\n", "vq_set.inp line 1: \"DPTYP BISO\" does not read: DPTYP takes B, BETA or U"},
      {"NEUTRON TOFF\n", "vq_set.inp line 1: \"NEUTRON TOFF\" does not read: NEUTRON takes TOF or nothing"},
      // Counts that do not match the records given in vq_set.inp: END was
      // read as a reflection line, a keyword as an atom.
      {"LOADREF 5 6\n 1 0 0 10 1 1\n 0 1 0 20 2 1\nEND\n",
       "vq_set.inp line 4: LOADREF 5 6 (vq_set.inp line 1) asks for 5 reflections, 2 are given: END is none of them (the "
       "count must match the lines given)"},
      {"LOADREF 3 6\n 1 0 0 10 1 1\n",
       "vq_set.inp: LOADREF 3 6 (vq_set.inp line 1) asks for 3 reflections, vq_set.inp ends after 1 (the count must match "
       "the lines given)"},
      {"LOADREF 1 6\n 1 0 0 10 1 1\n 0 1 0 20 2 1\nEND\n",
       "vq_set.inp line 3: LOADREF 1 6 (vq_set.inp line 1) asks for fewer records than follow it: 0 1 0 20 2 1 is one more "
       "(the count must match the lines given)"},
      {"LOADPAR 3\nC1 0.1 0.2 0.3 1 0.02\nO1 0.3 0.2 0.1 1 0.02\nLOADREF 3 6\n",
       "vq_set.inp line 4: LOADPAR 3 (vq_set.inp line 1) asks for 3 atoms, 2 are given: LOADREF 3 6 is none of them (the "
       "count must match the lines given)"},
      {"LOADPAR 3\nC1 0.1 0.2 0.3 1 0.02\n",
       "vq_set.inp: LOADPAR 3 (vq_set.inp line 1) asks for 3 atoms, vq_set.inp ends after 1 (the count must match the "
       "lines given)"},
      {"LOADPAR 1\nC1 0.1 0.2 0.3 1 0.02\nO1 0.3 0.2 0.1 1 0.02\n",
       "vq_set.inp line 3: LOADPAR 1 (vq_set.inp line 1) asks for fewer records than follow it: O1 0.3 0.2 0.1 1 0.02 is "
       "one more (the count must match the lines given)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      keyfile(c.text);
      ADD_FAILURE() << "no stop";
    } catch (const vq::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    vq::units().abandon_all();
    vq::common().oc = {};
  }
  // No wavelength at all: vq.mas goes without its WAVE card, said.
  ASSERT_EQ(keyfile("TITLE t\nCELL 5 6 7 90 90 90\nEND\n"), 0);
  EXPECT_TRUE(has_line(get("WARNING"), " * * * WARNING: vq_set.inp: the CELL line (line 2) gives no wavelength, and no "
                                       "WAVE line does: vq.mas gets no WAVE card (give WAVE with the wavelength in A, "
                                       "or CU, MO, AG)"))
      << get("WARNING");
  EXPECT_TRUE(has_line(get("vq_set.out"), " * * * WARNING: vq_set.inp: the CELL line (line 2) gives no wavelength, and "
                                          "no WAVE line does: vq.mas gets no WAVE card (give WAVE with the wavelength "
                                          "in A, or CU, MO, AG)"));
  // A huge LOADPAR count stops with the value as written, not wrapped.
  EXPECT_EQ(keyfile("LOADPAR 99999999999\n"), 1);
  EXPECT_NE(get("ERROR").find(" * * * FATAL: LOADPAR asks for 1e+11 atoms"), std::string::npos) << get("ERROR");
}

}  // namespace
