// map2txt, mapls and txt2map: the Fourier file of a vqfit run to text and
// back byte for byte, the listing and F(000), lines that are no records,
// the screen sample, and damaged or missing files.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/units.hpp"
#include "utilities/fourtext.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;

struct Rec {
  vq::FourierHkl hkl;
  vq::FourierValues v;
};

void write_fou(const std::string& name, const std::vector<Rec>& recs) {
  std::filesystem::remove(name);
  vq::OpenOptions o;
  o.form = vq::Form::unformatted;
  ASSERT_EQ(vq::units().open(40, name, o), 0);
  for (const Rec& r : recs) ASSERT_EQ(vq::wfours(40, r.hkl, r.v), 0);
  vq::units().close(40);
}

// Every 4-byte value, written as text and read back, is the value written.
TEST(FourierText, NineDigitsRestoreEveryFloat) {
  const float values[] = {0.0f, -0.0f, 1.0f / 3.0f, -6.21418141e-15f, FLT_MAX, -FLT_MAX, FLT_MIN,
                          std::numeric_limits<float>::denorm_min(), 123456789.0f, 3.14159274f, 1e-30f, 9.99999e37f};
  for (float x : values) {
    const vq::FourierHkl hkl{-9, 0, 12};
    const vq::FourierValues v{x, x, x, x, x, x, x};
    const std::string line = vq::util::free_format_record(hkl, v);
    vq::FourierHkl h2{};
    vq::FourierValues v2{};
    std::string why;
    ASSERT_TRUE(vq::util::read_text_record(line, h2, v2, why)) << line << why;
    EXPECT_EQ(h2, hkl);
    for (double y : v2) {
      const float f = float(y);
      EXPECT_EQ(std::memcmp(&f, &x, sizeof f), 0) << line;
    }
  }
  EXPECT_EQ(vq::util::free_format_record({1, -2, 3}, {1.5, 0.25, 0, -2, 1e-5, 100, 7}),
            "1 -2 3 1.50000000 0.250000000 0.00000000 -2.00000000 9.99999975E-06 100.000000 7.00000000");

  struct Line {
    const char* text;
    bool ok;
  };
  const Line lines[] = {{"1 2 3 4 5 6 7 8 9", false},
                        {"1 2 3 4 5 6 7 8 9 10 11", true},
                        {"1,2,3, 4 5 6 7 8 9 10", true},
                        {"1 2 3.5 4 5 6 7 8 9 10", false},
                        {"1 2 3 4 5 6 7 8 9 1e39", false},
                        {"1 2 3 4 5 6 7 nan 9 10", false},
                        {"1000 2 3 4 5 6 7 8 9 10", false},
                        {"1 -1000 3 4 5 6 7 8 9 10", false},
                        {"999 -999 3 4 5 6 7 8 9 10", true},

                        {"h k l", false}};
  for (const Line& l : lines) {
    vq::FourierHkl h{};
    vq::FourierValues v{};
    std::string why;
    EXPECT_EQ(vq::util::read_text_record(l.text, h, v, why), l.ok) << l.text;
  }
  // Values a map program would refuse: a negative sigma, an amplitude beyond
  // any structure factor.
  EXPECT_EQ(vq::util::fourier_value_fault({-1e9, 0, -6, 7, 8, 9, 10}), "");
  EXPECT_EQ(vq::util::fourier_value_fault({4, -0.5, 6, 7, 8, 9, 10}), "sigma(Fobs) -0.5 is below 0");
  EXPECT_EQ(vq::util::fourier_value_fault({4, 5, 6, 7, 8, 9, 2e9}),
            "value 10 is beyond 1000000000 (no structure factor is that large)");
}

class FourierFiles : public UtilDir {};

// The Fourier file of the thpp refinement (vqfit FOUR) through map2txt and
// txt2map is the same file byte for byte; mapls lists it with F(000).
TEST_F(FourierFiles, ThppRoundTrip) {
  fixture("vq.fou", "", "maps/fourier");
  auto r = run("map2txt");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "  A total of 2842 reflections were read.\n  Full output in ASCII file MAP2TXT.OUT")) << r.out;
  const auto text = lines_of(get("map2txt.out"));
  ASSERT_EQ(text.size(), 10u + 2842u);
  EXPECT_EQ(text[0], "# MAP2TXT - free format ASCII output of VQ.FOU");
  EXPECT_EQ(text[2], "# Data items (according to FOUR instruction in VQFIT) : ");
  EXPECT_EQ(text[9], "#");

  r = run("txt2map");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " A total of 2842 reflections were read, with 0 write errors")) << r.out;
  EXPECT_EQ(get("vq.fou.out"), get("vq.fou"));

  r = run("mapls");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " F(000) =     422.000    422.000    422.000")) << r.out;
  const auto ls = lines_of(get("mapls.out"));
  ASSERT_EQ(ls.size(), 11u + 2842u);
  EXPECT_EQ(ls[1], "#         (3i4,7e14.6)");
  EXPECT_EQ(ls[11], "  -9   0  -5  0.936638E+00  0.115093E+01  0.000000E+00  0.212081E+00  0.000000E+00  0.212081E+00  0.000000E+00");
}

// F(000) from the record 0 0 0 (shown only when Fobs is above 0) and the
// records shown on the screen.
TEST_F(FourierFiles, F000AndScreenSample) {
  std::vector<Rec> recs;
  for (int i = 1; i <= 250; ++i) recs.push_back({{i, 0, 0}, {double(i), 0.5, 0, 1, 0, 1, 0}});
  recs.push_back({{0, 0, 0}, {100, 0, 0, 60, 80, 3, 4}});
  write_fou("vq.fou", recs);
  auto r = run("mapls");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "                obs        mod1       mod2\n F(000) =     100.000    100.000      5.000"))
      << r.out;
  r = run("map2txt");
  ASSERT_EQ(r.status, 0) << r.out;
  for (int i : {1, 101, 201}) EXPECT_TRUE(contains(r.out, "\n" + std::to_string(i) + " 0 0 ")) << i;
  for (int i : {2, 100, 102, 251}) EXPECT_FALSE(contains(r.out, "\n" + std::to_string(i) + " 0 0 ")) << i;

  recs.back().v[0] = 0.0;
  write_fou("vq.fou", recs);
  r = run("mapls");
  EXPECT_FALSE(contains(r.out, "F(000)")) << r.out;

  // Amplitudes near the largest 4-byte value: F(000) is shown in full,
  // neither as asterisks nor as an overflow.
  recs.back().v = {3e38, 0, 0, 3e38, 3e38, 1e30, 0};
  write_fou("vq.fou", recs);
  r = run("mapls");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f000 = r.out.substr(r.out.find(" F(000) ="));
  EXPECT_EQ(vqtest::unreadable_value(f000.substr(0, f000.find('\n'))), "") << f000;
  EXPECT_TRUE(contains(f000, " 4242640")) << f000;
}

// Comments and blank lines are passed over; numbers after the tenth are
// ignored.  A text without the line 0 0 0 gets a record 0 0 0 of zeros at
// the end (a Fourier file ends with it), and the screen says so; map2txt
// reads that file to its end.
TEST_F(FourierFiles, Txt2mapCommentsAndFurtherNumbers) {
  put("map2txt.out", "# comment\n\n1 2 3 4 5 6 7 8 9 10\n-1 -2 -3 1 2 3 4 5 6 7 8\n");
  auto r = run("txt2map");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " A total of 2 reflections were read, with 0 write errors")) << r.out;
  EXPECT_TRUE(contains(r.out, " No line 0 0 0 (F(000)) in MAP2TXT.OUT: a record 0 0 0 of zeros closes VQ.FOU.OUT"))
      << r.out;
  write_fou("expect.fou",
            {{{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}}, {{-1, -2, -3}, {1, 2, 3, 4, 5, 6, 7}}, {{0, 0, 0}, {}}});
  EXPECT_EQ(get("vq.fou.out"), get("expect.fou"));
  fs::rename("vq.fou.out", "vq.fou");
  r = run("map2txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "  A total of 3 reflections were read.")) << r.out;

  // With the line 0 0 0 anywhere, nothing is added.
  put("map2txt.out", "0 0 0 9 0 0 9 0 9 0\n1 2 3 4 5 6 7 8 9 10\n");
  r = run("txt2map");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "No line 0 0 0")) << r.out;
  EXPECT_EQ(get("vq.fou.out").size(), 2u * 48u);
}

// Missing inputs, and outputs that cannot be written (a directory of their
// name): the stop names the file and the reason.
TEST_F(FourierFiles, MissingAndUnwritableFiles) {
  for (const auto& [prog, message] : std::vector<std::pair<std::string, std::string>>{
           {"map2txt", "Cannot open file VQ.FOU (status 2: "}, {"mapls", "Cannot open file VQ.FOU (status 2: "},
           {"txt2map", "Cannot open MAP2TXT.OUT (status 2: "}}) {
    const auto r = run(prog);
    EXPECT_EQ(r.status, 1) << prog;
    EXPECT_TRUE(contains(r.out, message)) << r.out;
  }
  write_fou("vq.fou", {{{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}}});
  put("map2txt.out", "1 2 3 4 5 6 7 8 9 10\n");
  for (const auto& [prog, out, message] : std::vector<std::array<std::string, 3>>{
           {"map2txt", "map2txt.out", "Cannot open file MAP2TXT.OUT (status "},
           {"mapls", "mapls.out", "Cannot open file MAPLS.OUT (status "},
           {"txt2map", "vq.fou.out", "Cannot open VQ.FOU.OUT (status "}}) {
    const std::string kept = get(out);
    fs::remove(out);
    fs::create_directory(out);
    const auto r = run(prog);
    EXPECT_EQ(r.status, 1) << prog;
    EXPECT_TRUE(contains(r.out, message)) << r.out;
    EXPECT_TRUE(fs::is_directory(out));
    fs::remove(out);
    if (!kept.empty()) put(out, kept);
  }
}

// A 40-byte record framed by its length, as vq.fou holds it, but of n
// bytes.
std::string framed(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string len(4, '\0');
  for (int i = 0; i < 4; ++i) len[std::size_t(i)] = char((n >> (8 * i)) & 0xff);
  return len + body + len;
}

// Damaged Fourier files and texts: each run stops with status 1 and a
// message naming the file and the record or line, and the result of the
// run before it stays as it was (no partial listing, no empty Fourier
// file).
TEST_F(FourierFiles, DamagedInputsKeepTheOlderResult) {
  const Rec good{{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}};
  const auto fou = [&](const Rec& second) {
    write_fou("made.fou", {good, second, {{0, 0, 0}, {100, 0, 0, 60, 80, 60, 80}}});
    return get("made.fou");
  };
  const std::string intact = fou({{2, 2, 3}, {4, 5, 6, 7, 8, 9, 10}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<vqtest::BadInput> fou_cases = {
      {"cut in the middle of record 2", {{"vq.fou", intact.substr(0, 48 + 30)}}, {},
       {"Reading stopped at a damaged record after 1 reflections: ", "record 2 of file vq.fou",
        "not written (an older one stays as it was)"}},
      {"cut after record 2", {{"vq.fou", intact.substr(0, 2 * 48)}}, {},
       {"Reading stopped at a damaged record after 2 reflections: Fourier file vq.fou: the file ends after record 2 "
        "without the record 0 0 0 (F(000)) that closes a Fourier file: it is cut short"}},
      {"a value that is no number", {{"vq.fou", fou({{2, 2, 3}, {4, nan, 6, 7, 8, 9, 10}})}}, {},
       {"Fourier file vq.fou: record 2 holds a value without a finite value"}},
      {"a record of 36 bytes", {{"vq.fou", intact.substr(0, 48) + framed(std::string(36, 'x'))}}, {},
       {"record 2 holds 36 bytes, not 40"}},
      {"an index no reflection has", {{"vq.fou", fou({{2, 1000, 3}, {4, 5, 6, 7, 8, 9, 10}})}}, {},
       {"record 2 holds the index 1000, outside [-999, 999]"}},
      {"a text file", {{"vq.fou", "h k l Fobs\n1 2 3 4.5\n"}}, {}, {"record 1 of file vq.fou"}},
      {"binary bytes", {{"vq.fou", vqtest::binary(3000)}}, {}, {"record 1 of file vq.fou"}},
      // Its text would be the comment lines alone.
      {"an empty file", {{"vq.fou", ""}}, {}, {" The Fourier file vq.fou holds no reflections: ", "not written"}},
  };
  for (const char* prog : {"map2txt", "mapls"}) {
    vqtest::expect_refused(vqtest::ProgramRun(prog, {}, {{"vq.fou", intact}}, {}, {}), fou_cases);
  }

  const vqtest::ProgramRun txt2map("txt2map", {}, {{"map2txt.out", "# text\n1 2 3 4 5 6 7 8 9 10\n"}}, {}, {});
  vqtest::expect_refused(
      txt2map,
      {
          {"an empty file", {{"map2txt.out", ""}}, {}, {" No reflection in MAP2TXT.OUT (0 lines read)"}},
          {"comments only", {{"map2txt.out", "# one\n# two\n"}}, {}, {" No reflection in MAP2TXT.OUT (2 lines read)"}},
          {"binary bytes", {{"map2txt.out", vqtest::binary(3000)}}, {}, {" MAP2TXT.OUT, line 1: no reflection ("}},
          {"no finite values", {{"map2txt.out", "# text\n1 2 3 4 5 6 7 8 9 10\n1 2 3 nan 5 6 7 8 9 10\n"}}, {},
           {" MAP2TXT.OUT, line 3: no reflection (value 4 has no finite 4-byte value): 1 2 3 nan",
            "VQ.FOU.OUT not written (an older one stays as it was)"}},
          {"a line of nine numbers", {{"map2txt.out", "1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9 10\n"}}, {},
           {" MAP2TXT.OUT, line 1: no reflection (fewer than ten numbers): 1 2 3 4 5 6 7 8 9"}},
          {"a word among the numbers", {{"map2txt.out", "1 2 3 4 5 6 7 8 9 10\n1 2 3 4 5 six 7 8 9 10\n"}}, {},
           {" MAP2TXT.OUT, line 2: no reflection (Bad real number \"six\""}},
          {"an index no reflection has", {{"map2txt.out", "1 2 3 4 5 6 7 8 9 10\n1 2 1000 4 5 6 7 8 9 10\n"}}, {},
           {" MAP2TXT.OUT, line 2: no reflection (index 1000 outside [-999, 999])"}},
          {"a negative sigma", {{"map2txt.out", "1 2 3 4 5 6 7 8 9 10\n1 2 4 4 -5 6 7 8 9 10\n"}}, {},
           {" MAP2TXT.OUT, line 2: no reflection (sigma(Fobs) -5 is below 0)"}},
          {"an amplitude beyond any structure factor", {{"map2txt.out", "1 2 3 4 5 6 7 8 9 10\n1 2 4 3e10 5 6 7 8 9 10\n"}},
           {}, {" MAP2TXT.OUT, line 2: no reflection (value 4 is beyond 1000000000 (no structure factor is that large))"}},
          {"no file", {}, {"map2txt.out"}, {"Cannot open MAP2TXT.OUT"}},
      });
}

}  // namespace
