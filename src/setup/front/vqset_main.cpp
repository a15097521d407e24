// vqset: one command from SHELX, CIF or XTAL files to a multipole refinement set-up.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/front/vqset.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv, argv + argc);
  return vq::run_main([&] { return vq::front::vqset(args); });
}
