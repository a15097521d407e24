// The set-up keyword file vq_set.inp, through the set-up engine as the
// program runs it, with two files its FILE, LOADREF and LOADPAR lines may
// name (ref.hkl and par.dat).  Input: vq_set.inp, NUL, ref.hkl, NUL, par.dat.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  vqfuzz::put("vq_set.inp", parts[0]);
  vqfuzz::put("ref.hkl", parts[1]);
  vqfuzz::put("par.dat", parts[2]);
  vqfuzz::refusals_are_fine([] { vq::setup::vqseteng({"T"}); });
  vq::units().abandon_all();
  return 0;
}
