// The XTAL and VANTI readers of the set-up engine, through the built program
// on hand-written files (tests/fixtures/setup/xtal, .../vanti) and variants
// of them.
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../../common/parfile_model.hpp"
#include "../fit_listing.hpp"
#include "common/fortran_format.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "setup_fixture.hpp"

namespace {

namespace ff = vq::ff;

class Readers : public setuptest::WorkDir {
public:
  void fixtures(const std::string& dir) {
    for (const auto& f : files()) std::filesystem::remove(f);
    for (const auto& e : std::filesystem::directory_iterator(std::string(VQ_FIXTURES_DIR) + "/setup/" + dir))
      std::filesystem::copy_file(e.path(), e.path().filename());
  }
  // Replaces the first occurrence of what in file.
  void edit(const std::string& file, const std::string& what, const std::string& by) {
    std::string t = get(file);
    const std::size_t at = t.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    put(file, t.replace(at, what.size(), by));
  }
  std::vector<std::string> hkl() { return lines(get("vq.hkl")); }
  // The LATT and SYMM cards of vq.mas.
  std::vector<std::string> symmetry_cards() {
    std::vector<std::string> cards;
    for (const auto& l : lines(get("vq.mas")))
      if (l.rfind("LATT", 0) == 0 || l.rfind("SYMM", 0) == 0) cards.push_back(l);
    return cards;
  }
};

// vq.mas with nothing refined but the scale factor: every atom's KEY line
// zeroed.
void scale_alone(const std::string& mas_name) {
  std::istringstream in(setuptest::WorkDir::get(mas_name));
  std::string out;
  bool keys = false;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("KEY", 0) == 0) {
      keys = true;
    } else if (l.rfind("KAPPA", 0) == 0 || l.rfind("END KEY", 0) == 0) {
      keys = false;
    } else if (keys && l.size() > 8) {
      for (std::size_t i = 8; i < l.size(); ++i)
        if (l[i] == '1') l[i] = '0';
    }
    out += l + "\n";
  }
  setuptest::WorkDir::put(mas_name, out);
}

// An operator as integers: the rotation and the translation in 24ths,
// brought into [0, 24).
std::string canonical(const vq::SymOp& op) {
  std::string c;
  for (std::size_t i = 0; i < 3; ++i) {
    for (double r : op.rot[i]) c += std::to_string(std::lround(r)) + " ";
    long t = std::lround(op.trans[i] * 24.0) % 24;
    c += std::to_string(t < 0 ? t + 24 : t) + " ";
  }
  return c;
}

// The operators that LATT and SYMM cards stand for.
std::set<std::string> expanded(const std::vector<std::string>& cards) {
  std::vector<vq::SymOp> ops = {vq::SymOp::identity()};
  vq::Lattice lat;
  for (const std::string& card : cards) {
    if (card.rfind("LATT", 0) == 0) {
      std::istringstream w(card.substr(4));
      std::string centricity, letter;
      w >> centricity >> letter;
      lat = vq::rdlatt(0, centricity, letter, card, "vq.mas");
    } else {
      EXPECT_EQ(vq::symcrd(card, ops), 0) << card;
    }
  }
  vq::expand_symmetry(ops, lat);
  std::set<std::string> set;
  for (const vq::SymOp& op : ops) set.insert(canonical(op));
  EXPECT_EQ(set.size(), ops.size()) << "an operator twice";
  return set;
}

TEST_F(Readers, XtalFiles) {
  fixtures("xtal");
  ASSERT_EQ(run({"XT", "xtal"}), 0) << get("ERROR");
  const auto mas = lines(get("vq.mas"));
  ASSERT_GT(mas.size(), 9u);
  EXPECT_EQ(mas[4], "CELL    7.0000    8.0000    9.0000   90.0000  100.0000   90.0000");
  // The symmetry cards stand together before BANK, once the operators are
  // final (an origin that the set-up moves changes them).
  EXPECT_EQ(mas[5], "WAVE     1.54178");
  EXPECT_EQ(mas[6], "LATT  A P");  // LATICE N: acentric
  EXPECT_EQ(mas[7], "SYMM   -X,1/2+Y,-Z");
  EXPECT_EQ(mas[8], "BANK CR ");  // nothing of the lines after FINISH
  const std::string out = get("vq_set.out");
  EXPECT_TRUE(has_line(out, " SPACE GROUP number: 4")) << out;
  EXPECT_FALSE(has_line(out, " * * * Warning: Title <XT> does not match with CID <XT>"));

  const vqtest::ParModel m = vqtest::read_parfile();
  ASSERT_EQ(m.atoms.size(), 3u);
  EXPECT_EQ(m.atoms[0].label, "O(1)");
  EXPECT_EQ(m.atoms[0].tp(), 2);
  EXPECT_EQ((std::array<double, 6>{m.atoms[0].u[0], m.atoms[0].u[1], m.atoms[0].u[2], m.atoms[0].u[3],
                                   m.atoms[0].u[4], m.atoms[0].u[5]}),
            (std::array<double, 6>{0.020, 0.021, 0.022, 0.001, 0.002, 0.003}));
  EXPECT_EQ(m.atoms[1].tp(), 1);  // U after UIJ: isotropic again
  EXPECT_EQ(m.atoms[1].u[0], 0.035);
  EXPECT_EQ(m.atoms[2].occ, 0.5);
  EXPECT_EQ(m.scale, (std::vector<double>{0.5, 1.0}));  // SCALE 2.0 and SCALE 0.0
  EXPECT_EQ(m.ext[0], 0.5);
  EXPECT_EQ(m.t0, 0.012);

  // The columns of HKLIN: F squared, batches, mean path lengths; the REMARK
  // and the blank line are no reflections.
  const auto h = hkl();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0], "XT           F^2        NDAT    7");
  EXPECT_EQ(h[2], "    0    1    0  2       50.000        1.000 0.250000");
  EXPECT_EQ(run_program("vqfit", {"XT"}), 0) << get("screen.txt");

  // A title that is not the compound id is noted in the listing.
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(run({"OTHER", "xtal"}), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq_set.out"), " * * * Warning: Title <XT> does not match with CID <OTHER>"));
}

TEST_F(Readers, XtalMatricesAndDefaultColumns) {
  put("xtal.inp",
      "CELL 7 8 9 90 100 90\nLATICE C P\nSMATRX ! a 2-fold screw\n -1 0 0  0 1 0 ! the rotation\n! by rows\n"
      " 0 0 -1  0 0.5 0.5\nEXPER 0 0.71073\n");
  put("xtal.atm", "ATOM C1 0.1 0.2 0.3 0.02 1.0\nATOM O1 0.2 0.3 0.4 0.02 1.0\n");
  // Record code, h, k, l, F, sigma and a mean path length: F data, 7 columns.
  put("xtal.hkl", "1 1 0 0 10.0 1.0 0.3\n1 0 1 0 20.0 2.0 0.2\n");
  ASSERT_EQ(run({"XT", "xtal"}), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq.mas"),
                       "SYMM   0.000000  -1.0   0.0   0.0     0.500000   0.0   1.0   0.0     0.500000   0.0   0.0  -1.0"))
      << get("vq.mas");
  EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP number: 14"));
  EXPECT_EQ(hkl()[0], "XT           F          NDAT    7");
  EXPECT_EQ(hkl()[1], "    1    0    0  1       10.000        1.000 0.300000");
  EXPECT_EQ(vqtest::read_parfile().scale, (std::vector<double>{1.0}));  // no SCALE: one factor

  // A reflection line that holds a word where a number belongs.
  std::filesystem::remove("vq.mas");
  put("xtal.hkl", "1 1 0 0 10.0 1.0\n1 0 1 x 20.0 2.0\n");
  EXPECT_EQ(run({"XT", "xtal"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: xtal.hkl line 2: a reflection needs the record code, h, k, l, F and "
                                     "sigma as numbers: 1 0 1 x 20.0 2.0"))
      << get("ERROR");
  // No reflection file: the set-up has nothing to refine against.
  std::filesystem::remove("xtal.hkl");
  EXPECT_EQ(run({"XT", "xtal"}), 1);
  EXPECT_TRUE(has_line(get("vq_set.out"), "   ----- Trying vq_set.inp"));
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: no reflections were read: the set-up needs a reflection file"));
  EXPECT_FALSE(exists("vq.mas"));
}

TEST_F(Readers, VantiFiles) {
  fixtures("vanti");
  ASSERT_EQ(run({"VA", "vanti"}), 0) << get("ERROR");
  const auto mas = lines(get("vq.mas"));
  ASSERT_GT(mas.size(), 9u);
  EXPECT_EQ(mas[4], "CELL     7.0000    8.0000    9.0000   90.0000  100.0000   90.0000");
  EXPECT_EQ(mas[5], "WAVE    0.71073");
  // The identity is implied, as on every SYMM card.
  EXPECT_EQ(mas[6], "LATT C  P  ");
  EXPECT_EQ(mas[7], "SYMM   0.000000  -1.0   0.0   0.0     0.500000   0.0   1.0   0.0     0.500000   0.0   0.0  -1.0");
  EXPECT_EQ(mas[8], "BANK CR ");
  // The dummy atom is DUM1 (DUM0 is the placeholder of a model without
  // dummies) and O(1)'s second axis goes to it.
  EXPECT_TRUE(has_line(get("vq.mas"), "DUM1      0.300000  0.300000  0.300000"));
  EXPECT_TRUE(has_line(get("vq.mas"), "O(1)     C(1)      Z  O(1)     DUM1     Y   R   2  1   1   4  NO"));
  EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP number: 14"));

  // The model as the file gives it (the atom definitions leave it alone).
  const auto inp = lines(get("vq.inp"));
  EXPECT_EQ(inp[6], "USAGE      3   0  4   3   0   1   0   0   3   2     0   0   0  1");
  // ints: AX1 AX2 ATOM0 ATOM1 ATOM2 TP TBL KAP LMX SITESYM CHEMCON; the level
  // of the file counts from 1.
  EXPECT_EQ(inp[10], "O(1)      3 2    2   1   4 2  1  1 4  0   0  0.100000  0.200000  0.300000 1.0000");
  // C(1)'s negative first code makes its frame left-handed: L in vq.mas, a
  // negative ATOM0 in vq.inp (where a negative AX1 would reverse the axis).
  EXPECT_EQ(inp[15], "C(1)      1 2   -1   2   3 3  2  2 3  0   0  0.200000  0.250000  0.350000 1.0000");
  EXPECT_TRUE(has_line(get("vq.mas"), "C(1)     O(1)      X  C(1)     H(1)     Y   L   3  2   2   4  NO"))
      << get("vq.mas");
  EXPECT_EQ(inp[17], "   0.0000000000   0.0000000000   0.0000000000   0.0000000000   0.0000000000");  // third order
  EXPECT_EQ(inp[22], "H(1)      3 1    2   3   1 1  3  3 0  0   0  0.250000  0.300000  0.400000 1.0000");
  EXPECT_EQ(inp[11], "  0.020000  0.021000  0.022000  0.001000  0.002000  0.003000");
  EXPECT_EQ(inp[12].substr(0, 30), "  6.000000 -0.090000 -0.080000");
  EXPECT_EQ(inp[27], "  1  0.990000  0.950000  0.950000  0.950000  0.950000  0.950000");
  EXPECT_EQ(inp[29], "  3  1.200000  1.200000  1.200000  1.200000  1.200000  1.200000");
  EXPECT_EQ(inp[30], " 0.1230E-01 -0.2000E-03 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00");
  EXPECT_EQ(inp[31], " 0.1100E-01");
  EXPECT_EQ(inp[32], " 0.980000E+00");
  // The negative extinction value reads back, and the refinement takes the
  // set-up.
  const vqtest::ParModel m = vqtest::read_parfile();
  EXPECT_EQ(m.ext[1], -0.0002);
  EXPECT_EQ(run_program("vqfit", {"VA"}), 0) << get("screen.txt");

  // Layout code 1: the six direction cosines and the mean path length, and
  // the wavelength of the data in the last column (the refinement's
  // extinction takes it as the reflection's own); the record with an end
  // flag closes the list.
  const auto h = hkl();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0], "VA           F^2        NDAT   14");
  EXPECT_EQ(h[1], "    1    0    0  1      100.000        2.000 0.030000  0.1000 -0.2000  0.3000 -0.4000  0.5000 "
                  "-0.6000  0.7107");
}

// VANTI's complete model with neutron data (NEUTRON in vq_set.inp beside
// it): the set-up completes its tables as it completes those it makes
// itself (they kept the X-ray f', f'', deuterium hydrogen's length, and no
// absorption coefficient was given): no f', f'', D with its own length, the
// absorption from Sears' cross-sections at the wavelength of vanti.inp.
TEST_F(Readers, VantiNeutronData) {
  auto scat = [&] {
    std::vector<std::string> rows;
    for (const auto& l : lines(get("vq.mas")))
      if (l.find(" CHFW CHFW CSZD ") != std::string::npos) rows.push_back(l.substr(0, 4) + l.substr(l.size() - 24));
    return rows;
  };
  fixtures("vanti");
  put("vq_set.inp", "NEUTRON\n");
  ASSERT_EQ(run({"VA", "vanti"}), 0) << get("ERROR");
  EXPECT_EQ(scat(), (std::vector<std::string>{"O     0.0000  0.0000   5.803", "C     0.0000  0.0000   6.646",
                                              "H     0.0000  0.0000  -3.739"}));
  EXPECT_TRUE(has_line(get("vq.mas"), "SELECT  *model -4 2 0 0 based_on F test verbose 1"));
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Monochromatic neutron data indicated in input files"));
  const auto mu = lines(get("muabs.dat"));
  ASSERT_EQ(mu.size(), 3u);
  const double sigma_a[] = {0.00019, 0.0035, 0.3326};  // O, C, H (barn, 2200 m/s)
  for (std::size_t t = 0; t < 3; ++t) EXPECT_NEAR(std::stod(mu[t].substr(2)), sigma_a[t] * 0.71073 / 1.798, 1e-9) << t;

  fixtures("vanti");
  put("vq_set.inp", "NEUTRON\n");
  edit("vanti.par", "H1     31", "D1     31");
  ASSERT_EQ(run({"VA", "vanti"}), 0) << get("ERROR");
  EXPECT_EQ(scat().back(), "H     0.0000  0.0000   6.671");
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: D(1) scatter neutrons with table 3 (H, the length of deuterium, "
                                       "6.671 fm)"));
}

TEST_F(Readers, VantiReflectionLayouts) {
  struct Layout {
    int v;               // the layout code of vanti.inp
    std::string record;  // the format of a record, "" for free format
    int krfi;
  };
  const std::vector<Layout> layouts = {
      {0, "", 13},
      {1, "(i1,i3,2i4,2f9.3,f3.0,7f6.3,f5.1)", 14},
      {2, "(i1,i3,2i4,2f9.3,f3.0,f8.4)", 7},
      {12, "(i1,i3,2i4,2f9.3,f3.0,f8.4)", 7},
      {4, "(1x,i3,3i4,2f9.3,f5.0,7f6.3,f9.0,i5,f6.0)", 14},
  };
  const std::array<double, 6> dc = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.v);
    fixtures("vanti");
    edit("vanti.inp", " 0 0 0 0 0 0 0 0 0 0 1\n", " 0 0 0 0 0 0 0 0 0 0 " + std::to_string(l.v) + "\n");
    std::string text;
    for (int i = 0; i < 3; ++i) {
      const int k = i + 1;
      const double f = 10.0 * k, s = 0.5 * k, batch = 1.0, tbar = 0.01 * k;
      if (l.record.empty()) {
        text += "0 " + std::to_string(k) + " 0 0 " + std::to_string(f) + " " + std::to_string(s) + " 1 0.1 -0.2 0.3 "
                "-0.4 0.5 -0.6 " + std::to_string(tbar) + "\n";
      } else if (l.krfi == 7) {
        text += ff::format(l.record, 0, k, 0, 0, f, s, batch, tbar) + "\n";
      } else if (l.v == 1) {
        text += ff::format(l.record, 0, k, 0, 0, f, s, batch, dc, tbar, 9.9) + "\n";
      } else {
        text += ff::format(l.record, 0, k, 0, 0, f, s, batch, dc, tbar, 1.5, 7, 2.5) + "\n";
      }
    }
    // The closing record: the end flag set.
    if (l.record.empty()) {
      text += "1 0 0 0 0 0 1\n";
    } else if (l.krfi == 7) {
      text += ff::format(l.record, 1, 0, 0, 0, 0.0, 0.0, 1.0, 0.0) + "\n";
    } else if (l.v == 1) {
      text += ff::format(l.record, 1, 0, 0, 0, 0.0, 0.0, 1.0, dc, 0.0, 0.0) + "\n";
    } else {
      text += ff::format(l.record, 1, 0, 0, 0, 0.0, 0.0, 1.0, dc, 0.0, 0.0, 0, 0.0) + "\n";
    }
    put("vanti.hkl", text);
    ASSERT_EQ(run({"VA", "vanti"}), 0) << get("ERROR");
    const auto h = hkl();
    ASSERT_EQ(h.size(), 4u) << get("vq.hkl");
    EXPECT_EQ(h[0], ff::format("('VA           F^2        NDAT',2x,i3)", l.krfi));
    EXPECT_EQ(h[2].substr(0, 53), "    2    0    0  1       20.000        1.000 0.020000");
  }

  // A FORMAT of the keyword file for the records (end flag, h, k, l, F,
  // sigma, batch, mean path length); every record stored without an end
  // flag: the capacity was the line count, and the listing says so.
  fixtures("vanti");
  put("vanti.hkl", ff::format("(8f6.2)", 0.0, 1.0, 0.0, 0.0, 10.0, 1.0, 1.0, 0.3) + "\n" +
                       ff::format("(8f6.2)", 0.0, 2.0, 0.0, 0.0, 20.0, 2.0, 1.0, 0.2) + "\n");
  put("vq_set.inp", "FORMAT (8f6.2)\nVANTI\nEND\n");
  ASSERT_EQ(run({"VA"}), 0) << get("ERROR");
  ASSERT_EQ(hkl().size(), 3u);
  EXPECT_EQ(hkl()[2], "    2    0    0  1       20.000        2.000 0.200000");
  EXPECT_TRUE(has_line(get("vq_set.out"), " * * * Error: Too many reflections; input truncated."));

  // Unformatted layouts give no reflections; so do the blank files.
  fixtures("vanti");
  edit("vanti.inp", " 0 0 0 0 0 0 0 0 0 0 1\n", " 0 0 0 0 0 0 0 0 0 0 3\n");
  EXPECT_EQ(run({"VA", "vanti"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * vanti.hkl: no reflections in a text layout (reflection layout code 3)"));
}

TEST_F(Readers, VantiCountsAndIndices) {
  struct Case {
    std::string file, what, by, message;
  };
  const std::vector<Case> cases = {
      {"vanti.inp", " 2 0 3 3 1 2 1 0 0 -7 0 0 0 2 3 1", " 2 0 3 10001 1 2 1 0 0 -7 0 0 0 2 3 1",
       " * * * Fatal: VANTI input had 10001 atoms"},
      {"vanti.inp", " 2 0 3 3 1 2 1 0 0 -7 0 0 0 2 3 1", " 2 0 3 3 1 2 1 0 0 -7 0 0 0 2 3 11",
       " * * * FATAL: vanti.inp line 3: the number of dummy atoms 11 outside 0 to 10 (the limit of VQSET or of the "
       "file's counts)"},
      {"vanti.inp", " 2 0 3 3 1 2 1 0 0 -7 0 0 0 2 3 1", " 2 0 3 3 1 2 100 0 0 -7 0 0 0 2 3 1",
       " * * * FATAL: vanti.inp line 3: the number of scale factors 100 outside 1 to 99 (the limit of VQSET or of the "
       "file's counts)"},
      {"vanti.par", "O1     32  2  1  4 1. 1.", "O1     32  2  1  4 4. 1.",
       " * * * FATAL: vanti.par line 12: the table of an atom 4 outside 1 to 3 (the limit of VQSET or of the file's "
       "counts)"},
      {"vanti.par", "O1     32  2  1  4 1. 1.", "O1     32  9  1  4 1. 1.",
       " * * * FATAL: vanti.par line 12: an axis atom 9 outside 0 to 4 (the limit of VQSET or of the file's counts)"},
      {"vanti.par", "O1     32  2  1  4 1. 1.  5 0.100000", "O1     32  2  1  4 1. 1.  5 0.1x0000",
       " * * * FATAL: vanti.par line 12: an atom line cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.by);
    fixtures("vanti");
    edit(c.file, c.what, c.by);
    EXPECT_EQ(run({"VA", "vanti"}), 1);
    bool found = false;
    for (const auto& l : lines(get("ERROR"))) found = found || l.rfind(c.message, 0) == 0;
    EXPECT_TRUE(found) << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
  }

  // An element the databank does not hold has no table: the set-up stops
  // (it went on with a table named X, which the refinement cannot read).
  fixtures("vanti");
  edit("vanti.par", "H1     31", "Xx1    31");
  ASSERT_EQ(run({"VA", "vanti"}), 1);
  EXPECT_TRUE(has_line(get("vq_set.out"), " * * * Error: Element \"Xx\" is not in VQ.BNK"));
  EXPECT_TRUE(has_line(get("ERROR"), "       element Xx: Xx(1)")) << get("ERROR");
  EXPECT_FALSE(exists("vq.mas"));
}

// Published structures (tests/fixtures/setup/published, made by
// make_xtal_vanti_forms.py) from their XTAL, VANTI and keyword-file forms:
// the lattice and the representatives as LATT and SYMM cards, the space
// group, and a scale-alone refinement against the F^2 that cctbx computed
// from the CIF.  A VANTI list holds the centring copies as operators: Li2O
// gave "LATT C P" with its 96 operators as SYMM cards, which vqfit refused
// (too many operators), silicon in origin choice 1 (its 192 operators) LATT
// C F with 95.  The keyword file has no SCALE line: the model had no scale
// factor, and the scale-alone run nothing to refine (R{F^2} 0.88).  The
// XTAL and VANTI files named by a keyword file (VANTI files reach vqset's
// chain only so) give the model of the source type on the command line:
// their operators were identified a second time as representatives of a
// LATT C card, which put silicon's inversion at (1/8,1/8,1/8) into a group
// of none ("they do not close into a group"), and cuprite's at (1/4,1/4,1/4)
// at the origin (LATT A P with 47 SYMM cards, which vqfit refused).  Cuprite
// goes through vqset's whole chain both ways as well.
TEST_F(Readers, PublishedStructuresFromTheirXtalVantiAndKeywordForms) {
  struct Form {
    std::string folder, type, latt;
    std::size_t symm;  // SYMM cards
    int group;
    bool chain = false;  // also set up by vqset
  };
  struct Run {
    Form f;
    bool keyword_file;  // a keyword file names the files
    std::string program;
  };
  std::vector<Run> runs;
  for (const Form& f : std::vector<Form>{{"geo2-xtal", "xtal", "LATT  A P", 5, 154},
                                         {"li2o-xtal", "xtal", "LATT  C F", 23, 225},
                                         {"cu2o-xtal", "xtal", "LATT  C P", 23, 224, true},
                                         {"geo2-vanti", "vanti", "LATT  A P", 5, 154},
                                         {"li2o-vanti", "vanti", "LATT C  F  ", 23, 225},
                                         {"si-vanti", "vanti", "LATT  C F", 23, 227},
                                         {"geo2-keys", "", "LATT  A P", 5, 154}}) {
    for (const char* program : {"vqseteng", "vqset"}) {
      if (program == std::string("vqset") && !f.chain) continue;
      runs.push_back({f, false, program});
      if (!f.type.empty()) runs.push_back({f, true, program});
    }
  }
  // vq.inp and the symmetry cards of each folder and program by the source
  // type.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> model;
  for (const auto& [f, keyword_file, program] : runs) {
    SCOPED_TRACE(f.folder + " by " + program + (keyword_file ? ", named by vq_set.inp" : ""));
    fixtures("published/" + f.folder);
    const std::string title = vq::upper_case(f.folder.substr(0, f.folder.find('-')));
    if (keyword_file) put("vq_set.inp", "TITLE " + title + "\n" + vq::upper_case(f.type) + "\nEND\n");
    ASSERT_EQ(run_program(program, f.type.empty() || keyword_file ? std::vector<std::string>{title}
                                                                  : std::vector<std::string>{title, f.type}),
              0)
        << get("ERROR") << get("screen.txt");
    if (program == "vqset") {
      EXPECT_TRUE(has_line(get("vqset.out"),
                           " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"));
    }
    if (f.type.empty()) {
      EXPECT_TRUE(has_line(get("WARNING"),
                           " * * * WARNING: vq_set.inp gives no scale factor (no SCALE line): the model gets one, 1.0"));
    }
    const auto cards = symmetry_cards();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards[0], f.latt);
    EXPECT_EQ(cards.size(), f.symm + 1);
    EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP number: " + std::to_string(f.group))) << get("vq_set.out");
    if (keyword_file) {
      EXPECT_EQ(get("vq.inp"), model[f.folder + program].first);
      EXPECT_EQ(cards, model[f.folder + program].second);
    } else {
      model[f.folder + program] = {get("vq.inp"), cards};
    }
    scale_alone("vq.mas");
    ASSERT_EQ(run_program("vqfit", {}), 0) << get("screen.txt");
    const double r = setuptest::final_r_f2(get("vq_fit.out"));
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 0.005);
  }
}

// VANTI lists of centred groups, whole (flag 0) or their proper operators
// (flag 1), against gemmi (vanti_groups.txt, made by make_vanti_groups.py):
// the LATT card names gemmi's centring and centrosymmetry, the space-group
// number is gemmi's, and the cards stand for gemmi's operators, no more.
TEST_F(Readers, VantiListsOfCentredGroupsGiveTheirLattice) {
  struct Group {
    std::string name, letter, centric;
    int number = 0, flag = 0;
    std::array<double, 6> cell{};
    std::vector<std::string> list;  // the operator lines of vanti.inp
    std::set<std::string> full;
  };
  std::vector<Group> groups;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/engine/vanti_groups.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "GROUP") {
      Group g;
      w >> g.name >> g.number >> g.letter >> g.centric >> g.flag;
      for (double& c : g.cell) w >> c;
      groups.push_back(g);
    } else if (tag == "LIST") {
      std::array<double, 12> v{};
      for (double& x : v) w >> x;
      groups.back().list.push_back(ff::format("(3(f15.10,3f3.0))", v));
    } else if (tag == "FULL") {
      std::string triplet;
      w >> triplet;
      std::vector<vq::SymOp> op = {vq::SymOp::identity()};
      ASSERT_EQ(vq::symcrd("SYMM " + triplet, op), 0) << triplet;
      groups.back().full.insert(canonical(op.back()));
    }
  }
  ASSERT_EQ(groups.size(), 8u);
  std::vector<double> pops(26, 0.0);
  pops[0] = 4.0;  // Pv of carbon
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    for (const auto& f : files()) std::filesystem::remove(f);
    std::string inp = "VANTI " + g.name + "\n 0 0 0 0 0 0 0 0 0 0 0\n" +
                      ff::format("(' 2 0 1 1 ',i1,1x,i0,' 1 0 0 0 0 0 0 0 1 0')", g.flag, int(g.list.size())) + "\n";
    for (int k = 1; k <= 6; ++k) inp += "table line " + std::to_string(k) + "\n";
    for (const std::string& op : g.list) inp += op + "\n";
    inp += ff::format("(6f9.3,f9.6)", g.cell, 0.71073) + "\n1\n    0\n";
    put("vanti.inp", inp);
    put("vanti.par", "VANTI parameters\n  1.00000\n  0.00000\n 1 1.000000  1.000000\n"
                     "C1     12  0  1  0 1. 1.  1 0.123000 0.234000 0.345000 1.000000\n"
                     " 0.010000 0.000000 0.000000 0.000000 0.000000 0.000000\n" +
                         ff::format("(10f6.3/7f6.3/9f6.3)", pops) +
                         "\n 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n");
    put("vanti.hkl", "0 1 0 0 10.0 1.0 1 0 0 0 0 0 0 0.05\n0 0 1 1 20.0 2.0 1 0 0 0 0 0 0 0.05\n1 0 0 0 0 0 1\n");
    ASSERT_EQ(run({"G", "vanti"}), 0) << get("ERROR");
    const auto cards = symmetry_cards();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards[0], "LATT " + g.centric + "  " + g.letter + "  ");
    EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP number: " + std::to_string(g.number)));
    EXPECT_EQ(expanded(cards), g.full);
  }
}

}  // namespace
