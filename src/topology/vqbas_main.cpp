// vqbas: topological analysis of the refined density in the crystal.
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "topology/vqbas.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    auto run = std::make_unique<vq::topology::Vqbas>();
    return vq::topology::run_vqbas(*run);
  });
}
