// vqmaps: Fourier maps by direct summation on planes and boxes.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "maps/vqmaps.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    vq::vqmaps::MapsRun run;
    return vq::vqmaps::run_vqmaps(run);
  });
}
