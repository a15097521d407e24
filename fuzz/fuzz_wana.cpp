// vqwana on a master file with its VQWAV section, a wavefunction file (the
// AIMPAC form, or the Slater-type Molden form when the section says *STO)
// and a reflection list file; the seeds' sections name them w.wfn and
// refl.lst.  Input: vq.mas, NUL, w.wfn, NUL, refl.lst.
#include "harness.hpp"
#include "wavefunction/vqwana.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  vqfuzz::put_parts(vqfuzz::as_text(data, size), {"vq.mas", "w.wfn", "refl.lst"});
  vqfuzz::program_args({"vqwana"});
  vqfuzz::run_program([] { vq::wave::vqwana(); });
  return 0;
}
