// The normal-mode transfer vqmod2 on the round-trip fixture: the molecule
// C1 N1 O2 H2 H3 of its vq.inp, turned and moved into the frame of a
// calculation (make_normal_mode_fixtures.py), whose tensors must come back
// turned into the crystal (orthorhombic and triclinic cells); the result does
// not depend on the frame of the calculation; agreeing tensors show no
// rigid-bond differences; linear groups, the stops, the parameter-file writer
// with negative values in every field, and vqfit reading vq_mod2.res.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "thermal/mod2.hpp"
#include "thermal_fixture.hpp"
#include "../common/bad_input_table.hpp"

using namespace vq::thermal;

namespace {

// The crystal tensors of normal_mode_reference.txt by parameter-file atom.
std::map<int, std::array<double, 6>> reference_crystal(const std::string& name) {
  // Each wanted row gives the case name in word 0, the 1-based number of the atom in vq.inp in
  // word 2 and the six tensor components in words 4 to 9.
  std::map<int, std::array<double, 6>> m;
  for (const auto& r : vqtest::reference_rows("normal_mode_reference.txt", "crystal")) {
    if (r[0] != name) continue;
    std::array<double, 6> u{};
    for (std::size_t k = 0; k < 6; ++k) u[k] = std::stod(r[4 + k]);
    m[std::stoi(r[2])] = u;
  }
  // A misspelt name or a missing row would leave the map short, and expect_crystal, which loops
  // over this map, would then compare fewer atoms or none and still pass. The count stops that
  // from going unnoticed.
  EXPECT_EQ(m.size(), 5u) << name;
  return m;
}

// Shared ground of the tests: SetUp lays down the master and parameter files, a test adds or edits
// vq_mod2.inp, mod2() runs the program, and expect_crystal() reads the tensors back from
// vq_mod2.res. The base SetUp has to run before the copies, which use relative target names.
class Mod2 : public vqtest::ThermalDir {
 protected:
  void SetUp() override {
    ThermalDir::SetUp();
    copy(vqtest::roundtrip_fixtures + "vq.inp", "vq.inp");
    copy(vqtest::roundtrip_fixtures + "vq.mas", "vq.mas");
  }
  vqtest::RunResult mod2() {
    // The listing is read again after each run, so it belongs to the latest one. A test that runs
    // the program twice has to check the first listing before the second call.
    const auto r = run("vqmod2");
    listing = get("vq_mod2.out");
    return r;
  }
  // U of the atoms of vq_mod2.res against the reference.
  void expect_crystal(const std::string& name, double tolerance) {
    // The map keys count from 1 as the group file does, the vector from 0, so atom 3 (C1) is
    // res.atoms[2]. O1 and H1, atoms 1 and 2, are not in the reference, which covers the five
    // atoms of the calculated molecule.
    const vqtest::ParModel res = vqtest::read_mod2_result();
    for (const auto& [k, u] : reference_crystal(name))
      for (std::size_t c = 0; c < 6; ++c)
        EXPECT_NEAR(res.atoms[std::size_t(k - 1)].u[c], u[c], tolerance) << name << " atom " << k << " U" << c;
  }
  std::string listing;
};

TEST_F(Mod2, CalculatedTensorsTurnedIntoTheCrystal) {
  copy(vqtest::thermal_fixtures + "rtrip_mod2.inp", "vq_mod2.inp");
  const auto r = mod2();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(listing,
                       "----------------------------------START INPUT----------------------------------\n"
                       " TITLE RTRIP water and formamide-like molecule, P 21 21 2\n"));
  EXPECT_TRUE(contains(listing, "     Direct cell:   7.80000  8.60000  5.60000      90.000   90.000   90.000\n"));
  EXPECT_TRUE(contains(listing, "  GROUP            1  from Atom            1  to            5\n"));
  // H4 and O3 are labels of the group file, not of vq.inp. The second number on an atom line makes
  // the link: H5 carries 7 and so stands for H3, the seventh atom of vq.inp.
  EXPECT_TRUE(contains(listing, "  C1       C1      - H4       X    1.101  C1      - O3       Y    1.244    R\n"));
  EXPECT_TRUE(contains(listing, "DMSDAs for the closest links, ADPs in crystal frame\n"));
  // The isotropic H2 enters the comparison with its Uiso in every direction.
  EXPECT_TRUE(contains(listing, " H2           0.185392   0.500968   0.232258\n"
                                "              0.033000   0.033000   0.033000 "));
  expect_crystal("rtrip", 1e-6);

  // Everything else as in vq.inp; the atoms given tensors are anisotropic.
  const vqtest::ParModel inp = vqtest::read_parfile(), res = vqtest::read_mod2_result();
  EXPECT_EQ(res.h.cid, "RTRIP");
  EXPECT_EQ(res.h.usage, inp.h.usage);
  EXPECT_EQ(res.h.model, inp.h.model);
  // The R values are the one header entry tested here that does not follow vq.inp: they are
  // expected as zeros.
  for (double x : res.h.rvalues) EXPECT_EQ(x, 0.0);
  ASSERT_EQ(res.atoms.size(), inp.atoms.size());
  for (std::size_t i = 0; i < inp.atoms.size(); ++i) {
    const vq::ParAtom &a = inp.atoms[i], &b = res.atoms[i];
    // The expected codes are a copy of the input's, with one exception: code 5 becomes 2 for
    // indices 5 and 6, the two hydrogens that go from isotropic to anisotropic. O1 and H1 get no
    // tensor and must keep their codes.
    auto ints = a.ints;
    if (i >= 5) ints[5] = 2;  // H2 and H3 were isotropic
    EXPECT_EQ(b.label, a.label);
    EXPECT_EQ(b.ints, ints) << a.label;
    EXPECT_EQ(b.xyz, a.xyz);
    EXPECT_EQ(b.occ, a.occ);
    // Entries 0 to 5 hold the second-order tensor, which the run replaces from index 2 on, so the
    // comparison starts at 6 there and at 0 for O1 and H1. The entries up to 30 must pass through
    // unchanged. Exact equality is meant: a value written with fewer digits than it was read with
    // would fail.
    for (std::size_t k = i < 2 ? 0 : 6; k < 31; ++k) EXPECT_EQ(b.u[k], a.u[k]) << a.label << " " << k;
    EXPECT_EQ(b.pv, a.pv);
    EXPECT_EQ(b.plm, a.plm);
  }
  EXPECT_EQ(res.dummies, inp.dummies);
  EXPECT_EQ(res.kappas, inp.kappas);
  EXPECT_EQ(res.ext, inp.ext);
  EXPECT_EQ(res.scale, inp.scale);
}

TEST_F(Mod2, TriclinicCell) {
  // The cell must be changed before the run, since the axes of the crystal follow from it. The
  // fractional coordinates of vq.inp stay, so the same numbers now describe a differently shaped
  // molecule, and the reference rows are the separate set named triclinic.
  replace_in("vq.mas", "CELL 7.8 8.6 5.6 90.0 90.0 90.0", "CELL 7.8 8.6 5.6 80.0 105.0 95.0");
  copy(vqtest::thermal_fixtures + "triclinic_mod2.inp", "vq_mod2.inp");
  ASSERT_EQ(mod2().status, 0) << screen;
  expect_crystal("triclinic", 1e-6);
}

// The frame of the calculation does not matter: the input turned once more
// and moved gives the same tensors (and CELL may come before TITLE).
TEST_F(Mod2, ResultIndependentOfTheFrameOfTheCalculation) {
  // Three unrelated angles, in radians, about x, y and z, so that no axis of the new frame falls
  // on an old one. Each factor is a proper rotation, so distances and handedness of the molecule
  // are kept.
  const double a = 0.7, b = -1.1, c = 2.3;
  const vq::Mat3 rx = {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const vq::Mat3 ry = {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const vq::Mat3 rz = {{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  const vq::Mat3 rot = vq::double_(rz, vq::double_(ry, rx));
  std::string text;
  const auto lines = vqtest::lines_of(get(vqtest::thermal_fixtures + "rtrip_mod2.inp"));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto w = vqtest::words_of(lines[k]);
    // The kind of a line is told by its number of words: five make an atom (label, atom number, x,
    // y, z), six a tensor, and anything else, such as GROUP and END, is copied as it stands.
    if (w.size() == 5) {
      const vq::Vec3 x = vq::mul(rot, {std::stod(w[2]), std::stod(w[3]), std::stod(w[4])});
      // Positions are turned and then shifted by (10, -3, 0.5). The tensors below are turned by
      // the same matrix but not shifted, because a displacement does not depend on the origin.
      // Turning only one of the two would change the physical input.
      text += vq::ff::format("(a,1x,a,3f16.10)", w[0], w[1], x[0] + 10.0, x[1] - 3.0, x[2] + 0.5) + "\n";
    } else if (w.size() == 6) {
      std::array<double, 6> u{};
      for (std::size_t i = 0; i < 6; ++i) u[i] = std::stod(w[i]);
      text += vq::ff::format("(6f18.12)", utob(vq::trm(btou(u), rot))) + "\n";
    } else {
      text += lines[k] + "\n";
    }
  }
  put("vq_mod2.inp", text);
  const std::string mas = get("vq.mas");
  const std::size_t cell = mas.find("CELL 7.8"), title = mas.find("TITLE");
  // Cuts the CELL line out and sets it before TITLE. The 32 is the length of "CELL 7.8 8.6 5.6
  // 90.0 90.0 90.0" (31 characters) plus its line end, so a change of that line in the fixture
  // needs a new number here. The cut also relies on TITLE standing before CELL.
  put("vq.mas", mas.substr(0, title) + mas.substr(cell, 32) + mas.substr(title, cell - title) + mas.substr(cell + 32));
  ASSERT_EQ(mod2().status, 0) << screen;
  EXPECT_TRUE(contains(listing, " CELL 7.8 8.6 5.6 90.0 90.0 90.0\n TITLE RTRIP"));
  expect_crystal("rtrip", 1e-6);
}

// Refined tensors equal to the calculated ones: no rigid-bond differences.
TEST_F(Mod2, AgreeingTensorsHaveNoDmsdaDifferences) {
  copy(vqtest::thermal_fixtures + "rtrip_mod2.inp", "vq_mod2.inp");
  ASSERT_EQ(mod2().status, 0) << screen;
  // The first run's result becomes the parameter file of the second, so the refined and the
  // calculated tensors are now the same up to the rounding of the written file. That rounding is
  // why the limits below are 2e-6 and not zero.
  copy("vq_mod2.res", "vq.inp");
  ASSERT_EQ(mod2().status, 0) << screen;
  const std::size_t at = listing.find("atom1  -  atom2 ");
  // Has to be fatal: with npos the substr below would throw.
  ASSERT_NE(at, std::string::npos);
  int links = 0;
  for (const std::string& line : vqtest::lines_of(listing.substr(at))) {
    const auto w = vqtest::words_of(line);
    // A row of the table has five words: two atom names, the two mean-square displacement
    // amplitudes along the link, and their difference. The heading is skipped by name, as its
    // words are no numbers.
    if (w.size() != 5 || w[0] == "atom1") continue;
    ++links;
    EXPECT_NEAR(std::stod(w[2]), std::stod(w[3]), 2e-6) << line;
    EXPECT_NEAR(std::stod(w[4]), 0.0, 2e-6) << line;
  }
  // Five atoms give 5 * 4 / 2 = 10 pairs. The count also guards against a changed table layout,
  // with which no row would match and nothing would be compared.
  EXPECT_EQ(links, 10);  // every pair of the five atoms
}

TEST_F(Mod2, TwoAtomGroupIsLinearAndGetsADummyAtom) {
  const std::string first = get(vqtest::thermal_fixtures + "rtrip_mod2.inp");
  // The second group goes in before END, which closes the file. Its two atoms name O1 and H1 of
  // vq.inp and stand 0.96 Angstrom apart along z.
  put("vq_mod2.inp", first.substr(0, first.find("END")) +
                         "GROUP 2\nO1 1 1.0 0.0 0.0\n 0.01 0.012 0.014 0 0 0\nH1 2 1.0 0.0 0.96\n"
                         " 0.03 0.032 0.034 0.001 0 0\nEND\n");
  ASSERT_EQ(mod2().status, 0) << screen;
  // Running numbers go on across groups: the first holds atoms 1 to 5, so this one starts at 6.
  EXPECT_TRUE(contains(listing, "  GROUP            2  from Atom            6  to            7\n"));
  // Two atoms fix just one direction, so a dummy atom supplies the second. The bond runs from (1,
  // 0, 0) to (1, 0, 0.96); its middle is (1, 0, 0.48), and the dummy stands 1 Angstrom from there
  // along -y, at a right angle to the bond.
  EXPECT_TRUE(
      contains(listing, " Group            2  is linear\nDummy-atom coordinates   1.000000 -1.000000  0.480000\n"));
  EXPECT_TRUE(contains(listing, "  O1       O1      - H1       X    0.960  O1      - DUM      Y    "));
  const vqtest::ParModel res = vqtest::read_mod2_result();
  // The axis O1-H1 keeps its mean-square displacement (0.034 Angstrom
  // squared for H1 along z of the calculation).
  const vq::Vec3 o1 = {0.0, 0.0, 0.151786 * 5.6};
  // Fractional coordinates times the cell edges give Cartesian ones only because this cell has
  // right angles; a triclinic cell would need the full matrix.
  const vq::Vec3 h1 = {0.077098 * 7.8, 0.064448 * 8.6, 0.228760 * 5.6};
  vq::Vec3 e = {h1[0] - o1[0], h1[1] - o1[1], h1[2] - o1[2]};
  const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  // The bond is about 0.924 Angstrom long in the crystal against 0.96 in the calculation. Only its
  // direction matters here, so it is scaled to unit length.
  for (double& x : e) x /= len;
  const vq::Vec3 w = vq::mul(btou({res.atoms[1].u[0], res.atoms[1].u[1], res.atoms[1].u[2], res.atoms[1].u[3],
                                   res.atoms[1].u[4], res.atoms[1].u[5]}),
                             e);
  // e.U.e is the mean-square displacement along the bond. It does not depend on how the axes
  // across the bond are chosen, so it can be compared with U33 of the input directly, without
  // knowing where the dummy atom puts them.
  EXPECT_NEAR(e[0] * w[0] + e[1] * w[1] + e[2] * w[2], 0.034, 2e-6);
}

TEST_F(Mod2, Stops) {
  struct Case {
    std::string input, message;
  };
  // A valid isotropic tensor, so that a case stops for the reason it tests and not for its tensor.
  const std::string u = " 0.01 0.01 0.01 0 0 0\n";
  // In the second case the labels A and C differ; what coincides is the atom number 3, and the
  // message counts positions within the file, hence atoms 1 and 3. The third case lacks END, so
  // the reader runs into the end of the file.
  const std::vector<Case> cases = {
      {"GROUP 1\nC1 3 0 0 0\n" + u + "END\n",
       " * * * Atom C1 is the only atom of group 1 of vq_mod2.inp: no local axes can be built for it"},
      {"GROUP 3\nA 3 0 0 0\n" + u + "B 4 1 0 0\n" + u + "C 3 0 1 0\n" + u + "END\n",
       "Atom   1 and Atom   3 has the same name"},
      {"GROUP 2\nA 3 0 0 0\n" + u + "B 4 1 0 0\n" + u, "   * * * End of file vq_mod2.inp during read * * *"},
      {"GROUP 2\nA 3 0 0 0\n" + u + "B 9 1 0 0\n" + u + "END\n",
       " * * * Atom B of vq_mod2.inp names atom 9 of vq.inp, which holds atoms 1 to 7."},
      {"GROUP 2\nA 3 0 0 0\n" + u + "B 4 0 0 0\n" + u + "END\n", "atoms A and B stand at the same place"},
  };
  for (const Case& c : cases) {
    put("vq_mod2.inp", c.input);
    EXPECT_EQ(mod2().status, 1) << c.input;
    EXPECT_TRUE(contains(listing, c.message))
        << c.input << listing.substr(listing.size() > 400 ? listing.size() - 400 : 0);
    // A stopped run must leave no result that a later program could take up. As the cases share
    // one directory, a file left by one case would make the following ones fail too.
    EXPECT_FALSE(exists("vq_mod2.res")) << c.input;
  }
  // Axes chosen on the bent molecule of the calculation have no plane on a
  // crystal geometry where O2 lies on the line C1-N1.
  put("vq_mod2.inp", "GROUP 3\nA 3 0 0 0\n" + u + "B 4 1.3 0 0\n" + u + "C 5 -0.6 1.1 0\n" + u + "END\n");
  // Moves O2 in the crystal only. The group file still holds a bent molecule, so the axes are
  // chosen without complaint and fail when they are built from vq.inp.
  replace_in("vq.inp", "0.415142  0.609944  0.245851", "0.342569  0.478020  0.241423");
  EXPECT_EQ(mod2().status, 1);
  EXPECT_TRUE(contains(listing,
                       "  C1         * * * No coordinate system is defined * * *\n"
                       " * * * No local coordinate system for atom C1 (group 1): its neighbours do not fix two "
                       "directions\n"));
  EXPECT_FALSE(exists("vq_mod2.res"));
  // The next stops need the good parameter file again; with O2 still on the line, a run could end
  // for that reason instead.
  copy(vqtest::roundtrip_fixtures + "vq.inp", "vq.inp");

  // Eight atoms against the seven of vq.inp. A8 also names atom 8, which does not exist there, but
  // the message on the count is the one expected. The x values 1 to 8 differ, so no two atoms
  // share a place.
  std::string eight = "GROUP 8\n";
  for (int k = 1; k <= 8; ++k)
    eight += "A" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k) + " " +
             std::to_string(k * k % 5) + " 0\n" + u;
  put("vq_mod2.inp", eight + "END\n");
  EXPECT_EQ(mod2().status, 1);
  EXPECT_TRUE(contains(listing, "\n Too many atoms on VQ_MOD2.INP\n"));

  copy(vqtest::thermal_fixtures + "rtrip_mod2.inp", "vq_mod2.inp");
  // The title of vq.mas gives the compound ID, which has to agree with the one stored in the
  // parameter file.
  replace_in("vq.mas", "TITLE RTRIP", "TITLE OTHER");
  EXPECT_EQ(mod2().status, 1);
  EXPECT_TRUE(contains(listing, " *** ERROR: Compound ID [OTHER] does not match [RTRIP] on parameter file.\n"));
  // With no group file the message is looked for on the screen, not in the listing as in the cases
  // before.
  std::remove("vq_mod2.inp");
  EXPECT_EQ(mod2().status, 1);
  EXPECT_TRUE(contains(screen, " * * * Open error on output file (vq_mod2.inp):"));
}

TEST_F(Mod2, BadInputs) {
  // These are good copies of the three input files. The rows below damage one at a time by
  // replacing a piece of text, so the pieces must occur in the fixtures exactly as written here.
  const std::string mas = get("vq.mas"), inp = get("vq.inp");
  const std::string groups = get(vqtest::thermal_fixtures + "rtrip_mod2.inp");
  using vqtest::binary;
  using vqtest::replaced;
  // A row gives its name, the files replaced, the files taken away and the texts to be found. Some
  // values need working out: angles of 120, 120 and 120 add up to 360 degrees, so the axes lie in
  // one plane and the volume is zero; 1e300 is a finite number and is caught by the limit of 10
  // A**2 instead; an atom number beyond the integer range is reported as 2147483647, the largest
  // 32-bit integer.
  vqtest::expect_refused(
      {"vqmod2", {}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq_mod2.inp", groups}}, {"vq_mod2.out"}, {"vq_mod2.out"}},
      {
          {"truncated group file", {{"vq_mod2.inp", vqtest::cut_before(groups, "H5 ")}}, {},
           {"End of file vq_mod2.inp during read"}},
          {"truncated parameter file", {{"vq.inp", vqtest::cut_before(inp, "O2  ")}}, {}, {"in file vq.inp after line 30"}},
          {"binary group file", {{"vq_mod2.inp", binary(3000)}}, {}, {"vq_mod2.inp, line 1: control byte 11"}},
          {"binary parameter file", {{"vq.inp", binary(3000)}}, {}, {"vq.inp, line 1: control byte 11"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"vq.mas, line 1: control byte 11"}},
          {"10 000-character line", {{"vq_mod2.inp", replaced(groups, "0.000309702652", "0.000309702652 " + std::string(10000, '1'))}},
           {}, {"Line 4 of vq_mod2.inp is longer than 255 characters"}},
          {"10 000-character parameter line", {{"vq.inp", replaced(inp, "O2  ", "O2 " + std::string(10000, '1') + " ")}}, {},
           {"parameter file line longer than 255 characters in file vq.inp, line 31"}},
          {"1e999 cell", {{"vq.mas", replaced(mas, "CELL 7.8", "CELL 1e999")}}, {}, {"CELL line 4 of vq.mas"}},
          {"NaN position", {{"vq_mod2.inp", replaced(groups, "0.2344392543", "NaN")}}, {}, {"Line 3 of vq_mod2.inp"}},
          {"1e999 tensor", {{"vq_mod2.inp", replaced(groups, "0.001317476605", "1e999")}}, {}, {"Line 4 of vq_mod2.inp"}},
          {"huge tensor", {{"vq_mod2.inp", replaced(groups, "0.001317476605", "1e300")}}, {},
           {"Line 4 of vq_mod2.inp: U11 = 1e+300 A**2 is above 10 A**2"}},
          // A count that left atoms of the calculation out, unnoticed.
          {"part of an atom", {{"vq_mod2.inp", replaced(groups, "GROUP    5", "GROUP    4.5")}}, {},
           {"GROUP line 2 of vq_mod2.inp: 4.5 atoms is no whole number: GROUP    4.5"}},
          {"group count too small", {{"vq_mod2.inp", replaced(groups, "GROUP    5", "GROUP    4")}}, {},
           {"Line 11 of vq_mod2.inp holds numbers outside a GROUP (is the number of atoms of the GROUP line above it "
            "too small?): H5             7 0.5714944578"}},
          {"flat cell", {{"vq.mas", replaced(mas, "CELL 7.8 8.6 5.6 90.0 90.0 90.0", "CELL 7.8 8.6 5.6 120 120 120")}}, {},
           {"The cell     7.8000    8.6000    5.6000  120.000  120.000  120.000 has no volume"}},
          {"position far off", {{"vq_mod2.inp", replaced(groups, "-0.6092106761", "-5e4")}}, {},
           {"Line 3 of vq_mod2.inp: y = -50000 A is below -999.999 A: C1             3 0.2344392543 -5e4"}},
          {"NaN coordinate of vq.inp", {{"vq.inp", replaced(inp, "0.415142", "     NaN")}}, {}, {"in file vq.inp, line 31"}},
          {"negative group size", {{"vq_mod2.inp", replaced(groups, "GROUP    5", "GROUP   -5")}}, {},
           {"GROUP line 2 of vq_mod2.inp: no number of atoms"}},
          {"huge group size", {{"vq_mod2.inp", replaced(groups, "GROUP    5", "GROUP 99999999999")}}, {},
           {"GROUP line 2 of vq_mod2.inp: no number of atoms"}},
          {"group size beyond the file", {{"vq_mod2.inp", replaced(groups, "GROUP    5", "GROUP 9999999")}}, {},
           {"Line 13 of vq_mod2.inp: a label, the parameter-file atom number and x, y, z expected: END"}},
          {"huge atom number", {{"vq_mod2.inp", replaced(groups, "C1             3 ", "C1    99999999999 ")}}, {},
           {"Atom C1 of vq_mod2.inp names atom 2147483647 of vq.inp, which holds atoms 1 to 7."}},
          {"negative atom number", {{"vq_mod2.inp", replaced(groups, "C1             3 ", "C1            -3 ")}}, {},
           {"Atom C1 of vq_mod2.inp names atom -3 of vq.inp, which holds atoms 1 to 7."}},
          {"negative atom count", {{"vq.inp", replaced(inp, "USAGE      7", "USAGE     -7")}}, {},
           {"vq.inp: the USAGE record gives -7 atoms", "No atoms on parameter file."}},
          {"huge atom count", {{"vq.inp", replaced(inp, "USAGE      7", "USAGE  99999999")}}, {},
           {"vq.inp: the USAGE record asks for 99999999 atoms; the program holds 100000"}},
          {"missing group file", {}, {"vq_mod2.inp"}, {"Open error on output file (vq_mod2.inp)"}},
          {"missing parameter file", {}, {"vq.inp"}, {"vq.inp"}},
          {"missing master file", {}, {"vq.mas"}, {"vq.mas"}},
      });
}

// A tensor that is not positive definite describes no vibration: the run
// goes on with a warning naming the atom; so does one of zeros (all modes
// left out in vqmod1).
TEST_F(Mod2, TensorsThatAreNotPositiveDefiniteAreWarned) {
  const std::string groups = get(vqtest::thermal_fixtures + "rtrip_mod2.inp");
  using vqtest::replaced;
  // With U11 set to -0.05 the lowest principal value is -0.050004: it cannot lie above the
  // smallest diagonal element, and the off-diagonal ones push it slightly lower. A tensor of zeros
  // has principal values of zero, which is not positive, so it is warned about as well. The
  // warnings use the labels of vq.inp, hence N1.
  vqtest::expect_warned(
      {"vqmod2", {}, {{"vq.mas", get("vq.mas")}, {"vq.inp", get("vq.inp")}, {"vq_mod2.inp", groups}}, {"vq_mod2.out"},
       {"vq_mod2.out"}},
      {
          {"negative U11", {{"vq_mod2.inp", replaced(groups, " 0.001317476605", "-0.050000000000")}}, {},
           {" * * * WARNING: the calculated tensor of C1 is not positive definite: its principal mean-square "
            "displacements are -0.050004  0.000635  0.001260 A**2"}},
          {"zero tensor", {{"vq_mod2.inp", replaced(groups, " 0.000308789229 0.000543285915 0.000174408824 "
                                                            "-0.000074193937 0.000002720607 -0.000000008177",
                                                    " 0 0 0 0 0 0")}},
           {}, {" * * * WARNING: the calculated tensor of N1 is not positive definite"}},
      });
}

// Every record of vq_mod2.res is read free-form: the suite's model with a
// negative value in every field reads back, and so do codes that fill their
// fields (a three-digit site-symmetry code after the multipole level).
TEST_F(Mod2, NegativeValuesInEveryFieldReadBack) {
  vqtest::ParModel want = vqtest::negative_model();
  // Wide codes side by side show whether blanks survive between the fields: without one, the 4 and
  // the 112 would read back as the single number 4112.
  want.atoms[1].ints = {-9, -9, -9999, -999, -999, 2, -99, -99, 4, 112, -999};
  ParModel m;
  m.h = want.h;
  m.dummies = want.dummies;
  m.atoms = want.atoms;
  // The model to be written keeps the kappa sets as two parallel vectors, so a set number and its
  // values must be pushed together to stay at the same index.
  for (const auto& [set, kappa] : want.kappas) {
    m.kappa_set.push_back(set);
    m.kappas.push_back(kappa);
  }
  m.ext = want.ext;
  m.t0 = want.t0;
  m.scale = want.scale;
  // wrpar is called directly here, not through the program, so the test has to open the listing
  // unit 12 itself beforehand.
  vq::units().open(12, "list.out", {});
  wrpar(12, 13, "NEGATIVE", m);
  const std::string text = get("vq_mod2.res");
  // Checked on the raw text before reading back, so that fields run together are reported as such
  // and not as a wrong value somewhere in the model.
  vqtest::expect_values_apart(text);
  EXPECT_TRUE(contains(text, "\nO(1)     -9 -9 -9999 -999 -999 2 -99 -99 4 112 -999 -12.345600 -0.234567")) << text;
  vqtest::expect_same_model(vqtest::read_mod2_result(), want);

  // A value too wide for its field stops instead of reaching the file.
  m.atoms[0].xyz[0] = -1000.5;
  EXPECT_THROW(wrpar(12, 13, "NEGATIVE", m), vq::Error);
}

// The chain of the two programs on the synthetic frequency output, in
// either orientation of the calculation (the input orientation, the
// crystal's Cartesian frame, is turned against the standard one: with the
// modes not turned into it, O2 came out with U11 0.000449 for 0.000811), and
// the refinement reading the result.
TEST_F(Mod2, VqfitReadsWhatTheNormalModeChainWrites) {
  copy(vqtest::thermal_fixtures + "rtrip_g09.out", "rtrip_g09.out");
  // Taken once, before the loop: each orientation appends its own VQMOD block to this text, so the
  // second pass does not inherit the block of the first.
  const std::string mas = get("vq.mas");
  for (const std::string orient : {"*standard input", "standard *input"}) {
    SCOPED_TRACE(orient);
    put("vq.mas", mas + "   MODULE VQMOD\nSELECT temp 100. *nlinear\nDATAFILE *gaussian rtrip_g09.out orient " + orient +
                      "\n   END  VQMOD\n");
    ASSERT_EQ(run("vqmod1").status, 0) << screen;
    // The running numbers become those of the atoms in vq.inp (3 to 7).
    std::string inp;
    for (const std::string& line : vqtest::lines_of(get("vq_mod1.par"))) {
      const auto w = vqtest::words_of(line);
      // Only atom lines are renumbered. The title may have five words as well, hence the test on
      // TITL. Columns 9 to 16 hold the number, and 2 is added because O1 and H1 come first in
      // vq.inp: 1 becomes 3 and 5 becomes 7. The rest of the line keeps its columns.
      if (w.size() == 5 && w[0] != "TITL")
        inp += line.substr(0, 8) + vq::ff::format("(i8)", std::stoi(w[1]) + 2) + line.substr(16) + "\n";
      else
        inp += line + "\n";
    }
    put("vq_mod2.inp", inp);
    ASSERT_EQ(mod2().status, 0) << screen;
    // Wider than the 1e-6 used elsewhere, but still far below the 0.000362 by which U11 of O2 is
    // off when the modes are left in the wrong frame.
    expect_crystal("rtrip", 3e-6);
  }

  copy("vq_mod2.res", "vq.inp");
  // One cycle is enough, as only the starting values in the listing are compared, not the outcome
  // of the refinement.
  replace_in("vq.mas", "CYCLE 15", "CYCLE 1");
  // NDAT 6 must match the records written below: h, k, l, an integer 1, F squared and its sigma.
  std::string hkl = "RTRIP     F^2     NDAT    6\n";
  for (const std::string& line : vqtest::lines_of(get(vqtest::roundtrip_fixtures + "vq_hkl.idx"))) {
    const auto w = vqtest::words_of(line);
    if (w.size() != 3) continue;
    const int h = std::stoi(w[0]), k = std::stoi(w[1]), l = std::stoi(w[2]);
    // 60.84, 73.96 and 31.36 are the squares of the cell edges 7.8, 8.6 and 5.6, so s2 is 1/d
    // squared, in a form valid for right angles only.
    const double s2 = h * h / 60.84 + k * k / 73.96 + l * l / 31.36;
    // Made-up intensities that fall off smoothly with angle. For 0 0 1, s2 is 0.0319, F squared
    // about 909.8 and sigma about 18.3. The added 1.0 and 0.1 keep both well above zero for high
    // indices.
    const double f2 = 1000.0 * std::exp(-3.0 * s2) + 1.0;
    hkl += vq::ff::format("(3i5,i3,2f14.6)", h, k, l, 1, f2, 0.02 * f2 + 0.1) + "\n";
  }
  put("vq.hkl", hkl);
  ASSERT_EQ(run("vqfit", {"RTRIP"}).status, 0) << screen;
  ASSERT_TRUE(exists("vq.res"));
  const std::string fit = get("vq_fit.out");
  const vqtest::ParModel res = vqtest::read_mod2_result();
  // The starting values the refinement lists are those of vq_mod2.res.
  for (const std::string label : {"C1", "O2", "H3"}) {
    const std::size_t at = fit.find("<<< " + label + " >>>");
    ASSERT_NE(at, std::string::npos) << label;
    // The search starts at the heading of the atom; from the beginning of the listing it would
    // find the same first U11 for all three labels.
    const std::size_t u11 = fit.find("\n U11 ", at);
    ASSERT_NE(u11, std::string::npos) << label;
    // The line starts after the line break that was matched, so word 0 is "U11" and word 1 the
    // starting value.
    const double listed = std::stod(vqtest::words_of(fit.substr(u11 + 1, 40))[1]);
    for (const vq::ParAtom& a : res.atoms)
      if (a.label == label) {
        EXPECT_DOUBLE_EQ(listed, a.u[0]) << label;
      }
  }
}

}  // namespace
