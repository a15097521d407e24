// Bad-input tables of whole programs: the built program runs in the test's
// scratch directory, first on good inputs, then on inputs with one fault
// each.  Every damaged run must end with the expected status and the
// expected messages (on the screen or in the named message files), leave
// the results of the good run as they were and no other file behind.
//
//   vqtest::ProgramRun p{"vqsta", {"r.hkl"}, {{"vq.mas", mas}, {"r.hkl", hkl}}, {"vq_sta.out"}};
//   vqtest::expect_refused(p, {{"binary file", {{"r.hkl", vqtest::binary(3000)}}, {}, {"r.hkl, line 1"}}});
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace vqtest {

struct ProgramRun {
  ProgramRun(std::string prog, std::vector<std::string> a, std::map<std::string, std::string> in,
             std::set<std::string> prot, std::vector<std::string> msg)
      : program(std::move(prog)), args(std::move(a)), inputs(std::move(in)), protocols(std::move(prot)),
        message_files(std::move(msg)) {}

  std::string program;                        // built program (in VQ_BIN_DIR), or a path to one
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs;  // the good inputs: name and contents
  std::set<std::string> protocols;            // files every run rewrites, failed ones too (listings, ERROR)
  std::vector<std::string> message_files;     // looked in for the messages besides the screen
  int status = 1;                             // of a damaged run
  std::set<std::string> consumed;             // inputs the program deletes once read
};

struct BadInput {
  std::string name;
  std::map<std::string, std::string> files;  // written over (or beside) the good inputs
  std::vector<std::string> removed;          // good inputs taken away
  std::vector<std::string> messages;         // each must be found
};

// Bytes of every value, as a binary file has them (a control byte first).
inline std::string binary(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b += char((i * 37 + 11) % 256);
  return b;
}

// text with the first what replaced by by (a failure when what is not there).
inline std::string replaced(std::string text, const std::string& what, const std::string& by) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

// text cut before the first what.
inline std::string cut_before(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return text.substr(0, at);
}

namespace detail {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spill(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

inline void clear_directory() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
}

// Every file of the directory that is neither an input nor a protocol.
inline std::map<std::string, std::string> results(const ProgramRun& p) {
  std::map<std::string, std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    if (!p.inputs.count(f) && !p.protocols.count(f)) r[f] = slurp(e.path());
  }
  return r;
}

// The names of the files that differ between two sets of results: changed,
// removed (-) and new (+); "" when none does.
inline std::string changes(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [name, text] : before) {
    const auto it = after.find(name);
    if (it == after.end()) out += " -" + name;
    else if (it->second != text) out += " " + name;
  }
  for (const auto& [name, text] : after)
    if (!before.count(name)) out += " +" + name;
  return out;
}

}  // namespace detail

// The run of the program on the inputs now in the directory.
inline RunResult run_in_place(const ProgramRun& p) {
  return run_program(p.program.find('/') == std::string::npos ? std::string(VQ_BIN_DIR) + "/" + p.program : p.program,
                     p.args);
}

// Each case in an emptied working directory: a good run, then the damaged one.
inline void expect_refused(const ProgramRun& p, const std::vector<BadInput>& cases) {
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    for (const auto& [name, text] : p.inputs) detail::spill(name, text);
    const RunResult good = run_in_place(p);
    ASSERT_EQ(good.status, 0) << good.out;
    const auto before = detail::results(p);
    // The inputs again (a program may delete one it has read), the damage on them.
    ProgramRun damaged = p;
    for (const auto& [name, text] : c.files) damaged.inputs[name] = text;
    for (const auto& name : c.removed) damaged.inputs.erase(name);
    for (const auto& name : c.removed) std::filesystem::remove(name);
    for (const auto& [name, text] : damaged.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(damaged);
    EXPECT_EQ(r.status, p.status) << r.out;
    std::string said = r.out;
    for (const auto& f : p.message_files) said += "\n" + detail::slurp(f);
    for (const auto& m : c.messages) EXPECT_NE(said.find(m), std::string::npos) << m << "\n" << said;
    EXPECT_EQ(detail::changes(before, detail::results(damaged)), "") << "results of the good run changed";
    // A failed run writes over none of its inputs either.
    for (const auto& [name, text] : damaged.inputs)
      if (!p.consumed.count(name)) {
        EXPECT_TRUE(detail::slurp(name) == text) << name << " changed";
      }
  }
}

}  // namespace vqtest
