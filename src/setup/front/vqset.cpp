// The set-up front end: options, the chain of set-up programs, the final
// report and the reflection comments.
#include "setup/front/vqset.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/interrupt.hpp"
#include "common/strtools.hpp"
#include "setup/front/chainfiles.hpp"
#include "setup/front/cifcheck.hpp"
#include "setup/front/commands.hpp"
#include "setup/front/nefamerge.hpp"
#include "setup/front/resolution.hpp"
#include "setup/engine/writers.hpp"

namespace vq::front {

namespace {

// Every result a set-up leaves: the three files, the merged reflections
// (and the parameter and master files of merged scale factors), the files
// vq.mas includes or the user reads the keys from, and the merged files
// that -norename leaves under their own names.
constexpr std::array<const char*, 13> result_files = {
    "vq.mas",         "vq.inp",    "vq.hkl",     "vq.hkl.merged",  "vq.inp.merged", "vq.mas.merged", "key.table",
    "riding.con",     "anharmonic.con", "vq_nefa.mas", "vq_nefa.inp", "vq_site.mas",  "vq_site.inp"};

// The other files the chain writes: the listings, the log, the messages
// passed between the programs and their work files.
constexpr std::array<const char*, 29> work_files = {
    "vqset.out",  "vq_set.out", "vq_nefa.out", "vq_site.out", "vq_sta.out",      "listmerge.out",
    "vcif.out",   "vqano.out",  "ERROR",       "WARNING",     "disord.dat",      "muabs.dat",
    "vqano.info", "polar.info", "nefa.inp",    "vq_new.mas",  "vq_new.inp",      "executable.info",
    "nefa.ang",   "group.ang",  "reduced.ang", "reduced_1.ang", "complete.ang",  "nefa_console.out",
    "vq_site.cor", "reset.inc", "RB.con",      "SP.con",      "site_console.out"};

// The state of one run.
struct Run {
  ProgramNames names;
  std::vector<std::string> args;  // after the program name
  FrontOptions opt;
  bool lcif = false;
  // vqseteng, vqnefa, vqsite: command status and exit status.
  std::array<CommandStatus, 3> cmdstat{};
  // What vqseteng, vqnefa and vqsite have put on the screen themselves: a
  // stop they show (as every program of the suite does) is not shown again
  // from ERROR or the listing.
  std::array<std::vector<std::string>, 3> shown;
  ChainFacts facts;
  bool nefa_merged = false;  // vqnefa's model replaced the engine's
  bool failed = false;  // a step failed: the earlier results go back
};

void warning(const std::vector<std::string>& lines) { append_lines("WARNING", lines); }

std::string failure_line(const char* module) {
  return ff::format("(' * * * WARNING: Failure in executing module ',a)", module);
}

// The results of an earlier set-up, set aside while the chain runs.  Unless
// discarded after a set-up that succeeded they go back in place, also when
// the run ends on an error, and the failed run's own results go: a set-up
// puts its results in place together or not at all.
class SavedResults {
public:
  SavedResults() = default;
  SavedResults(const SavedResults&) = delete;
  SavedResults& operator=(const SavedResults&) = delete;
  ~SavedResults() {
    if (!settled_) restore();
  }

  void set_aside() {
    for (std::size_t i = 0; i < result_files.size(); ++i) {
      if (!file_exists(result_files[i])) continue;
      std::error_code ec;
      std::filesystem::rename(result_files[i], saved_name(result_files[i]), ec);
      if (ec) {
        restore();
        throw Error(std::string(" * * * vqset: cannot set ") + result_files[i] + " aside as " +
                    saved_name(result_files[i]) + ": " + ec.message());
      }
      saved_[i] = true;
    }
  }

  // The files as they were before the run: the earlier ones back, the new
  // ones without an earlier counterpart removed.  signal: the signal that
  // ended the run (0: a step failed).
  void restore(int signal = 0) {
    settled_ = true;
    std::string names;
    for (std::size_t i = 0; i < result_files.size(); ++i) {
      if (saved_[i]) {
        std::error_code ec;
        std::filesystem::rename(saved_name(result_files[i]), result_files[i], ec);
        names += std::string(names.empty() ? "" : ", ") + result_files[i];
      } else {
        delete_file(result_files[i]);
      }
      saved_[i] = false;
    }
    const std::string what = signal == 0 ? std::string(" >>> The set-up did not succeed")
                                         : std::string(" >>> The set-up was interrupted (") + signal_name(signal) + ")";
    const std::string message = names.empty() ? what + ": none of its result files is kept"
                                              : what + ": the earlier " + names + " are kept unchanged";
    show("");
    show(message);
    try {
      log_lines({"", message});
    } catch (const Error& e) {
      show(e.what());  // the earlier files are back all the same
    }
  }

  void discard() {
    settled_ = true;
    for (std::size_t i = 0; i < result_files.size(); ++i) {
      if (saved_[i]) delete_file(saved_name(result_files[i]));
      saved_[i] = false;
    }
  }

private:
  std::array<bool, result_files.size()> saved_{};
  bool settled_ = false;
};

// executable.info: where the engine finds the dispersion calculator.
void write_executable_info(const std::string& vqano) {
  const std::string file = resolve_program(vqano);
  if (file.empty()) return;  // the engine reports the calculator as not available
  write_lines("executable.info", {file});
}

// Step 10: the set-up engine.  False when the engine failed.
bool engine_step(Run& r) {
  if (r.lcif && !r.names.unix) {
    show(" >>> Loading the cif: If there are many reflections this could take some time...");
    show("");
  }
  r.cmdstat[0] = run_command(r.names.path[prog_seteng], engine_command_line(r.args), &r.shown[0]);
  if (r.cmdstat[0].command != 0) {
    warning({failure_line("VQSET")});
    return false;
  }
  return r.cmdstat[0].exit == 0;
}

// Step 11: the engine's listing to the screen and the log.  False when the
// later steps are skipped.
bool copy_engine_listing(const Run& r) {
  const auto listing = read_lines("vq_set.out", 255);
  if (!listing) return false;
  std::vector<std::string> log = {""};
  show("");
  int nonblank = 0;
  for (const auto& l : *listing) {
    show(l);
    log.push_back(l);
    nonblank += is_blank(l) ? 0 : 1;
  }
  log_lines(log);
  return nonblank >= 10 && !r.opt.nomod;
}

// Step 13: local axes by vqnefa and the merge of its files.
void nefa_step(Run& r) {
  if (!file_exists("vq.inp") || !file_exists("vq.mas")) return;
  const NefaOptions o = nefa_options(r.args);
  wrinputfile(o);
  if (!r.names.unix) {
    show("");
    show(" >>> The exhaustive search for rings in module VQNEFA can be very time consuming ...");
  }
  r.cmdstat[1] = run_command(r.names.path[prog_nefa], "-nokappa", &r.shown[1]);
  if (r.cmdstat[1].command != 0) {
    warning({failure_line("VQNEFA")});
    r.failed = true;
  } else if (!file_exists("ERROR") && r.cmdstat[1].exit == 0) {
    if (file_exists("vq_new.mas") && file_exists("vq_new.inp")) {
      editvqmas(r.opt.pseudo, o.wrcon);
      // A parameter file of vqnefa that cannot be merged fails the set-up;
      // the master file merged for it goes as well.
      if (!editvqinp()) {
        delete_file("vq_nefa.mas");
        r.failed = true;
      } else {
        r.nefa_merged = true;
      }
      tidyfiles();
      if (!r.opt.norename) renamefiles("nefa");
    }
  } else {
    delete_file("vq_new.mas");
    delete_file("vq_new.inp");
    // The log keeps what vqnefa showed and why it stopped (it appends its
    // console to the log only at a good end).
    std::vector<std::string> said = r.shown[1];
    errmess("VQNEFA", ShownLines(r.shown[1]), &said);
    log_lines(said);
    r.failed = true;
  }
}

// Step 14: the constraints of atoms on special positions by vqsite.
void site_step(Run& r) {
  if (!file_exists("vq_nefa.inp") && !file_exists("vq.inp")) return;
  if (!file_exists("vq_nefa.mas") && !file_exists("vq.mas")) return;
  r.cmdstat[2] = run_command(r.names.path[prog_site], r.opt.pseudo ? "-pseudo" : "", &r.shown[2]);
  if (r.cmdstat[2].command != 0) {
    warning({failure_line("VQSITE")});
    r.failed = true;
  } else if (!file_exists("ERROR")) {
    if (r.cmdstat[2].exit != 0) {
      // Ended without its verdict: its results are not taken.
      delete_file("vq_site.mas");
      delete_file("vq_site.inp");
      r.failed = true;
    } else if (!r.opt.norename) {
      renamefiles("site");
    }
  } else {
    // The listing and the first line of ERROR, where vqsite has not shown
    // them itself (it shows its console, which holds both).
    const ShownLines shown(r.shown[2]);
    if (const auto listing = read_lines("vq_site.out", 255)) {
      const bool new_lines = std::any_of(listing->begin(), listing->end(),
                                         [&](const std::string& l) { return !is_blank(l) && !shown.has(l); });
      if (new_lines)
        for (const auto& l : *listing) show(l);
      log_lines(*listing);
    }
    const auto error = read_lines("ERROR", 255);
    if (error && !error->empty()) {
      if (!shown.has(error->front())) {
        show("");
        show(error->front());
      }
      log_lines({"", error->front()});
    }
    for (const char* f : {"ERROR", "vq_site.mas", "vq_site.inp"}) delete_file(f);
    r.failed = true;
  }
}

// A: the final report of the chain.
void final_report(Run& r) {
  tidyfiles();
  std::vector<std::string> w;
  if (r.cmdstat[0].exit != 0) {
    w.push_back(ff::format("(' * * * WARNING: Run time error in module ',a,              '!!   Program halted.')",
                           "VQSET"));
    clean(3);
  }
  for (const auto& [k, module] : {std::pair{1, "VQNEFA"}, std::pair{2, "VQSITE"}}) {
    if (r.cmdstat[std::size_t(k)].exit != 0) {
      w.push_back(ff::format(
          "(' * * * WARNING: Run time error in module ',a,              '!!   Check the results carefully.')", module));
    }
  }
  for (const char* f : {"vq.inp", "vq.mas"}) {
    if (!file_exists(f)) w.push_back(ff::format("(' * * * WARNING: The file ',a,' could not be created !!')", f));
  }
  const int exstat = r.cmdstat[1].exit + r.cmdstat[1].command;
  if (r.cmdstat[0].exit == 0) {
    auto comment = [&](const char* text) { w.push_back(ff::format("(' * * * COMMENT: ',a)", text)); };
    if (r.opt.nosort) comment("Original atom list order retained");
    if (r.opt.nomod) {
      w.emplace_back(" * * * WARNING: Only module VQSET was executed.");
      w.emplace_back("       The chosen local coordinate system is very likely to be suboptimal");
      w.emplace_back("       and any atoms on specials positions will not have been treated properly.");
      w.emplace_back("       Please check the resultant VQ.MAS file carefully !!");
    }
    if (r.opt.norename) comment("Output files were not renamed");
    // The engine takes a CIF's multipole model over; vqnefa's model, which
    // the chain goes on with, is its own.
    if (r.lcif && r.facts.model_level > 0 && r.nefa_merged && !r.opt.norename) {
      w.emplace_back(" * * * WARNING: The CIF's multipole model was replaced by the set-up's defaults:");
      w.emplace_back("       neutral-atom populations, vqnefa's local axes and kappa sets, hydrogen");
      w.emplace_back("       atoms moved to standard X-H distances; vqset <name> cif -nomod keeps it");
    }
    if (!r.facts.neutron && !r.opt.nomod && exstat == 0) {
      comment(r.opt.pseudo ? "Pseudo-symmetry applied to multipole parameters"
                           : "Pseudo-symmetry NOT applied to multipole parameters");
    }
  }
  if (!w.empty()) warning(w);
  printdisorder(r.lcif);

  const std::string status =
      ff::format("(' Execute status indicators :   VQSET ',2i4,3x,'VQNEFA ',   2i4,3x,'VQSITE ',2i4)",
                 r.cmdstat[0].command, r.cmdstat[0].exit, r.cmdstat[1].command, r.cmdstat[1].exit,
                 r.cmdstat[2].command, r.cmdstat[2].exit);
  show("");
  show(status);
  log_lines({"", status});
}

// B: the reflection comments from vqsta (merge: the set-up succeeded so
// far), the Kuhs table, the warnings shown.
void reflections(Run& r, bool merge) {
  const char* source = r.lcif ? "vq.fcf" : "shelx.hkl";
  const int count = getfilen();
  if (!file_exists("vq.hkl")) {
    if (count == 0) {
      warning({ff::format("(' * * * WARNING: No reflections read from ',a,              '. The file vq.hkl could not be created !!')",
                          source)});
    } else {
      warning({ff::format("(' * * * WARNING: The file ',a,' could not be created !!')", "vq.hkl")});
    }
  } else if (count != 0 && merge) {
    const CommandStatus s = run_command(r.names.path[prog_sta], "-silent");
    if (s.command != 0) {
      warning({failure_line("VQSTA")});
    } else if (s.exit != 0) {
      // Its merged reflections are part of the set-up: without them (a
      // file it could not write) the set-up has failed, and the earlier
      // one goes back.  It runs silent: the end of its listing says why.
      warning({ff::format("(' * * * WARNING: Run time error in module ',a,'!!   No reflection statistics.')",
                          "VQSTA")});
      show("");
      show(" * * * VQSTA ended in error: the set-up fails");
      if (const auto listing = read_lines("vq_sta.out", 255)) {
        for (auto l = listing->rbegin(); l != listing->rend(); ++l) {
          if (l->find("* * * The run stopped") == std::string::npos) continue;
          show(*l);
          break;
        }
      }
      r.failed = true;
    } else if (const auto listing = read_lines("vq_sta.out", 255)) {
      StaFacts f;
      read_sta_listing(*listing, f);
      // vq.hkl is the file the refinement reads: the absences vqsta left
      // out of its merged reflections are left out of it too, whatever the
      // data (unique or not, time-of-flight).
      std::vector<std::string> w;
      if (f.absent > 0) w = absence_comment(f.absent, drop_absences());
      // Unique data: vq.hkl holds what the merged file does.  The merged
      // files go together: the parameter and master files of one scale
      // factor hold for the merged reflections only.
      if (f.merged)
        for (const char* m : {"vq.hkl.merged", "vq.inp.merged", "vq.mas.merged"}) delete_file(m);
      const bool scale_files = file_exists("vq.inp.merged") && file_exists("vq.mas.merged");
      for (auto& l : merge_comment(f, r.facts.tof, r.facts.kv[5], scale_files)) w.push_back(std::move(l));
      for (auto& l : resolution_comment(f, r.facts.neutron, r.facts.skip_at_tables)) w.push_back(std::move(l));
      if (!w.empty()) warning(w);
    }
  }
  getkuhs();
  printwarnings();
}

int chain(Run& r, SavedResults& saved);

}  // namespace

bool option_word(std::string_view word, std::string_view stem, std::string_view full) {
  const std::string low = lower_case(word);
  if (word != low && word != upper_case(word)) return false;
  return low.size() >= stem.size() && low.starts_with(stem) && std::string_view(full).starts_with(low);
}

FrontOptions front_options(const std::vector<std::string>& args) {
  FrontOptions o;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& w = args[k];
    o.clean = o.clean || option_word(w, "-clean", "-clean");
    o.nosort = o.nosort || option_word(w, "-nosor", "-nosort");
    o.nomod = o.nomod || option_word(w, "-nomod", "-nomod");
    o.norename = o.norename || option_word(w, "-norenam", "-norename");
    o.pseudo = o.pseudo || option_word(w, "-pseudo", "-pseudo");
  }
  return o;
}

std::string unknown_word(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 9> words = {"shelx", "cif", "xtal", "vanti", "cr",
                                                            "bbb",   "scm", "vm",   "zora"};
  static constexpr std::array<std::string_view, 5> nefa = {"-nocons", "-noxyzu", "-nomult", "-nokappa", "-nowrcon"};
  auto level = [](const std::string& w) {
    return w.size() > 2 && w.starts_with("-v") && w.find_first_not_of("0123456789", 2) == std::string::npos;
  };
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& w = args[k];
    const std::string low = lower_case(w);
    const bool known = std::find(words.begin(), words.end(), low) != words.end() ||
                       std::find(nefa.begin(), nefa.end(), w) != nefa.end() || level(w) ||
                       low.find("nosort") != std::string::npos || option_word(w, "-clean", "-clean") ||
                       option_word(w, "-nosor", "-nosort") || option_word(w, "-nomod", "-nomod") ||
                       option_word(w, "-norenam", "-norename") || option_word(w, "-pseudo", "-pseudo");
    if (!known) return w;
  }
  return {};
}

bool cif_input(const std::vector<std::string>& args) {
  for (std::size_t k = 1; k < args.size(); ++k) {
    if (trimmed(lower_case(args[k].substr(0, 255))) == "cif") return true;
  }
  return false;
}

bool keyfile_cif_input(const std::vector<std::string>& args) {
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string w = lower_case(args[k]);
    if (w == "shelx" || w == "cif" || w == "xtal" || w == "vanti") return false;
  }
  const auto lines = read_lines("vq_set.inp", ParsedLine::line_length);
  if (!lines) return false;
  for (const std::string& record : *lines) {
    // A '!' starts a comment to the end of the line.
    std::string l = record.substr(0, record.find('!'));
    std::replace(l.begin(), l.end(), '\t', ' ');
    if (is_blank(l)) continue;
    ParsedLine pl;
    pl.line = upper_case(l);
    freefm(pl);
    if (pl.nword == 0) continue;
    const std::string key = pl.word[0].substr(0, 8);
    if (key == "END") break;
    if (key == "CIF") return true;
  }
  return false;
}

std::string engine_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (k > 0 && option_word(args[k], "-pseudo", "-pseudo")) continue;
    if (!line.empty()) line += ' ';
    line += args[k];
  }
  if (line.size() > 1000) line.resize(1000);
  return line;
}

std::vector<std::string> usage_lines() {
  return {
      " >>>> File vq_set.inp not found and no command line arguments",
      "",
      " USAGE : vqset <name> shelx/cif/xtal {CR/BB/SCM/VM [CR]} {-nosort -nomod -norename -pseudo}",
      "         <name> & either one of shelx/cif/xtal are mandatory, others are optional",
      "         For CIF input, <name> is the requested datablock name in CIF and FCF files",
  };
}

std::string saved_name(const std::string& file) { return file + ".vqset-saved"; }

ChainFacts read_facts() {
  ChainFacts f;
  if (const auto inp = read_lines("vq.inp")) {
    // The header: the id and MODEL line, then LIMITS.
    for (std::size_t k = 1; k < inp->size(); ++k) {
      const std::string& l = (*inp)[k - 1];
      const std::size_t at = l.rfind("MODEL");
      if ((*inp)[k].rfind("LIMITS", 0) != 0 || at == std::string::npos) continue;
      try {
        ff::read_list(l.substr(at + 5), f.model_level);
      } catch (const Error&) {
        f.model_level = 0;
      }
      break;
    }
    for (const auto& l : *inp) {
      if (l.find("USAGE") == std::string::npos) continue;
      std::array<int, 14> kv{};
      try {
        ff::read_list(l.size() > 5 ? l.substr(5) : std::string(), kv);
        f.kv = kv;
      } catch (const Error&) {
        // the counts stay 0
      }
      break;
    }
  }
  if (const auto mas = read_lines("vq.mas", 255)) {
    const std::string limited = setup::template_skip_line(true);
    for (const auto& l : *mas) {
      f.neutron = f.neutron || l.find("SELECT  *model -4") != std::string::npos;
      f.skip_at_tables = f.skip_at_tables || trimmed(l) == limited;
    }
  }
  if (const auto hkl = read_lines("vq.hkl", 255); hkl && !hkl->empty()) {
    const std::string first = upper_case(hkl->front());
    if (const std::size_t at = first.find("NDAT"); at != std::string::npos) {
      try {
        int ndat = 0;
        ff::read_list(first.substr(at + 4), ndat);
        f.tof = ndat > 7;
      } catch (const Error&) {
        // not time-of-flight
      }
    }
  }
  return f;
}

int vqset(const std::vector<std::string>& argv) {
  common().verbose = 1;
  Run r;
  const char* path_env = std::getenv("PATH");
  r.names = program_names(path_env ? path_env : "", argv.empty() ? std::string() : argv[0]);

  // Without arguments the keyword file vq_set.inp, where there is one,
  // names the structure files, as it does for vqseteng alone.
  if (argv.size() <= 1 && !file_exists("vq_set.inp")) {
    for (const auto& l : usage_lines()) show(l);
    return 1;
  }
  if (argv.size() <= 1) show(" >>> No command line arguments: the set-up reads the keyword file vq_set.inp");
  r.args.assign(argv.begin() + std::min<std::size_t>(argv.size(), 1), argv.end());
  // A misspelt word would leave the engine without its source type (it then
  // looks for vq_set.inp) or without an option the user asked for.
  if (const std::string w = unknown_word(r.args); !w.empty()) {
    show(" * * * vqset: unknown word on the command line: " + w);
    show("       (the words read are shelx, cif, xtal, vanti, CR, BBB, SCM, VM, ZORA and the options)");
    const std::vector<std::string> usage = usage_lines();
    for (std::size_t i = 1; i < usage.size(); ++i) show(usage[i]);
    return 1;
  }
  r.lcif = cif_input(r.args) || keyfile_cif_input(r.args);
  r.opt = front_options(r.args);
  if (r.opt.clean) {
    clean(1);
    return 0;
  }
  for (const char* f : result_files) {
    if (file_exists(saved_name(f))) {
      show("");
      show(" * * * vqset: " + saved_name(f) + " is left from an interrupted set-up and may hold an earlier " + f +
           ":");
      show("       put it back or delete it, then run vqset again.");
      return 1;
    }
  }

  // A file of the chain whose name a directory (or anything but a file) has
  // cannot be set aside and put back, nor written: said before anything
  // runs, listings and work files included (a listing that cannot be
  // written ended a step of the chain halfway, with status 0).
  auto taken = [](const char* f) {
    std::error_code ec;
    return std::filesystem::exists(f, ec) && !std::filesystem::is_regular_file(f, ec);
  };
  for (const char* f : result_files) {
    if (!taken(f)) continue;
    show("");
    show(std::string(" * * * vqset: ") + f + " is a directory (or no regular file): the set-up cannot put its " +
         "result there; rename or remove it, then run vqset again.");
    return 1;
  }
  for (const char* f : work_files) {
    if (!taken(f)) continue;
    show("");
    show(std::string(" * * * vqset: ") + f + " is a directory (or no regular file): the set-up writes a file of " +
         "that name; rename or remove it, then run vqset again.");
    return 1;
  }

  // From here a signal does not end the run at once: it ends the program
  // that runs, and the earlier results go back in place before the front
  // end ends (status 128 + the signal).
  pass_interrupts_on();
  SavedResults saved;
  // The messages of the programs stopped, and the absorption table of the
  // set-up that did not end.
  auto drop_messages = [] {
    tidyfiles();
    for (const char* f : {"ERROR", "WARNING", "disord.dat", "muabs.dat"}) delete_file(f);
  };
  try {
    return chain(r, saved);
  } catch (const Interrupted& i) {
    drop_messages();
    saved.restore(i.signal);
    return interrupted_status + i.signal;
  } catch (const Error& e) {
    // A file of the chain that cannot be written (a full disk) fails the
    // set-up as a whole: the reason first, then the earlier set-up back.
    show("");
    show(e.what());
    try {
      log_lines({"", e.what()});
    } catch (const Error&) {
      // the log is what cannot be written
    }
    drop_messages();
    saved.restore();
    return 1;
  }
}

namespace {

int chain(Run& r, SavedResults& saved) {
  // 9. The results of an earlier set-up set aside, a clean start, the path
  // of the dispersion calculator, the CIF check.
  saved.set_aside();
  check_interrupt();
  clean(0);
  struct InfoFile {
    ~InfoFile() { delete_file("executable.info"); }  // the engine's, whatever became of it
  } info;
  write_executable_info(r.names.path[prog_ano]);
  if (r.lcif && !checkcifsyntax(r.names.path[prog_vcif])) return 1;

  // 10-14. The chain.  A stop of the engine clears the work files of the
  // run; the log then holds what the engine showed and its message.
  std::vector<std::string> said = {""};
  auto engine_stopped = [&]() {
    clean(1);
    log_lines(said);
    return 1;
  };
  if (engine_step(r)) {
    said.insert(said.end(), r.shown[0].begin(), r.shown[0].end());
    if (errmess("VQSET", ShownLines(r.shown[0]), &said)) return engine_stopped();
    const bool go_on = copy_engine_listing(r);
    // The final report takes them after -nomod as well (neutron data, the
    // template's SKIP line, the scale factors).
    r.facts = read_facts();
    if (go_on) {
      nefa_step(r);
      site_step(r);
    }
  } else if (r.cmdstat[0].command == 0) {
    // The engine stopped on an error it reported.
    said.insert(said.end(), r.shown[0].begin(), r.shown[0].end());
    if (errmess("VQSET", ShownLines(r.shown[0]), &said)) return engine_stopped();
  }

  // A, B. The reports; the reflections of a set-up that failed are not
  // merged (a merged file of the wrong symmetry would be taken for this
  // set-up's).
  final_report(r);
  bool failed = r.failed;
  for (const auto& s : r.cmdstat) failed = failed || s.command != 0 || s.exit != 0;
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) failed = failed || !file_exists(f);
  reflections(r, !failed);
  failed = failed || r.failed;

  if (failed) {
    delete_file("muabs.dat");  // this set-up's absorption table, if vqsite did not take it
    saved.restore();
  } else {
    check_interrupt();  // the last moment the earlier results can go back
    saved.discard();
  }
  return failed ? 1 : 0;
}

}  // namespace

}  // namespace vq::front
