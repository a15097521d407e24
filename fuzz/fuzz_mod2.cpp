// vqmod2 on the GROUP blocks of vq_mod2.inp, the parameter file vq.inp and
// the master file vq.mas.  Input: vq_mod2.inp, NUL, vq.inp, NUL, vq.mas.
#include "harness.hpp"
#include "thermal/mod2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq_mod2.inp", "vq.inp", "vq.mas"});
  vqfuzz::program_args({"vqmod2"});
  vqfuzz::run_program([] { vq::thermal::run_vqmod2(); });
  return 0;
}
