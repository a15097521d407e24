// vqeval on a master file with its VQEVAL section and the model in the
// parameter file vq.inp (read through the density model with the databank
// the BANK card names).  Input: vq.mas, NUL, vq.inp.
//
// SIZE lines are taken out of the master file: they ask for the memory of
// the model by design (the size pre-pass has its harness, fuzz_size), and a
// request beyond the sanitizer's allocation limit is no fault of a reader.
#include <cctype>
#include <memory>
#include <sstream>

#include "harness.hpp"
#include "properties/eval/vqeval.hpp"

namespace {

std::string without_size_lines(std::string_view text) {
  std::string out, line;
  std::istringstream in{std::string(text)};
  while (std::getline(in, line)) {
    std::string first;
    std::istringstream(line) >> first;
    for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (first != "SIZE") out += line + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::start_input();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put("vq.mas", without_size_lines(parts[0]));
  vqfuzz::put("vq.inp", parts[1]);
  vqfuzz::program_args({"vqeval"});
  vqfuzz::run_program([] {
    auto run = std::make_unique<vq::props::Run>();
    vq::props::run_vqeval(*run);
  });
  return 0;
}
