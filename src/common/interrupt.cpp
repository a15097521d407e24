// SIGHUP, SIGINT and SIGTERM handlers (see interrupt.hpp).  The handlers
// only use async-signal-safe calls (write, unlink, sigaction, raise, kill and
// _exit) and lock-free atomics.
#include "common/interrupt.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "common/units.hpp"

namespace vq {

namespace {

volatile std::sig_atomic_t first_signal = 0;
volatile std::sig_atomic_t running_child = 0;
// While results are put in place (InterruptsHeld): the depth of the holds,
// and a signal that would have ended the program meanwhile.  Atomic, as the
// signal may reach any thread (a worker of a parallel loop included).
std::atomic<int> holding{0};
std::atomic<int> held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void say(const char* text) {
  // Nothing can be done about a console that is gone.
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
}

// Removes the unfinished replacement files and ends the program as the
// signal would have (its default action, status 128 + signal to a shell).
[[noreturn]] void end_now(int sig) {
  remove_unfinished_files();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// Ends the program now, or when the results being put in place are.
void end_soon(int sig) {
  if (holding.load() != 0) {
    held_signal.store(sig);
    if (holding.load() != 0) return;  // else the hold ended meanwhile, maybe before it saw this signal
  }
  end_now(sig);
}

void at_once(int sig) { end_soon(sig); }

void after_the_step(int sig) {
  if (first_signal != 0) {
    say("\n >> Second interrupt: the run ends now; result files not yet complete are left as they were\n");
    end_soon(sig);
    return;
  }
  first_signal = sig;
  say("\n >> Interrupt: the run ends after the current cycle with its final results (interrupt again to end at once)\n");
}

void pass_on(int sig) {
  if (first_signal == 0) first_signal = sig;
  if (const pid_t child = running_child; child > 0) ::kill(child, sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

constexpr int interrupts[] = {SIGHUP, SIGINT, SIGTERM};

}  // namespace

void catch_interrupts(InterruptMode mode) {
  void (*handler)(int) = mode == InterruptMode::at_once ? at_once : after_the_step;
  for (const int sig : interrupts) install(sig, handler);
  // A file-size limit (ulimit -f) is a full disk to the program: the write
  // past it fails (EFBIG) and the program stops naming the file, where
  // SIGXFSZ would end it without a word and with its temporaries left.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGXFSZ, &ign, nullptr);
  if (mode == InterruptMode::after_the_step) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
  }
}

void pass_interrupts_on() {
  for (const int sig : interrupts) install(sig, pass_on);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
}

int interrupt_signal() { return first_signal; }

void set_running_child(int pid) noexcept { running_child = pid; }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

InterruptsHeld::InterruptsHeld() noexcept {
  holding.fetch_add(1);
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : interrupts) sigaddset(&set, sig);
  held_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
}

InterruptsHeld::~InterruptsHeld() {
  // A signal held for this thread acts as the mask goes; one that another
  // thread received acts here.
  const bool last = holding.fetch_sub(1) == 1;
  if (held_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  if (last) {
    if (const int sig = held_signal.exchange(0); sig != 0) end_now(sig);
  }
}

}  // namespace vq
