// The set-up engine's driver.
#include "setup/engine/vqseteng.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "setup/engine/atomdef.hpp"
#include "setup/engine/keyfile.hpp"
#include "setup/engine/writers.hpp"

namespace vq::setup {

void initwavef(WaveRecord& w) { w = WaveRecord{}; }

void vqset_init(SetupModel& s) {
  s.param = ParamRecord{};
  s.npar = CountRecord{};
  initwavef(s.wavef);
  s.cifin = CifModel{};
  s.reff.lneutron = 0;
  s.reff.ltof = 0;
  s.reff.radtype = "x-ray";
  vqset_init1(s);
}

void vqset_init1(SetupModel& s) {
  s.cnst = Constants{};
  std::fill(s.occ.begin(), s.occ.end(), 1.0);
  std::fill(s.param.scale.begin() + 1, s.param.scale.end(), 1.0);
  s.npar.nscale = 1;
  s.metric = Metric{};
  for (auto& c : s.cifin.cifn) c[0] = -1.0;
  s.atom.lab[0] = "DUM0";
  s.reff.nref = 0;
  s.reff.krfi = 6;
  s.npar.isort = 0;
  s.npar.nopsx = 0;
  s.inout = Channels{};

  // The protocol files hold this run's notes only: notes of an earlier run
  // must not be taken for this run's.  ERROR stays until the run succeeds.
  OpenOptions protocol;
  protocol.status = Status::unknown;
  for (const auto& [unit, name] : {std::pair{error_channel, "ERROR"}, std::pair{warning_channel, "WARNING"}}) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
    if (const int rc = units().open(unit, name, protocol); rc != 0) {
      throw Error(std::string("cannot create the file ") + name + " in the working directory (error " +
                  std::to_string(rc) + ")");
    }
  }

  s.vqanox.clear();
  const int lun = getfu();
  if (lun != 0 && vqopen(lun, "executable.info", "OLD", "FORMATTED", 0) == 0) {
    if (std::optional<std::string> line = units().read_line(lun)) s.vqanox = line->substr(0, 255);
    units().close(lun, false);
  }
}

void getiniargs(const std::vector<std::string>& args, std::string& cid, std::string& srctyp, std::string& bank,
                int& isortat, std::string& argtext) {
  bank = "CR";
  isortat = 1;
  if (args.empty()) return;
  cid = args[0].substr(0, 8);
  argtext = args[0].substr(0, 40);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string a = lower_case(args[i]);
    auto has = [&](const char* w) { return a.find(w) != std::string::npos; };
    if (has("nomod") || has("noren") || has("pseud")) continue;
    if (has("nosort")) isortat = 0;
    else if (a == "shelx") srctyp = "SHELX";
    else if (a == "cif") srctyp = "CIF";
    else if (a == "xtal") srctyp = "XTAL";
    else if (a == "vanti") srctyp = "VANTI";
    else if (a == "cr") bank = "CR";
    else if (a == "bbb") bank = "BBB";
    else if (a == "scm") bank = "SCM";
    else if (a == "vm" || a == "zora") bank = "VM";
  }
}

// The compound id heads vq.inp and vq.hkl and stands on the TITLE card,
// and their readers take the line's first word for it: an id that the line
// parser reads as a number (a database code such as 2300259) would be taken
// for a value there and the set-up could not be refined.
void require_word_id(const std::string& cid) {
  ParsedLine pl;
  pl.line = cid;
  freefm(pl);
  if (pl.nword == 0 && pl.nnum > 0)
    throw Error(" The compound id " + cid +
                " reads as a number, which the readers of vq.inp and vq.hkl would take for a value: give an id "
                "that begins with a letter, e.g. C" + cid.substr(0, 7) +
                " (CIF input: a file of one data block is read whatever the block's name)");
}

void timer(int mode, double& t) { t = vqtime(mode); }

std::string chain_log_fault() {
  std::error_code ec;
  if (std::filesystem::is_directory("vqset.out", ec)) return "it is a directory";
  std::ofstream log("vqset.out", std::ios::app);
  if (!log) return "it cannot be opened to be appended to";
  return "";
}

std::string wrtimer_line(double t) {
  long whole = long(t);
  const long days = whole / 86400;
  whole -= days * 86400;
  const long hours = whole / 3600;
  whole -= hours * 3600;
  const long minutes = whole / 60;
  const double seconds = t - double(days * 86400 + hours * 3600 + minutes * 60);
  std::string line = ff::format("(' Elapsed CPU time : ',i0,' days  ',i0,' hours  ',i0,             ' minutes ',f4.1,' seconds.')",
                                days, hours, minutes, seconds);
  line.resize(255, ' ');
  return line;
}

void wrtimer(double t, int lun) {
  write_line(lun, "");
  write_line(lun, wrtimer_line(t));
}

int getfu() {
  for (int u = 15; u <= 50; ++u) {
    if (!units().is_open(u)) return u;
  }
  return 0;
}

void resetfileusage(int lun) {
  if (lun >= 1 && lun <= 99 && common().oc.isopen[std::size_t(lun)] != 0) common().oc.isopen[std::size_t(lun)] = 0;
}

void shortname(std::string& path) {
  const std::size_t len = path.size();
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return;
  path = path.substr(cut + 1);
  path.resize(len, ' ');
}

namespace {

// The lines of a text file ("" lines kept), none when it cannot be read.
std::vector<std::string> file_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::ifstream in(name, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The end of a run that failed: whatever reason a step wrote into ERROR
// (and why, where the step is known, for ERROR may itself be what could not
// be written) goes to the screen and, where the step did not write it there
// as well, into the listing, so that a stop is never told in ERROR alone.
// The listing takes its place with the program's end, a fatal stop's; no
// result file does (the parked ones are removed by the error exit).
int failed_run(SetupModel& s, const std::string& why = {}) {
  s.reff.deallocatereff();
  const int closed = units().close(error_channel, true);
  std::vector<std::string> reason = file_lines("ERROR");
  if (!why.empty() && std::find(reason.begin(), reason.end(), why) == reason.end()) reason.push_back(why);
  if (closed != 0) reason.push_back(" * * * " + completion_failure("ERROR", error_channel, closed));
  const int lunout = s.inout.lunout;
  if (units().is_open(lunout)) {
    const std::vector<std::string> listed = units().written_lines(lunout);
    try {
      for (const std::string& l : reason)
        if (!trimmed(l).empty() && std::find(listed.begin(), listed.end(), l) == listed.end()) write_line(lunout, l);
    } catch (const Error&) {
      // a listing that cannot take them is not put in place
    }
  }
  vqtextio(" ");
  for (const std::string& l : reason) vqtextio(l.empty() ? std::string(" ") : l);
  vqtextio(" ");
  return 1;
}

}  // namespace

int vqseteng(const std::vector<std::string>& args) {
  // 1-2. Screen on, clock, start-up banners.
  common().verbose = 0;
  double t = 0.0;
  timer(0, t);
  vqstartup();

  // 3. Start values; the protocol files.
  auto model = std::make_unique<SetupModel>();
  SetupModel& s = *model;
  vqset_init(s);

  // 4-5. Command line and date.
  s.ch3.srctyp.clear();
  s.ch3.cid.clear();
  s.ch3.bnkname.clear();
  std::string argtext;
  getiniargs(args, s.ch3.cid, s.ch3.srctyp, s.ch3.bnkname, s.isortat, argtext);
  s.ch3.date = getdate();

  int icifmod = 0;
  int ierr = 0;
  try {
    // A result whose name a directory has cannot be written: said before
    // the work, not after it.
    for (const char* result : {"vq.mas", "vq.inp", "vq.hkl", "disord.dat", "muabs.dat"}) {
      std::error_code ec;
      if (std::filesystem::is_directory(result, ec))
        throw Error(std::string(" * * * FATAL: ") + result + " is a directory: the set-up cannot write its " + result +
                    " there");
    }
    // 6. The keyword step: structure reader, vq_set.inp, space group, head of vq.mas.
    require_word_id(s.ch3.cid);
    inp(s, icifmod, argtext, ierr);
    if (ierr != 0) return failed_run(s);
    // Without atoms there is no model to refine (an END in a file that
    // shelx.ins includes ended all of it, as the atoms followed it).
    if (s.npar.nat == 0) {
      write_line(error_channel, " * * * FATAL: no atom was read" +
                                    (s.atom_file.empty() ? std::string() : " from " + s.atom_file) +
                                    ": the set-up needs the atoms of a structure");
      return failed_run(s);
    }

    // 7. Atom definitions and databank tables.
    def(s, icifmod, ierr);
    if (ierr != 0) return failed_run(s);
    // 8. B or BETA into U.
    if (s.npar.idptyp != 0) convert(s);

    // Without reflections there is nothing to refine against: no set-up.
    long usable = 0;
    for (int i = 1; i <= s.reff.nref; ++i) usable += written_reflection(s.reff, i) ? 1 : 0;
    if (s.reff.nref > 0 && usable == 0) {
      write_line(error_channel, " * * * FATAL: every reflection has an uncertainty below 0.001: vq.hkl would be empty");
      return failed_run(s);
    }
    if (s.reff.nref == 0) {
      write_line(error_channel, " * * * FATAL: no reflections were read: the set-up needs a reflection file");
      return failed_run(s);
    }

    // 9-11. The writers.  The three files are parked as each is complete
    // and take their places together, so that a run that stops in one of
    // them leaves the earlier ones as they were.
    wrmas(s);
    wrpar(s);
    if (!wrref(s)) return failed_run(s);
    const std::vector<std::string> uncommitted = units().commit_parked();
    for (const std::string& m : uncommitted) write_line(error_channel, m);
    if (!uncommitted.empty()) return failed_run(s);
  } catch (const Error& e) {
    // Whatever stops the run, its reason goes to ERROR as well.
    try {
      write_line(error_channel, e.what());
    } catch (const Error&) {
      // ERROR is what cannot be written: the reason is shown all the same
    }
    return failed_run(s, e.what());
  }

  // 12. Time, listing closed, WARNING kept, ERROR deleted.
  timer(1, t);
  wrtimer(t, s.inout.lunout);
  cfile(s.inout.lunout);
  units().close(warning_channel, true);
  units().close(error_channel, false);

  // 13.
  s.reff.deallocatereff();
  return 0;
}

}  // namespace vq::setup
