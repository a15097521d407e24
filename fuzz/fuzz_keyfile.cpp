// The set-up keyword file vq_set.inp, through the set-up engine as the
// program runs it, with two files its FILE, LOADREF and LOADPAR lines may
// name (ref.hkl and par.dat).  Input: vq_set.inp, NUL, ref.hkl, NUL, par.dat.
#include "harness.hpp"
#include "setup/engine/vqseteng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq_set.inp", "ref.hkl", "par.dat"});
  vqfuzz::run_program([] { vq::setup::vqseteng({"T"}); });
  return 0;
}
