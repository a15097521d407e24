// vqmaps on a master file with its VQMAPS section and the Fourier file
// vq.fou (sequential unformatted records, read through the common Fourier
// file routines), with the parameter file vq.res.  Input: vq.mas, NUL,
// vq.res, NUL, vq.fou (the binary part last: it may hold NUL bytes).
#include "harness.hpp"
#include "maps/vqmaps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "vq.res", "vq.fou"});
  vqfuzz::program_args({"vqmaps"});
  vqfuzz::run_program([] {
    vq::vqmaps::MapsRun run;
    vq::vqmaps::run_vqmaps(run);
  });
  return 0;
}
