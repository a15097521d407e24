// vqmaps on a master file with its VQMAPS section and the Fourier file
// vq.fou (sequential unformatted records, read through the common Fourier
// file routines), with the parameter file vq.res.  Input: vq.mas, NUL,
// vq.res, NUL, vq.fou (the binary part last: it may hold NUL bytes).
#include "harness.hpp"
#include "maps/vqmaps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  vqfuzz::put("vq.mas", parts[0]);
  vqfuzz::put("vq.res", parts[1]);
  vqfuzz::put("vq.fou", parts[2]);
  vqfuzz::program_args({"vqmaps"});
  vqfuzz::refusals_are_fine([] {
    vq::vqmaps::MapsRun run;
    vq::vqmaps::run_vqmaps(run);
  });
  vq::units().abandon_all();
  return 0;
}
