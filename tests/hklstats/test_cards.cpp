// The master-file cards of the statistics program: cell, symmetry, its own
// section, and the field decoders they use.
#include "hklstats_fixture.hpp"

#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "hklstats/decoders.hpp"
#include "hklstats/input.hpp"
#include "hklstats/symmetry.hpp"
#include "hklstats/unitcell.hpp"

namespace {

using namespace vq::hklstats;

class Cards : public hklstatstest::WorkDir {
public:
  // Opens vq.mas (written from text) on unit 51 and the listing on 20.
  void master(const std::string& text) { open_master("vq.mas", text); }
  UnitCell cell(const std::string& text) {
    master(text);
    UnitCell c;
    c.load(51, "vq.mas");
    return c;
  }
  Symmetry symmetry(const std::string& text) {
    master(text);
    Symmetry s;
    s.load(51, 20, "vq.mas", true);
    s.print(20);
    vq::units().close(20);
    return s;
  }
  // The status a load stops with and the message of an error (empty when it runs through).
  template <class F>
  std::string stop_of(F f) {
    try {
      f();
    } catch (const vq::Stop& s) {
      vq::units().close_all();
      return "stop " + std::to_string(s.status);
    } catch (const vq::Error& e) {
      vq::units().close_all();
      return e.what();
    }
    return {};
  }
};

TEST_F(Cards, CellAgainstCctbx) {
  // thpp: volume and its s.u. from cctbx's unit_cell and d_volume_d_params
  // (thpp_reference.txt: 980.709565 0.021993; reciprocal 0.144526 0.068611
  // 0.102836 90 89.3630 90).
  const UnitCell c = cell("TITLE THPP\nCELL 6.9196 14.5749 9.7248 90 90.637 90\nCELLSD 0.0001 0.0002 0.0001 0 0.001 0\n");
  EXPECT_NEAR(c.cellvol, 980.709565, 2e-3);
  EXPECT_NEAR(c.ecellvol, 0.021993, 2e-6);
  EXPECT_NEAR(c.rcell[0], 0.144526, 1e-6);
  EXPECT_NEAR(c.rcell[1], 0.068611, 1e-6);
  EXPECT_NEAR(c.rcell[2], 0.102836, 1e-6);
  EXPECT_NEAR(c.rcell[4], 89.3630, 1e-4);
  EXPECT_EQ(c.cid, "THPP");
  EXPECT_FLOAT_EQ(c.wavel, 0.71073f);
}

TEST_F(Cards, CellCards) {
  // Cubic a = 10, lengths only: right angles, a* = 0.1, V = 1000, 1 0 0 at 0.05.
  const UnitCell c = cell("CELL 10, 10, 10\nWAVE 1.54178\nTITLE ABCDEFGHIJ x\n");
  EXPECT_FLOAT_EQ(c.cell[3], 90.0f);
  EXPECT_FLOAT_EQ(c.rcell[0], 0.1f);
  EXPECT_FLOAT_EQ(c.cellvol, 1000.0f);
  EXPECT_FLOAT_EQ(c.getsintl(1, 0, 0), 0.05f);
  // Indices that a symmetry card with a large element made from a file's:
  // no integer overflow on the way (the undefined-behaviour check sees it).
  EXPECT_FLOAT_EQ(c.getsintl(53328, 0, 0), 2666.4f);
  EXPECT_FLOAT_EQ(c.wavel, 1.54178f);
  EXPECT_EQ(c.cid, "CDEFGHIJ");
  // Cards after the first MODULE line are not seen; a bad wavelength is ignored.
  const UnitCell m = cell("CELL 5 6 7\nWAVE abc\n  MODULE *VQFIT\nCELL 10 10 10\n");
  EXPECT_FLOAT_EQ(m.cell[0], 5.0f);
  EXPECT_FLOAT_EQ(m.wavel, 0.71073f);
  // A value that does not read, no CELL card, a cell without volume: stops.
  EXPECT_EQ(stop_of([&] { cell("CELL 10(1) 10 10\n"); }), "stop 1");
  EXPECT_EQ(stop_of([&] { cell("CELLSD 0.1 x\nCELL 10 10 10\n"); }), "stop 1");
  EXPECT_EQ(stop_of([&] { cell("WAVE 0.7\n"); }), "stop 1");
  EXPECT_EQ(stop_of([&] { cell("CELL 0 10 10\n"); }), "stop 1");
  EXPECT_EQ(stop_of([&] { cell("CELL 10 10 10 90 90 180\n"); }), "stop 1");
}

// The volume's s.u. with the ties the operators put on the cell against
// cctbx's d_volume_d_params with the textbook ties of each crystal system
// (CVOLUME of tests/geometry/su_reference.txt): cubic NaCl and magnetite,
// tetragonal rutile, calcite on hexagonal and corundum on rhombohedral axes,
// monoclinic coesite, each with the CELLSD card of its master file.  Taken
// as six independent errors, a, b and c of NaCl give sqrt(3) too little.
TEST_F(Cards, VolumeSuWithTheTiesOfTheOperators) {
  int models = 0;
  for (const auto& l : lines(get(std::string(VQ_SOURCE_DIR) + "/tests/geometry/su_reference.txt"))) {
    std::istringstream in(l);
    std::string key, name;
    double v = 0, su = 0;
    if (!(in >> key >> name >> v >> su) || key != "CVOLUME") continue;
    SCOPED_TRACE(name);
    ++models;
    UnitCell c = cell(get(fixture("geometry/" + name + "/vq.mas")));
    Symmetry s;
    s.load(51, 20, "vq.mas", true, c.typed);
    const float independent = c.ecellvol;
    c.tie(s.ops);
    EXPECT_NEAR(c.cellvol, v, 1e-6 * v);
    EXPECT_NEAR(c.ecellvol, su, 1e-5 * su);
    if (name == "nacl") {
      // sigma(V) = 3 a^2 sigma(a) of a cubic cell.
      EXPECT_NEAR(c.ecellvol, 3.0 * 5.6411 * 5.6411 * 0.0001, 1e-6);
      EXPECT_NEAR(c.ecellvol / independent, std::sqrt(3.0), 1e-5);
    }
  }
  EXPECT_EQ(models, 6);
}

TEST_F(Cards, SymmetryExpansion) {
  struct Case {
    const char* cards;
    int ns, nslat, latt, lcent;
  };
  const Case cases[] = {
      {"SYMM -X, Y+1/2, -Z\n", 2, 4, 1, 1},                // no LATT: centrosymmetric P
      {"LATT A P\nSYMM -x,y+1/2,-z\n", 2, 2, -1, 0},
      {"LATT C C\nSYMM -x,y+1/2,-z\n", 2, 8, 7, 1},
      {"LATT C P\nSYMM x,y,z\nSYMM -x,-y,-z\n", 2, 4, 1, 1},  // the identity adds nothing
      {"LATT A R\n", 1, 3, -3, 0},
      {"  latt c i\n! SYMM x,y,-z\nsymm 1/2-X,Y,Z; -X+1/2,Y,-Z; 0.5-X,-Y,Z\n", 4, 16, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    const Symmetry s = symmetry(c.cards);
    EXPECT_EQ(s.ns, c.ns);
    EXPECT_EQ(s.nslat, c.nslat);
    EXPECT_EQ(s.latt, c.latt);
    EXPECT_EQ(s.lcent, c.lcent);
  }
  // 1/2-X, -X+1/2 and 0.5-X: the same component.
  const Symmetry h = symmetry("LATT A P\nSYMM 1/2-X,Y,Z\nSYMM -X+1/2,Y,-Z\nSYMM 0.5-X,-Y,Z\n");
  for (int n = 1; n < 4; ++n) {
    EXPECT_DOUBLE_EQ(h.ops[std::size_t(n)].trans[0], 0.5);
    EXPECT_DOUBLE_EQ(h.ops[std::size_t(n)].rot[0][0], -1.0);
  }
  // The listing: generated operators, 2X as + 2.0X, 5/12 with an asterisk.
  symmetry("LATT C P\nSYMM -X, 1/2+Y, 1/2-Z\nSYMM 2X, 5/12+Y, Z\n");
  const std::string out = get("list.out");
  EXPECT_TRUE(has_line(out, " The crystal is centrosymmetric, lattice type P( 1)")) << out;
  EXPECT_TRUE(has_line(out, " SYMM  2      - X, 1/2 + Y, 1/2 - Z")) << out;
  EXPECT_TRUE(has_line(out, " SYMM  3      + 2.0X, 5/* + Y, + Z")) << out;
  EXPECT_TRUE(has_line(out, " ----  symmetry generated from lattice type:"));
  EXPECT_TRUE(has_line(out, " SYMM  4      - X, - Y, - Z"));
  // No LATT card: the note.
  symmetry("CELL 1 1 1\n");
  EXPECT_TRUE(has(get("list.out"), " No LATT entry - LATT C P assumed"));
}

TEST_F(Cards, SymmetryStops) {
  // LATT C F with 24 operators: 24 x 2 x 4 = 192, the limit.
  std::string cubic = "LATT C F\n";
  const char* ops[] = {"-X,-Y,Z", "-X,Y,-Z", "X,-Y,-Z", "Z,X,Y", "Z,-X,-Y", "-Z,-X,Y", "-Z,X,-Y",
                       "Y,Z,X", "-Y,Z,-X", "Y,-Z,-X", "-Y,-Z,X", "Y,X,-Z", "-Y,-X,-Z", "Y,-X,Z",
                       "-Y,X,Z", "X,Z,-Y", "-X,Z,Y", "-X,-Z,-Y", "X,-Z,Y", "Z,Y,-X", "Z,-Y,X",
                       "-Z,Y,X", "-Z,-Y,-X"};
  for (const char* o : ops) cubic += std::string("SYMM ") + o + "\n";
  EXPECT_EQ(symmetry(cubic).nslat, 192);
  EXPECT_EQ(stop_of([&] { symmetry(cubic + "SYMM X+1/2,Y,Z\n"); }), "stop 1");
  // A card that does not read stops naming the file and the card (an
  // illegal SYMM card was left out, and the merging done in another group).
  EXPECT_EQ(stop_of([&] { symmetry("LATT C\n"); }),
            " * * * vq.mas: the card \"LATT C\" does not read: it needs the centricity (A or C) and the lattice type "
            "after LATT");
  EXPECT_EQ(stop_of([&] { symmetry("LATT B P\n"); }),
            " * * * vq.mas: the card \"LATT B P\" does not read: the centricity B is neither A nor C");
  EXPECT_TRUE(has_line(get("list.out"), " * * * Invalid centricity: B"));
  EXPECT_EQ(stop_of([&] { symmetry("LATT C Q\n"); }),
            " * * * vq.mas: the card \"LATT C Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R");
  EXPECT_TRUE(has_line(get("list.out"), " * * * Invalid lattice type: Q"));
  EXPECT_EQ(stop_of([&] { symmetry("LATT C P\nSYMM -X,Y,Z#\n"); }),
            " * * * vq.mas: the card \"SYMM -X,Y,Z#\" does not read: the character '#' stands in no operator");
  EXPECT_EQ(stop_of([&] { symmetry("LATT C P\nSYMM -X Y -Z\n"); }),  // without commas
            " * * * vq.mas: the card \"SYMM -X Y -Z\" does not read: the operator -XY-Z is neither three rows (such "
            "as -X,1/2+Y,-Z) nor twelve numbers");
  EXPECT_TRUE(has_line(get("list.out"), " * * * Symmetry card no.  2 illegal * * *"));
  // An operator of another lattice: a four-fold axis in thpp's monoclinic cell.
  master("LATT C P\nSYMM -Y,X,Z\n");
  Symmetry s;
  EXPECT_EQ(stop_of([&] { s.load(51, 20, "vq.mas", true, std::array<double, 6>{6.9196, 14.5749, 9.7248, 90, 90.637, 90}); }),
            " * * * vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the cell (6.9196 "
            "14.5749 9.7248 90 90.637 90): it maps the cell onto one of other edges or angles (an operator of another "
            "lattice)");
}

TEST_F(Cards, SectionReader) {
  const auto section = [&](const std::string& text) {
    master(text);
    Input in;
    in.rdvqsta(51);
    return in;
  };
  const Input none = section("CELL 1 1 1\n");
  EXPECT_EQ(none.reflnfile, "");
  EXPECT_EQ(none.mopt, 2);
  EXPECT_EQ(none.lmerge + none.lexport + none.labsent + none.lcrphas, 0);
  EXPECT_FLOAT_EQ(none.smax, 1.1f);
  EXPECT_EQ(none.nbatch, 2000);
  const Input all = section(
      "  MODULE *VQSTA\n"
      "! INPUT skipped.hkl\n"
      "INPUT 'My Data/x.hkl'\n"
      "SELECT *ZERO *REMOVE *MERGEX *absent *cryph *EXPORT STLMIN 0.2 NBATCH 500\n"
      "  SELECT *ZERO\n"
      "END VQSTA\n"
      "SELECT *ZERO\n");
  EXPECT_EQ(all.reflnfile, "My Data/x.hkl");
  EXPECT_EQ(all.mopt, 1);
  EXPECT_EQ(all.lmerge, 1);
  EXPECT_EQ(all.labsent, 1);
  EXPECT_EQ(all.lcrphas, 1);
  EXPECT_EQ(all.lexport, 1);
  EXPECT_FLOAT_EQ(all.smin, 0.2f);
  EXPECT_FLOAT_EQ(all.smax, 1.1f);
  EXPECT_EQ(all.nbatch, 500);
  // A limit that is no number, or outside 0 to 2 A^-1, and a count that is
  // no whole number stop the reader naming the line (a default in their
  // place exported another shell).
  // So do a shell given the wrong way round (it was turned round without a
  // word) and a starred word that is no option.
  for (const char* line : {"STLMAX abc", "STLMIN -0.1", "STLMAX 1e6", "NBATCH 2.5", "STLMIN 0.6 STLMAX 0.5", "*EXPROT"}) {
    EXPECT_THROW(section(std::string("MODULE *VQSTA\nSELECT *EXPORT ") + line + "\nEND VQSTA\n"), vq::Error) << line;
  }
  // An unquoted path is taken whole (it was cut at the slash); a shell of no
  // width is one.
  EXPECT_EQ(section("MODULE *VQSTA\nINPUT data/x.hkl other\nEND VQSTA\n").reflnfile, "data/x.hkl");
  EXPECT_FLOAT_EQ(section("MODULE *VQSTA\nSELECT STLMIN 0.5 STLMAX 0.5\nEND VQSTA\n").smin, 0.5f);
}

TEST_F(Cards, Decoders) {
  int err = 0;
  EXPECT_FLOAT_EQ(fformt1("A 1.5E2", 3, 5, err), 150.0f);
  EXPECT_EQ(err, 0);
  EXPECT_FLOAT_EQ(fformt1("12", 1, 2, err), 12.0f);
  EXPECT_FLOAT_EQ(fformt1("12", 1, 0, err), 0.0f);
  EXPECT_EQ(err, 0);
  EXPECT_FLOAT_EQ(fformt1("CELL 1.2.3", 6, 5, err, 1), 0.0f);
  EXPECT_EQ(err, 1);
  EXPECT_FLOAT_EQ(fformt1(std::string(120, '1'), 1, 100, err, 1), 0.0f);
  EXPECT_EQ(err, 1);
  EXPECT_DOUBLE_EQ(dformt("0.125", 1, 5, err), 0.125);
  EXPECT_EQ(aformt_key("ABCDEFGHIJ", 1, 10, 8), "CDEFGHIJ");
  EXPECT_EQ(aformt_key("AB", 1, 2, 8), "AB      ");
  EXPECT_EQ(trim("   x y "), "x y ");
}

}  // namespace
