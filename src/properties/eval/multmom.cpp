// Atomic and molecular multipole moments.
//
// An atom's spherical moment M_lm = v_lm P_lm, with v_lm the radial moment
// <r^l> of its deformation function times the factor flm that takes a
// population to a Cartesian moment; the traceless Cartesian tensors follow
// from the M_lm by the table in fill_tensors.  Molecular moments are the
// Buckingham moments of the atoms' charges and moments about the origin.
#include "properties/eval/multmom.hpp"

#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/instructions.hpp"
#include "density/newpoles.hpp"
#include "properties/eval/mult.hpp"

namespace vq::props {

namespace {

// Turns multipole populations into Cartesian moments. calccartmom forms each active atom's
// spherical moments, a radial factor times a population, converts them to traceless tensors and
// stores them in the model in atomic units. molmom reruns it, settles the origin and lets calcdip,
// calcqua, calcoct and calchex shift and sum the stored moments, so those four depend on
// calccartmom having run. The writers apply momconvfact at output only, leaving stored values
// alone. rotmom and its helpers turn moments to other axes, which calccartmom itself needs when
// the radial functions belong to local frames.
double flm(int l, int m) { return density::NormalizationFactors::at(density::normalizationfactors().flm, l, m); }

// Goes through the gamma function, so the result is a double and does not overflow as an int would
// for the larger sums of exponents; n must not be negative.
double factorial(int n) { return std::tgamma(double(n) + 1.0); }

// Spherical moments M(l, m) of one atom, l = 0..4.
struct Spherical {
  // The column is m + 4, so rank l occupies columns 4-l to 4+l: M(2,-2) sits in v[2][2]. The zero
  // start means a moment that was not set contributes nothing.
  double v[5][9] = {};
  double operator()(int l, int m) const { return v[l][m + 4]; }
  double& operator()(int l, int m) { return v[l][m + 4]; }
};

// The traceless Cartesian tensors of ranks 1..L from the spherical moments.
void fill_tensors(const Spherical& s, int L, CartMoments& c) {
  // The order x, y, z corresponds to m = 1, -1, 0. Tensors of ranks above L are not touched and
  // keep the zeros of a fresh CartMoments.
  if (L >= 1) c.mu = {s(1, 1), s(1, -1), s(1, 0)};
  if (L >= 2) {
    auto& t = c.theta;
    // The coefficients keep the trace at zero: the s(2,2) parts of xx and yy cancel, and -0.25 -
    // 0.25 + 0.5 = 0 for s(2,0). Any change to one element must preserve this.
    at2(t, 0, 0) = 1.5 * s(2, 2) - 0.25 * s(2, 0);
    at2(t, 1, 1) = -1.5 * s(2, 2) - 0.25 * s(2, 0);
    at2(t, 2, 2) = 0.5 * s(2, 0);
    at2(t, 0, 1) = 1.5 * s(2, -2);
    at2(t, 0, 2) = 1.5 * s(2, 1);
    at2(t, 1, 2) = 1.5 * s(2, -1);
    // Only elements with non-decreasing indices were assigned, while the rotations read every
    // element; the full symmetric array has to be completed before the tensor is used. The same
    // holds for ranks 3 and 4.
    density::comp2tens(t);
  }
  if (L >= 3) {
    auto& o = c.omega;
    // Each contraction over two equal indices vanishes here as well: xxx + xyy + xzz has -0.375 -
    // 0.125 + 0.5 = 0 for s(3,1), and the s(3,3) parts cancel.
    at3(o, 0, 0, 0) = 0.625 * s(3, 3) - 0.375 * s(3, 1);
    at3(o, 1, 1, 1) = -0.625 * s(3, -3) - 0.375 * s(3, -1);
    at3(o, 2, 2, 2) = 0.5 * s(3, 0);
    at3(o, 0, 0, 1) = 0.625 * s(3, -3) - 0.125 * s(3, -1);
    at3(o, 0, 1, 1) = -0.625 * s(3, 3) - 0.125 * s(3, 1);
    at3(o, 0, 0, 2) = 1.25 * s(3, 2) - 0.25 * s(3, 0);
    at3(o, 1, 1, 2) = -1.25 * s(3, 2) - 0.25 * s(3, 0);
    at3(o, 0, 2, 2) = 0.5 * s(3, 1);
    at3(o, 1, 2, 2) = 0.5 * s(3, -1);
    at3(o, 0, 1, 2) = 1.25 * s(3, -2);
    density::comp3tens(o);
  }
  if (L >= 4) {
    auto& h = c.hex;
    // The same check for rank 4: xxxx + xxyy + xxzz gives 0.046875 + 0.015625 - 0.0625 = 0 for
    // s(4,0).
    at4(h, 0, 0, 0, 0) = 0.046875 * s(4, 0) - 0.3125 * s(4, 2) + 0.546875 * s(4, 4);
    at4(h, 1, 1, 1, 1) = 0.046875 * s(4, 0) + 0.3125 * s(4, 2) + 0.546875 * s(4, 4);
    at4(h, 2, 2, 2, 2) = 0.125 * s(4, 0);
    at4(h, 0, 0, 1, 1) = 0.015625 * s(4, 0) - 0.546875 * s(4, 4);
    at4(h, 0, 0, 2, 2) = 0.3125 * s(4, 2) - 0.0625 * s(4, 0);
    at4(h, 1, 1, 2, 2) = -0.0625 * s(4, 0) - 0.3125 * s(4, 2);
    at4(h, 0, 0, 0, 1) = 0.546875 * s(4, -4) - 0.15625 * s(4, -2);
    at4(h, 0, 1, 1, 1) = -0.546875 * s(4, -4) - 0.15625 * s(4, -2);
    at4(h, 0, 0, 0, 2) = 1.09375 * s(4, 3) - 0.46875 * s(4, 1);
    at4(h, 1, 1, 1, 2) = -1.09375 * s(4, -3) - 0.46875 * s(4, -1);
    at4(h, 0, 0, 1, 2) = 1.09375 * s(4, -3) - 0.15625 * s(4, -1);
    at4(h, 0, 1, 1, 2) = -1.09375 * s(4, 3) - 0.15625 * s(4, 1);
    at4(h, 0, 2, 2, 2) = 0.625 * s(4, 1);
    at4(h, 1, 2, 2, 2) = 0.625 * s(4, -1);
    at4(h, 0, 1, 2, 2) = 0.3125 * s(4, -2);
    density::comp4tens(h);
  }
}

// Nonzero selects atomic units for printing. momconvfact and moment_unit_text both ask here, which
// keeps numbers and unit labels in agreement.
int au() { return vq::common().au.au_eval; }

// Net charge of atom a: Z - Pc - Pv - P00, or Z - P00 with NEWPOLES radial
// functions.
double net_charge(const density::Model& m, int a) {
  // With inrf nonzero P00 alone stands for all electrons of the atom. electron_population makes
  // the same distinction, so net charge plus population equals Z; change both together.
  const double p00 = m.multipoles.pjlm(a, 0, 0);
  if (m.radfun.inrf != 0) return m.atoms.iz(a) - p00;
  return m.atoms.iz(a) - m.multipoles.pc(a) - m.multipoles.pv(a) - p00;
}

// The moments of an atom whose NEWPOLES radial functions differ per (l, m)
// (inrf 1).  Those functions belong to the m of the atom's local frame, as
// its density does: the spherical moments are formed there from the local
// populations and the tensors turned to the global axes by the frame's
// axes (R = the local axes as columns, x_global = R x_local; a left-handed
// frame turns them as well).
void newpoles_local_moments(density::Model& m, int a, int L, CartMoments& c) {
  Spherical s;
  for (int l = 1; l <= L; ++l)
    for (int mm = -l; mm <= l; ++mm) s(l, mm) = density::radmommz(m, a, l, mm, 1) * m.plocal.pilm(a, l, mm);
  fill_tensors(s, L, c);
  // A lone charge has no direction, so the axes are not needed.
  if (L < 1) return;
  density::Vec3 c1{}, c2{}, c3{};
  density::bufaxes(m, a, c1, c2, c3);
  // bufaxes gives the columns of the inverse axes, whose rows are the local
  // axes: column i of R is row i of that matrix.
  const std::array<const density::Vec3*, 3> col{&c1, &c2, &c3};
  density::Mat3 r{};
  // r is stored by columns, r[row + 3*column]; element (k, i) is component i of the k-th vector
  // from bufaxes.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[std::size_t(k + 3 * i)] = (*col[std::size_t(k)])[std::size_t(i)];
  rotmom(c, r);
}

}  // namespace

double electron_population(const density::Model& m, int a) {
  const double p00 = m.multipoles.pjlm(a, 0, 0);
  if (m.radfun.inrf != 0) return p00;
  return m.multipoles.pc(a) + m.multipoles.pv(a) + p00;
}

double radmomsz(const density::Model& m, int t, int l, int mm, double kappa, int au_flag) {
  // For a radial function r^n exp(-kappa zeta r) the mean of r^l is (n+l+2)!/((n+2)! (kappa
  // zeta)^l), the extra 2 coming from the volume element. With n = 2 and l = 1 this is 120/24 = 5
  // over kappa zeta. The minus sign is the electron's charge.
  const int n = m.multipoles.nxr(l, t);
  // Multiplying the exponent by the bohr radius turns it from 1/Angstrom into 1/bohr, so the
  // moment comes out in bohr^l; with au_flag 0 it stays in Angstrom^l.
  const double s = au_flag != 0 ? kBohr : 1.0;
  return -factorial(n + l + 2) / (factorial(n + 2) * std::pow(kappa * m.multipoles.zeta(l, t) * s, l)) * flm(l, mm);
}

double radmom(const density::Model& m, int l, int mm, int t, double kappa) {
  const density::Wavef& wf = m.wavef;
  // Finds the last orbital product in use for this type and rank. Empty slots may lie before it,
  // so the loop below still skips them one by one.
  int last = 0;
  for (int p = 1; p <= density::Wavef::kOrbitals; ++p)
    if (wf.iprod1(l, p, t) != 0) last = p;
  double sum = 0.0;
  for (int p = 1; p <= last; ++p) {
    const int a = wf.iprod1(l, p, t), b = wf.iprod2(l, p, t);
    if (a == 0 || b == 0) continue;
    for (int j = 1; j <= density::Wavef::kFunctions; ++j)
      for (int k = 1; k <= density::Wavef::kFunctions; ++k) {
        const double cc = wf.cofun(a, j, t) * wf.cofun(b, k, t);
        if (cc == 0.0) continue;
        const int n = wf.nqfun(a, j, t), n2 = wf.nqfun(b, k, t);
        // The two exponents of a product add up. Dividing by the bohr radius leaves the result in
        // Angstrom^l, and it carries no electron sign; calccartmom supplies both the conversion
        // and the minus sign, whereas radmomsz has them built in.
        const double z = kappa * (wf.expfun(a, j, t) + wf.expfun(b, k, t)) / kBohr;
        sum += cc * factorial(n + n2 + l) / factorial(n + n2) / std::pow(z, l);
      }
  }
  return sum * flm(l, mm);
}

void calccartmom(density::Model& m, int print) {
  density::CartesianMoments& cm = m.cartesianmoments;
  // Each call throws away the previous moments and starts new storage, so anything written into it
  // since the last call is lost.
  if (cm.ch.allocated()) cm.deallocatecartesianmoments();
  const int n = m.atoms.natoms;
  cm.allocatecartesianmoments(n);
  const int io = m.io;
  if (vq::common().verbose > 2)
    vq::write(io, "(/' Module ',a20,' allocated ',f12.4,' megabytes')", "CartesianMoments",
              cm.sizecartesianmoments());
  // Used for the listing only; what is stored stays in atomic units whatever units are printed.
  const auto f = momconvfact(0);
  for (int a = 1; a <= n; ++a) {
    // Nothing is stored for a masked atom, so loops that read the moments have to apply the same
    // mask.
    if (m.atoms.jmask(a) == 0) continue;
    const int t = m.tables.isftb(a);
    // The tensors end at the hexadecapole, so higher populations are left out of the moments.
    const int L = std::min(m.multipoles.lmax(a), 4);
    CartMoments c;
    c.q = net_charge(m, a);
    // This case is handled apart because its radial factors vary with m in the local frame, and
    // multiplying them by globally oriented populations would mix components.
    if (m.radfun.inrf == 1) {
      newpoles_local_moments(m, a, L, c);
    } else {
      Spherical s;
      for (int l = 1; l <= L; ++l)
        for (int mm = -l; mm <= l; ++mm) {
          double v = 0.0;
          // Wave-function radial functions take precedence over inrf 2; the single-exponential
          // formula is the fallback when neither applies. An inrf other than 0, 1 or 2 stops the
          // run when it reaches an atom and rank without them.
          if (m.wavef.chfw(t, l) != 0) {
            v = -radmom(m, l, mm, t, m.multipoles.kappa(a, l + 2)) / std::pow(kBohr, l);
          } else if (m.radfun.inrf == 2) {
            v = density::radmommz(m, a, l, mm, 1);
          } else if (m.radfun.inrf != 0) {
            vq::vqexit("CalcCartMom:: unknown iNRF");
          } else {
            // The kappa column is l + 2, so the dipole uses column 3 and the hexadecapole column
            // 6; radmom above is given the same column.
            v = radmomsz(m, t, l, mm, m.multipoles.kappa(a, l + 2), 1);
          }
          s(l, mm) = v * m.multipoles.pjlm(a, l, mm);
        }
      fill_tensors(s, L, c);
    }
    storeatmom(m, a, c);
    if (print == 0) continue;
    vq::write(io, "(/' Cartesian traceless moments of atom ',i5,' << ',a,              ' >>',3x,'iZ = ',i4)", a,
              vq::trimmed(m.labels.atlab(a)), m.atoms.iz(a));
    vq::write(io, "('  0 : ',  1f12.7)", c.q);
    if (L >= 1) vq::write(io, "('  1 : ',  3f12.7)", f[0] * c.mu[0], f[0] * c.mu[1], f[0] * c.mu[2]);
    if (L >= 2) {
      std::vector<double> v;
      for (const auto& i : kSorted2) v.push_back(f[1] * at2(c.theta, i[0], i[1]));
      vq::write(io, "('  2 : ',  6f12.7)", v);
    }
    if (L >= 3) {
      std::vector<double> v;
      for (const auto& i : kSorted3) v.push_back(f[2] * at3(c.omega, i[0], i[1], i[2]));
      vq::write(io, "('  3 : ',  6f12.7,/,6x,4f12.7)", v);
    }
    if (L >= 4) {
      std::vector<double> v;
      for (const auto& i : kSorted4) v.push_back(f[3] * at4(c.hex, i[0], i[1], i[2], i[3]));
      vq::write(io, "('  4 : ',  6f12.7,/,6x,6f12.7,/,6x,3f12.7)", v);
    }
  }
}

namespace {

// Positions of the active atoms about the origin, in bohr.
std::array<double, 3> offset(const density::Model& m, int a, const std::array<double, 3>& o) {
  return {(m.atoms.xa(a) - o[0]) / kBohr, (m.atoms.ya(a) - o[1]) / kBohr, (m.atoms.za(a) - o[2]) / kBohr};
}

template <class F>
void for_active(const density::Model& m, F f) {
  // Atoms count from 1. The mask tested here is the one calccartmom applies, so the sums below
  // meet only atoms with stored moments.
  for (int a = 1; a <= m.atoms.natoms; ++a)
    if (m.atoms.jmask(a) != 0) f(a);
}

}  // namespace

void calcdip(const density::Model& m, const std::array<double, 3>& origin, std::array<double, 3>& dip,
             std::array<double, 6>& parts) {
  // The first three slots collect the atomic dipoles and the last three the charges times
  // positions. Charges +0.5 and -0.5 at z = +1 and -1 bohr put 1.0 into parts[5]. The total is
  // independent of the origin only when the charges sum to zero.
  parts.fill(0.0);
  for_active(m, [&](int a) {
    const auto d = offset(m, a, origin);
    const double q = m.cartesianmoments.ch(a);
    for (int i = 0; i < 3; ++i) {
      parts[std::size_t(i)] += m.cartesianmoments.rmu(a, i + 1);
      parts[std::size_t(3 + i)] += q * d[std::size_t(i)];
    }
  });
  for (int i = 0; i < 3; ++i) dip[std::size_t(i)] = parts[std::size_t(i)] + parts[std::size_t(3 + i)];
}

void calcqua(const density::Model& m, const std::array<double, 3>& origin, density::Tensor2& q) {
  density::Tensor2 s{};
  for_active(m, [&](int a) {
    const auto d = offset(m, a, origin);
    const CartMoments c = copyatmom(m, a);
    for (const auto& ij : kSorted2) {
      const int i = ij[0], j = ij[1];
      // Expands the product (d + r)_i (d + r)_j over the atom's charge distribution. A Buckingham
      // moment of rank l is (2l-1)!!/l! times the traceless part of the plain moment, so theta
      // enters with the inverse 2/3. The diagonal part this leaves out does not matter, as the
      // trace is removed afterwards.
      at2(s, i, j) += c.q * d[i] * d[j] + c.mu[i] * d[j] + c.mu[j] * d[i] + 2.0 / 3.0 * at2(c.theta, i, j);
    }
  });
  // The trace is taken out of the molecular sum, not atom by atom, since the shifted terms are not
  // traceless. Until comp2tens runs, s holds only its sorted elements.
  density::rm2trace(3, s);
  density::comp2tens(s);
  q = s;
}

void calcoct(const density::Model& m, const std::array<double, 3>& origin, density::Tensor3& o) {
  density::Tensor3 s{};
  for_active(m, [&](int a) {
    const auto d = offset(m, a, origin);
    const CartMoments c = copyatmom(m, a);
    for (const auto& t : kSorted3) {
      const int i = t[0], j = t[1], k = t[2];
      // Eight terms, 1 + 3 + 3 + 1 by the number of indices taken from the atom's own moments
      // instead of its position. omega carries 3!/5!! = 6/15 = 0.4.
      at3(s, i, j, k) += c.q * d[i] * d[j] * d[k] + c.mu[i] * d[j] * d[k] + c.mu[j] * d[i] * d[k] +
                         c.mu[k] * d[i] * d[j] +
                         2.0 / 3.0 * (at2(c.theta, i, j) * d[k] + at2(c.theta, i, k) * d[j] + at2(c.theta, j, k) * d[i]) +
                         0.4 * at3(c.omega, i, j, k);
    }
  });
  density::rm3trace(3, s);
  density::comp3tens(s);
  o = s;
}

void calchex(const density::Model& m, const std::array<double, 3>& origin, density::Tensor4& h) {
  density::Tensor4 s{};
  for_active(m, [&](int a) {
    const auto d = offset(m, a, origin);
    const CartMoments c = copyatmom(m, a);
    for (const auto& t : kSorted4) {
      const int i = t[0], j = t[1], k = t[2], l = t[3];
      const auto& th = c.theta;
      const auto& om = c.omega;
      // Sixteen terms, grouped 1 + 4 + 6 + 4 + 1 as above. The atom's own hexadecapole carries
      // 4!/7!! = 24/105 = 8/35.
      at4(s, i, j, k, l) +=
          c.q * d[i] * d[j] * d[k] * d[l] +
          (c.mu[i] * d[j] * d[k] * d[l] + c.mu[j] * d[i] * d[k] * d[l] + c.mu[k] * d[i] * d[j] * d[l] +
           c.mu[l] * d[i] * d[j] * d[k]) +
          2.0 / 3.0 *
              (at2(th, i, j) * d[k] * d[l] + at2(th, i, k) * d[j] * d[l] + at2(th, i, l) * d[j] * d[k] +
               at2(th, j, k) * d[i] * d[l] + at2(th, j, l) * d[i] * d[k] + at2(th, k, l) * d[i] * d[j]) +
          0.4 * (at3(om, i, j, k) * d[l] + at3(om, i, j, l) * d[k] + at3(om, i, k, l) * d[j] + at3(om, j, k, l) * d[i]) +
          8.0 / 35.0 * at4(c.hex, i, j, k, l);
    }
  });
  density::rm4trace(3, s);
  density::comp4tens(s);
  h = s;
}

void molmom(density::Model& m, int unit, CartMoments& mol, std::array<double, 6>& dipcomponents) {
  // The storage is rebuilt first so that the sums reflect the current populations. getorigin has
  // to come before m.origin is read below.
  calccartmom(m, 0);
  density::getorigin(m, 0, unit);
  mol = CartMoments{};
  for_active(m, [&](int a) {
    m.cartesianmoments.ch(a) = net_charge(m, a);
    // storeatmom does not write the population, so it is filled in here.
    m.cartesianmoments.pop(a) = electron_population(m, a);
    mol.q += m.cartesianmoments.ch(a);
  });
  const std::array<double, 3> o{m.origin.x, m.origin.y, m.origin.z};
  calcdip(m, o, mol.mu, dipcomponents);
  calcqua(m, o, mol.theta);
  calcoct(m, o, mol.omega);
  calchex(m, o, mol.hex);
}

void prtmolmom(int unit, int L, const CartMoments& mol) {
  // The charge needs no unit factor; the writers called below each apply their own, so mol must be
  // passed in atomic units.
  vq::write(unit, "(a,f11.4)", " Charge = ", mol.q);
  if (L >= 1) {
    vq::write(unit, "(a)", " Dipole :");
    write_dipole(unit, mol.mu);
  }
  if (L >= 2) {
    vq::write(unit, "(a)", " Quadrupole :");
    write2mom(unit, mol.theta);
  }
  if (L >= 3) {
    vq::write(unit, "(a)", " Octupole :");
    write3mom(unit, mol.omega);
  }
  if (L >= 4) {
    vq::write(unit, "(a)", " Hexadecapole :");
    write4mom(unit, mol.hex);
  }
}

void write_dipole(int unit, const std::array<double, 3>& d) {
  const double f = momconvfact(0)[0];
  vq::write(unit, "(4x,'X=',f11.4,4x,'Y=',f11.4,4x,'Z=',f11.4,4x,'Tot=',f11.4)", f * d[0], f * d[1], f * d[2],
            f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

void write2mom(int unit, const density::Tensor2& q) {
  const double f = momconvfact(0)[1];
  vq::write(unit,
            "(3x,'XX=',f11.4,3x,'YY=',f11.4,3x,'ZZ=',f11.4,/,                   3x,'XY=',f11.4,3x,'XZ=',f11.4,3x,"
            "'YZ=',f11.4)",
            f * at2(q, 0, 0), f * at2(q, 1, 1), f * at2(q, 2, 2), f * at2(q, 0, 1), f * at2(q, 0, 2), f * at2(q, 1, 2));
}

void write3mom(int unit, const density::Tensor3& o) {
  // The values after the format must follow the order of its labels, which differs from that of
  // kSorted3: XYY is printed fourth, ahead of XXY.
  const double f = momconvfact(0)[2];
  auto v = [&](int i, int j, int k) { return f * at3(o, i, j, k); };
  vq::write(unit,
            "(2x,'XXX=',f11.4,2x,'YYY=',f11.4,2x,'ZZZ=',f11.4,                  2x,'XYY=',f11.4,/,"
            "                                                2x,'XXY=',f11.4,2x,'XXZ=',f11.4,2x,'XZZ=',f11.4,"
            "                  2x,'YZZ=',f11.4,/,                                                2x,'YYZ=',f11.4,"
            "2x,'XYZ=',f11.4)",
            v(0, 0, 0), v(1, 1, 1), v(2, 2, 2), v(0, 1, 1), v(0, 0, 1), v(0, 0, 2), v(0, 2, 2), v(1, 2, 2), v(1, 1, 2),
            v(0, 1, 2));
}

void write4mom(int unit, const density::Tensor4& h) {
  // Here too the argument order follows the labels and not kSorted4; move a label and its value
  // together.
  const double f = momconvfact(0)[3];
  auto v = [&](int i, int j, int k, int l) { return f * at4(h, i, j, k, l); };
  vq::write(unit,
            "(' XXXX=',f11.4,' YYYY=',f11.4,' ZZZZ=',f11.4,                     ' XXXY=',f11.4,/,"
            "                                                 ' XXXZ=',f11.4,' XYYY=',f11.4,' YYYZ=',f11.4,"
            "                     ' XZZZ=',f11.4,/,                                                 ' YZZZ=',f11.4,"
            "' XXYY=',f11.4,' XXZZ=',f11.4,                     ' YYZZ=',f11.4,/,"
            "                                                 ' XXYZ=',f11.4,' XYYZ=',f11.4,' XYZZ=',f11.4)",
            v(0, 0, 0, 0), v(1, 1, 1, 1), v(2, 2, 2, 2), v(0, 0, 0, 1), v(0, 0, 0, 2), v(0, 1, 1, 1), v(1, 1, 1, 2),
            v(0, 2, 2, 2), v(1, 2, 2, 2), v(0, 0, 1, 1), v(0, 0, 2, 2), v(1, 1, 2, 2), v(0, 0, 1, 2), v(0, 1, 1, 2),
            v(0, 1, 2, 2));
}

std::array<double, 4> momconvfact(int iuse) {
  // Zero means the units chosen for the run: factors of 1 for atomic units, otherwise set 3.
  if (iuse == 0) iuse = au() != 0 ? 1 : 3;
  switch (iuse) {
    case 1: return {1.0, 1.0, 1.0, 1.0};
    // These are the reciprocals of set 3, so they convert back: 1/2.54175 = 0.39343.
    case 2: return {0.3934297236156192, 0.7434743733958585, 1.4049628452485843, 2.6549948016540377};
    // Debye, then Debye times a rising power of Angstrom. Each factor is the previous one times
    // the bohr radius: 2.54175 * 0.529177 = 1.34504.
    case 3: return {2.54175, 1.3450362726457499, 0.7117625945638918, 0.3766485717324226};
    default: vq::vqexit(" MomConvFact :: unknown value of iuse");
  }
}

std::string moment_unit_text(const std::string& debye) { return au() != 0 ? "Atomic Units" : debye; }

void m_2_v(const density::Mat3& r, const std::array<double, 3>& v, std::array<double, 3>& out) {
  // r is stored by columns, so r[i], r[i+3], r[i+6] is row i. out must be a different array from
  // v, because v is still read after the first component is written; rotmom passes a temporary for
  // that reason.
  for (int i = 0; i < 3; ++i) out[i] = r[i] * v[0] + r[i + 3] * v[1] + r[i + 6] * v[2];
}

void rot2mom(const density::Tensor2& t, const density::Mat3& r, density::Tensor2& out, int io) {
  // Results gather in a local tensor, so out may be the same object as t, which is how rotmom
  // calls all three rank routines.
  density::Tensor2 o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) s += r[i + 3 * k] * r[j + 3 * l] * at2(t, k, l);
      at2(o, i, j) = s;
    }
  // Printed before out is assigned; with out and t the same object, a later listing would show the
  // rotated tensor twice.
  if (io > 0 && vq::common().verbose > 3) {
    wrmat(io, r, "Rotation matrix:");
    wrmat(io, t, "Quad before rotation:");
    wrmat(io, o, "Quad after rotation:");
  }
  out = o;
}

void rot3mom(const density::Tensor3& t, const density::Mat3& r, density::Tensor3& out) {
  density::Tensor3 o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        // Direct sum over 27 source elements for each of 27 results, 729 products, still cheap
        // enough without the pass-by-pass scheme of rot4mom.
        for (int l = 0; l < 3; ++l)
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) s += r[i + 3 * l] * r[j + 3 * m] * r[k + 3 * n] * at3(t, l, m, n);
        at3(o, i, j, k) = s;
      }
  out = o;
}

void rot4mom(const density::Tensor4& t, const density::Mat3& r, density::Tensor4& out) {
  // One index at a time: four passes of 81 x 3 products.
  density::Tensor4 a = t, b{};
  for (int pass = 0; pass < 4; ++pass) {
    b.fill(0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) {
            // Rotate the last index and move it to the front.
            double s = 0.0;
            // After the first pass the order is (4', 1, 2, 3), after the second (3', 4', 1, 2);
            // the fourth returns to (1', 2', 3', 4') with each index rotated once. Fewer passes
            // would leave indices unrotated and out of place.
            for (int p = 0; p < 3; ++p) s += r[i + 3 * p] * at4(a, j, k, l, p);
            at4(b, i, j, k, l) = s;
          }
    // The next pass must read the finished result of this one, so b is copied back before it is
    // cleared again.
    a = b;
  }
  out = a;
}

void rotmom(CartMoments& jmom, const density::Mat3& r, int io) {
  // The charge is not touched, since a rotation about the atom leaves it unchanged.
  std::array<double, 3> mu{};
  m_2_v(r, jmom.mu, mu);
  jmom.mu = mu;
  rot2mom(jmom.theta, r, jmom.theta, io);
  rot3mom(jmom.omega, r, jmom.omega);
  rot4mom(jmom.hex, r, jmom.hex);
}

density::Mat3 tranloc(density::Model& m, int atom) {
  density::Vec3 c1{}, c2{}, c3{};
  // The three vectors are discarded here. The matrix is read from axbuf after bufaxes has run for
  // this atom, so the call must stay ahead of the loop.
  density::bufaxes(m, atom, c1, c2, c3);
  density::Mat3 a{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) a[(i - 1) + 3 * (j - 1)] = m.axbuf.dtsi(i, j, atom);
  return a;
}

void wrmat(int unit, const density::Mat3& a, const std::string& title) {
  vq::write(unit, "(/1x,a)", title);
  // Prints one row per line from column storage. rot2mom uses it for the rotation matrix and for
  // both quadrupole tensors, which share that layout.
  for (int i = 0; i < 3; ++i) vq::write(unit, "(3f14.7)", a[i], a[i + 3], a[i + 6]);
}

}  // namespace vq::props
