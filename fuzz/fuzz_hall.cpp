// The Hall-symbol parser, group generation and special positions.
#include "harness.hpp"
#include "spacegroup/getspec.hpp"

// A symbol that leaves gsperror nonzero stops here. Otherwise the counts of operations and special
// positions bound walks that start at 1, and two fixed points are tried last.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vqfuzz::as_text(data, size);
  vqfuzz::refusals_are_fine([&] {
    vq::sg::GetSpec g;
    g.gsphall(text);
    if (g.gsperror() != 0) return;
    for (int n = 1; n <= g.gspnsym(); ++n) g.gspsymxyz(n);
    const int nsp = g.gspnspecpos();
    for (int n = 1; n <= nsp; ++n) g.gspspecpos(n);
    g.gspxaltno({0.0, 0.0, 0.0}, 0);
    g.gspnaltno({0.25, 0.25, 0.25}, 0);
  });
  return 0;
}
