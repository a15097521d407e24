// The VANTI route of the set-up engine, as `vqseteng T vanti` runs it: the
// control, parameter and reflection files.  Input: vanti.inp, NUL, vanti.par,
// NUL, vanti.hkl.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vanti.inp", "vanti.par", "vanti.hkl"});
  vqfuzz::run_program([] { vq::setup::vqseteng({"T", "vanti"}); });
  return 0;
}
