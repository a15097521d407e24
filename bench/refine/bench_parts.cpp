// One refinement cycle of vqfit on a prepared set-up, its parts timed apart
// on the wall clock, beside the library calls of the same sizes:
//   input stage; structure factors + derivatives; weights and rows; the
//   normal matrix (matset); the solution (solve);
//   dsyrk of the same shape (n variables, all rows of the pass, in blocks
//   of 512 rows) on 1 and on 8 OpenBLAS threads; dsyevd (eigenvalues and
//   eigenvectors) of the same order on the pass's normal matrix and the
//   back-transformation V D V^t as a dsyrk of order n, on 1 and 8 threads.
// The cycle runs as vqfit runs it: cal_threads() threads for the structure
// factors and the normal matrix, LAPACK on one thread unless
// OPENBLAS_NUM_THREADS says otherwise.
//
//   bench_refine_parts <cid>     (in the set-up's directory; run_parts_bench.sh)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cycle_setup.hpp"
#include "refine/blas.hpp"
#include "refine/solve.hpp"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

std::string load() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// am (n x n, lower triangle) += a a^T for the n x rows matrix a, in calls
// of at most 512 rows, on `threads` OpenBLAS threads; seconds.
double dsyrk_time(int n, long rows, int threads) {
  const int block = 512;
  std::vector<double> a(std::size_t(n) * block), c(std::size_t(n) * std::size_t(n), 0.0);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& x : a) x = u(gen);
  const double one = 1.0;
  vq::refine::BlasThreads t(threads);
  const auto t0 = Clock::now();
  for (long done = 0; done < rows; done += block) {
    const int k = int(std::min<long>(block, rows - done));
    dsyrk_("L", "N", &n, &k, &one, a.data(), &n, &one, c.data(), &n, 1, 1);
  }
  return seconds_since(t0);
}

// dsyevd with eigenvectors on a copy of the symmetric matrix am (lower
// triangle, leading dimension ld), then V |1/lambda| V^t as a dsyrk;
// seconds of each.
void eigen_time(const std::vector<double>& am, int n, int ld, int threads, double& teig, double& tback) {
  std::vector<double> a(std::size_t(n) * std::size_t(n)), w(std::size_t(n) + 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a[std::size_t(j) * std::size_t(n) + std::size_t(i)] =
          i >= j ? am[std::size_t(j) * std::size_t(ld) + std::size_t(i)] : am[std::size_t(i) * std::size_t(ld) + std::size_t(j)];
  vq::refine::BlasThreads t(threads);
  int info = 0, lwork = -1, liwork = -1, isize = 0;
  double size = 0.0;
  dsyevd_("V", "L", &n, a.data(), &n, w.data(), &size, &lwork, &isize, &liwork, &info, 1, 1);
  lwork = int(size);
  liwork = isize;
  std::vector<double> work(std::size_t(lwork) + 0);
  std::vector<int> iwork(std::size_t(liwork) + 0);
  auto t0 = Clock::now();
  dsyevd_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  teig = seconds_since(t0);
  std::vector<double> c(std::size_t(n) * std::size_t(n));
  const double one = 1.0, zero = 0.0;
  t0 = Clock::now();
  for (int k = 0; k < n; ++k) {
    const double s = w[std::size_t(k)] != 0.0 ? 1.0 / std::sqrt(std::abs(w[std::size_t(k)])) : 0.0;
    for (int i = 0; i < n; ++i) a[std::size_t(k) * std::size_t(n) + std::size_t(i)] *= s;
  }
  dsyrk_("L", "N", &n, &n, &one, a.data(), &n, &zero, c.data(), &n, 1, 1);
  tback = seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_refine_parts <cid>\n");
    return 1;
  }
  const char* prog_args[] = {argv[0], argv[1], nullptr};
  vq::set_command_line(2, prog_args);
  std::printf("load at start: %s\n", load().c_str());
  Setup& s = setup();
  const auto t00 = Clock::now();
  if (!prepare_reporting()) return 1;
  const double tinput = seconds_since(t00);
  Model& m = s.m;
  const int threads = vq::refine::cal_threads(), algebra = vq::refine::lapack_threads();
  double tcal = 0, tpost = 0, tmat = 0;
  long nblocks = 0, nrows = 0;
  one_pass(s, threads, 64, tcal, tpost, tmat, nblocks, nrows);
  const int nv = s.nv, ld = m.deriv.nmat;
  const std::vector<double> am(m.deriv.am.flat().begin(), m.deriv.am.flat().begin() + std::ptrdiff_t(ld) * nv);

  int n = 0, nsing = 0;
  double sig = m.rfactors.sig;
  const int isolv = m.npar.isolv;
  auto t0 = Clock::now();
  vq::refine::solve(m, 1, n, nsing, sig, 0);
  const double tsolve = seconds_since(t0);

  std::printf("set-up %s: %d variables (%d constraints), %ld rows in %ld blocks of %d, SOLVE %d -> %d, %d cut\n",
              argv[1], nv, m.npar.ncon, nrows, nblocks, m.deriv_mat.iref_1, isolv, m.npar.isolv, nsing);
  std::printf("threads: structure factors and normal matrix %d, LAPACK (order 2048 and up) %d\n", threads, algebra);
  std::printf("cycle, wall seconds:\n");
  std::printf("  input stage                      %9.3f\n", tinput);
  std::printf("  structure factors + derivatives  %9.3f\n", tcal);
  std::printf("  weights and rows                 %9.3f\n", tpost);
  std::printf("  normal matrix (matset)           %9.3f  %7.1f GFlop/s\n", tmat,
              double(nv) * (nv + 1.0) * double(nrows) / tmat * 1e-9);
  std::printf("  solution (solve)                 %9.3f\n", tsolve);
  std::printf("  sum of the cycle's parts         %9.3f\n", tcal + tpost + tmat + tsolve);
  std::printf("library calls of the same sizes, wall seconds:\n");
  for (int t : {1, 8}) {
    const double ts = dsyrk_time(nv, nrows, t);
    double teig = 0.0, tback = 0.0;
    eigen_time(am, nv, ld, t, teig, tback);
    std::printf("  %d thread%s: dsyrk %9.3f (%6.1f GFlop/s)   dsyevd %8.3f   back-transformation %8.3f\n", t,
                t == 1 ? " " : "s", ts, double(nv) * (nv + 1.0) * double(nrows) / ts * 1e-9, teig, tback);
  }
  std::printf("load at end: %s\n", load().c_str());
  std::printf("peak resident memory: %.1f MiB\n", peak_rss_mib());
  return 0;
}
