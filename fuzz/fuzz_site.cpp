// vqsite on the master and parameter files of a set-up (vq.mas, vq.inp);
// the first byte's low bit adds the -pseudo option.  Input: that byte,
// vq.mas, NUL, vq.inp.
#include "harness.hpp"
#include "setup/site/vqsite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  if (size == 0) return 0;
  const bool pseudo = data[0] & 1;
  const auto parts = vqfuzz::split(vqfuzz::as_text(data + 1, size - 1), 2);
  vqfuzz::put("vq.mas", parts[0]);
  vqfuzz::put("vq.inp", parts[1]);
  std::vector<std::string> args;
  if (pseudo) args.push_back("-pseudo");
  vqfuzz::program_args({"vqsite"});
  vqfuzz::refusals_are_fine([&] { vq::site::vqsite(args); });
  vq::units().abandon_all();
  return 0;
}
