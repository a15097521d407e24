// The automatic critical-point search on thpp's refined model (its mixed
// N(3)/C(3) site held by one atom, tests/fixtures/topology/thpp): TRHO
// CLUSTER with bond paths and TRHO SEED on CAR and FRA seed points write
// their listings, the critical points of the cell satisfy the Morse
// relation n - b + r - c = 0, and the molecule's bond points agree with
// those that vqeval's pair search finds in the same density.
#include "topology_support.hpp"

#include <map>
#include <regex>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/autosearch.hpp"
#include "topology/cptable.hpp"

namespace {

using namespace topotest;

// P 1 21/n 1: x,y,z; 1/2-x,1/2+y,1/2-z; -x,-y,-z; 1/2+x,1/2-y,1/2+z.
struct Op {
  Vec3 r, t;
};
const Op kOps[] = {{{1, 1, 1}, {0, 0, 0}}, {{-1, 1, -1}, {0.5, 0.5, 0.5}}, {{-1, -1, -1}, {0, 0, 0}},
                   {{1, -1, 1}, {0.5, 0.5, 0.5}}};

// Distance (Angstrom) between fractional points p and an image of q under
// the group and the lattice.
double separation(const Cell& c, const Vec3& p, const Vec3& q) {
  double best = 1e9;
  for (const Op& op : kOps) {
    Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) {
      d[i] = op.r[i] * q[i] + op.t[i] - p[i];
      d[i] -= std::round(d[i]);
    }
    best = std::min(best, c.length(d));
  }
  return best;
}

// Sites in the unit cell of the orbit of p.
int multiplicity(const Cell& c, const Vec3& p) {
  std::vector<Vec3> images;
  for (const Op& op : kOps) {
    Vec3 q{};
    for (std::size_t i = 0; i < 3; ++i) q[i] = op.r[i] * p[i] + op.t[i];
    bool seen = false;
    for (const Vec3& s : images) {
      Vec3 d{};
      for (std::size_t i = 0; i < 3; ++i) d[i] = q[i] - s[i] - std::round(q[i] - s[i]);
      seen = seen || c.length(d) < 0.01;
    }
    if (!seen) images.push_back(q);
  }
  return int(images.size());
}

struct Row {
  Vec3 x{};
  std::string type;
  double rho = 0, lap = 0;
};

// The rows of the compact table that starts at or after `from`.
std::vector<Row> table_rows(const std::string& listing, std::size_t from) {
  const std::size_t at = listing.find("C R I T I C A L  P O I N T S  F O U N D", from);
  std::vector<Row> rows;
  static const std::regex row(R"(^ +(\S+) +(\S+) +(\S+)  (\(3,[-+][13]\)|DEGENE) +(\S+) +(\S+) .*$)");
  for (const std::string& l : lines(listing.substr(at, listing.find("\n *****", listing.find("\n *****", at) + 1) - at))) {
    std::smatch m;
    if (std::regex_match(l, m, row))
      rows.push_back({{std::stod(m[1]), std::stod(m[2]), std::stod(m[3])}, m[4].str(), std::stod(m[5]), std::stod(m[6])});
  }
  return rows;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LongCpSearch : public TopoDir {};

TEST_F(LongCpSearch, ThppClusterAndSeeds) {
  thpp("SIZE nat 1000 napl 100\n"
       "TRHO *cluster *all *ail debug nstep 40 nnb 30 rmax 5.0 th 5.0\n"
       "TRHO *seed all ail debug nstep 40 nnb 8 rmax 3.0 th 2.0\n"
       " *fra 0.167026 0.426529 0.762260\n"
       "  car 0 0 0\n"
       " *car 1.3338 6.6707 8.6685\n",
       "topology/thpp");
  const auto r = vqbas({"thpp.out"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("thpp.out");
  const Cell cell = cell_of(out);

  // The clusters: the condition block, a report per point, a bond path per
  // bond point, the compact table.
  const std::size_t seeds = out.find(" COORDINATES OF THE SEED POINT");
  ASSERT_NE(seeds, std::string::npos);
  const std::string clusters = out.substr(0, seeds);
  EXPECT_NE(clusters.find(" AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS BUILT AROUND UNIQUE ATOMS\n"
                          " ALGORITHM FOR CP SEARCH                  : EIGENVECTOR FOLLOWING"),
            std::string::npos);
  // Within the threshold of 5 A every pair of the clusters is searched.
  const std::size_t considered = clusters.find(" TOTAL NUMBER OF PAIRS CONSIDERED         :");
  const std::size_t investigated = clusters.find(" NUMBER OF ATOM PAIRS INVESTIGATED:");
  ASSERT_NE(considered, std::string::npos);
  ASSERT_NE(investigated, std::string::npos);
  EXPECT_EQ(numbers(clusters.substr(considered + 44, 8)), numbers(clusters.substr(investigated + 35, 6)));
  EXPECT_GT(numbers(clusters.substr(considered + 44, 8)).at(0), 200.0);
  const auto rows = table_rows(out, 0);
  std::map<std::string, int> unique, in_cell;
  for (const Row& row : rows) {
    ++unique[row.type];
    in_cell[row.type] += multiplicity(cell, cell.frac(row.x));
  }
  EXPECT_EQ(count(clusters, "\n CP N."), rows.size());
  EXPECT_EQ(count(clusters, " BOND PATH LENGTH                 :"), std::size_t(unique["(3,-1)"]));
  EXPECT_EQ(count(clusters, " CLUSTER OF ATOMS AROUND THE TERMINUS OF THE PATH"), std::size_t(2 * unique["(3,-1)"]));
  EXPECT_EQ(count(clusters, "MAX. NUMBER OF STEP EXCEEDED"), 0u);
  EXPECT_EQ(unique["DEGENE"], 0);
  // Morse: 68 nuclei (all maxima of the cell), and the saddles, rings and cages.
  EXPECT_NE(out.find(" TOTAL NUMBER ATOMS IN THE UNIT CELL =    68"), std::string::npos);
  EXPECT_EQ(68 - in_cell["(3,-1)"] + in_cell["(3,+1)"] - in_cell["(3,+3)"], 0)
      << in_cell["(3,-1)"] << " " << in_cell["(3,+1)"] << " " << in_cell["(3,+3)"];
  EXPECT_EQ(in_cell["(3,-1)"], 124);
  // Every bond path ends on two nuclei.
  EXPECT_EQ(count(clusters, "ATTRACTOR CP TYPE              :  N.CUSP"), std::size_t(2 * unique["(3,-1)"]));

  // The seeds: the FRA one and the CAR one are both F(1)'s nucleus; the
  // unstarred line is skipped.  Their bond points are points of the clusters' table.
  EXPECT_EQ(count(out, " COORDINATES OF THE SEED POINT"), 2u);
  EXPECT_NE(out.find("   FRACTIONAL      :      0.16703     0.42653     0.76226"), std::string::npos);
  std::size_t from = seeds;
  for (int s = 0; s < 2; ++s) {
    from = out.find(" AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS BUILT AROUND SEED POINT", from + 1);
    ASSERT_NE(from, std::string::npos);
    const auto found = table_rows(out, from);
    EXPECT_GE(found.size(), 3u);
    for (const Row& b : found) {
      EXPECT_EQ(b.type, "(3,-1)");
      bool known = false;
      for (const Row& a : rows)
        known = known || (a.type == b.type && separation(cell, cell.frac(a.x), cell.frac(b.x)) < 0.003 &&
                          std::abs(a.rho - b.rho) <= 0.001 && std::abs(a.lap - b.lap) <= 0.001);
      EXPECT_TRUE(known) << b.x[0] << " " << b.x[1] << " " << b.x[2];
    }
  }
}

// Ferrocene (P2_1/a, the spherical-atom model of its set-up) with the
// template's CGEN block, widened along b and c: the cluster search with
// clusters and a threshold long enough for the contacts between molecules
// lists every set of symmetry images of the crystal once, against the
// independent search of make_cp_reference.py (ferrocene_cps.txt), the point
// on the inversion centre (0, 1/2, 1/2) among them and no nucleus; the
// cell's counts are the reference's, n - b + r - c = 0.  Every bond path
// ends at two nuclei and none is shorter than its bond; the C-H paths are
// straight.
TEST_F(LongCpSearch, FerroceneCellAgainstAnIndependentSearch) {
  topology_fixture("ferrocene",
                   "TRSH eigenvec 1.0d-10 nr 1.D-08\nCGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\n"
                   "MPAR  rcut 4.0d0  dstep 5.d-3  au iam esp\n"
                   "TRHO *cluster *all *ail debug nstep 20 nnb 30 rmax 5.0 th 4.0\n");
  const auto r = vqbas({"fc.out"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("fc.out");
  EXPECT_NE(out.find("THE CRYSTAL IS GENERATED WITHIN -0.5000 +1.5000 -0.5283 +1.5283 -0.8009 +1.8009"),
            std::string::npos);

  const CellReference ref = read_cp_reference("ferrocene_cps.txt");
  const Cell cell = cell_of(out);
  const auto points = reported_points(out);
  const auto set_of = match_reference(cell, points, ref);
  EXPECT_EQ(points.size(), ref.sets.size());
  // The point on the inversion centre: a saddle between two molecules.
  bool centre = false;
  for (std::size_t k = 0; k < points.size(); ++k)
    if (set_of[k] >= 0)
      for (const Vec3& y : ref.sets[std::size_t(set_of[k])].images)
        centre = centre || cell.separation(y, {0.0, 0.5, 0.5}) < 1e-4;
  EXPECT_TRUE(centre);
  EXPECT_EQ(cell_counts(out),
            (std::map<std::string, int>{{"n", ref.n}, {"b", ref.b}, {"r", ref.r}, {"c", ref.c}, {"sum", 0}}));
  EXPECT_EQ(ref.n - ref.b + ref.r - ref.c, 0);

  // Bond paths: both paths of every bond point end on a nucleus, and the
  // path is no shorter than the line between its ends (the lengths are
  // written to five decimals).
  const std::size_t bonds = std::size_t(std::count_if(points.begin(), points.end(),
                                                      [](const ReportedPoint& p) { return p.type == "(3,-1)"; }));
  EXPECT_EQ(count(out, " ATTRACTOR CP TYPE              :  N.CUSP"), 2 * bonds);
  EXPECT_EQ(count(out, " ATTRACTOR CP TYPE"), 2 * bonds);
  const auto lengths = values_after(out, " BOND PATH LENGTH                 :");
  const auto ends = values_after(out, " DISTANCE BETWEEN TWO TERMINI RAB :");
  ASSERT_EQ(lengths.size(), bonds);
  ASSERT_EQ(ends.size(), bonds);
  int ch = 0;
  for (std::size_t k = 0; k < bonds; ++k) {
    const double bpl = lengths[k].at(0), rab = ends[k].at(0);
    EXPECT_GE(bpl, rab - 1e-5) << k;
    if (std::abs(rab - 1.099) < 1e-3) {  // C-H: straight to a hundred-thousandth
      EXPECT_LE(bpl, rab + 2e-5) << k;
      ++ch;
    }
  }
  EXPECT_EQ(ch, 5);
}

// vqeval's bond search (CPSEARCH BOND) on the same model with the
// neighbouring molecules applied around it, so that both programs sum the
// same atoms: the same bond points, rho and Laplacian.
TEST_F(LongCpSearch, BondPointsAgreeWithThePropertiesProgram) {
  // The model started in process: the bond stage of the clusters' search.
  thpp("SIZE nat 1000 napl 100\n", "topology/thpp");
  vq::topology::Vqbas v;
  start(v);
  v.req.nneigh = 30;
  v.req.cluster_radius = 5.0;
  testing::internal::CaptureStdout();
  vq::topology::lofaut(v, 40, 0, 1, -1, 0, 0, 2.0, 0, Vec3{});
  testing::internal::GetCapturedStdout();
  vq::units().close_all();

  // The covalent bonds: both atoms of the point within 1 A of it.
  std::string section = "SELECT rcut 4.0 cpcut 1.0d-10\n";
  for (int op = 1; op <= 4; ++op)
    for (int a = -2; a <= 2; ++a)
      for (int b = -1; b <= 1; ++b)
        for (int c = -1; c <= 1; ++c)
          if (op != 1 || a != 0 || b != 0 || c != 0)
            section += "APPLY symm " + std::to_string(op) + " trans " + std::to_string(a) + " " + std::to_string(b) +
                       " " + std::to_string(c) + " ALL\n";
  std::vector<const vq::topology::CriticalPoint*> bonds;
  for (const auto& cp : v.cpt.cp) {
    if (cp.cptyp != vq::topology::kBond || std::max(cp.pathlen[0], cp.pathlen[1]) * kA0 > 1.0) continue;
    bonds.push_back(&cp);
    section += "CPSEARCH BOND " + vq::trimmed(v.crystal.atom_labels(cp.attind[0])) + " " +
               vq::trimmed(v.crystal.atom_labels(cp.attind[1])) + "\n";
  }
  ASSERT_EQ(bonds.size(), 18u);  // with the bond of the disordered pair C(7A)-C(7B)
  std::string mas = get("vq.mas");
  const std::size_t s = mas.find("   MODULE VQEVAL"), e = mas.find("   END VQEVAL");
  ASSERT_NE(s, std::string::npos);
  mas = mas.substr(0, s) + "   MODULE VQEVAL\nSIZE napl 200 nat 3100\n" + section + mas.substr(e);
  put("vq.mas", mas);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqeval", {});
  ASSERT_EQ(r.status, 0) << r.out;

  Cell cell;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) cell.a[i][j] = v.crystal.gmat[3 * i + j] * kA0;
  int matched = 0;
  for (const std::string& l : lines(get("vq.cps"))) {
    if (l.find("(3,-1)") == std::string::npos) continue;
    const auto x = numbers(l, 46);
    const Vec3 p = cell.frac({x.at(0), x.at(1), x.at(2)});
    const vq::topology::CriticalPoint* match = nullptr;
    for (const auto* cp : bonds) {
      const Vec3 q = cell.frac({cp->cpxyz[0] * kA0, cp->cpxyz[1] * kA0, cp->cpxyz[2] * kA0});
      if (separation(cell, p, q) < 0.001) match = cp;
    }
    ASSERT_NE(match, nullptr) << l;
    ++matched;
    const double rho = match->rho / std::pow(kA0, 3), lap = match->second / std::pow(kA0, 5);
    EXPECT_NEAR(rho, x.at(3), 1e-4) << l;
    EXPECT_NEAR(lap, x.at(4) + x.at(5) + x.at(6), 1e-4) << l;
  }
  EXPECT_EQ(matched, 18);
}

}  // namespace
