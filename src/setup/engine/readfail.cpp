// The structure readers' stop.
#include "setup/engine/readfail.hpp"

#include "common/units.hpp"
#include "setup/engine/model.hpp"

namespace vq::setup {

void reader_fatal(const std::string& text, int lun) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (lun != 0) write_line(lun, line);
    write_line(error_channel, line);
    // Tested after the write, so the piece behind the last '\n' goes out too: "a\n" gives "a" and
    // a blank line, empty text one blank line.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Comes after the loop, so the whole reason is written before unwinding starts.
  throw ReaderFailure{};
}

}  // namespace vq::setup
