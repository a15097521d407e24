// vqrpt on a request list and two source CIFs, the dialogue answered by the
// end of the input (every question takes its default).  The request list is
// read from the working directory, made the data directory.  Input:
// request.dat, NUL, vq_fit.cif, NUL, vq_dat.cif.
#include <cstdlib>

#include "companions/archive.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"request.dat", "vq_fit.cif", "vq_dat.cif"});
  ::setenv("VQ_DATADIR", std::filesystem::current_path().c_str(), 1);
  std::freopen("/dev/null", "r", stdin);
  vqfuzz::program_args({"vqrpt", "TEST"});
  vqfuzz::run_program([] { vq::companions::vqrpt("TEST"); });
  return 0;
}
