// The symmetry cards: every line of the input through the SYMM card parser,
// then the input as a master file's general part through LATT/SYMM expansion.
#include "common/getsym.hpp"
#include "common/loadmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vqfuzz::as_text(data, size);
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  vqfuzz::refusals_are_fine([&] {
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto at = rest.find('\n');
      std::vector<vq::SymOp> ops;
      vq::symcrd(rest.substr(0, at), ops);
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
  });
  vqfuzz::put("vq.mas", text);
  for (bool image : {true, false}) {
    vqfuzz::reset_records();
    vqfuzz::refusals_are_fine([&] {
      if (vq::vqopen(20, "list.out", "UNKNOWN", "FORMATTED", 0) != 0) return;
      if (image) {
        int found = 0;
        if (vq::loadmf(20, 0, "NONE", found) != 0) return;
        vq::xgetsym(0, 20);
      } else {
        if (vq::vqopen(21, "vq.mas", "OLD", "FORMATTED", 0) != 0) return;
        vq::xgetsym(21, 20, 48);
      }
    });
  }
  return 0;
}
