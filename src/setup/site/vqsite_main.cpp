// vqsite: symmetry constraints of the atoms on special positions.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/site/vqsite.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::site::vqsite(args); });
}
