// vqwgts on the reflections of vq.fco, the cards of vq.mas, the header of
// vq.res and the items of vq_fit.cif.  Input: vq.fco, NUL, vq.mas, NUL,
// vq.res, NUL, vq_fit.cif.
#include "companions/weights.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.fco", "vq.mas", "vq.res", "vq_fit.cif"});
  vqfuzz::program_args({"vqwgts"});
  vqfuzz::run_program([] { vq::companions::vqwgts(); });
  return 0;
}
