// Lebedev-Laikov grids from their orbit tables, and the size selector.
#include "properties/integration/lebedev.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "common/vqtextio.hpp"

namespace vq::integ {

namespace {

// The distinct sign patterns of (p, q, r), the sign of x changing fastest;
// a zero coordinate is not flipped.
void sign_patterns(double p, double q, double r, double v, AngularGrid& g) {
  // A zero coordinate skips its negative pass, so (a, 0, 0) yields 2 points, (a, a, 0) yields 4
  // and (a, a, a) yields 8. Without the skips a point would be appended twice and carry double
  // weight.
  for (const double sz : {1.0, -1.0}) {
    if (sz < 0 && r == 0.0) continue;
    for (const double sy : {1.0, -1.0}) {
      if (sy < 0 && q == 0.0) continue;
      for (const double sx : {1.0, -1.0}) {
        if (sx < 0 && p == 0.0) continue;
        g.push_back({sx * p, sy * q, sz * r, v});
      }
    }
  }
}

const LebedevRule* find_rule(int npts) {
  for (const LebedevRule& r : lebedev_data::rules)
    if (r.npts == npts) return &r;
  return nullptr;
}

}  // namespace

void gen_oh(int code, double& a, double& b, double v, AngularGrid& g) {
  switch (code) {
    case 1:
      a = 1.0;
      sign_patterns(a, 0, 0, v, g);
      sign_patterns(0, a, 0, v, g);
      sign_patterns(0, 0, a, v, g);
      break;
    case 2:
      a = std::sqrt(0.5);
      sign_patterns(0, a, a, v, g);
      sign_patterns(a, 0, a, v, g);
      sign_patterns(a, a, 0, v, g);
      break;
    case 3:
      a = std::sqrt(1.0 / 3.0);
      sign_patterns(a, a, a, v, g);
      break;
    case 4:
      // For a = 0.5 this gives b = sqrt(0.5), about 0.7071, so a, a, b has unit length. It needs
      // 2a^2 <= 1, since a larger a makes the root NaN.
      b = std::sqrt(1.0 - 2.0 * a * a);
      sign_patterns(a, a, b, v, g);
      sign_patterns(a, b, a, v, g);
      sign_patterns(b, a, a, v, g);
      break;
    case 5:
      b = std::sqrt(1.0 - a * a);
      sign_patterns(a, b, 0, v, g);
      sign_patterns(b, a, 0, v, g);
      sign_patterns(a, 0, b, v, g);
      sign_patterns(b, 0, a, v, g);
      sign_patterns(0, a, b, v, g);
      sign_patterns(0, b, a, v, g);
      break;
    case 6: {
      // c stays local, so the caller gets only the a and b it passed in. Six orderings with eight
      // sign patterns each make the 48 points.
      const double c = std::sqrt(1.0 - a * a - b * b);
      sign_patterns(a, b, c, v, g);
      sign_patterns(a, c, b, v, g);
      sign_patterns(b, a, c, v, g);
      sign_patterns(b, c, a, v, g);
      sign_patterns(c, a, b, v, g);
      sign_patterns(c, b, a, v, g);
      break;
    }
    default:
      vq::vqexit("Gen_Oh: Invalid Code");
  }
}

AngularGrid ld(int npts) {
  const LebedevRule* rule = find_rule(npts);
  if (!rule) vq::vqexit(vq::ff::format("(' Lebedev :: no grid of ',i0,' points')", npts));
  AngularGrid g;
  g.reserve(std::size_t(npts));
  for (int k = rule->first; k < rule->first + rule->norbits; ++k) {
    const LebedevOrbit& o = lebedev_data::orbits[k];
    // gen_oh writes through its a and b references, so it works on copies and the constant table
    // stays untouched.
    double a = o.a, b = o.b;
    gen_oh(o.code, a, b, o.v, g);
  }
  return g;
}

int lebedev_degree(int npts) {
  const LebedevRule* rule = find_rule(npts);
  return rule ? rule->degree : 0;
}

void lebedev_check(int& n) {
  if (n <= 0) {
    n = 302;
    return;
  }
  // The sizes ascend, so the first one not below n is the closest: 302 stays 302, 303 becomes 350.
  for (const int size : lebedev_sizes)
    if (size >= n) {
      n = size;
      return;
    }
  // Reached only for n above 5810, where the request is reduced instead of raised.
  n = lebedev_max_points;
}

AngularGrid lebedev(int& n) {
  lebedev_check(n);
  return ld(n);
}

}  // namespace vq::integ
