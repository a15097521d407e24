// mapfactor <grid file> <factor>: a grid file with every value scaled.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "utilities/gridscale.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::util::mapfactor(); });
}
