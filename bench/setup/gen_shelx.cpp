// Writes shelx.ins and shelx.hkl for the set-up benchmark into a directory:
// a monoclinic structure of natoms atoms (C, N, O, H; anisotropic with '='
// continuations, riding hydrogens, free variables) and nref reflections in
// the 32-column layout with four batches.  No two atoms (nor an atom and a
// symmetry image) stand closer than 0.55 A, as the set-up refuses atoms on
// one site; up to 260 atoms take the positions of a fixed sequence in the
// cell (12.345 14.567 16.789, beta 101.23), more a grid in a cell grown to
// hold them.
//
//   bench_setup_gen <dir> [nref = 1000000] [natoms = 200]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_setup_gen <dir> [nref] [natoms]\n");
    return 1;
  }
  const std::string dir = argv[1];
  const long nref = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int natoms = argc > 3 ? std::atoi(argv[3]) : 200;

  FILE* ins = std::fopen((dir + "/shelx.ins").c_str(), "w");
  if (ins == nullptr) return 1;
  // More than 260 atoms get a larger cell, so that they find room.
  const double grow = natoms > 260 ? std::cbrt(natoms / 260.0) : 1.0;
  const double a = 12.345 * grow, b = 14.567 * grow, c = 16.789 * grow, beta = 101.23 * 3.14159265358979 / 180;
  std::fprintf(ins, "TITL bench\nCELL 0.71073 %.3f %.3f %.3f 90 101.23 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\n", a, b, c);
  std::fprintf(ins, "LATT 1\nSYMM -X,0.5+Y,0.5-Z\nSFAC C H N O\nUNIT 40 40 8 8\nFVAR 0.5 0.7\nBASF 1.1 0.9 1.05\n");
  const char* names[4] = {"C", "H", "N", "O"};
  // The distance between two positions and the P2_1/c images of the second
  // (to the nearest lattice translation): the set-up refuses atoms closer
  // than 0.5 A, so a position that comes closer to an atom before it is
  // passed over for the next one of the sequence.
  const auto apart = [&](const double* p, const double* q, bool self) {
    const double img[4][3] = {{q[0], q[1], q[2]}, {-q[0], 0.5 + q[1], 0.5 - q[2]}, {-q[0], -q[1], -q[2]},
                              {q[0], 0.5 - q[1], 0.5 + q[2]}};
    double best = 1e9;
    for (int o = self ? 1 : 0; o < 4; ++o) {
      const double* m = img[o];
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = p[k] - m[k] - std::round(p[k] - m[k]);
      const double x = a * d[0] + c * std::cos(beta) * d[2], y = b * d[1], z = c * std::sin(beta) * d[2];
      best = std::min(best, std::sqrt(x * x + y * y + z * z));
    }
    return best;
  };
  // Beyond 260 atoms a grid of about 1.3 A in the asymmetric unit
  // (0.03 <= y <= 0.22) keeps them apart at once.
  const int nx = int(10 * grow), ny = int(std::ceil(2 * grow)), nz = int(std::ceil(13 * grow + 1));
  std::vector<std::array<double, 3>> placed;
  long next = 1;
  for (int i = 1; i <= natoms; ++i) {
    std::array<double, 3> pos{};
    if (natoms > 260) {
      const int g = i - 1;
      pos = {(g % nx + 0.5) / nx, 0.03 + 0.19 * ((g / nx) % ny) / std::max(ny - 1, 1), (g / (nx * ny) % nz + 0.5) / nz};
    } else {
      for (;; ++next) {
        pos = {std::fmod(0.137 * next, 1.0), std::fmod(0.291 * next, 1.0), std::fmod(0.073 * next, 1.0)};
        bool free = true;
        for (const auto& q : placed) free = free && apart(pos.data(), q.data(), false) >= 0.55;
        if (free && apart(pos.data(), pos.data(), true) >= 0.55) break;
      }
      ++next;
      placed.push_back(pos);
    }
    const double x = pos[0], y = pos[1], z = pos[2];
    if (i % 4 == 2) {
      std::fprintf(ins, "H%d 2 %.5f %.5f %.5f 11.00000 -1.2\n", i, x, y, z);
    } else {
      const int t = i % 4 == 0 ? 4 : (i % 4 == 3 ? 3 : 1);
      std::fprintf(ins, "%s%d %d %.5f %.5f %.5f 11.00000 0.02%03d 0.021 0.019 =\n  0.001 -0.002 0.0005\n", names[t - 1], i,
                   t, x, y, z, i % 1000);
    }
  }
  std::fprintf(ins, "HKLF 4\nEND\n");
  std::fclose(ins);

  FILE* hkl = std::fopen((dir + "/shelx.hkl").c_str(), "w");
  if (hkl == nullptr) return 1;
  long n = 0;
  for (int h = -60; h <= 60 && n < nref; ++h) {
    for (int k = -60; k <= 60 && n < nref; ++k) {
      for (int l = -60; l <= 60 && n < nref; ++l, ++n) {
        const double f = 1000.0 / (1.0 + h * h + k * k + l * l) + 0.5 * (n % 7);
        std::fprintf(hkl, "%4d%4d%4d%8.2f%8.2f%4ld\n", h, k, l, f, 0.05 + 0.01 * (n % 13), 1 + n % 4);
      }
    }
  }
  std::fprintf(hkl, "%4d%4d%4d%8.2f%8.2f%4d\n", 0, 0, 0, 0.0, 0.0, 0);
  std::fclose(hkl);
  std::printf("%s: %d atoms, %ld reflections\n", dir.c_str(), natoms, n);
  return 0;
}
