// The files of the set-up chain that vqset reads and merges: the facts of
// the engine's vq.inp, vq.mas and vq.hkl, the merge with vqnefa's vq_new.mas
// and vq_new.inp (and reset.inc), the statistics listing vq_sta.out, the Kuhs
// table of vq.inp, and the ERROR, WARNING, disord.dat and vq_set.out reports.
// The first byte's low bit asks for pseudo symmetry.  Input: that byte,
// vq.mas, NUL, vq.inp, NUL, vq_new.mas, NUL, vq_new.inp, NUL, reset.inc, NUL,
// vq_sta.out, NUL, ERROR, NUL, WARNING, NUL, disord.dat, NUL, vq_set.out,
// NUL, vq.hkl.
#include "harness.hpp"
#include "setup/front/chainfiles.hpp"
#include "setup/front/nefamerge.hpp"
#include "setup/front/resolution.hpp"
#include "setup/front/vqset.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  if (size == 0) return 0;
  vqfuzz::put_parts(vqfuzz::as_text(data + 1, size - 1),
                    {"vq.mas", "vq.inp", "vq_new.mas", "vq_new.inp", "reset.inc", "vq_sta.out", "ERROR", "WARNING",
                     "disord.dat", "vq_set.out", "vq.hkl"});
  const bool pseudo = (data[0] & 1) != 0;
  vqfuzz::program_args({"vqset"});
  vqfuzz::run_program([&] {
    namespace f = vq::front;
    const f::ChainFacts facts = f::read_facts();
    f::getfilen();
    f::errmess("VQSET");
    f::editvqmas(pseudo, true);
    f::editvqinp();
    if (const auto listing = f::read_lines("vq_sta.out", 255)) {
      f::StaFacts sta;
      f::read_sta_listing(*listing, sta);
      f::merge_comment(sta, facts.tof, facts.kv[5]);
      f::resolution_comment(sta, facts.neutron);
    }
    f::getkuhs();
    f::printdisorder(pseudo);
    f::printwarnings();
  });
  return 0;
}
