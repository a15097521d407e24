// vqmod1 on a master file with its VQMOD section and the Gaussian frequency
// output it names (g.out in the seeds).  Input: vq.mas, NUL, g.out.
#include "harness.hpp"
#include "thermal/mod1.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "g.out"});
  vqfuzz::program_args({"vqmod1"});
  vqfuzz::run_program([] { vq::thermal::run_vqmod1(); });
  return 0;
}
