// The start parameter file vq.inp.
#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/admit.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/engine/writers.hpp"

namespace vq::setup {

namespace {

// Every value of the model in a field that holds it: the readers check what
// they read, and this check stands behind them for what the engine derives
// (a population from a CIF model, a converted displacement), so that the
// file never holds asterisks.
void check_fields(const SetupModel& s) {
  const CountRecord& n = s.npar;
  auto refuse = [](const std::string& owner, const char* what, double v) {
    throw Error(" * * * FATAL: " + owner + ": the " + what + " " + number_text(v) +
                " is beyond what the parameter file vq.inp holds");
  };
  for (int d = 1; d <= n.ndum; ++d) {
    for (const double v : s.atom.xdum[std::size_t(d)])
      if (!par_value_fits("f15.6", v)) refuse("dummy atom " + std::to_string(d), "coordinate", v);
  }
  const std::size_t npop = std::size_t((n.lmx + 1) * (n.lmx + 1) + 1);
  for (int i = 1; i <= n.nat; ++i) {
    const std::size_t k = std::size_t(i);
    const std::string atom = "atom " + trimmed(s.atom.lab[k]);
    for (const double v : s.param.xyz[k])
      if (!par_value_fits(par_field_xyz, v)) refuse(atom, "coordinate", v);
    if (!par_value_fits(par_field_occupancy, s.atom.sof[k])) refuse(atom, "occupancy", s.atom.sof[k]);
    for (const double v : s.param.uij[k])
      if (!par_value_fits(par_field_u, v)) refuse(atom, "displacement parameter", v);
    if (s.atom.itp[k] >= 3) {
      for (const double v : s.param.cijk[k])
        if (!par_value_fits(par_field_gram_charlier, v)) refuse(atom, "third-order coefficient", v);
    }
    if (s.atom.itp[k] >= 4) {
      for (const double v : s.param.dijkl[k])
        if (!par_value_fits(par_field_gram_charlier, v)) refuse(atom, "fourth-order coefficient", v);
    }
    for (std::size_t m = 0; m < std::min<std::size_t>(npop, 26); ++m)
      if (!par_value_fits(par_field_population, s.param.pop[k][m])) refuse(atom, "population", s.param.pop[k][m]);
  }
  for (int k = 1; k <= n.nkap; ++k) {
    for (const double v : s.param.kappa[std::size_t(k)])
      if (!par_value_fits(par_field_kappa, v)) refuse("kappa set " + std::to_string(k), "kappa", v);
  }
  for (const double v : s.param.ext)
    if (!e_field_fault(v).empty()) refuse("the extinction", "parameter", v);
  if (!e_field_fault(s.param.ovthp).empty()) refuse("the overall displacement", "parameter", s.param.ovthp);
  for (int k = 1; k <= n.nscale; ++k)
    if (!e_field_fault(s.param.scale[std::size_t(k)]).empty())
      refuse("scale factor " + std::to_string(k), "value", s.param.scale[std::size_t(k)]);
}

}  // namespace

void wrpar(SetupModel& s) {
  check_fields(s);
  int lun = s.inout.lunin;
  if (units().is_open(lun)) {
    std::string name = units().name(lun);
    vqtextio(" ");
    shortname(name);
    write(warning_channel, "(a,a,a,i0)", " * * * COMMENT: file ", name.substr(0, std::size_t(lenstr(name))),
          " was already open on unit ", lun);
    units().close(lun);
    resetfileusage(lun);
  }
  int version = 2;
  int ierr = 0;
  opar(s.inout.lunout, lun, s.ch3.cid, "", "NEW", 0, version, ierr);

  CountRecord& n = s.npar;
  n.nto = 0;
  ParHeader h;
  h.cid = s.ch3.cid;
  h.model = {n.lmx, 0, 0, 0};
  h.limits = {10000, 31, 4, 100, 0, 99, 20, 11500};
  h.usage = {n.nat, n.idptyp, n.lmx, n.nkap, n.nto, n.nscale, 0, 0, n.ntab, n.nops, 0, n.nunk, 0, n.ndum};
  wparh(s.inout.lunout, lun, s.ch3.date, h);

  // Values that are read as free lists keep a blank between them (a
  // negative one that fills its field is written one column wider).
  for (int d = 1; d <= n.ndum; ++d) write_line(lun, wpar_record({"f15.6"}, s.atom.xdum[std::size_t(d)]));

  const AtomRecord& a = s.atom;
  // The frame as every reader of the parameter file takes it: a negative
  // first axis code reverses the first axis, a negative ATOM0 makes the
  // frame left-handed (R/L of vq.mas).
  auto code1 = [&](std::size_t k) { return a.ax1_reversed[k] != 0 ? -std::abs(a.icor1[k]) : std::abs(a.icor1[k]); };
  auto atom0 = [&](std::size_t k) { return a.icor1[k] < 0 ? -a.nax[k] : a.nax[k]; };
  bool wide = false;
  for (int i = 1; i <= n.nat; ++i) {
    const std::size_t k = std::size_t(i);
    if (a.nax[k] >= 10000 || a.nay1[k] >= 1000 || a.nay2[k] >= 1000 || a.ichcon[k] >= 1000) wide = true;
  }
  const char* fmt = wide ? "(a8,1x,2i2,i6,2i6,i2,2i3,i2,i3,i6)" : "(a8,1x,2i2,i5,2i4,i2,2i3,i2,i3,i4)";
  for (int i = 1; i <= n.nat; ++i) {
    const std::size_t k = std::size_t(i);
    std::string lab = a.lab[k].substr(0, 8);
    lab.resize(8, ' ');
    const Vec3& x = s.param.xyz[k];
    write_line(lun, ff::format(fmt, lab, code1(k), a.icor2[k], atom0(k), a.nay1[k], a.nay2[k], a.itp[k], a.itbl[k],
                               a.ikap[k], a.lmax[k], a.isite[k], a.ichcon[k]) +
                        wpar_record({"f10.6", "f10.6", "f10.6", "f7.4"}, std::array<double, 4>{x[0], x[1], x[2], a.sof[k]}));
    wpar_values(lun, {"f10.6"}, s.param.uij[k], 6);
    // Gram-Charlier atoms carry their third- and fourth-order terms.
    if (a.itp[k] >= 3) wpar_values(lun, {"f15.10"}, s.param.cijk[k], 5);
    if (a.itp[k] >= 4) wpar_values(lun, {"f15.10"}, s.param.dijkl[k], 5);
    // Every atom has the populations up to the model's level (the level of
    // the header), which the readers of the file take for each atom.
    const std::size_t npop = std::size_t((n.lmx + 1) * (n.lmx + 1) + 1);
    wpar_values(lun, {par_field_population}, std::span<const double>(s.param.pop[k].data(), std::min<std::size_t>(npop, 26)), 10);
  }
  for (int k = 1; k <= n.nkap; ++k) {
    write_line(lun, ff::format("(i3)", a.kaptb[std::size_t(k)]) + wpar_record({"f10.6"}, s.param.kappa[std::size_t(k)]));
  }
  wpar_values(lun, {"e11.4"}, s.param.ext, 7);
  wpar_values(lun, {"e11.4"}, std::span<const double>(&s.param.ovthp, 1), 1);
  wpar_values(lun, {"e13.6"}, std::span<const double>(s.param.scale.data() + 1, std::size_t(std::max(n.nscale, 0))), 6);
  pfile_result(lun);
}

}  // namespace vq::setup
