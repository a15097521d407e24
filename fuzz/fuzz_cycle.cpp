// The cycle file vq.cyc, with and without ids.
#include "common/fileio.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  const std::string_view text = vqfuzz::as_text(data, size);
  for (const auto& ids : {std::pair{"", ""}, std::pair{"NACL", "m1"}}) {
    const std::string_view cid = ids.first, mid = ids.second;
    vqfuzz::reset_records();
    vqfuzz::put("vq.cyc", text);
    vqfuzz::refusals_are_fine([&] {
      vq::ldcycle(6, cid, mid);
      vq::adcycle();
      // The default names that the cycle state leads to.
      vq::vq_default_name(cid, mid, "fit", "res", vq::common().file.cycle_read);
    });
  }
  return 0;
}
