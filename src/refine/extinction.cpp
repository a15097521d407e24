// Becker-Coppens extinction factor and its derivatives.
//
// With every argument x, x_p proportional to F^2, the structural derivative
// factor d(F^2 y)/d(F^2) of one polarisation component y_p y_s is
// y_p y_s (1 + x_p z_p)(1 + x_s z_s); the X-ray factor is the polarisation
// weighted mean of the two components.  Parameter derivatives follow the same
// chain through x, x_s = x y_p and x_p.
#include "refine/extinction.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"

namespace vq::refine {

double reflection_wavelength(int ndat, const std::array<double, 8>& dat, double wave) {
  return ndat == 2 ? dat[1] : ndat == 8 ? dat[7] : wave;
}

double bcfactor(double a, double b, double c, double x) {
  return 1.0 / std::sqrt(1.0 + c * x + a * x * x / (1.0 + b * x));
}

double zzfunc(double a, double b, double c, double x) {
  const double f = bcfactor(a, b, c, x);
  const double d = 1.0 + b * x;
  return -0.5 * f * f * (a * x * (b * x + 2.0) / (d * d) + c);
}

namespace {

struct Coeffs {
  double a = 0, b = 0, c = 0;
};

// One polarisation component (K = 1, or cos^2 2theta for the second X-ray one).
struct Component {
  double xp = 0, yp = 1, zp = 0, xs = 0, ys = 1, zs = 0, k = 1;
  Component(double kpol, double x, double xprim, bool primary, const Coeffs& p, const Coeffs& s) : k(kpol) {
    xp = k * xprim;
    if (primary) {
      yp = bcfactor(p.a, p.b, p.c, xp);
      zp = zzfunc(p.a, p.b, p.c, xp);
    }
    xs = k * x * yp;
    ys = bcfactor(s.a, s.b, s.c, xs);
    zs = zzfunc(s.a, s.b, s.c, xs);
  }
  double y() const { return yp * ys; }
  // d(F^2 y)/d(F^2)
  double ext() const { return yp * ys * (1.0 + xp * zp) * (1.0 + xs * zs); }
  // dy/dq for dx/dq = dx and dx_p/dq = dxp (x, x_p before the factor k)
  double dy(double x, double dx, double dxp) const {
    const double dxpk = k * dxp;
    const double dxsk = k * yp * (dx + x * zp * dxpk);
    return yp * ys * (zp * dxpk + zs * dxsk);
  }
};

}  // namespace

void philip2(Model& m, bool f2) {
  Refl& r = m.refl;
  const Npar& np = m.npar;
  const Parame& pm = m.parame;
  auto store = [&](int k, double value) {
    const int number = std::abs(pm.kec[std::size_t(k - 1)]);
    if (number != 0) m.deriv.dera(number) = value;
  };
  auto free_of_extinction = [&] {
    r.extinc = 1.0;
    r.extink = 1.0;
    for (int k = 1; k <= 7; ++k) store(k, 0.0);
  };

  r.extinc = 1.0;
  // Without a path length there is nothing to correct.
  if (r.ndat < 1) return free_of_extinction();
  // T (dat(1)) came divided by V^2 / lambda^3 of the reflection's own
  // wavelength; the primary extinction goes with lambda^4.
  const double tbar = r.dat[0];
  const double lambda = reflection_wavelength(r.ndat, r.dat, m.cnst.wave);
  const double gamma = m.cnst.gamma * std::pow(lambda / m.cnst.wave, 4);

  const bool aniso = np.iext == 2;
  const int type = np.itypex;
  const bool gauss = np.idistr == 1;
  // Anisotropic: the tensor value along the chosen direction u.
  double p = 0.0, ga = 0.0;
  bool inverse = false;
  std::array<double, 3> u{};
  if (aniso) {
    // The direction cosines come with seven or more extra data; without them
    // the wavelength would be taken for a direction.
    if (r.ndat < 7) return free_of_extinction();
    const std::size_t first = type == 2 ? 4 : 1;
    for (std::size_t j = 0; j < 3; ++j) u[j] = r.dat[first + j];
    const auto& e = pm.ec;
    const double sum = e[0] * u[0] * u[0] + e[1] * u[1] * u[1] + e[2] * u[2] * u[2] + 2.0 * e[3] * u[0] * u[1] +
                       2.0 * e[4] * u[0] * u[2] + 2.0 * e[5] * u[1] * u[2];
    if (!(sum > 0.0)) return free_of_extinction();
    p = std::sqrt(sum);
    inverse = type == 2 || np.imosaic == 1;
    ga = inverse ? 1.0 / p : p;
  }

  double sinth = lambda * r.sinthl;
  double sin2 = 0.0, c2 = 0.0;
  if (std::abs(sinth) > 1.0) {
    sinth = std::copysign(0.99, sinth);
    c2 = -0.9602;
    sin2 = std::copysign(0.2793133723973847, sinth);
  } else {
    const double costh = std::sqrt(1.0 - sinth * sinth);
    sin2 = 2.0 * sinth * costh;
    c2 = costh * costh - sinth * sinth;
  }
  if (sin2 == 0.0) {
    write(screen_unit, "(' >>> Routine EXTINCT: Impossible theta for refln: ',       3i4,4f10.5)", r.ihkl, r.sinthl,
          lambda, sinth);
    return free_of_extinction();
  }

  const Coeffs primary{0.2 + 0.45 * c2, 0.22 - 0.12 * (0.5 - c2) * (0.5 - c2), 2.0};
  Coeffs secondary;
  if (gauss) {
    secondary = {0.58 + 0.48 * c2 + 0.24 * c2 * c2, 0.02 - 0.025 * c2, 2.12};
  } else {
    secondary = {0.025 + 0.285 * c2, c2 >= 0.0 ? 0.15 - 0.2 * (0.75 - c2) * (0.75 - c2) : -0.45 * c2, 2.0};
  }

  if (r.iq < 1 || r.iq > nsc)
    throw Error(ff::format("(' * * * Scale group ',i0,' of reflection',3i4,' outside 1..',i0)", r.iq, r.ihkl, nsc));
  const double k = pm.sc[std::size_t(r.iq - 1)];
  const double fsq = r.fcs2 / (k * k);

  // x, x_p and their derivatives with respect to the model's g and rho.
  double x = 0.0, xp = 0.0, dxdg = 0.0, dxdrho = 0.0, dxpdrho = 0.0;
  bool prim = false;
  if (type == 2) {
    const double rho = aniso ? ga : pm.ec[0];
    x = tbar * rho * fsq;
    dxdrho = tbar * fsq;
    secondary = primary;
  } else if (type == 1) {
    const double g = aniso ? ga : pm.ec[0];
    x = g * tbar * fsq / sin2;
    dxdg = tbar * fsq / sin2;
  } else {
    const double g = aniso ? ga : pm.ec[0];
    const double rho = aniso ? pm.ec[6] : pm.ec[1];
    if (rho == 0.0 || g == 0.0) return free_of_extinction();
    const double a = rho * sin2 / g;
    const double rstar = gauss ? rho / std::sqrt(1.0 + a * a) : rho / (1.0 + a);
    x = rstar * tbar * fsq;
    if (gauss) {
      dxdg = tbar * fsq * std::pow(rstar / g, 3) * sin2 * sin2;
      dxdrho = tbar * fsq * std::pow(rstar / rho, 3);
    } else {
      dxdg = tbar * fsq * std::pow(rstar / g, 2) * sin2;
      dxdrho = tbar * fsq * std::pow(rstar / rho, 2);
    }
    if (type == 3) {
      prim = true;
      xp = gamma * fsq * rho * rho;
      dxpdrho = 2.0 * gamma * fsq * rho;
    }
  }

  const bool neutron = np.mode[0] == -4;
  const Component c1(1.0, x, xp, prim, primary, secondary);
  double y = 0.0, ext = 0.0, dydg = 0.0, dydrho = 0.0;
  if (neutron) {
    y = c1.y();
    ext = c1.ext();
    dydg = c1.dy(x, dxdg, 0.0);
    dydrho = c1.dy(x, dxdrho, dxpdrho);
  } else {
    const double k2 = c2 * c2;
    const Component cp(k2, x, xp, prim, primary, secondary);
    const double wsum = 1.0 + k2;
    y = (c1.y() + k2 * cp.y()) / wsum;
    ext = (c1.ext() + k2 * cp.ext()) / wsum;
    dydg = (c1.dy(x, dxdg, 0.0) + k2 * cp.dy(x, dxdg, 0.0)) / wsum;
    dydrho = (c1.dy(x, dxdrho, dxpdrho) + k2 * cp.dy(x, dxdrho, dxpdrho)) / wsum;
  }
  r.extinc = y;
  r.extink = ext;

  // dY/dp = D dy/dp for Y = F^2 y or |F| sqrt(y).
  const double dfac = f2 ? r.fcs2 : r.fcs2 * 0.5 / (std::sqrt(y) * r.fcs);
  if (!aniso) {
    if (type == 1) {
      store(1, dfac * dydg);
    } else if (type == 2) {
      store(1, dfac * dydrho);
    } else {
      store(1, dfac * dydg);
      store(2, dfac * dydrho);
    }
    return;
  }
  const double dyda = type == 2 ? dydrho : dydg;  // the tensor's value g_a
  const double chain = inverse ? -0.5 / (p * p * p) : 0.5 / p;
  static constexpr int jj[6] = {0, 1, 2, 0, 0, 1}, kk[6] = {0, 1, 2, 1, 2, 2};
  for (int t = 0; t < 6; ++t) {
    const double w = t < 3 ? 1.0 : 2.0;
    store(t + 1, dfac * dyda * w * u[std::size_t(jj[t])] * u[std::size_t(kk[t])] * chain);
  }
  if (type != 1 && type != 2) store(7, dfac * dydrho);
}

}  // namespace vq::refine
