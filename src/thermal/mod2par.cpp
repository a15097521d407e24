// vqmod2: the parameter file in (vq.inp) and out (vq_mod2.res).
//
// vq_mod2.res keeps the Part's number layouts with one blank before every
// value: its records are read free-form, and a negative value that fills its
// field would otherwise run into the value before it.
#include <algorithm>
#include <span>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "thermal/mod2.hpp"
#include "thermal/modstops.hpp"

namespace vq::thermal {

namespace {

std::string first_word(const std::string& s) { return s.substr(0, std::size_t(lennbl(s))); }

// The records of a write; a value too wide for its field (Fortran fills it
// with asterisks) stops the program instead of reaching the file.
template <class... A>
void put(int unit, std::size_t from, const std::string& what, std::string_view fmt, const A&... a) {
  for (const std::string& r : ff::records(fmt, a...)) {
    if (r.find('*', std::min(from, r.size())) != std::string::npos)
      throw Error("vq_mod2.res: a value of " + what + " does not fit its field: " + r);
    write_line(unit, r);
  }
}

}  // namespace

ParModel rdpar(int listing, int unit, const std::string& cid) {
  ParModel m;
  int u = unit, ierr = 0;
  oparm(listing, u, cid, "", "OLD", 0, ierr);
  rparh(listing, u, m.h);
  if (m.h.cid.substr(0, 8) != cid.substr(0, 8)) {
    const std::string msg =
        ff::format("(' *** ERROR: Compound ID [', A, '] does not match [', A,        '] on parameter file.')",
                   first_word(cid), first_word(m.h.cid));
    cfile(u);
    mod_stop(listing, msg);
  }
  if (m.h.natoms() == 0) {
    mod_stop(listing, ff::format("(' *** ERROR: No atoms on parameter file.')"));
  }
  m.dummies.resize(std::size_t(m.h.ndummy()));
  for (auto& d : m.dummies) rpard(listing, u, d);
  m.atoms.resize(std::size_t(m.h.natoms()));
  for (ParAtom& a : m.atoms) {
    rpara(listing, u, m.h.lmax(), a);
    ucstr(a.label);
  }
  m.kappa_set.resize(std::size_t(m.h.nkappa()));
  m.kappas.resize(m.kappa_set.size());
  for (std::size_t k = 0; k < m.kappas.size(); ++k) rpark(listing, u, m.kappa_set[k], m.kappas[k]);
  m.scale.assign(std::size_t(m.h.nscale()), 0.0);
  rpart(listing, u, m.ext, m.t0, m.h.nscale(), m.scale);
  for (double& s : m.scale)
    if (s == 0.0) s = 1.0;
  cfile(u);
  return m;
}

void wrpar(int listing, int unit, const std::string& cid, const ParModel& m) {
  int u = unit;
  std::string name(1, ' ');
  if (const int rc = ofile(u, cid, "mod2", "", "res", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
    mod_stop(listing, ff::format("( ' *** Open error on file (', A, '):', I6)", first_word(name), rc));
  }
  ParHeader h = m.h;
  h.cid = cid;
  const std::array<int, 14>& use = m.h.usage;
  h.limits = {std::max(10000, use[0]), 31,   4, std::max(100, use[3]), use[4], std::max(20, use[5]),
              std::max(20, use[8]),    11500};
  h.rvalues.fill(0.0);
  h.weights.fill(0.0);
  wparh(listing, u, getdate(), h);

  for (const auto& d : m.dummies) put(u, 0, "a dummy atom", "(5(1x,f15.6))", d);
  const bool wide = m.atoms.size() + m.dummies.size() > 999;
  const char* atom_line = wide ? "(a8,2(1x,i2),1x,i6,2(1x,i6),1x,i2,2(1x,i3),1x,i2,1x,i3,1x,i6,3(1x,f10.6),1x,f7.4)"
                               : "(a8,2(1x,i2),1x,i5,2(1x,i4),1x,i2,2(1x,i3),1x,i2,1x,i3,1x,i4,3(1x,f10.6),1x,f7.4)";
  const int lmax = m.h.lmax();
  const std::size_t npop = lmax < 0 ? 0 : std::size_t((lmax + 1) * (lmax + 1));
  for (const ParAtom& a : m.atoms) {
    const std::string what = "atom " + trimmed(a.label);
    put(u, 9, what, atom_line, padded(a.label, 8), a.ints, a.xyz, a.occ);
    put(u, 0, what, "(6(1x,f10.6))", std::span<const double>(a.u.data(), 6));
    // The anharmonic terms at the refinement's precision.
    if (a.tp() > 2) put(u, 0, what, "(5(1x,f15.10))", std::span<const double>(a.u.data() + 6, 10));
    if (a.tp() > 3) put(u, 0, what, "(5(1x,f15.10))", std::span<const double>(a.u.data() + 16, 15));
    put(u, 0, what, "(10(1x,f8.4))", a.pv, std::span<const double>(a.plm.data(), npop));
  }
  for (std::size_t k = 0; k < m.kappas.size(); ++k)
    put(u, 0, "kappa set " + std::to_string(k + 1), "(i3,6(1x,f10.6))", m.kappa_set[k], m.kappas[k]);
  put(u, 0, "the extinction", "(3(1x,e11.4),3(1x,e12.4),1x,e11.4)", m.ext);
  put(u, 0, "the overall displacement", "(3(1x,e11.4),3(1x,e12.4),1x,e11.4)", m.t0);
  put(u, 0, "a scale factor", "(6(1x,e13.6))", m.scale);
  if (const int rc = cfile(u); rc != 0)
    throw Error(ff::format("(' *** Cannot complete file (', A, '):', I6)", trimmed(name), rc));
}

}  // namespace vq::thermal
