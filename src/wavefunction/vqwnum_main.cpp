// vqwnum: numerical structure factors of a molecular wavefunction.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "wavefunction/vqwnum.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::wave::vqwnum(); });
}
