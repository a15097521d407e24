// One refinement cycle of gen30, the generated multipole set-up of the
// refinement benchmarks (30 atoms to l = 4, 984 variables, 50 000
// reflections, a charge constraint; parameters without derivatives switch
// the solution to diagonalisation with the eigenvalue cut): the shifts and
// standard uncertainties agree within 1e-9 relative and the final R factors
// within 1e-8 with the figures committed in tests/refine/data, which the
// refinement gave with its earlier hand-written solution; and every file of
// the run is the same on one and on eight threads (its normal matrix is
// built on the threads).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../common/scratch_dir.hpp"
#include "fit_figures.hpp"
#include "run_program.hpp"
#include "thread_runs.hpp"

namespace {

class Gen30 : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    // The benchmarks' own set-up script, with the generator and vqseteng of this build.
    const std::string script = std::string(VQ_SOURCE_DIR) + "/bench/refine/multipole_setup.sh";
    const std::string build = std::filesystem::path(VQ_BIN_DIR).parent_path().string();
    const auto s =
        vqtest::run_program("/bin/bash", {"-c", ". \"$0\" && multipole_setup \"$1\" 30 50000 0.81", script, build});
    ASSERT_EQ(s.status, 0) << s.out;
  }
};

TEST_F(Gen30, FiguresOfOneCycle) {
  const auto f = vqtest::fit_in_process("BENCH");
  ASSERT_EQ(f.shift.size(), 984u);
  // The data are made up: the cycle's shifts take R{F} from 0.87 to 1.2e8,
  // and R factors of such a model magnify the rounding of the shifts (two
  // solutions that differ only in the order of LAPACK's sums give R factors
  // 1e-10 apart).
  vqtest::expect_fit_figures("gen30", f, 1e-9, "gen30 (bench/refine/multipole_setup.sh 30 50000 0.81), one cycle",
                             1e-8);
}

TEST_F(Gen30, SameOnOneAndEightThreads) {
  ::unsetenv("OPENBLAS_NUM_THREADS");  // the normal matrix on OMP_NUM_THREADS threads
  const auto one = vqtest::refine_with("BENCH", "1"), eight = vqtest::refine_with("BENCH", "8");
  EXPECT_TRUE(one.count("vq.res") && one.count("vq.fco"));
  vqtest::expect_same(one, eight);
}

}  // namespace
