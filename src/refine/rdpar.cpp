// The parameter file into the refinement model: values and atom codes of
// vq.inp (or vq.res), optionally replaced by those of parameters.dat, and the
// revision stamp of the program that wrote the file.
#include <cctype>
#include <optional>
#include <string>

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {

// A count of the parameter file (or of parameters.dat) above the limit the
// model was created for.
[[noreturn]] void over_limit(Model& m, std::string_view file, std::string_view what, int value,
                             std::string_view limit_name, int limit) {
  fatal(m, ff::format("(' *** ERROR: ',a,' holds ',i0,' ',a,', more than the limit ',a,' = ',i0,'.')", file, value,
                      what, limit_name, limit));
}

void check_counts(Model& m, std::string_view file, const std::array<int, 14>& usage) {
  if (usage[0] > m.nparame.newnat) over_limit(m, file, "atoms", usage[0], "NAT", m.nparame.newnat);
  if (usage[3] > m.nparame.newnzz) over_limit(m, file, "kappa sets", usage[3], "NZZ", m.nparame.newnzz);
  if (usage[2] > lmax) over_limit(m, file, "as highest multipole level", usage[2], "LMAX", lmax);
}

// The replacement values of RESET PARAMETERS (parameters.dat).
void read_parameters_dat(Model& m, std::array<int, 14>& usage) {
  static constexpr const char* name = "parameters.dat";
  const int unit = m.nparame.molp;
  if (vqopen(unit, name, "OLD", "FORMATTED", 0) != 0) return;
  ff::ListReader in([unit]() { return units().read_line(unit); }, name);
  std::array<int, 14> u{};
  try {
    in.read(u);
  } catch (const Error&) {
    units().close(unit);
    return;
  }
  check_counts(m, name, u);
  if (u[5] > nsc) over_limit(m, name, "scale factors", u[5], "NSC", nsc);
  usage = u;
  Parame& p = m.parame;
  const int npop = usage[2] * (usage[2] + 2) + 2;
  for (int i = 1; i <= usage[0]; ++i) {
    in.read(p.xyz(i, 1), p.xyz(i, 2), p.xyz(i, 3), m.atoms.amu(i));
    std::array<double, 6> b2{};
    in.read(b2);
    for (int c = 1; c <= 6; ++c) p.b2(i, c) = b2[std::size_t(c - 1)];
    const int tp = m.key.kp(i, 6);
    if (tp > 2) {
      std::array<double, 10> b3{};
      in.read(b3);
      for (int c = 1; c <= 10; ++c) p.b3(i, c) = b3[std::size_t(c - 1)];
    }
    if (tp > 3) {
      std::array<double, 15> b4{};
      in.read(b4);
      for (int c = 1; c <= 15; ++c) p.b4(i, c) = b4[std::size_t(c - 1)];
    }
    std::vector<double> pop(std::size_t(npop), 0.0);
    in.read(pop);
    for (int c = 1; c <= npop; ++c) p.pa(i, c) = pop[std::size_t(c - 1)];
  }
  for (int s = 1; s <= usage[3]; ++s) {
    std::array<double, 6> z{};
    in.read(z);
    for (int c = 0; c <= 5; ++c) p.z(c, s) = z[std::size_t(c)];
  }
  in.read(p.ec);
  in.read(p.to);
  std::vector<double> sc(std::size_t(usage[5]), 0.0);
  if (!sc.empty()) in.read(sc);
  for (std::size_t q = 0; q < sc.size(); ++q) p.sc[q] = sc[q];
  units().close(unit);
}

}  // namespace

void rdpar(Model& m, std::array<int, 14>& usage, std::array<double, 8>& r) {
  const int nout = m.nparame.nout;
  Parame& p = m.parame;
  p.ec.fill(0.0);
  p.to = 0.0;
  p.sc.fill(0.0);

  int unit = m.nparame.molp;
  int ierr = 0;
  oparm(nout, unit, m.ch3.cid, m.ch3.mid, "OLD", 0, ierr);
  ParHeader h;
  rparh(nout, unit, h);
  usage = h.usage;
  r = h.rvalues;

  if (h.cid.substr(0, 8) != m.ch3.cid.substr(0, 8)) {
    write(nout, "(' *** ERROR: Compound ID [', A, '] does not match [', A,        '] on parameter file.')",
          m.ch3.cid.substr(0, std::size_t(lennbl(m.ch3.cid))), h.cid.substr(0, std::size_t(lennbl(h.cid))));
    m.ch3.cid = h.cid.substr(0, 8);
  }
  if (usage[0] == 0) fatal(m, " *** ERROR: No atoms on parameter file.");
  if (usage[5] > nsc)
    fatal(m, ff::format("(                                                           ' *** ERROR: There are ',i0,"
                        "' scale factors in model, only ',i0,  ' are allowed.')",
                        usage[5], nsc));
  check_counts(m, "The parameter file", usage);
  m.grow_dummies(usage[13]);

  for (int hd = 1; hd <= usage[13]; ++hd) {
    std::array<double, 3> xyz{};
    rpard(nout, unit, xyz);
    for (int c = 1; c <= 3; ++c) m.zdummy.dumcoo(hd, c) = xyz[std::size_t(c - 1)];
  }

  const int lfile = usage[2];
  const int nplm = lfile >= 0 ? (lfile + 1) * (lfile + 1) : 0;
  for (int i = 1; i <= usage[0]; ++i) {
    ParAtom a;  // displacement values and populations start at 0
    rpara(nout, unit, lfile, a);
    std::string label = a.label.substr(0, 8);
    ucstr(label);
    m.ato123.ato0[std::size_t(i - 1)] = label;
    m.ato123.spelled[std::size_t(i - 1)] = a.spelled;
    for (int c = 1; c <= 11; ++c) m.key.kp(i, c) = a.ints[std::size_t(c - 1)];
    m.atoms.isym(i) = a.ints[9];
    for (int c = 1; c <= 3; ++c) p.xyz(i, c) = a.xyz[std::size_t(c - 1)];
    m.atoms.amu(i) = a.occ;
    for (int c = 1; c <= 6; ++c) p.b2(i, c) = a.u[std::size_t(c - 1)];
    for (int c = 1; c <= 10; ++c) p.b3(i, c) = a.u[std::size_t(c + 5)];
    for (int c = 1; c <= 15; ++c) p.b4(i, c) = a.u[std::size_t(c + 15)];
    p.pa(i, 1) = a.pv;
    for (int c = 2; c <= 26; ++c) p.pa(i, c) = c - 1 <= nplm ? a.plm[std::size_t(c - 2)] : 0.0;
  }

  for (int s = 1; s <= usage[3]; ++s) {
    int itab = 0;
    std::array<double, 6> kap{};
    rpark(nout, unit, itab, kap);
    m.key.kzz(s) = itab;
    for (int c = 0; c <= 5; ++c) p.z(c, s) = kap[std::size_t(c)];
  }

  std::array<double, 7> ext{};
  double t0 = 0.0;
  rpart(nout, unit, ext, t0, usage[5], std::span<double>(p.sc.data(), p.sc.size()));
  p.ec = ext;
  p.to = t0;
  for (int q = 0; q < usage[5]; ++q)
    if (p.sc[std::size_t(q)] == 0.0) p.sc[std::size_t(q)] = 1.0;

  m.vqrevision = getvqver(unit);
  m.parfile = units().name(unit);
  cfile(unit);

  if (m.resetkappa.lresetparameters) {
    read_parameters_dat(m, usage);
    m.grow_dummies(usage[13]);
  }
}

}  // namespace vq::refine
