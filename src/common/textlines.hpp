// Whole text files as lists of lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq {

// The lines of the text file name, read as Units::read_line reads them
// (ends of LF, CR LF or CR alone; a UTF-8 byte-order mark at the start of
// the file skipped); nothing when it is no regular file or cannot be opened.
std::optional<std::vector<std::string>> read_text_lines(const std::string& name);

}  // namespace vq
