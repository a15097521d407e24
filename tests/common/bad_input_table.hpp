// Bad-input tables of whole programs: the built program runs in the test's
// scratch directory, first once on good inputs, then on inputs with one
// fault each, every case in an emptied directory holding the good inputs
// with the damage and the good run's results.  Every damaged run must end
// with the expected status and the expected messages (on the screen or in
// the named message files), leave the good run's results and the inputs as
// they were, add no file of its own, and leave no file that holds a value
// the suite cannot read back (unreadable_value).  expect_warned runs cases
// on which the program goes on with a warning, expect_read_alike cases that
// must give the good run's results.  expect_full_disk, expect_interrupted
// and expect_read_only_directory put a program through what no input
// causes: a disk that fills, a signal at chosen moments of the run, a
// working directory it may not write to.
//
//   vqtest::ProgramRun p{"vqsta", {"r.hkl"}, {{"vq.mas", mas}, {"r.hkl", hkl}}, {"vq_sta.out"}};
//   vqtest::expect_refused(p, {{"binary file", {{"r.hkl", vqtest::binary(3000)}}, {}, {"r.hkl, line 1"}}});
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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
  std::string input;                          // standard input (answers to its questions)
  // The run's listings (among the protocols): after a failed run each is the
  // earlier one, complete, or ends saying that the run stopped, and why.
  std::set<std::string> listings;
  // Files that the program refuses to find at its start or removes then (an
  // earlier one is not laid out for it, and a failed run may leave none).
  std::set<std::string> fresh;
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
inline RunResult run_in_place(const ProgramRun& p, RunOptions opt = {}) {
  opt.input = p.input;
  return run_program(p.program.find('/') == std::string::npos ? std::string(VQ_BIN_DIR) + "/" + p.program : p.program,
                     p.args, opt);
}

namespace detail {

// The good run in an emptied directory: its results, or nothing (a
// failure) when it does not end with status 0.
inline std::optional<std::map<std::string, std::string>> good_results(const ProgramRun& p) {
  clear_directory();
  for (const auto& [name, text] : p.inputs) spill(name, text);
  const RunResult good = run_in_place(p);
  EXPECT_EQ(good.status, 0) << p.program << ": the good run\n" << good.out;
  if (good.status != 0) return std::nullopt;
  return results(p);
}

// The run of case c: the good inputs with its damage, and its command line.
inline ProgramRun case_run(const ProgramRun& p, const BadInput& c) {
  ProgramRun run = p;
  run.inputs = case_inputs(p, c);
  if (c.args) run.args = *c.args;
  return run;
}

// Every message of the case on the screen or in one of the program's
// message files.
inline void expect_said(const ProgramRun& p, const BadInput& c, const RunResult& r) {
  std::string said = r.out;
  for (const auto& f : p.message_files) said += "\n" + slurp(f);
  for (const auto& m : c.messages) EXPECT_NE(said.find(m), std::string::npos) << m << "\n" << said;
}

}  // namespace detail

// One good run for the table, then each case in an emptied working
// directory holding the damaged inputs and the good run's results.
inline void expect_refused(const ProgramRun& p, const std::vector<BadInput>& cases) {
  const auto good = detail::good_results(p);
  if (!good) return;
  const auto& before = *good;
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    const ProgramRun damaged = detail::case_run(p, c);
    for (const auto& [name, text] : before) detail::spill(name, text);
    for (const auto& [name, text] : damaged.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(damaged);
    EXPECT_EQ(r.status, p.status) << r.out;
    detail::expect_said(p, c, r);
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
    const ProgramRun run = detail::case_run(p, c);
    for (const auto& [name, text] : run.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(run);
    EXPECT_EQ(r.status, 0) << r.out;
    detail::expect_said(p, c, r);
    detail::expect_readable(run.inputs, c.messages);
  }
}

// Inputs written otherwise that must read as the good ones (other line
// ends, a byte-order mark): each case in an emptied directory ends with
// status 0 and leaves the very results of the good run.
inline void expect_read_alike(const ProgramRun& p, const std::vector<BadInput>& cases) {
  const auto good = detail::good_results(p);
  if (!good) return;
  const auto& before = *good;
  for (const BadInput& c : cases) {
    SCOPED_TRACE(p.program + ": " + c.name);
    detail::clear_directory();
    const ProgramRun run = detail::case_run(p, c);
    for (const auto& [name, text] : run.inputs) detail::spill(name, text);
    const RunResult r = run_in_place(run);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(detail::changes(before, detail::results(run)), "") << "the results differ from the good run's";
  }
}

// ---- a full disk, signals, a read-only directory -------------------------------
//
// Each case runs in an emptied directory holding the inputs and, for every
// file the good run wrote, an earlier one ("an earlier run's <name>").  After
// a run that fails (status 1) or is interrupted (status 128 + the signal),
// every such file is the earlier one or complete from this run (as many
// lines as the good run's, its last line alike but for its digits; a binary
// file of the good run's size); a listing (protocol) may instead end saying
// the run stopped; a protocol the program deletes at its start may be gone;
// no other file is there (no temporary) and the inputs are as they were.

// The sanitizer settings of a program that has a library preloaded (the
// library comes before the sanitizer's run-time, which is then not first).
inline std::string asan_options() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string(given != nullptr && *given != '\0' ? std::string(given) + ":" : "") + "verify_asan_link_order=0";
}

namespace detail {

inline std::string earlier(const std::string& name) { return "an earlier run's " + name + "\n"; }

inline std::string short_name(const std::string& program) {
  return std::filesystem::path(program).filename().string();
}

inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline std::string last_text_line(const std::string& text) {
  const std::vector<std::string> lines = text_lines(text);
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (l->find_first_not_of(" \r\t") != std::string::npos) return *l;
  return "";
}

// A line with its digits made alike (times, counts and values of a run).
inline std::string shape(std::string line) {
  for (char& c : line)
    if (std::isdigit(static_cast<unsigned char>(c))) c = '#';
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// text is a whole file of the kind the good run wrote: a text file that
// ends as the good run's does (it may hold fewer cycles, say), a binary one
// of its size.
inline bool complete_like(const std::string& text, const std::string& good) {
  if (good.find('\0') != std::string::npos) return text.size() == good.size();
  return !text.empty() && text.back() == '\n' && shape(last_text_line(text)) == shape(last_text_line(good));
}

// A listing that ends saying the run stopped, and why.
inline bool says_it_stopped(const std::string& text) {
  const std::vector<std::string> lines = text_lines(text);
  int seen = 0;
  for (auto l = lines.rbegin(); l != lines.rend() && seen < 3; ++l) {
    if (l->find_first_not_of(' ') == std::string::npos) continue;
    ++seen;
    if (l->find("The run stopped") != std::string::npos || l->find("File too large") != std::string::npos) return true;
  }
  return false;
}

// The earlier results and the inputs in an emptied directory.
inline void lay_out(const ProgramRun& p, const std::map<std::string, std::string>& good) {
  clear_directory();
  for (const auto& [name, text] : good)
    if (!p.fresh.count(name)) spill(name, earlier(name));
  for (const auto& [name, text] : p.inputs) spill(name, text);
}

inline void expect_kept_or_complete(const ProgramRun& p, const std::map<std::string, std::string>& good) {
  for (const auto& [name, text] : good) {
    const bool protocol = p.protocols.count(name) != 0;
    const bool listing = p.listings.count(name) != 0;
    if (protocol && !listing) continue;  // rewritten by every run
    if (!std::filesystem::exists(name)) {
      EXPECT_TRUE((protocol && !listing) || p.fresh.count(name)) << name << " is lost";
      continue;
    }
    const std::string now = slurp(name);
    if (now == earlier(name) || complete_like(now, text)) continue;
    EXPECT_TRUE(listing && says_it_stopped(now))
        << name << " is neither the earlier file nor complete:\n"
        << now.substr(now.size() > 2000 ? now.size() - 2000 : 0);
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    EXPECT_TRUE(good.count(f) || p.inputs.count(f) || p.protocols.count(f)) << f << " is left";
  }
  // An input that the good run rewrote (vqsite's absorption table) is as it
  // was or as the good run left it.
  for (const auto& [name, text] : p.inputs) {
    if (p.consumed.count(name)) continue;
    const std::string now = slurp(name);
    EXPECT_TRUE(now == text || (good.count(name) && complete_like(now, good.at(name)))) << name << " changed";
  }
}

// The good run: its files, and how many records it wrote and files it
// renamed (counted by the preloaded library `shim`, "" when there is none).
struct GoodRun {
  std::map<std::string, std::string> files;
  long writes = 0, renames = 0;
};

inline GoodRun good_run(const ProgramRun& p, const std::string& shim, const std::string& counted) {
  clear_directory();
  for (const auto& [name, text] : p.inputs) spill(name, text);
  const std::string counts = std::filesystem::current_path().string() + ".counts";
  std::filesystem::remove(counts);
  RunOptions opt;
  if (!shim.empty()) opt.env = {{"LD_PRELOAD", shim}, {"VQ_SHIM_COUNTS", counts}, {"ASAN_OPTIONS", asan_options()}};
  const RunResult r = run_in_place(p, opt);
  EXPECT_EQ(r.status, 0) << p.program << ": the good run\n" << r.out;
  GoodRun g;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    if (!p.inputs.count(f) || slurp(e.path()) != p.inputs.at(f)) g.files[f] = slurp(e.path());
  }
  std::istringstream in(slurp(counts));
  for (std::string name; in >> name;) {
    long w = 0, n = 0;
    in >> w >> n;
    if (name == counted) g.writes += w, g.renames += n;
  }
  std::filesystem::remove(counts);
  return g;
}

}  // namespace detail

// A disk that fills as the program writes (each file limited in size, at
// half the largest and at half the smallest file the good run writes, or at
// the limits given): the run ends with status 1 and says on the screen which
// file could not be written and why; nothing is lost or half-written.  in,
// shim: the disk fills for that program of the run alone (one that the run
// starts, or the run's program itself without those it starts), through the
// preloaded library shim.
inline void expect_full_disk(const ProgramRun& p, std::set<long long> limits = {}, const std::string& in = "",
                             const std::string& shim = "") {
  const detail::GoodRun good = detail::good_run(p, "", "");
  ASSERT_FALSE(good.files.empty()) << p.program << " writes nothing";
  std::size_t small = SIZE_MAX, large = 0;
  for (const auto& [name, text] : good.files) {
    if (text.empty()) continue;
    small = std::min(small, text.size());
    large = std::max(large, text.size());
  }
  if (limits.empty()) limits = {(long long)(large / 2), (long long)(small / 2)};
  for (const long long limit : limits) {
    SCOPED_TRACE(p.program + ": files " + (in.empty() ? "" : "of " + in + " ") + "limited to " + std::to_string(limit) +
                 " bytes");
    detail::lay_out(p, good.files);
    RunOptions opt;
    opt.screen_pipe = true;
    if (in.empty()) {
      opt.file_size_limit = limit;
    } else {
      opt.env = {{"LD_PRELOAD", shim}, {"ASAN_OPTIONS", asan_options()}, {"VQ_SHIM_FSIZE", std::to_string(limit)},
                 {"VQ_SHIM_PROGRAM", in}};
    }
    const RunResult r = run_in_place(p, opt);
    EXPECT_EQ(r.status, 1) << r.out;
    bool named = false;
    for (const std::string& line : detail::text_lines(r.out)) {
      if (line.find("File too large") == std::string::npos) continue;
      for (const auto& [name, text] : good.files) named = named || line.find(name) != std::string::npos;
      // a work file of the run, or a scratch file
      named = named || line.find("the file ") != std::string::npos || line.find("scratch file") != std::string::npos;
    }
    EXPECT_TRUE(named) << "no message names the file that could not be written:\n" << r.out;
    detail::expect_kept_or_complete(p, good.files);
  }
}

// Where a signal is sent: in the program `in` (default the one run), before
// its n-th record written to a file or its n-th rename, to itself or to the
// program that started it.
struct SignalMoment {
  bool rename = false;
  long at = 1;
};

// SIGHUP, SIGINT and SIGTERM in turn at moments of the run (half-way
// through its records, and before its first, middle and last rename, which
// put its results in place), sent by the preloaded library shim: the run
// ends with status 128 + the signal, each result complete from this run or
// untouched, no temporary left.  in, to_parent: the program of the run that
// sends it (a program the one run starts), to itself or to its parent.
inline void expect_interrupted(const ProgramRun& p, const std::string& shim, const std::string& in = "",
                               bool to_parent = false) {
  const std::string sender = in.empty() ? detail::short_name(p.program) : in;
  const detail::GoodRun good = detail::good_run(p, shim, sender);
  std::vector<SignalMoment> moments;
  if (good.writes > 1) moments.push_back({false, good.writes / 2});
  for (const long k : std::set<long>{1, good.renames / 2 + 1, good.renames})
    if (k >= 1 && k <= good.renames) moments.push_back({true, k});
  ASSERT_FALSE(moments.empty()) << sender << " neither writes nor renames a file";
  const int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const int sig = signals[i % 3];
    const SignalMoment& m = moments[i];
    SCOPED_TRACE(p.program + ": signal " + std::to_string(sig) + " from " + sender + " before its " + (m.rename ? "rename " : "write ") +
                 std::to_string(m.at) + " (of " + std::to_string(m.rename ? good.renames : good.writes) + ")");
    detail::lay_out(p, good.files);
    RunOptions opt;
    opt.env = {{"LD_PRELOAD", shim},
               {"ASAN_OPTIONS", asan_options()},
               {"VQ_SHIM_SIGNAL", std::to_string(sig)},
               {"VQ_SHIM_EVENT", m.rename ? "rename" : "write"},
               {"VQ_SHIM_AT", std::to_string(m.at)},
               {"VQ_SHIM_PROGRAM", sender},
               {"VQ_SHIM_TARGET", to_parent ? "parent" : "self"}};
    const RunResult r = run_in_place(p, opt);
    EXPECT_EQ(r.status, 128 + sig) << r.out;
    detail::expect_kept_or_complete(p, good.files);
  }
}

// A working directory that may not be written (its inputs read-only too):
// the inputs are read, and the run ends with status 1 saying that the
// directory (or a file) cannot be written; nothing changes.  Skipped where
// the test runs with rights that such a directory does not stop.
inline void expect_read_only_directory(const ProgramRun& p) {
  namespace fs = std::filesystem;
  detail::clear_directory();
  for (const auto& [name, text] : p.inputs) {
    detail::spill(name, text);
    fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const fs::perms dir = fs::status(".").permissions();
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  RunOptions opt;
  opt.permissions_bind = true;
  const RunResult probe = run_program("/usr/bin/touch", {"probe"}, opt);
  const RunResult r = probe.status == 0 ? RunResult{} : run_in_place(p, opt);
  fs::permissions(".", dir);
  for (const auto& [name, text] : p.inputs) fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
  if (probe.status == 0) GTEST_SKIP() << "a directory without write permission does not stop this test's programs";
  SCOPED_TRACE(p.program + ": a read-only working directory");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("cannot be written"), std::string::npos) << r.out;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    EXPECT_TRUE(p.inputs.count(f)) << f << " is left";
  }
  for (const auto& [name, text] : p.inputs) EXPECT_TRUE(detail::slurp(name) == text) << name << " changed";
}

}  // namespace vqtest
