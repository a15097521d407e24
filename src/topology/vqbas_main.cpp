// vqbas: topological analysis of the refined density in the crystal.
#include <cstdlib>
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "topology/vqbas.hpp"

// OpenBLAS's thread control, present only when the BLAS is OpenBLAS.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

int main(int argc, char** argv) {
  // The program's one LAPACK call solves a 64 x 64 system: idle threads
  // would only spin.  OPENBLAS_NUM_THREADS still decides when it is set.
  if (openblas_set_num_threads != nullptr && std::getenv("OPENBLAS_NUM_THREADS") == nullptr)
    openblas_set_num_threads(1);
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    auto run = std::make_unique<vq::topology::Vqbas>();
    return vq::topology::run_vqbas(*run);
  });
}
