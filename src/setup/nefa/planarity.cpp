// Least-squares planes of vqnefa.
#include "setup/nefa/planarity.hpp"

#include <cmath>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "density/eigen.hpp"

namespace vq::nefa {

// Fits a least-squares plane to a set of points and judges by the scatter about it whether a ring
// or group of atoms is flat. plane_sigma takes the normal from the scatter matrix about the
// centroid, then sums the squares of the signed distances. planarity gathers labels and Cartesian
// positions in the same order, so that each distance can be listed beside its atom, and holds the
// result against a tolerance from nf.opt.
double plane_sigma(const std::vector<Vec3>& points, std::array<double, 4>* plane, std::vector<double>* distances) {
  const std::size_t k = points.size();
  Vec3 c{};
  for (const Vec3& p : points) {
    for (std::size_t j = 0; j < 3; ++j) c[j] += p[j] / double(k);
  }
  // Scatter matrix, column-major; the normal is the eigenvector of its
  // smallest eigenvalue (the eigenvalues come out ascending).
  std::array<double, 9> s{};
  for (const Vec3& p : points) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) s[i + 3 * j] += (p[i] - c[i]) * (p[j] - c[j]);
    }
  }
  std::array<double, 3> d{}, e{};
  density::rho_trace(s, d, e, 3);
  // rho_trace leaves the eigenvectors in s, so the first column belongs to the smallest
  // eigenvalue.
  const Vec3 n{s[0], s[1], s[2]};
  const double sd = n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
  if (plane) *plane = {n[0], n[1], n[2], sd};
  double sum = 0.0;
  if (distances) distances->clear();
  for (const Vec3& p : points) {
    const double dist = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - sd;
    if (distances) distances->push_back(dist);
    sum += dist * dist;
  }
  // Three points fix a plane, so only the k - 3 others count: four points each 0.1 off give
  // sqrt(0.04 / 1) = 0.2.
  return std::sqrt(k > 3 ? sum / double(k - 3) : sum);
}

int planarity(const Nefa& nf, int print, const std::vector<int>& atoms, int mode) {
  const bool ring = mode == 2;
  const char* word = ring ? "ring" : "group";
  const double tol = ring ? nf.opt.tols[1] : nf.opt.tols[2];
  const int k = int(atoms.size());
  std::vector<std::string> labels;
  std::vector<Vec3> points;
  for (const int a : atoms) {
    labels.push_back(padded(nf.atom(a).label, 8));
    points.push_back(nf.atom(a).cart);
  }
  if (print == 1) write(lu_log, "(/' Planarity test for ',i3,'-atom ',a,' : ',//,6(2x,a))", k, word, labels);
  if (k < 3) return 1;  // fewer than three points always lie in a plane

  std::array<double, 4> plane{};
  std::vector<double> dist;
  const double sigma = plane_sigma(points, &plane, &dist);
  const bool detail = print == 1 && nf.opt.verbosity > 1;
  if (detail) write(lu_log, "(/5x,'P Q R S = ',4f12.4/)", plane);
  for (std::size_t i = 0; i < dist.size() && detail; ++i) {
    write(lu_log, "(7x,'dist. from ',a,' to lsq plane =',f11.3,' Ang')", labels[i], dist[i]);
  }
  // A sigma equal to the tolerance still counts as planar.
  const int planar = sigma > tol ? 0 : 1;
  if (print == 1) {
    write_line(lu_log, "");
    write(lu_log, "(a,f12.4,a,f8.4,a)", "     Esd atoms from the plane (sigpln) = ", sigma, " ( tol = ", tol, " )");
    write(lu_log, "(/5x,'This ',a,' is planar = .',l1,'.')", word, planar == 1);
  }
  return planar;
}

}  // namespace vq::nefa
