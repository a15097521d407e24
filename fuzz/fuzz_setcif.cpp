// The CIF routes of the set-up engine, as `vqseteng T cif` runs them: the
// structure CIF (with a reflection list it may embed) and the reflection CIF.
// Input: vq.cif, NUL, vq.fcf.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put("vq.cif", parts[0]);
  vqfuzz::put("vq.fcf", parts[1]);
  vqfuzz::refusals_are_fine([] { vq::setup::vqseteng({"T", "cif"}); });
  vq::units().abandon_all();
  return 0;
}
