// The program vqbas on thpp's refined model generating its density grid
// over the cell, and a model too large for the unit-cell tables.
#include "topology_support.hpp"

#include <cstdint>

#include "common/unformatted.hpp"
#include "common/units.hpp"

namespace {

using namespace topotest;

class Vqbas : public TopoDir {};

// One run is checked in a chain: the listing's texts, then the layout of the text grid, then the
// text grid against the binary one, and last three binary values against densities evaluated in
// this process. A wrong number common to both files can show only in that last step.
TEST_F(Vqbas, ThppGridOverTheCell) {
  thpp("SIZE nat 1000 napl 100\nCOMT just a comment for this run\nDEBG symeqv deriv check\n"
       "TRSH eigenvec 1.0d-10 nr 1.D-08\nCGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\n"
       "MPAR  rcut 4.0d0  dstep 5.d-3  au iam esp\nDGRD *use *gen *fra gstep 0.1 0.1 0.1\n");
  // The argument names the listing; without one, as in the next test, the listing is vqbas.out.
  const auto r = vqbas({"thpp.out"});
  ASSERT_EQ(r.status, 0) << r.out << get("thpp.out");
  EXPECT_NE(r.out.find("Module -> VQBAS"), std::string::npos);
  const std::string out = get("thpp.out");
  // The grid overlaps the cell on both sides: from -0.2 to 1.3 in steps of 0.1 there are 16 nodes
  // per axis, and 16 * 16 * 16 = 4096 points.
  for (const char* text :
       {"<<<  V Q B A S  >>>", " *****  V Q B A S   G E N E R A L   P A R A M E T E R S  *****",
        "  just a comment for this run", "   GRID SPACINGS =      0.10000     0.10000     0.10000",
        "   GRID COORDINATE SYSTEM  = CRYSTAL (IN FRACTIONAL UNITS)",
        "     WITH EIGENVECTOR FOLLOWING METHOD =    1.000E-10", " JOB TITLE:",
        " CRYSTAL LATTICE IS PRIMITIVE  AND CENTROSYMMETRIC",
        "     6.91960    14.57490     9.72480    90.00000    90.63700    90.00000",
        " TOTAL NUMBER ATOMS IN THE UNIT CELL =    72", " NUMBER OF IRREDUCIBLE(UNIQUE) ATOMS =    18",
        "   1 F(1)     1   1  0.167026  0.426529  0.762260     1.0733    6.2166    7.4124",
        " **** USING INTERPOLATION METHOD FOR CALCULATION OF DENSITY AND DERIVATIVES ****",
        " AUTOMATIC DENSITY GRID GENERATION", " TOTAL NUMBER OF GRID POINTS           :            4096",
        "                  XMIN   XMAX   XINC   :   -0.20000000   1.30000000   0.10000000",
        "           4090 GRID POINTS ALREADY GENERATED...", "                                BINARY : fort.68",
        " TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT MAKE_GRID CPU", " Elapsed CPU time : "})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  const auto listing = lines(out);
  // The comparison ends with the word CPU, because the time after it differs from run to run.
  EXPECT_EQ(listing.back().substr(0, 63), " TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT END      CPU");

  // fort.69: the header and 4096 values, five to a line.
  const auto text = lines(get("fort.69"));
  // Seven header lines come first; 4096 values at five to a line fill 819 lines and leave one
  // value for the 820th.
  ASSERT_EQ(text.size(), 7u + 820u);
  EXPECT_EQ(text[0], "IFRA = 1");
  EXPECT_EQ(text[1], "     GRID SPACING =       0.1000000000      0.1000000000      0.1000000000");
  EXPECT_EQ(text[2], " NUMBER OF POINTS =            4096");
  EXPECT_EQ(text[3], "           ORIGIN =      -0.2000000000     -0.2000000000     -0.2000000000");
  EXPECT_EQ(text[4], "   POINTS ALONG X =              16");
  EXPECT_EQ(text[6], "   POINTS ALONG Z =              16");
  std::vector<double> printed;
  for (std::size_t k = 7; k < text.size(); ++k)
    for (double x : numbers(text[k])) printed.push_back(x);
  ASSERT_EQ(printed.size(), 4096u);

  // fort.68: the same grid in one record.
  vq::OpenOptions o;
  o.status = vq::Status::old;
  o.form = vq::Form::unformatted;
  ASSERT_EQ(vq::units().open(68, "fort.68", o), 0);
  auto rec = vq::read_record(68);
  ASSERT_TRUE(rec.has_value());
  // Each get takes the next bytes of the record, so these reads must keep the order of its fields:
  // flag, spacings, point count, origin, points per axis, values.
  EXPECT_EQ(rec->get<std::int32_t>(), 1);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(rec->get<double>(), 0.1);
  EXPECT_EQ(rec->get<std::int32_t>(), 4096);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(rec->get<double>(), -0.2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rec->get<std::int32_t>(), 16);
  std::vector<double> values(4096);
  for (double& x : values) x = rec->get<double>();
  // Nothing may follow the last value, so a longer record fails here.
  EXPECT_EQ(rec->remaining(), 0u);
  vq::units().close(68);
  // The bound is relative, since the text holds rounded decimals; the tiny constant keeps it above
  // zero for a value of 0.
  for (std::size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(printed[k], values[k], 1e-9 * std::abs(values[k]) + 1e-300);

  // Node (i, j, k) (z fastest) holds the density at its fractional position, e/A^3.
  vq::topology::Vqbas v;
  start(v);
  // Unequal indices reveal swapped axes: (2, 7, 11) is value 11 + 16 * (7 + 16 * 2) = 635. The
  // node (15, 15, 15) is the last one, 4095.
  for (const auto& n : {std::array<int, 3>{2, 7, 11}, {9, 4, 2}, {15, 15, 15}}) {
    const Vec3 f{-0.2 + 0.1 * n[0], -0.2 + 0.1 * n[1], -0.2 + 0.1 * n[2]};
    // Dividing by the cube of kA0 turns a density per cubic bohr into one per cubic Angstrom.
    const double rho = evaluate(v, vq::topology::tocar(v.crystal, f), 0)[0] / std::pow(kA0, 3);
    EXPECT_NEAR(values[std::size_t(n[2] + 16 * (n[1] + 16 * n[0]))], rho, 1e-12 * rho) << n[0] << n[1] << n[2];
  }
}

TEST_F(Vqbas, MoreAtomsInTheCellThanItsTablesHold) {
  // The message on the listing twice (listing and screen are one channel here).
  std::vector<Vec3> many;
  // The last atom, at x = 1.0, is a lattice translation of the first and still counts towards the
  // 1001.
  for (int i = 0; i < 1001; ++i) many.push_back({0.001 * i, 0.5, 0.5});
  // NAT is set above 1001 so that the limit reached is the fixed 1000 of the unit-cell tables.
  hydrogens({}, many, "SIZE NAT 1100\n");
  EXPECT_EQ(vqbas().status, 1);
  const std::string out = get("vqbas.out");
  const std::string lim = " NUMBER OF ATOMS IN THE UNIT CELL (   1001) IS GREATER THAN 'LIM016' PARAMETER";
  ASSERT_NE(out.find(lim), std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  // The search resumes one character past the first hit, so only a second copy of the message
  // satisfies it.
  EXPECT_NE(out.find(lim, out.find(lim) + 1), std::string::npos);
  EXPECT_NE(out.find(" IN 'VQBAS.INC' FILE (   1000). SET 'LIM016=  1001' IN THE 'VQBAS.INC' FILE"), std::string::npos);
}

}  // namespace
