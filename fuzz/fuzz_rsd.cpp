// vqrsd on a master file with its VQRSD section, the parameter file vq.res
// and the Fourier file vq.fou (sequential unformatted records).  Input:
// vq.mas, NUL, vq.res, NUL, vq.fou (the binary part last).
#include "harness.hpp"
#include "maps/vqrsd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "vq.res", "vq.fou"});
  vqfuzz::program_args({"vqrsd"});
  vqfuzz::run_program([] { vq::maps::rsd::run_vqrsd(); });
  return 0;
}
