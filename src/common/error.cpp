// Top-level handler of a program's stop and error exits.
#include "common/error.hpp"

#include "common/blkdat.hpp"
#include "common/interrupt.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace vq {

namespace {

// Text on the terminal itself, whatever channel 6 has been redirected to.
void to_terminal(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// An error that reaches main is reported as vqexit reports a fatal stop:
// between blank lines on the screen, unless the verbosity is below 0.  A
// program whose screen is its listing file (vqbas) shows it on the terminal
// as well; a listing that cannot take it any more does not hide it.
void report(const std::string& message) {
  const bool redirected = units().screen_is_file();
  try {
    vqexit(message);
  } catch (const Stop&) {
  } catch (const std::exception& e) {
    if (!redirected && common().verbose >= 0) to_terminal("\n" + message + "\n" + e.what() + "\n\n");
  }
  if (redirected && common().verbose >= 0) to_terminal("\n" + message + "\n\n");
}

// A message without its blanks around and its leading " * * * ".
std::string bare(const std::string& message) {
  std::string t = trimmed(message);
  t.erase(0, t.find_first_not_of(' '));
  if (t.rfind("* * *", 0) == 0) t = bare(t.substr(5));
  return t;
}

// The closing lines of the listing of a failed run: that it stopped, and why.
std::vector<std::string> closing_lines(const std::string& reason) {
  std::vector<std::string> lines = {""};
  const std::string why = bare(reason);
  lines.push_back(why.empty() ? " * * * The run stopped here on a fatal error (status 1)"
                              : " * * * The run stopped here: " + why);
  if (const std::string& refused = units().write_refusal(); !refused.empty())
    lines.push_back(" * * * " + std::string(1, char(std::toupper(static_cast<unsigned char>(refused[0])))) +
                    refused.substr(1));
  return lines;
}

}  // namespace

int run_main(const std::function<int()>& body) {
  catch_interrupts(InterruptMode::at_once);
  int status = 1;
  std::string reason;
  try {
    status = body();
  } catch (const Stop& s) {
    status = s.status;
    if (status != 0) reason = vqexit_text();
  } catch (const std::exception& e) {
    reason = e.what();
    report(reason);
    status = 1;
  }
  {
    // The results take their places together; a signal meanwhile acts
    // once they have (status 128 + the signal).
    const InterruptsHeld held;
    // A normal end closes every channel (replacement files take their
    // place); so does an end after an interrupt that the program completed
    // its files for (status 128 + signal); an error end removes the
    // replacements and keeps the older files, and completes the listing
    // with the reason.
    if (status == 0 || status >= interrupted_status) {
      // A result file that cannot be completed makes the run a failure.
      for (const std::string& message : units().close_all()) {
        report(message);
        status = 1;
      }
    } else {
      const std::vector<std::string> closing = closing_lines(reason);
      // A directory that may not be written is said on the screen as well,
      // after the program's own message (which names the file at most).
      if (const std::string& refused = units().write_refusal(); !refused.empty()) report(closing.back());
      if (units().screen_is_file() && common().verbose >= 0 && reason.empty())
        to_terminal("\n" + closing[1] + " (the listing " + units().name(screen_unit) + " says why)\n\n");
      // A stop that gave no reason of its own has mostly said it last, on
      // the screen and in the listing: the listing is then not told again.
      units().abandon_all(closing, bare(reason.empty() ? vqtextio_last() : reason));
    }
  }
  // A signal that a program ending on its own did not act on (it came as
  // the last results were written) is told by the status all the same.
  if (const int sig = interrupt_signal(); sig != 0 && status == 0) {
    if (common().verbose >= 0)
      to_terminal(std::string("\n >> Interrupted (") + signal_name(sig) + ") as the run ended: its results are complete\n");
    status = interrupted_status + sig;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace vq
