// vqrpt: gathers the suite's CIF files of a working directory into the
// archive vq_archive.cif, in a dialogue on the terminal.  Argument: the
// compound id (else taken from vq.hkl).
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "companions/archive.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::companions::vqrpt(vq::getarg(1)); });
}
