// srcvis [-i<listing>] [-c<cps file>] [-b<tolerance>] [-t<type>]: the
// source-function summary and scenes.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "utilities/srcvis.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::util::srcvis(); });
}
