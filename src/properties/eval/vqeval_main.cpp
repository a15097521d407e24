// vqeval: properties of the refined multipole density.
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "properties/eval/vqeval.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    auto run = std::make_unique<vq::props::Run>();
    return vq::props::run_vqeval(*run);
  });
}
