// Starting a program with posix_spawn and waiting for it.
#include "common/process.hpp"

#include "common/interrupt.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vq {

namespace {

// The file actions of a spawn, released in every case.
class FileActions {
public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return ok_ ? &fa_ : nullptr; }

private:
  posix_spawn_file_actions_t fa_{};
  bool ok_ = false;
};

}  // namespace

namespace {

// Spawns program with its arguments: the child's pid, or the error of a
// failed start in status.error.  detached: standard input from /dev/null
// and a session of its own, so that the child neither reads the caller's
// terminal nor ends with it.
// out_fd: a descriptor to become the child's standard output (-1: none).
// child_mask: the signal mask the child starts with (nullptr: the caller's).
bool spawn(const std::string& program, const std::vector<std::string>& args, const ProcessFiles& files,
           bool detached, pid_t& pid, ProcessStatus& result, int out_fd = -1, const sigset_t* child_mask = nullptr) {
  std::fflush(stdout);
  std::fflush(stderr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  FileActions fa;
  if (!fa.get()) {
    result.error = ENOMEM;
    return false;
  }
  const std::string input = detached && files.input.empty() ? "/dev/null" : files.input;
  if (!input.empty() && ::posix_spawn_file_actions_addopen(fa.get(), 0, input.c_str(), O_RDONLY, 0) != 0) {
    result.error = EINVAL;
    return false;
  }
  if (out_fd >= 0 && ::posix_spawn_file_actions_adddup2(fa.get(), out_fd, 1) != 0) {
    result.error = EINVAL;
    return false;
  }
  if (!files.output.empty()) {
    if (::posix_spawn_file_actions_addopen(fa.get(), 1, files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) !=
            0 ||
        ::posix_spawn_file_actions_adddup2(fa.get(), 1, 2) != 0) {
      result.error = EINVAL;
      return false;
    }
  }

  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) {
    result.error = ENOMEM;
    return false;
  }
  short flags = 0;
  if (detached) flags |= POSIX_SPAWN_SETSID;
  // The child gets SIGXFSZ as a shell would give it (this program ignores
  // it; a program of the suite ignores it again itself).
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  if (::posix_spawnattr_setsigdefault(&attr, &defaults) == 0) flags |= POSIX_SPAWN_SETSIGDEF;
  if (child_mask != nullptr && ::posix_spawnattr_setsigmask(&attr, child_mask) == 0) flags |= POSIX_SPAWN_SETSIGMASK;
  if (flags != 0) ::posix_spawnattr_setflags(&attr, flags);
  const bool search = program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, program.c_str(), fa.get(), &attr, argv.data(), environ)
                        : ::posix_spawn(&pid, program.c_str(), fa.get(), &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc;
    return false;
  }
  return true;
}

// The interrupts held back while a child starts, until it is known as the
// running child (set_running_child): one that came in between then reaches
// it when it is passed on (pass_interrupts_on).  The child starts with the
// caller's own mask.
class HeldInterrupts {
public:
  HeldInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    held_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
  }
  ~HeldInterrupts() { release(); }
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
  const sigset_t* old_mask() const { return held_ ? &old_ : nullptr; }
  void release() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    held_ = false;
  }

private:
  sigset_t old_{};
  bool held_ = false;
};

// Waits for the child pid and fills result with what became of it.  It
// stops being the running child before it is reaped, so that a signal
// passed on never reaches another process given its number.
void wait_for(pid_t pid, ProcessStatus& result) {
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  set_running_child(0);
  int wstatus = 0;
  pid_t w = 0;
  do {
    w = ::waitpid(pid, &wstatus, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    result.error = errno;
    return;
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
    result.status = 128 + result.signal;
  }
}

}  // namespace

ProcessStatus run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessFiles& files) {
  ProcessStatus result;
  pid_t pid = 0;
  HeldInterrupts held;
  if (!spawn(program, args, files, false, pid, result, -1, held.old_mask())) return result;
  set_running_child(pid);
  held.release();
  wait_for(pid, result);
  return result;
}

ProcessStatus run_process_shown(const std::string& program, const std::vector<std::string>& args,
                                std::vector<std::string>& shown) {
  ProcessStatus result;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  pid_t pid = 0;
  HeldInterrupts held;
  const bool started = spawn(program, args, {}, false, pid, result, fds[1], held.old_mask());
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    return result;
  }
  set_running_child(pid);
  held.release();
  // Passed on piece by piece (the child flushes its lines as it writes
  // them), so that the screen follows a long run.
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(buffer, 1, std::size_t(n), stdout);
    std::fflush(stdout);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      shown.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) shown.push_back(std::move(line));
  ::close(fds[0]);
  wait_for(pid, result);
  return result;
}

ProcessStatus start_detached(const std::string& program, const std::vector<std::string>& args) {
  ProcessStatus result;
  pid_t pid = 0;
  if (spawn(program, args, {}, true, pid, result)) result.status = 0;
  return result;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string candidate = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (candidate.empty()) candidate.push_back('.');
    candidate.push_back('/');
    candidate.append(name);
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::string describe(const ProcessStatus& s) {
  if (s.status < 0) return "cannot start: " + std::string(std::strerror(s.error));
  if (s.signal != 0) {
    const char* name = ::strsignal(s.signal);
    return "signal " + std::to_string(s.signal) + (name ? " (" + std::string(name) + ")" : std::string());
  }
  return "exit status " + std::to_string(s.status);
}

}  // namespace vq
