// The readers of vqchain: the block templates made from vq.mas (its KEY
// table), the stability check of the result file vq.res and the comparison
// of its R values with those of vq.inp (vqfit itself is not run).  Input:
// vq.mas, NUL, vq.inp, NUL, vq.res.
#include "companions/chain.hpp"
#include "companions/stability.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "vq.inp", "vq.res"});
  vqfuzz::program_args({"vqchain"});
  vqfuzz::run_program([] {
    vq::companions::createmasfiles(0);
    vq::companions::archivefiles();
    if (vq::companions::rdvqpar()) vq::companions::updateinp();
  });
  return 0;
}
