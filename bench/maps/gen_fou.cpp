// A Fourier file and master file for timing vqrsd: a cubic cell of edge a
// in P2_1/c, random map coefficients for every h k l with k, l >= 0 up to
// sin(theta)/lambda 2 (the default limit), grid step `step`, grid file on.
//   bench_rsd_gen <dir> [a = 20] [step = 0.1]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_rsd_gen <dir> [a] [step]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const double a = argc > 2 ? std::atof(argv[2]) : 20.0;
  const double step = argc > 3 ? std::atof(argv[3]) : 0.1;
  std::ofstream mas(dir + "/vq.mas");
  mas << "TITLE benchmark\nCELL " << a << " " << a << " " << a << " 90 90 90\nWAVE 0.71073\nLATT C P\n"
      << "SYMM -X, 1/2+Y, 1/2-Z\n   MODULE *VQRSD\nSELECT *fobs *fmod1 fmod2 snlmin 0. snlmax 2. sig 3. phase 0.\n"
      << "SELECT gridsize " << step << " scale 1. npeak 10 nhole 10 neutron *gridf peakf\nEND VQRSD\n";
  std::ofstream fou(dir + "/vq.fou", std::ios::binary);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  long n = 0;
  auto put = [&](int h, int k, int l, float fobs, float phase, float a1, float b1) {
    const std::int32_t len = 40;
    const std::int32_t hkl[3] = {h, k, l};
    const float v[7] = {fobs, 0.01f * fobs, phase, a1, b1, a1, b1};
    fou.write(reinterpret_cast<const char*>(&len), 4);
    fou.write(reinterpret_cast<const char*>(hkl), 12);
    fou.write(reinterpret_cast<const char*>(v), 28);
    fou.write(reinterpret_cast<const char*>(&len), 4);
    ++n;
  };
  put(0, 0, 0, 1000.0f, 0.0f, 1000.0f, 0.0f);
  const int m = int(4.0 * a);  // sin(theta)/lambda = |h| / (2 a) <= 2
  for (int h = -m; h <= m; ++h) {
    for (int k = 0; k <= m; ++k) {
      for (int l = 0; l <= m; ++l) {
        if ((h == 0 && k == 0 && l == 0) || double(h * h + k * k + l * l) > double(m) * m) continue;
        const float f = 1.0f + 50.0f * u(rng) * u(rng);
        put(h, k, l, f, 6.2831855f * u(rng), f * (0.9f + 0.2f * u(rng)), 0.1f * f * (u(rng) - 0.5f));
      }
    }
  }
  std::printf("%ld Fourier records, cell %.1f A, grid step %.3f A\n", n, a, step);
  return 0;
}
