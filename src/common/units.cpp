// Fortran-style I/O channels on C stdio streams.
#include "common/units.hpp"

#include "common/error.hpp"
#include "common/interrupt.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

struct Channel {
  std::FILE* f = nullptr;
  bool screen = false;    // unit 6 on standard output
  bool keyboard = false;  // unit 5 on standard input
  std::string name;       // the name the caller gave ("" for scratch)
  std::string path;       // the file written: name, or the temporary of a replacement
  std::string scratch_dir;  // where a scratch file lies
  OpenOptions opt;
  long recno = 0;               // records read or written since the last rewind
  long pos = 0;                 // byte offset of a formatted sequential file, kept here
                                // rather than asked of the stream (ftell costs a system call)
  std::vector<long> starts;     // start offsets of those records (formatted, for backspace)
  bool writing = false;         // the last operation was a write
  bool line_flush = false;      // each record is flushed as it is written
  bool listing = false;         // write() widens a number too wide for its field
  bool read_only = false;       // opened for reading: the file may not be written
  bool written = false;         // a record was written
  int failed = 0;               // errno of the first write that failed (0: none)
  std::string failure;          // its message
  std::string last;             // the last line of text written on a run's listing
  // The text read last from the stream (getline's buffer, kept from line to
  // line) and how much of it is handed out: more than one line when lines
  // end in a carriage return alone (read_line).  The stream stands
  // ahead_len - ahead_at bytes past pos.
  char* ahead = nullptr;
  std::size_t ahead_cap = 0, ahead_len = 0, ahead_at = 0;

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { std::free(ahead); }

  bool sequential() const { return opt.recl <= 0; }
  // Puts the stream back at pos, dropping the text read ahead.
  void drop_ahead() {
    const bool pending = ahead_at < ahead_len;
    ahead_len = ahead_at = 0;
    if (pending && !keyboard) std::fseek(f, pos, SEEK_SET);
  }
};

namespace {

int errcode() { return errno != 0 ? errno : 1; }

// The temporaries of the replacement files being written, one per channel,
// kept where a signal handler can reach them without allocating: a slot is
// filled before its flag is set and its flag cleared before the file is
// renamed or removed (remove_unfinished_files).
constexpr std::size_t temp_path_max = 4096;
std::array<std::array<char, temp_path_max>, max_unit + 1> temp_paths{};
std::array<volatile std::sig_atomic_t, max_unit + 1> temp_in_use{};

// Where this thread's records go instead of their channels (HoldOutput).
thread_local HeldOutput* held = nullptr;

void remember_temporary(int unit, const std::string& path) {
  if (path.size() >= temp_path_max) return;  // left behind at a signal, as any file would be
  std::copy(path.begin(), path.end(), temp_paths[std::size_t(unit)].begin());
  temp_paths[std::size_t(unit)][path.size()] = '\0';
  temp_in_use[std::size_t(unit)] = 1;
}

// The temporaries of parked files (Units::park), kept alike for the signal
// handler; a path that does not fit, or one parked beyond the table, is left
// behind at a signal, as any file would be.
constexpr std::size_t parked_max = 1024, parked_path_max = 256;
std::array<std::array<char, parked_path_max>, parked_max> parked_paths{};
volatile std::sig_atomic_t parked_count = 0;

void remember_parked(const std::string& path) {
  const std::size_t n = std::size_t(parked_count);
  if (n >= parked_max) return;
  const bool fits = path.size() < parked_path_max;
  std::copy_n(path.begin(), fits ? path.size() : 0, parked_paths[n].begin());
  parked_paths[n][fits ? path.size() : 0] = '\0';
  parked_count = std::sig_atomic_t(n + 1);
}

// The named work files (Units::add_work_file), kept alike.
constexpr std::size_t work_max = 64;
std::array<std::array<char, parked_path_max>, work_max> work_paths{};
volatile std::sig_atomic_t work_count = 0;

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string unit_text(int unit, const Channel& c) {
  std::string s = "channel " + std::to_string(unit);
  if (!c.name.empty()) s += " (file " + c.name + ")";
  return s;
}

// The file of a channel as a message names it.
std::string file_text(int unit, const Channel& c) {
  const std::string u = std::to_string(unit);
  if (!c.name.empty()) return "the file " + c.name + " (channel " + u + ")";
  if (!c.scratch_dir.empty()) return "the scratch file of channel " + u + " in " + c.scratch_dir;
  return "channel " + u;
}

std::string reason(int error, const Channel& c) {
  if (c.read_only && (error == EBADF || error == EACCES || error == EROFS || error == EPERM))
    return "it is open for reading only: the file or its directory cannot be written";
  return std::strerror(error);
}

// The one message of a record that cannot be written; the channel keeps the
// error, so that its file is not put in place and later writes fail alike.
[[noreturn]] void write_failed(int unit, Channel& c, long rec, int error) {
  if (c.failed == 0) {
    c.failed = error;
    c.failure = "Cannot write record " + std::to_string(rec) + " of " + file_text(unit, c) + ": " + reason(error, c);
  }
  throw Error(c.failure);
}

// The directory that holds file, absolute, as a message names it.
std::string directory_text(const std::string& file) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(file).parent_path();
  const bool working = dir.empty();
  if (working) dir = std::filesystem::current_path(ec);
  const std::filesystem::path shown = std::filesystem::absolute(dir, ec);
  return (working ? "the working directory " : "the directory ") + (ec ? dir.string() : shown.string());
}

bool write_refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Sequential writes cut the file at the write position, as a Fortran WRITE
// makes its record the last one of the file.
void start_writing(Channel& c) {
  c.written = true;
  if (c.writing || c.screen) return;
  c.drop_ahead();
  long pos = std::ftell(c.f);
  c.pos = pos;
  std::fflush(c.f);
  if (pos >= 0 && ::ftruncate(::fileno(c.f), pos) != 0) {
    throw Error("Cannot truncate " + c.path + ": " + std::strerror(errno));
  }
  std::fseek(c.f, pos, SEEK_SET);
  c.writing = true;
}

// Records written and held in the stream's buffer reach the file before
// they are read back: one that cannot is a write that failed.
void flush_written(int unit, Channel& c) {
  errno = 0;
  if (std::fflush(c.f) != 0 && c.written && !c.screen) write_failed(unit, c, c.recno, errcode());
}

void start_reading(int unit, Channel& c) {
  if (c.writing && !c.screen) {
    flush_written(unit, c);
    std::fseek(c.f, 0, SEEK_CUR);  // required between a write and a read on one stream
  }
  c.writing = false;
}

std::uint32_t get_u32(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

void put_u32(unsigned char* b, std::uint32_t v) {
  b[0] = v & 0xff;
  b[1] = (v >> 8) & 0xff;
  b[2] = (v >> 16) & 0xff;
  b[3] = (v >> 24) & 0xff;
}

}  // namespace

HoldOutput::HoldOutput(HeldOutput& into) noexcept : outer_(held) { held = &into; }

HoldOutput::~HoldOutput() { held = outer_; }

bool output_held() noexcept { return held != nullptr; }

void HeldOutput::release() {
  std::vector<Record> records = std::move(records_);
  records_.clear();
  Units& u = units();
  for (const Record& r : records) {
    switch (r.kind) {
      case Kind::line:
        u.write_line(r.unit, r.data);
        break;
      case Kind::record: {
        const auto* b = reinterpret_cast<const std::byte*>(r.data.data());
        u.write_record(r.unit, std::vector<std::byte>(b, b + r.data.size()));
        break;
      }
      case Kind::direct:
        u.write_direct(r.unit, r.rec, r.data);
        break;
    }
  }
}

Units::Units() = default;

Units::~Units() { abandon_all(); }

const Channel* Units::find(int unit) const {
  if (unit < 1 || unit > max_unit) return nullptr;
  return ch_[unit].get();
}

bool Units::is_open(int unit) const {
  if (unit == screen_unit || unit == keyboard_unit || unit == error_unit) return true;
  return find(unit) != nullptr;
}

std::string Units::name(int unit) const {
  const Channel* c = find(unit);
  return c ? c->name : std::string();
}

Channel& Units::get(int unit, const char* what) {
  if (unit < 0 || unit > max_unit) {
    throw Error(std::string(what) + ": channel " + std::to_string(unit) + " outside 1 to 99");
  }
  if (!ch_[unit]) {
    // The preconnected units of a Fortran program.
    if (unit == error_unit) {
      ch_[unit] = std::make_unique<Channel>();
      ch_[unit]->screen = true;
      ch_[unit]->f = stderr;
      ch_[unit]->writing = true;
    } else if (unit == screen_unit) {
      ch_[unit] = std::make_unique<Channel>();
      ch_[unit]->screen = true;
      ch_[unit]->f = stdout;
      ch_[unit]->writing = true;
    } else if (unit == keyboard_unit) {
      ch_[unit] = std::make_unique<Channel>();
      ch_[unit]->keyboard = true;
      ch_[unit]->f = stdin;
    } else {
      throw Error(std::string(what) + ": channel " + std::to_string(unit) + " is not open");
    }
  }
  return *ch_[unit];
}

int Units::open(int unit, const std::string& file, const OpenOptions& opt) {
  if (unit < 1 || unit > max_unit) return 1002;
  if (ch_[unit]) {
    // A preconnected screen or keyboard unit may be redirected to a file; a
    // channel open on a file is never taken over silently.
    if (!(ch_[unit]->screen || ch_[unit]->keyboard)) return EBUSY;
    close(unit);
  }

  auto c = std::make_unique<Channel>();
  c->opt = opt;
  errno = 0;
  if (opt.status == Status::scratch) {
    int error = 0;
    c->f = open_scratch_stream(error);
    c->scratch_dir = scratch_directory();
    if (!c->f) {
      refusal_ = "the scratch directory " + c->scratch_dir + " (TMPDIR) cannot be written (" + std::strerror(error) +
                 ")";
      return error;
    }
  } else {
    if (file.empty()) return ENOENT;
    // A file made here is known to the signal handler before a signal can
    // end the program: none is left between its creation and that.
    const InterruptsHeld held;
    c->name = file;
    c->path = file;
    const bool there = exists(file);
    if (opt.status == Status::old && !there) return ENOENT;
    if (opt.status == Status::new_file && there) return EEXIST;
    if (opt.replace || opt.run_listing) {
      c->opt.replace = true;
      // A directory cannot be replaced by a file: say so now, not after the
      // work that the file was to hold.
      struct stat target_stat {};
      if (there && ::stat(file.c_str(), &target_stat) == 0 && S_ISDIR(target_stat.st_mode)) return EISDIR;
      // Temporary in the target's directory, so that the final rename stays
      // on one file system and is atomic.
      std::filesystem::path target(file);
      std::string leaf = ".";
      leaf += target.filename().string();
      leaf += ".XXXXXX";
      std::string tmpl = (target.parent_path() / leaf).string();
      int fd = ::mkstemp(tmpl.data());
      if (fd < 0) {
        const int e = errcode();
        if (write_refused(e)) refusal_ = directory_text(file) + " cannot be written (" + std::strerror(e) + ")";
        return e;
      }
      // mkstemp makes the file private; the result gets the mode of the file
      // it replaces, or the usual mode of a new file.
      struct stat old {};
      mode_t mode;
      if (there && ::stat(file.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      ::fchmod(fd, mode);
      c->f = ::fdopen(fd, "w+b");
      if (!c->f) {
        int e = errcode();
        ::close(fd);
        std::remove(tmpl.c_str());
        return e;
      }
      c->path = tmpl;
      remember_temporary(unit, tmpl);
    } else if (there) {
      // An input is read whether or not its file (or its directory) may be
      // written; a write to it then says why it cannot be made.
      c->f = std::fopen(file.c_str(), "r+b");
      if (!c->f && write_refused(errno)) {
        c->f = std::fopen(file.c_str(), "rb");
        c->read_only = c->f != nullptr;
      }
    } else {
      c->f = std::fopen(file.c_str(), "w+b");
      if (!c->f && write_refused(errno)) {
        const int e = errno;
        refusal_ = directory_text(file) + " cannot be written (" + std::strerror(e) + ")";
        errno = e;
      }
    }
    if (!c->f) return errcode();
    if (opt.work_file) remember_temporary(unit, file);
    struct stat st {};
    if (::fstat(::fileno(c->f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(c->f);
      return EISDIR;
    }
  }
  ch_[unit] = std::move(c);
  return 0;
}

int Units::close(int unit, bool keep) {
  if (unit < 0 || unit > max_unit || !ch_[unit]) return 0;
  Channel& c = *ch_[unit];
  int rc = 0;
  if (c.screen) {
    std::fflush(c.f);
  } else if (!c.keyboard) {
    // A write that failed on the way (its error kept, or only the stream's
    // error flag set) leaves the file incomplete whatever fclose says.
    if (c.failed == 0 && std::ferror(c.f) != 0) c.failed = EIO;
    errno = 0;
    if (std::fclose(c.f) != 0) rc = errcode();
    if (c.failed != 0) rc = c.failed;
    if (c.opt.replace) {
      // The temporary stays known to the signal handler until it has its
      // name: a signal before the rename removes it and leaves the older
      // file; one after it finds nothing to remove.
      if (keep && rc == 0) {
        if (std::rename(c.path.c_str(), c.name.c_str()) != 0) rc = errcode();
      }
      if (!keep || rc != 0) std::remove(c.path.c_str());
      temp_in_use[std::size_t(unit)] = 0;
    } else if (c.opt.work_file) {
      if (!keep) std::remove(c.path.c_str());
      temp_in_use[std::size_t(unit)] = 0;
    } else if (!keep && !c.path.empty()) {
      std::remove(c.path.c_str());
    }
    // A file being written that could not be completed is reported at the
    // end of the run, should its caller not act on the error.
    if (rc != 0 && keep && (c.written || c.opt.replace)) {
      failures_.push_back(" * * * " + (c.name.empty() ? "Cannot complete " + file_text(unit, c) + ": " + std::strerror(rc)
                                                      : completion_failure(c.name, unit, rc)));
    }
  }
  ch_[unit].reset();
  return rc;
}

void Units::add_work_file(const std::string& name) {
  work_files_.push_back(name);
  const std::size_t n = std::size_t(work_count);
  if (n >= work_max || name.size() >= parked_path_max) return;  // left at a signal, as any file would be
  std::copy(name.begin(), name.end(), work_paths[n].begin());
  work_paths[n][name.size()] = '\0';
  work_count = std::sig_atomic_t(n + 1);
}

namespace {

void remove_work_files(std::vector<std::string>& names) {
  work_count = 0;
  for (const std::string& n : names) std::remove(n.c_str());
  names.clear();
}

}  // namespace

std::vector<std::string> Units::close_all() {
  for (int u = 0; u <= max_unit; ++u) {
    if (!ch_[u]) continue;
    close(u, !ch_[u]->opt.work_file);
  }
  remove_work_files(work_files_);
  for (std::string& m : commit_parked()) failures_.push_back(std::move(m));
  std::vector<std::string> failed = std::move(failures_);
  failures_.clear();
  return failed;
}

void Units::abandon_all(const std::vector<std::string>& closing, const std::string& said) {
  for (int u = 0; u <= max_unit; ++u) {
    if (!ch_[u]) continue;
    Channel& c = *ch_[u];
    if (c.opt.run_listing) {
      // The listing of the failed run, ending with the reason; one that
      // cannot be written whole leaves the older listing.
      bool whole = c.failed == 0;
      const bool told = !said.empty() && c.last.find(said) != std::string::npos;
      for (std::size_t k = 0; whole && !told && k < closing.size(); ++k) {
        try {
          write_line(u, closing[k]);
        } catch (const Error&) {
          whole = false;
        }
      }
      close(u, whole);
    } else if (c.opt.replace || c.opt.work_file) {
      close(u, false);
    } else {
      close(u);
    }
  }
  parked_count = 0;
  for (const Parked& p : parked_) std::remove(p.temporary.c_str());
  parked_.clear();
  failures_.clear();
  remove_work_files(work_files_);
}

std::vector<std::string> Units::written_lines(int unit) {
  std::vector<std::string> lines;
  const Channel* c = find(unit);
  if (c == nullptr || c->screen || c->keyboard || c->path.empty()) return lines;
  std::fflush(c->f);
  std::ifstream in(c->path, std::ios::binary);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string Units::write_failure(int unit) const {
  const Channel* c = find(unit);
  return c != nullptr ? c->failure : std::string();
}

bool Units::screen_is_file() const {
  const Channel* c = find(screen_unit);
  return c != nullptr && !c->screen;
}

int Units::park(int unit) {
  if (unit < 1 || unit > max_unit || !ch_[unit]) return 0;
  Channel& c = *ch_[unit];
  if (!c.opt.replace) return close(unit);
  const Parked p{c.path, c.name};
  // The temporary is known to the signal handler as a parked file before it
  // is no longer known as an open one.
  remember_parked(p.temporary);
  temp_in_use[std::size_t(unit)] = 0;
  if (c.failed == 0 && std::ferror(c.f) != 0) c.failed = EIO;
  int rc = std::fclose(c.f) != 0 ? errcode() : 0;
  if (c.failed != 0) rc = c.failed;
  ch_[unit].reset();
  if (rc != 0) {
    std::remove(p.temporary.c_str());
    return rc;
  }
  parked_.push_back(p);
  return 0;
}

std::vector<std::string> Units::commit_parked() {
  // The parked files take their places together: a signal meanwhile acts
  // once the last is in place.
  const InterruptsHeld held;
  std::vector<std::string> failed;
  for (const Parked& p : parked_) {
    if (std::rename(p.temporary.c_str(), p.name.c_str()) != 0) {
      failed.push_back(" * * * " + completion_failure(p.name, 0, errcode()));
      std::remove(p.temporary.c_str());
    }
  }
  parked_count = 0;
  parked_.clear();
  return failed;
}

std::optional<std::string> Units::read_line(int unit) {
  Channel& c = get(unit, "read");
  if (!c.sequential() || c.opt.form != Form::formatted) {
    throw Error("read: " + unit_text(unit, c) + " is not a formatted sequential file");
  }
  start_reading(unit, c);
  const long pos = c.pos;
  if (c.ahead_at >= c.ahead_len) {
    c.ahead_len = c.ahead_at = 0;
    const ssize_t got = ::getline(&c.ahead, &c.ahead_cap, c.f);
    if (got < 0) return std::nullopt;
    c.ahead_len = std::size_t(got);
  }
  // A line ends in LF, CR LF or a CR alone (the text files of old Macintosh
  // systems, which CIF allows): the text after a lone CR is the next line,
  // handed out from what was read.
  const std::string_view a(c.ahead, c.ahead_len);
  const std::size_t from = c.ahead_at;
  const std::size_t cr = a.find('\r', from);
  std::string line;
  if (cr != std::string_view::npos && cr + 1 < a.size() && a[cr + 1] != '\n') {
    line.assign(a.substr(from, cr - from));
    c.ahead_at = cr + 1;
  } else {
    line.assign(a.substr(from));
    c.ahead_at = a.size();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  c.pos += long(c.ahead_at - from);
  // A byte-order mark (UTF-8) at the start of a file tells its encoding; it
  // is no text of the first line.
  if (pos == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (!c.keyboard) c.starts.push_back(pos);
  ++c.recno;
  return line;
}

void Units::write_line(int unit, std::string_view text) {
  if (held) {
    held->records_.push_back({HeldOutput::Kind::line, unit, 0, std::string(text)});
    return;
  }
  Channel& c = get(unit, "write");
  if (c.opt.form != Form::formatted || !c.sequential()) {
    throw Error("write: " + unit_text(unit, c) + " is not a formatted sequential file");
  }
  if (c.keyboard) throw Error("write: channel 5 reads standard input");
  if (c.failed != 0) write_failed(unit, c, c.recno + 1, c.failed);
  start_writing(c);
  if (c.opt.run_listing && text.find_first_not_of(' ') != std::string_view::npos) c.last = text;
  if (!c.screen) c.starts.push_back(c.pos);
  c.pos += long(text.size()) + 1;
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), c.f) == text.size() && std::fputc('\n', c.f) != EOF;
  // A console line reaches a pipe or a file when it is written, so that a
  // user sees each line as it comes and an interrupted run's log is
  // complete to that point.
  if (ok && (c.screen || c.line_flush)) ok = std::fflush(c.f) == 0;
  if (!ok) {
    // A console that went away (a closed pipe) does not end the run: its
    // results are in files.
    if (c.screen) {
      std::clearerr(c.f);
    } else {
      write_failed(unit, c, c.recno + 1, errcode());
    }
  }
  ++c.recno;
}

void Units::rewind(int unit) {
  Channel& c = get(unit, "rewind");
  if (c.screen || c.keyboard) return;
  flush_written(unit, c);
  std::rewind(c.f);
  c.ahead_len = c.ahead_at = 0;
  c.writing = false;
  c.recno = 0;
  c.pos = 0;
  c.starts.clear();
}

void Units::backspace(int unit) {
  Channel& c = get(unit, "backspace");
  if (c.screen || c.keyboard || c.recno == 0) return;
  flush_written(unit, c);
  if (c.opt.form == Form::formatted) {
    c.ahead_len = c.ahead_at = 0;
    long pos = c.starts.back();
    c.starts.pop_back();
    std::fseek(c.f, pos, SEEK_SET);
    c.pos = pos;
  } else {
    long pos = std::ftell(c.f);
    unsigned char b[4];
    std::fseek(c.f, pos - 4, SEEK_SET);
    if (std::fread(b, 1, 4, c.f) != 4) throw Error("backspace: cannot read " + unit_text(unit, c));
    std::fseek(c.f, pos - 8 - long(get_u32(b)), SEEK_SET);
  }
  c.writing = false;
  --c.recno;
}

long Units::record_number(int unit) const {
  const Channel* c = find(unit);
  return c ? c->recno : 0;
}

void Units::write_record(int unit, const std::vector<std::byte>& bytes) {
  if (held) {
    held->records_.push_back(
        {HeldOutput::Kind::record, unit, 0, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    return;
  }
  Channel& c = get(unit, "write");
  if (c.opt.form != Form::unformatted || !c.sequential()) {
    throw Error("write: " + unit_text(unit, c) + " is not an unformatted sequential file");
  }
  if (bytes.size() > 0x7fffffffu) throw Error("write: record too long for " + unit_text(unit, c));
  if (c.failed != 0) write_failed(unit, c, c.recno + 1, c.failed);
  start_writing(c);
  unsigned char len[4];
  put_u32(len, std::uint32_t(bytes.size()));
  errno = 0;
  bool ok = std::fwrite(len, 1, 4, c.f) == 4 &&
            (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), c.f) == bytes.size()) &&
            std::fwrite(len, 1, 4, c.f) == 4;
  if (!ok) write_failed(unit, c, c.recno + 1, errcode());
  ++c.recno;
}

std::optional<std::vector<std::byte>> Units::read_record(int unit) {
  Channel& c = get(unit, "read");
  if (c.opt.form != Form::unformatted || !c.sequential()) {
    throw Error("read: " + unit_text(unit, c) + " is not an unformatted sequential file");
  }
  start_reading(unit, c);
  const std::string where = " of " + (c.name.empty() ? std::string("scratch file on channel ") + std::to_string(unit)
                                                      : "file " + c.name);
  const long rec = c.recno + 1;
  unsigned char head[4];
  std::size_t got = std::fread(head, 1, 4, c.f);
  if (got == 0) return std::nullopt;
  if (got != 4) throw Error("Truncated record " + std::to_string(rec) + where + ": incomplete length marker");
  const std::uint32_t n = get_u32(head);
  if (n > 0x7fffffffu) {
    throw Error("Inconsistent record " + std::to_string(rec) + where + ": length marker " + std::to_string(n));
  }
  // A damaged marker must not allocate more than the file still holds: a
  // few bytes could otherwise ask for two gigabytes.  (Large records only:
  // the check moves the file position twice.)
  if (n > (1u << 20)) {
    const long here = std::ftell(c.f);
    if (here >= 0 && std::fseek(c.f, 0, SEEK_END) == 0) {
      const long end = std::ftell(c.f);
      std::fseek(c.f, here, SEEK_SET);
      if (end >= here && std::uint64_t(end - here) < std::uint64_t(n) + 4) {
        throw Error("Truncated record " + std::to_string(rec) + where + ": " + std::to_string(n) +
                    " bytes announced, file ends before");
      }
    }
  }
  std::vector<std::byte> bytes(n);
  if (n > 0 && std::fread(bytes.data(), 1, n, c.f) != n) {
    throw Error("Truncated record " + std::to_string(rec) + where + ": " + std::to_string(n) +
                " bytes announced, file ends before");
  }
  unsigned char tail[4];
  if (std::fread(tail, 1, 4, c.f) != 4) {
    throw Error("Truncated record " + std::to_string(rec) + where + ": missing closing length marker");
  }
  if (get_u32(tail) != n) {
    throw Error("Inconsistent record " + std::to_string(rec) + where + ": length markers " + std::to_string(n) +
                " and " + std::to_string(get_u32(tail)) + " differ");
  }
  ++c.recno;
  return bytes;
}

void Units::write_direct(int unit, long rec, std::string_view data) {
  if (held) {
    held->records_.push_back({HeldOutput::Kind::direct, unit, rec, std::string(data)});
    return;
  }
  Channel& c = get(unit, "write");
  if (c.sequential()) throw Error("write: " + unit_text(unit, c) + " is not a direct-access file");
  if (rec < 1) throw Error("write: record number " + std::to_string(rec) + " below 1 on " + unit_text(unit, c));
  const std::size_t recl = std::size_t(c.opt.recl);
  if (data.size() > recl) {
    throw Error("write: " + std::to_string(data.size()) + " bytes exceed the record length " + std::to_string(recl) +
                " of " + unit_text(unit, c));
  }
  if (c.failed != 0) write_failed(unit, c, rec, c.failed);
  std::string buf(data);
  buf.resize(recl, c.opt.form == Form::formatted ? ' ' : '\0');
  c.writing = false;
  c.written = true;
  errno = 0;
  if (std::fseek(c.f, (rec - 1) * long(recl), SEEK_SET) != 0 || std::fwrite(buf.data(), 1, recl, c.f) != recl)
    write_failed(unit, c, rec, errcode());
}

std::string Units::read_direct(int unit, long rec) {
  Channel& c = get(unit, "read");
  if (c.sequential()) throw Error("read: " + unit_text(unit, c) + " is not a direct-access file");
  const std::size_t recl = std::size_t(c.opt.recl);
  flush_written(unit, c);
  std::string buf(recl, '\0');
  if (rec < 1 || std::fseek(c.f, (rec - 1) * long(recl), SEEK_SET) != 0 ||
      std::fread(buf.data(), 1, recl, c.f) != recl) {
    throw Error("read: record " + std::to_string(rec) + " does not exist in " + unit_text(unit, c));
  }
  return buf;
}

void Units::set_line_flush(int unit) { get(unit, "flush").line_flush = true; }

void Units::set_listing(int unit) { get(unit, "listing").listing = true; }

ff::Overflow Units::overflow(int unit) const {
  const Channel* c = find(unit);
  // A run's listing and the screen are read by the user, whatever the
  // program: every figure in them is shown whole.
  const bool shown = unit == screen_unit || unit == error_unit ||
                     (c != nullptr && (c->listing || c->opt.run_listing || c->screen));
  return shown ? ff::Overflow::widen : ff::Overflow::stars;
}

std::string completion_failure(const std::string& name, int unit, int error) {
  return "Cannot complete the file " + name + (unit > 0 ? " (channel " + std::to_string(unit) + ")" : std::string()) +
         ": " + std::strerror(error);
}

std::string scratch_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

std::FILE* open_scratch_stream(int& error) {
  std::string path = (std::filesystem::path(scratch_directory()) / "vq_scratch.XXXXXX").string();
  errno = 0;
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    error = errcode();
    return nullptr;
  }
  // Unnamed from the start: nothing is left whatever ends the program.
  ::unlink(path.c_str());
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    error = errcode();
    ::close(fd);
  }
  return f;
}

void remove_unfinished_files() noexcept {
  for (std::size_t u = 0; u < temp_in_use.size(); ++u) {
    if (temp_in_use[u] != 0) ::unlink(temp_paths[u].data());
  }
  const std::size_t parked = std::size_t(parked_count);
  for (std::size_t k = 0; k < parked && k < parked_max; ++k) {
    if (parked_paths[k][0] != '\0') ::unlink(parked_paths[k].data());
  }
  const std::size_t work = std::size_t(work_count);
  for (std::size_t k = 0; k < work && k < work_max; ++k) ::unlink(work_paths[k].data());
}

}  // namespace vq
