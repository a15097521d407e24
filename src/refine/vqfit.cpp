// The body of the refinement program: start-up, input stage and, for a run
// without refinement cycles, the final structure-factor pass and its files.
#include "refine/vqfit.hpp"

#include <array>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "refine/cal.hpp"
#include "refine/fco.hpp"
#include "refine/localaxes.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"
#include "refine/rdhkl.hpp"
#include "refine/weights.hpp"

namespace vq::refine {

namespace {

void add_lap(Times::Triple& t, double lap) {
  t[0] += lap;
  t[2] += lap;
}

// A pass that computes the structure factors of all reflections, rejected
// ones included, without derivatives, with their weights and R-factor sums;
// cal stores the values the FCO files list.
void final_pass(Model& m, int ic, int phase) {
  const int ltmp = m.nparame.ltmp;
  units().rewind(ltmp);
  m.rfactors.rfac2zero();
  setcoor(m, ic);
  add_lap(m.times.tcal, vqtime(2));
  for (int i = 1; i <= m.rfactors.iref; ++i) {
    const auto r = read_hkl_record(ltmp, m.refl.ndat);
    if (!r)
      throw Error("the reflection scratch file ends after " + std::to_string(i - 1) + " of " +
                  std::to_string(m.rfactors.iref) + " reflections");
    Refl& refl = m.refl;
    refl.ihkl = r->hkl;
    refl.iq = r->isc;
    refl.sinthl = r->sinthl;
    refl.fo = r->fo;
    refl.sfo = r->sfo;
    refl.fo2 = r->fo2;
    refl.sfo2 = r->sfo2;
    refl.dat = r->dat;
    refl.sinth2 = refl.sinthl * refl.sinthl;
    m.log.fcal = true;
    cal(m, i, phase);
    add_lap(m.times.tstrf, vqtime(2));
    weigh(m);
    resid(m, m.log.f2, r->flag);
  }
  // Plain quotients; a sum without terms leaves its R factor at 0.
  Rfactors& rf = m.rfactors;
  const auto q = [](double num, double den) { return den != 0.0 ? num / den : 0.0; };
  rf.r10 = q(rf.r1num0, rf.r1den0);
  rf.r20 = q(rf.r2num0, rf.r2den0);
  rf.r1 = q(rf.r1num, rf.r1den);
  rf.r2 = q(rf.r2num, rf.r2den);
  rf.r1w = std::sqrt(q(rf.r1wnum, rf.r1wden));
  rf.r2w = std::sqrt(q(rf.r2wnum, rf.r2wden));
  // Nothing is solved after the final pass.
  add_lap(m.times.tcal, vqtime(2));
  add_lap(m.times.tsolve, vqtime(2));
}

void time_statistics(Model& m) {
  const int nout = m.nparame.nout;
  write(nout, "(/25x,a/)", "Time statistics (seconds) :");
  write(nout, "(36x,a)", "user    +     system    =     total");
  const Times& t = m.times;
  write(nout, "(1x,a,3(1x,f14.4))", "| Function & derivatives ", t.tstrf);
  write(nout, "(1x,a,3(1x,f14.4))", "| LSQ matrix setup       ", t.tmat);
  write(nout, "(1x,a,3(1x,f14.4))", "| Solution of LSQ        ", t.tsolve);
  write(nout, "(1x,a,3(1x,f14.4))", "| Total program runtime  ", t.total);
  write_line(nout, "");
  write(nout, "(80('-'))");
}

}  // namespace

double etimer(Times::Triple& t) {
  const double s = vqtime(1);
  t = {s, 0.0, s};
  return s;
}

void vqwarn(const Model& m) {
  if (m.misc.warnings[0] != 1) return;
  static constexpr std::array<std::string_view, 19> advice = {
      " ",
      " WARNING !!",
      " VQFIT reported problems inverting the LSQ matrix by the Gauss-Jordan method.",
      " ",
      " One common reason for this is an attempt to refine parameters which are",
      " disallowed by symmetry. Check the file vq_fit.out for the  following possible",
      " situations :",
      " (a) certain parameters refine to exactly zero with a zero standard deviation",
      "     and zero shift and a large shift/error (typically -1 or -2)",
      " (b) certain parameters refine to unrealistic (usually large) values with a",
      "     large standard deviation",
      " In this case simply set the key value for that parameter to zero. If disallowed",
      " symmetry was the reason for this warning, that should cure the problem",
      " ",
      " The VQSET routine of VQ2024 now sets the correct symmetry constraints automatically,",
      " so this situation should never arise.",
      " ",
      " NOTE: If the problem arose when refining kappa (or other non-atomic) parameters,",
      " these considerations most probably do not apply."};
  for (std::string_view line : advice) vqtextio(line);
}

void size_and_create(Model& m) {
  Model::Limits lim;
  int napl = 0;
  vq_size(lim.nat, napl, lim.nzz, lim.ntb, lim.nov, size_kind_fit, vq_scratch_unit);
  const FitSize& fs = common().fit_size;
  // The atom limit is the atom table's count (raised to the parameter file's);
  // the pre-pass's nat output also counts the dummy atoms.
  lim.nat = fs.nat;
  lim.ndum = fs.ndum;
  lim.nresetbond = fs.nresetbond;
  lim.ncst = fs.ncst;
  lim.nfunc = fs.nfunc;
  lim.nref = fs.nref;
  lim.iref_1 = fs.iref_1;
  lim.ngp = fs.ngp;
  m.create(lim);
  m.vqfit_init();
}

int run_vqfit(Model& m) {
  m.setdefaults();
  vqverbosity(common().verbose);
  vqstartup();
  vqtime(0);
  editmas();

  size_and_create(m);

  getcmid(m.ch3.cid, m.ch3.mid);
  m.times = Times{};
  m.refl.snlm = 0.0;
  m.rfactors.rfac2zero();

  int unit = m.nparame.nout;
  std::string name = " ";
  if (const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "fit", "out", 0, name, "UNKNOWN"); ierr != 0) {
    vqtextio(ff::format("( ' * * * Open error on output file (', A, '):', I6)", name));
    throw Stop{1};
  }

  ldcycle(m.nparame.nout, m.ch3.cid, m.ch3.mid);
  lsinp(m);
  // The cycle count as the section asks for it: the parameter map may set it
  // to 0 when nothing is refined, and turns a negative count (scale factors
  // only) into cycles.
  const int requested_cycles = m.npar.nc;
  prlim(m);
  int phase = 0;
  rdhkl(m, m.parame.kec, m.log.f2, phase);

  if (requested_cycles != 0) {
    // The refinement cycles follow here once they are part of the program.
    static constexpr std::string_view stop_text =
        " * * * Refinement cycles are not available in this build - stopping after input * * *";
    write_line(m.nparame.nout, stop_text);
    cfile(m.nparame.nout);
    vqtextio(stop_text);
    m.release();
    return 1;
  }

  m.rfactors.kref = m.rfactors.iref - m.rfactors.nskip;
  m.deriv_focd.allocatefocd(m.nparame.newnov, m.rfactors.iref);
  doresetkappa(m);

  // No refinement cycle: the final pass (pass 1) alone.
  final_pass(m, 1, phase);

  wrfcf(m);
  units().close(m.nparame.ltmp, false);
  stcycle(m.nparame.nout, m.ch3.cid, m.ch3.mid);
  etimer(m.times.total);
  time_statistics(m);
  m.release();
  cfile(m.nparame.nout);
  vqwarn(m);
  wrvqtime(vqtime(1), 0);
  return 0;
}

}  // namespace vq::refine
