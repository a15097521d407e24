// tracevis [ray file [scene file]]: a POV-Ray scene of one atomic basin.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "utilities/tracevis.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::util::tracevis(); });
}
