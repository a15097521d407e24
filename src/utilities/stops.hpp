// The normal end of a utility that closes with a message, as the fatal stop
// shows its own (a blank line, the text, a blank line), with status 0; and
// the reason of a failed file operation and the quoted input line of the
// stops.
#pragma once

#include <string>
#include <string_view>

namespace vq::util {

[[noreturn]] void finish(std::string_view text);

// " (status n: reason)" for the status of a failed open, write or close
// (an errno value or one of the file layer's codes).
std::string status_text(int status);

}  // namespace vq::util
