// vqplist on the parameter file vq.res.  Input: vq.res.
#include "companions/plist.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put("vq.res", vqfuzz::as_text(data, size));
  vqfuzz::program_args({"vqplist"});
  vqfuzz::run_program([] { vq::companions::vqplist(); });
  return 0;
}
