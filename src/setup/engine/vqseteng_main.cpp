// vqseteng: turns a structure's source files into vq.mas, vq.inp and vq.hkl.
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/engine/vqseteng.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::setup::vqseteng(args); });
}
