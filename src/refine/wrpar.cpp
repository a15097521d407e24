// The result parameter file vq.res after a refinement cycle, in the layout
// every program of the suite reads (common/parmio), and on RESET PARAMETERS
// the same values at full precision in parameters.dat for the next run.
#include "refine/wrpar.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

namespace {

// Both files replace the file of the previous cycle only once complete: a run
// that stops half-way keeps the older file.
constexpr const char* result_options = "FORMATTED,UNKNOWN,REPLACE";

// Population values per atom: Pv and (L+1)^2 multipole populations.
int population_count(int npolmax) { return npolmax * (npolmax + 2) + 2; }

int scale_count(const Npar& np) {
  if (np.nq > nsc) {
    throw Error(ff::format("('wrpar: ',i0,' scale factors, the program holds at most ',i0)", np.nq, nsc));
  }
  return std::max(np.nq, 0);
}

std::array<int, 14> usage_of(const Npar& np) {
  return {np.na,   np.ntmx, np.npolmax, np.nz, np.nto, np.nq, np.next,
          np.ncon, np.ntbl, np.ns,      np.nv, np.nqq, np.nc, np.nad};
}

ParHeader header_of(const Model& m) {
  const Npar& np = m.npar;
  const Rfactors& rf = m.rfactors;
  ParHeader h;
  h.cid = m.ch3.cid;
  for (std::size_t i = 0; i < 4; ++i) h.model[i] = np.mode[i];
  // A positive fourth model number is a request of this run only.
  if (h.model[3] > 0) h.model[3] = 1;
  h.limits = {m.nparame.newnat, 31, 4, m.nparame.newnzz, np.nto, 99, m.nparame.newntb, m.nparame.newnov};
  h.usage = usage_of(np);
  h.rvalues = {rf.r10, rf.r20, rf.r1, rf.r2, rf.r1w, rf.r2w, rf.errwt, rf.sig};
  h.weights = m.misc.wght;
  return h;
}

ParAtom atom_record(const Model& m, int i) {
  const Atoms& a = m.atoms;
  const Parame& p = m.parame;
  ParAtom r;
  r.label = a.atom[std::size_t(i - 1)];
  r.ints = {a.icor1(i), a.icor2(i), a.nax(i), a.nay1(i), a.nay2(i), a.jtf(i),
            a.itbl(i),  a.isfz(i),  a.npol(i), a.isym(i), a.ichcon(i)};
  for (int c = 1; c <= 3; ++c) r.xyz[std::size_t(c - 1)] = p.xyz(i, c);
  r.occ = a.amu(i);
  for (int c = 1; c <= 6; ++c) r.u[std::size_t(c - 1)] = p.b2(i, c);
  for (int c = 1; c <= 10; ++c) r.u[std::size_t(c + 5)] = p.b3(i, c);
  for (int c = 1; c <= 15; ++c) r.u[std::size_t(c + 15)] = p.b4(i, c);
  r.pv = p.pa(i, 1);
  const int npp = population_count(m.npar.npolmax);
  for (int c = 2; c <= npp; ++c) r.plm[std::size_t(c - 2)] = p.pa(i, c);
  return r;
}

std::array<double, 6> kappa_record(const Parame& p, int k) {
  std::array<double, 6> z{};
  for (int c = 0; c <= 5; ++c) z[std::size_t(c)] = p.z(c, k);
  return z;
}

// Runs body on an open replacement channel and completes the file; on an
// error the half-written file is dropped and the older one kept.
template <class F>
void write_and_close(int unit, const std::string& name, F&& body) {
  try {
    body();
  } catch (...) {
    units().close(unit, false);
    common().oc.isopen[std::size_t(unit)] = 0;
    throw;
  }
  if (const int rc = cfile(unit); rc != 0) {
    throw Error(ff::format("(' *** Cannot complete file (', A, '):', I6)", name, rc) + ": " + std::strerror(rc));
  }
}

void write_vq_res(const Model& m, int unit) {
  const Npar& np = m.npar;
  const Parame& p = m.parame;
  wparh(m.nparame.nout, unit, m.ch3.datu, header_of(m));
  for (int i = 1; i <= np.nad; ++i) {
    wpard(unit, {m.atoms.xyzd(i, 1), m.atoms.xyzd(i, 2), m.atoms.xyzd(i, 3)});
  }
  const bool wide = np.na > 999;
  for (int i = 1; i <= np.na; ++i) wpara(unit, np.npolmax, atom_record(m, i), wide);
  for (int k = 1; k <= np.nz; ++k) wpark(unit, m.atoms.ifz(k), kappa_record(p, k));
  wpart(unit, p.ec, p.to, std::span<const double>(p.sc.data(), std::size_t(scale_count(np))));
}

// parameters.dat: list-directed records (17 significant digits, which read
// back to the same doubles).
void write_parameters_dat(const Model& m, int unit) {
  const Npar& np = m.npar;
  const Parame& p = m.parame;
  write(unit, "(14i6)", usage_of(np));
  const int npp = population_count(np.npolmax);
  for (int i = 1; i <= np.na; ++i) {
    write_list(unit, p.xyz(i, 1), p.xyz(i, 2), p.xyz(i, 3), m.atoms.amu(i));
    std::vector<double> v;
    auto row = [&](const Array2<double>& a, int n) {
      v.clear();
      for (int c = 1; c <= n; ++c) v.push_back(a(i, c));
      write_list(unit, v);
    };
    row(p.b2, 6);
    if (m.atoms.jtf(i) > 2) row(p.b3, 10);
    if (m.atoms.jtf(i) > 3) row(p.b4, 15);
    row(p.pa, npp);
  }
  for (int k = 1; k <= np.nz; ++k) write_list(unit, kappa_record(p, k));
  write_list(unit, p.ec);
  write_list(unit, p.to);
  write_list(unit, std::vector<double>(p.sc.begin(), p.sc.begin() + scale_count(np)));
}

}  // namespace

void wrpar(Model& m) { wrpar(m, common().file.cycle_write); }

void wrpar(Model& m, int cycle_number) {
  const int nout = m.nparame.nout;

  int unit = m.nparame.molp;
  std::string name(1, ' ');  // blank: the file layer builds the default name
  const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "", "res", cycle_number, name, result_options);
  if (ierr != 0) {
    if (lenstr(name) == 0) name = vq_default_name(m.ch3.cid, m.ch3.mid, "", "res", cycle_number);
    const std::string shown = name.substr(0, std::size_t(lenstr(name)));
    if (units().is_open(nout)) write(nout, "( ' *** Open error on file (', A, '):', I6)", shown, ierr);
    vqexit(ff::format("( ' *** Open error on file (', A, '):')", shown));
  }
  name.resize(std::size_t(lenstr(name)));
  write_and_close(unit, name, [&] { write_vq_res(m, unit); });

  if (!m.resetkappa.lresetparameters) return;
  unit = m.nparame.molp;
  std::string dat = "parameters.dat";
  if (ofile(unit, "", "", "", "", 0, dat, result_options) != 0) return;  // the next run reads vq.res alone
  write_and_close(unit, dat, [&] { write_parameters_dat(m, unit); });
}

}  // namespace vq::refine
