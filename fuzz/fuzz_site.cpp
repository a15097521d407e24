// vqsite on the master and parameter files of a set-up (vq.mas, vq.inp);
// the first byte's low bit adds the -pseudo option.  Input: that byte,
// vq.mas, NUL, vq.inp.
#include "harness.hpp"
#include "setup/site/vqsite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  if (size == 0) return 0;
  vqfuzz::put_parts(vqfuzz::as_text(data + 1, size - 1), {"vq.mas", "vq.inp"});
  std::vector<std::string> args;
  if (data[0] & 1) args.push_back("-pseudo");
  vqfuzz::program_args({"vqsite"});
  vqfuzz::run_program([&] { vq::site::vqsite(args); });
  return 0;
}
