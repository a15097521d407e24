// The master file: scratch copy with INCLUDE files (editmas), sequential
// reading of the copy (readmf, srchl), the in-memory image of one section
// (loadmf1) and its key search and line readers.
// Input: vq.mas, then NUL, inc1.mas, NUL, inc2.mas.
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/units.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 3);
  vqfuzz::put("vq.mas", parts[0]);
  vqfuzz::put("inc1.mas", parts[1]);
  vqfuzz::put("inc2.mas", parts[2]);
  vqfuzz::refusals_are_fine([&] {
    vq::editmas();
    if (!vq::units().is_open(vq::vq_scratch_unit)) return;
    int eof = 0;
    for (int guard = 0; guard < 100000 && eof == 0; ++guard) vq::readmf(6, vq::vq_scratch_unit, eof);
    int rewind = 1;
    std::string line;
    eof = 0;
    vq::srchl(vq::vq_scratch_unit, "CELL", rewind, line, eof);
    for (const char* key : {"VQFIT", "VQEVAL", "VQBAS"}) {
      int found = 0;
      vq::loadmf1(6, vq::vq_scratch_unit, key, found);
      int rw = 1, notfound = 0;
      vq::srchge("SYMM", rw, 0, line, notfound);
      vq::srchsp("SIZE", rw, 0, line, notfound);
      int atend = 0;
      for (int guard = 0; guard < 1000 && atend == 0; ++guard) vq::getge(line, atend);
      vq::backge();
      atend = 0;
      for (int guard = 0; guard < 1000 && atend == 0; ++guard) vq::getsp(line, atend);
      vq::backsp();
    }
  });
  vqfuzz::refusals_are_fine([&] {
    // The image straight from vq.mas (programs without a scratch copy).
    vq::units().close_all();
    int found = 0;
    vq::loadmf(6, 0, "VQMAPS", found);
  });
  return 0;
}
