// Screen output of the density model (see textio.hpp).
#include "density/textio.hpp"

#include <cstdio>
#include <string>

namespace vq::density {

// Until the common library's vqtextio is linked in, write straight to the
// screen with its rules: text up to its last non-blank, at least one character.
void textio(std::string_view line) {
  const auto last = line.find_last_not_of(' ');
  const std::string text(last == std::string_view::npos ? std::string_view(" ") : line.substr(0, last + 1));
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace vq::density
