// The critical-point list that vqeval's CPSEARCH START takes its start points
// from, on the three-hydrogen fixture tests/fixtures/properties/h3.  Input:
// start.cps.
#include <memory>

#include "harness.hpp"
#include "properties/eval/vqeval.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_fixture("properties/h3");
  vqfuzz::put("start.cps", vqfuzz::as_text(data, size));
  vqfuzz::replace_from("vq.mas", "MODULE *VQEVAL", "MODULE *VQEVAL\nSIZE NAT 10\nCPSEARCH START start.cps\nEND VQEVAL\n");
  vqfuzz::program_args({"vqeval"});
  vqfuzz::run_program([] {
    auto run = std::make_unique<vq::props::Run>();
    vq::props::run_vqeval(*run);
  });
  return 0;
}
