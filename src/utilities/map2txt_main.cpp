// map2txt: no arguments; see utilities/fourtext.hpp.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "utilities/fourtext.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] { return vq::util::map2txt(); });
}
