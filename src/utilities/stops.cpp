// The normal end with a message.
#include "utilities/stops.hpp"

#include <cstring>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

namespace vq::util {

void finish(std::string_view text) {
  try {
    vqexit(text);
  } catch (const Stop&) {
  }
  throw Stop{0};
}

std::string status_text(int status) {
  std::string t = " (status " + std::to_string(status);
  // The file layer's own codes start at 1000; below are errno values.
  if (status > 0 && status < 1000) t += std::string(": ") + std::strerror(status);
  return t + ")";
}

}  // namespace vq::util
