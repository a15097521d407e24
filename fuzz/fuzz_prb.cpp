// vqprb on a master file with its VQPRB section and CELL card and the
// parameter file vq.inp.  Input: vq.mas, NUL, vq.inp.
#include "harness.hpp"
#include "thermal/prb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "vq.inp"});
  vqfuzz::program_args({"vqprb"});
  vqfuzz::run_program([] { vq::thermal::run_vqprb(); });
  return 0;
}
