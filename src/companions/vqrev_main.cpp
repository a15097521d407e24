// vqrev: prints the suite's version, or writes it into the file named by the
// first argument.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "companions/version.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::companions::vqrev(vq::getarg(1)); });
}
