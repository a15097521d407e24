// The normal end with a message.
#include "utilities/stops.hpp"

#include "common/error.hpp"
#include "common/vqtextio.hpp"

namespace vq::util {

void finish(std::string_view text) {
  try {
    vqexit(text);
  } catch (const Stop&) {
  }
  throw Stop{0};
}

}  // namespace vq::util
