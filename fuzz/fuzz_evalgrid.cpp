// The two grid files that vqeval's CUBE HIRSHF reads back (the molecular and
// the crystal density, 3D grid files), on the three-hydrogen fixture
// tests/fixtures/properties/h3.  Input: mol.grd, NUL, cry.grd.
#include <memory>

#include "harness.hpp"
#include "properties/eval/vqeval.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_fixture("properties/h3");
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"mol.grd", "cry.grd"});
  vqfuzz::replace_from("vq.mas", "MODULE *VQEVAL", "MODULE *VQEVAL\nSIZE NAT 10\nCUBE HIRSHF mol.grd cry.grd\nEND VQEVAL\n");
  vqfuzz::program_args({"vqeval"});
  vqfuzz::run_program([] {
    auto run = std::make_unique<vq::props::Run>();
    vq::props::run_vqeval(*run);
  });
  return 0;
}
