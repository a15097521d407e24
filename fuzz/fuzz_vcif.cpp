// vqvcif, the CIF syntax check of the set-up, on one file.  Input: the file
// (s.cif).
#include <string>
#include <vector>

#include "harness.hpp"
#include "setup/front/vcif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put("s.cif", vqfuzz::as_text(data, size));
  vqfuzz::program_args({"vqvcif", "s.cif"});
  vqfuzz::run_program([] { vq::front::vqvcif({"s.cif"}); });
  return 0;
}
