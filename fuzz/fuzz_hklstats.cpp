// vqsta on a master file and one reflection file in one of the five formats
// it knows (SHELX, vq.hkl, SORTAV, FCF, CIF: told by the contents and the
// file name).  The first byte's two low bits choose the treatment of
// negative intensities (none, -z, -r, -k), the next two the file's name
// (r.hkl, r.sortav, r.fcf, r.cif).  Input: that byte, vq.mas, NUL, the
// reflection file.
#include "harness.hpp"
#include "hklstats/vqsta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const auto parts = vqfuzz::split(vqfuzz::as_text(data + 1, size - 1), 2);
  vqfuzz::put("vq.mas", parts[0]);
  static const char* const names[] = {"r.hkl", "r.sortav", "r.fcf", "r.cif"};
  const char* name = names[(choice >> 2) & 3];
  vqfuzz::put(name, parts[1]);
  vq::hklstats::Options opt;
  opt.file = name;
  opt.silent = true;
  opt.mopt = int(choice & 3) - 1;
  vqfuzz::program_args({"vqsta", name, "-silent"});
  vqfuzz::refusals_are_fine([&] { vq::hklstats::vqsta(opt); });
  vq::units().abandon_all();
  return 0;
}
