// Bad-input tables of whole programs: the built program runs in the test's
// scratch directory, first once on good inputs, then on inputs with one
// fault each, every case in an emptied directory holding the good inputs
// with the damage and the good run's results.  Every damaged run must end
// with the expected status and the expected messages (on the screen or in
// the named message files), leave the good run's results and the inputs as
// they were, add no file of its own, and leave no file that holds a value
// the suite cannot read back (unreadable_value).  expect_warned runs cases
// on which the program goes on with a warning, expect_read_alike cases that
// must give the good run's results.
//
//   vqtest::ProgramRun p{"vqsta", {"r.hkl"}, {{"vq.mas", mas}, {"r.hkl", hkl}}, {"vq_sta.out"}};
//   vqtest::expect_refused(p, {{"binary file", {{"r.hkl", vqtest::binary(3000)}}, {}, {"r.hkl, line 1"}}});
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
  std::optional<std::vector<std::string>> args = std::nullopt;  // a command line of its own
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

// The first value of text that no reader of the suite takes back, with its
// line number ("line 12: R-Factor******%"), or "" when there is none: a word
// NaN or Infinity (any case, signed), or a run of asterisks, which a
// formatted write leaves where a value is too wide for its field.  Not
// counted: text between double quotes (an input line a message quotes), a
// power written a**2, a**n or (2*s)**1, the stars that border a banner line
// (its first and last words), and words of stars that stand among words
// (rules, "WARNING *** MAINTOP ***") or that open a line before a heading
// ("****F(1)  Bond lengths"): a word of stars counts when a
// neighbour is a number or a sign, or when it follows a colon or an equals
// sign.
inline std::string unreadable_value(const std::string& text) {
  auto all_stars = [](const std::string& w) { return !w.empty() && w.find_first_not_of('*') == std::string::npos; };
  auto wordlike = [](const std::string& w) {
    return std::isalpha(static_cast<unsigned char>(w[0])) && w.back() != ':' && w.back() != '=';
  };
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const std::string at = "line " + std::to_string(n) + ": " + line;
    std::string t;
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      else if (!quoted) t += c;
    }
    std::vector<std::string> words;
    std::istringstream ws(t);
    for (std::string w; ws >> w;) words.push_back(w);
    const bool banner = words.size() > 1 && all_stars(words.front()) && all_stars(words.back());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      // NaN and Infinity: any piece of the word between signs of punctuation.
      std::string piece;
      for (const char c : word + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          piece += char(std::tolower(static_cast<unsigned char>(c)));
          continue;
        }
        if (piece == "nan" || piece == "inf" || piece == "infinity") return at;
        piece.clear();
      }
      if (all_stars(word)) {
        if (word.size() == 1 || (banner && (i == 0 || i + 1 == words.size()))) continue;
        const bool among_words = (i == 0 || wordlike(words[i - 1])) &&
                                 (i + 1 == words.size() || std::isalpha(static_cast<unsigned char>(words[i + 1][0])));
        if (!among_words) return at;
        continue;
      }
      for (std::size_t s = word.find("**"); s != std::string::npos; s = word.find("**", s + 1)) {
        const std::size_t end = word.find_first_not_of('*', s);
        const bool power = end == s + 2 && s > 0 &&
                           (std::isalnum(static_cast<unsigned char>(word[s - 1])) || word[s - 1] == ')') &&
                           end < word.size() && std::isalnum(static_cast<unsigned char>(word[end]));
        // Stars that open a line before a heading or a label ("****F(1)   Bond
        // lengths", "********Distances from").
        const bool heading = i == 0 && s == 0 && end < word.size() && std::isalpha(static_cast<unsigned char>(word[end]));
        if (!power && !heading) return at;
        s = end;
      }
    }
  }
  return "";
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

// The inputs of a case: the good ones with the damage.
inline std::map<std::string, std::string> case_inputs(const ProgramRun& p, const BadInput& c) {
  std::map<std::string, std::string> in = p.inputs;
  for (const auto& [name, text] : c.files) in[name] = text;
  for (const auto& name : c.removed) in.erase(name);
  return in;
}

// A line as compared with the lines of a listing: upper case, blanks
// closed up.
inline std::string squeezed(const std::string& line) {
  std::string t;
  for (const char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) t += char(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// Every file of the directory but the inputs (and their copies) holds only
// values the suite reads back.  A line that says one of the expected
// messages may quote the value at fault, and a listing may echo an input
// line that holds one.
inline void expect_readable(const std::map<std::string, std::string>& inputs, const std::vector<std::string>& said) {
  std::vector<std::string> echoes;
  std::set<std::string> copies;
  for (const auto& [name, text] : inputs) {
    copies.insert(text);
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (!unreadable_value(l).empty() && !squeezed(l).empty()) echoes.push_back(squeezed(l));
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    const std::string text = slurp(e.path());
    if (inputs.count(f) || copies.count(text)) continue;
    std::string kept;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      bool exempt = false;
      for (const auto& m : said) exempt = exempt || (!m.empty() && l.find(m) != std::string::npos);
      if (!exempt && !echoes.empty() && !unreadable_value(l).empty()) {
        const std::string sq = squeezed(l);
        for (const auto& echo : echoes) exempt = exempt || sq.find(echo) != std::string::npos;
      }
      kept += (exempt ? std::string() : l) + "\n";
    }
    EXPECT_EQ(unreadable_value(kept), "") << f;
  }
}

}  // namespace detail

// The run of the program on the inputs now in the directory.
inline RunResult run_in_place(const ProgramRun& p) {
  return run_program(p.program.find('/') == std::string::npos ? std::string(VQ_BIN_DIR) + "/" + p.program : p.program,
                     p.args);
}

// One good run for the table, then each case in an emptied working
// directory holding the damaged inputs and the good run's results.
inline void expect_refused(const ProgramRun& p, const std::vector<BadInput>& cases) {
  detail::clear_directory();
  for (const auto& [name, text] : p.inputs) detail::spill(name, text);
  const RunResult good = run_in_place(p);
  ASSERT_EQ(good.status, 0) << p.program << ": the good run\n" << good.out;
  const auto before = detail::results(p);
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    ProgramRun damaged = p;
    damaged.inputs = detail::case_inputs(p, c);
    if (c.args) damaged.args = *c.args;
    for (const auto& [name, text] : before) detail::spill(name, text);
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
    detail::expect_readable(damaged.inputs, c.messages);
  }
}

// Inputs on which the program goes on, with a warning: each case in an
// emptied directory ends with status 0, says every message, and writes
// files that hold only values the suite reads back.
inline void expect_warned(const ProgramRun& p, const std::vector<BadInput>& cases) {
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    ProgramRun run = p;
    run.inputs = detail::case_inputs(p, c);
    if (c.args) run.args = *c.args;
    for (const auto& [name, text] : run.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(run);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string said = r.out;
    for (const auto& f : p.message_files) said += "\n" + detail::slurp(f);
    for (const auto& m : c.messages) EXPECT_NE(said.find(m), std::string::npos) << m << "\n" << said;
    detail::expect_readable(run.inputs, c.messages);
  }
}

// Inputs written otherwise that must read as the good ones (other line
// ends, a byte-order mark): each case in an emptied directory ends with
// status 0 and leaves the very results of the good run.
inline void expect_read_alike(const ProgramRun& p, const std::vector<BadInput>& cases) {
  detail::clear_directory();
  for (const auto& [name, text] : p.inputs) detail::spill(name, text);
  const RunResult good = run_in_place(p);
  ASSERT_EQ(good.status, 0) << p.program << ": the good run\n" << good.out;
  const auto before = detail::results(p);
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    ProgramRun run = p;
    run.inputs = detail::case_inputs(p, c);
    if (c.args) run.args = *c.args;
    for (const auto& [name, text] : run.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(run);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(detail::changes(before, detail::results(run)), "") << "the results differ from the good run's";
  }
}

}  // namespace vqtest
