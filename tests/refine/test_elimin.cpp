// Constraint elimination against numpy's SVD (elimin_reference.txt, written
// once by make_elimin_reference.py): rank, particular solution and the
// projector onto the null space, on systems with dependent rows, more rows
// than constrained variables and an all-zero matrix; the sparse copy of the
// basis against the dense one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/var.hpp"

namespace {

struct RefCase {
  std::string name;
  int nv = 0, ncon = 0;
  double ecut = 0;
  std::vector<std::vector<double>> q;
  std::vector<double> z, x0;
  int rank = 0;
  std::vector<std::vector<double>> proj;
};

std::vector<double> numbers(std::istringstream& in) {
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::vector<RefCase> load() {
  std::ifstream f(std::string(VQ_SOURCE_DIR) + "/tests/refine/elimin_reference.txt");
  std::vector<RefCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "case") {
      cases.emplace_back();
      in >> cases.back().name >> cases.back().nv >> cases.back().ncon >> cases.back().ecut;
    } else if (tag == "q") {
      cases.back().q.push_back(numbers(in));
    } else if (tag == "z") {
      cases.back().z = numbers(in);
    } else if (tag == "rank") {
      in >> cases.back().rank;
    } else if (tag == "x0") {
      cases.back().x0 = numbers(in);
    } else if (tag == "p") {
      cases.back().proj.push_back(numbers(in));
    }
  }
  return cases;
}

class Elimin : public vqtest::ModelDir {};

}  // namespace

TEST_F(Elimin, AgreesWithNumpy) {
  const auto cases = load();
  ASSERT_EQ(cases.size(), 5u);
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.name);
    make(3, 0, 2, 1);
    m.deriv.creatematrix(std::max(c.nv, c.ncon), 3, 2);
    for (int i = 1; i <= c.ncon; ++i) {
      for (int j = 1; j <= c.nv; ++j) m.deriv.amtmp(i, j) = c.q[std::size_t(i - 1)][std::size_t(j - 1)];
      m.con0.zco(i) = c.z[std::size_t(i - 1)];
    }
    int ncon = c.ncon;
    vq::refine::elimin(m, c.nv, c.ecut, c.name == "identical", ncon);
    EXPECT_EQ(ncon, c.rank);
    const int k = c.nv - c.rank;
    for (int i = 1; i <= c.nv; ++i) {
      EXPECT_NEAR(m.con0.zco(i), c.x0[std::size_t(i - 1)], 1e-12) << i;
      EXPECT_EQ(m.deriv.derb(i), m.con0.zco(i));
      for (int j = 1; j <= c.nv; ++j) {
        double p = 0.0, o = 0.0;
        for (int t = 1; t <= k; ++t) p += m.con0.ami(i, t) * m.con0.ami(j, t);
        EXPECT_NEAR(p, c.proj[std::size_t(i - 1)][std::size_t(j - 1)], 1e-12) << i << "," << j;
        if (i <= k && j <= k) {
          for (int t = 1; t <= c.nv; ++t) o += m.con0.ami(t, i) * m.con0.ami(t, j);
          EXPECT_NEAR(o, i == j ? 1.0 : 0.0, 1e-12);
        }
      }
    }
    // Reciprocal singular values after the cut ones, ascending values.
    for (int j = 1; j <= k; ++j) EXPECT_EQ(m.deriv.dera(j), 0.0);
    for (int j = k + 2; j <= c.nv; ++j) EXPECT_GE(m.deriv.dera(j - 1), m.deriv.dera(j));
    // Q x0 = z for consistent systems.
    if (c.name != "zero")
      for (int i = 1; i <= c.ncon; ++i) {
        double s = 0.0;
        for (int j = 1; j <= c.nv; ++j) s += c.q[std::size_t(i - 1)][std::size_t(j - 1)] * m.con0.zco(j);
        EXPECT_NEAR(s, c.z[std::size_t(i - 1)], 1e-12);
      }
    // The sparse copy holds the same basis.
    const auto& sqm = m.con0.sqm;
    const auto& icop = m.con0.icop;
    EXPECT_EQ(icop(1), c.nv + 2);
    for (int i = 1; i <= c.nv; ++i) {
      std::vector<double> row(std::size_t(c.nv) + 1, 0.0);
      row[std::size_t(i)] = sqm(i);
      for (int pos = icop(i); pos < icop(i + 1); ++pos) row[std::size_t(icop(pos))] = sqm(pos);
      for (int j = 1; j <= c.nv; ++j)
        EXPECT_NEAR(row[std::size_t(j)], std::abs(m.con0.ami(i, j)) >= 1e-9 || i == j ? m.con0.ami(i, j) : 0.0,
                    0.0);
    }
    const std::string out = listing();
    EXPECT_NE(out.find("  Rank of Q =" + std::string(5 - std::to_string(c.rank).size(), ' ') + std::to_string(c.rank)),
              std::string::npos)
        << out;
    if (c.name == "identical") {
      EXPECT_NE(out.find("   * * * Linearly dependent constraints * * *\n            2 constraints are reduced to    1\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("  Matrix of Constraints   Q(   2,   5)"), std::string::npos);
      EXPECT_NE(out.find("  V matrix (   5,   4)"), std::string::npos);
    }
    m = vq::refine::Model();
    vq::units().close_all();
  }
}

// A dense null space (one constraint on 40 variables, of a model created
// for 100 and two constraints) fills a sparse store made for it: every
// element of the basis is kept, the last position is the store's last.
TEST_F(Elimin, SparseStoreTakesADenseBasis) {
  make(3, 0, 2, 1);
  m.deriv.creatematrix(40, 3, 2);
  for (int j = 1; j <= 40; ++j) m.deriv.amtmp(1, j) = 1.0;
  m.con0.zco(1) = 1.0;
  int ncon = 1;
  vq::refine::elimin(m, 40, 1e-12, false, ncon);
  EXPECT_EQ(ncon, 1);
  const auto& icop = m.con0.icop;
  std::size_t kept = 0;
  for (int i = 1; i <= 40; ++i)
    for (int j = 1; j <= 40; ++j) kept += i != j && std::abs(m.con0.ami(i, j)) >= 1e-9;
  EXPECT_GT(kept, 39u * 39u / 2);
  EXPECT_EQ(std::size_t(icop(41) - 1), m.con0.sqm.size());
  EXPECT_EQ(m.con0.sqm.size(), 41 + kept);
}
