// vqmod2: displacement tensors of normal modes carried over to a crystal model.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "thermal/mod2.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::thermal::run_vqmod2(); });
}
