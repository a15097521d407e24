// The SHELX structure and reflection reader, through the set-up engine as
// the program runs it: shelx.ins (or shelx.res) and shelx.hkl.  Input: the
// instruction file, NUL, the reflection file; the first byte's low bit
// chooses the .res name.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put(size > 0 && (data[0] & 1) ? "shelx.res" : "shelx.ins", parts[0]);
  vqfuzz::put("shelx.hkl", parts[1]);
  vqfuzz::run_program([] { vq::setup::vqseteng({"T", "shelx"}); });
  return 0;
}
