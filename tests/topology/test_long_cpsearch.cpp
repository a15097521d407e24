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

// Fractional coordinates from Cartesian (Angstrom) with the cell's vectors
// as the listing gives them (one line per vector).
struct Cell {
  std::array<Vec3, 3> a{};
  Vec3 frac(const Vec3& x) const {
    // a is upper triangular in its transpose here (a along x, b along y):
    // solve column by column.
    const double c = x[2] / a[2][2];
    const double b = (x[1] - c * a[2][1]) / a[1][1];
    const double f = (x[0] - b * a[1][0] - c * a[2][0]) / a[0][0];
    return {f, b, c};
  }
  double length(const Vec3& d) const {
    Vec3 x{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) x[j] += d[i] * a[i][j];
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  }
};

Cell cell_of(const std::string& listing) {
  const auto l = lines(listing.substr(listing.find(" DIRECT SPACE LATTICE VECTOR COMPONENTS (ANGSTROMS)")));
  Cell c;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto v = numbers(l.at(i + 1));
    c.a[i] = {v.at(0), v.at(1), v.at(2)};
  }
  return c;
}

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
