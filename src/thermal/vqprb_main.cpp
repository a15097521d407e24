// vqprb: the probability density of an atom's thermal motion.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "thermal/prb.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::thermal::run_vqprb(); });
}
