// The XTAL route of the set-up engine, as `vqseteng T xtal` runs it: the
// control, atom and reflection files.  Input: xtal.inp, NUL, xtal.atm, NUL,
// xtal.hkl.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"xtal.inp", "xtal.atm", "xtal.hkl"});
  vqfuzz::run_program([] { vq::setup::vqseteng({"T", "xtal"}); });
  return 0;
}
