// Site symmetry of an atom on a special position.
#include "setup/site/sitesym.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"

namespace vq::site {

void nfrac(Vec3& p) {
  // Example: -0.25 becomes 0.75, and 0.999995 becomes -0.000005, which puts a rounded 1 next to 0
  // instead of at the far end of the cell.
  for (double& x : p) {
    // For a huge coordinate the loops below would never end (x - 1 == x).
    if (!(std::abs(x) < 1024.0)) x -= std::floor(x);
    while (x < 0.0) x += 1.0;
    while (x >= 0.99999) x -= 1.0;
  }
}

void equivpos(const Symm& s, Vec3& p, int g) { p = vq::apply(s.full(g), p); }

// The sign is taken off first and applied to the quotient: "-1/4" gives -1 * 1 / 4 = -0.25.
// Without a slash den stays 0, so a plain "3" gives 0.
double interpret_fraction(std::string_view text) {
  std::string t = trimmed(text);
  t.erase(0, t.find_first_not_of(' '));
  double sign = 1.0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    sign = t[0] == '-' ? -1.0 : 1.0;
    t.erase(0, 1);
  }
  const std::size_t slash = t.find('/');
  double num = 0.0, den = 0.0;
  try {
    ff::read_list(t.substr(0, slash), num);
    if (slash != std::string::npos) ff::read_list(t.substr(slash + 1), den);
  } catch (const Error&) {
    return 0.0;
  }
  return num != 0.0 && den != 0.0 ? sign * num / den : 0.0;
}

Vec3 evaluate_triplet(std::string_view triplet, const Vec3& p) {
  // A triplet reads like the coordinate part of a SYMM card; x,y,z itself is
  // the identity, which the card parser leaves out.
  std::vector<SymOp> ops;
  if (symcrd(std::string(triplet), ops) != 0) {
    fatal(" * * * FATAL: the special position '" + std::string(triplet) + "' of the space group cannot be read");
  }
  return ops.empty() ? p : vq::apply(ops[0], p);
}

// Point a stays fixed while b is moved through the operators in list order, so k is the lowest
// operator that fits.
bool sgtransform(const Symm& s, const Vec3& a, const Vec3& b, int& k) {
  Vec3 ra = a, rb = b;
  nfrac(ra);
  nfrac(rb);
  auto same = [&](const Vec3& q) {
    for (std::size_t i = 0; i < 3; ++i) {
      const double d = ra[i] - q[i];
      // Taking off the nearest integer makes points on both sides of a cell border agree: 0.99998
      // against 0.00001 differ by 0.99997, which leaves 0.00003.
      if (std::fabs(d - std::round(d)) >= s.tols) return false;
    }
    return true;
  };
  if (same(rb)) {
    k = 1;
    return true;
  }
  for (int g = 2; g <= s.nrx(); ++g) {
    Vec3 q = vq::apply(s.full(g), rb);
    nfrac(q);
    if (same(q)) {
      k = g;
      return true;
    }
  }
  k = 0;
  return false;
}

// A point on the position is reproduced by its own triplet: (0.3, 0, 0) in "x,0,0" gives itself
// and k = 1. Otherwise the value may still be a symmetry image of the point, which gives a higher
// k.
bool checkpos(const Symm& s, std::string_view triplet, const Vec3& point, int& k) {
  Vec3 reduced = point;
  nfrac(reduced);
  Vec3 value = evaluate_triplet(triplet, point);
  nfrac(value);
  return sgtransform(s, reduced, value, k);
}

std::string getsitesymmetry(Model& m, const Symm& s, int atom, const Vec3& xyz, int mult, int& op1, int& op2) {
  op1 = op2 = 1;
  if (s.nrx() < 1) return "?";
  // The atom as read is tried first, then its images. For each image the positions run from the
  // last down to the second; entry 1 is not tried.
  for (int p = 1; p <= s.nrx(); ++p) {
    Vec3 image = xyz;
    if (p > 1) equivpos(s, image, p);
    nfrac(image);
    for (int i = s.nsp; i >= 2; --i) {
      if (s.spmul[std::size_t(i - 1)] != mult) continue;
      int k = 0;
      if (checkpos(s, s.sppos[std::size_t(i - 1)], image, k)) {
        // On success op2 is the operator that made the image and op1 the one that takes the
        // triplet's value onto it. atosp is set only here.
        m.atosp(atom) = i;
        op1 = k;
        op2 = p;
        return s.spsit[std::size_t(i - 1)];
      }
      op1 = k;
    }
  }
  // One past the last operator marks that no image fitted.
  op2 = s.nrx() + 1;
  return "?";
}

}  // namespace vq::site
