// The CIF routes of the set-up engine, as `vqseteng T cif` runs them: the
// structure CIF (with a reflection list it may embed) and the reflection CIF.
// Input: vq.cif, NUL, vq.fcf.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.cif", "vq.fcf"});
  vqfuzz::run_program([] { vq::setup::vqseteng({"T", "cif"}); });
  return 0;
}
