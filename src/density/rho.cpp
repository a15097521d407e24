// One pseudoatom: Slater orbitals, shell densities from density matrices,
// single-Slater deformation radial functions, and the whole atom in the
// global frame (rhoj) and in its local frame (rhoi).
#include "density/rho.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/vqtextio.hpp"
#include "density/misc.hpp"
#include "density/newpoles.hpp"
#include "density/ylm_new.hpp"

namespace vq::density {

namespace {

// 4 pi as the shell densities have always divided by it (a single-precision
// value); the tables of the model are normalised with the same number.
constexpr double kFourPi = 12.566370964050293;

enum Shell { core = 1, valence = 2 };

// Positive integer power by repeated products, negative by division.
double ipow(double r, int k) {
  double p = 1.0;
  for (int i = 0; i < std::abs(k); ++i) p *= r;
  return k >= 0 ? p : 1.0 / p;
}

const double& radius_too_close_warning(Model& m, double r) {
  if (m.for_vqbas == 0) vq::vqtextio(vq::ff::format("(a,e13.4)", " WARNING!!! STO(): point too close:", r));
  return m.rmin;
}

// The codes whose radial derivatives a deformation term needs.
bool wants_gradient(int code) { return code >= 5 && code <= 14; }
bool wants_diagonal(int code) { return code >= 8 && code <= 11; }
bool wants_mixed(int code) { return code >= 12 && code <= 14; }

// Harmonic y_lm with the derivatives the working code needs: value, the three
// first derivatives, and the six second derivatives, in the Derivs10 order.
Derivs10 harmonic(const Model& m, int l, int mm, double x, double y, double z, int code) {
  const NearNucleus nn = m.near_nucleus();
  Derivs10 h{};
  h[0] = ylm2(l, mm, x, y, z, nn);
  if (wants_gradient(code))
    for (int c = 0; c < 3; ++c) h[std::size_t(1 + c)] = dylm2(l, mm, x, y, z, 5 + c, nn);
  if (wants_diagonal(code))
    for (int c = 0; c < 3; ++c) h[std::size_t(4 + c)] = d2ylm2(l, mm, x, y, z, 5 + c, nn);
  if (wants_mixed(code))
    for (int c = 0; c < 3; ++c) h[std::size_t(7 + c)] = d2ylm2(l, mm, x, y, z, 8 + c, nn);
  return h;
}

// The local-frame harmonic: the l <= 4 family where it exists.
Derivs10 harmonic_local(const Model& m, int l, int mm, double x, double y, double z, int code) {
  if (l > 4) return harmonic(m, l, mm, x, y, z, code);
  const NearNucleus nn = m.near_nucleus();
  Derivs10 h{};
  h[0] = ylm(l, mm, x, y, z, nn);
  if (wants_gradient(code))
    for (int c = 0; c < 3; ++c) h[std::size_t(1 + c)] = dylm(l, mm, x, y, z, 5 + c, nn);
  if (code == 8)
    for (int c = 0; c < 3; ++c) h[std::size_t(4 + c)] = d2ylm(l, mm, x, y, z, 5 + c, nn);
  return h;
}

// R(r) y(d) differentiated as the working code asks (product rule).
double combine(int raw, int code, const Derivs10& R, const Derivs10& h) {
  if (raw >= 2 && raw <= 4) return R[0] * h[0];
  if (code >= 5 && code <= 7) {
    const std::size_t c = std::size_t(code - 4);
    return R[0] * h[c] + h[0] * R[c];
  }
  if (code == 8) {
    return 2.0 * (R[1] * h[1] + R[2] * h[2] + R[3] * h[3]) + h[0] * (R[4] + R[5] + R[6]) +
           R[0] * (h[4] + h[5] + h[6]);
  }
  if (code >= 9 && code <= 11) {
    const std::size_t c = std::size_t(code - 8), cc = std::size_t(code - 5);
    return 2.0 * R[c] * h[c] + h[0] * R[cc] + R[0] * h[cc];
  }
  if (code >= 12 && code <= 14) {
    // xy, xz, yz: components a and b of the pair.
    static constexpr std::size_t pa[3] = {1, 1, 2}, pb[3] = {2, 3, 3};
    const std::size_t k = std::size_t(code - 12), ab = std::size_t(code - 5);
    return h[ab] * R[0] + h[pb[k]] * R[pa[k]] + h[pa[k]] * R[pb[k]] + h[0] * R[ab];
  }
  return 0.0;
}

// Radial function of order l of atom iat with the derivatives code needs:
// from the per-order density matrix (chfw) or the single Slater function.
Derivs10 deformation_radial(Model& m, int iat, int t, int l, int code, double x, double y, double z) {
  m.rhopi[0] = l;
  m.rhopi[1] = 0;
  const double kap = m.multipoles.kappa(iat, l + 2);
  Derivs10 R{};
  if (m.wavef.chfw(t, l) != 0) {
    m.rhopi[1] = 1;
    R[0] = rhowfn(m, 3, valence, iat, kap, x, y, z);
    if (wants_gradient(code))
      for (int c = 0; c < 3; ++c) R[std::size_t(1 + c)] = rhowfn(m, 5 + c, valence, iat, kap, x, y, z);
    if (wants_diagonal(code))
      for (int c = 0; c < 3; ++c) R[std::size_t(4 + c)] = rhowfn(m, 9 + c, valence, iat, kap, x, y, z);
    if (wants_mixed(code))
      for (int c = 0; c < 3; ++c) R[std::size_t(7 + c)] = rhowfn(m, 12 + c, valence, iat, kap, x, y, z);
  } else {
    radlfn(m, code, m.multipoles.nxr(l, t), m.multipoles.zeta(l, t), kap, x, y, z, R);
  }
  return R;
}

// The radial function of order l for the m loop of a deformation term: from
// the per-order density matrix, the m-independent NEWPOLES function or the
// single Slater function.  m-dependent NEWPOLES functions (inrf 1) are
// fetched per (l, m) in the loop instead; this gives zeros for them.
Derivs10 order_radial(Model& m, int iat, int t, int l, int code, double x, double y, double z) {
  const int inrf = m.radfun.inrf;
  Derivs10 R{};
  if (inrf == 2 && m.wavef.chfw(t, l) == 0) {
    m.rhopi[0] = l;
    m.rhopi[1] = 0;
    calcnewr(m, iat, x, y, z, code, l, 1, R);
  } else if (inrf != 1) {
    R = deformation_radial(m, iat, t, l, code, x, y, z);
  }
  return R;
}

// The local coordinates of a displacement: the columns c of the inverse
// axes of atom iat's frame (bufaxes), or the global axes for an atom
// without deformation terms, which needs no frame.
std::array<Vec3, 3> local_columns(Model& m, int iat, int lmax) {
  std::array<Vec3, 3> c = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  if (lmax >= 1) bufaxes(m, iat, c[0], c[1], c[2]);
  return c;
}

// The terms of an m-dependent NEWPOLES expansion (inrf 1).  Its radial
// functions belong to the (l, m) of the atom's local frame, so the sum is
// formed there with the local populations; its derivatives are turned back
// to the global axes.  With d_loc = A d (A's columns c_k), the gradient is
// A^T g_loc and the Hessian A^T H_loc A; the frame is orthonormal, so the
// Laplacian is the local one.
double newpoles_local_terms(Model& m, int iat, double x, double y, double z, int iprop, int jcode) {
  const int lmax = std::min(m.multipoles.lmax(iat), m.parms.lmax);
  const std::array<Vec3, 3> c = local_columns(m, iat, lmax);
  const double d[3] = {x, y, z};
  Vec3 loc{};
  for (std::size_t j = 0; j < 3; ++j) loc[j] = c[0][j] * d[0] + c[1][j] * d[1] + c[2][j] * d[2];
  const bool value = iprop >= 2 && iprop <= 4;
  const bool gradient = jcode >= 5 && jcode <= 7, hessian = jcode >= 9 && jcode <= 14;
  // The local codes whose sums the global component needs, and the deepest of them.
  const int first = value ? iprop : gradient ? 5 : hessian ? 9 : 8;
  const int last = value ? iprop : gradient ? 7 : hessian ? 14 : 8;
  const NearNucleus nn = m.near_nucleus();
  Derivs10 sum{};  // by local code: value, gradient, xx, yy, zz, xy, xz, yz
  for (int l = 0; l <= lmax; ++l) {
    for (int mm = -l; mm <= l; ++mm) {
      const double p = m.plocal.pilm(iat, l, mm);
      if (p == 0.0) continue;
      Derivs10 R{};
      calcnewr(m, iat, loc[0], loc[1], loc[2], last, l, mm, R);
      Derivs10 h{};
      h[0] = ylm2(l, mm, loc[0], loc[1], loc[2], nn);
      if (!value)
        for (int k = 0; k < 3; ++k) h[std::size_t(1 + k)] = dylm2(l, mm, loc[0], loc[1], loc[2], 5 + k, nn);
      if (jcode == 8 || hessian)
        for (int k = 0; k < 3; ++k) h[std::size_t(4 + k)] = d2ylm2(l, mm, loc[0], loc[1], loc[2], 5 + k, nn);
      if (hessian)
        for (int k = 0; k < 3; ++k) h[std::size_t(7 + k)] = d2ylm2(l, mm, loc[0], loc[1], loc[2], 8 + k, nn);
      for (int code = first; code <= last; ++code) {
        const std::size_t at = value || code == 8 ? 0 : code <= 7 ? std::size_t(code - 4) : std::size_t(code - 5);
        sum[at] += p * combine(code, code, R, h);
      }
    }
  }
  if (value || jcode == 8) return sum[0];
  if (gradient) {
    const Vec3& a = c[std::size_t(jcode - 5)];
    return a[0] * sum[1] + a[1] * sum[2] + a[2] * sum[3];
  }
  const double H[3][3] = {{sum[4], sum[7], sum[8]}, {sum[7], sum[5], sum[9]}, {sum[8], sum[9], sum[6]}};
  static constexpr std::size_t pa[6] = {0, 1, 2, 0, 0, 1}, pb[6] = {0, 1, 2, 1, 2, 2};
  const Vec3& a = c[pa[jcode - 9]];
  const Vec3& b = c[pb[jcode - 9]];
  double v = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) v += a[i] * H[i][j] * b[j];
  return v;
}

}  // namespace

namespace {

// sqrt((2n)!) and r^(n-1), kept for the last n and r.
const StoCache& sto_cache(Model& m, int n, double r) {
  StoCache& c = m.stocache;
  if (n != c.n || r != c.r) {
    c.n = n;
    c.r = r;
    c.sqfac = std::sqrt(m.factor[std::size_t(2 * n)]);
    c.rn1 = ipow(r, n - 1);
  }
  return c;
}

// The normalisation (2z)^n sqrt(2z) / sqrt((2n)!) of a Slater orbital.
double sto_norm(double n_pow, double z, double sqfac) { return n_pow * std::sqrt(2.0 * z) / sqfac; }

// N r^(n-1) exp(-z r) with its derivatives, the normalisation N given: the
// gradient, the diagonal second derivatives whose flags are set, the mixed
// ones.  r is the distance as sto_parts has raised it.
void sto_normalised(Model& m, int n, double z, double norm, double r, double x, double y, double zc, Derivs10& out,
                    bool gradient, const std::array<bool, 3>& diagonal, bool mixed) {
  const StoCache& c = sto_cache(m, n, r);
  const double e = std::exp(-z * r);
  const double ne = norm * e;
  out[0] = ne * c.rn1;
  if (!gradient) return;
  const double r2 = r * r;
  const double rn3 = c.rn1 / r2;   // r^(n-3)
  const double rn5 = rn3 / r2;     // r^(n-5)
  const double xs[3] = {x, y, zc};
  const double g = ne * rn3 * (n - 1 - z * r);
  for (int i = 0; i < 3; ++i) out[std::size_t(1 + i)] = g * xs[i];
  const double q = (n - 1) * (n - 3) - (2 * n - 3) * z * r + z * z * r2;
  const double diag0 = (n - 1) * r2 - z * r2 * r;
  for (int i = 0; i < 3; ++i) {
    if (diagonal[std::size_t(i)]) out[std::size_t(4 + i)] = ne * rn5 * (diag0 + xs[i] * xs[i] * q);
  }
  if (mixed) {
    out[7] = ne * rn5 * x * y * q;
    out[8] = ne * rn5 * x * zc * q;
    out[9] = ne * rn5 * y * zc * q;
  }
}

// The Slater orbital with the derivatives asked for (sto_normalised).
void sto_parts(Model& m, int n, double z, double& r, double x, double y, double zc, Derivs10& out, bool gradient,
               const std::array<bool, 3>& diagonal, bool mixed) {
  if (r <= m.rmin) r = radius_too_close_warning(m, r);
  const double norm = sto_norm(std::pow(2.0 * z, n), z, sto_cache(m, n, r).sqfac);
  sto_normalised(m, n, z, norm, r, x, y, zc, out, gradient, diagonal, mixed);
}

}  // namespace

namespace {

// The Slater functions of table t's merged basis.
int basis_size(const Model& m, int t) {
  const int nb = m.orbitals.nbas(t);
  if (nb > NBMAX) {
    vq::vqtextio("Error in vqeval, function rhowfn");
    vq::vqexit(vq::ff::list("NBMAX too small, increase to ", nb));
  }
  return nb;
}

}  // namespace

void sto(Model& m, int iprop, int n, double z, double& r, double x, double y, double zc, Derivs10& out) {
  const std::array<bool, 3> diagonal = {iprop == 8 || iprop == 9, iprop == 8 || iprop == 10, iprop == 8 || iprop == 11};
  sto_parts(m, n, z, r, x, y, zc, out, iprop > 4, diagonal, iprop > 11);
}

double rhowfn(Model& m, int iprop, int ishell, int iat, double scale, double x, double y, double z) {
  if (iprop < 1 || iprop > 14) return 0.0;
  if ((iprop == 2 || iprop == 4) && ishell == core) return 0.0;
  if (iprop == 1 && ishell == valence) return 0.0;
  const int t = m.tables.isftb(iat);
  const int nb = basis_size(m, t);
  const double r0 = std::sqrt(x * x + y * y + z * z);
  std::vector<Derivs10>& phi = m.stowork;
  phi.assign(std::size_t(nb) + 1, Derivs10{});
  for (int i = 1; i <= nb; ++i) {
    double r = r0;
    sto(m, iprop, m.orbitals.nqbas(t, i), scale * m.orbitals.zbas(t, i), r, x, y, z, phi[std::size_t(i)]);
  }
  const bool per_order = m.rhopi[1] == 1;
  const int l = m.rhopi[0];
  double sum = 0.0;
  for (int i = 1; i <= nb; ++i) {
    const Derivs10& a = phi[std::size_t(i)];
    for (int j = i; j <= nb; ++j) {
      const double d = per_order ? m.newdensitymatrix.newpij(t, i, j, l) : m.densitymatrix.pij(t, i, j, ishell);
      if (d == 0.0) continue;
      const Derivs10& b = phi[std::size_t(j)];
      double v = 0.0;
      if (iprop <= 4) {
        v = a[0] * b[0];
      } else if (iprop <= 7) {
        const std::size_t c = std::size_t(iprop - 4);
        v = a[c] * b[0] + a[0] * b[c];
      } else if (iprop == 8) {
        for (std::size_t c = 1; c <= 3; ++c) v += a[c + 3] * b[0] + 2.0 * a[c] * b[c] + a[0] * b[c + 3];
      } else if (iprop <= 11) {
        const std::size_t c = std::size_t(iprop - 8), cc = std::size_t(iprop - 5);
        v = a[cc] * b[0] + 2.0 * a[c] * b[c] + a[0] * b[cc];
      } else {
        static constexpr std::size_t pa[3] = {1, 1, 2}, pb[3] = {2, 3, 3};
        const std::size_t k = std::size_t(iprop - 12), ab = std::size_t(iprop - 5);
        v = a[ab] * b[0] + a[pa[k]] * b[pb[k]] + a[pb[k]] * b[pa[k]] + a[0] * b[ab];
      }
      sum += (i == j ? 1.0 : 2.0) * d * v;
    }
  }
  return per_order ? sum : sum / kFourPi;
}

void radlfn(const Model& m, int iprop, int n, double zeta, double kappa, double x, double y, double z, Derivs10& out) {
  const double r = std::max(m.rmin, std::sqrt(x * x + y * y + z * z));
  const double a = kappa * zeta;
  const double e = std::exp(-a * r);
  const double ne = std::pow(a, n + 3) / m.factor[std::size_t(n + 2)] * e;
  const double rn = ipow(r, n);
  out[0] = ne * rn;
  if (iprop <= 4) return;
  const double r2 = r * r;
  const double rn2 = rn / r2, rn4 = rn2 / r2;
  const double xs[3] = {x, y, z};
  const double g = ne * rn2 * (n - a * r);
  for (int i = 0; i < 3; ++i) out[std::size_t(1 + i)] = g * xs[i];
  if (iprop <= 7) return;
  const double q = n * (n - 2) - (2 * n - 1) * a * r + a * a * r2;
  for (int i = 0; i < 3; ++i) out[std::size_t(4 + i)] = ne * rn4 * (n * r2 - a * r2 * r + xs[i] * xs[i] * q);
  if (iprop <= 11) return;
  out[7] = ne * rn4 * x * y * q;
  out[8] = ne * rn4 * x * z * q;
  out[9] = ne * rn4 * y * z * q;
}

double rhoj(Model& m, int iat, double x, double y, double z, int iz, int iprop, double& r) {
  m.rhopi[1] = 0;
  const int t = m.tables.isftb(iat);
  Multipoles& mp = m.multipoles;
  mp.q(iat) = double(m.atoms.iz(iat) - mp.pc(iat)) - mp.pv(iat) - mp.pjlm(iat, 0, 0);

  if (m.for_vqbas == 0) {
    r = std::max(m.rmin, std::sqrt(x * x + y * y + z * z));
    const double xs[3] = {x, y, z};
    const double r3 = r * r * r, r5 = r3 * r * r;
    if (iprop == 15) return r > 1e-5 ? iz / r : 0.0;
    if (iprop >= 16 && iprop <= 18) return -iz * xs[iprop - 16] / r3;
    if (iprop >= 19 && iprop <= 21) return 3.0 * iz * xs[iprop - 19] * xs[iprop - 19] / r5 - iz / r3;
    if (iprop >= 22 && iprop <= 24) {
      static constexpr int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
      return 3.0 * iz * xs[pa[iprop - 22]] * xs[pb[iprop - 22]] / r5;
    }
    if (iprop == 25) {
      // Dipole moment of a single-Slater l = 1 term per unit population.
      const int n = mp.nxr(1, t);
      const double mu = 4.0 * m.factor[std::size_t(n + 3)] /
                        (3.0 * m.factor[std::size_t(n + 2)] * mp.kappa(iat, 3) * mp.zeta(1, t));
      return mp.q(iat) / r - mu * (x * mp.pjlm(iat, 1, 1) + y * mp.pjlm(iat, 1, -1) + z * mp.pjlm(iat, 1, 0)) / r3;
    }
    if (r > m.parms.rcut) return 0.0;
  } else if (m.crystal != 0 && x * x + y * y + z * z > m.parms.rcut * m.parms.rcut) {
    // The crystal of the properties program (CRYSTAL) sums the atoms within
    // RCUT, as its listing says: the same atoms for every image of a point.
    return 0.0;
  }

  const int inrf = m.radfun.inrf;
  double res = 0.0;
  if (m.sourcefunction.lvalence == 0) {
    res = iz >= 2 ? rhowfn(m, iprop, core, iat, 1.0, x, y, z) : 0.0;
    if (inrf != 0) res = 0.0;
  }
  if (m.sourcefunction.lcore != 0) return res;

  const int jcode = (iprop >= 26 && iprop <= 28) ? iprop - 21 : (iprop >= 29 && iprop <= 34) ? iprop - 20 : iprop;
  if ((iprop == 4 || (iprop >= 26 && iprop <= 34)) && m.atoms.idef(iat) == 1)
    res -= rhowfn(m, jcode, valence, iat, 1.0, x, y, z);
  const int nval = m.wavef.nvalel(t);
  if (nval > 0) res += mp.pv(iat) / nval * rhowfn(m, jcode, valence, iat, mp.kappa(iat, 1), x, y, z);
  if (inrf != 0) res = 0.0;

  const bool deformation = (iprop >= 2 && iprop <= 4) || (jcode >= 5 && jcode <= 14);
  if (!deformation) return res;
  if (inrf == 1) return res + newpoles_local_terms(m, iat, x, y, z, iprop, jcode);
  const int lmax = std::min(mp.lmax(iat), m.parms.lmax);
  for (int l = 0; l <= lmax; ++l) {
    // Radial function of order l: from orbital products, the m-independent
    // NEWPOLES expansion or a single Slater function.
    const Derivs10 R = order_radial(m, iat, t, l, jcode, x, y, z);
    for (int mm = -l; mm <= l; ++mm) {
      const double p = mp.pjlm(iat, l, mm);
      if (p == 0.0) continue;
      res += p * combine(iprop, jcode, R, harmonic(m, l, mm, x, y, z, jcode));
    }
  }
  return res;
}

namespace {

// The property codes of the components of a Derivs10.
constexpr std::array<int, 10> kDerivCodes = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14};

// One product w phi_a phi_b of a shell density added to the sums of the
// value, the gradient and (second) the second derivatives.
inline void add_product(Derivs10& sum, double w, const Derivs10& a, const Derivs10& b, bool second) {
  sum[0] += w * (a[0] * b[0]);
  for (std::size_t c = 1; c <= 3; ++c) sum[c] += w * (a[c] * b[0] + a[0] * b[c]);
  if (!second) return;
  for (std::size_t c = 1; c <= 3; ++c) sum[c + 3] += w * (a[c + 3] * b[0] + 2.0 * a[c] * b[c] + a[0] * b[c + 3]);
  static constexpr std::size_t pa[3] = {1, 1, 2}, pb[3] = {2, 3, 3};
  for (std::size_t k = 0; k < 3; ++k)
    sum[7 + k] += w * (a[7 + k] * b[0] + a[pa[k]] * b[pb[k]] + a[pb[k]] * b[pa[k]] + a[0] * b[7 + k]);
}

// The gathered terms of density matrix k of table t (gather_shells), or
// null when the shells are not gathered.
ShellTerms* gathered(Model& m, int t, int k) {
  const std::size_t at = std::size_t(t - 1) * (3 + kLmaxModel) + std::size_t(k);
  return t >= 1 && at < m.shellterms.size() && m.shellterms[at].held ? &m.shellterms[at] : nullptr;
}

// rhowfn for the codes of the first `count` components (4: value and
// gradient; 10: also the second derivatives) at once: each component summed
// as rhowfn sums its code.  With the shells gathered only the orbitals and
// products the density matrix needs are formed, in the same order and with
// the same operations, so the sums are the same to the last bit.
Derivs10 rhowfn_derivs(Model& m, int count, int ishell, int iat, double scale, double x, double y, double z) {
  const int t = m.tables.isftb(iat);
  const int nb = basis_size(m, t);
  const double r0 = std::sqrt(x * x + y * y + z * z);
  const bool second = count > 4;
  const std::array<bool, 3> diagonal{second, second, second};
  std::vector<Derivs10>& phi = m.stowork;
  const bool per_order = m.rhopi[1] == 1;
  const int l = m.rhopi[0];
  Derivs10 sum{};
  if (ShellTerms* g = gathered(m, t, per_order ? 2 + l : ishell - 1)) {
    if (phi.size() < std::size_t(nb) + 1) phi.resize(std::size_t(nb) + 1);
    if (!(g->scale == scale)) {
      g->norm.clear();
      for (const int i : g->orbitals) {
        const int n = m.orbitals.nqbas(t, i);
        const double zi = scale * m.orbitals.zbas(t, i);
        g->norm.push_back(sto_norm(std::pow(2.0 * zi, n), zi, std::sqrt(m.factor[std::size_t(2 * n)])));
      }
      g->scale = scale;
    }
    for (std::size_t k = 0; k < g->orbitals.size(); ++k) {
      const int i = g->orbitals[k];
      double r = r0;
      if (r <= m.rmin) r = radius_too_close_warning(m, r);
      sto_normalised(m, m.orbitals.nqbas(t, i), scale * m.orbitals.zbas(t, i), g->norm[k], r, x, y, z,
                     phi[std::size_t(i)], true, diagonal, second);
    }
    for (const ShellTerms::Term& term : g->terms)
      add_product(sum, term.w, phi[std::size_t(term.i)], phi[std::size_t(term.j)], second);
  } else {
    phi.assign(std::size_t(nb) + 1, Derivs10{});
    for (int i = 1; i <= nb; ++i) {
      double r = r0;
      sto_parts(m, m.orbitals.nqbas(t, i), scale * m.orbitals.zbas(t, i), r, x, y, z, phi[std::size_t(i)], true,
                diagonal, second);
    }
    for (int i = 1; i <= nb; ++i)
      for (int j = i; j <= nb; ++j) {
        const double d = per_order ? m.newdensitymatrix.newpij(t, i, j, l) : m.densitymatrix.pij(t, i, j, ishell);
        if (d == 0.0) continue;
        add_product(sum, (i == j ? 1.0 : 2.0) * d, phi[std::size_t(i)], phi[std::size_t(j)], second);
      }
  }
  if (!per_order)
    for (double& v : sum) v /= kFourPi;
  return sum;
}

}  // namespace

void rhoj_derivs(Model& m, int iat, double x, double y, double z, int iz, int nder, Derivs10& out) {
  out.fill(0.0);
  double r = 0.0;
  const int count = nder <= 0 ? 1 : nder == 1 ? 4 : 10;
  // The distance handling of the properties program, the alternative radial
  // functions and the core or valence switches take the code-by-code path.
  if (nder <= 0 || m.for_vqbas == 0 || m.radfun.inrf != 0 || m.sourcefunction.lcore != 0 ||
      m.sourcefunction.lvalence != 0 || m.crystal != 0) {
    for (int k = 0; k < count; ++k) out[std::size_t(k)] = rhoj(m, iat, x, y, z, iz, kDerivCodes[std::size_t(k)], r);
    return;
  }
  m.rhopi[1] = 0;
  const int t = m.tables.isftb(iat);
  Multipoles& mp = m.multipoles;
  mp.q(iat) = double(m.atoms.iz(iat) - mp.pc(iat)) - mp.pv(iat) - mp.pjlm(iat, 0, 0);

  if (iz >= 2) out = rhowfn_derivs(m, count, core, iat, 1.0, x, y, z);
  const int nval = m.wavef.nvalel(t);
  if (nval > 0) {
    const Derivs10 v = rhowfn_derivs(m, count, valence, iat, mp.kappa(iat, 1), x, y, z);
    for (int k = 0; k < count; ++k) out[std::size_t(k)] += mp.pv(iat) / nval * v[std::size_t(k)];
  }

  const int code = count == 4 ? 7 : 14;  // the last code asked for: what the radial parts need
  const int lmax = std::min(mp.lmax(iat), m.parms.lmax);
  const NearNucleus nn = m.near_nucleus();
  for (int l = 0; l <= lmax; ++l) {
    // An order without populations adds nothing: its radial function is not formed.
    bool populated = false;
    for (int mm = -l; mm <= l && !populated; ++mm) populated = mp.pjlm(iat, l, mm) != 0.0;
    if (!populated) continue;
    Derivs10 R{};
    m.rhopi[0] = l;
    m.rhopi[1] = 0;
    const double kap = mp.kappa(iat, l + 2);
    if (m.wavef.chfw(t, l) != 0) {
      m.rhopi[1] = 1;
      R = rhowfn_derivs(m, count, valence, iat, kap, x, y, z);
    } else {
      radlfn(m, code, mp.nxr(l, t), mp.zeta(l, t), kap, x, y, z, R);
    }
    for (int mm = -l; mm <= l; ++mm) {
      const double p = mp.pjlm(iat, l, mm);
      if (p == 0.0) continue;
      Derivs10 h{};
      h[0] = ylm2(l, mm, x, y, z, nn);
      for (int c = 0; c < 3; ++c) h[std::size_t(1 + c)] = dylm2(l, mm, x, y, z, 5 + c, nn);
      if (count == 10)
        for (int c = 0; c < 3; ++c) {
          h[std::size_t(4 + c)] = d2ylm2(l, mm, x, y, z, 5 + c, nn);
          h[std::size_t(7 + c)] = d2ylm2(l, mm, x, y, z, 8 + c, nn);
        }
      for (int k = 0; k < count; ++k) {
        const int c = kDerivCodes[std::size_t(k)];
        out[std::size_t(k)] += p * combine(c, c, R, h);
      }
    }
  }
}

void gather_shells(Model& m) {
  const int ntab = m.orbitals.nbas.allocated() ? m.orbitals.nbas.size(1) : 0;
  const FArray<double, 4>& pij = m.densitymatrix.pij;
  const FArray<double, 4>& newpij = m.newdensitymatrix.newpij;
  m.shellterms.assign(std::size_t(ntab) * (3 + kLmaxModel), ShellTerms{});
  for (int t = 1; t <= ntab; ++t) {
    const int nb = m.orbitals.nbas(t);
    if (nb > NBMAX) continue;  // rhowfn_derivs reports it at the first point
    for (int k = 0; k < 3 + kLmaxModel; ++k) {
      const FArray<double, 4>& d = k < 2 ? pij : newpij;
      const int slot = k < 2 ? k + 1 : k - 2;
      ShellTerms& g = m.shellterms[std::size_t(t - 1) * (3 + kLmaxModel) + std::size_t(k)];
      // A matrix the model does not hold is left to the plain sums (and their index checks).
      if (!d.allocated() || t > d.size(1) || nb > std::min(d.size(2), d.size(3)) || slot < d.lbound(4) ||
          slot > d.ubound(4))
        continue;
      g.held = true;
      std::vector<bool> used(std::size_t(nb) + 1, false);
      for (int i = 1; i <= nb; ++i)
        for (int j = i; j <= nb; ++j) {
          const double p = d(t, i, j, slot);
          if (p == 0.0) continue;
          g.terms.push_back({i, j, (i == j ? 1.0 : 2.0) * p});
          used[std::size_t(i)] = used[std::size_t(j)] = true;
        }
      for (int i = 1; i <= nb; ++i)
        if (used[std::size_t(i)]) g.orbitals.push_back(i);
    }
  }
}

double rhoi(Model& m, int iat, double x, double y, double z, int iprop, double& r) {
  m.rhopi[1] = 0;
  r = std::max(m.rmin, std::sqrt(x * x + y * y + z * z));
  if (r > m.parms.rcut) return 0.0;
  const Multipoles& mp = m.multipoles;
  const int lmax = std::min(m.parms.lmax, mp.lmax(iat));
  // A spherical atom looks the same in every frame and needs none defined.
  double lx = x, ly = y, lz = z;
  if (lmax >= 1) {
    // An image's local populations stand in its parent's frame; those of a
    // NEWPOLES file in the frame the file gives each atom, images included.
    const int parent = iat > m.vqaply1.nasym && m.radfun.inrf == 0 ? m.vqaply1.isj(iat, 1) : iat;
    Vec3 c1, c2, c3;
    bufaxes(m, parent, c1, c2, c3);
    lx = c1[0] * x + c2[0] * y + c3[0] * z;
    ly = c1[1] * x + c2[1] * y + c3[1] * z;
    lz = c1[2] * x + c2[2] * y + c3[2] * z;
  }

  const int t = m.tables.isftb(iat);
  const int inrf = m.radfun.inrf;
  double res = 0.0;
  // A NEWPOLES expansion carries the whole density of the atom, as in the
  // global frame: no core or valence shell of the model is added to it.
  if (inrf == 0) {
    if (m.atoms.iz(iat) > 1) res += rhowfn(m, iprop, core, iat, 1.0, lx, ly, lz);
    const int nval = m.wavef.nvalel(t);
    if (nval > 0) res += mp.pv(iat) / nval * rhowfn(m, iprop, valence, iat, mp.kappa(iat, 1), lx, ly, lz);
    if (iprop == 4 && m.atoms.idef(iat) == 1) res -= rhowfn(m, 3, valence, iat, 1.0, lx, ly, lz);
  }

  if (iprop < 2 || iprop > 8) return res;
  for (int l = 0; l <= lmax; ++l) {
    Derivs10 R = order_radial(m, iat, t, l, iprop, lx, ly, lz);
    for (int mm = -l; mm <= l; ++mm) {
      const double p = m.plocal.pilm(iat, l, mm);
      if (p == 0.0) continue;
      if (inrf == 1) calcnewr(m, iat, lx, ly, lz, iprop, l, mm, R);
      res += p * combine(iprop, iprop, R, harmonic_local(m, l, mm, lx, ly, lz, iprop));
    }
  }
  return res;
}

}  // namespace vq::density
