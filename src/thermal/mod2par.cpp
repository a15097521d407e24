// vqmod2: the parameter file in (vq.inp) and out (vq_mod2.res).
//
// Every record of vq_mod2.res is read free-form: a value that fills its
// field (a negative one, a three-digit site-symmetry code after the
// multipole level) gets a blank in front of it.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "thermal/mod2.hpp"
#include "thermal/modstops.hpp"

namespace vq::thermal {

namespace {

// Reads a parameter file into a ParModel and writes such a model back as the result file. rdpar
// settles the header, the compound ID and the atom count first, because the header's counts size
// every vector that the later reads fill. wrpar puts out the same blocks in the same order:
// header, dummy atoms, atoms, kappa sets, closing records. Failed checks on input stop through
// mod_stop, while a value or code of an atom that overflows its field raises an Error before its
// record is written.
std::string first_word(const std::string& s) { return s.substr(0, std::size_t(lennbl(s))); }

// A record of real values (common/parmio layout); a value too wide for its
// field (one that the readers of the file refuse) stops the program instead
// of reaching the file.
void put(int unit, const std::string& what, std::initializer_list<std::string_view> descriptors,
         std::span<const double> values, std::size_t per_record) {
  // Each record starts again at the first descriptor, and the last one holds what is left: 26
  // values at ten per record give 10, 10 and 6.
  for (std::size_t first = 0; first < values.size(); first += per_record) {
    const auto part = values.subspan(first, std::min(per_record, values.size() - first));
    const std::string r = wpar_record(descriptors, part);
    // The record is formatted before the check so that the message can show it, and written only
    // once all its values have passed.
    for (std::size_t k = 0; k < part.size(); ++k)
      if (!par_value_fits(*(descriptors.begin() + std::ptrdiff_t(k % descriptors.size())), part[k]))
        throw Error("vq_mod2.res: a value of " + what + " does not fit its field: " + r);
    write_line(unit, r);
  }
}

// The label and the eleven codes of an atom in fields of the given widths.
std::string atom_codes(const ParAtom& a, const std::array<int, 11>& widths) {
  std::string r = padded(a.label, 8) + " ";
  for (std::size_t k = 0; k < 11; ++k) {
    const std::string field = ff::format("(i" + std::to_string(widths[k]) + ")", a.ints[k]);
    // Without the blank, a 4 in an i2 field followed by 100 in an i3 field would run together as
    // 4100 and be read as one number.
    if (field[0] != ' ' && r.back() != ' ') r += ' ';
    r += field;
  }
  // Fortran formatting fills a field with asterisks when the integer is too wide for it.
  if (r.find('*') != std::string::npos)
    throw Error("vq_mod2.res: a code of atom " + trimmed(a.label) + " does not fit its field: " + r);
  return r;
}

}  // namespace

ParModel rdpar(int listing, int unit, const std::string& cid) {
  ParModel m;
  int u = unit, ierr = 0;
  oparm(listing, u, cid, "", "OLD", 0, ierr);
  rparh(listing, u, m.h);
  // The counts are checked before they size anything below, and the Error becomes a mod_stop so
  // that its text also reaches the listing.
  try {
    check_usage_counts(m.h, units().name(u));
  } catch (const Error& e) {
    mod_stop(listing, std::string(" * * * ") + e.what());
  }
  // Only the first eight characters count; longer IDs may differ after them.
  if (m.h.cid.substr(0, 8) != cid.substr(0, 8)) {
    const std::string msg =
        ff::format("(' *** ERROR: Compound ID [', A, '] does not match [', A,        '] on parameter file.')",
                   first_word(cid), first_word(m.h.cid));
    cfile(u);
    mod_stop(listing, msg);
  }
  if (m.h.natoms() == 0) {
    write_line(listing, " * * * " + units().name(u) + ": the USAGE record gives " + std::to_string(m.h.usage[0]) + " atoms");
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
  // A scale factor left at its initial zero and one read as zero both become 1.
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
  // Most limits are minimums raised to the model's own counts: 300 atoms give 10000, 12000 atoms
  // give 12000.
  h.limits = {std::max(10000, use[0]), 31,   4, std::max(100, use[3]), use[4], std::max(20, use[5]),
              std::max(20, use[8]),    11500};
  h.rvalues.fill(0.0);
  h.weights.fill(0.0);
  wparh(listing, u, getdate(), h);

  // Dummy atoms and the anharmonic terms keep the precision of the refinement.
  for (const auto& d : m.dummies) wpard(u, d);
  // Dummy atoms count too: a total of 999 keeps the narrow fields, 1000 takes the wide ones.
  const bool wide = m.atoms.size() + m.dummies.size() > 999;
  const std::array<int, 11> widths =
      wide ? std::array<int, 11>{2, 2, 6, 6, 6, 2, 3, 3, 2, 3, 6} : std::array<int, 11>{2, 2, 5, 4, 4, 2, 3, 3, 2, 3, 4};
  const int lmax = m.h.lmax();
  // With lmax 4 this is 25, so 26 values follow with pv in front; a negative lmax leaves pv alone.
  const std::size_t npop = lmax < 0 ? 0 : std::size_t((lmax + 1) * (lmax + 1));
  for (const ParAtom& a : m.atoms) {
    const std::string what = "atom " + trimmed(a.label);
    const std::string codes = atom_codes(a, widths);
    const std::array<double, 4> xyzo = {a.xyz[0], a.xyz[1], a.xyz[2], a.occ};
    const std::string place = wpar_record({"f10.6", "f10.6", "f10.6", "f7.4"}, xyzo);
    for (std::size_t k = 0; k < 4; ++k)
      if (!par_value_fits(k < 3 ? "f10.6" : "f7.4", xyzo[k]))
        throw Error("vq_mod2.res: a value of " + what + " does not fit its field: " + codes + place);
    write_line(u, codes + place);
    put(u, what, {"f10.6"}, std::span<const double>(a.u.data(), 6), 6);
    // The ten values from index 6 and the fifteen from index 16 follow the first six, so an atom
    // with tp above 3 needs 31 entries in u.
    if (a.tp() > 2) put(u, what, {"f15.10"}, std::span<const double>(a.u.data() + 6, 10), 5);
    if (a.tp() > 3) put(u, what, {"f15.10"}, std::span<const double>(a.u.data() + 16, 15), 5);
    std::vector<double> pops(npop + 1);
    pops[0] = a.pv;
    std::copy_n(a.plm.begin(), npop, pops.begin() + 1);
    put(u, what, {par_field_population}, pops, 10);
  }
  for (std::size_t k = 0; k < m.kappas.size(); ++k) wpark(u, m.kappa_set[k], m.kappas[k]);
  wpart(u, m.ext, m.t0, m.scale);
  // Buffered output can fail as late as the close, so its return code decides whether the file is
  // complete.
  if (const int rc = cfile(u); rc != 0)
    throw Error(ff::format("(' *** Cannot complete file (', A, '):', I6)", trimmed(name), rc) + ": " +
                std::strerror(rc));
}

}  // namespace vq::thermal
