// Starting programs with an argument vector: exit statuses, signals, start
// failures, the search path and redirected standard streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

#include "common/process.hpp"
#include "scratch_dir.hpp"

namespace {

class Process : public vqtest::ScratchDir {};

TEST_F(Process, StatusSignalAndStartFailure) {
  EXPECT_EQ(vq::run_process("/bin/sh", {"-c", "exit 0"}).status, 0);
  EXPECT_EQ(vq::run_process("/bin/sh", {"-c", "exit 3"}).status, 3);
  const vq::ProcessStatus killed = vq::run_process("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_EQ(killed.status, 128 + 9);
  EXPECT_EQ(killed.signal, 9);
  EXPECT_TRUE(vq::describe(killed).starts_with("signal 9"));

  const vq::ProcessStatus missing = vq::run_process("./no-such-program", {});
  EXPECT_FALSE(missing.started());
  EXPECT_TRUE(missing.cannot_start());
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_FALSE(vq::run_process("no-such-program-anywhere", {}).started());

  put("script", "#!/bin/sh\nexit 4\n");  // not executable
  EXPECT_TRUE(vq::run_process("./script", {}).cannot_start());
  EXPECT_TRUE(vq::run_process("/bin/sh", {"-c", "exit 127"}).cannot_start());
}

TEST_F(Process, ArgumentsReachTheProgramAsTheyAre) {
  // A bare name is looked up in PATH; no shell sees the arguments.
  const vq::ProcessStatus st =
      vq::run_process("printf", {"%s|", "a b", "$HOME", "; touch hacked", "*"}, {"", "out.txt"});
  ASSERT_EQ(st.status, 0);
  EXPECT_EQ(get("out.txt"), "a b|$HOME|; touch hacked|*|");
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt"}));

  put("in.txt", "line one\nline two\n");
  ASSERT_EQ(vq::run_process("/bin/sh", {"-c", "read a b; echo \"$b\"; echo err >&2"}, {"in.txt", "out.txt"}).status, 0);
  EXPECT_EQ(get("out.txt"), "one\nerr\n");
}

// The child's screen lines pass through and are kept, a last line without
// its end included; what it writes to stderr is not taken.
TEST_F(Process, ShownLinesAreKept) {
  std::vector<std::string> shown;
  const vq::ProcessStatus st =
      vq::run_process_shown("/bin/sh", {"-c", "printf 'one\\n\\ntwo\\nlast'; echo err >&2; exit 2"}, shown);
  EXPECT_EQ(st.status, 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "", "two", "last"}));
  std::vector<std::string> none;
  EXPECT_FALSE(vq::run_process_shown("./no-such-program", {}, none).started());
  EXPECT_TRUE(none.empty());
}

TEST_F(Process, DetachedStartReturnsAtOnce) {
  // The child outlives the call: it writes its arguments only after the
  // caller has gone on, and reads no terminal.
  const vq::ProcessStatus st = vq::start_detached(
      "/bin/sh", {"-c", "sleep 0.2; read x; printf '%s|' \"$0\" \"$x\" > out.txt.tmp; mv out.txt.tmp out.txt", "a; b"});
  ASSERT_TRUE(st.started());
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
  for (int i = 0; i < 100 && !std::filesystem::exists("out.txt"); ++i) ::usleep(50000);
  EXPECT_EQ(get("out.txt"), "a; b||");

  const vq::ProcessStatus missing = vq::start_detached("no-such-program-anywhere", {"x"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
