// The normal end of a utility that closes with a message, as the fatal stop
// shows its own (a blank line, the text, a blank line), with status 0.
#pragma once

#include <string_view>

namespace vq::util {

[[noreturn]] void finish(std::string_view text);

}  // namespace vq::util
