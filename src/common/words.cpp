// Word splitting and fixed-width reads of one word.
#include "common/words.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"

namespace vq {

// For "a,,b c" the starts are 1, 3, 4, 6 and the lengths 1, 0, 1, 1: the first comma ends a, the
// second stands as an empty word.
void parse(std::string_view line, int& count, std::vector<int>& start, std::vector<int>& length, int max) {
  count = 0;
  start.clear();
  length.clear();
  std::size_t pos = 0;
  while (count < max) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    int len = 0;
    const std::size_t first = pos;
    if (line[pos] == ',') {
      ++pos;
    } else {
      while (pos < line.size() && !is_blank(line[pos]) && line[pos] != ',') ++pos;
      len = int(pos - first);
      // Only a comma touching the word is taken here; in "a ,b" the blank comes first, so the
      // comma becomes an empty word of its own.
      if (pos < line.size() && line[pos] == ',') ++pos;
    }
    start.push_back(int(first) + 1);
    // The cap keeps the length below the 100 that aformt and iformt refuse, so a longer word is
    // read by its first 99 characters.
    length.push_back(std::min(len, 99));
    ++count;
  }
}

void aformt(std::string_view line, int start, int length, std::string& out, int& status) {
  out.clear();
  status = 0;
  if (length == 0) return;
  if (length >= 100 || start < 1 || std::size_t(start - 1) >= line.size()) {
    status = 1;
    return;
  }
  out = std::string(line.substr(std::size_t(start - 1), std::size_t(length)));
}

void iformt(std::string_view line, int start, int length, int& value, int& error) {
  error = 0;
  value = 0;
  if (length == 0) return;
  if (length >= 100 || length < 0 || start < 1 || std::size_t(start - 1) >= line.size()) {
    error = 1;
    return;
  }
  // The line is passed on uncut from the start column; the width in the format, such as (i4),
  // bounds the read.
  const std::string fmt = "(i" + std::to_string(length) + ")";
  try {
    ff::read(fmt, line.substr(std::size_t(start - 1)), value);
  } catch (const Error&) {
    value = 0;
    error = 1;
  }
}

void upcase(std::string& text) { ucstr(text); }
void locase(std::string& text) { lcstr(text); }

}  // namespace vq
