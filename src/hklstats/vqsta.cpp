// The statistics program's driver.
#include "hklstats/vqsta.hpp"

#include <algorithm>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "hklstats/export.hpp"
#include "hklstats/merge.hpp"
#include "hklstats/merged_files.hpp"
#include "hklstats/statistics.hpp"

namespace vq::hklstats {

Options parse_command_line(const std::vector<std::string>& args) {
  Options o;
  for (const std::string& a : args) {
    if (a.empty()) break;
    if (a.find('-') == std::string::npos) o.file = a;
    if (a.find("silent") != std::string::npos) o.silent = true;
    if (a == "-z" || a == "-Z") o.mopt = 0;
    if (a == "-r" || a == "-R") o.mopt = 1;
    if (a == "-k" || a == "-K") o.mopt = 2;
  }
  return o;
}

void writeprogramheader(int unit, const std::string& program, const std::string& cid, const std::string& mid) {
  write(unit, "(80('!'))");
  const std::string name = lenstr(program) > 0 ? trimmed(program) : std::string(1, ' ');
  std::string line =
      padded(ff::format("('!',19x,'<<< ',a,' >>> ',a30)", name, padded(getvqversion(), 40).substr(0, 30)), 80);
  line[79] = '!';
  write_line(unit, line);
  write(unit, "(80('!'))");
  write(unit, "(' Compound ID: ',a8,'Model ID: ',a8,10x,a,a/)", padded(cid, 8), padded(mid, 8),
        padded(getdate(), 10), padded(gettime(), 10));
}

namespace {

void show(bool silent, const std::string& text) {
  if (!silent) vqtextio(text);
}

// The run from the listing's header to the export, the listing open on lu.
void work(Run& run, int master, int lu) {
  const bool silent = run.opt.silent;
  const std::string master_name = "vq.mas";
  writeprogramheader(lu, "V Q S T A", "", "");
  // The operators are read before the cell block is written, since the ties
  // they put on the cell enter the volume's s.u.; the lines of their reading
  // are held and follow the cell block, where they belong (on a stop too).
  HeldOutput symmetry_lines;
  try {
    const HoldOutput hold(symmetry_lines);
    // The operators must fit the cell as the card gives it (not widened from 4 bytes).
    run.sym.load(master, lu, master_name, silent, run.cell.typed);
  } catch (...) {
    run.cell.print(lu);
    symmetry_lines.release();
    throw;
  }
  run.cell.tie(run.sym.ops);
  run.cell.print(lu);
  symmetry_lines.release();
  run.sym.print(lu);
  units().close(master, master != vq_scratch_unit);

  const std::string file = run.input.reflnfile.empty() ? "vq.hkl" : run.input.reflnfile;
  if (units().open(reflection_unit, file, {Status::old, Form::formatted}) != 0) {
    if (run.input.reflnfile.empty()) vqexit("Cannot open reflection file : VQ.HKL");
    vqexit(("Cannot open reflection file : " + file).substr(0, 255));
  }
  const std::string loading = (" Loading reflection data from file : " + file).substr(0, 255);
  show(silent, loading);
  write(lu, "(/a)", trimmed(loading));

  ReflectionData& d = run.data;
  d.loadreflectiondata(reflection_unit, lu, run.cell, silent);
  const std::string count = ff::format_shown("(i7,a,a)", d.nref, " reflections read in format : ", padded(d.format, 10));
  show(silent, count);
  write(lu, "(a)", trimmed(count));
  units().close(reflection_unit);

  // The loader stops on a file without reflections.
  checklatticecenter(d, lu, silent);
  reflectionstatistics(d, run.cell, run.sym, lu, silent);
  mergereflectiondata(d, run.input, run.input.mopt, run.cell, run.sym, lu, silent);
  if (run.input.lmerge == 1) {
    if (writemergeddatafile(merged_unit, d, run.cell, lu, silent)) writevqparfile(d, lu, silent);
  }
  if (!silent) {
    vqtextio(" ");
    if (d.npred > 0) {
      const float c = std::min(100.0f, 100.0f * float(d.nrefm) / float(d.npred));
      vqtextio(ff::format("(a,f6.2,a)", " Completeness of data set = ", c, " %"));
      if (run.sym.lcent == 0)
        vqtextio(" NOTE :: for noncentric structures, predicted total includes all Friedel pairs");
    }
    vqtextio(" ");
  }
  if (d.npred <= 0) {
    const std::string note = " No unique reflections predicted (sin(theta)/lambda max = 0): completeness not computed";
    show(silent, note);
    write_line(lu, note);
  }
  d.unloadreflectiondata();
  if (run.input.lexport == 1) {
    uniquedatacry(d, run.input, run.cell, run.sym, lu, silent);
    d.unloadreflectiondata();
  }
}

}  // namespace

int vqsta(const Options& opt) {
  Run run;
  run.opt = opt;
  const bool silent = opt.silent;
  vqverbosity(common().verbose);
  if (!silent) vqstartup();
  vqtime(0);

  // The master file: read directly in silent mode, else its copy with the
  // INCLUDE files expanded.
  int master = vq_master_unit;
  if (!silent) {
    editmas();
    master = vq_scratch_unit;
  }
  if (!units().is_open(master) && units().open(master, "vq.mas", {Status::old, Form::formatted}) != 0)
    vqexit(" Cannot open VQ.MAS");
  const std::string master_name = "vq.mas";

  run.input.rdvqsta(master);
  if (!opt.file.empty()) run.input.reflnfile = opt.file;
  if (opt.mopt >= 0) run.input.mopt = opt.mopt;
  run.cell.load(master, master_name);

  const int lu = listing_unit;
  if (units().open(lu, "vq_sta.out", listing_file()) != 0) vqexit(" Cannot open VQ_STA.OUT");
  units().set_listing(lu);  // a figure too wide for its column is widened, not starred
  // A stop from here on is told in the listing as well as on the screen.
  try {
    work(run, master, lu);
  } catch (const Error& e) {
    if (units().is_open(lu)) write_line(lu, e.what());
    throw;
  }

  wrvqtime(vqtime(1), lu);
  units().close(lu);
  return 0;
}

}  // namespace vq::hklstats
