// Runs a built program of the suite in the current directory with an
// argument vector (standard input empty), collecting its screen output and
// exit status (128 + the signal when a signal ended it).  RunOptions add to
// its environment, feed its input, fill the disk for it (a file-size limit
// as ulimit -f sets it, SIGXFSZ left as a shell leaves it: the program
// itself makes a write past the limit fail as on a full disk) or
// take from a test run as root the right to write where the permissions
// forbid it (so that a read-only directory is one to it as well).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vqtest {

struct RunResult {
  int status = -1;
  std::string out;  // standard output and standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // set in the program's environment
  std::string input;                       // its standard input (none: empty)
  long long file_size_limit = -1;          // bytes a file may grow to (below 0: no limit)
  bool permissions_bind = false;           // no right to write past the permissions
  bool screen_pipe = false;                // the screen is a pipe (else a file, as under a limit it cannot be)
};

namespace detail {

// The capabilities that let root write past the permissions, dropped for
// good (from the bounding set, so that they do not come back on exec).
inline void drop_override_rights() {
  constexpr int cap_dac_override = 1, cap_dac_read_search = 2;
  ::prctl(PR_CAPBSET_DROP, cap_dac_override, 0, 0, 0);
  ::prctl(PR_CAPBSET_DROP, cap_dac_read_search, 0, 0, 0);
}

}  // namespace detail

inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& opt = {}) {
  // The screen and the input are kept outside the working directory, where
  // the program sees no file of the test's (and one it may not write to
  // does not stop them).
  static int runs = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("vqtest_run." + std::to_string(::getpid()) + "." + std::to_string(++runs)))
                               .string();
  const std::string log = stem + ".log";
  // Written before the fork: the program's input.
  const std::string input = opt.input.empty() ? std::string() : stem + ".in";
  if (!input.empty()) std::ofstream(input, std::ios::binary) << opt.input;
  RunResult r;
  // Under a file-size limit the screen is a pipe: as a file it would be cut
  // at the limit itself.
  int screen[2] = {-1, -1};
  if ((opt.screen_pipe || opt.file_size_limit >= 0) && ::pipe(screen) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = screen[1] >= 0 ? screen[1] : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (screen[0] >= 0) ::close(screen[0]);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // No terminal: a program that asks reads the end of its input.
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    ::dup2(in, 0);
    if (!input.empty()) ::unlink(input.c_str());
    for (const auto& [name, value] : opt.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::signal(SIGXFSZ, SIG_DFL);
    if (opt.file_size_limit >= 0) {
      const rlimit lim{rlim_t(opt.file_size_limit), rlim_t(opt.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (opt.permissions_bind) detail::drop_override_rights();
    // The signals of an interrupt start as a shell leaves them to a program it runs.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGHUP, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (screen[1] >= 0) {
    ::close(screen[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(screen[0], buf, sizeof buf)) != 0;) {
      if (n > 0) r.out.append(buf, std::size_t(n));
      else if (errno != EINTR) break;
    }
    ::close(screen[0]);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : -1;
  if (screen[1] < 0) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
  }
  ::unlink(log.c_str());
  if (!input.empty()) ::unlink(input.c_str());
  return r;
}

}  // namespace vqtest
