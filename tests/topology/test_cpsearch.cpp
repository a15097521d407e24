// The automatic critical-point search (TRHO CLUSTER and SEED) on hydrogen
// atoms whose density (1s, exponent 1/bohr) is known in closed form: the
// bond point of a pair with its curvatures and bond path, the ring point of
// a triangle at its centroid, the cage of a tetrahedron, and the lattice of
// one atom, whose cell holds 1 maximum, 3 bond, 3 ring and 1 cage point.
#include "topology_support.hpp"

#include <map>
#include <regex>

namespace {

using namespace topotest;

// One row of the compact table of critical points (Angstrom, e/A^n).
struct Row {
  Vec3 x{};
  std::string type;
  double rho = 0, lap = 0;
  Vec3 eig{};
};

std::vector<Row> table_rows(const std::string& listing) {
  const std::size_t at = listing.rfind("C R I T I C A L  P O I N T S  F O U N D");
  std::vector<Row> rows;
  if (at == std::string::npos) return rows;
  static const std::regex row(R"(^ +(\S+) +(\S+) +(\S+)  (\(3,[-+][13]\)|DEGENE) +(.*)$)");
  for (const std::string& l : lines(listing.substr(at))) {
    std::smatch m;
    if (!std::regex_match(l, m, row)) continue;
    const auto v = numbers(m[5].str());
    rows.push_back({{std::stod(m[1]), std::stod(m[2]), std::stod(m[3])}, m[4].str(), v.at(0), v.at(1), {v.at(2), v.at(3), v.at(4)}});
  }
  return rows;
}

std::map<std::string, int> type_counts(const std::vector<Row>& rows) {
  std::map<std::string, int> n;
  for (const Row& r : rows) ++n[r.type];
  return n;
}

// The numbers after the colon of the first listing line that starts with key.
std::vector<double> after(const std::string& listing, const std::string& key, std::size_t from = 0) {
  const std::size_t at = listing.find("\n" + key, from);
  if (at == std::string::npos) return {};
  const std::size_t colon = listing.find(':', at);
  return numbers(listing.substr(colon + 1, listing.find('\n', colon) - colon - 1));
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CpSearch : public TopoDir {};

// Two 1s atoms R = 0.74 A apart: the bond point at the midpoint with
// rho = 2 e^-R / pi, curvatures -8 e^-R / (pi R) (twice) and 8 e^-R / pi
// (atomic units), and a straight bond path of length R.
TEST_F(CpSearch, HydrogenPairInClosedForm) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "TRHO *cluster all *attractors nodebug 40 6 5.0 4.0\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");

  const char* const conditions[] = {
      " COMPUTATIONAL CONDITIONS:",
      " *************************",
      "",
      " AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS BUILT AROUND UNIQUE ATOMS",
      " ALGORITHM FOR CP SEARCH                  : EIGENVECTOR FOLLOWING",
      " DETERMINATION OF BOND PATH ATTRACTORS    :     YES",
      " MAX NUMBER OF NR. OF EF. STEPS           :      40",
      " NUMBER OF NEIGHBORS FOR EACH UNIQUE ATOM :       6",
      " INTERATOMIC DISTANCE THRESHOLD (ANG)     :    4.00",
      " PRINT DEBUGGING INFORMATION              :      NO",
      " TOTAL NUMBER OF PAIRS CONSIDERED         :       1",
      " UNITS OF RHO AND ITS DERIVATIVES         : ELECTRONS & ANGSTROMS",
      ""};
  std::vector<std::string> got;
  for (std::string l : lines(out.substr(out.find(" COMPUTATIONAL CONDITIONS:")))) {
    l.erase(l.find_last_not_of(' ') + 1 == 0 ? 0 : l.find_last_not_of(' ') + 1);
    got.push_back(l);
    if (got.size() == std::size(conditions)) break;
  }
  EXPECT_EQ(got, std::vector<std::string>(std::begin(conditions), std::end(conditions)));

  const double R = 0.74 / kA0, e = std::exp(-R) / kPi;
  const double rho = 2 * e / std::pow(kA0, 3), perp = -8 * e / R / std::pow(kA0, 5), along = 8 * e / std::pow(kA0, 5);
  EXPECT_NE(out.find(" CP TYPE                        :  (3,-1)"), std::string::npos);
  const auto x = after(out, " COORD (ANG) (X  Y  Z)");
  ASSERT_EQ(x.size(), 3u);
  for (double c : x) EXPECT_NEAR(c, 5.0, 1e-4);
  const auto props = after(out, " PROPERTIES (RHO,GRHO,LAP)");
  ASSERT_EQ(props.size(), 3u);
  EXPECT_NEAR(props[0], rho, 1e-4 * rho);
  EXPECT_LT(props[1], 1e-8);
  EXPECT_NEAR(props[2], 2 * perp + along, 2e-4 * along);
  const auto eig = after(out, " EIGENVALUES (L1 L2 L3)");
  ASSERT_EQ(eig.size(), 3u);
  EXPECT_NEAR(eig[0], perp, 1e-4 * -perp);
  EXPECT_NEAR(eig[1], perp, 1e-4 * -perp);
  EXPECT_NEAR(eig[2], along, 1e-4 * along);
  EXPECT_EQ(after(out, " ELLIPTICITY"), std::vector<double>{0.0});

  // The bond path: two paths from the midpoint to the nuclei, each listed
  // with the atoms around its end; the sum is R.
  EXPECT_EQ(count(out, " SEARCH OF BOND PATH ATTRACTORS"), 1u);
  EXPECT_EQ(count(out, " CLUSTER OF ATOMS AROUND THE TERMINUS OF THE PATH"), 2u);
  const auto bpl = after(out, " BOND PATH LENGTH");
  ASSERT_EQ(bpl.size(), 1u);
  EXPECT_NEAR(bpl[0], 0.74, 0.005);
  EXPECT_EQ(after(out, " DISTANCE BETWEEN TWO TERMINI RAB"), std::vector<double>{0.74});
  const auto ends = after(out, " TRAJECTORY LENGTH(ANG)");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(ends[0], 0.37, 0.005);

  // The compact table: the point with its two atoms (the shorter path first)
  // and the eigenvectors beneath the eigenvalues.
  const auto rows = table_rows(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "(3,-1)");
  const std::size_t t = out.rfind("   5.000   5.000   5.000  (3,-1)");
  ASSERT_NE(t, std::string::npos);
  const auto below = lines(out.substr(t));
  EXPECT_EQ(below.at(1), "");
  // (The two paths are equally long: either may come first.)
  std::vector<std::string> atoms{below.at(2).substr(0, 35), below.at(3).substr(0, 35)};
  std::sort(atoms.begin(), atoms.end());
  EXPECT_EQ(atoms, (std::vector<std::string>{" ( AT. H(1)        1    0  0  0   0", " ( AT. H(2)        2    0  0  0   0"}));
  EXPECT_NEAR(numbers(below.at(2).substr(35, 6)).at(0), 0.37, 0.003);
  EXPECT_EQ(below.at(4).substr(0, 50), std::string(50, ' '));
  EXPECT_NE(out.find(" NUMBER OF ATOM PAIRS INVESTIGATED:     1\n NUMBER OF UNIQUE CRIT. PTS. FOUND:     1"),
            std::string::npos);
}

// Rings, cages and the Morse relation: an equilateral triangle (one bond
// point by value, the ring point at the centroid), an irregular
// tetrahedron (6 bond, 4 ring and 1 cage point: 4 - 6 + 4 - 1 = 1), and a
// primitive orthorhombic lattice of one atom (bond points at the edge
// midpoints, ring points at the face centres, the cage at the body centre:
// 1 - 3 + 3 - 1 = 0 per cell).
TEST_F(CpSearch, RingsCagesAndTheMorseRelation) {
  const double s = 0.12, h = s * std::sqrt(3.0) / 2;
  struct Case {
    const char* name;
    CellConstants cell;
    std::vector<Vec3> atoms;
    std::string section;
    std::map<std::string, int> counts;
    std::vector<std::pair<std::string, Vec3>> at;  // expected positions, Angstrom
  };
  const std::string search = "TRHO *cluster *all ail debug 40 18 3.0 4.0\n";
  const Case cases[] = {
      {"triangle", {}, {{0.5, 0.5, 0.5}, {0.5 + s, 0.5, 0.5}, {0.5 + s / 2, 0.5 + h, 0.5}}, search,
       {{"(3,-1)", 1}, {"(3,+1)", 1}}, {{"(3,+1)", {5.6, 5.0 + 10 * h / 3, 5.0}}}},
      {"tetrahedron", {}, {{0.57, 0.57, 0.57}, {0.43, 0.4251, 0.5679}, {0.4279, 0.57, 0.4314}, {0.5742, 0.4286, 0.43}},
       search,
       {{"(3,-1)", 6}, {"(3,+1)", 4}, {"(3,+3)", 1}}, {}},
      {"lattice", {1.6, 1.7, 1.8}, {{0.0, 0.0, 0.0}}, "SIZE NAT 1000 NAPL 500\nCGEN -3 4 -3 4 -3 4\n" + search,
       {{"(3,-1)", 3}, {"(3,+1)", 3}, {"(3,+3)", 1}},
       {{"(3,-1)", {0.8, 0, 0}}, {"(3,-1)", {0, 0.85, 0}}, {"(3,-1)", {0, 0, 0.9}}, {"(3,+1)", {0.8, 0.85, 0}},
        {"(3,+1)", {0.8, 0, 0.9}}, {"(3,+1)", {0, 0.85, 0.9}}, {"(3,+3)", {0.8, 0.85, 0.9}}}},
  };
  for (const Case& c : cases) {
    hydrogens(c.cell, c.atoms, c.section);
    const auto r = vqbas();
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    const std::string out = get("vqbas.out");
    for (const char* stage : {"(3,-1)", "(3,+1)", "(3,+3)"})
      EXPECT_NE(out.find(std::string(" *********************\n SEARCH FOR ") + stage + " CPS\n"), std::string::npos);
    const auto rows = table_rows(out);
    EXPECT_EQ(type_counts(rows), c.counts) << c.name;
    if (std::string(c.name) == "lattice") {  // a pair and its image through the atom are one pair
      EXPECT_NE(out.find(" NUMBER OF ATOM PAIRS INVESTIGATED:     6"), std::string::npos);
    }
    // Positions modulo the lattice (a point may be found in a neighbouring cell).
    for (const auto& [type, p] : c.at) {
      bool found = false;
      for (const Row& row : rows) {
        if (row.type != type) continue;
        const Vec3 abc{c.cell.a, c.cell.b, c.cell.c};
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i) {
          const double d = (row.x[i] - p[i]) / abc[i];
          same = same && std::abs(d - std::round(d)) * abc[i] < 0.002;
        }
        found = found || same;
      }
      EXPECT_TRUE(found) << c.name << " " << type << " at " << p[0] << " " << p[1] << " " << p[2];
    }
    // Every point found is critical.
    for (std::size_t at = out.find(" PROPERTIES (RHO,GRHO,LAP)"); at != std::string::npos;
         at = out.find(" PROPERTIES (RHO,GRHO,LAP)", at + 1))
      EXPECT_LT(after(out, " PROPERTIES (RHO,GRHO,LAP)", at - 1).at(1), 1e-9) << c.name;
  }
}

// TRHO SEED: one automatic search per starred CAR or FRA line around the
// seed point; an unstarred line is skipped, a seed with no atom within the
// cluster radius finds nothing, and a threshold of 0 keeps the one in force.
TEST_F(CpSearch, SeedPoints) {
  const double s = 0.12, h = s * std::sqrt(3.0) / 2;
  hydrogens({}, {{0.5, 0.5, 0.5}, {0.5 + s, 0.5, 0.5}, {0.5 + s / 2, 0.5 + h, 0.5}},
            "TRHO *seed *all ail debug 40 6 3.0 3.5\n"
            "  car 5.6 5.35 5.0\n"
            " *fra 0.56 0.535 0.5\n"
            " *car 0.5 0.5 0.5\n"
            "TRHO *seed all ail debug 40 6 3.0 0\n"
            " *car 5.6 5.35 5.0\n"
            "END VQBAS\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  EXPECT_EQ(count(out, " COORDINATES OF THE SEED POINT"), 3u);
  EXPECT_NE(out.find(" COORDINATES OF THE SEED POINT \n   FRACTIONAL      :      0.56000     0.53500     0.50000\n"
                     "   CARTESIAN (ANG) :       5.6000      5.3500      5.0000"),
            std::string::npos);
  // The three atoms around the centroid, each its own unique atom, and their three pairs.
  const std::size_t first = out.find(" UNIQUE ATOMS AROUND THE SEED POINT OR NUCLEUS");
  ASSERT_NE(first, std::string::npos);
  const auto listed = lines(out.substr(first));
  EXPECT_EQ(listed.at(2), "  1    3   0 0 0  H(3)       5.600   6.039   5.000          0.689");
  EXPECT_EQ(listed.at(4).substr(0, 22), "  3    1   0 0 0  H(1)");
  EXPECT_EQ(listed.at(5), "");
  EXPECT_EQ(listed.at(6), " ATOM PAIRS CONSIDERED AROUND THE SEED POINT OR NUCLEUS");
  EXPECT_EQ(listed.at(8), "     1    H(3)      3 0 0 0   -   H(2)      2 0 0 0         1.200");
  EXPECT_EQ(listed.at(10).substr(0, 6), "     3");
  EXPECT_NE(out.find(" INTERATOMIC DISTANCE THRESHOLD (ANG)     :    3.50"), std::string::npos);

  // The centroid seed finds the bond point (once by value) and the ring
  // point; the seed at the cell's corner has no atom within 3 A.
  std::vector<std::string> banners;
  for (const std::string& l : lines(out))
    if (l.find("NO CRITICAL POINTS FOUND") != std::string::npos || l.find("UNIQUE CRIT. PTS. FOUND") != std::string::npos)
      banners.push_back(l);
  ASSERT_EQ(banners.size(), 3u);
  EXPECT_EQ(banners[0], " NUMBER OF UNIQUE CRIT. PTS. FOUND:     2");
  EXPECT_EQ(banners[1], " ********** NO CRITICAL POINTS FOUND **********");
  // Bond points only; the threshold of the first line is kept.
  EXPECT_EQ(banners[2], " NUMBER OF UNIQUE CRIT. PTS. FOUND:     1");
  EXPECT_EQ(count(out, " INTERATOMIC DISTANCE THRESHOLD (ANG)     :    3.50"), 3u);
  EXPECT_EQ(count(out, " SEARCH FOR (3,+1) CPS"), 2u);
}

// Magnesite on rhombohedral axes, 3.95 A thick between opposite faces, with
// the template's CGEN block, which reaches 2 A beyond the faces where rcut
// asks for 4: the block is widened, with a warning, and the template's
// cluster search lists each set of symmetry images once, with the values of
// the crystal, against the independent search of make_cp_reference.py
// (magnesite_cps.txt); the cell's counts obey n - b + r - c = 0.
TEST_F(CpSearch, ThinCellListsEachSetOfImagesOnce) {
  topology_fixture("magnesite",
                   "CGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\nMPAR  rcut 4.0d0  dstep 5.d-3  au iam esp\n"
                   "TRHO *cluster *all ail debug nstep 11 nnb 10 rmax 3.0 th 2.7\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  const std::string warning =
      " WARNING *** VQPREP *** CGEN LIMITS -0.5000 +1.5000 -0.5000 +1.5000 -0.5000 +1.5000 DO NOT HOLD EVERY ATOM "
      "WITHIN RCUT =  4.0000 ANG OF THE CELL (HEIGHTS  3.9503  3.9503  3.9503 ANG): THE CRYSTAL IS GENERATED WITHIN "
      "-1.0126 +2.0126 -1.0126 +2.0126 -1.0126 +2.0126";
  EXPECT_NE(out.find(warning), std::string::npos);
  EXPECT_NE(r.out.find(warning), std::string::npos);
  EXPECT_NE(out.find("      -1.0126 < X <   +2.0126\n"), std::string::npos);

  const CellReference ref = read_cp_reference("magnesite_cps.txt");
  const auto points = reported_points(out);
  EXPECT_EQ(points.size(), ref.sets.size());
  match_reference(cell_of(out), points, ref);
  const auto cell = cell_counts(out);
  EXPECT_EQ(cell, (std::map<std::string, int>{{"n", ref.n}, {"b", ref.b}, {"r", ref.r}, {"c", ref.c}, {"sum", 0}}));
}

}  // namespace
