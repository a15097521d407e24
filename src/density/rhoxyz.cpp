// The property evaluator: atom sums of the one-atom routines, the derived
// density properties, the Hessian eigenvalues and the uncertainties.
#include "density/rhoxyz.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/eigen.hpp"
#include "density/misc.hpp"
#include "density/rho.hpp"
#include "density/ylm_new.hpp"

namespace vq::density {

namespace {

constexpr double kA0 = kBohrEval;
constexpr double kA02 = 0.28002856085920796;   // a0^2
constexpr double kA03 = 0.14818474347690475;   // a0^3
constexpr double kCF = 2.87123400019;          // (3/10) (3 pi^2)^(2/3)
constexpr double kNciDen = 6.18733545256;      // 2 (3 pi^2)^(1/3)
constexpr double kMinusOneOverFourPi = -0.07957747154594767;

// Sum over the active atoms of one atom code, global or local frame.
double atom_sum(Model& m, double x, double y, double z, int code) {
  const std::array<double, 3> p = crystal_image(m, {x, y, z});
  x = p[0];
  y = p[1];
  z = p[2];
  double s = 0.0;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    const double dx = x - m.atoms.xa(i), dy = y - m.atoms.ya(i), dz = z - m.atoms.za(i);
    double r = 0.0;
    s += m.flags == 1 ? rhoj(m, i, dx, dy, dz, m.atoms.iz(i), code, r) : rhoi(m, i, dx, dy, dz, code, r);
  }
  return s;
}

std::array<double, 10> electrostatics(const Model& m, double x, double y, double z, int mode, int code) {
  if (!m.exactpfg)
    throw vq::Error("property code " + std::to_string(code) +
                    ": the exact electrostatic potential and field are not available in this program");
  std::array<double, 10> out{};
  m.exactpfg(m, x, y, z, mode, out);
  return out;
}

// rho, |grad rho| and the Laplacian in atomic units.
struct AtomicUnits {
  double rho, rho_a, g_a, l_a;
};

AtomicUnits density_au(Model& m, double x, double y, double z) {
  const double rho = atom_sum(m, x, y, z, 3);
  const double gx = atom_sum(m, x, y, z, 5), gy = atom_sum(m, x, y, z, 6), gz = atom_sum(m, x, y, z, 7);
  const double lap = atom_sum(m, x, y, z, 8);
  return {rho, rho * kA03, std::sqrt(gx * gx + gy * gy + gz * gz) * kA02 * kA02, lap * kA02 * kA02 * kA0};
}

double derived(Model& m, double x, double y, double z, int code) {
  const double dncut = m.dori_par.dncut;
  const AtomicUnits a = density_au(m, x, y, z);
  const double rho_a = a.rho_a, g_a = a.g_a, l_a = a.l_a;
  switch (code) {
    case 41: {  // ELF
      if (!(rho_a > dncut)) return 0.0;
      const double dh = kCF * std::pow(rho_a, 5.0 / 3.0);
      const double d = dh - g_a * g_a / (9.0 * rho_a) + l_a / 6.0;
      return 1.0 / (1.0 + (d / dh) * (d / dh));
    }
    case 42:  // OEP
      if (!(std::abs(rho_a) > dncut)) return 0.0;
      return (0.25 * l_a / rho_a - 0.125 * g_a * g_a / (rho_a * rho_a)) / kA02;
    case 46:
    case 47:
    case 48: {
      double g = 0.0;
      if (rho_a > dncut)
        g = std::max(0.0, kCF * std::pow(rho_a, 5.0 / 3.0) + g_a * g_a * 0.013888888888888888 / rho_a + l_a / 6.0);
      if (code == 46) return g / kA03;
      if (code == 47) {
        const double v = l_a / 4.0 - 2.0 * g;
        return v <= 0.0 ? v / kA03 : 0.0;
      }
      return (l_a / 4.0 - g) / kA03;
    }
    case 51: {  // LOL
      if (!(rho_a > dncut)) return 0.0;
      const double t = kCF * std::pow(rho_a, 5.0 / 3.0);
      const double g = t + g_a * g_a * 0.013888888888888888 / rho_a + l_a / 6.0;
      if (g <= 0.0) return 0.0;
      return (t / g) / (1.0 + t / g);
    }
    case 44: {  // NCI: reduced density gradient
      const DoriPar& dp = m.dori_par;
      if (a.rho < dp.rhocut1 || (dp.rhocut2 > 0.0 && a.rho > dp.rhocut2)) return 1e10;
      const double den = rho_a < 0.0 ? 0.0 : kNciDen * std::pow(rho_a, 4.0 / 3.0);
      return den > dncut ? g_a / den : 1e10;
    }
    default:
      return 0.0;
  }
}

// Density, gradient and Hessian of the total density (Angstrom units).
void full_hessian(Model& m, double x, double y, double z, double& rho, std::array<double, 3>& g,
                  std::array<double, 9>& h) {
  value(m, {x, y, z}, 2, rho, g, h, 3, 0);
}

double dori_sedd(Model& m, double x, double y, double z, int code) {
  double rho = 0.0;
  std::array<double, 3> g{};
  std::array<double, 9> h{};
  full_hessian(m, x, y, z, rho, g, h);
  const double l = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
  std::array<double, 3> w{};
  for (int i = 0; i < 3; ++i) {
    double hg = 0.0;
    for (int j = 0; j < 3; ++j) hg += h[std::size_t(i + 3 * j)] * g[std::size_t(j)];
    w[std::size_t(i)] = rho * hg - l * g[std::size_t(i)];
  }
  const double w2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  const double dncut = m.dori_par.dncut;
  if (code == 49) {
    const double l3 = l * l * l;
    if (l3 <= dncut) return 0.0;
    const double gamma = 4.0 * w2 / l3;
    double res = gamma / (1.0 + gamma);
    if (rho < m.dori_par.rhocut1) res = 0.0;
    if (m.dori_par.rhocut2 > 0.0 && rho > m.dori_par.rhocut2) res = 0.0;
    return res;
  }
  const double r8 = std::pow(rho, 8);
  if (r8 <= dncut) return 100.0;
  return std::log(1.0 + 4.0 * w2 / r8);
}

double hessian_eigen(Model& m, double x, double y, double z, int code) {
  double rho = 0.0;
  std::array<double, 3> g{};
  std::array<double, 9> h{};
  full_hessian(m, x, y, z, rho, g, h);
  std::array<double, 3> ev{};
  rho_diag(h, ev);
  if (code == 45) return (std::signbit(ev[1]) ? -1.0 : 1.0) * std::max(rho, 0.0);
  if (code >= 52 && code <= 54) return ev[std::size_t(code - 52)];
  return 0.0;
}

}  // namespace

std::array<double, 3> crystal_image(const Model& m, const std::array<double, 3>& p) {
  if (m.crystal == 0) return p;
  double f[3];
  car2fra(m.cell, p[0], p[1], p[2], f[0], f[1], f[2]);
  const double n[3] = {std::floor(f[0]), std::floor(f[1]), std::floor(f[2])};
  if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return p;
  for (int i = 1; i <= m.atoms.natoms; ++i)
    if (m.atoms.jmask(i) == 0) return p;
  double t[3];
  rabs(m.cell, n[0], n[1], n[2], t[0], t[1], t[2]);
  return {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
}

double rhoxyz(Model& m, double x, double y, double z, int icode) {
  double res = 0.0;
  if (icode >= 1 && icode <= 25) {
    if (icode >= 15) m.flags = 1;
    res = atom_sum(m, x, y, z, icode);
  } else if (icode == 26 || icode == 27) {
    const auto s = sigma(m, x, y, z, icode);
    if (!s)
      throw vq::Error("property " + vq::trimmed(m.prplab(icode)) +
                      ": no standard uncertainty, the density comes from the NEWPOLES expansion and not from the "
                      "refined populations of the covariance matrix");
    res = *s;
  } else if (icode == 35) {
    res = electrostatics(m, x, y, z, 1, icode)[0];
  } else if (icode == 36) {
    const auto out = electrostatics(m, x, y, z, 2, icode);
    res = std::sqrt(out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
  } else if (icode == 41 || icode == 42 || icode == 44 || icode == 46 || icode == 47 || icode == 48 ||
             icode == 51) {
    res = derived(m, x, y, z, icode);
  } else if (icode == 43) {
    const double gx = atom_sum(m, x, y, z, 5), gy = atom_sum(m, x, y, z, 6), gz = atom_sum(m, x, y, z, 7);
    res = std::sqrt(gx * gx + gy * gy + gz * gz);
  } else if (icode == 49 || icode == 50) {
    res = dori_sedd(m, x, y, z, icode);
  } else if (icode == 45 || (icode >= 52 && icode <= 58)) {
    res = icode <= 54 ? hessian_eigen(m, x, y, z, icode) : 0.0;
  }
  // Source function: the property weighted by -1/(4 pi |r - r_ref|).
  const SourceSwitches& sf = m.sourcefunction;
  if (icode >= 1 && icode <= 43 && sf.lsource != 0 && sf.jref != 0) {
    const auto& r = sf.ref.at(std::size_t(sf.jref - 1));
    const double d = rdistan(x, y, z, r[0], r[1], r[2]);
    res *= kMinusOneOverFourPi / std::max(d, 1e-8);
  }
  return res;
}

void value(Model& m, const std::array<double, 3>& p, int nder, double& v, std::array<double, 3>& g,
           std::array<double, 9>& h, int icode, int isign) {
  v = 0.0;
  g.fill(0.0);
  h.fill(0.0);
  if (icode == 35) {
    auto out = electrostatics(m, p[0], p[1], p[2], 3, icode);
    if (isign == 1)
      for (int k = 1; k < 10; ++k) out[std::size_t(k)] = -out[std::size_t(k)];
    v = out[0];
    g = {out[1], out[2], out[3]};
    h = {out[4], out[5], out[6], out[5], out[7], out[8], out[6], out[8], out[9]};
    return;
  }
  int grad[3], diag[3], mixed[3];
  if (icode == 3) {
    grad[0] = 5, diag[0] = 9, mixed[0] = 12;
  } else if (icode == 4) {
    grad[0] = 26, diag[0] = 29, mixed[0] = 32;
  } else if (icode == 15) {
    grad[0] = 16, diag[0] = 19, mixed[0] = 22;
  } else {
    return;
  }
  for (int k = 1; k < 3; ++k) {
    grad[k] = grad[0] + k;
    diag[k] = diag[0] + k;
    mixed[k] = mixed[0] + k;
  }
  static constexpr int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};  // xy, xz, yz
  const std::array<double, 3> q = crystal_image(m, p);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    const int iz = m.atoms.iz(i);
    const double dx = q[0] - m.atoms.xa(i), dy = q[1] - m.atoms.ya(i), dz = q[2] - m.atoms.za(i);
    double r = 0.0;
    v += rhoj(m, i, dx, dy, dz, iz, icode, r);
    if (nder >= 1)
      for (int c = 0; c < 3; ++c) g[std::size_t(c)] += rhoj(m, i, dx, dy, dz, iz, grad[c], r);
    if (nder >= 2) {
      for (int c = 0; c < 3; ++c) h[std::size_t(4 * c)] += rhoj(m, i, dx, dy, dz, iz, diag[c], r);
      for (int k = 0; k < 3; ++k) {
        const double e = rhoj(m, i, dx, dy, dz, iz, mixed[k], r);
        h[std::size_t(pa[k] + 3 * pb[k])] += e;
        h[std::size_t(pb[k] + 3 * pa[k])] += e;
      }
    }
  }
}

namespace {

// d rho / d P for one population parameter at the point: the valence
// population (type 35) or a deformation population (36-60) of atom a, over
// a's active images within the cut-off radius.
double population_derivative(Model& m, int a, int type, double x, double y, double z, int icode) {
  const int t = m.tables.isftb(a);
  int l = 0, mm = 0;
  if (type != 35) {
    lmtype(type, l, mm);
    if (l > m.parms.lmax) return 0.0;
  }
  Vec3 c1{}, c2{}, c3{};
  if (type != 35) bufaxes(m, a, c1, c2, c3);
  const NearNucleus nn = m.near_nucleus();
  const std::array<double, 3> q = crystal_image(m, {x, y, z});
  x = q[0];
  y = q[1];
  z = q[2];
  double d = 0.0;
  for (int k = 1; k <= m.symapply.nsym(a); ++k) {
    const int c = m.symapply.jsym(a, k);
    if (m.atoms.jmask(c) == 0) continue;
    Vec3 dg{x - m.atoms.xa(c), y - m.atoms.ya(c), z - m.atoms.za(c)};
    // An image carries its parent's density through its operator: take the
    // point back through the Cartesian rotation before the parent's frame.
    if (c != a && c > m.vqaply1.nasym && m.vqaply1.isj(c, 2) >= 1) {
      const vq::SymOp& op = m.vqsymm.ops.at(std::size_t(m.vqaply1.isj(c, 2) - 1));
      Mat3 rf{}, rc{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rf[std::size_t(i + 3 * j)] = op.rot[std::size_t(i)][std::size_t(j)];
      simtran(rf, m.cell.m, rc);
      Vec3 back{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) back[std::size_t(i)] += rc[std::size_t(j + 3 * i)] * dg[std::size_t(j)];
      dg = back;
    }
    const double r = std::sqrt(dg[0] * dg[0] + dg[1] * dg[1] + dg[2] * dg[2]);
    if (r > m.parms.rcut) continue;
    if (type == 35) {
      const int nval = m.wavef.nvalel(t);
      if (nval <= 0) continue;
      m.rhopi[1] = 0;
      d += rhowfn(m, icode == 26 ? 3 : 8, 2, c, m.multipoles.kappa(c, 1), dg[0], dg[1], dg[2]) / nval;
      continue;
    }
    const Vec3 lo{c1[0] * dg[0] + c2[0] * dg[1] + c3[0] * dg[2], c1[1] * dg[0] + c2[1] * dg[1] + c3[1] * dg[2],
                  c1[2] * dg[0] + c2[2] * dg[1] + c3[2] * dg[2]};
    Derivs10 rr{};
    radlfn(m, icode == 26 ? 3 : 8, m.multipoles.nxr(l, t), m.multipoles.zeta(l, t), m.multipoles.kappa(c, l + 2),
           lo[0], lo[1], lo[2], rr);
    const double y = ylm(l, mm, lo[0], lo[1], lo[2], nn);
    if (icode == 26) {
      d += rr[0] * y;
    } else {
      double lap_y = 0.0, grad_dot = 0.0;
      for (int q = 0; q < 3; ++q) {
        lap_y += d2ylm(l, mm, lo[0], lo[1], lo[2], 5 + q, nn);
        grad_dot += rr[std::size_t(1 + q)] * dylm(l, mm, lo[0], lo[1], lo[2], 5 + q, nn);
      }
      d += y * (rr[4] + rr[5] + rr[6]) + 2.0 * grad_dot + rr[0] * lap_y;
    }
  }
  return d;
}

}  // namespace

bool follows_parameter(const Model& m, int a, int p) {
  const int owner = m.varcov.iatom(p);
  return owner == a || (m.atoms.ichem(a) != 0 && owner == m.atoms.ichem(a));
}

bool refined_populations(const Model& m, int a) {
  return a >= 1 && a <= m.vqaply1.nasym && m.radfun.inrf == 0;
}

std::optional<double> sigma(Model& m, double x, double y, double z, int icode) {
  const VarCov& vc = m.varcov;
  if (vc.nparms < 1 || !vc.mmu.allocated()) return 0.0;
  if (m.radfun.inrf != 0) return std::nullopt;
  auto population = [&](int p) { return vc.itype(p) >= 35 && vc.itype(p) <= 60; };
  const int nasym = m.vqaply1.nasym;
  std::vector<double> dp(std::size_t(vc.nparms) + 1, 0.0);
  for (int p = 1; p <= vc.nparms; ++p) {
    if (!population(p)) continue;
    for (int a = 1; a <= nasym; ++a)
      if (follows_parameter(m, a, p)) dp[std::size_t(p)] += population_derivative(m, a, vc.itype(p), x, y, z, icode);
  }
  double s2 = 0.0;
  for (int i = 1; i <= vc.nparms; ++i) {
    if (dp[std::size_t(i)] == 0.0) continue;
    for (int j = i; j <= vc.nparms; ++j)
      s2 += (i == j ? 1.0 : 2.0) * double(vc.mmu(i, j)) * dp[std::size_t(i)] * dp[std::size_t(j)];
  }
  return std::sqrt(std::max(s2, 0.0));
}

void lmtype(int itype, int& l, int& m) {
  l = 0;
  m = 0;
  if (itype < 36 || itype > 60) {
    vq::write_list(8, "This is not a multipole:", itype);
    return;
  }
  // Blocks of orders 0..4 start at 36, 37, 40, 45, 52; within a block the
  // order is m = 0, 1, -1, 2, -2, ... (l = 1: 1, -1, 0).
  static constexpr int start[5] = {36, 37, 40, 45, 52};
  for (l = 4; l >= 0; --l)
    if (itype >= start[l]) break;
  const int i = itype - start[l];
  if (l == 1) {
    static constexpr int m1[3] = {1, -1, 0};
    m = m1[i];
  } else {
    m = i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
  }
}

double simpsn(const double* f, int n, double h) {
  if (n < 3) return h / 3.0 * (f[0] + f[n - 1]);
  double s4 = 0.0, s2 = 0.0;
  for (int k = 2; k <= n - 1; k += 2) s4 += f[k - 1];
  for (int k = 3; k <= n - 2; k += 2) s2 += f[k - 1];
  return h / 3.0 * (f[0] + f[n - 1] + 4.0 * s4 + 2.0 * s2);
}

void debuglm(const Model& m, int iflag, int icode, int l, int mm, double x, double y, double z) {
  const NearNucleus nn = m.near_nucleus();
  double a = 0.0, b = 0.0;
  const char* tag = "d0";
  const char* what = " function";
  if (iflag == 0) {
    a = ylm(l, mm, x, y, z, nn);
    b = ylm2(l, mm, x, y, z, nn);
  } else if (iflag == 1) {
    a = dylm(l, mm, x, y, z, icode, nn);
    b = dylm2(l, mm, x, y, z, icode, nn);
    tag = "d1";
    what = " 1st derivative";
  } else if (iflag == 2) {
    a = d2ylm(l, mm, x, y, z, icode, nn);
    b = d2ylm2(l, mm, x, y, z, icode, nn);
    tag = "d2";
    what = " 2nd derivative";
  } else {
    vq::vqexit(" iflag is not supported");
  }
  constexpr int kUnit = 33;
  if (!vq::units().is_open(kUnit)) vq::units().open(kUnit, "fort.33", vq::OpenOptions{});
  const double diff = a - b;
  const bool warn = std::abs(diff) > 1e-5;
  vq::write(kUnit, "(/'lm=',2i2,2x,a,2x,'iProp=',i2,3x,1p,3e13.4,2x,a)", l, mm, tag, icode, a, b, diff,
            warn ? std::string("WARNING") + what : std::string());
  if (warn) vq::write(kUnit, "(3x,3f18.6)", x, y, z);
}

}  // namespace vq::density
