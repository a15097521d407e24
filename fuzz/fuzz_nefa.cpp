// vqnefa on its three inputs: the option file nefa.inp and the master and
// parameter files it names (by default vq.mas and vq.inp, as the set-up
// engine writes them).  Input: nefa.inp, NUL, vq.mas, NUL, vq.inp; an empty
// nefa.inp part leaves the option file out.
#include "harness.hpp"
#include "setup/nefa/vqnefa.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  if (!parts[0].empty()) vqfuzz::put("nefa.inp", parts[0]);
  vqfuzz::put("vq.mas", parts[1]);
  vqfuzz::put("vq.inp", parts[2]);
  vqfuzz::program_args({"vqnefa"});
  vqfuzz::refusals_are_fine([] { vq::nefa::vqnefa({}); });
  vq::units().abandon_all();
  return 0;
}
