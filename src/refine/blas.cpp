// Thread count of the dense linear algebra (see blas.hpp).
#include "refine/blas.hpp"

#include <algorithm>
#include <cstdlib>


// OpenBLAS's thread control, present only when the BLAS is OpenBLAS.
extern "C" {
void openblas_set_num_threads(int) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

namespace vq::refine {

int lapack_threads() {
  if (const char* v = std::getenv("OPENBLAS_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && n > 0) return int(std::min(n, 1024L));
  }
  return 1;
}

BlasThreads::BlasThreads(int threads) {
  if (openblas_set_num_threads == nullptr || openblas_get_num_threads == nullptr) return;
  previous_ = openblas_get_num_threads();
  if (previous_ != threads) openblas_set_num_threads(std::max(1, threads));
}

BlasThreads::~BlasThreads() {
  if (previous_ > 0 && openblas_get_num_threads() != previous_) openblas_set_num_threads(previous_);
}

}  // namespace vq::refine
