// The logical-line reader: comments, continuations, control bytes and long
// records, read to the end of the file with a short and the standard field.
#include "common/fileio.hpp"
#include "common/strtools.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  vqfuzz::put("lines.txt", vqfuzz::as_text(data, size));
  for (const std::size_t field : {std::size_t(255), std::size_t(7)}) {
    vqfuzz::refusals_are_fine([&] {
      if (vq::vqopen(30, "lines.txt", "OLD", "FORMATTED", 0) != 0) return;
      std::string line;
      int eof = 0;
      for (int guard = 0; guard < 100000 && eof == 0; ++guard) vq::rline(30, line, eof, field);
      // Reading past the end with eof 1 stops the program.
      vq::rline(30, line, eof, field);
    });
    vqfuzz::reset_records();
  }
  return 0;
}
