// Screen output, the fatal stop, verbosity, start-up banner and run_main.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/vqtextio.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using TextOutput = vqtest::ScratchDir;

// Sets or unsets an environment variable for the scope of a test.
class EnvVar {
public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the object; the string
  // literals used here do. A null value unsets the variable, which differs from setting it to an
  // empty string.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv, since either may invalidate the pointer
    // that getenv returned.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT. A
  // variable that was unset before is unset again, not left empty.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

// Only text closed by a newline counts as a line: "a\n\nb" gives "a" and "", and the unfinished
// "b" is dropped.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> v;
  std::size_t a = 0;
  for (std::size_t b; (b = out.find('\n', a)) != std::string::npos; a = b + 1) v.push_back(out.substr(a, b - a));
  return v;
}

TEST_F(TextOutput, TextioWritesTrimmedLinesAndRespectsVerbosity) {
  CaptureStdout();
  vq::vqtextio(" Hello   ");
  // A blank message still prints one blank, so its line is " \n" and not an empty one.
  vq::vqtextio("    ");
  vq::common().verbose = -1;
  vq::vqtextio("silent");
  EXPECT_EQ(GetCapturedStdout(), " Hello\n \n");
}

TEST_F(TextOutput, ExitPrintsBetweenBlankLinesAndStopsWithStatus1) {
  CaptureStdout();
  try {
    vq::vqexit(" * * * fatal  ");
    FAIL() << "vqexit returned";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(GetCapturedStdout(), "\n * * * fatal\n\n");

  vq::common().verbose = -1;
  CaptureStdout();
  // A negative level silences the message but not the stop itself.
  EXPECT_THROW(vq::vqexit("quiet"), vq::Stop);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(TextOutput, RunMainReportsErrorsThroughTheExitPath) {
  CaptureStdout();
  // The written return type is needed: a lambda that only throws would otherwise deduce void,
  // which gives no status.
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Error("bad value 3 in vq.mas line 2"); }), 1);
  EXPECT_EQ(GetCapturedStdout(), "\nbad value 3 in vq.mas line 2\n\n");

  vq::common().verbose = -1;
  CaptureStdout();
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Error("hidden"); }), 1);
  // A Stop carries its own status through run_main, so one with 0 ends as a success.
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Stop{0}; }), 0);
  EXPECT_EQ(vq::run_main([] { return 0; }), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(TextOutput, VerbosityFromTheEnvironment) {
  struct Case {
    const char* value;
    int level;
  };
  // Blanks around a number are accepted, but trailing text ("3x") or a value too large for an int
  // gives the default 1, not a partial result.
  for (Case c : {Case{nullptr, 1}, {"", 1}, {"abc", 1}, {"  2  ", 2}, {"-1", -1}, {"3x", 1}, {"99999999999", 1}}) {
    EnvVar env("VQ_VERBOSE_LEVEL", c.value);
    // No case expects 7, so a call that left the argument untouched would fail.
    int level = 7;
    vq::vqverbosity(level);
    EXPECT_EQ(level, c.level) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(TextOutput, DevelopSwitch) {
  {
    EnvVar env("VQ_DEVELOP", "  ");
    EXPECT_FALSE(vq::vq_develop());
  }
  {
    EnvVar env("VQ_DEVELOP", "yes");
    EXPECT_TRUE(vq::vq_develop());
  }
}

TEST_F(TextOutput, StartupWithoutDataDirectoryStopsBeforeTouchingFiles) {
  // The cast gives both list elements the type const char*; a bare nullptr beside a literal would
  // not let the list type be deduced.
  for (const char* value : {static_cast<const char*>(nullptr), "   "}) {
    EnvVar env("VQ_DATADIR", value);
    CaptureStdout();
    const int status = vq::run_main([] {
      vq::vqstartup();
      // Reached only if vqstartup returns; the empty directory checked below shows that it did
      // not.
      put("touched", "x");
      return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(GetCapturedStdout(), " Environment variable VQ_DATADIR not defined !\n");
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(TextOutput, StartupBanner) {
  EnvVar env("VQ_DATADIR", "/somewhere");
  const char* argv[] = {"/opt/suite/bin/vqfit"};
  vq::set_command_line(1, argv);
  CaptureStdout();
  vq::vqstartup();
  const auto out = lines_of(GetCapturedStdout());
  // Must be an ASSERT, as the indexing below runs up to out[13].
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(out[0], " " + std::string(66, '>'));
  EXPECT_EQ(out[1], " >>>     V Q 2 0 2 4 $Revision: 2024.1a (Dec 23 2024)$" + std::string(10, ' ') + ">>>");
  // The border starts at index 64: 24 characters of text and 40 blanks, then ">>>" makes 67.
  EXPECT_EQ(out[2], " >>>     Module -> VQFIT" + std::string(40, ' ') + ">>>");
  EXPECT_EQ(out[3], " >>> " + std::string(59, ' ') + ">>>");
  // The citation request loses its last character (column 65) to the border.
  EXPECT_EQ(out[4], " >>>  When publishing work using VQ2024, please quote reference >>>");
  EXPECT_EQ(out[13], " " + std::string(66, '>'));
  for (int i = 2; i < 13; ++i) {
    EXPECT_EQ(out[std::size_t(i)].size(), 67u) << out[std::size_t(i)];
    EXPECT_EQ(out[std::size_t(i)].substr(64), ">>>");
  }
  // The citation ends with the year.
  EXPECT_NE(out[11].find("(2024)."), std::string::npos) << out[11];
}

TEST(ModuleName, FromTheCommandName) {
  struct Case {
    const char* command;
    const char* module;
  };
  // The directory and an .exe ending in either case are dropped, "eng" is taken out even before
  // "64", and the long name is cut to ten characters.
  for (Case c : {Case{"/opt/suite/bin/vqfit", "VQFIT"},
                 {"C:/SUITE/VQFIT.EXE", "VQFIT"},
                 {"vqfit", "VQFIT"},
                 {"./bin/averyverylongname", "AVERYVERYL"},
                 {"/x/vqseteng", "VQSET"},
                 {"/x/vqseteng64", "VQSET64"},
                 {"vqeval.exe", "VQEVAL"}}) {
    EXPECT_EQ(vq::vq_module_name(c.command), c.module) << c.command;
  }
}

}  // namespace
