// The channel layer and unformatted sequential records.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Units = vqtest::ScratchDir;

vq::OpenOptions opts(vq::Status st, vq::Form form = vq::Form::formatted, bool replace = false) {
  vq::OpenOptions o;
  o.status = st;
  o.form = form;
  o.replace = replace;
  return o;
}

TEST_F(Units, FormattedWriteReadRewindBackspace) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(10, "a.txt", opts(vq::Status::new_file)), 0);
  vq::write(10, "(i6,2x,a)", 42, "x");
  vq::write_line(10, "second");
  u.rewind(10);
  EXPECT_EQ(u.read_line(10).value(), "    42  x");
  EXPECT_EQ(u.read_line(10).value(), "second");
  EXPECT_FALSE(u.read_line(10).has_value());
  u.backspace(10);
  EXPECT_EQ(u.read_line(10).value(), "second");
  // A write after reading makes its record the last one of the file.
  u.rewind(10);
  u.read_line(10);
  vq::write_line(10, "new");
  u.close(10);
  EXPECT_EQ(get("a.txt"), "    42  x\nnew\n");
}

// A line ends in LF, CR LF or a CR alone; a UTF-8 byte-order mark at the
// start of the file is no text of line 1 (elsewhere it is text).  A CR LF
// file and a CR file read as the LF file, record numbers, backspace, rewind
// and a write after reading included.
TEST_F(Units, LineEndsAndByteOrderMark) {
  auto& u = vq::units();
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\rb\n\nc", {"a", "", "b", "", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\rb\r\nc\nd\re\n", {"a", "b", "c", "d", "e"}},
      {bom + "data_x\r_a 1\r", {"data_x", "_a 1"}},
      {bom + bom + "x\n", {bom + "x"}},
      {"x\n" + bom + "y\n", {"x", bom + "y"}},
      {bom, {""}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    put("t.txt", text);
    ASSERT_EQ(u.open(10, "t.txt", opts(vq::Status::old)), 0);
    std::vector<std::string> got;
    while (auto l = u.read_line(10)) got.push_back(*l);
    EXPECT_EQ(got, lines);
    EXPECT_EQ(u.record_number(10), long(lines.size()));
    u.close(10);
  }
  put("cr.txt", "one\rtwo\rthree\r");
  ASSERT_EQ(u.open(10, "cr.txt", opts(vq::Status::old)), 0);
  EXPECT_EQ(u.read_line(10).value(), "one");
  EXPECT_EQ(u.read_line(10).value(), "two");
  u.backspace(10);
  EXPECT_EQ(u.read_line(10).value(), "two");
  u.rewind(10);
  EXPECT_EQ(u.read_line(10).value(), "one");
  // A write after reading cuts the file where the line read ends.
  vq::write_line(10, "new");
  u.close(10);
  EXPECT_EQ(get("cr.txt"), "one\rnew\n");
}

TEST_F(Units, OpenStatuses) {
  auto& u = vq::units();
  EXPECT_NE(u.open(10, "none.txt", opts(vq::Status::old)), 0);
  put("there.txt", "1\n2\n");
  EXPECT_NE(u.open(10, "there.txt", opts(vq::Status::new_file)), 0);
  ASSERT_EQ(u.open(10, "there.txt", opts(vq::Status::unknown)), 0);
  // Writing on an existing file opened UNKNOWN replaces its content.
  vq::write_line(10, "x");
  u.close(10);
  EXPECT_EQ(get("there.txt"), "x\n");
  EXPECT_EQ(u.open(0, "bad", opts(vq::Status::unknown)), 1002);
  EXPECT_EQ(u.open(100, "bad", opts(vq::Status::unknown)), 1002);
  EXPECT_THROW(u.read_line(11), vq::Error);
}

TEST_F(Units, ScratchFilesLeaveNothing) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(9, "", opts(vq::Status::scratch, vq::Form::unformatted)), 0);
  vq::RecordWriter w;
  w.put(1).put(2.5);
  vq::write_record(9, w);
  u.rewind(9);
  auto r = vq::read_record(9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<int>(), 1);
  EXPECT_EQ(r->get<double>(), 2.5);
  u.close(9);
  EXPECT_TRUE(files().empty());
}

// Scratch files go where TMPDIR says: there, nothing of them is left; a
// TMPDIR that cannot take one is named.
TEST_F(Units, ScratchFilesWhereTmpdirSays) {
  auto& u = vq::units();
  std::filesystem::create_directory("tmp");
  const std::string tmp = (std::filesystem::current_path() / "tmp").string();
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ASSERT_EQ(u.open(9, "", opts(vq::Status::scratch)), 0);
  vq::write_line(9, "x");
  EXPECT_EQ(vq::scratch_directory(), tmp);
  EXPECT_TRUE(std::filesystem::is_empty("tmp"));  // unnamed from the start
  u.close(9);
  ::setenv("TMPDIR", (tmp + "/none").c_str(), 1);
  EXPECT_EQ(u.open(9, "", opts(vq::Status::scratch)), ENOENT);
  EXPECT_EQ(u.write_refusal(), "the scratch directory " + tmp + "/none (TMPDIR) cannot be written (No such file or directory)");
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
}

// A write that fails (here a file-size limit, with SIGXFSZ ignored, as a
// full disk) names the file and the reason; one that the program passes over
// still keeps the older file and fails the run at its end.
TEST_F(Units, FailedWritesNameTheFileAndFailTheRun) {
  put("vq.res", "old\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string thrown;
  testing::internal::CaptureStdout();
  const int status = vq::run_main([&] {
    vq::OpenOptions o;
    o.replace = true;
    EXPECT_EQ(vq::units().open(72, "vq.res", o), 0);
    try {
      for (int i = 0; i < 2000; ++i) vq::write_line(72, std::string(70, 'x'));
    } catch (const vq::Error& e) {
      thrown = e.what();  // passed over
    }
    return 0;
  });
  const std::string out = testing::internal::GetCapturedStdout();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, was);
  EXPECT_EQ(thrown.rfind("Cannot write record ", 0), 0u) << thrown;
  EXPECT_NE(thrown.find(" of the file vq.res (channel 72): File too large"), std::string::npos) << thrown;
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(" * * * Cannot complete the file vq.res (channel 72): File too large"), std::string::npos) << out;
  EXPECT_EQ(get("vq.res"), "old\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"vq.res"}));
}

// The listing of a run that stops takes its place, ending with the reason
// (told once: not again when its last line says it already); the results
// of the run do not.
TEST_F(Units, ListingOfAFailedRunEndsWithTheReason) {
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "the listing says it last" : "the screen alone says it");
    put("vq_x.out", "an earlier listing\n");
    put("vq.res", "old\n");
    testing::internal::CaptureStdout();
    const int status = vq::run_main([&] {
      EXPECT_EQ(vq::units().open(20, "vq_x.out", vq::listing_file()), 0);
      vq::OpenOptions o;
      o.replace = true;
      EXPECT_EQ(vq::units().open(72, "vq.res", o), 0);
      vq::write_line(20, "cycle 1");
      vq::write_line(72, "new");
      if (told) vq::write_line(20, " * * * the model diverges");
      vq::vqexit(" * * * the model diverges");
      return 0;
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(get("vq_x.out"), told ? "cycle 1\n * * * the model diverges\n"
                                    : "cycle 1\n\n * * * The run stopped here: the model diverges\n");
    EXPECT_EQ(get("vq.res"), "old\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"vq.res", "vq_x.out"}));
  }
}

TEST_F(Units, ReplacementIsRenamedOnNormalClose) {
  put("vq.res", "old\n");
  auto& u = vq::units();
  ASSERT_EQ(u.open(72, "vq.res", opts(vq::Status::unknown, vq::Form::formatted, true)), 0);
  vq::write_line(72, "new");
  // While it is written the older file stays in place.
  EXPECT_EQ(get("vq.res"), "old\n");
  EXPECT_EQ(files().size(), 2u);
  u.close(72);
  EXPECT_EQ(get("vq.res"), "new\n");
  EXPECT_EQ(files(), std::vector<std::string>{"vq.res"});
}

TEST_F(Units, ReplacementThroughRunMain) {
  put("vq.res", "old\n");
  // An error exit removes the half-written file and keeps the old one.
  testing::internal::CaptureStdout();
  int status = vq::run_main([]() -> int {
    int unit = 0;
    std::string name;
    EXPECT_EQ(vq::ofile(unit, "", "", "", "res", 0, name, "REPLACE"), 0);
    vq::write_line(unit, "half");
    throw vq::Error("failure while writing");
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(files(), std::vector<std::string>{"vq.res"});
  EXPECT_EQ(get("vq.res"), "old\n");
  // A normal end puts the new file in place, even when nobody closed it.
  vq::common().oc = {};
  status = vq::run_main([] {
    int unit = 0;
    std::string name;
    EXPECT_EQ(vq::ofile(unit, "", "", "", "res", 0, name, "REPLACE"), 0);
    vq::write_line(unit, "complete");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(get("vq.res"), "complete\n");
  EXPECT_EQ(files(), std::vector<std::string>{"vq.res"});
}

// A program that ends after an interrupt once its files are complete
// returns 128 + the signal: its replacement files take their place as at a
// normal end.  The temporaries of files still being written are what a
// signal handler removes.
TEST_F(Units, InterruptedStatusCompletesAndUnfinishedFilesGo) {
  put("vq.res", "old\n");
  put("vq.fco", "old\n");
  const int status = vq::run_main([] {
    int unit = 0;
    std::string name;
    EXPECT_EQ(vq::ofile(unit, "", "", "", "res", 0, name, "REPLACE"), 0);
    vq::write_line(unit, "complete");
    return vq::interrupted_status + 2;
  });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(get("vq.res"), "complete\n");
  auto& u = vq::units();
  ASSERT_EQ(u.open(21, "vq.fco", opts(vq::Status::unknown, vq::Form::formatted, true)), 0);
  vq::write_line(21, "half");
  EXPECT_EQ(files().size(), 3u);  // the temporary beside the two files
  vq::remove_unfinished_files();
  EXPECT_EQ(files(), (std::vector<std::string>{"vq.fco", "vq.res"}));
  EXPECT_EQ(get("vq.fco"), "old\n");
  u.abandon_all();
  EXPECT_EQ(get("vq.fco"), "old\n");
}

TEST_F(Units, ReplacementKeepsTheModeAndReportsAFailedRename) {
  put("vq.res", "old\n");
  std::filesystem::permissions("vq.res", std::filesystem::perms(0640));
  auto& u = vq::units();
  ASSERT_EQ(u.open(72, "vq.res", opts(vq::Status::unknown, vq::Form::formatted, true)), 0);
  vq::write_line(72, "new");
  EXPECT_EQ(u.close(72), 0);
  EXPECT_EQ(std::filesystem::status("vq.res").permissions(), std::filesystem::perms(0640));

  // A directory of the result's name is refused when the file is opened;
  // one that takes the name while the file is written makes the run fail,
  // with a message.
  std::filesystem::create_directory("vq.cov");
  EXPECT_EQ(u.open(75, "vq.cov", opts(vq::Status::unknown, vq::Form::formatted, true)), EISDIR);
  std::filesystem::remove("vq.cov");
  testing::internal::CaptureStdout();
  const int status = vq::run_main([] {
    vq::OpenOptions o;
    o.replace = true;
    EXPECT_EQ(vq::units().open(75, "vq.cov", o), 0);
    vq::write_line(75, "data");
    std::filesystem::create_directory("vq.cov");
    return 0;
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.rfind("\n * * * Cannot complete the file vq.cov (channel 75): ", 0), 0u) << out;
  EXPECT_EQ(files(), (std::vector<std::string>{"vq.cov", "vq.res"}));
}

// Parked files take their places together: none before the last is
// complete, none when the run fails or is interrupted.
TEST_F(Units, ParkedFilesTakeTheirPlacesTogether) {
  auto& u = vq::units();
  auto write_parked = [&](const std::string& name, const std::string& text) {
    ASSERT_EQ(u.open(50, name, opts(vq::Status::unknown, vq::Form::formatted, true)), 0);
    vq::write_line(50, text);
    ASSERT_EQ(u.park(50), 0);
    EXPECT_FALSE(u.is_open(50));
  };
  for (const char* f : {"a.dat", "b.dat", "c.dat"}) put(f, "old\n");
  write_parked("a.dat", "new");
  write_parked("b.dat", "new");
  EXPECT_EQ(get("a.dat"), "old\n");
  EXPECT_EQ(files().size(), 5u);
  EXPECT_TRUE(u.commit_parked().empty());
  EXPECT_EQ(get("a.dat") + get("b.dat") + get("c.dat"), "new\nnew\nold\n");
  EXPECT_EQ(files().size(), 3u);

  write_parked("a.dat", "newer");
  write_parked("c.dat", "newer");
  vq::remove_unfinished_files();
  u.abandon_all();
  EXPECT_EQ(get("a.dat") + get("c.dat"), "new\nold\n");
  EXPECT_EQ(files().size(), 3u);

  // close_all at a normal end puts them in place.
  write_parked("c.dat", "newer");
  EXPECT_TRUE(u.close_all().empty());
  EXPECT_EQ(get("c.dat"), "newer\n");
}

// A listing widens a number too wide for its field; other files keep the
// asterisks for their writers to refuse.
// A listing named so, the listing of a run and the screen widen a number too
// wide for its field; a file that programs read by its columns keeps the
// asterisks.
TEST_F(Units, ListingsWidenNumbersTooWideForTheirFields) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(40, "x.out", {}), 0);
  ASSERT_EQ(u.open(41, "x.dat", {}), 0);
  ASSERT_EQ(u.open(42, "run.out", vq::listing_file()), 0);
  u.set_listing(40);
  for (int unit : {40, 41, 42}) {
    vq::write(unit, "(' b =',f8.5,1x,f8.5,i3,e6.2)", -12.5, 21.65064, 1000, 1.5);
    // Texts are no numbers: an empty one and one of asterisks stand as given.
    vq::write(unit, "(' f = ',a,' (',a,')',a3)", std::string(), std::string("***"), std::string("****"));
  }
  u.close(40);
  u.close(41);
  u.close(42);
  EXPECT_EQ(get("x.out"), " b = -12.50000 21.65064 1000 0.15E+1\n f =  (***)***\n");
  EXPECT_EQ(get("run.out"), get("x.out"));
  EXPECT_EQ(get("x.dat"), " b =******** 21.65064*********\n f =  (***)***\n");
}

TEST_F(Units, UnformattedRecordLayout) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(20, "rec.bin", opts(vq::Status::unknown, vq::Form::unformatted)), 0);
  vq::RecordWriter w;
  w.put(std::int32_t(7)).put(std::vector<double>{1.0, -2.0}).put_text("AB", 4);
  vq::write_record(20, w);
  vq::write_record(20, vq::RecordWriter{});
  u.close(20);

  const std::string bytes = get("rec.bin");
  ASSERT_EQ(bytes.size(), 4u + 24 + 4 + 8u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x18\0\0\0", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(bytes.substr(24, 4), "AB  ");
  EXPECT_EQ(bytes.substr(28, 4), std::string("\x18\0\0\0", 4));

  ASSERT_EQ(u.open(20, "rec.bin", opts(vq::Status::old, vq::Form::unformatted)), 0);
  auto r = vq::read_record(20);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<std::int32_t>(), 7);
  std::array<double, 2> v{};
  r->get(std::span<double>(v));
  EXPECT_EQ(v[1], -2.0);
  EXPECT_EQ(r->get_text(4), "AB  ");
  EXPECT_THROW(r->get<double>(), vq::Error);
  auto empty = vq::read_record(20);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_FALSE(vq::read_record(20));
  // Backspace over the empty record and read it again.
  u.backspace(20);
  EXPECT_TRUE(vq::read_record(20));
}

std::string error_of(int unit) {
  try {
    while (vq::read_record(unit)) {
    }
  } catch (const vq::Error& e) {
    return e.what();
  }
  return "";
}

TEST_F(Units, TruncatedAndInconsistentFilesNameFileAndRecord) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(20, "good.bin", opts(vq::Status::unknown, vq::Form::unformatted)), 0);
  for (int i = 0; i < 3; ++i) {
    vq::RecordWriter w;
    w.put(double(i));
    vq::write_record(20, w);
  }
  u.close(20);
  const std::string good = get("good.bin");  // 3 records of 16 bytes

  struct Case {
    std::string bytes;
    const char* message;
  };
  std::string mismatch = good;
  mismatch[16 + 12] = 9;  // closing marker of record 2
  // A damaged marker that announces two gigabytes in a file of a few bytes:
  // refused before anything is allocated for it.
  const std::string huge = good.substr(0, 16) + std::string("\xff\xff\xff\x7f", 4) + "12345678";
  for (const Case& c : {Case{good.substr(0, 16 + 2), "Truncated record 2 of file bad.bin: incomplete length marker"},
                        Case{good.substr(0, 16 + 10), "Truncated record 2 of file bad.bin: 8 bytes announced"},
                        Case{good.substr(0, 16 + 13), "Truncated record 2 of file bad.bin: missing closing"},
                        Case{mismatch, "Inconsistent record 2 of file bad.bin: length markers 8 and 9 differ"},
                        Case{huge, "Truncated record 2 of file bad.bin: 2147483647 bytes announced"}}) {
    put("bad.bin", c.bytes);
    ASSERT_EQ(u.open(21, "bad.bin", opts(vq::Status::old, vq::Form::unformatted)), 0);
    const std::string msg = error_of(21);
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    u.close(21);
  }
}

TEST_F(Units, ScreenChannel) {
  testing::internal::CaptureStdout();
  vq::write(vq::screen_unit, "(a,i3)", "n =", 5);
  vq::write(vq::screen_unit, "(a,i3)", "n =", 12345);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "n =  5\nn = 12345\n");
}

// A screen line reaches the file or pipe behind standard output when it is
// written, not when the buffer fills or the program ends.
TEST_F(Units, ScreenLinesAreFlushedAsWritten) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  vq::write_line(vq::screen_unit, "cycle 1");
  const std::string seen = get("console.txt");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(seen, "cycle 1\n");
}

}  // namespace
