// Results of one pass of the refinement cycle loop.
#include "refine/output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/blkdat.hpp"
#include "common/vqtextio.hpp"
#include "refine/console.hpp"
#include "refine/cycleguard.hpp"
#include "refine/fitcif.hpp"
#include "refine/fitlisting.hpp"
#include "refine/modules.hpp"
#include "refine/newscat.hpp"
#include "refine/prlim.hpp"
#include "refine/utilities.hpp"
#include "refine/var.hpp"
#include "refine/wrpar.hpp"

namespace vq::refine {

void posdef(const std::array<double, 6>& t, int& flag, double& det) {
  const double t11 = t[0], t22 = t[1], t33 = t[2], t12 = t[3], t13 = t[4], t23 = t[5];
  flag = 0;
  det = 0.0;
  if (t11 <= 0.0 || t22 <= 0.0 || t33 <= 0.0) {
    flag = 1;
    return;
  }
  det = t11 * (t22 * t33 - t23 * t23) - t33 * t12 * t12 + 2.0 * t12 * t13 * t23 - t22 * t13 * t13;
  // A positive diagonal and det >= 0 do not make a tensor positive: with
  // eigenvalues (5, -1, -1) both hold.  Every principal minor must be
  // non-negative (Sylvester's criterion for semidefinite matrices); a
  // determinant of exactly 0 stays accepted.
  const double m12 = t11 * t22 - t12 * t12, m13 = t11 * t33 - t13 * t13, m23 = t22 * t33 - t23 * t23;
  if (det < 0.0 || m12 < 0.0 || m13 < 0.0 || m23 < 0.0) flag = 1;
}

void shfpesd(double shift, double& su, double& ratio, double& largest, int index, int& imax) {
  if (std::abs(su) < 1e-8) su = 1e-8;
  ratio = std::abs(shift / su);
  if (ratio > largest) {
    largest = ratio;
    imax = index;
  }
}

namespace {

// The per-atom table parame::par / kpar and the flat vector par1 / kpar1,
// held for the duration of one call.
class WorkingViews {
public:
  explicit WorkingViews(Model& m) : m_(m) {
    auto& p = m.parame;
    p.allocate_par(m.npar.na);
    for (int i = 1; i <= m.npar.na; ++i) load(i);
    p.allocate_par1(npar1_size(m.nparame.newnat, m.nparame.newnzz));
    p.setpar1(m.nparame.newnat, m.nparame.newnzz);
  }
  ~WorkingViews() {
    auto& p = m_.parame;
    if (p.par.allocated()) p.deallocate_par();
    if (p.par1.allocated()) p.deallocate_par1();
  }
  WorkingViews(const WorkingViews&) = delete;
  WorkingViews& operator=(const WorkingViews&) = delete;

  // Slot s of atom i in its own array: 1-3 xyz, 4-9 b2, 10-19 b3, 20-34 b4, 35-60 pa.
  template <class F>
  void each_slot(int i, F&& f) {
    auto& p = m_.parame;
    for (int c = 1; c <= 3; ++c) f(c, p.xyz(i, c), p.kxyz(i, c));
    for (int c = 1; c <= 6; ++c) f(3 + c, p.b2(i, c), p.kb2(i, c));
    for (int c = 1; c <= 10; ++c) f(9 + c, p.b3(i, c), p.kb3(i, c));
    for (int c = 1; c <= 15; ++c) f(19 + c, p.b4(i, c), p.kb4(i, c));
    for (int c = 1; c <= 26; ++c) f(34 + c, p.pa(i, c), p.kpa(i, c));
  }
  void load(int i) {
    auto& p = m_.parame;
    each_slot(i, [&](int s, double v, int k) {
      p.par(i, s) = v;
      p.kpar(i, s) = k;
    });
  }
  void store(int i) {
    auto& p = m_.parame;
    each_slot(i, [&](int s, double& v, int) { v = p.par(i, s); });
  }

private:
  Model& m_;
};

// Running largest and sum of the shift/su ratios of a cycle.
struct RatioTally {
  double largest = 0.0;
  double sum = 0.0;
  int kmax = 0;
};

// Applies the shift of variable k to value while writing its line of the
// final listing; returns the su of the variable before the floor.  The
// ratio compares the shift with the su of the matrix and the DAMPK that
// steered it (dv); the su listed and kept is that of the undamped matrix.
double apply_listed(Model& m, RatioTally& t, const std::vector<double>& sus, double& value, int k,
                    std::string_view label, int kappa_set = -1) {
  auto& d = m.deriv;
  const double old = value, shift = d.v(k), su = sus[std::size_t(k)];
  value = old + shift;
  double ratio = 0.0;
  shfpesd(shift, d.dv(k), ratio, t.largest, k, t.kmax);
  t.sum += ratio;
  const double listed = std::abs(su) < 1e-8 ? 1e-8 : su;
  if (kappa_set < 0)
    write_parameter_line(m, label, old, shift, listed, k, ratio);
  else
    write_kappa_line(m, label, kappa_set, old, shift, listed, k, ratio);
  return su;
}

const std::string& slot_label(const Model& m, int slot) { return m.lab.label[std::size_t(slot - 1)]; }

// Cycle nc: every parameter in listing order, shifted where refined; sus
// the su of each variable.
void final_cycle_listing(Model& m, WorkingViews& views, RatioTally& t, const std::vector<double>& sus) {
  auto& p = m.parame;
  auto& e = m.eparameter;
  const auto& np = m.npar;
  const int nout = m.nparame.nout;
  auto refined = [&](int k) { return k > 0 && k <= np.nv; };

  write_final_heading(m);
  for (int i = 1; i <= np.na; ++i) {
    write_atom_heading(m, i);
    for (int s = 1; s <= nslots; ++s) {
      const int k = p.kpar(i, s);
      if (refined(k))
        e.epar(i, s) = apply_listed(m, t, sus, p.par(i, s), k, slot_label(m, s));
      else if (p.par(i, s) != 0.0)
        write_fixed_line(m, slot_label(m, s), p.par(i, s));
    }
    write_rule(nout);
    views.store(i);
  }
  if (np.mode[0] >= 0) {
    write_kappa_heading(m);
    for (int s = 1; s <= np.nz; ++s) {
      write_rule(nout);
      for (int j = 0; j <= 5; ++j) {
        const int k = p.kz(j, s);
        if (refined(k))
          e.ez(j, s) = apply_listed(m, t, sus, p.z(j, s), k, slot_label(m, 61 + j), s);
        else
          write_kappa_fixed_line(m, slot_label(m, 61 + j), s, p.z(j, s));
      }
    }
  }
  if (np.iext != 0) {
    write_parameter_heading(m);
    for (int x = 1; x <= std::min(np.igod, 7); ++x) {
      // Extinction variable numbers count by their magnitude.
      const int k = std::abs(p.kec[std::size_t(x - 1)]);
      double& value = p.ec[std::size_t(x - 1)];
      if (refined(k)) {
        const double su = apply_listed(m, t, sus, value, k, slot_label(m, 66 + x));
        e.eec[std::size_t(x - 1)] = std::abs(su) < 1e-8 ? 1e-8 : su;
      } else {
        write_fixed_line(m, slot_label(m, 66 + x), value);
      }
    }
  }
  write_rule(nout);
  if (refined(p.kto))
    apply_listed(m, t, sus, p.to, p.kto, slot_label(m, 74));
  else
    write_fixed_line(m, slot_label(m, 74), p.to);
  write_rule(nout);
  for (int q = 1; q <= std::min(np.nq, nsc); ++q) {
    const int k = p.ksc[std::size_t(q - 1)];
    if (refined(k))
      apply_listed(m, t, sus, p.sc[std::size_t(q - 1)], k, slot_label(m, 75));
    else
      write_fixed_line(m, slot_label(m, 75), p.sc[std::size_t(q - 1)]);
  }
  write_rule(nout);
}

// The covariances of the U of each atom from the inverse normal matrix of
// the final cycle, as the covariance file writes them (scaled by GOFw^2,
// single precision), so that U_eq gets the s.u. the geometry program gives
// it from that file.
void keep_u_covariances(Model& m) {
  const int nv = m.npar.nv;
  const auto& ami = m.con0.ami;
  if (nv < 1 || !ami.allocated() || ami.size(1) < nv) return;
  const double s2 = m.rfactors.errwt * m.rfactors.errwt;
  std::vector<std::pair<int, int>> u;  // (variable, U 1..6) of atoms
  std::vector<int> owner;
  for (int k = 1; k <= nv; ++k) {
    int item = 0, slot = 0;
    if (m.parame.ivar(k) >= 1) varp(m, m.parame.ivar(k), item, slot);
    if (item >= 1 && item <= m.npar.na && slot >= 4 && slot <= 9) {
      u.emplace_back(k, slot - 3);
      owner.push_back(item);
    }
  }
  auto& ucov = m.eparameter.ucov;
  for (std::size_t a = 0; a < u.size(); ++a)
    for (std::size_t b = 0; b < u.size(); ++b) {
      if (owner[a] != owner[b]) continue;
      const int i = std::min(u[a].first, u[b].first), j = std::max(u[a].first, u[b].first);
      ucov[std::size_t(owner[a] - 1)][std::size_t(u[a].second - 1)][std::size_t(u[b].second - 1)] =
          double(float(ami(i, j) * s2));
    }
}

// Other cycles: shifts through the flat vector, ratios per variable, the
// compact table at high verbosity; dv is left holding the ratios.
void cycle_shifts(Model& m, const OwnerLabels& owners, int ic, RatioTally& t) {
  auto& p = m.parame;
  auto& d = m.deriv;
  const int nv = m.npar.nv;
  for (int pos = 1; pos <= p.par1.size(1); ++pos) {
    const int k = p.kpar1(pos);
    if (k > 0 && k <= nv) p.par1(pos) += d.v(k);
  }
  p.setvar1(m.nparame.newnat, m.nparame.newnzz);

  const bool listed = std::abs(common().verbose) > 1;
  if (listed) write_compact_heading(m, ic);
  const int rows = std::max(1, (nv + 4) / 5);
  for (int row = 0; row < rows; ++row) {
    std::vector<int> ks;
    std::vector<double> ratios;
    for (int k = 5 * row + 1; k <= std::min(nv, 5 * row + 5); ++k) {
      double su = d.dv(k), ratio = 0.0;
      shfpesd(d.v(k), su, ratio, t.largest, k, t.kmax);
      t.sum += ratio;
      ks.push_back(k);
      ratios.push_back(ratio);
    }
    if (listed) write_compact_row(m, owners, ks, ratios);
    for (std::size_t j = 0; j < ks.size(); ++j) d.dv(ks[j]) = ratios[j];
  }
  if (listed) write_rule(m.nparame.nout);
}

// Step of the anisotropic extinction check; stops when the tensor cannot be
// made positive by taking absolute values.
void check_extinction_tensor(Model& m) {
  auto& ec = m.parame.ec;
  const int nout = m.nparame.nout;
  std::array<double, 6> t{};
  std::copy_n(ec.begin(), 6, t.begin());
  int flag = 0;
  double det = 0.0;
  posdef(t, flag, det);
  if (flag == 0) return;
  write(nout, "(' * * * WARNING: non positive definite anisotropic',        ' Extinction  !!!')");
  vqtextio("");
  vqtextio(" * * * WARNING: non positive definite anisotropic extinction tensor !");
  vqtextio(ff::format("(a,6f9.4,'  det = ',f9.2)", " Tensor : ", t, det));
  for (int j = 0; j < 6; ++j) ec[std::size_t(j)] = std::abs(ec[std::size_t(j)]);
  std::copy_n(ec.begin(), 6, t.begin());
  posdef(t, flag, det);
  vqtextio(ff::format("(a,6f9.4,'  det = ',f9.2)", " Reset  : ", t, det));
  vqtextio("");
  if (flag != 0) {
    write_list(nout, "    !!! ERROR - cannot reset");
    vqtextio(" * * * FATAL:   tensor cannot be reset");
    // A fatal stop: the parameter file of this cycle is not written.
    throw CycleStop("the extinction tensor cannot be made positive definite");
  }
}

// A kappa shift that would take a kappa below the least value its table
// allows (kappa_floor) is limited to reach that value: a free variable's
// shift alone, a constrained one's by scaling every shift of the cycle
// alike (so that the constraints still hold).  Below its floor a kappa set
// would be read in tables that newscat rescales and no file records; held
// at the floor, the kappa refined is the kappa of every file.
struct KappaLimit {
  int k = 0;            // variable
  double shift = 0.0;   // as the solution gave it (damped)
  double least = 0.0;   // the floor that limits it
  bool scaled = false;  // by the common factor of the cycle's shifts
};

std::vector<KappaLimit> limit_kappa_shifts(Model& m) {
  auto& d = m.deriv;
  const auto& p = m.parame;
  const int nv = m.npar.nv;
  std::vector<KappaLimit> limits;
  double common_factor = 1.0;
  for (int k = 1; k <= nv; ++k) {
    if (m.con0.indxc(k) < 61 || m.con0.indxc(k) > 66) continue;
    // The smallest shift that keeps every kappa of the variable at or above
    // its floor (KEEP kappa gives one variable to the five kappa').
    double need = -HUGE_VAL, least = 0.0;
    for (int s = 1; s <= m.npar.nz; ++s)
      for (int c = 0; c <= 5; ++c) {
        if (p.kz(c, s) != k) continue;
        const double f = kappa_floor(m, s, c);
        if (f > 0.0 && f - p.z(c, s) > need) {
          need = f - p.z(c, s);
          least = f;
        }
      }
    if (!(d.v(k) < need)) continue;
    KappaLimit l{k, d.v(k), least, false};
    if (m.con0.constrains(k) && d.v(k) < 0.0 && need <= 0.0) {
      l.scaled = true;
      common_factor = std::min(common_factor, need / d.v(k));
    } else {
      d.v(k) = need;
    }
    limits.push_back(l);
  }
  if (common_factor < 1.0)
    for (int k = 1; k <= nv; ++k) d.v(k) *= common_factor;
  return limits;
}

void write_kappa_limits(Model& m, const OwnerLabels& owners, const std::vector<KappaLimit>& limits) {
  if (limits.empty()) return;
  const int nout = m.nparame.nout;
  for (const KappaLimit& l : limits) {
    const std::string name = parameter_name(m, owners(m.con0.inc(l.k)), m.con0.indxc(l.k));
    auto shown = [](double x) {
      const std::string f = ff::format("(f10.6)", x);
      return f.substr(std::min(f.size(), f.find_first_not_of(' ')));
    };
    std::string line = ff::format("(' >> ',a,': shift ',a,' limited to ',a)", name, shown(l.shift), shown(m.deriv.v(l.k)));
    if (l.scaled) line += " (every shift of the cycle scaled alike: the variable is constrained)";
    line += ff::format("(': ',f8.6,' is the least kappa for which the scattering tables (to sin(theta)/lambda 1.97)"
                       " reach the data''s ',f6.4)",
                       l.least, m.refl.snlm);
    write_line(nout, line);
  }
  const KappaLimit& first = limits.front();
  vqtextio(ff::format("(' >> Kappa shift limited for ',i0,' variable(s), the first ',a,', at the least kappa the "
                      "scattering tables allow (',f8.6,')')",
                      int(limits.size()), parameter_name(m, owners(m.con0.inc(first.k)), m.con0.indxc(first.k)),
                      first.least));
}

// The stop of a cycle whose result the parameter file cannot take: the
// listing and the screen name the cycle, the parameter and its value; the
// cycle's parameter file is not written (the cycle loop then writes the
// run's best parameters and the closing line).
[[noreturn]] void diverged(Model& m, int ic, const std::string& name, double value, std::string_view what) {
  const std::string line =
      ff::format("(' * * * FATAL: cycle',i4,' gives ',a,' = ',1pe12.4,': ',a)", ic, name, value, what);
  write_line(m.nparame.nout, line);
  vqtextio(line);
  throw CycleStop(std::string(what));
}

// Every value of the new model is a number that its field of the parameter
// file shows.
void check_new_values(Model& m, int ic) {
  const auto& np = m.npar;
  const auto& p = m.parame;
  const char* what = "a value the parameter file cannot hold";
  auto check = [&](std::string_view field, double v, const std::string& owner, int slot) {
    if (!par_value_fits(field, v)) diverged(m, ic, parameter_name(m, owner, slot), v, what);
  };
  const int npp = np.npolmax * (np.npolmax + 2) + 2;
  for (int i = 1; i <= np.na; ++i) {
    const std::string atom = trimmed(m.atoms.label(i));
    for (int c = 1; c <= 3; ++c) check(par_field_xyz, p.xyz(i, c), atom, c);
    for (int c = 1; c <= 6; ++c) check(par_field_u, p.b2(i, c), atom, 3 + c);
    if (m.atoms.jtf(i) >= 3)
      for (int c = 1; c <= 10; ++c) check(par_field_gram_charlier, p.b3(i, c), atom, 9 + c);
    if (m.atoms.jtf(i) >= 4)
      for (int c = 1; c <= 15; ++c) check(par_field_gram_charlier, p.b4(i, c), atom, 19 + c);
    for (int c = 1; c <= std::min(npp, 26); ++c) check(par_field_population, p.pa(i, c), atom, 34 + c);
  }
  for (int k = 1; k <= np.nz; ++k)
    for (int c = 0; c <= 5; ++c) check(par_field_kappa, p.z(c, k), std::to_string(k), 61 + c);
  for (std::size_t x = 0; x < 7; ++x) check(par_field_extinction[x], p.ec[x], "", 67 + int(x));
  check(par_field_overall_t, p.to, "", 74);
  for (int q = 1; q <= std::min(np.nq, nsc); ++q) check(par_field_scale, p.sc[std::size_t(q - 1)], std::to_string(q), 75);
}

// The atoms whose displacement tensor is not positive definite, and those
// whose Uiso is not positive: their numbers and the first of each.
struct SingularAdps {
  int count = 0;
  std::string first;
  int uiso_count = 0;
  std::string uiso_first;
};

SingularAdps check_model(Model& m) {
  const auto& np = m.npar;
  auto& p = m.parame;
  const int nout = m.nparame.nout;
  SingularAdps singular;
  for (int i = 1; i <= np.na; ++i) {
    if (m.atoms.jtf(i) == 1) {
      // A mean-square displacement is positive: a refined Uiso of 0 or less
      // is no model to publish, and the set-up refuses it in a CIF.
      const double u = p.b2(i, 1);
      if (!(u > 0.0)) {
        write(nout, "(' * * * WARNING: Uiso ',f10.6,' of atom ',a8,' is not positive !!!')", u,
              padded(m.atoms.label(i), 8));
        if (singular.uiso_count++ == 0) singular.uiso_first = trimmed(m.atoms.label(i));
      }
      continue;
    }
    if (m.atoms.jtf(i) <= 1) continue;
    std::array<double, 6> u{};
    for (int c = 1; c <= 6; ++c) u[std::size_t(c - 1)] = p.b2(i, c);
    int flag = 0;
    double det = 0.0;
    posdef(u, flag, det);
    if (flag == 0) continue;
    write(nout, "(' * * * WARNING: Singular ADP for atom ',a8,' !!!')", padded(m.atoms.label(i), 8));
    if (singular.count++ == 0) singular.first = trimmed(m.atoms.label(i));
  }
  if (np.mode[0] >= 0)
    for (int s = 1; s <= np.nz; ++s)
      for (int l = 0; l <= 4; ++l) {
        const double z = p.z(l + 1, s);
        if (z > 1.5 || z < 0.5)
          write(nout,
                "(10x,'!!! WARNING - Deformation set # ',i3,' !!!'/,          3x,'Slater function R(',i1,') is "
                "changed more than 50% ')",
                s, l);
      }
  if (np.iext == 0) return singular;
  write_extinction_model(m);
  bool reset = false;
  auto& ec = p.ec;
  if (np.iext == 1) {
    const bool bad = np.itypex == 3 ? (ec[0] <= 0.0 || ec[1] <= 0.0) : ec[0] < 0.0;
    if (bad) {
      write(nout,
            "(15x,'!!! WARNING - negative isotropic Extinction ',         'Parameter !!!'/15x,' (reset to 1.E-05)')");
      ec[0] = 1e-5;
      if (np.itypex == 3) ec[1] = 1e-5;
      reset = true;
    }
  } else if (np.iext == 2) {
    if (np.itypex == 3 && ec[6] <= 0.0) ec[6] = 1e-5;
    check_extinction_tensor(m);
  }
  if (!reset) write_mosaic_block(m);
  return singular;
}

// The parameter file of the model the current pass computed with, written
// (again) under its cycle number with that pass's figures in its R-value
// line: R factors, goodness of fit gofw and the sum of squares as summed.
void write_with_pass_figures(Model& m, int cycle_number, double gofw) {
  Rfactors& rf = m.rfactors;
  const double errwt = rf.errwt, sig = rf.sig;
  rf.errwt = gofw;
  rf.sig = rf.sigpass;
  wrpar(m, cycle_number);
  rf.errwt = errwt;
  rf.sig = sig;
}

}  // namespace

void check_solution(Model& m, int ic) {
  for (int k = 1; k <= m.npar.nv; ++k) {
    const double shift = m.deriv.v(k), su = m.deriv.dera(k);
    if (std::isfinite(shift) && std::isfinite(su)) continue;
    int item = 0, slot = 0;
    if (m.parame.ivar(k) >= 1) varp(m, m.parame.ivar(k), item, slot);
    const OwnerLabels owners(m);
    const bool bad_shift = !std::isfinite(shift);
    diverged(m, ic, (bad_shift ? "the shift of " : "the su of ") + parameter_name(m, owners(item), slot),
             bad_shift ? shift : su, "the solution of the normal equations cannot be trusted");
  }
}

void output(Model& m, int ic, int n, int nsing) {
  auto& np = m.npar;
  auto& rf = m.rfactors;
  auto& d = m.deriv;
  const int nout = m.nparame.nout;

  WorkingViews views(m);
  const OwnerLabels owners(m);

  if (std::abs(common().verbose) > 1 || ic >= np.nc) write_data_counts(m);

  // The listed GOFw is that of the parameters the pass computed with, as
  // GOF beside it is (with sigma weights the two are one figure).  The su of
  // a cycle's variables take the goodness of fit its shifts are predicted to
  // leave: sig as the solution lowered it (in the final pass the two sums
  // are one).
  FitFigures g;
  g.np = n - nsing;
  g.d = rf.kref - g.np;
  double su_scale = 1.0;
  if (g.d != 0) {
    g.gofw = std::sqrt(std::abs(rf.sigpass / g.d));
    g.gof = std::sqrt(std::abs(rf.sig0 / g.d));
    su_scale = std::sqrt(std::abs(rf.sig / g.d));
  }
  g.nref_nv = g.np != 0 ? double(rf.kref) / g.np : 1.0;
  rf.errwt = su_scale;
  m.spem.spemax = g.gof;

  if (m.log.fcal) {
    write_residuals(m, ic, g, true);
    FitStatistics st;
    st.gofw = g.gofw;
    st.gof = g.gof;
    st.nref_nv = g.nref_nv;
    st.np = g.np;
    st.n = n;
    st.nsing = nsing;
    write_fit_cif(m, st);
    // The last cycle's parameter file and console line come before this
    // pass computed the figures of the model they hold: the file is written
    // again with them in its R-value line, and the console's final line
    // gives its R over the reflections refined against (those of the cycle
    // lines; the pass's all-data R takes the rejected ones too).
    if (np.nc >= 1) {
      const CycleState& cyc = common().file;
      write_with_pass_figures(m, cyc.usecycle != 0 ? cyc.cycle_read : cyc.cycle_write, g.gofw);
      wconsol(m, rf.r1, rf.r2, m.log.f2, ic, np.nc, rf.varshmax, rf.varshowner, rf.varshlabel);
    }
    return;
  }
  // Numbered generations keep the file of every cycle: the one the cycle
  // before wrote holds the model this pass computed with.
  if (ic >= 2 && common().file.usecycle != 0) write_with_pass_figures(m, common().file.cycle_read, g.gofw);

  write_residuals(m, ic, g, false);
  if (g.d == 0) write_no_error_calculation(m);
  write_rule(nout);

  m.eparameter.epar.fill(0.0);
  m.eparameter.ez.fill(0.0);
  m.eparameter.eec.fill(0.0);
  m.eparameter.ucov.assign(std::size_t(std::max(np.na, 0)), UCovariance{});

  const int nv = np.nv;
  // dv: the su that the convergence figure compares the shifts with, of the
  // matrix that steered them (damped by DAMPLSQ, and by DAMPK below); sus:
  // the su of the variables, of the undamped matrix.
  std::vector<double> sus(std::size_t(std::max(nv, 0)) + 1, 0.0);
  for (int k = 1; k <= nv; ++k) {
    int item = 0, slot = 0;
    if (m.parame.ivar(k) >= 1) varp(m, m.parame.ivar(k), item, slot);
    m.con0.inc(k) = item;
    m.con0.indxc(k) = slot;
    d.dv(k) = d.deras(k) * su_scale;
    sus[std::size_t(k)] = d.dera(k) * su_scale;
  }
  // Kappa damping: shift and su of the ratio together, so the ratio stays.
  if (m.cnst.dampkappa != 1.0)
    for (int k = 1; k <= nv; ++k)
      if (m.con0.indxc(k) >= 61 && m.con0.indxc(k) <= 66) {
        d.v(k) *= m.cnst.dampkappa;
        d.dv(k) *= m.cnst.dampkappa;
      }

  const std::vector<KappaLimit> limits = limit_kappa_shifts(m);

  RatioTally t;
  m.spem.spemax = 0.0;
  if (ic == np.nc) {
    keep_u_covariances(m);
    final_cycle_listing(m, views, t, sus);
  } else
    cycle_shifts(m, owners, ic, t);
  m.spem.spemax = t.largest;
  write_kappa_limits(m, owners, limits);

  // With no variables there is no ratio: the mean is shown as 0.
  const double mean = nv > 0 ? t.sum / nv : 0.0;
  std::string owner(8, ' '), label = "?    ";
  if (t.kmax != 0) {
    owner = owners(m.con0.inc(t.kmax));
    const int slot = m.con0.indxc(t.kmax);
    if (slot >= 1 && slot <= 75) label = m.lab.label[std::size_t(slot - 1)];
  }
  write_shift_summary(m, mean, t.largest, owner, label);
  rf.varshmax = t.largest;
  rf.varshowner = owner;
  rf.varshlabel = label;

  if (m.resetb.iresb != 0) rsbond(m, m.parame.xyz, m.nparame.newnat, ic >= np.nc ? 1 : 0);
  check_new_values(m, ic);

  netchar(m, np.na, 1);
  if (np.mode[0] >= -1) write_group_charges(m);

  const SingularAdps singular = check_model(m);

  write_rule(nout);
  newscat(m, np.ntbl, np.nz, m.atoms.ifz);
  wrpar(m);
  wconsol(m, rf.r10, rf.r20, m.log.f2, ic, np.nc, t.largest, owner, label);
  // The listing names every such atom; the screen counts them once a cycle.
  if (singular.count > 0)
    vqtextio(ff::format("(' * * * WARNING: Singular ADP for ',i0,' atom(s), the first ',a)", singular.count,
                        singular.first));
  if (singular.uiso_count > 0)
    vqtextio(ff::format("(' * * * WARNING: Uiso not positive for ',i0,' atom(s), the first ',a)",
                        singular.uiso_count, singular.uiso_first));
}

}  // namespace vq::refine
