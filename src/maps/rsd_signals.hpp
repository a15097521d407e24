// Interruption of a vqrsd run: map.bin, the large intermediate file of the
// run, must not outlive it.  While a guard lives, SIGINT, SIGTERM and SIGHUP
// remove map.bin at once and make the next check_interrupt() unwind the run
// (the program then removes its unfinished result files); a second signal
// ends the program at once.
#pragma once

#include <string>

namespace vq::maps::rsd {

class RsdSignalGuard {
public:
  // map_path: the file the handler removes (absolute, so that a change of
  // directory does not matter).
  explicit RsdSignalGuard(const std::string& map_path);
  ~RsdSignalGuard();
  RsdSignalGuard(const RsdSignalGuard&) = delete;
  RsdSignalGuard& operator=(const RsdSignalGuard&) = delete;
};

// Throws vq::Error when a signal arrived since the guard was set up.
void check_interrupt();

}  // namespace vq::maps::rsd
