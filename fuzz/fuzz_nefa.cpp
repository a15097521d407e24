// vqnefa on its three inputs: the option file nefa.inp and the master and
// parameter files it names (by default vq.mas and vq.inp, as the set-up
// engine writes them).  Input: nefa.inp, NUL, vq.mas, NUL, vq.inp; an empty
// nefa.inp part leaves the option file out.
#include "harness.hpp"
#include "setup/nefa/vqnefa.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  if (!parts[0].empty()) vqfuzz::put("nefa.inp", parts[0]);
  vqfuzz::put("vq.mas", parts[1]);
  vqfuzz::put("vq.inp", parts[2]);
  vqfuzz::program_args({"vqnefa"});
  vqfuzz::run_program([] { vq::nefa::vqnefa({}); });
  return 0;
}
