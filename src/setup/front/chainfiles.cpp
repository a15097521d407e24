// Chain files of the set-up: whole-file reading and writing, clean-up,
// renaming of merged files and the ERROR, WARNING and disorder reports.
#include "setup/front/chainfiles.hpp"

#include <cstring>
#include <filesystem>
#include <optional>

#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/site/vqsite.hpp"

namespace vq::front {

// Takes its unit from getfu() at construction but does not open it, so a second Channel made
// before this one is opened could be given the same number. A unit of 0 means none was free;
// open() and append() then return false without touching a file.
Channel::Channel() : unit_(setup::getfu()) {}

// Closes only what is still open, passing keep_. For a file opened with replace, keep_ is false,
// so leaving a scope early, by an exception for instance, drops the half-written replacement.
Channel::~Channel() {
  if (open_) units().close(unit_, keep_);
}

bool Channel::open(const std::string& name, const OpenOptions& opt) {
  if (unit_ == 0) return false;
  error_ = units().open(unit_, name, opt);
  open_ = error_ == 0;
  keep_ = !opt.replace;
  return open_;
}

// Leaves keep_ at its initial true, so on a freshly made Channel lines already appended stay in
// the file even when the destructor does the closing.
bool Channel::append(const std::string& name) {
  if (unit_ == 0) return false;
  error_ = site::open_append(unit_, name);
  open_ = error_ == 0;
  return open_;
}

bool Channel::close() {
  // Cleared before the close is tried, so that a close that fails is not repeated by the
  // destructor.
  open_ = false;
  error_ = units().close(unit_, true);
  return error_ == 0;
}

std::string Channel::reason() const {
  // With unit 0 no open was attempted and error_ is still 0, so strerror would have nothing useful
  // to say; that case gets its own text.
  return unit_ == 0 ? std::string("no channel is free") : std::string(std::strerror(error_));
}

namespace {

void write_all(int unit, const std::vector<std::string>& lines) {
  for (const auto& l : lines) write_line(unit, trimmed(l));
}

// A file of the chain that cannot be opened or completed.
[[noreturn]] void cannot_write(const std::string& name, const Channel& ch) {
  throw Error(" * * * Cannot write the file " + name + ": " + ch.reason());
}

}  // namespace

// An existing but empty file gives an empty vector, while nullopt means it could not be read;
// callers rely on the difference.
std::optional<std::vector<std::string>> read_lines(const std::string& name, std::size_t width) {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing, and a directory of that name is
  // turned away before a channel is taken.
  if (!std::filesystem::is_regular_file(name, ec)) return std::nullopt;
  Channel ch;
  OpenOptions opt;
  opt.status = Status::old;
  if (!ch.open(name, opt)) return std::nullopt;
  std::vector<std::string> lines;
  while (std::optional<std::string> l = units().read_line(ch.unit())) {
    // Guarded by the size test because resize would pad a shorter line with NUL characters.
    if (l->size() > width) l->resize(width);
    lines.push_back(std::move(*l));
  }
  return lines;
}

void write_lines(const std::string& name, const std::vector<std::string>& lines) {
  Channel ch;
  OpenOptions opt;
  opt.status = Status::unknown;
  opt.replace = true;
  if (!ch.open(name, opt)) cannot_write(name, ch);
  write_all(ch.unit(), lines);
  // The explicit close puts the replacement in place and is the last point where a failure can be
  // reported. Left to the destructor, the new contents would be dropped without a word.
  if (!ch.close()) cannot_write(name, ch);
}

void append_lines(const std::string& name, const std::vector<std::string>& lines) {
  Channel ch;
  if (!ch.append(name)) cannot_write(name, ch);
  write_all(ch.unit(), lines);
  if (!ch.close()) cannot_write(name, ch);
}

void delete_file(const std::string& name) {
  std::error_code ec;
  // The outcome in ec is ignored, so a file that cannot be removed goes unreported just like a
  // missing one.
  std::filesystem::remove(name, ec);
}

// True for a directory as well, whereas read_lines accepts regular files only.
bool file_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

bool is_blank(std::string_view line) { return lenstr(line) == 0; }

void show(std::string_view line) { vqtextio(line); }

namespace {
bool log_failed = false;
}  // namespace

// Opens and closes the log on every call, so the lines are in the file and the channel is free
// again when it returns. Failure to append and failure to close both drop through to the report
// below.
void log_lines(const std::vector<std::string>& lines) {
  if (log_failed) return;
  Channel ch;
  if (ch.append("vqset.out")) {
    write_all(ch.unit(), lines);
    if (ch.close()) return;
  }
  const int rc = ch.unit() == 0 ? vq_err_unit_busy : ch.error();
  // Set before the throw, so that code logging on the way out returns at once instead of throwing
  // a second time. Nothing resets it, so logging stays off until the program ends.
  log_failed = true;
  std::error_code ec;
  const std::string reason = std::filesystem::is_directory("vqset.out", ec) ? std::string("it is a directory")
                             : rc == vq_err_unit_busy                        ? std::string("no channel is free")
                                                                             : std::string(std::strerror(rc));
  throw Error(" * * * vqset: cannot write its log vqset.out: " + reason);
}

void log_line(std::string_view line) { log_lines({std::string(line)}); }

void show_and_log(std::string_view line) {
  show(line);
  log_line(line);
}

// Modes 2 and 3 delete their own short lists and return; modes 0 and 1 share the long list, and
// mode 1 then goes on to the set-up files. The long list holds vqset.out, so whatever was logged
// before such a call is lost and the log starts afresh.
void clean(int mode) {
  if (mode == 3) {
    for (const char* f : {"vq.inp", "vq.mas", "vq.hkl", "vqano.info", "disord.dat"}) delete_file(f);
    return;
  }
  if (mode == 2) {
    delete_file("vqano.info");
    return;
  }
  for (const char* f : {"vq_nefa.mas", "vq_nefa.inp", "vq_nefa.out", "vq_site.mas", "vq_site.inp", "vq_site.out",
                        "vq_new.mas", "vq_new.inp", "key.table", "nefa_console.out", "nefa.inp", "nefa.ang",
                        "group.ang", "reduced_1.ang", "reduced.ang", "complete.ang", "vq_set.out", "vqset.out",
                        "vq_site.cor", "reset.inc", "RB.con", "riding.con", "SP.con", "anharmonic.con", "ERROR",
                        "WARNING", "disord.dat", "polar.info"}) {
    delete_file(f);
  }
  if (mode == 1) {
    // muabs.dat too: the absorption table of a set-up that failed must not
    // be taken by a later vqsite for the earlier set-up put back.
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "muabs.dat"}) delete_file(f);
  }
}

void tidyfiles() {
  for (const char* f : {"vq_new.mas", "vq_new.inp", "nefa_console.out", "nefa.inp", "nefa.ang", "group.ang",
                        "reduced_1.ang", "reduced.ang", "complete.ang", "vq_site.cor", "reset.inc"}) {
    delete_file(f);
  }
}

void renamefiles(const std::string& tag) {
  const std::string inp = "vq_" + tag + ".inp";
  const std::string mas = "vq_" + tag + ".mas";
  // Both sources are checked before either is touched, so that a lone .inp or .mas never replaces
  // just one half of the pair.
  if (!file_exists(inp) || !file_exists(mas)) return;
  for (const auto& [source, target] : {std::pair{inp, std::string("vq.inp")}, std::pair{mas, std::string("vq.mas")}}) {
    const std::optional<std::vector<std::string>> lines = read_lines(source);
    if (!lines) return;
    std::vector<std::string> kept;
    for (const auto& l : *lines) {
      if (!is_blank(l)) kept.push_back(l);
    }
    // Written before the source is deleted: if write_lines throws, the source is still there.
    write_lines(target, kept);
    delete_file(source);
  }
  const std::string up = upper_case(tag);
  const std::string message = " >>> VQ_" + up + ".MAS & VQ_" + up + ".INP renamed as VQ.MAS & VQ.INP";
  show("");
  show(message);
  log_line("");
  log_line(message);
}

ShownLines::ShownLines(const std::vector<std::string>& lines) {
  // Trimmed here and again in has(), so that both sides of the comparison have the same form.
  for (const auto& l : lines) seen_.insert(trimmed(l));
}

bool ShownLines::has(std::string_view line) const { return seen_.count(trimmed(line)) != 0; }

bool errmess(const std::string& name, const ShownLines& shown, std::vector<std::string>* said) {
  const std::optional<std::vector<std::string>> lines = read_lines("ERROR");
  if (!lines) return false;
  std::vector<std::string> out;
  int count = 0;
  for (const auto& l : *lines) {
    if (is_blank(l)) continue;
    if (!shown.has(l)) out.push_back(l);
    // Counts lines already shown too: a message the program has put on the screen in full still
    // makes the result true, and only the closing module line is then added. A file of blank lines
    // alone is deleted and gives false.
    ++count;
  }
  delete_file("ERROR");
  if (count == 0) return false;
  out.emplace_back();
  out.push_back(ff::format("(' >>> Module ',a,' ends in error')", trimmed(name)));
  for (const auto& l : out) show(l);
  if (said != nullptr) said->insert(said->end(), out.begin(), out.end());
  return true;
}

void printwarnings() {
  const std::optional<std::vector<std::string>> lines = read_lines("WARNING");
  if (!lines) return;
  int count = 0;
  for (const auto& l : *lines) count += is_blank(l) ? 0 : 1;
  if (count > 0) {
    const char* heading = " * * * The following WARNINGS & COMMENTS have been issued:";
    const char* note = "       COMMENTS are for information only, WARNINGS almost certainly require some attention.";
    // Collects the same lines as go to the screen, so that the log gets them in a single log_lines
    // call.
    std::vector<std::string> out = {"", heading, note};
    show("");
    show(heading);
    show(note);
    for (const auto& l : *lines) {
      // The asterisks mark the start of a new note; the blank line sets it off from the one
      // before, while continuation lines follow on directly.
      if (l.find("* * *") != std::string::npos) {
        show("");
        out.emplace_back();
      }
      show(l);
      out.push_back(l);
    }
    show("");
    out.emplace_back();
    log_lines(out);
  }
  // Comes after log_lines, so a log failure that throws leaves WARNING on disk.
  delete_file("WARNING");
}

std::string disorder_label(std::string_view label) {
  std::string s = upper_case(label);
  // Works on the upper-cased text, so the case of the input does not matter and later letters stay
  // capital: fe1a becomes Fe1A.
  if (s.size() >= 2 && s[1] >= 'A' && s[1] <= 'Z') s[1] = char(s[1] - 'A' + 'a');
  return s;
}

std::vector<std::string> disorder_lines(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  std::string line;
  std::size_t column = 8;  // 1-based column of the next label
  for (const auto& raw : labels) {
    const std::string label = trimmed(raw);
    if (line.size() < column - 1) line.resize(column - 1, ' ');
    line.replace(column - 1, std::string::npos, label);
    // The end of the text plus one blank gives the next start: Cl1 in columns 8 to 10 puts the
    // next label at 12. A label ending in column 78 gives 80, so the line is written out and the
    // next begins at column 8.
    column = std::size_t(lenstr(line)) + 2;
    if (column > 79) {
      out.push_back(trimmed(line));
      line.clear();
      column = 8;
    }
  }
  if (!is_blank(line)) out.push_back(trimmed(line));
  return out;
}

// Adds its report to WARNING rather than showing it, so printwarnings must run afterwards for the
// user to see it.
void printdisorder(bool cif) {
  const std::optional<std::vector<std::string>> lines = read_lines("disord.dat", 255);
  if (!lines) return;
  auto is_label = [](const std::string& l) {
    return !is_blank(l) && l.find("found in") == std::string::npos && l.find("SUM OCC") == std::string::npos;
  };
  bool any = false;
  for (const auto& l : *lines) any = any || is_label(l);
  // From here on at least one label exists, so the choice between singular and plural below never
  // meets an empty list.
  if (!any) {
    delete_file("disord.dat");
    return;
  }

  // The sum of the occupancies, when the site-symmetry program computed it
  // (a run with -nomod has none to report).
  std::optional<double> sumocc;
  std::vector<std::string> kept;
  for (const auto& l : *lines) {
    if (l.find("SUM OCC") != std::string::npos) {
      double v = 0.0;
      try {
        // Reads from column 10 on; when several sums are present, the last readable one is
        // reported.
        ff::read_list(l.size() > 9 ? l.substr(9) : std::string(), v);
        sumocc = v;
      } catch (const Error&) {
        // an unreadable sum leaves the earlier value
      }
      continue;
    }
    if (!is_label(l)) continue;
    const std::string label = padded(l.substr(std::size_t(ifs(l) - 1)), 8);
    bool seen = false;
    // Compared without regard to case, so CL1 and Cl1 count as one site and the number in the
    // heading is of distinct labels.
    for (const auto& k : kept) seen = seen || upper_case(k) == upper_case(label);
    if (!seen) kept.push_back(label);
  }

  std::vector<std::string> out;
  if (kept.size() == 1) {
    out.emplace_back(" * * * WARNING: The following site appears to be disordered (or partially occupied):");
  } else {
    out.push_back(ff::format("(' * * * WARNING: The following ',i0,' sites appear',        ' to be disordered (or partially occupied):')",
                             int(kept.size())));
  }
  std::vector<std::string> shown;
  for (const auto& k : kept) shown.push_back(disorder_label(trimmed(k)));
  for (auto& l : disorder_lines(shown)) out.push_back(std::move(l));
  out.emplace_back();
  out.emplace_back("       Refining disordered structures with VQ may be problematical !!");
  if (sumocc) out.push_back(ff::format("(7x,'Summed site occupancies of all atoms in model =',f7.2)", *sumocc));
  if (cif) {
    out.emplace_back("       Please check that all atoms in the CIF have the correct occupancy number.");
    out.emplace_back("       In CIF files, all atoms - including those in special positions - should have");
    out.emplace_back("       an occupancy of 1.0, unless they actually are disordered (or partially occupied).");
  }
  append_lines("WARNING", out);
  delete_file("disord.dat");
}

int getfilen() {
  int count = 0;
  const std::optional<std::vector<std::string>> lines = read_lines("vq_set.out", 255);
  if (!lines) return 0;
  for (const auto& l : *lines) {
    if (l.find("Number of reflections:") == std::string::npos) continue;
    // The count is taken from columns 31 to 39; a shorter line gives an empty field.
    const std::string field = l.size() > 30 ? l.substr(30, 9) : std::string();
    try {
      int n = 0;
      ff::read_list(field, n);
      // Assigned only after a successful read, so the last readable count in the listing is the
      // one returned.
      count = n;
    } catch (const Error&) {
      // the line keeps the count of an earlier one
    }
  }
  return count;
}

}  // namespace vq::front
