// vqmod1: displacement matrices from the normal modes of a frequency calculation.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "thermal/mod1.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::thermal::run_vqmod1(); });
}
