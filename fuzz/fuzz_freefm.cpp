// The free-format line parser on one instruction line.
#include "common/freefm.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vqfuzz::as_text(data, size);
  vqfuzz::refusals_are_fine([&] {
    vq::ParsedLine pl;
    pl.line = std::string(text);
    vq::freefm(pl);
    double v = 0.0;
    vq::isnum(text, v);
    vq::isinf(v);
    // The shared record, as the section readers use it.
    vq::common().ff.line = std::string(text.substr(0, vq::ParsedLine::line_length));
    vq::freefm();
  });
  return 0;
}
