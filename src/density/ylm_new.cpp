// Real spherical harmonics up to l = 6 and their first and second derivatives.
//
// The polynomial kernels are generated from the table of P_lm
// (tools/density/gen_ylm.py); here they are combined with the normalisation
// factor and the powers of r:
//   d y/dx_a      = llm (P_a / r^l - l x_a P / r^(l+2))
//   d2 y/dx_a dx_b = llm (P_ab / r^l - l (x_a P_b + x_b P_a + delta_ab P) / r^(l+2)
//                        + l (l+2) x_a x_b P / r^(l+4))
// which are exact wherever the point is at least rmin from the nucleus.
#include "density/ylm_new.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/vqtextio.hpp"
#include "density/modules.hpp"
#include "density/ylm_poly.hpp"

namespace vq::density {

namespace {

constexpr const char* kWarnD1 = " WARNING!!! dYlm(): point too close:";
constexpr const char* kWarnD2 = " WARNING!!! d2Ylm(): point too close:";

struct Routine {
  const char* warning;  // nullptr: clamps without a word
  const char* prefix;   // stop text for an unsupported l
  int lmax;
};

constexpr Routine kYlm{nullptr, "Ylm :: L = ", 4};
constexpr Routine kDYlm{kWarnD1, "dYlm :: L = ", 4};
constexpr Routine kD2Ylm{kWarnD2, "d2Ylm :: L = ", 4};
constexpr Routine kYlm2{kWarnD1, "Ylm2 :: L = ", 6};
constexpr Routine kDYlm2{kWarnD1, "dYlm2 :: L = ", 6};
constexpr Routine kD2Ylm2{kWarnD2, "d2Ylm2 :: L = ", 6};
constexpr Routine kYlm1{kWarnD1, "Ylm1 :: L = ", 6};

// Radius of the point, clamped at rmin (with the routine's warning), then the
// check of l.  Returns false for an m outside -l..l, whose value is 0.
struct Point {
  double r = 0;
  double r2 = 0;
};

bool prepare(const Routine& rt, int l, int m, double x, double y, double z, const NearNucleus& nn, Point& p) {
  const double rr = x * x + y * y + z * z;
  const double r0 = std::sqrt(rr);
  if (nn.rmin > r0) {
    if (rt.warning && nn.for_vqbas == 0) {
      vq::vqtextio(" ");
      vq::vqtextio(vq::ff::format("(a,e13.4)", rt.warning, r0));
    }
    p.r = nn.rmin;
    p.r2 = nn.rmin * nn.rmin;
  } else {
    p.r = r0;
    p.r2 = rr;
  }
  if (l < 0 || l > rt.lmax) throw vq::Error(vq::ff::format("(a,i3,a)", rt.prefix, l, " is not supported"));
  return m >= -l && m <= l;
}

double llm(int l, int m) { return NormalizationFactors::at(normalizationfactors().llm, l, m); }

// r^l for l = 0..6 by multiplication.
double rpow(double r, int l) {
  const double r2 = r * r;
  switch (l) {
    case 0: return 1.0;
    case 1: return r;
    case 2: return r2;
    case 3: return r2 * r;
    case 4: return r2 * r2;
    case 5: return r2 * r2 * r;
    default: return r2 * r2 * r2;
  }
}

double value(const Routine& rt, int l, int m, double x, double y, double z, const NearNucleus& nn) {
  Point p;
  if (!prepare(rt, l, m, x, y, z, nn, p)) return 0.0;
  return llm(l, m) * detail::ylm_poly(l, m, x, y, z, p.r2) / rpow(p.r, l);
}

double first(const Routine& rt, int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  Point p;
  if (!prepare(rt, l, m, x, y, z, nn, p)) return 0.0;
  if (l == 0 || k < 5 || k > 7) return 0.0;
  const int a = k - 5;
  double P = 0, g[3];
  detail::ylm_poly_d1(l, m, x, y, z, P, g);
  const double xa[3] = {x, y, z};
  const double rl = rpow(p.r, l);
  return llm(l, m) * (g[a] / rl - l * xa[a] * P / (rl * p.r2));
}

// All six second derivatives xx, yy, zz, xy, xz, yz of y_lm.
void second_all(int l, int m, double x, double y, double z, const Point& p, double out[6]) {
  double P = 0, g[3], h[6];
  detail::ylm_poly_d2(l, m, x, y, z, P, g, h);
  const double xa[3] = {x, y, z};
  const double rl = rpow(p.r, l);
  const double rl2 = rl * p.r2;
  const double rl4 = rl2 * p.r2;
  const double c = llm(l, m);
  static constexpr int pa[6] = {0, 1, 2, 0, 0, 1};
  static constexpr int pb[6] = {0, 1, 2, 1, 2, 2};
  for (int i = 0; i < 6; ++i) {
    const int a = pa[i], b = pb[i];
    const double delta = i < 3 ? P : 0.0;
    out[i] = c * (h[i] / rl - l * (xa[a] * g[b] + xa[b] * g[a] + delta) / rl2 +
                  l * (l + 2) * xa[a] * xa[b] * P / rl4);
  }
}

double second(const Routine& rt, int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  Point p;
  if (!prepare(rt, l, m, x, y, z, nn, p)) return 0.0;
  if (l == 0 || k < 5 || k > 10) return 0.0;
  double d2[6];
  second_all(l, m, x, y, z, p, d2);
  return d2[k - 5];
}

}  // namespace

double ylm(int l, int m, double x, double y, double z, const NearNucleus& nn) {
  return value(kYlm, l, m, x, y, z, nn);
}
double dylm(int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  return first(kDYlm, l, m, x, y, z, k, nn);
}
double d2ylm(int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  return second(kD2Ylm, l, m, x, y, z, k, nn);
}
double ylm2(int l, int m, double x, double y, double z, const NearNucleus& nn) {
  return value(kYlm2, l, m, x, y, z, nn);
}
double dylm2(int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  return first(kDYlm2, l, m, x, y, z, k, nn);
}
double d2ylm2(int l, int m, double x, double y, double z, int k, const NearNucleus& nn) {
  return second(kD2Ylm2, l, m, x, y, z, k, nn);
}
double ylm1(int l, int m, double x, double y, double z, const NearNucleus& nn) {
  return value(kYlm1, l, m, x, y, z, nn);
}

}  // namespace vq::density
