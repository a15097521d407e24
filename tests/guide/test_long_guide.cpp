// The user guide (docs/guide) as a user meets it: every page's worked example
// is taken from its Markdown and run as written in a fresh directory, with
// the built programs on PATH; it must end with status 0 and leave the files
// the page names.  The README's first command, the guide's first step and
// the list of programs are held together as well.
//
// A worked example is the one fenced block of a page whose info string is
// "sh guide-example"; the first line after it that begins with
// "Files the example writes:" names, in backquotes, the files (relative to
// the directory the example starts in) that it must leave, each non-empty.
// The figures a page quotes from its example's run are listed in comments
// "<!-- figures: FILE: 0.196 0.188 ... -->" (FILE relative to the same
// directory): each must stand in the page's text and in that file of the
// run as a whole number, sign and exponent included, so the page cannot
// drift from what the programs print.  A figure of one digit would stand
// anywhere: it is listed with the words around it, in double quotes
// ("3 CIFs loaded"), and the phrase must stand in both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path guide_dir = fs::path(VQ_SOURCE_DIR) / "docs" / "guide";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

struct Figures {
  std::string file;                  // written by the example
  std::vector<std::string> numbers;  // as the page and the file print them; a phrase without its quotes
  std::vector<bool> phrase;          // numbers[i] was quoted with its words
};

struct Example {
  int blocks = 0;       // fenced blocks marked as the worked example
  std::string script;   // the commands of the first one
  std::vector<std::string> files;  // the files it must write
  bool files_line = false;
  std::vector<Figures> figures;  // quoted from the run
  std::string text;              // the page without code blocks and comments
};

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The text with every run of white space made one blank: a phrase may wrap
// on the page and stand in fixed columns in a listing.
std::string spaced(const std::string& text) {
  std::string s;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank)
      s += c;
    else if (!s.empty() && s.back() != ' ')
      s += ' ';
  }
  return s;
}

// A figure (or a phrase) stands in a text when nothing continues its number
// on either side: before an unsigned figure no digit, point, sign or letter
// (0.32 is not -0.32 nor E0.32), before a signed one no point or letter;
// after it no digit, no point followed by a digit, no letter (-0.3217 is not
// -0.3217E+01) and no bracketed s.u. (1.35 is not 1.35(2)).
bool quotes(const std::string& text, const std::string& figure) {
  if (figure.empty()) return false;
  for (std::size_t at = text.find(figure); at != std::string::npos; at = text.find(figure, at + 1)) {
    const char first = figure.front(), last = figure.back();
    if (at > 0) {
      const char c = text[at - 1];
      if ((digit(first) || first == '.') && (digit(c) || c == '.' || c == '-' || c == '+' || letter(c))) continue;
      // A digit before a sign ends the number before it: fields that touch.
      if ((first == '-' || first == '+') && (c == '.' || letter(c))) continue;
    }
    const std::size_t end = at + figure.size();
    if (end < text.size() && (digit(last) || last == '.' || last == ')')) {
      const char c = text[end];
      const bool more = end + 1 < text.size() && digit(text[end + 1]);
      if (digit(c) || letter(c) || (c == '.' && more) || (c == '(' && more)) continue;
    }
    return true;
  }
  return false;
}

// The worked example of a page: its marked block and the files line after it.
Example read_example(const std::string& page) {
  Example ex;
  const std::vector<std::string> ls = lines_of(page);
  const std::regex opening(R"(^```+\s*sh\s+guide-example\s*$)");
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (!std::regex_match(ls[i], opening)) continue;
    ++ex.blocks;
    std::size_t j = i + 1;
    std::string body;
    for (; j < ls.size() && ls[j].rfind("```", 0) != 0; ++j) body += ls[j] + "\n";
    if (ex.blocks > 1) continue;
    ex.script = body;
    for (std::size_t k = j + 1; k < ls.size(); ++k) {
      if (ls[k].rfind("Files the example writes:", 0) != 0) continue;
      ex.files_line = true;
      const std::regex quoted("`([^`]+)`");
      for (std::sregex_iterator m(ls[k].begin(), ls[k].end(), quoted), end; m != end; ++m) ex.files.push_back((*m)[1]);
      break;
    }
  }
  // The figures comments, and the text a reader sees.
  const std::regex figures(R"(<!--\s*figures:\s*([^:\s]+):([^>]*?)-->)");
  const std::regex item(R"re("([^"]*)"|(\S+))re");
  for (std::sregex_iterator m(page.begin(), page.end(), figures), end; m != end; ++m) {
    Figures f;
    f.file = (*m)[1];
    const std::string list = (*m)[2].str();
    for (std::sregex_iterator n(list.begin(), list.end(), item), last; n != last; ++n) {
      const bool phrase = (*n)[1].matched;
      f.numbers.push_back(phrase ? spaced((*n)[1].str()) : (*n)[2].str());
      f.phrase.push_back(phrase);
    }
    ex.figures.push_back(f);
  }
  bool code = false;
  for (const std::string& l : ls) {
    if (l.rfind("```", 0) == 0) {
      code = !code;
      continue;
    }
    if (!code) ex.text += l + "\n";
  }
  ex.text = std::regex_replace(ex.text, std::regex("<!--[^>]*-->"), "");
  return ex;
}

// The program pages: every Markdown file of the guide but its README and
// the fragments (names starting with an underscore) that are merged into a
// page later.
std::vector<std::string> pages() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(guide_dir)) {
    const fs::path p = e.path();
    // Files starting with '_' are drafts of sections still to be merged into a page.
    if (p.extension() == ".md" && p.filename() != "README.md" && p.filename().string()[0] != '_')
      v.push_back(p.stem().string());
  }
  std::sort(v.begin(), v.end());
  return v;
}

class GuidePage : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "vqguide.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    if (!HasFailure()) fs::remove_all(dir_);  // a failed example's directory is kept for a look
  }
  fs::path old_, dir_;
};

TEST_P(GuidePage, WorkedExampleRunsAsWritten) {
  const std::string name = GetParam();
  const Example ex = read_example(slurp(guide_dir / (name + ".md")));
  ASSERT_EQ(ex.blocks, 1) << name << ".md: one block marked ```sh guide-example expected";
  ASSERT_TRUE(ex.files_line) << name << ".md: no line \"Files the example writes:\" after the example";
  ASSERT_FALSE(ex.files.empty()) << name << ".md: the files line names no file";

  // The environment the guide's README tells a user to set.
  const std::string path = std::string(VQ_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  ::setenv("VQ_TOP", VQ_SOURCE_DIR, 1);
  ::setenv("VQ_BIN", VQ_BIN_DIR, 1);  // tools/example.sh takes the programs of this build
  // The pages run side by side under ctest: one thread each keeps vqfit's
  // threads from crowding the cores (the results do not depend on it).
  ::setenv("OMP_NUM_THREADS", "1", 1);
  std::ofstream(dir_ / ".guide-example.sh") << ex.script;

  const vq::ProcessStatus st =
      vq::run_process("/bin/bash", {"-eo", "pipefail", ".guide-example.sh"}, {"/dev/null", ".guide-example.log"});
  ASSERT_EQ(st.status, 0) << name << ".md: the example ended with " << vq::describe(st) << " in " << dir_.string()
                          << "\n" << slurp(dir_ / ".guide-example.log");
  for (const std::string& f : ex.files) {
    EXPECT_TRUE(fs::is_regular_file(dir_ / f) && fs::file_size(dir_ / f) > 0)
        << name << ".md: the example wrote no file " << f << " (in " << dir_.string() << ")";
  }
  for (const Figures& f : ex.figures) {
    ASSERT_FALSE(f.numbers.empty()) << name << ".md: a figures comment for " << f.file << " lists no figure";
    const std::string out = slurp(dir_ / f.file);
    ASSERT_FALSE(out.empty()) << name << ".md: the example wrote no file " << f.file << " (in " << dir_.string() << ")";
    const std::string text_spaced = spaced(ex.text), out_spaced = spaced(out);
    for (std::size_t i = 0; i < f.numbers.size(); ++i) {
      const std::string& n = f.numbers[i];
      if (!f.phrase[i]) {
        EXPECT_GT(std::count_if(n.begin(), n.end(), digit), 1)
            << name << ".md lists the figure " << n << ", which would stand anywhere in a file: list it with the "
            << "words around it, in double quotes";
        EXPECT_TRUE(quotes(ex.text, n)) << name << ".md lists the figure " << n << " but its text does not quote it";
        EXPECT_TRUE(quotes(out, n)) << name << ".md quotes " << n << ", which the example's " << f.file
                                    << " does not hold (in " << dir_.string() << ")";
      } else {
        EXPECT_TRUE(std::any_of(n.begin(), n.end(), digit)) << name << ".md lists the phrase \"" << n << "\", no figure";
        EXPECT_TRUE(quotes(text_spaced, n)) << name << ".md lists \"" << n << "\" but its text does not quote it";
        EXPECT_TRUE(quotes(out_spaced, n)) << name << ".md quotes \"" << n << "\", which the example's " << f.file
                                           << " does not hold (in " << dir_.string() << ")";
      }
    }
  }
}

// A listed figure matches only a number of the same sign and whole form.
TEST(GuideFigures, MatchOnlyTheWholeNumber) {
  struct Case {
    std::string text, figure;
    bool found;
  };
  const std::vector<Case> cases = {
      {"  -0.3217203200E+01", "-0.3217203200E+01", true},
      {"  -0.3217203200E+01", "0.3217203200E+01", false},   // the sign
      {"  -0.3217203200E+01", "-0.3217203200", false},      // the exponent
      {"0.1234E+00-0.3217203200E+01", "-0.3217203200E+01", true},  // fields that touch
      {"0.1234E+00-0.3217203200E+01", "0.1234E+00", true},
      {"R(F^2) 11.68 %.", "11.68", true},
      {"R(F^2) 11.685 and 211.68", "11.68", false},
      {" 1.3526(19) A", "1.3526(19)", true},
      {" 1.3526(19) A", "1.3526", false},                   // the s.u. belongs to it
      {"C14 and N(14)", "14", true},                        // in brackets it stands alone
      {"C14 and 14th", "14", false},
      {"  13 CIFs loaded", "3 CIFs loaded", false},
      {"  3 CIFs loaded", "3 CIFs loaded", true},
  };
  for (const Case& c : cases) EXPECT_EQ(quotes(c.text, c.figure), c.found) << c.figure << " in '" << c.text << "'";
  EXPECT_EQ(spaced(" 3  CIFs\n   loaded "), "3 CIFs loaded ");
}

INSTANTIATE_TEST_SUITE_P(Guide, GuidePage, ::testing::ValuesIn(pages()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The main command of the README is the first step of the guide, and it
// builds the programs only (the test command builds the tests).
TEST(GuideReadme, MainCommandIsTheGuidesFirstStep) {
  const std::vector<std::string> readme = lines_of(slurp(fs::path(VQ_SOURCE_DIR) / "README.md"));
  std::string main_command;
  for (const std::string& l : readme) {
    if (l.rfind("    tools/deps.sh", 0) == 0) {
      main_command = l.substr(4);
      break;
    }
  }
  ASSERT_FALSE(main_command.empty()) << "README.md: no indented command line starting with tools/deps.sh";
  EXPECT_NE(main_command.find("-DVQ_BUILD_TESTS=OFF"), std::string::npos) << main_command;
  EXPECT_NE(slurp(guide_dir / "README.md").find(main_command), std::string::npos)
      << "docs/guide/README.md does not show the README's command: " << main_command;
  EXPECT_NE(slurp(fs::path(VQ_SOURCE_DIR) / "README.md").find("docs/guide/README.md"), std::string::npos);
}

// Every program the build makes has its page, or is named in the guide's
// README as one whose page follows.
TEST(GuideReadme, EveryProgramHasItsPage) {
  const std::string index = slurp(guide_dir / "README.md");
  const std::vector<std::string> have = pages();
  const std::set<std::string> paged(have.begin(), have.end());
  for (const auto& e : fs::directory_iterator(VQ_BIN_DIR)) {
    const std::string prog = e.path().filename().string();
    if (!e.is_regular_file() || ::access(e.path().c_str(), X_OK) != 0) continue;
    if (prog.rfind("bench_", 0) == 0) continue;  // benchmark generators are no programs of the suite
    if (paged.count(prog)) {
      EXPECT_NE(index.find("(" + prog + ".md)"), std::string::npos) << "docs/guide/README.md has no link to " << prog;
      continue;
    }
    EXPECT_NE(index.find("`" + prog + "` (page follows with the program)"), std::string::npos)
        << prog << " has no page in docs/guide and is not listed as one to follow";
  }
}

}  // namespace
