// The shipped example as the README runs it: vqset on thpp's SHELX files,
// then vqfit with spherical atoms and with a kappa refinement, each stage
// converging; the kappa refinement fits the data better than spherical atoms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "../../common/scratch_dir.hpp"
#include "../../refine/run_program.hpp"

namespace {

// The number after `key` in the residuals of a listing.
double residual(const std::string& listing, const std::string& key) {
  const std::size_t at = listing.rfind(key);
  if (at == std::string::npos) return -1.0;
  std::istringstream in(listing.substr(at + key.size()));
  std::string eq;
  double v = -1.0;
  in >> eq >> v;
  return v;
}

class Example : public vqtest::ScratchDir {};

TEST_F(Example, ThppSetUpAndTwoStagesOfRefinement) {
  ::setenv("VQ_BIN", VQ_BIN_DIR, 1);
  ::setenv("VQ_EXAMPLE_DIR", (dir_ / "run").c_str(), 1);
  const auto r = vqtest::run_program(std::string(VQ_SOURCE_DIR) + "/tools/example.sh", {});
  ::unsetenv("VQ_BIN");
  ::unsetenv("VQ_EXAMPLE_DIR");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"),
            std::string::npos);
  EXPECT_NE(r.out.find(" >>> The spherical-atom refinement converged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" >>> The kappa refinement converged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  R{ F } ="), std::string::npos);

  const std::string spherical = get("run/vq_fit_spherical.out");
  const std::string kappa = get("run/vq_fit.out");
  const double wr_spherical = residual(spherical, "Rw{F^2}");
  const double wr_kappa = residual(kappa, "Rw{F^2}");
  EXPECT_GT(wr_spherical, 0.0);
  EXPECT_LT(wr_kappa, wr_spherical - 0.005);
  EXPECT_LT(residual(kappa, "R{ F }"), residual(spherical, "R{ F }"));
}

}  // namespace
