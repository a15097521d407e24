// Signal handling of vqrsd.  A signal handler sees no program state but
// what is kept at file scope; this file holds that state and nothing else.
#include "maps/rsd_signals.hpp"

#include "common/error.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace vq::maps::rsd {

namespace {

constexpr std::array<int, 3> handled{SIGINT, SIGTERM, SIGHUP};

// Filled before the handlers are installed and read only by them.
char map_path[4096] = {};
volatile std::sig_atomic_t caught = 0;
struct sigaction previous[handled.size()];

extern "C" void on_signal(int sig) {
  if (map_path[0] != '\0') ::unlink(map_path);
  caught = sig;
}

}  // namespace

RsdSignalGuard::RsdSignalGuard(const std::string& path) {
  caught = 0;
  map_path[0] = '\0';
  if (path.size() < sizeof map_path) std::memcpy(map_path, path.c_str(), path.size() + 1);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // a second signal takes its default action
  for (std::size_t i = 0; i < handled.size(); ++i) sigaction(handled[i], &sa, &previous[i]);
}

RsdSignalGuard::~RsdSignalGuard() {
  for (std::size_t i = 0; i < handled.size(); ++i) sigaction(handled[i], &previous[i], nullptr);
  map_path[0] = '\0';
}

void check_interrupt() {
  if (caught != 0) throw Error(" * * * vqrsd interrupted by signal " + std::to_string(int(caught)));
}

}  // namespace vq::maps::rsd
