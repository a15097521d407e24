// vqfit: multipole refinement against structure factors.
#include <cstdlib>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/interrupt.hpp"
#include "refine/vqfit.hpp"

// OpenBLAS's thread control, present only when the BLAS is OpenBLAS.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

int main(int argc, char** argv) {
  // The normal matrix grows by rank-k updates of a few dozen reflections;
  // threads cost more than they give at that size (a thpp cycle takes four
  // times as long with eight of them).  OPENBLAS_NUM_THREADS still decides
  // when it is set.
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
