// vqano: its two arguments and the cross-section file Xsect_n.dat (read
// from the data directory, here the working directory).  Input: a line
// "<element> <wavelength>", NEWLINE, Xsect_n.dat.
#include "harness.hpp"
#include "setup/front/vqano.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  static const bool env = [] { return ::setenv("VQ_DATADIR", std::filesystem::current_path().c_str(), 1) == 0; }();
  (void)env;
  std::string_view text = vqfuzz::as_text(data, size);
  const std::size_t nl = text.find('\n');
  const std::string_view head = text.substr(0, nl);
  vqfuzz::put("Xsect_n.dat", nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1));
  std::vector<std::string> args;
  const std::size_t blank = head.find(' ');
  args.emplace_back(head.substr(0, blank));
  if (blank != std::string_view::npos) args.emplace_back(head.substr(blank + 1));
  vqfuzz::refusals_are_fine([&] { vq::front::vqano(args); });
  return 0;
}
