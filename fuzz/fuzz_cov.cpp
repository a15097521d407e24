// vqdist on a master file with its VQDIST section, the parameter file and
// the covariance file vq.cov (sequential unformatted records).  Input:
// vq.mas, NUL, vq.res, NUL, vq.cov (the binary part last).
#include "harness.hpp"
#include "geometry/vqdist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "vq.res", "vq.cov"});
  vqfuzz::program_args({"vqdist"});
  vqfuzz::run_program([] {
    vq::geom::Dist model;
    vq::geom::run_vqdist(model);
  });
  return 0;
}
