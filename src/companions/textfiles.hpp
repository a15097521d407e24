// Whole text files read and written line by line, for the refinement chain:
// a file that replaces another is written under a temporary name and renamed
// when complete.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq::companions {

// The lines of a file (without line ends); nothing when it cannot be read.
std::optional<std::vector<std::string>> read_lines(const std::string& file);

// Writes the lines to file, replacing it only when all were written; why
// (when given) gets the reason of a failure, the system's.
bool write_lines(const std::string& file, const std::vector<std::string>& lines, std::string* why = nullptr);

// Copies the non-blank lines of from to to, without trailing blanks; false
// (and to unchanged) when from cannot be read or to cannot be written.
bool copy_text_file(const std::string& from, const std::string& to);

}  // namespace vq::companions
