// vqwnum's atom-centred quadrature.
#include "wavefunction/quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "wavefunction/vqwana.hpp"

namespace vq::wave {

namespace {

constexpr std::array<int, 32> grid_sizes = {6,   14,  26,   38,   50,   74,   86,   110,  146,  170,  194,
                                            230, 266, 302,  350,  434,  590,  770,  974,  1202, 1454, 1730,
                                            2030, 2354, 2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810};

// Bragg-Slater radii (angstrom) of Z 1 to 52 as the radial map uses them; 0:
// none (helium).  J. C. Slater, J. Chem. Phys. 41, 3199 (1964).
constexpr std::array<double, 53> bragg_slater = {
    0.0,                                                            // (unused)
    0.25, 0.0,                                                      // H, He
    1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50, 0.50,                 // Li-Ne
    1.80, 1.50, 1.25, 1.10, 1.00, 1.00, 1.00, 1.00,                 // Na-Ar
    2.20, 1.80, 1.60, 1.40, 1.35, 1.40, 1.40, 1.40, 1.35, 1.35,     // K-Co
    1.35, 1.35, 1.30, 1.25, 1.15, 1.15, 1.15, 1.15,                 // Ni-Kr
    2.35, 2.00, 1.80, 1.55, 1.45, 1.45, 1.35, 1.30, 1.35, 1.40,     // Rb-Pd
    1.60, 1.55, 1.55, 1.45, 1.45, 1.40,                             // Ag-Te
};

// Treutler-Ahlrichs M4 scales xi of Z 1 to 36 (Table of Treutler and Ahlrichs 1995).
constexpr std::array<double, 37> ta_xi = {
    0.0,                                                            // (unused)
    0.8, 0.9,                                                       // H, He
    1.8, 1.4, 1.3, 1.1, 0.9, 0.9, 0.9, 0.9,                         // Li-Ne
    1.4, 1.3, 1.3, 1.2, 1.1, 1.0, 1.0, 1.0,                         // Na-Ar
    1.5, 1.4, 1.3, 1.2, 1.2, 1.2, 1.2, 1.2, 1.2, 1.1,               // K-Ni
    1.1, 1.1, 1.1, 1.0, 0.9, 0.9, 0.9, 0.9,                         // Cu-Kr
};

// s(mu) of Becke's cell function: three smoothing steps f(t) = (3 t - t^3) / 2.
double becke_s(double mu) {
  for (int i = 0; i < 3; ++i) mu = (1.5 - 0.5 * mu * mu) * mu;
  return 0.5 * (1.0 - mu);
}

}  // namespace

int lebedev_check(int n) {
  for (const int s : grid_sizes) {
    if (n <= s) return s;
  }
  return grid_sizes.back();
}

double sbradius(int z) {
  if (z <= 0 || z == 2) vqexit(ff::format("(a,i0)", "Bragg-Slater radius is not available for element N=", z));
  if (z == 1) return bragg_slater[1] / bohr;
  if (z > 52) return 0.70 / bohr;
  return bragg_slater[std::size_t(z)] / bohr / 2.0;
}

double getalpha(int z) {
  switch (z) {
    case 3: case 4: case 11: case 12: case 19: case 20: return 7.0;
    default: return z > 30 ? 7.0 : 5.0;
  }
}

double zetam4(int z) {
  if (z > 36) return 1.5;
  if (z < 1) vqexit(ff::format("(' ZetaM4 :: element number ',i4,' is not supported !')", z));
  return ta_xi[std::size_t(z)];
}

RadialPoint map_radial(int iqt, double x, double w, double bragg, double xi, double alpha) {
  RadialPoint p;
  switch (iqt) {
    case 1:  // Becke: r = R (1 + x) / (1 - x)
      p.r = bragg * (1.0 + x) / (1.0 - x);
      p.w = 2.0 * bragg * w / ((1.0 - x) * (1.0 - x));
      break;
    case 2: {  // Treutler-Ahlrichs M4, exponent 0.6
      const double ln2 = 0.6931471805599453;
      const double l = std::log(2.0 / (1.0 - x));
      p.r = xi / ln2 * std::pow(1.0 + x, 0.6) * l;
      p.w = (1.0 / ((1.0 - x) * l) + 0.6 / (1.0 + x)) * (w * p.r);
      break;
    }
    case 3:  // Mura-Knowles: r = -alpha x, x = ln(1 - t^3)
      p.r = -alpha * x;
      p.w = alpha * alpha * alpha * w / ((alpha * x) * (alpha * x));
      break;
    default:
      vqexit(" Quad3DInt:: Unknown radial quadrature type");
  }
  return p;
}

double rdist(const Vec3& a, const Vec3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

BeckePartition::BeckePartition(const std::vector<QuadCentre>& centres) {
  const std::size_t n = centres.size();
  for (const QuadCentre& c : centres) centres_.push_back(c.r);
  rab_.assign(n * n, 0.0);
  inv_rab_.assign(n * n, 0.0);
  d_.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double r = rdist(centres_[i], centres_[j]);
      rab_[i * n + j] = r;
      if (i == j) continue;
      // Becke's cell boundary between two centres at one place is undefined.
      if (r == 0.0)
        vqexit(ff::format("(a,i0,a,a,a,i0,a,a,a)", " Centres ", long(i + 1), " (", trimmed(centres[i].name), ") and ",
                          long(j + 1), " (", trimmed(centres[j].name),
                          ") lie at one place (distance 0 bohr): the Becke partition IPART3D 1 needs distinct centres"));
      inv_rab_[i * n + j] = 1.0 / r;
    }
  }
}

double BeckePartition::cell(std::size_t i) const {
  const std::size_t n = centres_.size();
  double p = 1.0;
  for (std::size_t j = 0; j < n && p != 0.0; ++j) {
    if (j != i) p *= becke_s((d_[i] - d_[j]) * inv_rab_[i * n + j]);
  }
  return p;
}

double BeckePartition::weight(int a, const Vec3& p) {
  const std::size_t n = centres_.size();
  if (n == 1) return 1.0;
  for (std::size_t j = 0; j < n; ++j) d_[j] = rdist(p, centres_[j]);
  const double own = cell(std::size_t(a));
  // A point deep in another cell has no share here: the other cells need
  // not be computed.
  if (own == 0.0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += i == std::size_t(a) ? own : cell(i);
  return sum == 0.0 ? 0.0 : own / sum;
}

void quad3dint(const QuadPar& q, const std::vector<QuadCentre>& centres, std::span<const int> ninta,
               Partition& partition, Integrand& fn, std::span<double> result) {
  std::fill(result.begin(), result.end(), 0.0);
  if (q.iqt < 1 || q.iqt > 3) vqexit(" Quad3DInt:: Unknown radial quadrature type");
  if (q.nr > max_radial_points)
    vqexit(ff::format("(a,i0,a,i0,a)", " NR = ", q.nr, ": the radial rules hold at most ", max_radial_points,
                      " points"));
  const RadialRule rule = radial_rule(q.iqt, q.nr);
  const SphereGrid grid = lebedev(q.nom);
  const double four_pi = 4.0 * 3.141592653589793;

  for (const int a : ninta) {
    const QuadCentre& c = centres[std::size_t(a)];
    // Nearest integer, halves away from zero.
    const int z = int(std::lround(c.charge));
    const double bragg = sbradius(z);
    const double xi = zetam4(z);
    const double alpha = getalpha(z);
    for (std::size_t i = 0; i < rule.x.size(); ++i) {
      const RadialPoint rp = map_radial(q.iqt, rule.x[i], rule.w[i], bragg, xi, alpha);
      const double shell = rp.w * four_pi * rp.r * rp.r;
      for (std::size_t k = 0; k < grid.u.size(); ++k) {
        const Vec3 p{c.r[0] + rp.r * grid.u[k][0], c.r[1] + rp.r * grid.u[k][1], c.r[2] + rp.r * grid.u[k][2]};
        const double share = partition.weight(a, p);
        if (share == 0.0) continue;
        fn.add(p, grid.w[k] * share * shell, result);
      }
    }
  }
}

// ---------------------------------------------------------------- shared grids
// The one-dimensional rules and the angular grids are those of the
// properties program's integration library.

RadialRule radial_rule(int iqt, int n) {
  if (iqt < 1 || iqt > 3) vqexit(" Quad3DInt:: Unknown radial quadrature type");
  RadialRule r;
  if (n <= 0) return r;
  throw Error("radial rules: not yet linked");
}

SphereGrid lebedev(int n) {
  if (std::find(grid_sizes.begin(), grid_sizes.end(), n) == grid_sizes.end())
    vqexit(" Fatal error in LEBEDEV quadrature");
  throw Error("Lebedev grids: not yet linked");
}

}  // namespace vq::wave
