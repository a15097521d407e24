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
// run, so the page cannot drift from what the programs print.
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
  std::vector<std::string> numbers;  // as the page and the file print them
};

struct Example {
  int blocks = 0;       // fenced blocks marked as the worked example
  std::string script;   // the commands of the first one
  std::vector<std::string> files;  // the files it must write
  bool files_line = false;
  std::vector<Figures> figures;  // quoted from the run
  std::string text;              // the page without code blocks and comments
};

// A figure stands in a text when no digit or point continues it on either side.
bool quotes(const std::string& text, const std::string& figure) {
  for (std::size_t at = text.find(figure); at != std::string::npos; at = text.find(figure, at + 1)) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const bool before = at > 0 && (digit(text[at - 1]) || text[at - 1] == '.');
    const std::size_t end = at + figure.size();
    const bool after = end < text.size() && (digit(text[end]) || (text[end] == '.' && end + 1 < text.size() &&
                                                                   digit(text[end + 1])));
    if (!before && !after) return true;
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
  for (std::sregex_iterator m(page.begin(), page.end(), figures), end; m != end; ++m) {
    Figures f;
    f.file = (*m)[1];
    std::istringstream in((*m)[2].str());
    for (std::string n; in >> n;) f.numbers.push_back(n);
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
    for (const std::string& n : f.numbers) {
      EXPECT_TRUE(quotes(ex.text, n)) << name << ".md lists the figure " << n << " but its text does not quote it";
      EXPECT_TRUE(quotes(out, n)) << name << ".md quotes " << n << ", which the example's " << f.file
                                  << " does not hold (in " << dir_.string() << ")";
    }
  }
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
