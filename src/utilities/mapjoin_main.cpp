// mapjoin: combines grid files as mapjoin.inp says; no arguments.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "utilities/gridjoin.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::util::mapjoin(); });
}
