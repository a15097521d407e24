// vqwgts: analysis of the weighting scheme of a finished refinement
// (vq.fco, vq.mas, vq.res) into vq_wgts.out.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "companions/weights.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::companions::vqwgts(); });
}
