// The master file: scratch copy with INCLUDE files, the in-memory image and
// the sequential readers.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using Master = vqtest::ScratchDir;

// Runs the master file code on small files written to a scratch directory: INCLUDE expansion onto
// the scratch unit, the image of general and section lines with its searches, and the readers that
// take lines straight from an open unit. The results come back partly through arguments and partly
// through state shared behind vq::common() and vq::units(), so the order of calls matters. editmas
// must fill the scratch unit before scratch_copy or loadmf1 reads it. Tests that run editmas or
// loadmf again after a stop close the units first.
std::string scratch_copy() {
  std::string all;
  vq::units().rewind(vq::vq_scratch_unit);
  while (auto l = vq::units().read_line(vq::vq_scratch_unit)) all += *l + "\n";
  vq::units().rewind(vq::vq_scratch_unit);
  return all;
}

// The message and status of a stop inside f.
std::pair<int, std::string> stop_of(const std::function<void()>& f) {
  // Capture starts before f so that text printed ahead of the stop is kept as well. The status
  // stays -1 when f returns normally, so a check for 1 also proves that the stop happened.
  CaptureStdout();
  int status = -1;
  try {
    f();
  } catch (const vq::Stop& s) {
    status = s.status;
  }
  return {status, GetCapturedStdout()};
}

TEST_F(Master, NoMasterFileNoScratchCopy) {
  CaptureStdout();
  vq::editmas();
  EXPECT_EQ(GetCapturedStdout(), "");
  // A missing vq.mas is no error for editmas: it returns silently, and the closed unit is the sign
  // that there is no copy.
  EXPECT_FALSE(vq::units().is_open(vq::vq_scratch_unit));
  EXPECT_TRUE(files().empty());
}

TEST_F(Master, CopyWithoutIncludeTrimsLines) {
  put("vq.mas", "TITLE a   \n\n! note  \nCELL 1 2 3\n");
  vq::editmas();
  // Trailing blanks go and comment lines stay, while an empty line becomes a record of one blank.
  EXPECT_EQ(scratch_copy(), "TITLE a\n \n! note\nCELL 1 2 3\n");
  // The scratch copy leaves no file behind.
  EXPECT_EQ(files(), std::vector<std::string>{"vq.mas"});
}

// File names may stand in single quotes, double quotes or none. The two levels differ in case:
// "Include" in vq.mas is copied as plain text, while "InClUdE" inside extra.inc is expanded.
TEST_F(Master, IncludeExpansion) {
  put("vq.mas",
      "TITLE t\n"
      "INCLUDE 'extra.inc'\n"
      "include \"lower.inc\"\n"
      "Include mixed.inc\n"
      "! INCLUDE commented.inc\n"
      "END\n");
  put("extra.inc", "CELL 1 2 3 90 90 90   \n! kept comment\nInClUdE 'nested.inc'\n");
  put("nested.inc", "LATT C P\n");
  put("lower.inc", "WAVE 0.71073\n");
  CaptureStdout();
  vq::editmas();
  // The banner comes once per run, although three files are included here.
  EXPECT_EQ(GetCapturedStdout(), " \n Processing INCLUDE file(s) found in VQ.MAS ...\n \n");
  EXPECT_EQ(scratch_copy(),
            "TITLE t\nCELL 1 2 3 90 90 90\n! kept comment\nLATT C P\nWAVE 0.71073\nInclude mixed.inc\n"
            "! INCLUDE commented.inc\nEND\n");
}

// Every record of the scratch copy knows its file and line, for the
// messages of the readers (the third record is line 1 of extra.inc).
TEST_F(Master, RecordsNameTheirFileAndLine) {
  put("vq.mas", "TITLE t\n\nINCLUDE extra.inc\nEND\n");
  put("extra.inc", "CELL 1 2 3 90 90 90\nCON 1 X/1 = 0\n");
  CaptureStdout();
  vq::editmas();
  GetCapturedStdout();
  EXPECT_EQ(vq::master_place(1), "vq.mas, line 1");
  EXPECT_EQ(vq::master_place(2), "vq.mas, line 2");
  EXPECT_EQ(vq::master_place(4), "extra.inc, line 2");
  EXPECT_EQ(vq::master_place(5), "vq.mas, line 4");
  // The copy has five records; past the last one the place is the main file's name without a line.
  EXPECT_EQ(vq::master_place(6), "vq.mas");
}

TEST_F(Master, NestedIncludesUseOneChannelPerLevel) {
  put("vq.mas", "INCLUDE a.inc\n");
  put("a.inc", "A\nINCLUDE b.inc\n");
  put("b.inc", "B\nINCLUDE c.inc\n");
  put("c.inc", "C\n");
  vq::editmas();
  EXPECT_EQ(scratch_copy(), "A\nB\nC\n");
  // Levels 1, 2, 3 open on channels 52, 53, 54: with 54 taken the third fails.
  put("busy.txt", "");
  ASSERT_EQ(vq::vqopen(54, "busy.txt", "OLD", "FORMATTED", 0), 0);
  auto [status, out] = stop_of([] { vq::editmas(); });
  EXPECT_EQ(status, 1);
  // The banner is already out when level 3 fails. The place given is the INCLUDE line in b.inc,
  // not the one in vq.mas that began the chain.
  EXPECT_EQ(out, " \n Processing INCLUDE file(s) found in VQ.MAS ...\n \n\n"
                 " Cannot open include file : c.inc (INCLUDE on line 2 of b.inc)\n\n");
}

TEST_F(Master, MissingIncludeStops) {
  put("vq.mas", "TITLE t\nINCLUDE 'gone.inc'\n");
  auto [status, out] = stop_of([] { vq::editmas(); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(" Cannot open include file : gone.inc (INCLUDE on line 2 of vq.mas)"), std::string::npos)
      << out;
  vq::units().close_all();  // the stop left the copy's channels open
  put("vq.mas", "INCLUDE a.inc\n");
  put("a.inc", "include missing.inc\n");
  std::tie(status, out) = stop_of([] { vq::editmas(); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(" Cannot open include file : missing.inc (INCLUDE on line 1 of a.inc)"), std::string::npos)
      << out;
}

TEST_F(Master, IncludeDepthLimit) {
  // A file that includes itself.
  put("vq.mas", "INCLUDE self.inc\n");
  // Every pass through self.inc adds a level, so the depth limit is what ends the recursion.
  put("self.inc", "X\nINCLUDE self.inc\n");
  auto [status, out] = stop_of([] { vq::editmas(); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(" * * * INCLUDE files nested deeper than 16 levels: self.inc (INCLUDE on line 2 of self.inc)"),
            std::string::npos)
      << out;
  // Sixteen levels are fine.
  vq::units().close_all();
  put("vq.mas", "INCLUDE l1.inc\n");
  for (int i = 1; i <= 16; ++i) {
    const std::string n = std::to_string(i), next = std::to_string(i + 1);
    std::string text = 'L' + n + '\n';
    // l16.inc gets no INCLUDE, which makes the deepest level exactly 16, the last one allowed.
    if (i < 16) text += std::string("INCLUDE l") + next + ".inc\n";
    put(std::string("l") + n + ".inc", text);
  }
  CaptureStdout();
  vq::editmas();
  GetCapturedStdout();
  const std::string copy = scratch_copy();
  // One line from each level, L1 to L16; vq.mas adds none because its single line is the INCLUDE.
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 16);
}

TEST_F(Master, AtomicUnitsFlags) {
  struct Case {
    const char* text;
    int au_eval, au_bas;
  };
  // A *AU counts inside its module section, not after the END line or in a comment. The fourth
  // case shows that a second VQEVAL section is not looked at. The last shows that lower case, a
  // MODULE name without the star, a word before *au and a missing END line do not matter.
  for (Case c : {Case{"MODULE *VQEVAL\nSELECT *AU\nEND VQEVAL\n", 1, 0},
                 {"MODULE *VQEVAL\nEND VQEVAL\nSELECT *AU\n", 0, 0},
                 {"MODULE *VQEVAL\n! SELECT *AU\n  ! select *au\nEND VQEVAL\n", 0, 0},
                 {"MODULE *VQEVAL\nEND VQEVAL\nMODULE *VQEVAL\nSELECT *AU\nEND VQEVAL\n", 0, 0},
                 {"module *vqbas\nmpar *au\nend vqbas\nMODULE VQEVAL\nselect rho *au\n", 1, 1}}) {
    put("vq.mas", c.text);
    vq::editmas();
    // The cases share one state, so the 0 expected right after the first case also shows that
    // editmas clears the flag left by an earlier run.
    EXPECT_EQ(vq::common().au.au_eval, c.au_eval) << c.text;
    EXPECT_EQ(vq::common().au.au_bas, c.au_bas) << c.text;
  }
}

// For the key VQMAPS, END VQFIT does not close the section and is stored as a line, while END
// MODULE does close it. The active VQFIT section and the unstarred VQMAPS one are dropped whole,
// and the second starred VQMAPS section is appended to the first. Lines outside the sections are
// the general ones.
const char* sections =
    "TITLE before\n"
    "MODULE *VQMAPS\n"
    "FOUR\n"
    "END VQFIT\n"
    "END MODULE\n"
    "CELL between\n"
    "MODULE *VQFIT\n"
    "SCAT\n"
    "END VQFIT\n"
    "MODULE VQMAPS\n"
    "SKIPPED\n"
    "END VQMAPS\n"
    "LATT after\n"
    "module *vqmaps\n"
    "second section line\n"
    "end vqmaps\n";

TEST_F(Master, ImageSections) {
  put("vq.mas", sections);
  int found = -1;
  // Unit 0 makes loadmf open vq.mas itself, on channel 77. The key may be given in either case.
  EXPECT_EQ(vq::loadmf(6, 0, "vqmaps", found), 0);
  EXPECT_EQ(found, 1);
  const auto& mf = vq::common().mf;
  EXPECT_EQ(mf.general, (std::vector<std::string>{"TITLE before", "CELL between", "LATT after"}));
  // Each line as typed but for its keyword, held in upper case.
  EXPECT_EQ(mf.specific, (std::vector<std::string>{"FOUR", "END VQFIT", "SECOND section line"}));
  EXPECT_EQ(mf.ngen, 3);
  EXPECT_EQ(mf.nspec, 3);
  EXPECT_TRUE(vq::didldmf());
  EXPECT_EQ(vq::common().oc.isopen[77], 0);  // closed again

  // Only inactive sections of the key: nothing stored, found 0.
  put("vq.mas", "MODULE VQMAPS\nFOUR\nEND VQMAPS\nTITLE x\n");
  EXPECT_EQ(vq::loadmf(6, 0, "VQMAPS", found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(vq::common().mf.nspec, 0);
  // A new load replaces the image instead of adding to it: the three general lines of the first
  // load are gone.
  EXPECT_EQ(vq::common().mf.ngen, 1);
}

TEST_F(Master, ImageFromTheScratchCopy) {
  put("vq.mas", "INCLUDE part.inc\nMODULE *VQRSD\nGRID 1 2 3 ! comment\nEND VQRSD\n");
  // The backslash joins the next line on, and its leading blanks shrink to one: "LATT A F" is a
  // single image line.
  put("part.inc", "LATT A \\\n  F\n");
  CaptureStdout();
  vq::editmas();
  GetCapturedStdout();
  int found = 0;
  // loadmf1 reads a unit that is already open and leaves it open, unlike loadmf with unit 0.
  vq::loadmf1(6, vq::vq_scratch_unit, "VQRSD", found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(vq::common().mf.general, std::vector<std::string>{"LATT A F"});
  EXPECT_EQ(vq::common().mf.specific, std::vector<std::string>{"GRID 1 2 3"});
  EXPECT_TRUE(vq::units().is_open(vq::vq_scratch_unit));
}

TEST_F(Master, OpenErrorIsReportedOnTheListing) {
  CaptureStdout();
  // Starts at 1 to show that a failed open sets it to 0.
  int found = 1;
  const int ierr = vq::loadmf(6, 0, "VQMAPS", found);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(found, 0);
  const std::string out = GetCapturedStdout();
  // Searching backwards from position 0 tests for a prefix, which leaves the error number at the
  // end of the message unchecked.
  EXPECT_EQ(out.rfind(" * * * open error on master file (name: vq.mas, unit: 77, error:", 0), 0u) << out;
  EXPECT_FALSE(vq::didldmf());
}

TEST_F(Master, ImageLimits) {
  for (const char* kind : {"general", "section"}) {
    // The MODULE line is not stored, so both kinds reach the limit with the same 100 lines and go
    // over it with L101.
    std::string text = std::string(kind) == "section" ? "MODULE *VQMAPS\n" : "";
    for (int i = 1; i <= 100; ++i) {
      text += 'L';
      text += std::to_string(i);
      text += '\n';
    }
    put("vq.mas", text);
    int found = 0;
    EXPECT_EQ(vq::loadmf(6, 0, "VQMAPS", found), 0);
    put("vq.mas", text + "L101\n");
    vq::common().oc = {};
    vq::units().close_all();
    auto [status, out] = stop_of([&] { vq::loadmf(6, 0, "VQMAPS", found); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, std::string("\n * * * More than 100 ") + kind +
                       " lines in the master file - the image holds at most 100\n\n");
    // The stop leaves loadmf by an exception, so the channel table and the units are both reset
    // before the next kind is tried.
    vq::common().oc = {};
    vq::units().close_all();
  }
}

TEST_F(Master, KeySearch) {
  put("vq.mas", "CELLSD 0.1\nTITLE x\ncell 1 2 3\nMODULE *VQMAPS\nGRID 10\nEND MODULE\n");
  int found = 0;
  vq::loadmf(6, 0, "VQMAPS", found);
  std::string line;
  // rewind works both ways: 1 starts the search at the top, and the search sets it to 0 so that
  // the next call goes on from the line after the match.
  int rewind = 1, notfound = -1;
  // A prefix match in any case, from the top.
  vq::srchge("CELL", rewind, 0, line, notfound);
  EXPECT_EQ(rewind, 0);
  EXPECT_EQ(notfound, 0);
  EXPECT_EQ(line, "CELLSD 0.1");
  vq::srchge("CELL", rewind, 0, line, notfound);
  EXPECT_EQ(line, "CELL 1 2 3");  // the keyword of a card typed in lower case, as the readers compare it
  EXPECT_EQ(vq::common().mf.ptrge, 4);
  // Trailing blanks of the key count.
  rewind = 1;
  // The blank in the key keeps CELLSD, the first line, from matching.
  vq::srchge("CELL ", rewind, 0, line, notfound);
  EXPECT_EQ(line, "CELL 1 2 3");

  // Missing key: silent at level 0, pointer where the search started.
  rewind = 1;
  CaptureStdout();
  vq::srchge("LATT", rewind, 0, line, notfound);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(notfound, 1);
  EXPECT_EQ(line, "");
  EXPECT_EQ(vq::common().mf.ptrge, 1);
  // Level 1 warns whatever the verbosity; level 2 stops.
  vq::common().verbose = -1;
  rewind = 1;
  CaptureStdout();
  vq::srchge("LATT", rewind, 1, line, notfound);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Key \"LATT\" not found in master file (general section).\n");
  auto [status, out] = stop_of([&] { vq::srchsp("FOUR", rewind, 2, line, notfound); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Error: Key \"FOUR\" not found in master file (specific section).\n");

  rewind = 1;
  vq::srchsp("grid", rewind, 0, line, notfound);
  EXPECT_EQ(line, "GRID 10");

  // A search that goes on from a later line names the card it passed over.
  // A search that goes on from a later line names the card it passed over,
  // but not when it goes on from a card of its own key.
  rewind = 1;
  vq::srchge("CELL ", rewind, 0, line, notfound);
  CaptureStdout();
  vq::srchge("TITLE", rewind, 1, line, notfound);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Key \"TITLE\" not found in master file (general section). The line "
                                 "\"TITLE x\" stands before the line \"CELL 1 2 3\", and is looked for after it.\n");
  CaptureStdout();
  // The failed search left the pointer at 4. The line before it, CELL 1 2 3, matches this key
  // itself, so the warning has no hint, even though CELLSD stands earlier.
  vq::srchge("CELL", rewind, 1, line, notfound);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Key \"CELL\" not found in master file (general section).\n");
}

TEST_F(Master, GetAndBack) {
  put("vq.mas", "A\nB\n");
  int found = 0;
  vq::loadmf(6, 0, "X", found);
  std::string line;
  int atend = -1;
  // Stepping back at the top leaves the pointer at 1.
  vq::backge();
  EXPECT_EQ(vq::common().mf.ptrge, 1);
  vq::getge(line, atend);
  EXPECT_EQ(line, "A");
  vq::getge(line, atend);
  EXPECT_EQ(line, "B");
  EXPECT_EQ(atend, 0);
  vq::getge(line, atend);
  EXPECT_EQ(atend, 1);
  EXPECT_EQ(line, "");
  // The failed read did not move the pointer from 3, so one step back gives B again.
  vq::backge();
  vq::getge(line, atend);
  EXPECT_EQ(line, "B");
  // The file has no section X, so the section part is empty and its first read is already at the
  // end.
  vq::getsp(line, atend);
  EXPECT_EQ(atend, 1);
  // Marks the image as not loaded and sets its pointer to -1.
  vq::set_vqlcmf();
  EXPECT_FALSE(vq::didldmf());
  EXPECT_EQ(vq::common().mf.ptrge, -1);
}

TEST_F(Master, SequentialReaders) {
  put("vq.mas", "! comment\ncell 1 \\\n 2 3 *au\nLATT c p\nSYMM -x,-y,z\n");
  ASSERT_EQ(vq::vqopen(51, "vq.mas", "OLD", "FORMATTED", 0), 0);
  int eof = -1;
  vq::readmf(6, 51, eof);
  EXPECT_EQ(eof, 0);
  const auto& pl = vq::common().ff;
  // readmf skips the comment, joins the continued line and holds it in upper case, while word_orig
  // keeps the word as typed, without its star.
  EXPECT_EQ(pl.line, "CELL 1 2 3 *AU");
  EXPECT_EQ(pl.word_orig[1], "au");
  EXPECT_EQ(pl.nnum, 3);
  std::string line;
  int rewind = 1;
  // srchl ignores case when it compares, but returns the line as it stands in the file.
  vq::srchl(51, "latt", rewind, line, eof);
  EXPECT_EQ(line, "LATT c p");
  EXPECT_EQ(eof, 0);
  // rewind is 0 by now, so the search goes on below the match, reads past SYMM and reaches the
  // end.
  vq::srchl(51, "LATT", rewind, line, eof);
  EXPECT_EQ(eof, 1);
  vq::readmf(6, 51, eof);
  EXPECT_EQ(eof, 1);
  rewind = 1;
  // Unlike readmf, srchl does see comment lines, so one can be searched for.
  vq::srchl(51, "! COMM", rewind, line, eof);
  EXPECT_EQ(line, "! comment");
}

}  // namespace
