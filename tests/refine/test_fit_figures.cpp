// One refinement cycle of thpp (Gauss-Jordan with conditioning, the shared
// N3/C3 site as constraints) and of the multipole round-trip model (plain
// Gauss-Jordan; kappa sets, Gram-Charlier terms, a special position): the
// shifts, standard uncertainties and final R factors agree within 1e-9
// relative with the figures committed in tests/refine/data, which the
// refinement gave with its earlier hand-written solution.  These matrices
// are well conditioned: with Debian's reference BLAS/LAPACK and OpenBLAS's
// kernel sets (Haswell, SkylakeX, Zen, Sandybridge, Cooperlake) the figures
// differ from the committed ones by at most 4e-12 (a shift of rtrip), so
// 1e-9 leaves a wide margin for any conforming library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../common/scratch_dir.hpp"
#include "fit_figures.hpp"
#include "roundtrip_data.hpp"
#include "thpp_setup.hpp"

namespace {

class FitFiguresTest : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    ::setenv("OMP_NUM_THREADS", "2", 1);
  }
  void TearDown() override {
    ::unsetenv("OMP_NUM_THREADS");
    vqtest::ScratchDir::TearDown();
  }
};

TEST_F(FitFiguresTest, Thpp) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 1"}, vqtest::thpp_shared_site}));
  const auto f = vqtest::fit_in_process("THPP");
  ASSERT_EQ(f.shift.size(), 153u);
  vqtest::expect_fit_figures("thpp", f, 1e-9, "thpp, one cycle, the N3/C3 site shared by CON lines");
}

TEST_F(FitFiguresTest, MultipoleRoundTrip) {
  vqtest::make_roundtrip_data(7);
  ASSERT_FALSE(HasFatalFailure());
  vqtest::replace_in("vq.mas", "CYCLE 15", "CYCLE 1");
  const auto f = vqtest::fit_in_process("RTRIP");
  ASSERT_GT(f.shift.size(), 150u);
  vqtest::expect_fit_figures("rtrip", f, 1e-9, "multipole round trip (seed 7), one cycle");
}

}  // namespace
