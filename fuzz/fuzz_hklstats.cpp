// vqsta on a master file and one reflection file in one of the five formats
// it knows (SHELX, vq.hkl, SORTAV, FCF, CIF: told by the contents and the
// file name).  The first byte's two low bits choose the treatment of
// negative intensities (none, -z, -r, -k), the next two the file's name
// (r.hkl, r.sortav, r.fcf, r.cif).  Input: that byte, vq.mas, NUL, the
// reflection file.
#include "harness.hpp"
#include "hklstats/vqsta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  if (size == 0) return 0;
  static const char* const names[] = {"r.hkl", "r.sortav", "r.fcf", "r.cif"};
  const std::uint8_t choice = data[0];
  const char* name = names[(choice >> 2) & 3];
  vqfuzz::put_parts(vqfuzz::as_text(data + 1, size - 1), {"vq.mas", name});
  vq::hklstats::Options opt;
  opt.file = name;
  opt.silent = true;
  opt.mopt = int(choice & 3) - 1;
  vqfuzz::program_args({"vqsta", name, "-silent"});
  vqfuzz::run_program([&] { vq::hklstats::vqsta(opt); });
  return 0;
}
