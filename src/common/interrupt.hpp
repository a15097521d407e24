// SIGHUP, SIGINT and SIGTERM: how a program of the suite ends when it is
// asked to (the three alike: a closed terminal, Ctrl-C, a kill); SIGXFSZ,
// which a file-size limit sends, is ignored.
//
// By default (run_main installs it) such a signal removes the temporaries of
// the replacement files still being written and the run's work files, so
// that every result file is either complete from this run or untouched from
// the last, and then ends the program as the signal would have (status 128 +
// the signal).  A program whose work comes in steps (the refinement's cycles)
// may ask instead to be told of the first signal and to end at the end of its
// step; a second signal then ends it at once as above.  While results are put
// in place (InterruptsHeld) a signal waits until the last one is.
#pragma once

#include <csignal>

namespace vq {

enum class InterruptMode {
  at_once,        // clean up and end at the first signal
  after_the_step  // record the first signal; clean up and end at the second
};

// Installs the handlers for SIGHUP, SIGINT and SIGTERM (a signal that the
// program was started with ignored stays ignored) and ignores SIGXFSZ, so
// that a write past a file-size limit fails as on a full disk and is
// reported like one.  In after_the_step mode SIGPIPE is
// ignored as well, so that a console pipe that is closed by the same
// interrupt (a tee in front of the terminal) does not end the step.
void catch_interrupts(InterruptMode mode);

// For a program that runs others (run_process) and has files to put back
// before it ends: from now on SIGINT, SIGTERM and SIGHUP are recorded
// (interrupt_signal() tells the first), never acted on at once, and each is
// passed on to the program that run_process is waiting for, so that this
// one ends soon; the caller looks at interrupt_signal() when it has ended,
// puts its files back and ends itself.  SIGPIPE is ignored, so that a
// console pipe closed by the same interrupt does not end the program before
// its files are back.  A child in the caller's process group gets an
// interrupt typed at the terminal itself as well, so it receives that one
// twice: right for programs that end at the first (those of the set-up),
// not for one that takes a second interrupt to mean "at once" (vqfit).
void pass_interrupts_on();

// The first signal received in after_the_step mode (or pass_interrupts_on),
// 0 when none came.
int interrupt_signal();

// The program that run_process is waiting for (0: none), to which
// pass_interrupts_on passes the signals; set by run_process.
void set_running_child(int pid) noexcept;

// The name of a signal for the listings: "SIGINT", "SIGTERM", "SIGHUP" or
// "a signal".
const char* signal_name(int signal);

// Holds SIGHUP, SIGINT and SIGTERM back while it lives: the results being
// put in place all take their places, and a signal that came meanwhile (to
// this thread or to another, a worker of a parallel loop) acts when the hold
// ends (the outermost hold, when nested).
class InterruptsHeld {
public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
  sigset_t old_;
  bool held_ = false;
};

}  // namespace vq
