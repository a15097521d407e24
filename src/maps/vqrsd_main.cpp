// vqrsd: residual-density map by FFT from the Fourier file.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "maps/vqrsd.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::maps::rsd::run_vqrsd(); });
}
