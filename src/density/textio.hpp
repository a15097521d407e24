// Screen output and fatal stop of the density model.
//
// The model writes its warnings through the suite's text output, which stays
// silent below verbosity 0.  This is the one place the density library reaches
// it, so the routines here can be pointed at the common library's vqtextio.
#pragma once

#include <string_view>

namespace vq::density {

// One screen line through the suite's text output (a single blank gives an empty line).
void textio(std::string_view line);

}  // namespace vq::density
