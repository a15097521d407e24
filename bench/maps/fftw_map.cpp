// FFTW's Hermitian-to-real 3D transform of an n x n x n map (one thread),
// the peer of vqrsd's two-pass synthesis: plan, execute, peak memory.
//   bench_rsd_fftw [n = 200]
#include <fftw3.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time summed over all threads of the process, so a transform that ran on several
// threads would show more CPU than wall time.
double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  // Hermitian symmetry lets the last dimension keep only n/2 + 1 values: n = 200 needs 200 x 200 x
  // 101 = 4,040,000 complex inputs. Widening each factor first keeps the product out of int range
  // limits.
  const std::size_t half = std::size_t(n) * std::size_t(n) * std::size_t(n / 2 + 1);
  fftw_complex* in = fftw_alloc_complex(half);
  double* out = fftw_alloc_real(std::size_t(n) * std::size_t(n) * std::size_t(n));
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto fill = [&] {
    for (std::size_t i = 0; i < half; ++i) {
      in[i][0] = u(rng);
      in[i][1] = u(rng);
    }
  };
  // ESTIMATE goes first because MEASURE leaves wisdom in the process that a later plan of the same
  // shape would reuse.
  for (unsigned flags : {FFTW_ESTIMATE, FFTW_MEASURE}) {
    auto t0 = std::chrono::steady_clock::now();
    fftw_plan p = fftw_plan_dft_c2r_3d(n, n, n, in, out, flags);
    const double plan = seconds(t0);
    // Filled only after planning, since FFTW_MEASURE overwrites both arrays while it tries
    // algorithms.
    fill();
    double best = 1e30, best_cpu = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      const double c0 = cpu();
      t0 = std::chrono::steady_clock::now();
      fftw_execute(p);
      best = std::min(best, seconds(t0));
      best_cpu = std::min(best_cpu, cpu() - c0);
      fill();  // c2r overwrites its input
    }
    std::printf("FFTW c2r %d^3 %-8s plan %.3f s, transform %.3f s wall, %.3f s CPU (best of 3)\n", n,
                flags == FFTW_ESTIMATE ? "ESTIMATE" : "MEASURE", plan, best, best_cpu);
    fftw_destroy_plan(p);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB; the peak spans both planning modes.
  std::printf("FFTW peak resident memory %.1f MiB\n", double(ru.ru_maxrss) / 1024.0);
  fftw_free(in);
  fftw_free(out);
  return 0;
}
