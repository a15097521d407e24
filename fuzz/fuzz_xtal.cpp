// The XTAL route of the set-up engine, as `vqseteng T xtal` runs it: the
// control, atom and reflection files.  Input: xtal.inp, NUL, xtal.atm, NUL,
// xtal.hkl.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  vqfuzz::put("xtal.inp", parts[0]);
  vqfuzz::put("xtal.atm", parts[1]);
  vqfuzz::put("xtal.hkl", parts[2]);
  vqfuzz::refusals_are_fine([] { vq::setup::vqseteng({"T", "xtal"}); });
  vq::units().abandon_all();
  return 0;
}
