// One refinement cycle of gen30, the generated multipole set-up of the
// refinement benchmarks (30 atoms to l = 4, 984 variables, 50 000
// reflections, a charge constraint; parameters without derivatives switch
// the solution to diagonalisation with the eigenvalue cut): the shifts and
// standard uncertainties agree within 1e-8 relative and the final R factors
// within 2e-7 with the figures committed in tests/refine/data, which the
// refinement gave with its earlier hand-written solution, whichever
// BLAS/LAPACK does the algebra; and every file of the run is the same on one
// and on eight threads (its normal matrix is built on the threads).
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
  // The BLAS/LAPACK sums in their own order, and this matrix carries their
  // rounding far into the solution: the eigenvalue cut (EIGCUT 1e-9) lets
  // its condition number reach 1e9, so two sound solutions may differ by up
  // to some 1e9 x 2.2e-16 = 2e-7 relative.  Seen against the committed
  // figures, the largest difference of a shift (relative to the larger of
  // shift and su) and of a su:
  //   Debian's reference BLAS/LAPACK              1.5e-9   2.4e-10
  //   OpenBLAS Haswell, Zen                       1.5e-10  2.5e-11
  //   OpenBLAS SkylakeX, Cooperlake               1.6e-10  2.4e-11
  //   OpenBLAS Sandybridge                        3.0e-10  2.8e-11
  // Both are held to 1e-8, well clear of the rounding seen and still far
  // below what a fault in the derivatives or the solution moves them.
  // The data are made up: the cycle takes R{F} from 0.87 to 1.2e8, as if R
  // grew exponentially with the shifts, so a relative change e of the
  // shifts moves the R factors by up to ln(1.2e8 / 0.87) e = 19 e (seen:
  // 11 e to 19 e, at most 2.6e-8 with the reference libraries): 2e-7.
  vqtest::expect_fit_figures("gen30", f, 1e-8, "gen30 (bench/refine/multipole_setup.sh 30 50000 0.81), one cycle",
                             2e-7);
}

TEST_F(Gen30, SameOnOneAndEightThreads) {
  ::unsetenv("OPENBLAS_NUM_THREADS");  // the normal matrix on OMP_NUM_THREADS threads
  const auto one = vqtest::refine_with("BENCH", "1"), eight = vqtest::refine_with("BENCH", "8");
  EXPECT_TRUE(one.count("vq.res") && one.count("vq.fco"));
  vqtest::expect_same(one, eight);
}

}  // namespace
