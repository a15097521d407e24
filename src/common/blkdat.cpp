// The program-wide records and the command line.
#include "common/blkdat.hpp"

#include <fstream>
#include <iterator>

namespace vq {

// The shared state is a function-local static, built on the first call, so code running during
// static initialisation can already use it. Arguments are copied in by set_command_line or else
// read from the process on the first getarg or nargs, after which args_set prevents another
// reading.
Common& common() {
  static Common c;
  return c;
}

Units& units() { return common().units; }

void set_command_line(int argc, const char* const* argv) {
  Common& c = common();
  c.args.assign(argv, argv + argc);
  c.args_set = true;
}

namespace {

const std::vector<std::string>& args() {
  Common& c = common();
  if (!c.args_set) {
    // The arguments as the kernel holds them, NUL-separated.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    c.args.clear();
    std::string cur;
    for (char ch : all) {
      if (ch == '\0') {
        c.args.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(ch);
      }
    }
    // Text after the last NUL still counts as an argument.
    if (!cur.empty()) c.args.push_back(cur);
    c.args_set = true;
  }
  return c.args;
}

}  // namespace

std::string getarg(int i) {
  const auto& a = args();
  return i >= 0 && std::size_t(i) < a.size() ? a[std::size_t(i)] : std::string();
}

int nargs() {
  const auto& a = args();
  // Argument 0 is left out, so three stored strings give 2.
  return a.empty() ? 0 : int(a.size()) - 1;
}

}  // namespace vq
