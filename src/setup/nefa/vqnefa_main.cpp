// vqnefa: local coordinate systems, pseudo site symmetry, kappa sets and key
// rows of the multipole model from the connectivity of the structure.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/nefa/vqnefa.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::nefa::vqnefa(args); });
}
