// vqsta: reflection statistics, centring test, merging and export.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "hklstats/vqsta.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::hklstats::vqsta(vq::hklstats::parse_command_line(args)); });
}
