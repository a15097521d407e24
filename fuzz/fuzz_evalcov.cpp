// The covariance file vq.cov (sequential unformatted records) as vqeval's
// SELECT *ESD reads it, with the s.u. of a point and of the d-orbital
// populations made from it, on the iron fixture tests/fixtures/properties/h2fe.
// Input: vq.cov.
#include <memory>

#include "harness.hpp"
#include "properties/eval/vqeval.hpp"

namespace {

const char* const kSection =
    "MODULE *VQEVAL\nSIZE NAT 10\nSELECT *ESD\nPROPERTY *RHO\nPOINT 0.37 0 0\nD-POP use *Pv *P00\nEND VQEVAL\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_fixture("properties/h2fe");
  vqfuzz::put("vq.cov", vqfuzz::as_text(data, size));
  vqfuzz::replace_from("vq.mas", "MODULE *VQEVAL", kSection);
  vqfuzz::program_args({"vqeval"});
  vqfuzz::run_program([] {
    auto run = std::make_unique<vq::props::Run>();
    vq::props::run_vqeval(*run);
  });
  return 0;
}
