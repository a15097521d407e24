// vqrev: the suite's version text, on the screen or into a named file.
#pragma once

#include <string>

namespace vq::companions {

// The version line: the version text in a 40-character field.
std::string version_line();

// True when the file does not exist, is empty, or holds nothing but one
// version line: the only files vqrev replaces.
bool replaceable_by_version(const std::string& file);

// The program: arg is the first command-line argument ("" when absent).
// Returns the exit status.
int vqrev(const std::string& arg);

}  // namespace vq::companions
