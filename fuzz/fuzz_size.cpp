// The size pre-pass of the three programs that have one: master file (with
// its scratch copy) and the parameter-file header.
// Input: vq.mas, then NUL, vq.inp.
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/units.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put("vq.mas", parts[0]);
  vqfuzz::put("vq.inp", parts[1]);
  for (int kind : {vq::size_kind_fit, vq::size_kind_eval, vq::size_kind_bas}) {
    vqfuzz::reset_records();
    vqfuzz::refusals_are_fine([&] {
      int nat = 0, napl = 0, nzz = 0, ntb = 0, nov = 0;
      int unit = 1;
      if (kind != vq::size_kind_eval) {
        vq::editmas();
        if (vq::units().is_open(vq::vq_scratch_unit)) unit = vq::vq_scratch_unit;
      }
      vq::vq_size(nat, napl, nzz, ntb, nov, kind, unit);
    });
  }
  return 0;
}
