// A library the whole-program tests preload (LD_PRELOAD) into a program of
// the suite to send it a signal at a chosen moment of its run: before the
// n-th record it writes to a file (an fwrite on a stream other than the
// standard output and error) or before its n-th rename (a result being put
// in place).  It counts both, so that a first run can tell the moments a
// program has.  Set by the environment:
//   VQ_SHIM_SIGNAL   the signal to send (none: only count)
//   VQ_SHIM_EVENT    "write" or "rename"
//   VQ_SHIM_AT       n, counted from 1
//   VQ_SHIM_PROGRAM  the program that sends it (its command name; any when unset)
//   VQ_SHIM_TARGET   "self" (the default) or "parent" (the program that started it)
//   VQ_SHIM_COUNTS   a file the counts are appended to when the program ends:
//                    "<program> <writes> <renames>"
//   VQ_SHIM_FSIZE    bytes a file of that program may grow to (a full disk
//                    for it alone, SIGXFSZ left to the program); the
//                    programs it starts lift the limit they inherit
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Plan {
  int signal = 0;
  bool on_rename = false;
  long at = 0;
  bool parent = false;
  bool mine = true;  // this program is the one to send it
};

std::atomic<long> writes{0}, renames{0};

const Plan& plan() {
  static const Plan p = [] {
    Plan q;
    auto env = [](const char* n) -> std::string {
      const char* v = std::getenv(n);
      return v ? v : "";
    };
    if (const std::string s = env("VQ_SHIM_SIGNAL"); !s.empty()) q.signal = std::atoi(s.c_str());
    q.on_rename = env("VQ_SHIM_EVENT") == "rename";
    if (const std::string s = env("VQ_SHIM_AT"); !s.empty()) q.at = std::atol(s.c_str());
    q.parent = env("VQ_SHIM_TARGET") == "parent";
    if (const std::string s = env("VQ_SHIM_PROGRAM"); !s.empty()) q.mine = s == program_invocation_short_name;
    return q;
  }();
  return p;
}

void event(bool rename_event) {
  const long n = rename_event ? ++renames : ++writes;
  const Plan& p = plan();
  if (p.signal == 0 || !p.mine || p.on_rename != rename_event || n != p.at) return;
  const int saved = errno;
  ::kill(p.parent ? ::getppid() : ::getpid(), p.signal);
  errno = saved;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The disk of one program of a run filled: the limit set in it, lifted in
// the others (the soft limit back to the hard one, which stays as it was).
__attribute__((constructor)) void limit_file_size() {
  const char* size = std::getenv("VQ_SHIM_FSIZE");
  if (size == nullptr) return;
  rlimit lim{};
  if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) return;
  if (plan().mine) {
    lim.rlim_cur = rlim_t(std::atoll(size));
  } else {
    lim.rlim_cur = lim.rlim_max;
  }
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

__attribute__((destructor)) void report_counts() {
  const char* file = std::getenv("VQ_SHIM_COUNTS");
  if (file == nullptr) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string line = std::string(program_invocation_short_name) + " " + std::to_string(writes.load()) + " " +
                           std::to_string(renames.load()) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
  static const Fwrite real = next<Fwrite>("fwrite");
  if (stream != stdout && stream != stderr) event(false);
  return real(data, size, count, stream);
}

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = next<Rename>("rename");
  event(true);
  return real(from, to);
}
