// Shared pieces of the fuzz harnesses.
//
// Every harness runs its reader the way a program does: in a private working
// directory (made once per process), with the program-wide records reset, on
// files written there from the fuzzer's bytes.  A vq::Error or a vq::Stop is
// the reader refusing the input, which is a normal outcome; anything else that
// escapes (another exception, a sanitizer report, a crash, a timeout) is a
// finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/units.hpp"

namespace vqfuzz {

// Enters the private working directory on first use and empties it on every
// later call, so that nothing of one input is seen by the next.
inline void fresh_dir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqfuzz.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::current_path(tmpl);
    static const std::string made = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return std::filesystem::path(tmpl);
  }();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

// Closes every channel and resets the records the readers fill.
inline void reset_records() {
  vq::units().close_all();
  auto& c = vq::common();
  c.mf = {};
  c.oc = {};
  c.file = {};
  c.verbose = 0;
  c.au = {};
  c.ff = {};
  c.pario = {};
  c.fit_size = {};
  c.eval_size = {};
}

inline void put(const std::string& name, std::string_view text) {
  std::ofstream(name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into up to n parts (the last takes the rest).
inline std::vector<std::string_view> split(std::string_view text, std::size_t n) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < n) {
    const auto at = text.find('\0');
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  parts.resize(n);
  return parts;
}

// The command line a program sees (argument 0 the program's name).
inline void program_args(std::initializer_list<const char*> args) {
  const std::vector<const char*> argv(args);
  vq::set_command_line(int(argv.size()), argv.data());
}

// The start of every input of a harness that runs a program: the data
// directory for the readers that open the databank, a fresh working
// directory and the program-wide records reset.
inline void start_input() {
  static const bool env = [] { return ::setenv("VQ_DATADIR", VQ_FUZZ_DATADIR, 1) == 0; }();
  (void)env;
  fresh_dir();
  reset_records();
}

// text cut at NUL bytes into the named files (the last takes the rest).
inline void put_parts(std::string_view text, std::initializer_list<const char*> names) {
  const auto parts = split(text, names.size());
  std::size_t i = 0;
  for (const char* name : names) put(name, parts[i++]);
}

// Runs body; the suite's own refusals end the input quietly.
template <class F>
void refusals_are_fine(F&& body) {
  try {
    body();
  } catch (const vq::Error&) {
  } catch (const vq::Stop&) {
  }
}

// A program run on the files written: refusals are fine, and whatever the
// program left open is closed without completing any result.
template <class F>
void run_program(F&& body) {
  refusals_are_fine(std::forward<F>(body));
  vq::units().abandon_all();
}

// Copies the files of a fixture directory of the tests
// (tests/fixtures/<dir>) into the working directory: the fixed inputs of a
// harness that fuzzes one file of a program.
inline void put_fixture(const char* dir) {
  const std::filesystem::path from = std::filesystem::path(VQ_FUZZ_FIXTURES) / dir;
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (e.is_regular_file() && e.path().extension() != ".sh")
      std::filesystem::copy_file(e.path(), e.path().filename(), std::filesystem::copy_options::overwrite_existing);
}

// Keeps the lines of a file before the first that holds marker and puts
// tail in place of the rest (a program section of a fixture's vq.mas).
inline void replace_from(const std::string& file, std::string_view marker, std::string_view tail) {
  std::string text;
  {
    std::ifstream in(file);
    for (std::string l; std::getline(in, l) && l.find(marker) == std::string::npos;) text += l + "\n";
  }
  put(file, text + std::string(tail));
}

}  // namespace vqfuzz
