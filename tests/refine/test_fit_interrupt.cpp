// vqfit asked to stop: the first SIGINT or SIGTERM lets the cycle under way
// finish and ends the run as a convergence stop would, with every result file
// of that cycle, a note in the listing and on the console, and status 128 +
// the signal; a second signal ends it at once, each result file then being
// complete from this run or untouched.  The console lines reach a file or a
// pipe as they are written, which is how the test knows the run is cycling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "shelx_setup.hpp"

namespace {

// Starts vqfit with standard output and error on fd and no input.
pid_t start_vqfit(const std::string& cid, int fd) {
  const std::string program = vqtest::vqfit_program();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(program.c_str(), program.c_str(), cid.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until text() holds what, for at most two minutes (a sanitizer build
// cycles slowly).
template <class F>
bool wait_for(F text, const std::string& what) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until) {
    if (text().find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// What a pipe holds so far, read without waiting.
std::string drain(int fd, std::string& seen) {
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
  return seen;
}

// The value of the CIF's _atom_site_fract_x of an atom ("0.495670(8)").
double cif_x(const std::string& cif, const std::string& atom) {
  for (const auto& l : vqtest::lines_of(cif)) {
    const auto w = vqtest::words_of(l);
    if (w.size() > 2 && w[0] == atom) return std::stod(w[2]);
  }
  return -1.0;
}

class FitInterrupt : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 1.0);
    // Far more cycles than the test waits for, and no convergence stop.
    vqtest::spherical_stage(9000, "0");
    // The files of an earlier run.
    for (const char* f : {"vq.res", "vq.fco", "vq_fit.cif", "vq.cov", "vq_fit.out"}) put(f, "earlier run\n");
  }
  // No temporary of a replacement file is left.
  void expect_no_temporaries() {
    for (const auto& f : files()) EXPECT_NE(f[0], '.') << f;
  }
};

// The first signal, with the console on a file or on a pipe that the same
// interrupt closes (vqfit | tee, and the tee ended by the interrupt too).
TEST_F(FitInterrupt, FirstSignalEndsWithTheResultsOfTheCycle) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "console on a pipe" : "console on a file");
    for (const char* f : {"vq.res", "vq.fco", "vq_fit.cif", "vq.cov"}) put(f, "earlier run\n");
    int fds[2] = {-1, -1};
    std::string seen;
    std::function<std::string()> console;
    if (pipe) {
      // The read end is the test's alone (closed in vqfit on exec) and is
      // read without waiting.
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
      console = [&] { return drain(fds[0], seen); };
    } else {
      fds[1] = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      console = [&] { return get("console.txt"); };
    }
    const pid_t pid = start_vqfit("MOL", fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(wait_for(console, "Cycle  2")) << console();
    if (pipe) ::close(fds[0]);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const std::string listing = get("vq_fit.out");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(" >> Interrupted \\(SIGINT\\) in cycle +([0-9]+): the run ends "
                                                         "after this cycle with its final results")))
        << listing.substr(listing.size() > 3000 ? listing.size() - 3000 : 0);
    const int last = std::stoi(m[1].str());
    EXPECT_GE(last, 2);
    EXPECT_NE(listing.find("| Total program runtime"), std::string::npos);  // the listing is complete
    if (!pipe) {
      const std::string out = get("console.txt");
      EXPECT_NE(out.find(" >> Interrupt: the run ends after the current cycle"), std::string::npos) << out;
      EXPECT_NE(out.find(m[0].str()), std::string::npos) << out;
      EXPECT_NE(out.find(" Final R-Factor"), std::string::npos) << out;
      EXPECT_NE(out.find("Elapsed CPU time"), std::string::npos) << out;
    }
    // Every result file is of this run and of that cycle: vq.res counts it
    // as the last, the CIF of the final pass shows its positions.
    const auto res = vqtest::read_parfile("vq.res");
    EXPECT_EQ(res.usage[12], last);
    for (const char* f : {"vq.fco", "vq_fit.cif", "vq.cov"}) EXPECT_NE(get(f), "earlier run\n") << f;
    EXPECT_NEAR(cif_x(get("vq_fit.cif"), "C(1)"), res.v.at("C(1)/X"), 1e-5);  // the CIF rounds to its su
    EXPECT_EQ(vqtest::read_fco("vq.fco").size(), vqtest::half_sphere({5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6).size());
    expect_no_temporaries();
  }
}

// Two signals at once: the run ends there; what it had completed (vq.res of
// the cycles before) is there in full, the rest is the earlier run's.
TEST_F(FitInterrupt, SecondSignalEndsAtOnce) {
  const int fd = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = start_vqfit("MOL", fd);
  ::close(fd);
  ASSERT_TRUE(wait_for([&] { return get("console.txt"); }, "Cycle  2")) << get("console.txt");
  // Both are pending together, so the second reaches the handler before the
  // cycle can end.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
  EXPECT_NE(get("console.txt").find(" >> Second interrupt: the run ends now"), std::string::npos)
      << get("console.txt");
  EXPECT_EQ(vqtest::read_parfile("vq.res").atoms.size(), 6u);
  // The listing, a result like the others, is the earlier run's.
  for (const char* f : {"vq.fco", "vq_fit.cif", "vq.cov", "vq_fit.out"}) EXPECT_EQ(get(f), "earlier run\n") << f;
  expect_no_temporaries();
}

}  // namespace
