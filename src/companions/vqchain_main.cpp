// vqchain: runs vqfit over four blocks of refinement flags, each block kept
// only when its result is stable.  "vqchain create" (or "make") only writes
// the block templates vq_1.mas to vq_4.mas.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "companions/chain.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv, argv + argc);
  return vq::run_main([&] { return vq::companions::vqchain(args); });
}
