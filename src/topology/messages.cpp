// Messages, CPU-time lines, stops and the token reader of the topology program.
#include "topology/messages.hpp"

#include <ctime>
#include <string>

#include "common/error.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::topology {

namespace {

constexpr const char* kForms[3][2] = {
    {"(/' ERROR *** ',A,' *** ',A)", "(/' ERROR *** ',A,' *** ',A,I10)"},
    {"(/' WARNING *** ',A,' *** ',A)", "(/' WARNING *** ',A,' *** ',A,I10)"},
    {"(/' INFO *** ',A,' *** ',A)", "(/' INFO *** ',A,' *** ',A,I10)"},
};

int form_of(int level) { return level == 0 ? 0 : level == 1 ? 1 : 2; }

}  // namespace

void erra(int level, std::string_view tag, std::string_view message) {
  vq::write(kListing, kForms[form_of(level)][0], std::string(tag), std::string(message));
  if (level != 0) return;
  // With a listing file the screen channel writes to it: the stop is shown
  // on the terminal too.
  vq::vqterminal(vq::ff::format(kForms[0][0], std::string(tag), std::string(message)));
  stoppe();
}

void erri(int level, int value, std::string_view tag, std::string_view message) {
  vq::write(kListing, kForms[form_of(level)][1], std::string(tag), std::string(message), value);
  if (level != 0) return;
  vq::vqterminal(vq::ff::format(kForms[0][1], std::string(tag), std::string(message), value));
  stoppe();
}

void timcpu(std::string_view label) {
  // Single precision, as the line has always shown it.
  const float seconds = float(double(std::clock()) / CLOCKS_PER_SEC);
  vq::write(kListing, "(/1X,49('T'),1X,A,' CPU',F12.3)", std::string(label), seconds);
}

void stoppe() {
  timcpu("ERR     ");
  throw vq::Stop{1};
}

void stoppp(int status) {
  timcpu("END     ");
  throw vq::Stop{status};
}

void read_char(std::string_view line, int n, int& start, int& end) {
  start = 0;
  end = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  int count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t first = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (++count < n) continue;
    start = first == 0 ? 2 : int(first) + 1;
    // The last column of the token, 1-based; columns from 100 on are not scanned.
    if (i <= 99) end = int(i);
    return;
  }
}

}  // namespace vq::topology
