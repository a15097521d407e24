// The driver of vqnefa.
#include "setup/nefa/vqnefa.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/nefa/fragments.hpp"
#include "setup/nefa/hydrogens.hpp"
#include "setup/nefa/localaxes.hpp"
#include "setup/nefa/neighbours.hpp"
#include "setup/nefa/readinp.hpp"
#include "setup/nefa/readvq.hpp"
#include "setup/nefa/rings.hpp"

namespace vq::nefa {

namespace {

const std::string equals_rule = " " + std::string(71, '=');

// Opens name on unit positioned at its end (created when absent).
int open_append(int unit, const std::string& name) {
  OpenOptions o;
  o.status = Status::unknown;
  const int rc = units().open(unit, name, o);
  if (rc == 0) {
    while (units().read_line(unit)) {
    }
  }
  return rc;
}

void open_output(int unit, const std::string& name, bool replace, bool listing = false) {
  OpenOptions o;
  o.status = Status::unknown;
  o.replace = replace;
  o.run_listing = listing;
  if (const int rc = units().open(unit, name, o); rc != 0) {
    fail("VQNEFA", "cannot create the file " + name + " (" + std::strerror(rc) + ")");
  }
}

}  // namespace

// A result file complete, to be put in place with the others at the end.
void park(int unit) {
  const std::string name = units().name(unit);
  if (const int rc = units().park(unit); rc != 0) {
    fail("VQNEFA", "cannot write the file " + name + " (error " + std::to_string(rc) + ")");
  }
}

namespace {

// The protocol files of an earlier run must not be taken for this run's.
void remove_old_files() {
  const int u = setup::getfu();
  if (u == 0) return;
  for (const char* name : {"ERROR", "RB.con", "riding.con", "reset.inc"}) {
    OpenOptions o;
    o.status = Status::unknown;
    if (units().open(u, name, o) == 0) units().close(u, false);
  }
}

}  // namespace

void header(int unit) {
  write_line(unit, "");
  write_line(unit, equals_rule);
  write_line(unit, "   MODULE   VQNEFA  -  AUTOMATIC SETUP OF THE  LOCAL COORDINATE SYSTEM");
  write_line(unit, equals_rule);
  write_line(unit, " Module determines the local coordinate system for each atom based on");
  write_line(unit, std::string(16, ' ') + "connectivity and geometrical parameters");
  write_line(unit, equals_rule);
  write_line(unit, "   Local axes, pseudo site symmetry, kappa sets and key rows of the");
  write_line(unit, "   multipole model, written for the set-up chain of the VQ suite");
  write_line(unit, "   Version 2024.1a" + std::string(13, ' ') + "Last modified on Oct 30, 2024");
  write_line(unit, equals_rule);
}

void errmess(std::string_view routine, std::string_view message) {
  const std::string text = " ERROR *** " + std::string(routine) + " *** " + trimmed(message);
  for (const int u : {lu_log, lu_console, lu_error}) {
    if (!units().is_open(u)) continue;
    write_line(u, "");
    write_line(u, text);
    write_line(u, "");
    units().close(u);
  }
  vqtextio("");
  vqtextio(text);
}

void consoleoutput(int unit) {
  units().rewind(unit);
  const bool log = open_append(lu_vqset, "vqset.out") == 0;
  while (std::optional<std::string> line = units().read_line(unit)) {
    const std::string text = lenstr(*line) == 0 ? std::string(" ") : trimmed(*line);
    vqtextio(text);
    if (log) write_line(lu_vqset, text);
  }
  units().close(unit, false);
  if (log) units().close(lu_vqset);
}

void wrnewinp(Nefa& nf) {
  const int u = lu_newinp;
  open_output(u, "vq_new.inp", true);
  write_line(u, std::string(80, '!'));
  write_line(u, "!" + std::string(19, ' ') + "Created by program << NEFA >>");
  write_line(u, std::string(80, '!'));
  write_line(u, "VQPARFILE VERSION  2");
  write_line(u, "  " + trimmed(nf.amodel) + "   MODEL  4  2  1  0");
  const auto& p = nf.vqpars;
  write_apart(u, "('LIMITS nat',i7,' ntx',i5,' lmx',i4,' nzz',i5,' nto',i4,' nss',i5,' ntb',i5,' nov',i8)", p[14], p[15],
        p[16], p[17], p[18], p[19], p[20], p[21]);
  std::array<int, 14> use{};
  std::copy(p.begin(), p.begin() + 14, use.begin());
  use[0] = nf.natom;
  use[1] = 2;
  use[2] = 4;
  use[3] = nf.nkap;
  use[5] = int(nf.scalef.size());
  use[8] = nf.nsft;
  use[13] = nf.ndummy();
  std::copy(use.begin(), use.end(), nf.vqpars.begin());
  write_apart(u, "('USAGE',i8,i5,i4,7i5,i7,3i5)", use);
  write_apart(u, "(8f11.6)", std::array<double, 14>{});
  for (int d = 1; d <= nf.ndummy(); ++d) write_apart(u, "(3f16.6)", nf.dummy[std::size_t(d)]);

  const bool wide = nf.natom > 999;
  for (int i = 1; i <= nf.natom; ++i) {
    Atom& a = nf.atom(i);
    a.rec[9] = a.sitesym;
    std::string label = a.label;
    if (label.size() > 1 && label[1] >= 'A' && label[1] <= 'Z') label[1] = char(label[1] - 'A' + 'a');
    write_apart(u,
          wide ? "(a8,1x,2i3,3i7,i3,i4,i4,i3,i5,i7,3f11.6,f8.4)" : "(a8,1x,2i3,3i5,i3,i4,i4,i3,i5,i5,3f11.6,f8.4)",
          padded(label, 8), a.rec, a.frac, a.occ);
    write_apart(u, "(6f11.6)", a.u);
    // Third- and fourth-order terms go back with their atom: a reader takes
    // them by the atom's type, before its populations.
    if (a.tp >= 3) write_apart(u, "(5f16.10)", std::span<const double>(a.anh.data(), 10));
    if (a.tp >= 4) write_apart(u, "(5f16.10)", std::span<const double>(a.anh.data() + 10, 15));
    std::vector<double> pops{a.pv};
    for (int l = 0; l <= 4; ++l) {
      const auto& row = a.plm[std::size_t(l)];
      if (l == 0) {
        pops.push_back(row[4]);
        continue;
      }
      if (l == 1) {
        pops.insert(pops.end(), {row[5], row[3], row[4]});
        continue;
      }
      pops.push_back(row[4]);
      for (int m = 1; m <= l; ++m) pops.insert(pops.end(), {row[std::size_t(4 + m)], row[std::size_t(4 - m)]});
    }
    write_apart(u, "(10f9.4)", pops);
  }
  for (int k = 1; k <= nf.nkap; ++k) {
    const KappaSet& ks = nf.kappas.at(std::size_t(k));
    write_apart(u, "(i4,6f11.6)", ks.sft, ks.kappa, ks.kappa_prime, ks.kappa_prime, ks.kappa_prime, ks.kappa_prime,
          ks.kappa_prime);
  }
  write_apart(u, "(7e12.4)", std::span<const double>(nf.shelx1.data(), 7));
  write_apart(u, "(7e12.4)", nf.shelx1[7]);
  if (!nf.scalef.empty()) write_apart(u, "(6e14.6)", nf.scalef);
  park(u);
}

namespace {

// Neutron data locate the hydrogen nuclei as well as the other atoms: the
// structure file's positions are the ones to refine, and moving the atoms to
// standard distances and tying them to their parents would keep the
// refinement from finding them.
void keep_neutron_hydrogens(Nefa& nf) {
  if (nf.neutrons != 1 || nf.opt.lfh != 1) return;
  nf.opt.lfh = 0;
  int hydrogens = 0;
  for (int i = 1; i <= nf.natom; ++i) hydrogens += nf.atom(i).z == 1 ? 1 : 0;
  if (hydrogens == 0) return;
  write_line(lu_log, "");
  for (const std::string& line :
       ff::records("(' * * * COMMENT: neutron data: the ',i0,' hydrogen atom(s) stay where the structure file has ',"
                   "'them'/7x,'and are refined freely (no standard X-H distances, no riding constraints)')",
                   hydrogens)) {
    write_line(lu_log, line);
    write_line(lu_warning, line);
  }
}

int run(const std::vector<std::string>& args) {
  double t = 0.0;
  setup::timer(0, t);
  remove_old_files();
  {
    OpenOptions o;
    o.status = Status::unknown;
    units().open(lu_error, "ERROR", o);  // without ERROR the run goes on; nothing can report it
  }
  if (open_append(lu_warning, "WARNING") != 0) fail("VQNEFA", "cannot open the file WARNING");

  auto owned = std::make_unique<Nefa>();
  Nefa& nf = *owned;
  nf.riding_count = 0;
  nf.neutrons = 0;
  if (!args.empty() && args[0].substr(0, std::min<std::size_t>(args[0].size(), 20)).rfind("-h", 0) == 0) {
    header(screen_unit);
    printhelp(screen_unit);
    return 0;
  }
  if (const std::string fault = setup::chain_log_fault(); !fault.empty())
    fail("VQNEFA", "cannot write the set-up's log vqset.out: " + fault);
  initialise(nf);

  open_output(lu_console, "nefa_console.out", false);
  header(lu_console);
  open_output(lu_log, "vq_nefa.out", false, true);
  header(lu_log);

  readinp(nf);
  // Without FORMAT (or without an INPUT line) the structure is the set-up
  // engine's: vq.mas and vq.inp.
  if (lenstr(nf.opt.vqold) == 0) nf.opt.vqold = "vq.mas";
  if (lenstr(nf.opt.args[0]) == 0) nf.opt.args[0] = "vq.inp";
  readvq(nf, trimmed(nf.opt.args[0]));
  keep_neutron_hydrogens(nf);

  nf.nsft = 1;
  for (int i = 1; i <= nf.natom; ++i) nf.nsft = std::max(nf.nsft, nf.atom(i).sft);

  if (nf.opt.compfrag >= 0) gencompletefrags(nf);
  if (nf.opt.rings == 1) {
    connect4rings(nf);
    findrings(nf);
  }
  // Valence populations need the databank: that of the master file when
  // nefa.inp names none.
  if (lenstr(nf.opt.bank) == 0) nf.opt.bank = nf.master_bank;
  if (nf.opt.lfh == 1) {
    open_output(lu_reset, "reset.inc", true);
    open_output(lu_riding, "riding.con", true);
  }
  findallneighbors(nf);
  warn_short_xh(nf);
  // The result files are put in place together at the end of the run (a
  // run that stops leaves those of an earlier run as they were).
  open_output(lu_newmas, "vq_new.mas", true);
  localdef(nf);
  park(lu_newmas);
  if (nf.opt.lfh == 1) {
    park(lu_reset);
    if (nf.riding_count > 0) {
      park(lu_riding);
    } else {
      units().close(lu_riding, false);
    }
  }
  if (nf.opt.lfh == 1) hydrogen_summary(nf);

  write_line(lu_log, "");
  write_line(lu_log, std::string(80, '-'));
  write_line(lu_log, "");
  write_line(lu_log, " Creating VQ parameter file...");
  wrnewinp(nf);

  write_line(lu_log, "");
  write_line(lu_log, std::string(80, '-'));
  write_line(lu_log, "");
  write_line(lu_log, " VQ instructions are in file    : vq_nefa.mas");
  write_line(lu_log, " VQ parameters are in file      : vq_nefa.inp");
  write_line(lu_log, " Log file                       : vq_nefa.out");
  write_line(lu_log, "");
  write_line(lu_log, std::string(80, '-'));
  write_line(lu_log, "");

  setup::timer(1, t);
  setup::wrtimer(t, lu_console);
  units().close(lu_log);
  consoleoutput(lu_console);
  units().close(lu_warning);
  units().close(lu_error, false);
  return 0;
}

}  // namespace

int vqnefa(const std::vector<std::string>& args) {
  common().verbose = 1;
  try {
    return run(args);
  } catch (const InputMissing& e) {
    // Like every stop, in the log, the console log and ERROR as well as on
    // the screen, which alone had it.
    for (const int u : {lu_log, lu_console, lu_error}) {
      if (!units().is_open(u)) continue;
      write_line(u, "");
      write_line(u, e.what());
      units().close(u);
    }
    vqtextio("");
    vqtextio(e.what());
  } catch (const NefaError& e) {
    errmess(e.routine, e.message);
  } catch (const Error& e) {
    errmess("VQNEFA", e.what());
  } catch (const std::bad_alloc&) {
    errmess("VQNEFA", "out of memory");
  }
  if (units().is_open(lu_error)) units().close(lu_error);
  return 1;
}

}  // namespace vq::nefa
