// The suite's one error path.
//
// Library code throws vq::Error with a message that names the file, the line
// and the value at fault.  vqexit() prints its message (as the listing
// conventions want) and throws vq::Stop; a program's main wraps its body in
// vq::run_main, which turns a Stop into its exit status and reports an Error
// through vqexit's path with status 1.  Nothing below main calls exit().
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace vq {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unwinds to main.  status 0 for a requested (normal) stop, 1 for a fatal one.
struct Stop {
  int status = 1;
};

// A program that ends early on a signal after completing its result files
// returns 128 + the signal's number (130 for SIGINT), as a shell reports a
// program that the signal ended.
inline constexpr int interrupted_status = 128;

// Runs a program body: returns its result, or the status of a Stop, or 1
// after printing the message of an uncaught vq::Error (or std::exception).
// It first installs the suite's SIGHUP, SIGINT and SIGTERM handling
// (interrupt.hpp, at once).  A status of 0 or from interrupted_status on
// completes the result files (a file that cannot be completed makes it 1);
// any other removes the unfinished ones and completes the run's listings
// with the reason of the stop (and what could not be written).  Signals
// wait while the files are put in place; one that a program ending on its
// own did not act on still makes the status 128 + the signal.
int run_main(const std::function<int()>& body);

}  // namespace vq
