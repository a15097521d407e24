// Whole text files read and written line by line.
#include "companions/textfiles.hpp"

#include <cstring>

#include <fstream>

#include "common/strtools.hpp"
#include "common/textlines.hpp"
#include "common/units.hpp"

namespace vq::companions {

namespace {
// One fixed unit serves every write here, so write_lines must close it on each path after a
// successful open.
constexpr int text_unit = 98;
}

std::optional<std::vector<std::string>> read_lines(const std::string& file) { return read_text_lines(file); }

bool write_lines(const std::string& file, const std::vector<std::string>& lines, std::string* why) {
  OpenOptions opt;
  opt.replace = true;
  Units& u = units();
  // Sets the reason and yields false in one step; on success why keeps its old content.
  auto failed = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (const int rc = u.open(text_unit, file, opt); rc != 0)
    return failed(file + " cannot be created: " + std::strerror(rc));
  try {
    for (const std::string& l : lines) u.write_line(text_unit, l);
  } catch (const std::exception& e) {
    // The status of this close is ignored: the caller gets the reason of the failed write.
    u.close(text_unit, false);
    return failed(e.what());
  }
  // A write can still fail at the close, so success is reported only after it.
  if (const int rc = u.close(text_unit); rc != 0) return failed(completion_failure(file, text_unit, rc));
  return true;
}

bool copy_text_file(const std::string& from, const std::string& to) {
  // The source is held in memory before the target is opened, so both may be the same file.
  const auto lines = read_lines(from);
  if (!lines) return false;
  std::vector<std::string> out;
  for (const std::string& l : *lines) {
    // Lines "A", "", "B  " become "A", "B"; a source of blank lines alone gives a file without
    // lines.
    if (lenstr(l) != 0) out.push_back(trimmed(l));
  }
  return write_lines(to, out);
}

}  // namespace vq::companions
