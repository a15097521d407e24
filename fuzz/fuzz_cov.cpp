// vqdist on a master file with its VQDIST section, the parameter file and
// the covariance file vq.cov (sequential unformatted records).  Input:
// vq.mas, NUL, vq.res, NUL, vq.cov (the binary part last).
#include "harness.hpp"
#include "geometry/vqdist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  vqfuzz::put("vq.mas", parts[0]);
  vqfuzz::put("vq.res", parts[1]);
  vqfuzz::put("vq.cov", parts[2]);
  vqfuzz::program_args({"vqdist"});
  vqfuzz::refusals_are_fine([] {
    vq::geom::Dist model;
    vq::geom::run_vqdist(model);
  });
  vq::units().abandon_all();
  return 0;
}
