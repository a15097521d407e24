// vqfit: multipole refinement against structure factors.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "refine/vqfit.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    vq::refine::Model model;
    return vq::refine::run_vqfit(model);
  });
}
