// srcvis: options, element symbols of labels, the thpp listing (vqeval with
// basin source blocks), small listings in Angstrom and in atomic units, and
// the stops.
#include <cmath>
#include <map>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "utilities/elements.hpp"
#include "utilities/srcvis.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;

// Both calls fill the same SourceData, so the second one shows that later options overwrite
// earlier values. Quotes around a file name are stripped, which lets a name hold blanks.
TEST(SrcVis, Options) {
  vq::util::SourceData d;
  vq::util::src_options({"-iother.out", "-c\"my file.cps\"", "-b0.45", "-t3", "-ilast.out"}, d);
  EXPECT_EQ(d.listing, "other.out");  // the fifth argument is not read
  EXPECT_EQ(d.cpsfile, "my file.cps");
  EXPECT_FLOAT_EQ(d.bondtol, 0.45f);
  EXPECT_EQ(d.type, 3);
  // A tolerance of 0 is a valid value, not a request for the default. The parser stores a type
  // outside 1 to 3 as it stands; NoIntegratedAtom checks its later reading as total through -t5.
  vq::util::src_options({"-b0", "-t7"}, d);
  EXPECT_FLOAT_EQ(d.bondtol, 0.0f);
  EXPECT_EQ(d.type, 7);  // read as total later
  // -i and the name as two arguments, a word that is no option: stops.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "vq_eval.out"},
                                               std::vector<std::string>{"vq_eval.out"}, std::vector<std::string>{"-x3"}})
    EXPECT_THROW(vq::util::src_options(args, d), vq::Stop) << args[0];
}

TEST(SrcVis, ElementOfLabel) {
  // The pairs pin the rules for reading a label: capitals CL are chlorine while C1 stays carbon,
  // and with an underscore the part after it decides, so H1_C2 gives 6 and not 1. Q1 names no
  // element and comes out as 6, whereas X1 gives 0.
  const std::map<std::string, int> cases{{"C(1)", 6}, {"CL(2)", 17}, {"O1", 8}, {"C1", 6}, {"N12A", 7},
                                         {"X_Cl", 17}, {"H1_C2", 6}, {"Q1", 6}, {"X1", 0}};
  for (const auto& [label, z] : cases) {
    EXPECT_EQ(vq::util::element(vq::util::src_symbol(label), vq::util::RadiusTable::source).index, z) << label;
  }
}

TEST(SrcVis, DateLayout) {
  // std::tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024. The
  // expected text is 30 characters wide: four blanks, 20 of date and time, six blanks. Day, hour,
  // minute and second keep their leading zeros.
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(vq::util::mydate(t), "    Mar 05 07:08:09 2024      ");
}

// Base of the tests that run the whole program. atom_line and block compose a vq_eval.out with
// Fortran formats, so that its columns fall where srcvis reads them; run starts the program on it,
// and percentages reads the shares back from srcvis.out.
class SrcVisRun : public UtilDir {
protected:
  static std::string atom_line(int n, const std::string& label, double x, double y, double z) {
    // The three f8.4 fields are filled with zeros because the position is what counts, in the last
    // three fields: x in columns 45 to 56, y in 57 to 68, z in 69 to 80. A changed width here
    // would move the coordinates out of those columns.
    return vq::ff::format("(i6,1x,a8,2x,3f8.4,3x,3f12.7)", n, vq::padded(label, 8), 0.0, 0.0, 0.0, x, y, z) + "\n";
  }
  // An atom block of the basin integration: per reference point total,
  // core and valence; then N and L.
  static std::string block(int n, const std::string& label, int z, const std::vector<std::array<double, 3>>& sf,
                           double pop, double lag) {
    // The slash that opens the format puts an empty line before the atom header, which counts when
    // a test expects a line number in a message.
    std::string s = vq::ff::format("(/' Atom',i5,' = ',a,5x,'iZ =',i5)", n, vq::padded(label, 8), z) + "\n";
    s += " Source Function (e/A^3) :\n NOTE : percentages are calculated relative to exact density\n";
    // Each entry of sf is one reference point, numbered from 1 in the text. The percentages are
    // written as 0 on purpose of simplicity: SmallListing still expects shares such as 50.0, so
    // they must come from the contributions themselves.
    for (std::size_t r = 0; r < sf.size(); ++r) {
      s += vq::ff::format("(/3x,'Integrated source at reference point no. ',i3,3f9.4)", int(r + 1), 0.0, 0.0, 0.0) + "\n";
      s += vq::ff::format("(3x,'Total :',f16.10,f9.2,'%')", sf[r][0], 0.0) + "\n";
      s += vq::ff::format("(3x,'Core  :',f16.10,f9.2,'%   Valence :',f16.10,f9.2,'%')", sf[r][1], 0.0, sf[r][2], 0.0) +
           "\n";
    }
    // N and L appear twice, here in short form and below on lines of their own with more digits.
    // DamagedInputsKeepTheOlderResults changes those later lines and expects messages about their
    // values.
    s += vq::ff::format("(4x,'iZ =',i5,3x,'N =',f11.6,3x,'Q =',f11.6,3x,'L =',1pe9.1)", z, pop, z - pop, lag) + "\n";
    s += " <<< VQ Global Coordinate System >>>\n";
    s += vq::ff::format("(14x,'N',f16.10)", pop) + "\n" + vq::ff::format("(14x,'L',1pe16.6)", lag) + "\n";
    return s;
  }
  // The percentages of one reference point in srcvis.out, by label.
  static std::map<std::string, double> percentages(int point) {
    std::map<std::string, double> pc;
    const auto l = lines_of(get("srcvis.out"));
    // The search stops at the heading of the point, and the next loop starts one line after it and
    // ends at the first empty line. If the heading is absent, i runs past the end and the map
    // stays empty, so sums over it are 0 and the callers' checks fail.
    std::size_t i = 0;
    while (i < l.size() && !l[i].starts_with(vq::ff::format("('Reference point ',i2)", point))) ++i;
    for (++i; i < l.size() && !l[i].empty(); ++i) {
      // (2x,4(a,f6.1,2x)): two blanks, then groups of 18 columns.
      for (std::size_t c = 2; c + 16 <= l[i].size(); c += 18) {
        // A group is a label of 10 columns, a number of 6 and two blanks. This holds while each
        // share fits f6.1; WideNumbersStayReadable therefore compares text instead of calling this
        // method. Atoms with equal labels would share one map entry, the last one winning.
        pc[vq::trimmed(l[i].substr(c, 10))] = std::stod(l[i].substr(c + 10, 6));
      }
    }
    return pc;
  }
};

// The thpp listing of tests/fixtures/utilities: vqeval's atom table and
// SOURCE reference points at three bond critical points, and basin blocks
// whose contributions add up to the density times 1.000, 0.997 and 1.004
// with 1 % core (make_source_blocks.py).
TEST_F(SrcVisRun, ThppListing) {
  fixture("vq_eval.out");
  auto r = run("srcvis");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Reading rho data from : vq_eval.out\n Bond tolerance factor : 0.300\n"
                              " Source contribution   :      total"))
      << r.out;
  const auto out = lines_of(get("srcvis.out"));
  EXPECT_EQ(out[0], " Number of ref. points = 3   number of integrated atoms = 18");
  // Errors of 0, 0.3 and 0.4 percent; the charge: the populations of the
  // blocks (Z + 0.05 ((k mod 5) - 2)) less the nuclear charges.
  EXPECT_TRUE(out[7].ends_with("    0.0000")) << out[7];
  EXPECT_TRUE(out[8].ends_with("    0.3000")) << out[8];
  EXPECT_TRUE(out[9].ends_with("    0.4000")) << out[9];
  // With k counted from 0, the first 15 atoms cancel in groups of five, and the last three add
  // 0.05 times (-2 - 1 + 0), which is -0.15. The printed charge is thus electrons minus protons,
  // with the sign opposite to the usual one.
  EXPECT_TRUE(contains(r.out, " Charge =  -0.1500    Mean delrho =")) << r.out;
  for (int p = 1; p <= 3; ++p) {
    double sum = 0.0;
    for (const auto& [label, v] : percentages(p)) sum += v;
    // A share printed with one decimal is off by at most 0.05, so 18 of them may miss 100 by up to
    // 0.9.
    EXPECT_NEAR(sum, 100.0, 18 * 0.05) << p;
  }
  // The farthest atom's small negative share is a red sphere.
  EXPECT_EQ(count(get("file.001"), "Negative_Texture"), 1);
  EXPECT_EQ(count(get("file.001"), "RefPoint_Texture"), 1);

  // Bonds between atoms closer than their covalent radii plus 0.3, from the
  // listing's own atom table.
  std::vector<std::pair<char, std::array<double, 3>>> atoms;
  for (const std::string& l : lines_of(get("vq_eval.out"))) {
    std::istringstream s(l);
    int n = 0;
    std::string label;
    double f[3], x[3];
    // A row counts as an atom if it reads as a number, a word and six values, carries the next
    // number in sequence, and has a label of the form C(1). The sequence test keeps a repeated
    // table or another numbered list from adding atoms twice. The first three values are read just
    // to reach the position.
    if (s >> n >> label >> f[0] >> f[1] >> f[2] >> x[0] >> x[1] >> x[2] && n == int(atoms.size()) + 1 && label[1] == '(')
      atoms.push_back({label[0], {x[0], x[1], x[2]}});
  }
  ASSERT_EQ(atoms.size(), 18u);
  // Keyed by the first letter of the label, which is enough for the one-letter elements of this
  // fixture. Another element would make at() throw and fail the test.
  const std::map<char, double> radius{{'C', 0.77}, {'N', 0.70}, {'F', 0.64}};
  int bonds = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      const auto& a = atoms[i].second;
      const auto& b = atoms[j].second;
      const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      // Worked limits: C-C up to 0.77 + 0.77 + 0.3 = 1.84, C-F up to 0.77 + 0.64 + 0.3 = 1.71. The
      // lower bound of 0.01 leaves out atoms that sit on the same place.
      if (d >= 0.01 && d <= radius.at(atoms[i].first) + radius.at(atoms[j].first) + 0.3) ++bonds;
    }
  // Without this floor, a parse that found no bonds could agree with a scene that drew none, and
  // the next comparison would prove nothing.
  EXPECT_GT(bonds, 15);
  EXPECT_EQ(count(get("srcvis.pov"), "cylinder {"), bonds);
  EXPECT_TRUE(contains(get("srcvis.pov"), "#include \"file.001\"\n\n  rotate    <"));

  // Core shares: 1 % of every total.
  r = run("srcvis", {"-t2"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Core shares are percentages of the total contribution, not of the summed core, so they add up
  // to 1 here and not to 100.
  double core = 0.0;
  for (const auto& [label, v] : percentages(1)) core += v;
  EXPECT_NEAR(core, 1.0, 18 * 0.05);  // each share rounded to 0.1
}

// A small listing in Angstrom: sums that match the density exactly, a point
// where the contributions sum to 0, an atom block that matches no atom, a
// second copy of the atom table, and the label O1.
TEST_F(SrcVisRun, SmallListing) {
  // H(2) lies 0.005 from O1, below the 0.01 limit for a bond. The table copy at the end gives H(1)
  // the number 1 and the position 9, 9, 9; if it were taken, the centre and the bond checked below
  // would change.
  std::string l = " Atoms of the model\n" + atom_line(1, "O1", 0, 0, 0) + atom_line(2, "H(1)", 0.96, 0, 0) +
                  atom_line(3, "H(2)", 0.005, 0, 0) + "\n  1 SOURCE refpoint      0.500000    0.000000    0.000000    0.250000\n"
                  "  2 SOURCE refpoint      0.000000    1.000000    0.000000    0.100000\n"
                  "  3 SOURCE refpoint      0.000000    0.000000    1.000000    0.500000\n" +
                  atom_line(1, "H(1)", 9, 9, 9);
  // At point 1 the totals 0.125 + 0.1328125 - 0.0078125 give exactly 0.25, since all three are
  // exact binary fractions that also fit ten decimals. The shares are then 50, 53.125 and -3.125
  // percent. Point 3 adds up to 0.5 in the same way, and point 2 to 0.
  l += block(1, "O1", 8, {{0.125, 0.01, 0.115}, {0, 0, 0}, {0.498, 0.1, 0.398}}, 8.5, 1e-3);
  l += block(2, "H(1)", 1, {{0.1328125, 0, 0.1328125}, {0, 0, 0}, {0.001, 0, 0.001}}, 0.7, -2e-3);
  // Contributions of 5 would swamp the sums, so the expected 0.2500 and 0.0000 show that an
  // unmatched block is left out of them.
  l += block(9, "X(9)", 1, {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, 0.0, 0.0);
  l += block(3, "H(2)", 1, {{-0.0078125, 0, -0.0078125}, {0, 0, 0}, {0.001, 0, 0.001}}, 0.8, 0.0);
  put("vq_eval.out", l);
  // The first line holds the rotation angles and the second the translation; both return in the
  // rotate and translate entries of the scene.
  put("rotate.dat", "10 20 30\n0.5 0 0\n");
  const auto r = run("srcvis");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Atom block X(9) matches no atom of the atom table")) << r.out;
  EXPECT_TRUE(contains(r.out, " Atomic Lagrangian    -2.00000000000000E-03")) << r.out;
  const auto out = get("srcvis.out");
  EXPECT_TRUE(contains(out, " Number of ref. points = 3   number of integrated atoms = 3\n")) << out;
  // Magnitudes are summed: 0.001 + 0.002 = 0.003, where signed values would give -0.001. The
  // maximum is likewise taken without the sign, so the -0.002 of H(1) wins.
  EXPECT_TRUE(contains(out, " Sum of atomic Lagrangians =     3.00000000000000E-03\n"
                            " Maximum atomic Lagrangian =     2.00000000000000E-03\n")) << out;
  EXPECT_TRUE(contains(out, "         1                          0.2500    0.2500    0.0000    0.0000\n"
                            "         2                          0.0000    0.1000   -0.1000  100.0000\n"))
      << out;
  // The unmatched block's nuclear charge counts: 10 electrons, 11 protons.
  EXPECT_TRUE(contains(out, " Charge =  -1.0000")) << out;
  // Centred on the three atoms (0.32166.. along x); percentages of point 1.
  EXPECT_TRUE(contains(out, "Reference point  1           1              0.178333  0.000000  0.000000\n"
                            "  O1          50.0  H(1)        53.1  H(2)        -3.1\n"))
      << out;
  const std::string f1 = get("file.001");
  // The radius grows with the cube root of the share, so the volume of a sphere is proportional to
  // it: 3.125 percent gives about 0.1459. The size uses the magnitude and the sign picks the
  // texture. The unrounded share goes in, while the comment in the include file shows -3.12.
  const double radius = 0.075 * std::cbrt(3.125 * 0.75 * 3.1415927);
  EXPECT_TRUE(contains(f1, "/*  Atom H(2)       percentage contribution =  -3.12 */\n   object {\n"
                           "          sphere  { < 0.0, 0.0, 0.0 >, " + vq::ff::format("(f10.4)", radius) +
                               " }\n               texture   { Negative_Texture }"))
      << f1;
  // The point where nothing adds up: the reference sphere alone.
  EXPECT_EQ(count(get("file.002"), "object {"), 1);
  // At point 3 O1 holds 0.498 of 0.5, or 99.6 percent, and each hydrogen 0.2 percent. Two objects,
  // the reference point and O1, mean that shares this small get no sphere.
  EXPECT_EQ(count(get("file.003"), "object {"), 2);
  // O1 is oxygen: O1-H(1) is a bond; H(2) lies within 0.01 of O1.
  const std::string pov = get("srcvis.pov");
  // H(1) and H(2) are 0.955 apart, so a count of one also says that no bond is drawn between the
  // two hydrogens.
  EXPECT_EQ(count(pov, "cylinder {"), 1);
  EXPECT_TRUE(contains(pov, "/* Bond between O1         and H(1)       */")) << pov;
  EXPECT_TRUE(contains(pov, "  rotate    <    10.0000,   20.0000,   30.0000 >\n"
                            "  translate <     0.5000,    0.0000,    0.0000 >\n}"))
      << pov;
  const auto p = lines_of(pov);
  // Fixed positions, counted from 0, pin the layout of the scene's header: a line added or dropped
  // above one of these shifts it and fails the check.
  EXPECT_EQ(p[2], "               V Q S R C F (Version 1.10)");
  EXPECT_EQ(p[17], "#declare Positive_Texture = texture {");
  EXPECT_EQ(p[31], "#declare   View_Distance  =  35.000;");
  EXPECT_EQ(p[33], "global_settings { assumed_gamma 2.2 ambient_light rgb < 1, 1, 1> }");
}

// A listing in atomic units with table-form sections and no SOURCE
// refpoint lines: positions and densities from the critical-point file.
TEST_F(SrcVisRun, AtomicUnitsTableFormAndCriticalPoints) {
  // The remark about atomic units stands after the atom table, yet it must apply to the positions
  // before it: 1.8 is 1.8 bohr, or about 0.952 Angstrom.
  std::string l = atom_line(1, "O1", 0, 0, 0) + atom_line(2, "H(1)", 1.8, 0, 0) +
                  "\n Will use Atomic Units in the output (whenever possible)\n";
  // In this form a row gives x, y, z, total, core and valence, and an empty line closes the
  // section. The points lie at 1.0 bohr, which is the 0.529177 Angstrom written to the
  // critical-point file below.
  l += vq::ff::format("(/' Atom',i5,' = ',a,5x,'iZ =',i5)", 1, vq::padded("O1", 8), 8) +
       "\n Source function\n   x  y  z  total  core  valence\n 1.0 0.0 0.0 0.1 0.01 0.09\n 0.0 1.0 0.0 0.2 0.02 0.18\n\n";
  l += vq::ff::format("(/' Atom',i5,' = ',a,5x,'iZ =',i5)", 2, vq::padded("H(1)", 8), 1) +
       "\n Source function\n   x  y  z  total  core  valence\n 1.0 0.0 0.0 0.05 0.0 0.05\n 0.0 1.0 0.0 0.05 0.0 0.05\n\n";
  put("vq_eval.out", l);
  // The list as vqeval writes it (labels of eight characters) and as its
  // earlier versions wrote it (five).
  for (const int w : {8, 5}) {
    SCOPED_TRACE(w);
    // A format that writes a format: each i0 is replaced by the label width and doubled quotes
    // become single ones. For 8 the result holds a8,'-',a8. The two widths shift the coordinates
    // and the density by six columns, so the reader has to cope with both layouts.
    const std::string cp = vq::ff::format("('(i6,2x,a9,1x,a',i0,',''-'',a',i0,',2x,a9,3f11.6,1x,5f15.5,2i3)')", w, w);
    const auto cpline = [&](int n, const char* type, const char* b, double x, double y, double z, double rho) {
      return vq::ff::format(cp, n, vq::padded(type, 9), vq::padded("O1", std::size_t(w)), vq::padded(b, std::size_t(w)),
                            vq::padded("Rho", 9), x, y, z, rho, 0.0, 0.0, 0.0, 0.0, 2, 3) +
             "\n";
    };
    const auto name = [&](const char* b) {
      return vq::padded("(3,-1)    " + vq::padded("O1", std::size_t(w)) + "-" + b, 32);
    };
    // The third critical point is at no reference point of the listing and must not add one. H(2)
    // is not in the atom table either: the names in the summary come from this file's text.
    put("vq_rho.cps", cpline(1, "(3,-1)", "H(1)", 0.529177, 0, 0, 1.3) + cpline(2, "(3,-1)", "H(2)", 0, 0.529177, 0, 2.1) +
                          cpline(3, "(3,+1)", "H(3)", 5, 5, 5, 0.1));
    const auto r = run("srcvis", {"-t3", "-b0.2"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, " Reading rho data from : vq_rho.cps\n Bond tolerance factor : 0.200\n"
                                " Source contribution   :    valence"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Refpoint info not found")) << r.out;
    // Contributions in e/bohr^3 become e/A^3.
    const double s1 = (0.1 + 0.05) / 0.14818473, s2 = (0.2 + 0.05) / 0.14818473;
    const auto out = get("srcvis.out");
    EXPECT_TRUE(contains(out, vq::ff::format("(a,4f10.4)", name("H(1)"), s1, 1.3, s1 - 1.3, 100 * std::abs(s1 - 1.3) / 1.3)))
        << out;
    EXPECT_TRUE(contains(out, vq::ff::format("(a,4f10.4)", name("H(2)"), s2, 2.1, s2 - 2.1, 100 * std::abs(s2 - 2.1) / 2.1)))
        << out;
    // Valence shares at point 1: 0.09 and 0.05 of the total 0.15.
    EXPECT_TRUE(contains(out, vq::ff::format("(2x,a,f6.1,2x,a,f6.1)", vq::padded("O1", 10), 60.0, vq::padded("H(1)", 10),
                                             100.0 / 3.0)))
        << out;
  }
  // 1.8 bohr apart: bonded (0.952 A).
  EXPECT_EQ(count(get("srcvis.pov"), "cylinder {"), 1);
}

// No atom block names an atom of the table: nothing to centre or share
// out, and no division by zero.
TEST_F(SrcVisRun, NoIntegratedAtom) {
  put("vq_eval.out", atom_line(1, "O1", 0, 0, 0) +
                         "  1 SOURCE refpoint      0.500000    0.000000    0.000000    0.250000\n" +
                         block(1, "X(9)", 8, {{0.25, 0.0, 0.25}}, 8.0, 1e-3));
  const auto r = run("srcvis", {"-t5"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Source contribution   :      total\n")) << r.out;  // -t5 is -t1
  const auto out = get("srcvis.out");
  EXPECT_TRUE(contains(out, " number of integrated atoms = 0\n")) << out;
  EXPECT_TRUE(contains(out, " Lerr (integrated Lagrangians) =     0.00000000000000E+00")) << out;
  // With no atom matched the sum is 0, so the whole density of 0.25 is the error, with a minus
  // sign, and the percentage is 100.
  EXPECT_TRUE(contains(out, "         1                          0.0000    0.2500   -0.2500  100.0000")) << out;
  EXPECT_FALSE(contains(out, "NaN")) << out;
  EXPECT_EQ(count(get("file.001"), "object {"), 1);
  EXPECT_EQ(count(get("srcvis.pov"), "cylinder {"), 0);
}

TEST_F(SrcVisRun, Stops) {
  const std::string table = atom_line(1, "O1", 0, 0, 0);
  const std::string ref = "  1 SOURCE refpoint      0.500000    0.000000    0.000000    0.250000\n";
  struct Case {
    std::string listing;
    std::vector<std::string> args;
    const char* message;
  };
  std::string many;
  // One atom more than the table holds. Each has its own number, label and z, so the count alone
  // is what stops the run.
  for (int i = 1; i <= 2001; ++i) many += atom_line(i, "C" + std::to_string(i), 0, 0, i);
  const Case cases[] = {
      {"", {}, " SRCVIS requires two files :\n  vq_eval.out - containing ALL the SF integrations"},
      {table + ref, {"-i", "vq_eval.out"}, " Option -i: no file name after it (-ivq_eval.out, say)"},
      {table + ref, {"vq_eval.out"},
       " Argument 1 'vq_eval.out' is none of the options -i, -c, -b, -t (each with its value, without a blank: "
       "-ivq_eval.out)"},
      {table + ref, {}, " No source function data found in vq_eval.out\n \n SRCVIS requires two files :"},
      {table + block(1, "O1", 8, {{1, 1, 1}}, 8, 0), {}, " SRCVIS requires two files :"},  // no points and no cps file
      {many + ref, {}, "Too many atoms ! (the atom table holds at most 2000)"},
  };
  for (const Case& c : cases) {
    // Removing the listing first matters for a case with an empty text: it stands for a file that
    // does not exist, not for an empty one. None of the cases may leave a scene, so the check at
    // the end of the loop holds without cleaning up srcvis.pov in between.
    fs::remove("vq_eval.out");
    if (!c.listing.empty()) put("vq_eval.out", c.listing);
    const auto r = run("srcvis", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(fs::exists("srcvis.pov"));
  }
}

// Damaged variants of the thpp listing (three SOURCE reference points and
// basin blocks of all 18 atoms), of rotate.dat and of the options: each
// stops with status 1 and a message naming the file and the line, option
// or value, and the results of the run before it stay as they were.
TEST_F(SrcVisRun, DamagedInputsKeepTheOlderResults) {
  using vqtest::replaced;
  const std::string listing = fixture_text("vq_eval.out");
  const auto lines = lines_of(listing);
  // The listing up to the last occurrence of a text, and with line n
  // (1-based) replaced.
  const auto cut_before_last = [&](const std::string& what) { return listing.substr(0, listing.rfind(what)); };
  const auto with_line = [&](std::size_t n, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i + 1 == n ? text : lines[i]) + "\n";
    return out;
  };
  // The cases below name lines of the fixture by number. This check fails first, with a clear
  // reason, if the fixture is regenerated with another layout.
  ASSERT_TRUE(lines[125].starts_with("   Total :    0.0401004233")) << lines[125];
  std::string many_refs = lines[79];
  for (int k = 4; k <= 150; ++k) {
    many_refs += "\n" + replaced(lines[79], "  3 SOURCE", vq::ff::format("(i3)", k) + " SOURCE");
  }
  // These four lines, 124 to 127, are the entry of point 1 in the block of F(1). Taking them out
  // leaves a well-formed block with two points, which can be noticed just by comparing it with the
  // SOURCE lines.
  const std::string point_1_of_f1 = lines[123] + "\n" + lines[124] + "\n" + lines[125] + "\n" + lines[126] + "\n";

  const vqtest::ProgramRun p("srcvis", {}, {{"vq_eval.out", listing}, {"rotate.dat", "30 0 0\n0 0 0\n"}}, {}, {});
  // Two cases use values that are finite by themselves and overflow later: two totals of 1.7E+308
  // overflow a double when added, and a Lagrangian of 1.0E+300 does so when squared. Their
  // messages name the sum and not the number read.
  vqtest::expect_refused(
      p,
      {
          {"cut inside the last atom block", {{"vq_eval.out", cut_before_last("   Core  :")}}, {},
           {" vq_eval.out, line 474: the listing ends inside the source function of atom block C(3): it is cut short"}},
          {"cut after the header of the last atom block", {{"vq_eval.out", cut_before_last(" Source Function (")}}, {},
           {" vq_eval.out, line 461: the listing ends after the header of atom block C(3)"}},
          {"cut after the source function header", {{"vq_eval.out", cut_before_last(" NOTE :")}}, {},
           {" vq_eval.out, line 462: the listing ends after the source function header of atom block C(3)"}},
          {"a block without one of the reference points", {{"vq_eval.out", replaced(listing, point_1_of_f1, "")}}, {},
           {" vq_eval.out, line 122: the source function of atom block F(1) holds 2 reference points, not 3 "
            "(the SOURCE refpoint lines)"}},
          {"a total that is no number", {{"vq_eval.out", with_line(126, "   Total :             NaN     2.51%")}}, {},
           {" vq_eval.out, line 126: a number without a finite value in: NaN"}},
          {"a valence value that is no number",
           {{"vq_eval.out", with_line(127, lines[126].substr(0, lines[126].find("Valence :") + 9) + "  Infinity")}}, {},
           {" vq_eval.out, line 127: a number without a finite value in: Infinity"}},
          {"a total of no contribution", {{"vq_eval.out", with_line(126, "   Total :  (none)")}}, {},
           {" vq_eval.out, line 126: no total source contribution after \"Total :\""}},
          {"a total without its core and valence line", {{"vq_eval.out", with_line(127, "")}}, {},
           {" vq_eval.out, line 127: the line after \"Total :\" gives no \"Core  :\" and \"Valence :\""}},
          {"totals beyond the range of the numbers",
           {{"vq_eval.out", replaced(replaced(listing, "Total :    0.0401004233", "Total :    1.7E+308"),
                                     "Total :    0.0415676346", "Total :    1.7E+308")}},
           {}, {" Reference point 1: the summed contributions (", ") have no finite value"}},
          {"a SOURCE refpoint density that is no number", {{"vq_eval.out", replaced(listing, "1.704353", "NaN")}}, {},
           {" vq_eval.out, line 79: SOURCE refpoint: a number without a finite value in: "}},
          {"a SOURCE refpoint line cut short", {{"vq_eval.out", with_line(79, lines[78].substr(0, 50))}}, {},
           {" vq_eval.out, line 79: a SOURCE refpoint line without x, y, z and rho"}},
          {"150 SOURCE refpoint lines", {{"vq_eval.out", replaced(listing, lines[79], many_refs)}}, {},
           {" vq_eval.out, line 178: Too many ref. points (at most 100)"}},
          {"an atom position that is no number", {{"vq_eval.out", replaced(listing, "  -0.1158930", "         NaN")}}, {},
           {" vq_eval.out, line 37: the position of atom 2 has no finite value"}},
          {"an atom table row cut short", {{"vq_eval.out", with_line(37, lines[36].substr(0, 75))}}, {},
           {" vq_eval.out, line 37: atom 2 of the atom table: its z (columns 69 to 80) is missing or cut short"}},
          {"an atom table row with a word for a coordinate", {{"vq_eval.out", replaced(listing, "   4.5910644", "      y(Ang)")}},
           {}, {" vq_eval.out, line 37: atom 2 of the atom table does not read: "}},
          {"a nuclear charge that is a word", {{"vq_eval.out", with_line(121, replaced(lines[120], "iZ =    9", "iZ = nine"))}},
           {}, {" vq_eval.out, line 121: no nuclear charge after \"iZ =\": Atom    1 = F(1)         iZ = nine"}},
          {"a population that is a word", {{"vq_eval.out", with_line(138, "              N    8.9OOOOOOOOO")}}, {},
           {" vq_eval.out, line 138: no number after the population N: N    8.9OOOOOOOOO"}},
          {"a Lagrangian beyond the range of its sums", {{"vq_eval.out", with_line(139, "              L    1.0E+300")}}, {},
           {" vq_eval.out, line 139: the sum of the atomic Lagrangians squared has no finite value"}},
          {"binary bytes", {{"vq_eval.out", vqtest::binary(3000)}}, {}, {" SRCVIS requires two files :"}},
          {"rotate.dat with a letter", {{"rotate.dat", "30 0 0\n0 x 0\n"}}, {},
           {" rotate.dat, line 2: no three translations: 0 x 0"}},
          {"rotate.dat with no number", {{"rotate.dat", "30 nan 0\n0 0 0\n"}}, {},
           {" rotate.dat, line 1: a number without a finite value in: 30 nan 0"}},
          {"rotate.dat of one line", {{"rotate.dat", "30 0 0\n"}}, {},
           {" rotate.dat, line 2: the file ends before its three translations"}},
      });
  // 1e39 is an ordinary double but exceeds the largest float, about 3.4E+38. A type must be a
  // number to be accepted, while a number out of range, such as -t7, is read as total.
  vqtest::expect_refused(
      p, {
             {"a negative bond tolerance", {}, {},
              {" Option -b-5: the bond tolerance must be a number of 0 or more (Angstrom)"}, {{"-b-5"}}},
             {"a bond tolerance that is no number", {}, {}, {" Option -bx: the bond tolerance"}, {{"-bx"}}},
             {"a bond tolerance beyond the numbers", {}, {}, {" Option -b1e39: the bond tolerance"}, {{"-b1e39"}}},
             {"a type that is no number", {}, {}, {" Option -tx: the contribution must be 1, 2 or 3"}, {{"-tx"}}},
         });
}

// A listing in table form whose reference points come from the critical-
// point file: damaged variants of either stop naming file and line.
TEST_F(SrcVisRun, DamagedCriticalPointsKeepTheOlderResults) {
  using vqtest::replaced;
  const std::string row1 = " 1.0 0.0 0.0 0.1 0.01 0.09\n", row2 = " 0.0 1.0 0.0 0.2 0.02 0.18\n";
  const auto listing = [&](const std::string& rows) {
    return atom_line(1, "O1", 0, 0, 0) + atom_line(2, "H(1)", 0.96, 0, 0) +
           vq::ff::format("(/' Atom',i5,' = ',a,5x,'iZ =',i5)", 1, vq::padded("O1", 8), 8) +
           "\n Source function\n   x  y  z  total  core  valence\n" + rows + "\n" +
           vq::ff::format("(/' Atom',i5,' = ',a,5x,'iZ =',i5)", 2, vq::padded("H(1)", 8), 1) +
           "\n Source function\n   x  y  z  total  core  valence\n" + row1 + row2 + "\n";
  };
  // With labels of five characters x, y and z end at column 73 and the density follows. Cutting a
  // line to 73 characters, as a case below does, therefore keeps a complete position without its
  // density.
  const char* cp = "(i6,2x,a9,1x,a5,'-',a5,2x,a9,3f11.6,1x,5f15.5,2i3)";
  const auto cpline = [&](int n, double x, double y, double rho) {
    return vq::ff::format(cp, n, vq::padded("(3,-1)", 9), vq::padded("O1", 5), vq::padded("H(1)", 5),
                          vq::padded("Rho", 9), x, y, 0.0, rho, 0.0, 0.0, 0.0, 0.0, 2, 3) +
           "\n";
  };
  const std::string cps = cpline(1, 1, 0, 0.3) + cpline(2, 0, 1, 0.4);
  const vqtest::ProgramRun p("srcvis", {}, {{"vq_eval.out", listing(row1 + row2)}, {"vq_rho.cps", cps}}, {}, {});
  vqtest::expect_refused(
      p,
      {
          {"binary bytes for the critical points", {{"vq_rho.cps", vqtest::binary(3000)}}, {},
           {" vq_rho.cps: reference point 1 (    1.0000    0.0000    0.0000) matches no critical point within 0.001 A"}},
          {"critical points without their densities",
           {{"vq_rho.cps", cpline(1, 1, 0, 0.3).substr(0, 73) + "\n" + cpline(2, 0, 1, 0.4)}}, {},
           {" vq_rho.cps, line 1: no density (from column 74)"}},
          {"a density that is no number", {{"vq_rho.cps", replaced(cps, "0.40000", "    NaN")}}, {},
           {" vq_rho.cps, line 2: a number without a finite value in: "}},
          {"a row that is no number", {{"vq_eval.out", listing(row1 + " 0.0 1.0 0.0 0.2 NaN 0.18\n")}}, {},
           {" vq_eval.out, line 8: a number without a finite value in: 0.0 1.0 0.0 0.2 NaN 0.18"}},
          {"a row with a word among its numbers", {{"vq_eval.out", listing(row1 + " 0.0 1.0 0.0 0.2 O.O2 0.18\n")}}, {},
           {" vq_eval.out, line 8: a row of the source table that does not give x, y, z and the total"}},
          {"a row of text", {{"vq_eval.out", listing(row1 + " (to be continued)\n" + row2)}}, {},
           {" vq_eval.out, line 8: a row of the source table", "(to be continued)"}},
          {"a section with a point less", {{"vq_eval.out", listing(row1)}}, {},
           {" vq_eval.out, line 11: the source function of atom block H(1) holds 2 reference points, not 1 "
            "(the first source section)"}},
      });
}

// The include files, the scene and the summary are put in place together:
// an include file that cannot be written leaves those of the run before.
TEST_F(SrcVisRun, ResultsTakeTheirPlacesTogether) {
  fixture("vq_eval.out");
  ASSERT_EQ(run("srcvis", {"-t2"}).status, 0);
  const std::string first = get("file.001"), out = get("srcvis.out");
  fs::remove("file.002");
  // A directory of that name cannot be opened for writing, so the failure comes after file.001 in
  // the numbering. The two runs use different contribution types, so a file.001 replaced too early
  // would differ from the saved text.
  fs::create_directory("file.002");
  const auto r = run("srcvis", {"-t1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot open file file.002 (status ")) << r.out;
  EXPECT_EQ(get("file.001"), first);
  EXPECT_EQ(get("srcvis.out"), out);
  // Names that begin with a dot would be leftovers of files written aside before they take their
  // places; a stopped run has to remove them too.
  for (const auto& e : fs::directory_iterator(".")) EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// Numbers too wide for the listing's fields stay readable: a tolerance of
// 100 on the screen, a hundredth reference point, and shares of a sum near
// 0 in srcvis.out and the include files.
TEST_F(SrcVisRun, WideNumbersStayReadable) {
  std::string l = atom_line(1, "O1", 0, 0, 0) + atom_line(2, "H(1)", 0.96, 0, 0);
  std::vector<std::array<double, 3>> o, h;
  // One hundred points is the largest number accepted, and the last one needs three digits where
  // the heading normally has two.
  for (int r = 1; r <= 100; ++r) {
    l += vq::ff::format("(i3,' SOURCE refpoint  ',4f12.6)", r, 0.01 * r, 0.0, 0.0, 0.25);
    l += "\n";
    o.push_back({1.0, 0.1, 0.9});
    // The sum at each point is 1.0 - 0.999999 = 0.000001, so the shares become 100 / 0.000001 =
    // 100000000 percent for O1 and -99999900 for H(1), far wider than the usual f6.1 field.
    h.push_back({-0.999999, 0.0, -0.999999});
  }
  l += block(1, "O1", 8, o, 8.0, 0.0) + block(2, "H(1)", 1, h, 1.0, 0.0);
  put("vq_eval.out", l);
  const auto r = run("srcvis", {"-b100"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Bond tolerance factor :  100.000\n")) << r.out;
  const std::string out = get("srcvis.out");
  EXPECT_TRUE(contains(out, "\nReference point  100         100  ")) << out;
  EXPECT_TRUE(contains(out, "\n  O1         100000000.0  H(1)       -99999900.0\n")) << out;
  for (const std::string f : {"srcvis.out", "srcvis.pov", "file.001", "file.100"}) {
    EXPECT_EQ(vqtest::unreadable_value(get(f)), "") << f;
  }
}

}  // namespace
