// vqplist: lists the parameter file vq.res (else vq.inp) into vq_plist.out
// and on the screen.  Arguments: compound id and model id, both optional.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "companions/plist.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::companions::vqplist(); });
}
