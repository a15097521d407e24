// vqvcif: the CIF syntax check of the set-up (report in vcif.out).
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/front/vcif.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::front::vqvcif(args); });
}
