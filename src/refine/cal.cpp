// Structure factors and derivatives of the pseudoatom model.
//
// Per atom and operator the atom's term is (cs + i sn)(Re + i Im), with
// cs + i sn the phase factor times the displacement factor, Re the core,
// f' and the even multipoles, Im the odd multipoles and f''.  Derivatives of
// A and B are collected per parameter number and turned into derivatives of
// the observable once A and B are known (chain rule through dY/dA, dY/dB).
#include "refine/cal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "refine/angular.hpp"
#include "refine/extinction.hpp"
#include "refine/scatfac.hpp"

namespace vq::refine {

namespace {

// Column t of the total/core scattering-factor table.
std::span<const double> fct_column(const Factor& factor, int t) {
  if (t < 1 || t > factor.fct.ubound(2))
    throw Error(ff::format("(' * * * Scattering table ',i0,' outside 1..',i0)", t, factor.fct.ubound(2)));
  return factor.fct.flat().subspan(std::size_t(t - 1) * std::size_t(ntab), std::size_t(ntab));
}

bool anomalous_table(const Log& log, int t) {
  if (t < 1 || std::size_t(t) > log.ansc.size())
    throw Error(ff::format("(' * * * Scattering table ',i0,' outside 1..',i0)", t, int(log.ansc.size())));
  return log.ansc[std::size_t(t - 1)];
}

double& scale_of(Parame& pm, int iq) {
  if (iq < 1 || iq > nsc) throw Error(ff::format("(' * * * Scale group ',i0,' outside 1..',i0)", iq, nsc));
  return pm.sc[std::size_t(iq - 1)];
}

// Phase factor of one atom and operator: cs + i sn = (c0 + i s0)(Tr + i Ti),
// with the harmonic factor T and the scaled monomials left in prh.
struct PhaseFactor {
  double c0 = 1, s0 = 0, T = 1, cs = 1, sn = 0;
};

PhaseFactor phase_factor(const Model& m, int i, int type, int j, Monomials& prh) {
  const Parame& pm = m.parame;
  double ht = 0.0;
  hkltrans(m.sym, j, m.refl.ihkl, prh, ht);
  const double phi = m.cnst.tpi * (ht + prh[0] * pm.xyz(i, 1) + prh[1] * pm.xyz(i, 2) + prh[2] * pm.xyz(i, 3));
  PhaseFactor p;
  p.c0 = std::cos(phi);
  p.s0 = std::sin(phi);
  p.cs = p.c0;
  p.sn = p.s0;
  if (type >= 2) {
    double Tr = 0.0, Ti = 0.0;
    temp(pm, m.prt, i, type, prh, p.T, Tr, Ti);
    if (type == 2) {
      p.cs = p.T * p.c0;
      p.sn = p.T * p.s0;
    } else {
      p.cs = Tr * p.c0 - Ti * p.s0;
      p.sn = Ti * p.c0 + Tr * p.s0;
    }
  }
  return p;
}

// Adds x into v(k) when the parameter is refined.
inline void add(Array1<double>& v, int k, double x) {
  if (k != 0) v(k) += x;
}

}  // namespace

bool has_anomalous_atoms(const Model& m) {
  for (int i = 1; i <= m.npar.na; ++i)
    if (anomalous_table(m.log, m.atoms.itbl(i))) return true;
  return false;
}

void cal(Model& m, int ir, int lphase) {
  Refl& r = m.refl;
  const Npar& np = m.npar;
  const Atoms& at = m.atoms;
  Parame& pm = m.parame;
  Factor& fa = m.factor;
  Log& lg = m.log;
  Deriv& dv = m.deriv;
  const bool with_deriv = !lg.fcal;
  const bool cent = lg.cent;
  const double s = r.sinthl, s2 = r.sinth2;
  const int nv = np.nv;

  // reset
  if (with_deriv)
    for (int p = 1; p <= nv; ++p) dv.dera(p) = dv.derb(p) = 0.0;
  r.a0 = r.b0 = r.akeep = r.bkeep = 0.0;
  r.extinc = 1.0;
  r.extink = 1.0;

  // radial functions once per reflection and kappa set
  const bool valence = np.npolmax >= 0;
  if (valence) {
    m.zdummy.lzdum = false;
    fnl(fa, m.pr, pm, m.zdummy, s, at.ifz, 1, np.nz, std::min(np.npolmax, lmax));
  }

  double A = 0.0, B = 0.0, akeep_val = 0.0, bkeep_val = 0.0, akeep_core = 0.0, bkeep_core = 0.0;
  Monomials prh{};

  // atoms
  for (int i = 1; i <= np.na; ++i) {
    const int t = at.itbl(i);
    const int type = at.jtf(i);
    const int npol = std::min(at.npol(i), lmax);
    const int set = at.isfz(i);
    const bool anom_table = anomalous_table(lg, t);
    std::array<double, 7> F{};   // F(0) core, F(1) valence monopole, F(l+2) order l
    std::array<double, 7> dF{};  // kappa derivatives of F(1..6)
    double fp = 0.0, fpp = 0.0;

    // core term
    if (lg.neu) {
      F[0] = fa.sctl(t) * at.amu(i);
    } else {
      if (np.mode[0] == -2) {
        F[0] = sphsc(fa, t, s);
      } else {
        double dummy = 0.0;
        inter(s, fct_column(fa, t), 1.0, 0, F[0], dummy);
      }
      F[0] *= at.amu(i);
      if (anom_table) {
        fp = fa.delfp(t) * at.amu(i);
        fpp = fa.delfpp(t) * at.amu(i);
      }
      if (valence && npol >= 0)
        for (int k = 1; k <= 6; ++k) {
          F[std::size_t(k)] = fa.fi(k + 1, set);
          dF[std::size_t(k)] = fa.dfdzz(k + 1, set);
        }
    }
    lg.cod = anom_table;
    const bool anom = anom_table && !lg.neu;  // f'' terms in B of a centrosymmetric structure

    // isotropic displacement factor
    if (type == 1) {
      const double c = std::exp(-m.cnst.eps * pm.b2(i, 1) * s2);
      for (auto& f : F) f *= c;
      for (auto& f : dF) f *= c;
      fp *= c;
      fpp *= c;
    }

    const double Pv = pm.pa(i, 1), P00 = pm.pa(i, 2);
    double sum_cs = 0.0, sum_sn = 0.0;
    // position and Uiso contributions of this atom, scaled after the loop
    std::array<double, 3> dxa{}, dxb{};
    double dua = 0.0, dub = 0.0;

    for (int j = 1; j <= np.ns; ++j) {
      // phase and displacement factor
      const PhaseFactor pf = phase_factor(m, i, type, j, prh);
      const double cs = pf.cs, sn = pf.sn;

      // valence part
      double w = 0.0, e = 0.0;
      std::array<double, lmax + 1> V{};
      if (npol >= 0) {
        if (!with_deriv) {
          mulpol(at, pm, m.hklpro, i, prh, F, w, e);
        } else {
          w = Pv * F[1] + P00 * F[2];
          if (npol >= 1) {
            angular(at, m.hklpro, i, prh);
            for (int l = 1; l <= npol; ++l) {
              double vl = 0.0;
              for (int mm = 0; mm <= 2 * l; ++mm)
                vl += pm.pa(i, l * l + 2 + mm) * m.hklpro.anglm[std::size_t(l * l + mm - 1)];
              V[std::size_t(l)] = vl;
              (l % 2 == 1 ? e : w) += F[std::size_t(l + 2)] * vl;
            }
          }
        }
      }

      // atom terms
      const double Re = fp + F[0] + w;
      const double Im = e + (cent ? 0.0 : fpp);
      const double alpha = cs * Re - sn * Im;
      const double beta = sn * Re + cs * Im;
      A += alpha;
      if (!cent)
        B += beta;
      else if (anom)
        B += fpp * cs;
      sum_cs += cs;
      akeep_val += cs * w - sn * e;
      if (!cent) {
        sum_sn += sn;
        bkeep_val += e * cs + w * sn;
      }
      if (!with_deriv) continue;

      // derivatives of A (dera) and B (derb).  The B part of a
      // centrosymmetric structure is that of an atom with Re = 0, Im = f''.
      const bool do_b = !cent || anom;
      const double reb = cent ? 0.0 : Re, imb = cent ? fpp : Im;
      const double alb = cs * reb - sn * imb, beb = sn * reb + cs * imb;
      for (int k = 0; k < 3; ++k) {
        dxa[std::size_t(k)] -= prh[std::size_t(k)] * beta;
        if (do_b) dxb[std::size_t(k)] += prh[std::size_t(k)] * alb;
      }
      if (type == 1) {
        dua += alpha;
        if (do_b) dub += beb;
      } else if (type >= 2) {
        for (int k = 1; k <= 6; ++k) {
          const int n = pm.kb2(i, k);
          if (n == 0) continue;
          const double q = prh[std::size_t(2 + k)];
          dv.dera(n) -= q * alpha;
          if (do_b) dv.derb(n) -= q * beb;
        }
        if (type >= 3) {
          const double T = pf.T, c0 = pf.c0, s0 = pf.s0;
          for (int k = 1; k <= 10; ++k) {
            const int n = pm.kb3(i, k);
            if (n == 0) continue;
            const double c = prh[std::size_t(8 + k)] * T;
            dv.dera(n) += c * (Re * s0 + Im * c0);
            if (do_b) dv.derb(n) -= c * (reb * c0 - imb * s0);
          }
          if (type == 4)
            for (int k = 1; k <= 15; ++k) {
              const int n = pm.kb4(i, k);
              if (n == 0) continue;
              const double d = prh[std::size_t(18 + k)] * T;
              dv.dera(n) += d * (Re * c0 - Im * s0);
              if (do_b) dv.derb(n) += d * (reb * s0 + imb * c0);
            }
        }
      }
      if (npol < 0) continue;
      // populations and kappas: B parts only without the inversion
      const bool pop_b = !cent;
      add(dv.dera, pm.kpa(i, 1), cs * F[1]);
      add(dv.dera, pm.kpa(i, 2), cs * F[2]);
      add(dv.dera, pm.kz(0, set), cs * Pv * dF[1]);
      add(dv.dera, pm.kz(1, set), cs * P00 * dF[2]);
      if (pop_b) {
        add(dv.derb, pm.kpa(i, 1), sn * F[1]);
        add(dv.derb, pm.kpa(i, 2), sn * F[2]);
        add(dv.derb, pm.kz(0, set), sn * Pv * dF[1]);
        add(dv.derb, pm.kz(1, set), sn * P00 * dF[2]);
      }
      for (int l = 1; l <= npol; ++l) {
        const bool odd = l % 2 == 1;
        const double ca = odd ? -sn : cs;  // cs L - sn K
        const double cb = odd ? cs : sn;   // sn L + cs K
        const double fl = F[std::size_t(l + 2)];
        for (int mm = 0; mm <= 2 * l; ++mm) {
          const int n = pm.kpa(i, l * l + 2 + mm);
          if (n == 0) continue;
          const double y = m.hklpro.anglm[std::size_t(l * l + mm - 1)] * fl;
          dv.dera(n) += ca * y;
          if (pop_b) dv.derb(n) += cb * y;
        }
        const int n = pm.kz(l + 1, set);
        if (n != 0) {
          const double y = V[std::size_t(l)] * dF[std::size_t(l + 2)];
          dv.dera(n) += ca * y;
          if (pop_b) dv.derb(n) += cb * y;
        }
      }
    }

    // positions times 2 pi, Uiso times -8 pi^2 s^2; added only now so
    // that a number shared by several coordinates is scaled once
    if (with_deriv) {
      for (int k = 1; k <= 3; ++k) {
        const int n = pm.kxyz(i, k);
        add(dv.dera, n, m.cnst.tpi * dxa[std::size_t(k - 1)]);
        add(dv.derb, n, m.cnst.tpi * dxb[std::size_t(k - 1)]);
      }
      if (type == 1) {
        const double f = -m.cnst.eps * s2;
        add(dv.dera, pm.kb2(i, 1), f * dua);
        add(dv.derb, pm.kb2(i, 1), f * dub);
      }
    }
    akeep_core += F[0] * sum_cs;
    bkeep_core += F[0] * sum_sn;
  }

  // parts without dispersion
  r.a0 = A;
  r.b0 = B;
  r.akeep = akeep_core + akeep_val;
  r.bkeep = bkeep_core + bkeep_val;

  // scale.  Without anomalous scatterers the inversion partners of a
  // centrosymmetric structure are not in amult: their factor 2 is g.
  double G = np.amult;
  if (std::abs(pm.to) > 0.0) G *= std::exp(-pm.to * s2);
  const double scq = scale_of(pm, r.iq);
  const double K = scq * G;
  const bool centric_pair = cent && !has_anomalous_atoms(m);
  const double g = centric_pair ? 2.0 : 1.0;

  // observable Y, dY/dA, dY/dB; y1 = Y per unit group scale
  double dYdA = 0.0, dYdB = 0.0, y1 = 0.0;
  const double modf = std::sqrt(A * A + B * B);
  const int ksc = pm.ksc[std::size_t(r.iq - 1)];
  if (lg.f2) {
    if (centric_pair) {
      dYdA = 8.0 * K * K * A;
      r.fcs2 = 4.0 * K * K * A * A;
      r.fcs = 2.0 * K * std::abs(A);
      y1 = 2.0 * G * std::abs(A);
    } else {
      r.fcs2 = K * K * (A * A + B * B);
      r.fcs = K * modf;
      dYdA = 2.0 * K * K * A;
      dYdB = 2.0 * K * K * B;
      y1 = G * modf;
    }
    if (with_deriv) {
      add(dv.dera, ksc, 2.0 * scq * y1 * y1);
      add(dv.dera, pm.kto, -2.0 * s2 * r.fcs2);
    }
  } else {
    double Y = 0.0;
    if (lphase != 0) {
      const double co = std::cos(r.dat[0]), so = std::sin(r.dat[0]);
      Y = g * K * (A * co + B * so);
      dYdA = g * K * co;
      dYdB = g * K * so;
      y1 = g * G * (A * co + B * so);
    } else if (centric_pair) {
      Y = 2.0 * std::abs(K) * std::abs(A);
      dYdA = 2.0 * std::abs(K) * (A >= 0.0 ? 1.0 : -1.0);
      y1 = (scq >= 0.0 ? 2.0 : -2.0) * G * std::abs(A);
    } else {
      Y = K * modf;
      if (modf > 0.0) {
        dYdA = K * A / modf;
        dYdB = K * B / modf;
      }
      y1 = G * modf;
    }
    r.fcs = Y;
    r.fcs2 = Y * Y;
    if (with_deriv) {
      add(dv.dera, ksc, y1);
      add(dv.dera, pm.kto, -s2 * Y);
    }
  }

  // phase, extinction, solvent
  if (std::abs(r.fcs) > 0.0) {
    r.phase = std::atan2(B, A);
    if (np.iext != 0) {
      philip2(m, lg.f2);
      r.fcs2 *= r.extinc;
      r.fcs *= std::sqrt(r.extinc);
    }
    if (m.swat.lswat) r.fcs2 *= 1.0 - m.swat.gswat * std::exp(-m.cnst.eps * m.swat.uswat * s2);
  } else {
    r.phase = 0.0;
    r.extinc = 1.0;
    r.extink = 1.0;
  }

  if (with_deriv) {
    // chain rule for the structural parameters, extinction factor
    const int nstruct = nv - np.nqq;
    for (int p = 1; p <= nstruct; ++p) dv.dera(p) = dv.dera(p) * dYdA + dv.derb(p) * dYdB;
    if (np.iext != 0) {
      const double y = r.extinc;
      const double M = lg.f2 ? r.extink : r.extink / std::sqrt(y);
      if (pm.kto != 0) dv.dera(pm.kto) *= M;
      for (int p = 1; p <= nstruct; ++p) dv.dera(p) *= M;
      if (ksc != 0) dv.dera(ksc) *= lg.f2 ? y : std::sqrt(y);
    }
    return;
  }

  // final pass: A and B on the absolute scale without the group scale
  const double Gf = G * g;
  DerivFocd& fo = m.deriv_focd;
  fo.am1(ir) = A * Gf;
  fo.bm1(ir) = B * Gf;
  fo.am2(ir) = r.akeep * Gf;
  fo.bm2(ir) = r.bkeep * Gf;
  fo.focd(ir) = y1;
  fo.ph(ir) = std::sqrt(r.extinc);
}

double strfc(Model& m, int k) {
  Refl& r = m.refl;
  const Npar& np = m.npar;
  const Atoms& at = m.atoms;
  const Parame& pm = m.parame;
  Factor& fa = m.factor;
  const Log& lg = m.log;
  if (k < 0 || k > 2) throw Error(ff::format("(' * * * strfc: model column ',i0,' outside 0..2')", k));
  const int level = np.mode[std::size_t(4 * k)];
  const double s = r.sinthl;
  r.sinth2 = s * s;
  const double s2 = r.sinth2;

  double A = 0.0, B = 0.0, A0 = 0.0, B0 = 0.0;
  m.zdummy.lzdum = false;
  const bool valence = np.npolmax >= 0;
  if (valence) fnl(fa, m.pr, pm, m.zdummy, s, at.ifz, 1, np.nz, std::min(np.npolmax, lmax));

  Monomials prh{};
  for (int o = 1; o <= np.na; ++o) {
    const int type = at.jtf(o);
    const int npol = std::min(at.npol(o), lmax);
    const double tiso = type == 1 ? std::exp(-m.cnst.eps * pm.b2(o, 1) * s2) : 1.0;
    std::array<double, 7> w{};  // w[0] core, w[1] valence monopole, w[l+2] order l
    if (valence && npol >= 0)
      for (int i = 1; i <= npol + 2; ++i) w[std::size_t(i)] = fa.fi(i + 1, at.isfz(o)) * tiso;
    const int t = at.itbl(o);
    double f = 0.0, fp = 0.0, fpp = 0.0;
    if (level == -4) {
      f = fa.sctl(t);
    } else {
      if (level == -2) {
        f = sphsc(fa, t, s);
      } else {
        double dummy = 0.0;
        inter(s, fct_column(fa, t), 1.0, 0, f, dummy);
      }
      if (anomalous_table(lg, t)) {
        fp = fa.delfp(t) * at.amu(o) * tiso;
        fpp = fa.delfpp(t) * at.amu(o) * tiso;
      }
    }
    w[0] = f * at.amu(o) * tiso;

    double Sc = 0.0, SA = 0.0, Ss = 0.0, SB = 0.0;
    for (int j = 1; j <= np.ns; ++j) {
      const PhaseFactor pf = phase_factor(m, o, type, j, prh);
      double e = 0.0, gi = 0.0;
      if (npol >= 0) mulpol(at, pm, m.hklpro, o, prh, w, e, gi);
      Sc += pf.cs;
      SA += pf.cs * e - pf.sn * gi;
      if (!lg.cent) {
        Ss += pf.sn;
        SB += pf.cs * gi + pf.sn * e;
      }
    }
    A += Sc * w[0] + SA;
    A0 += Sc * w[0] + SA + fp * Sc;
    B0 += fpp * Sc;
    if (!lg.cent) {
      B += w[0] * Ss + SB;
      A0 -= fpp * Ss;
      B0 += w[0] * Ss + SB + fp * Ss;
    }
  }

  double mult = np.latt;
  if (std::abs(pm.to) > 0.0) mult *= std::exp(-pm.to * s2);
  if (lg.cent) mult *= 2.0;
  r.akeep = A * mult;
  r.bkeep = B * mult;
  r.a0 = A0 * mult;
  r.b0 = B0 * mult;
  return mult;
}

}  // namespace vq::refine
