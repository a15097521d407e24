// vqfit: multipole refinement against structure factors.
#include <cstdlib>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/interrupt.hpp"
#include "refine/vqfit.hpp"

// OpenBLAS's thread control, present only when the BLAS is OpenBLAS.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

int main(int argc, char** argv) {
  // The normal equations set OpenBLAS's threads for each of their calls
  // (refine/blas.hpp); any other call runs on one thread unless
  // OPENBLAS_NUM_THREADS says otherwise.
  if (openblas_set_num_threads != nullptr && std::getenv("OPENBLAS_NUM_THREADS") == nullptr)
    openblas_set_num_threads(1);
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    // An interrupt ends the run after the current cycle, with that cycle's
    // final results (vqfit.cpp).
    vq::catch_interrupts(vq::InterruptMode::after_the_step);
    vq::refine::Model model;
    return vq::refine::run_vqfit(model);
  });
}
