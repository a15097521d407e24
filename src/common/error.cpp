// Top-level handler of a program's stop and error exits.
#include "common/error.hpp"

#include "common/blkdat.hpp"
#include "common/interrupt.hpp"
#include "common/vqtextio.hpp"

#include <cstdio>
#include <exception>

namespace vq {

namespace {

// An error that reaches main is reported as vqexit reports a fatal stop:
// between blank lines on the screen, unless the verbosity is below 0.
void report(const char* message) {
  try {
    vqexit(message);
  } catch (const Stop&) {
  }
}

}  // namespace

int run_main(const std::function<int()>& body) {
  catch_interrupts(InterruptMode::at_once);
  int status = 1;
  try {
    status = body();
  } catch (const Stop& s) {
    status = s.status;
  } catch (const std::exception& e) {
    report(e.what());
    status = 1;
  }
  // A normal end closes every channel (replacement files take their place);
  // so does an end after an interrupt that the program completed its files
  // for (status 128 + signal); an error end removes the replacements and
  // keeps the older files.
  if (status == 0 || status >= interrupted_status) {
    // A result file that cannot be completed makes the run a failure.
    for (const std::string& message : units().close_all()) {
      report(message.c_str());
      status = 1;
    }
  } else {
    units().abandon_all();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace vq
