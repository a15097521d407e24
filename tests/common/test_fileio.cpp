// The file layer: channels, default names, the line reader and the cycle file.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace {

using FileLayer = vqtest::ScratchDir;

// The parts after "vq" are lower-cased and joined by underscores. The compound id takes part only
// while usecid is 1, so the same arguments give vq_m1_fit.out first and vq_nacl_m1_fit.out after
// the switch.
TEST_F(FileLayer, DefaultNames) {
  EXPECT_EQ(vq::vq_default_name("", "", "fit", "out", 0), "vq_fit.out");
  EXPECT_EQ(vq::vq_default_name("NACL", "M1", "fit", "out", 0), "vq_m1_fit.out");
  vq::common().file.usecid = 1;
  EXPECT_EQ(vq::vq_default_name("NACL", "M1", "fit", "out", 0), "vq_nacl_m1_fit.out");
  // An id counts up to its first blank, so "NACL  X" gives nacl. The last argument becomes a
  // suffix of at least two digits: 3 turns into .03, while 0 adds none.
  EXPECT_EQ(vq::vq_default_name("NACL  X", "", "", "res", 3), "vq_nacl.res.03");
  vq::common().file.usecid = 0;
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 3), "vq.res.03");
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 7), "vq.res.07");
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 42), "vq.res.42");
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 123), "vq.res.123");
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 9999), "vq.res.9999");
  // Four digits are the limit of the suffix; 10000 yields "nan" in place of a number.
  EXPECT_EQ(vq::vq_default_name("", "", "", "res", 10000), "vq.res.nan");
  EXPECT_EQ(vq::vq_default_name("", "", "", "mas", 0), "vq.mas");
  EXPECT_EQ(vq::vq_default_name("", "", "", "", 0), "");
}

TEST_F(FileLayer, ChannelsByExtension) {
  int unit = 0;
  std::string name;
  // A unit of 0 lets ofile choose the channel from the extension; both the channel and the name
  // built are handed back through the arguments.
  EXPECT_EQ(vq::ofile(unit, "", "", "fit", "out", 0, name, ""), 0);
  EXPECT_EQ(unit, 73);
  EXPECT_EQ(name, "vq_fit.out");
  EXPECT_EQ(vq::common().oc.isopen[73], 1);
  // A second listing without closing the first: 1003, channel still returned.
  int again = 0;
  std::string name2;
  EXPECT_EQ(vq::ofile(again, "", "", "fit", "out", 0, name2, ""), vq::vq_err_unit_busy);
  EXPECT_EQ(again, 73);

  int fou1 = 0, fou2 = 0;
  std::string n1, n2;
  // Unlike out, which has the fixed channel 73, fou takes the first free channel from 31 on. The
  // first file is still open when the second is asked for, hence 32.
  EXPECT_EQ(vq::ofile(fou1, "", "", "", "fou", 0, n1, "UNFORMATTED"), 0);
  EXPECT_EQ(fou1, 31);
  EXPECT_EQ(vq::ofile(fou2, "", "", "x", "fou", 0, n2, ""), 0);
  EXPECT_EQ(fou2, 32);

  int bad = 100;
  std::string n3;
  EXPECT_EQ(vq::ofile(bad, "", "", "", "dat", 0, n3, ""), vq::vq_err_unit_range);

  EXPECT_EQ(vq::cfile(73), 0);
  EXPECT_EQ(vq::common().oc.isopen[73], 0);
  EXPECT_EQ(vq::cfile(120), vq::vq_err_unit_range);
}

TEST_F(FileLayer, NoFreeChannel) {
  // Setting the flags is enough to fill the whole pool of 31 to 70, since ofile goes by isopen.
  // The refusal has to come before the file is created, so no vq.dat may appear.
  for (int u = 31; u <= 70; ++u) vq::common().oc.isopen[std::size_t(u)] = 1;
  int unit = 0;
  std::string name;
  EXPECT_EQ(vq::ofile(unit, "", "", "", "dat", 0, name, ""), vq::vq_err_unit_busy);
  EXPECT_FALSE(std::filesystem::exists("vq.dat"));
}

TEST_F(FileLayer, GivenNameAndBlankName) {
  int unit = 0;
  std::string name = "given.txt   ";
  EXPECT_EQ(vq::ofile(unit, "", "", "", "out", 0, name, "NEW"), 0);
  EXPECT_TRUE(std::filesystem::exists("given.txt"));
  vq::cfile(unit);
  // A name field that starts with a blank asks for the default name.
  std::string blank = " ignored";
  // ofile stored the chosen channel here, and a nonzero unit is taken as a request for that very
  // channel, so it is cleared before each new open.
  unit = 0;
  EXPECT_EQ(vq::ofile(unit, "", "M1", "fit", "out", 0, blank, ""), 0);
  EXPECT_EQ(blank, "vq_m1_fit.out");
  vq::cfile(unit);
  std::string missing;
  unit = 0;
  EXPECT_NE(vq::ofile(unit, "", "", "", "inp", 0, missing, "OLD"), 0);
  // A failed open must leave its channel marked free, or the next listing of this kind would be
  // refused as busy.
  EXPECT_EQ(vq::common().oc.isopen[71], 0);
}

TEST_F(FileLayer, DirectAccessOption) {
  int unit = 0;
  std::string name = "direct.bin";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "bin", 0, name, "unformatted, direct=16"), 0);
  // Record 2 goes out before record 1, so the position must follow from the record number and the
  // length of 16. Two records make the 32 bytes checked below.
  vq::units().write_direct(unit, 2, "second");
  vq::units().write_direct(unit, 1, "first");
  // The explicit length 7 keeps the zero byte in the expected string; it shows that a short record
  // is padded with zeros, not blanks.
  EXPECT_EQ(vq::units().read_direct(unit, 2).substr(0, 7), std::string("second\0", 7));
  EXPECT_THROW(vq::units().read_direct(unit, 3), vq::Error);
  vq::cfile(unit);
  EXPECT_EQ(std::filesystem::file_size("direct.bin"), 32u);

  testing::internal::CaptureStdout();
  int u2 = 0;
  std::string n2 = "d2.bin";
  EXPECT_THROW(vq::ofile(u2, "", "", "", "bin", 0, n2, "DIRECT=abc"), vq::Stop);
  testing::internal::GetCapturedStdout();
}

// Writes the text to lines.txt and opens it for reading on the first free channel. The channel
// stays open for the calling test.
int open_text(const std::string& text) {
  vqtest::ScratchDir::put("lines.txt", text);
  int unit = 0;
  std::string name = "lines.txt";
  EXPECT_EQ(vq::ofile(unit, "", "", "", "txt", 0, name, "OLD"), 0);
  return unit;
}

TEST_F(FileLayer, RlineCommentsBlankLinesAndControlCharacters) {
  const int u = open_text("! a comment\n\nTITLE x  ! trailing comment\n\tCELL\t1 2\n   !\n");
  std::string line;
  int eof = 0;
  // rline returns the length of the text it delivers. Comment lines and empty lines are passed
  // over, and the blanks before a trailing comment are dropped, which leaves 7 for "TITLE x".
  EXPECT_EQ(vq::rline(u, line, eof), 7);
  EXPECT_EQ(line, "TITLE x");
  EXPECT_EQ(vq::rline(u, line, eof), 8);
  EXPECT_EQ(line, "CELL 1 2");
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(vq::rline(u, line, eof), 0);
  EXPECT_EQ(eof, 1);
}

TEST_F(FileLayer, RlineContinuation) {
  const int u = open_text("CELL 5.0 5.0 \\\n   6.0 90 90 90\nA\\\nB\nC \\\n");
  std::string line;
  int eof = 0;
  // The blank before the backslash stays and the leading blanks of the next record go: 13 + 12 =
  // 25 characters.
  EXPECT_EQ(vq::rline(u, line, eof), 25);
  EXPECT_EQ(line, "CELL 5.0 5.0 6.0 90 90 90");
  vq::rline(u, line, eof);
  EXPECT_EQ(line, "AB");
  // A continuation that meets the end of the file returns what was gathered.
  EXPECT_EQ(vq::rline(u, line, eof), 2);
  // Text and end of file can arrive in the same call, so a caller must use the line before acting
  // on eof.
  EXPECT_EQ(eof, 1);
}

TEST_F(FileLayer, RlineCutsAt255) {
  const std::string a(200, 'a'), b(100, 'b');
  const int u = open_text(a + "\\\n" + b + "\n" + std::string(300, 'c') + "\n" + "    " + std::string(253, 'd') +
                          "  ! comment\n" + "    " + std::string(10000, 'e') + "\n");
  std::string line;
  int eof = 0;
  // The count is the full 200 + 100, while the line holds only 255 characters: all of a and 55 of
  // b. A count above 255 thus tells the caller that text was cut.
  EXPECT_EQ(vq::rline(u, line, eof), 300);
  EXPECT_EQ(line, a + b.substr(0, 55));
  // A physical record counts in full, so the cut shows in the count also
  // after leading blanks.
  EXPECT_EQ(vq::rline(u, line, eof), 300);
  EXPECT_EQ(line, std::string(255, 'c'));
  EXPECT_EQ(vq::rline(u, line, eof), 253);
  EXPECT_EQ(vq::rline(u, line, eof), 10000);
  // Leading blanks are removed before the cut, so they take up none of the 255 places.
  EXPECT_EQ(line, std::string(255, 'e'));
}

TEST_F(FileLayer, RlineEndOfFileFatalWhenAsked) {
  const int u = open_text("\n");
  std::string line;
  // On entry eof is a request: 1 makes the end of the file fatal, 0 has it reported back in the
  // same variable.
  int eof = 1;
  testing::internal::CaptureStdout();
  try {
    vq::rline(u, line, eof);
    FAIL();
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Unexpected end of file on unit 31\n in file lines.txt after line 1\n");
}

TEST_F(FileLayer, CycleFileReadAdvanceWrite) {
  put("vq.cyc", "read 2 write 3 *usecid\n");
  vq::ldcycle(6, "NACL", "");
  auto& f = vq::common().file;
  EXPECT_EQ(f.usecycle, 1);
  EXPECT_EQ(f.cycle_read, 2);
  EXPECT_EQ(f.cycle_write, 3);
  EXPECT_EQ(f.usecid, 1);
  // ldcycle closes the cycle file once read, which leaves channel 31 free for the next open.
  EXPECT_EQ(vq::common().oc.isopen[31], 0);
  vq::adcycle();
  EXPECT_EQ(f.cycle_read, 3);
  EXPECT_EQ(f.cycle_write, 4);
  // With USECID on, the cycle file is now named with the compound id.
  vq::stcycle(0, "NACL", "");
  EXPECT_EQ(get("vq_nacl.cyc"), "READ    3  WRITE     4  *USECID\n");
  EXPECT_EQ(get("vq.cyc"), "read 2 write 3 *usecid\n");

  // Numbers that fill their fields read back.
  for (const int n : {99999, 100000, -9999, 2147483646}) {
    // Clearing the whole block also turns usecid off, so the file is vq.cyc again. usecycle must
    // then be set, because stcycle writes nothing without it. The largest n is one below the
    // 32-bit limit, so n + 1 still fits.
    f = {};
    f.usecycle = 1;
    f.cycle_read = n;
    f.cycle_write = n + 1;
    vq::stcycle(0, "", "");
    // Cleared once more so that the numbers compared can only have come from the file.
    f = {};
    vq::ldcycle(6, "", "");
    EXPECT_EQ(f.cycle_read, n) << get("vq.cyc");
    EXPECT_EQ(f.cycle_write, n + 1) << get("vq.cyc");
  }
}

TEST_F(FileLayer, CycleFileWordsInAnyOrder) {
  put("vq_m1.cyc", "WRITE 3 READ 2 USECID\n");
  vq::ldcycle(6, "", "m1");
  EXPECT_EQ(vq::common().file.cycle_write, 3);
  EXPECT_EQ(vq::common().file.cycle_read, 2);
  // The word without its leading asterisk leaves the option off; compare "*usecid" in the test
  // above.
  EXPECT_EQ(vq::common().file.usecid, 0);

  put("vq.cyc", "READ  ! no number\n");
  vq::common().file = {};
  vq::ldcycle(6, "", "");
  // READ without a number counts as 0, and cycles are still switched on.
  EXPECT_EQ(vq::common().file.cycle_read, 0);
  EXPECT_EQ(vq::common().file.usecycle, 1);
}

TEST_F(FileLayer, CycleFileMessages) {
  testing::internal::CaptureStdout();
  vq::ldcycle(6, "", "");  // no file: silently off
  EXPECT_EQ(vq::common().file.usecycle, 0);
  // A file that exists but holds no usable line is reported and switches cycles off, whereas an
  // absent one gives no message.
  put("vq.cyc", "! only a comment\n");
  vq::ldcycle(6, "", "");
  EXPECT_EQ(vq::common().file.usecycle, 0);
  put("vq.cyc", "READ 1 FOO\n");
  vq::ldcycle(6, "", "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" *** ERROR: could not read cycle file,USE_CYCLE switched off\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" *** WARNING: unknown option on cycle file: FOO\n"), std::string::npos) << out;
  // stcycle does nothing while cycles are off.
  vq::common().file.usecycle = 0;
  // The old file has to go first, since otherwise its presence would hide whether stcycle wrote
  // anything.
  std::filesystem::remove("vq.cyc");
  vq::stcycle(0, "", "");
  EXPECT_FALSE(std::filesystem::exists("vq.cyc"));
}

}  // namespace
