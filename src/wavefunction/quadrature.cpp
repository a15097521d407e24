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
  // Each step is odd in mu and keeps -1, 0 and 1 fixed, so s falls from 1 through 0.5 to 0 and
  // s(-mu) = 1 - s(mu). For mu = 0.5 the steps give 0.6875, 0.8688 and 0.9753, hence s = 0.0123.
  for (int i = 0; i < 3; ++i) mu = (1.5 - 0.5 * mu * mu) * mu;
  return 0.5 * (1.0 - mu);
}

}  // namespace

int lebedev_check(int n) {
  // Takes the first listed size that holds n points, and the last one when n exceeds them all.
  // lebedev() accepts listed sizes only, so other requests have to be rounded here beforehand.
  for (const int s : integ::lebedev_sizes) {
    if (n <= s) return s;
  }
  return integ::lebedev_sizes.back();
}

double sbradius(int z) {
  // Helium has a 0 in the table, which would collapse the radial map, so it stops here along with
  // charges below 1.
  if (z <= 0 || z == 2) vqexit(ff::format("(a,i0)", "Bragg-Slater radius is not available for element N=", z));
  if (z == 1) return bragg_slater[1] / bohr;
  if (z > 52) return 0.70 / bohr;
  // The map uses half the tabulated radius, except for hydrogen, which keeps its full value; the
  // fixed 0.70 angstrom beyond Z = 52 is not halved either.
  return bragg_slater[std::size_t(z)] / bohr / 2.0;
}

double getalpha(int z) {
  switch (z) {
    case 3: case 4: case 11: case 12: case 19: case 20: return 7.0;
    default: return z > 30 ? 7.0 : 5.0;
  }
}

double zetam4(int z) {
  // Testing the upper end first gives heavy elements a common scale and keeps the index below
  // within the table.
  if (z > 36) return 1.5;
  if (z < 1) vqexit(ff::format("(' ZetaM4 :: element number ',i4,' is not supported !')", z));
  return ta_xi[std::size_t(z)];
}

integ::RadialRule radial_rule(int iqt, int nr) {
  // The same iqt must go to radial_grid(), since each rule is paired with its own map there.
  switch (iqt) {
    case 1: return integ::gauleg(nr);
    case 2: return integ::gaucheb(nr);
    case 3: return integ::emmk(nr);
    default: vqexit(" Quad3DInt:: Unknown radial quadrature type");
  }
}

integ::RadialGrid radial_grid(int iqt, const integ::RadialRule& rule, double bragg, double xi, double alpha) {
  switch (iqt) {
    case 1: return integ::becke_map(rule, bragg);
    case 2: return integ::m4_map(rule, xi);
    case 3: return integ::mura_knowles_map(rule, alpha);
    default: vqexit(" Quad3DInt:: Unknown radial quadrature type");
  }
}

integ::AngularGrid lebedev(int n) {
  if (std::find(integ::lebedev_sizes.begin(), integ::lebedev_sizes.end(), n) == integ::lebedev_sizes.end())
    vqexit(" Fatal error in LEBEDEV quadrature");
  return integ::ld(n);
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
  t_.assign(n, 0.0);
  cell_.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double r = rdist(centres_[i], centres_[j]);
      rab_[i * n + j] = r;
      // The diagonal of inv_rab_ stays 0, so a centre paired with itself gives mu = 0 in weight()
      // instead of a division by zero.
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

// Works in the members d_, t_ and cell_, so one object can serve only one call at a time. The
// centre a is 0-based, in the order given to the constructor.
double BeckePartition::weight(int a, const Vec3& p) {
  const std::size_t n = centres_.size();
  if (n == 1) return 1.0;
  for (std::size_t j = 0; j < n; ++j) d_[j] = rdist(p, centres_[j]);
  // The cell of a first: a point deep in another cell has no share here,
  // and the other cells need not be computed.
  const auto ua = std::size_t(a);
  // By the triangle inequality mu lies between -1 and 1, up to rounding. The entry for j = a is
  // 0.5 and is left out of the product below.
  for (std::size_t j = 0; j < n; ++j) t_[j] = becke_s((d_[ua] - d_[j]) * inv_rab_[ua * n + j]);
  double own = 1.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j != ua) own *= t_[j];
  }
  if (own == 0.0) return 0.0;
  // All cells, each pair once: s(mu_ji) = s(-mu_ij) = 1 - s(mu_ij).
  std::fill(cell_.begin(), cell_.end(), 1.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double* inv = inv_rab_.data() + i * n;
    for (std::size_t j = i + 1; j < n; ++j) t_[j] = becke_s((d_[i] - d_[j]) * inv[j]);
    // The earlier rows have already multiplied the factors of all centres before i into cell_[i];
    // this row adds those after i.
    double pi = cell_[i];
    for (std::size_t j = i + 1; j < n; ++j) {
      pi *= t_[j];
      cell_[j] *= 1.0 - t_[j];
    }
    cell_[i] = pi;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += cell_[i];
  // Two centres, with p a quarter of the way from a to the other: mu = -0.5, the cells are 0.9877
  // and 0.0123, and the weight is 0.9877.
  return sum == 0.0 ? 0.0 : cell_[ua] / sum;
}

void quad3dint(const QuadPar& q, const std::vector<QuadCentre>& centres, std::span<const int> ninta,
               Partition& partition, Integrand& fn, std::span<double> result) {
  // Contributions of all points and centres add up in result, so it is cleared once here and not
  // per centre.
  std::fill(result.begin(), result.end(), 0.0);
  if (q.nr > max_radial_points)
    vqexit(ff::format("(a,i0,a,i0,a)", " NR = ", q.nr, ": the radial rules hold at most ", max_radial_points,
                      " points"));
  // The rule is built once; its map differs by element.
  const integ::RadialRule rule = radial_rule(q.iqt, q.nr);
  const integ::AngularGrid grid = lebedev(q.nom);
  const double four_pi = 4.0 * 3.141592653589793;

  // The entries of ninta are 0-based and index both centres and the partition, which must
  // therefore hold the centres in the same order. A centre listed twice is counted twice.
  for (const int a : ninta) {
    const QuadCentre& c = centres[std::size_t(a)];
    // Nearest integer, halves away from zero.
    const int z = int(std::lround(c.charge));
    // All three map parameters are looked up whatever iqt is, so a charge that one of the lookups
    // refuses stops the run even if the chosen map does not use it.
    const double bragg = sbradius(z);
    const double xi = zetam4(z);
    const double alpha = getalpha(z);
    const integ::RadialGrid radial = radial_grid(q.iqt, rule, bragg, xi, alpha);
    for (std::size_t i = 0; i < radial.r.size(); ++i) {
      const double r = radial.r[i];
      // The volume element 4 pi r^2 enters here, so the radial weights must not contain r^2
      // already and the angular weights are taken as fractions of the sphere.
      const double shell = radial.w[i] * four_pi * r * r;
      for (const integ::SpherePoint& u : grid) {
        const Vec3 p{c.r[0] + r * u.x, c.r[1] + r * u.y, c.r[2] + r * u.z};
        const double share = partition.weight(a, p);
        // A point wholly in another centre's cell adds nothing, and skipping it saves evaluating
        // the integrand.
        if (share == 0.0) continue;
        fn.add(p, u.w * share * shell, result);
      }
    }
  }
}

}  // namespace vq::wave
