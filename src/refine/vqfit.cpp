// The body of the refinement program: start-up, input stage and, for a run
// without refinement cycles, the final structure-factor pass and its files.
#include "refine/vqfit.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "ciftbx/output.hpp"
#include "ciftbx/settings.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/interrupt.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/unformatted.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "refine/cal.hpp"
#include "refine/calpass.hpp"
#include "refine/cormat.hpp"
#include "refine/cycleguard.hpp"
#include "refine/fourier.hpp"
#include "refine/dmsda.hpp"
#include "refine/output.hpp"
#include "refine/prntobs.hpp"
#include "refine/solve.hpp"
#include "refine/var.hpp"
#include "refine/startchecks.hpp"
#include "refine/fco.hpp"
#include "refine/localaxes.hpp"
#include "refine/newscat.hpp"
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

// The unit of the derivative file of the last refinement cycle.
constexpr int lder = 11;

// Opens the derivative file of the last refinement cycle and writes its
// header record.
void open_derivative_file(Model& m) {
  int unit = lder;
  std::string name = " ";
  const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "", "der", 0, name, "ANYWAY,UNFORMATTED,REPLACE");
  if (ierr != 0) {
    write(m.nparame.nout, "( ' * * * Open error on output file (', A, '):', I6)", name, ierr);
    vqtextio(ff::format("( ' * * * Open error on output file (', A, '):', I6)", name));
    throw Stop{1};
  }
  const Rfactors& rf = m.rfactors;
  RecordWriter rec;
  rec.put(std::int32_t(rf.kref)).put(std::int32_t(rf.iref));
  for (int j : rf.jref) rec.put(std::int32_t(j));
  rec.put(std::int32_t(m.npar.nv));
  write_record(lder, rec);
}

void write_derivative_record(Model& m) {
  RecordWriter rec;
  for (int h : m.refl.ihkl) rec.put(std::int32_t(h));
  for (int k = 1; k <= m.npar.nv; ++k) rec.put(m.deriv.dera(k));
  rec.put(m.rfactors.dsqrtw);
  write_record(lder, rec);
}

// Weights that leave no accepted reflection a weight above 0 (WEIGHT 1e300:
// every denominator beyond the largest number) leave the refinement nothing
// to fit; its R factors would read 0 and every shift 0.
[[noreturn]] void all_weights_zero(Model& m, long accepted) {
  std::string constants;
  for (const double w : m.misc.wght) constants += (constants.empty() ? "" : " ") + number_text(w);
  const std::vector<std::string> text = {
      ff::format("(' *** ERROR: The weights of the WEIGHT line (a b c d e f = ',a,') are 0 for every one of the ',i0,"
                 "' accepted reflections: no reflection would enter the refinement.')",
                 constants, accepted),
      " *** Correct the WEIGHT line (WEIGHT -2: the weights 1/sigma^2 of the data)."};
  for (const std::string& t : text) {
    write_line(m.nparame.nout, t);
    vqtextio(t);
  }
  throw Stop{1};
}

// One pass over the reflections: in a refinement cycle the structure factors
// and derivatives of the accepted reflections, collected in blocks of
// weighted derivative rows and added to the normal equations; in the final
// pass the structure factors of all reflections, rejected ones included,
// without derivatives.  Weights, residuals and the R-factor sums in both.
// The structure factors of a run of reflections are computed first (on
// several threads), then taken in file order for the sums.
void reflection_pass(Model& m, int ic, int nc, int phase, int& print_count, CalPass& calc) {
  const bool refining = ic <= nc;
  const int ltmp = m.nparame.ltmp;
  const int nv = m.npar.nv;
  units().rewind(ltmp);
  if (refining) {
    for (int k = 1; k <= nv; ++k) m.deriv.v(k) = 0.0;
    m.log.test = ic == nc && m.log.lsav[2];
    if (m.log.test) open_derivative_file(m);
  }
  m.rfactors.rfac2zero();
  setcoor(m, ic);
  m.deriv.am.fill(0.0);
  DerivMat& dm = m.deriv_mat;
  dm.dsqrtw_1.fill(0.0);
  dm.wdy_1.fill(0.0);
  dm.dera_1.fill(0.0);
  dm.dv1.fill(0.0);
  int rows = 0;
  long accepted = 0, weighted = 0;  // accepted reflections, and those of them with a weight above 0
  calc.refresh(m, !refining);

  const int nrun = calc.run_length();
  std::vector<HklRecord> recs, todo;
  std::vector<int> index;
  for (int i0 = 1; i0 <= m.rfactors.iref; i0 += nrun) {
    const int i1 = std::min(m.rfactors.iref, i0 + nrun - 1);
    recs.clear();
    todo.clear();
    index.clear();
    for (int i = i0; i <= i1; ++i) {
      auto r = read_hkl_record(ltmp, m.refl.ndat);
      if (!r)
        throw Error("the reflection scratch file ends after " + std::to_string(i - 1) + " of " +
                    std::to_string(m.rfactors.iref) + " reflections (pass " + std::to_string(ic) + ")");
      // a refinement cycle leaves the rejected reflections out
      if (!refining || r->flag >= 0) {
        todo.push_back(*r);
        index.push_back(i);
      }
      recs.push_back(std::move(*r));
    }
    add_lap(m.times.tcal, vqtime(2));
    calc.compute(m, todo, index, !refining, phase);
    add_lap(m.times.tstrf, vqtime(2));

    std::size_t k = 0;
    for (int i = i0; i <= i1; ++i) {
      const HklRecord& r = recs[std::size_t(i - i0)];
      m.log.fcal = true;
      if (refining) {
        if (r.flag < 0) {
          fill_refl(m.refl, r);
          continue;
        }
        m.log.fcal = false;
      }
      calc.take(m, k++);
      weigh(m);
      resid(m, m.log.f2, r.flag);
      if (r.flag >= 0) {
        ++accepted;
        weighted += std::abs(m.rfactors.dsqrtw) > 0.0;
      }
      if (!m.log.fcal) {
        ++rows;
        for (int p = 1; p <= nv; ++p) dm.dera_1(p, rows) = m.deriv.dera(p);
        if (m.log.test) write_derivative_record(m);
        dm.dsqrtw_1(rows) = m.rfactors.dsqrtw;
        dm.wdy_1(rows) = m.rfactors.wdy;
        if (rows == dm.iref_1) {
          matset(m, nv);
          rows = 0;
        }
      } else if (m.xprnt.nprt != 0) {
        prntobs(m, i, r.flag, m.nparame.nout, print_count);
      }
    }
  }
  // The partly filled last block: only its rows enter the products.
  if (refining && rows > 0) matset(m, nv, rows);
  if (accepted > 0 && weighted == 0) all_weights_zero(m, accepted);
  if (refining && m.log.test) {
    cfile_result(lder);
    m.log.test = false;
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
  rf.sigpass = rf.sig;
}

// A cycle needs at least as many accepted reflections as variables it
// solves for (the constraints taken off): on fewer the normal equations are
// singular, and a damaged reflection file must not end in a refined model.
void require_enough_data(Model& m, int ic) {
  const int kref = m.rfactors.kref;
  const int nfree = m.npar.nv - m.npar.ncon;
  if (kref >= nfree) return;
  std::string text = ff::format("(' *** ERROR: Cycle ',i0,': ',i0,' accepted reflection(s) for ',i0,' refined variables')",
                                ic, kref, nfree);
  if (m.npar.ncon > 0) text += ff::format("(' (',i0,' variables less ',i0,' constraints)')", m.npar.nv, m.npar.ncon);
  const std::string why = ff::format("(' *** too few to refine: ',i0,' reflection(s) read from ',a,', ',i0,' rejected.')",
                                     m.rfactors.iref, trimmed(m.ch3.fil), m.rfactors.nskip);
  for (const std::string& t : {text, why}) {
    write_line(m.nparame.nout, t);
    vqtextio(t);
  }
  throw Stop{1};
}

// The listing and console note of an interrupt that ends the run after
// cycle ic.
void note_interrupt(Model& m, int sig, int ic) {
  const std::string text = ff::format("(' >> Interrupted (',a,') in cycle',i4,': the run ends after this cycle with"
                                      " its final results')",
                                      signal_name(sig), ic);
  write_line(m.nparame.nout, "");
  write_line(m.nparame.nout, text);
  vqtextio(" ");
  vqtextio(text);
}

// An interrupt during the start-up: nothing has been refined, so nothing is
// written; the replacement files begun (the CIF) are dropped.
int stop_before_cycles(Model& m, int sig) {
  const std::string text =
      ff::format("(' >> Interrupted (',a,') before the first cycle: no result file is written')", signal_name(sig));
  write_line(m.nparame.nout, "");
  write_line(m.nparame.nout, text);
  vqtextio(" ");
  vqtextio(text);
  units().abandon_all();
  return interrupted_status + sig;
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
  // Sized by the parameter file of the model the run refines (ch3.mid).
  vq_size(lim.nat, napl, lim.nzz, lim.ntb, lim.nov, size_kind_fit, vq_scratch_unit, m.ch3.mid);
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
  lim.iref_1_default = !fs.iref_1_given;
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
  getcmid(m.ch3.cid, m.ch3.mid);

  size_and_create(m);

  m.times = Times{};
  m.refl.snlm = 0.0;
  m.rfactors.rfac2zero();

  const int nout = m.nparame.nout;
  int unit = nout;
  std::string name = " ";
  if (const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "fit", "out", 0, name, "UNKNOWN,LISTING"); ierr != 0) {
    vqtextio(ff::format("( ' * * * Open error on output file (', A, '):', I6)", name));
    throw Stop{1};
  }
  // The listing is followed while the run goes on and must end with a whole
  // line when a second interrupt ends the run at once.
  units().set_line_flush(nout);

  // The refinement CIF, named as the listing is (vq_fit.cif, vq_k1_fit.cif
  // for the model id k1).
  const std::string cif_name = vq_default_name(m.ch3.cid, m.ch3.mid, "fit", "cif", 0);
  cif::ciftbx_init();
  cif::set_line_(80);
  cif::set_plzero_(true);
  cif::set_align_(true);
  cif::set_nblanko_(true);
  cif::set_pdecp_(false);
  cif::set_tabl_(false);
  cif::init_(99, m.nparame.ncif, 98, nout);
  if (!cif::pfile_(cif_name)) {
    write(nout, "( ' * * * Open error on vq_fit.cif file (', A, '):', I6)", cif_name, 0);
    vqtextio(ff::format("( ' * * * Open error on vq_fit.cif file (', A, '):', I6)", cif_name));
    throw Stop{1};
  }

  ldcycle(nout, m.ch3.cid, m.ch3.mid);
  lsinp(m);
  cif::pdata_(m.ch3.cid);
  doresetmonopoles(m);
  prlim(m);
  checksites(m);
  int phase = 0;
  rdhkl(m, m.log.f2, phase);
  m.rfactors.kref = m.rfactors.iref - m.rfactors.nskip;
  m.deriv_focd.allocatefocd(m.nparame.newnov, m.rfactors.iref);
  doresetkappa(m);
  checkchemcon(m);
  // The model the cycles start from: kappas the tables reach, values that
  // meet the constraints.
  if (m.npar.nc >= 1) {
    raise_start_kappas(m);
    meet_constraints(m);
  }

  // Passes 1 .. nc are refinement cycles, nc + 1 the final structure-factor
  // pass.  Once the convergence criterion is met the cycles below nc are
  // skipped, so that the last cycle still writes its SAVE outputs.  An
  // interrupt (SIGINT, SIGTERM) makes the cycle under way the last one.
  // A pass that ends in error, or a refinement that diverges, ends the run
  // with the best parameters of the run as its parameter file (cycleguard).
  int nc = m.npar.nc;
  CalPass calc(cal_threads());
  CycleGuard guard;
  bool converged = false;
  int n = 0, nsing = 0, print_count = 0;
  int interrupted = 0, pass = 0;
  auto end_after = [&](int ic) {
    if (interrupted != 0 || interrupt_signal() == 0 || ic > nc) return;
    interrupted = interrupt_signal();
    nc = m.npar.nc = ic;
    note_interrupt(m, interrupted, ic);
  };
  try {
    for (int ic = 1; ic <= nc + 1; ++ic) {
      if (converged && ic < nc) continue;
      if (ic == 1 && nc > 0 && interrupt_signal() != 0) return stop_before_cycles(m, interrupt_signal());
      pass = ic;
      // A signal that came after the check of the cycle before: this cycle,
      // which writes the derivative file when asked, is the last.
      end_after(ic);
      const bool refining = ic <= nc;
      if (refining) require_enough_data(m, ic);
      reflection_pass(m, ic, nc, phase, print_count, calc);
      // Most signals come during the reflection pass: the cycle is finished
      // as the last one.
      if (refining) end_after(ic);
      guard.after_pass(m, ic);

      add_lap(m.times.tcal, vqtime(2));
      if (refining) {
        m.log.cod = ic == nc && m.log.lsav[0];
        solve(m, ic, n, nsing, m.rfactors.sig, m.log.cod ? 1 : 0);
        check_solution(m, ic);
        if (ic == 1) guard.after_first_solution(m);
        m.log.fcal = false;
      } else {
        m.log.fcal = true;
      }
      add_lap(m.times.tsolve, vqtime(2));

      output(m, ic, n, nsing);
      if (refining) adcycle();
      if (ic == nc) cormat(m, m.npar.nv, m.rfactors.errwt);

      if (m.cnst.convergence > m.spem.spemax && 1 < ic && ic < nc) {
        write_line(nout, "");
        write(nout, "(10x,'After cycle',i3,' convergence criterion was met')", ic);
        write(nout, "(10x,'Proceed to last cycle to finalise outputs')");
        if (common().verbose > 0) {
          vqtextio(" ");
          vqtextio(ff::format("(10x,'After cycle',i3,' convergence criterion was met')", ic));
          vqtextio(ff::format("(10x,'Proceed to last cycle to finalise outputs')"));
        }
        converged = true;
      }
    }
  } catch (const CycleStop& s) {
    guard.stop(m, pass, s.reason);
  } catch (const Stop& s) {
    if (s.status != 1 || !guard.holds_a_set()) throw;
    guard.stop(m, pass, "the stop reported above");
  } catch (const std::exception& e) {
    if (!guard.holds_a_set()) throw;
    guard.stop(m, pass, e.what());
  }

  // A signal during the final pass: that pass and the files after it are
  // finished as they would have been.
  if (interrupted == 0 && interrupt_signal() != 0) {
    const std::string text = ff::format("(' >> Interrupted (',a,') after the last cycle: the run ends as it would have')",
                                        signal_name(interrupt_signal()));
    write_line(nout, "");
    write_line(nout, text);
    vqtextio(text);
  }
  wrfcf(m);
  if (m.log.lfour || m.log.lexp[3]) wrfou(m, m.log.lfour, m.log.lexp[3]);
  units().close(m.nparame.ltmp, false);
  if (m.log.msd) dmsda(m);
  stcycle(nout, m.ch3.cid, m.ch3.mid);
  etimer(m.times.total);
  time_statistics(m);
  m.release();
  cfile(nout);
  vqwarn(m);
  wrvqtime(vqtime(1), 0);
  if (const int sig = interrupt_signal(); sig != 0) return interrupted_status + sig;
  return 0;
}

}  // namespace vq::refine
