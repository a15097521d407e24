// Merging, absences, the merged files and the export: thpp against cctbx,
// absences and centric reflections of several groups against cctbx, and the
// edge cases on small sets.
#include "hklstats_fixture.hpp"

#include <cmath>
#include <map>
#include <set>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/hklrecord.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "hklstats/export.hpp"
#include "hklstats/merge.hpp"
#include "hklstats/merged_files.hpp"
#include "hklstats/vqsta.hpp"

namespace {

using namespace vq::hklstats;

std::string hkl_text(const Hkl& h) {
  return std::to_string(h[0]) + "," + std::to_string(h[1]) + "," + std::to_string(h[2]);
}

class Merge : public hklstatstest::WorkDir {
public:
  void symmetry(const std::string& cards) {
    open_master("sym.mas", cards);
    sym.load(51, 20, "sym.mas", true);
    vq::units().close(51);
  }
  void add(Hkl h, float f, float sf, float tb = 0) {
    Reflection r;
    r.hkl = r.ohkl = h;
    r.f = f;
    r.sf = sf;
    r.tb = tb;
    r.stol = cell.getsintl(h[0], h[1], h[2]);
    data.refl.push_back(r);
    data.nref = int(data.refl.size());
  }
  void merge(int mode) {
    mergereflectiondata(data, input, mode, cell, sym, 20, true);
  }
  std::string listing() {
    vq::units().close(20);
    return get("list.out");
  }

  UnitCell cell = [] {
    UnitCell c;
    c.cell = {10, 11, 12, 90, 90, 90};
    c.metrics();
    return c;
  }();
  Symmetry sym;
  ReflectionData data;
  Input input;
};

// Groups of listmerge.out: each group's distinct indices as read, sorted.
std::string groups_of(const std::string& listmerge) {
  std::vector<std::string> groups;
  std::set<Hkl> members;
  for (const auto& l : hklstatstest::WorkDir::lines(listmerge)) {
    if (l.rfind(" merged reflection", 0) == 0) {
      std::string g;
      for (const Hkl& h : members) {
        if (!g.empty()) g.push_back(' ');
        g.append(hkl_text(h));
      }
      groups.push_back(g);
      members.clear();
    } else if (l.size() > 15) {
      Hkl h;
      std::istringstream(l.substr(0, 15)) >> h[0] >> h[1] >> h[2];
      members.insert(h);
    }
  }
  std::sort(groups.begin(), groups.end());
  std::string text;
  for (const auto& g : groups) {
    if (!text.empty()) text.push_back('\n');
    text.append(g);
  }
  return text;
}

TEST_F(Merge, ThppAgainstCctbx) {
  copy_fixture("hklstats/thpp.mas", "vq.mas");
  copy_fixture("thpp/thpp.hkl", "thpp.hkl");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("SELECT *MERGE"), 13, "SELECT *MERGE *CRYPH");
  for (const char* latt : {"LATT C P", "LATT A P"}) {
    SCOPED_TRACE(latt);
    std::string m = mas;
    m.replace(m.find("LATT C P"), 8, latt);
    put("vq.mas", m);
    ASSERT_EQ(run({"thpp.hkl", "-silent"}), 0) << get("screen.txt");
    const bool centric = std::string(latt) == "LATT C P";
    const auto ref = reference(centric ? "merge_centric" : "merge_noncentric")[0];
    // Groups, their count, R(int) of the unweighted means, absences, centric groups.
    const std::string out = get("vq_sta.out");
    const std::string rint = vq::ff::format("(f8.4)", std::stod(ref[2]));
    if (centric) {
      EXPECT_TRUE(has_line(out, vq::ff::format("(i7,a,a)", std::stoi(ref[1]), " unique reflections       R(int) =", rint)))
          << out;
    } else {
      EXPECT_TRUE(has_line(out, vq::ff::format("(i7,a,i6,a,a)", std::stoi(ref[1]), " unique reflections, of which",
                                               std::stoi(ref[5]), " are centric. R(int) =", rint)))
          << out;
    }
    EXPECT_NEAR(std::stod(ref[2]), std::stod(ref[3]), 5e-5);  // cctbx's own r_int of the unweighted merge
    EXPECT_TRUE(has(out, vq::ff::format("(i7,a)", std::stoi(ref[4]), " systematic absences retained.")));
    EXPECT_EQ(vqtest::fnv(groups_of(get("listmerge.out"))), ref[6]);
    // The merged file: header from the title, one record per unique
    // reflection, each read back as the refinement reads vq.hkl.
    const auto merged = lines(get("vq.hkl.merged"));
    ASSERT_EQ(int(merged.size()), std::stoi(ref[1]) + 1);
    EXPECT_EQ(merged[0], vq::padded("THPP          F^2          NDAT   6", 80));
    std::array<int, 4> iv{};
    std::array<double, 10> rv{};
    for (std::size_t i = 1; i < merged.size(); ++i) ASSERT_TRUE(vq::parse_reflection(merged[i], 0, iv, rv)) << merged[i];
  }
}

TEST_F(Merge, AbsencesAndCentricFlagsAgainstCctbx) {
  for (const auto& g : reference("group")) {
    // group <symbol> | <LATT card> | <operators;...> | n_absent hash n_centric hash
    std::string line;
    for (std::size_t i = 1; i < g.size(); ++i) line += (i > 1 ? " " : "") + g[i];
    std::vector<std::string> part;
    for (std::size_t p = 0, q; p != std::string::npos; p = q == std::string::npos ? q : q + 3) {
      q = line.find(" | ", p);
      part.push_back(line.substr(p, q == std::string::npos ? q : q - p));
    }
    ASSERT_EQ(part.size(), 4u);
    SCOPED_TRACE(part[0]);
    std::string cards = part[1] + "\n";
    std::istringstream ops(part[2]);
    for (std::string op; std::getline(ops, op, ';');) cards += "SYMM " + op + "\n";
    symmetry(cards);
    std::vector<std::string> absent, centric;
    for (int h = -6; h <= 6; ++h)
      for (int k = -6; k <= 6; ++k)
        for (int l = -6; l <= 6; ++l) {
          if (!h && !k && !l) continue;
          const AbsenceTest t = systematicabsence({h, k, l}, sym);
          if (t.absent) {
            absent.push_back(hkl_text({h, k, l}));
          } else if (t.centric) {
            centric.push_back(hkl_text({h, k, l}));
          }
        }
    std::sort(absent.begin(), absent.end());
    std::sort(centric.begin(), centric.end());
    auto joined = [](const std::vector<std::string>& v) {
      std::string t;
      for (const auto& s : v) t += (t.empty() ? "" : "\n") + s;
      return t;
    };
    std::istringstream counts(part[3]);
    std::size_t na, nc;
    std::string ha, hc;
    counts >> na >> ha >> nc >> hc;
    EXPECT_EQ(absent.size(), na);
    EXPECT_EQ(vqtest::fnv(joined(absent)), ha);
    EXPECT_EQ(centric.size(), nc);
    EXPECT_EQ(vqtest::fnv(joined(centric)), hc);
  }
}

TEST_F(Merge, GroupsMeansAndRint) {
  // P2_1/c (unique axis b, c glide).
  symmetry("LATT C P\nSYMM -X, 1/2+Y, 1/2-Z\n");
  add({1, 2, 3}, 10.0f, 1.0f);   // the first read of its group: the representative
  add({-1, -2, -3}, 14.0f, 2.0f);
  add({-1, 2, -3}, 12.0f, 2.0f);
  add({2, 1, 1}, 5.0f, 0.5f);    // alone
  add({1, 0, 1}, 3.0f, 1.0f);    // h0l, l odd: c glide
  add({0, 0, 2}, -4.0f, 1.0f);   // negative, alone
  merge(2);
  ASSERT_EQ(data.nrefm, 4);
  // Ascending l, then k, then h of the standard index (largest l, k, h).
  EXPECT_EQ(data.merged[0].hkl, (Hkl{1, 0, 1}));
  EXPECT_EQ(data.merged[1].hkl, (Hkl{2, 1, 1}));
  EXPECT_EQ(data.merged[2].hkl, (Hkl{0, 0, 2}));
  EXPECT_EQ(data.merged[3].hkl, (Hkl{1, 2, 3}));
  EXPECT_FLOAT_EQ(data.merged[1].f, 5.0f);
  EXPECT_FLOAT_EQ(data.merged[1].sf, 0.5f);
  EXPECT_FLOAT_EQ(data.merged[3].f, 12.0f);
  EXPECT_FLOAT_EQ(data.merged[3].sf, float(1.0 / std::sqrt(1.0 + 0.25 + 0.25)));
  EXPECT_FLOAT_EQ(data.merged[3].stol, data.refl[0].stol);
  // R(int) from the one group of three: (2 + 2 + 0) / 36.
  EXPECT_FLOAT_EQ(data.rmerge, 4.0f / 36.0f);
  EXPECT_EQ(data.nabs, 1);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " Reflection   1   0   1  is a systematic absence,  I/sigma =    3.00"));
  EXPECT_TRUE(has_line(out, "      1 systematic absences retained.   Mean I/sigma of absences =    3.00"));
  EXPECT_TRUE(has_line(out, "      4 unique reflections       R(int) =  0.1111"));
  // Non-centrosymmetric P2_1: Friedel mates apart, h0l centric, 0k0 with
  // k odd absent (dropped with *ABSENT); a group with a negative mean zeroed
  // (-z: |I_j| to the numerator, nothing to the denominator) or removed (-r).
  symmetry("LATT A P\nSYMM -X, 1/2+Y, 1/2-Z\n");
  data = {};
  add({1, 2, 3}, 10.0f, 1.0f);
  add({-1, 2, -3}, 12.0f, 2.0f);
  add({-1, -2, -3}, 14.0f, 2.0f);
  add({0, 1, 0}, 3.0f, 1.0f);
  add({2, 1, 1}, 1.0f, 0.5f);
  add({-2, 1, -1}, -3.0f, 0.5f);
  add({1, 0, 2}, 6.0f, 1.0f);
  input.labsent = 1;
  merge(0);
  ASSERT_EQ(data.nrefm, 4);
  EXPECT_EQ(data.merged[0].hkl, (Hkl{2, 1, 1}));
  EXPECT_FLOAT_EQ(data.merged[0].f, 0.0f);
  EXPECT_EQ(data.merged[1].hkl, (Hkl{1, 0, 2}));
  EXPECT_EQ(data.merged[2].hkl, (Hkl{1, -2, 3}));
  EXPECT_FLOAT_EQ(data.merged[2].f, 14.0f);
  EXPECT_EQ(data.merged[3].hkl, (Hkl{1, 2, 3}));
  EXPECT_FLOAT_EQ(data.merged[3].f, 11.0f);
  EXPECT_FLOAT_EQ(data.rmerge, 6.0f / 22.0f);
  for (auto& r : data.refl) r.hkl = r.ohkl;
  merge(1);
  EXPECT_EQ(data.nrefm, 3);
  EXPECT_FLOAT_EQ(data.rmerge, 2.0f / 22.0f);
  const std::string out2 = listing();
  EXPECT_TRUE(has_line(out2, "      1 systematic absences removed.    Mean I/sigma of absences =    3.00")) << out2;
  EXPECT_TRUE(has_line(out2, "      3 unique reflections, of which     1 are centric. R(int) =  0.0909"));
}

TEST_F(Merge, NoDuplicatesAndPhasedData) {
  symmetry("LATT C P\nSYMM -X, 1/2+Y, 1/2-Z\n");
  add({1, 2, 3}, 10.0f, 1.0f, 30.0f);
  add({2, 2, 3}, 11.0f, 1.0f, 40.0f);
  merge(2);
  EXPECT_EQ(data.rmerge, 0.0f);
  EXPECT_EQ(data.nrefm, 2);
  EXPECT_TRUE(has_line(listing(), " There were no duplicate reflections."));
  // Phased data: the merged record keeps the representative's index as read
  // and its phase; listmerge.out shows the kept phase of the member read at
  // the standard index.
  symmetry("LATT C P\nSYMM -X, 1/2+Y, 1/2-Z\n");
  data = {};
  data.lphase = 1;
  add({-1, -2, -3}, 10.0f, 1.0f, 30.0f);
  add({1, 2, 3}, 12.0f, 1.0f, 210.0f);
  input.lcrphas = 1;
  merge(2);
  ASSERT_EQ(data.nrefm, 1);
  EXPECT_EQ(data.merged[0].hkl, (Hkl{-1, -2, -3}));
  EXPECT_FLOAT_EQ(data.merged[0].tb, 30.0f);
  ASSERT_TRUE(vq::units().commit_parked().empty());  // parked with the run's other results
  const auto lm = lines(get("listmerge.out"));
  ASSERT_EQ(lm.size(), 4u);
  EXPECT_EQ(lm[0], "   -1   -2   -3    10.000  30.00000");
  EXPECT_EQ(lm[2], " merged reflection    1    2    3    10.000 210.00000");
}

// The records of absences leave a reflection file; every other line stays
// as it was written, whatever its spacing, extra columns or content.  C2/c:
// h+k odd (C centring), h0l with l odd (c glide), also at an equivalent.
TEST_F(Merge, AbsencesLeaveTheReflectionFile) {
  symmetry("LATT C C\nSYMM -X, Y, 1/2-Z\n");
  const std::vector<std::string> kept = {
      "C2C     F^2        NDAT    8",
      "    1    1    0  1      100.000        2.000 0.050000  0.8000",
      "    2    0    2  3       50.000        1.000 0.050000  0.6000",
      "",
      "   -1   -1    1  1  12.5  0.5  0.05  0.70   trailing text",
      "1,1,2,1,5.0,1.0,0.05,0.8",
      "    3    1    1  1 12.0",                   // too few values: no record to judge
      "    3    1    1  1  nan  1.0  0.05  0.7",   // the readers refuse it, with its line
  };
  const std::vector<std::string> absent = {
      "    1    0    0  1        3.000        1.000 0.050000  0.9000",
      "    2    0    1  2        0.500        1.000 0.050000  0.5000",
      "   -2    0   -1  2       -0.200        1.000 0.050000  0.5000",
      "    0    1    0  1        0.100        1.000 0.050000  1.1000",
  };
  std::vector<std::string> lines = {kept[0], absent[0], kept[1], kept[2], absent[1], kept[3],
                                    kept[4], absent[2], kept[5], absent[3], kept[6], kept[7]};
  long removed = -1;
  EXPECT_EQ(without_absences(lines, sym, removed), kept);
  EXPECT_EQ(removed, 4);
  // A header that reads as a record is kept as the header.
  lines = {absent[0], kept[1]};
  EXPECT_EQ(without_absences(lines, sym, removed), lines);
  EXPECT_EQ(removed, 0);
}

TEST_F(Merge, MergedReflectionFile) {
  struct Case {
    std::string header, cid;
    int nf, lphase, ltof;
    const char* want;
  };
  const Case cases[] = {
      {"", "", 0, 0, 0, "ABC          F^2          NDAT   6"},  // SHELX input: the title's id
      {vq::padded("MYID     F^2  NDAT  6", 80), "MYID", 6, 0, 0, "MYID     F^2  NDAT  6"},
      {vq::padded("MYID     F^2  NDAT  7", 80), "MYID", 7, 0, 0, "MYID     F^2  NDAT   6"},
      {vq::padded("MYID     F  NDAT  6", 80), "MYID", 6, 0, 0, "MYID          F^2          NDAT   6"},
      {vq::padded("MYID     F^2  NDAT  8", 80), "MYID", 8, 0, 1, "MYID          F^2          NDAT   6"},
      {vq::padded("MYID     F  NDAT -7", 80), "MYID", -7, 1, 0, "VQ     F   NDAT  -7"},
  };
  UnitCell c;
  c.cid = "ABC";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.want);
    ReflectionData d;
    d.header = k.header;
    d.cid = vq::padded(k.cid, 8);
    d.nf = k.nf;
    d.lphase = k.lphase;
    d.ltof = k.ltof;
    MergedReflection m;
    m.hkl = {1, -2, 3};
    m.f = 16.0f;
    m.sf = 0.001f;
    m.tb = 45.0f;
    d.merged = {m};
    d.nrefm = 1;
    writemergeddatafile(merged_unit, d, c);
    ASSERT_TRUE(vq::units().commit_parked().empty());  // parked with the run's other results
    const auto l = lines(get("vq.hkl.merged"));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], vq::padded(k.want, 80));
    EXPECT_EQ(l[1], k.lphase ? "    1   -2    3 1     4.000 1.0 45.00000" : "    1   -2    3   1     16.00      0.01");
  }
  // Values that fill their fields get wider ones, so that the record still
  // reads free-form.
  {
    ReflectionData d;
    MergedReflection m;
    m.hkl = {-9999, -9999, 1};
    m.f = -1234567.0f;
    m.sf = 5.0f;
    d.merged = {m};
    writemergeddatafile(merged_unit, d, c);
    ASSERT_TRUE(vq::units().commit_parked().empty());  // parked with the run's other results
    const auto l = lines(get("vq.hkl.merged"));
    ASSERT_EQ(l.size(), 2u);
    std::array<int, 4> iv{};
    std::array<double, 10> rv{};
    ASSERT_TRUE(vq::parse_reflection(l[1], 0, iv, rv)) << l[1];
    EXPECT_EQ(iv[0], -9999);
    EXPECT_EQ(iv[1], -9999);
    EXPECT_DOUBLE_EQ(rv[0], -1234567.0);
  }
  // Direction cosines without duplicates: nothing to merge and no room for
  // the cosines, so no merged file (an earlier one goes) and no stop: vq.hkl
  // serves as it is.
  put("vq.hkl.merged", "an earlier run's\n");
  put("vq.inp.merged", "an earlier run's\n");
  ReflectionData d;
  d.ldcos = 1;
  EXPECT_FALSE(writemergeddatafile(merged_unit, d, c));
  EXPECT_FALSE(exists("vq.hkl.merged"));
  EXPECT_FALSE(exists("vq.inp.merged"));
}

TEST_F(Merge, MergedParameterAndMasterFiles) {
  copy_fixture("parfile/v2.inp", "vq.inp");
  // A coordinate that fills its column, and negative values, read back.
  std::string inp = get("vq.inp");
  inp.replace(inp.find("0.123456 -0.234567"), 18, "0.123456-10.234567");
  put("vq.inp", inp);
  put("vq.mas", "TITLE T\nSCALE 1 2 2 1\nSCALEX 3\n  SCALE 2\nINCLUDE more.mas\n");
  ASSERT_EQ(vq::units().open(20, "list.out", {vq::Status::unknown, vq::Form::formatted}), 0);
  ReflectionData d;
  writevqparfile(d, 20);
  ASSERT_TRUE(vq::units().commit_parked().empty());
  EXPECT_EQ(get("vq.mas.merged"), "TITLE T\nSCALE   1\nSCALE   1\n  SCALE 2\nINCLUDE more.mas\n");
  // Read back through the parameter-file readers.
  int unit = 71;
  ASSERT_EQ(vq::units().open(unit, "vq.inp.merged", {vq::Status::old, vq::Form::formatted}), 0);
  for (int i = 0; i < 4; ++i) vq::units().read_line(unit);  // banner and version line
  vq::common().pario.version = 2;
  vq::ParHeader h;
  vq::rparh(20, unit, h);
  EXPECT_EQ(h.usage[5], 1);
  EXPECT_EQ(h.usage[0], 3);
  std::array<double, 3> xyz{};
  vq::rpard(20, unit, xyz);
  EXPECT_DOUBLE_EQ(xyz[2], -0.5);
  vq::ParAtom a;
  for (int i = 0; i < 3; ++i) vq::rpara(20, unit, h.lmax(), a);
  EXPECT_EQ(a.label, "O1");
  EXPECT_EQ(a.ints[2], -1);
  EXPECT_DOUBLE_EQ(a.xyz[1], -10.234567);
  EXPECT_NEAR(a.u[16], -0.0003192, 1e-10);
  EXPECT_NEAR(a.plm[24], -0.055, 1e-10);
  int set = 0;
  std::array<double, 6> kap{};
  vq::rpark(20, unit, set, kap);
  vq::rpark(20, unit, set, kap);
  EXPECT_EQ(set, 2);
  std::array<double, 7> ext{};
  double t0 = 0;
  std::array<double, 1> scale{};
  vq::rpart(20, unit, ext, t0, 1, scale);
  EXPECT_NEAR(scale[0], (1.02340 + 0.998765) / 2, 5e-6);  // written e13.6
  vq::units().close(unit);
  // FCF data: the single scale factor is 1.
  d.format = "fcf";
  writevqparfile(d, 20);
  ASSERT_TRUE(vq::units().commit_parked().empty());
  EXPECT_TRUE(has(get("vq.inp.merged"), "\n 0.100000E+01\n"));
  // The vq.res of an earlier refinement is the source of a plain run; the
  // set-up's run takes the vq.inp it has just written.
  put("vq.res", "left by an earlier refinement\n");
  writevqparfile(d, 20);
  EXPECT_FALSE(exists("vq.inp.merged"));
  writevqparfile(d, 20, true);
  ASSERT_TRUE(vq::units().commit_parked().empty());
  EXPECT_EQ(lines(get("vq.inp.merged")).front(), lines(inp).front());
  EXPECT_TRUE(exists("vq.mas.merged"));
  std::filesystem::remove("vq.res");
  // One scale factor: neither file (older ones removed), the reason in the listing.
  std::string one = get("vq.inp");
  one.replace(one.find("   0   2   7   1"), 16, "   0   1   7   1");
  one.replace(one.find(" 0.102340E+01 0.998765E+00"), 26, " 0.102340E+01");
  put("vq.inp", one);
  writevqparfile(d, 20);
  EXPECT_FALSE(exists("vq.inp.merged"));
  EXPECT_FALSE(exists("vq.mas.merged"));
  const std::string list = listing();
  EXPECT_TRUE(has(list, "vq.res has no USAGE line"));
  EXPECT_TRUE(has(list, "vq.inp holds a single scale factor"));
}

TEST_F(Merge, ExportCountsAndBatches) {
  // thpp in P2_1/n: the unique indices of a shell against cctbx's build_set (+ 0 0 0).
  cell.cell = {6.9196f, 14.5749f, 9.7248f, 90, 90.637f, 90};
  cell.metrics();
  symmetry("LATT C P\nSYMM 1/2-X, 1/2+Y, 1/2-Z\n");
  for (const auto& e : reference("export")) {
    input.smin = std::stof(e[1]);
    input.smax = std::stof(e[2]);
    input.nbatch = 2000;
    uniquedatacry(data, input, cell, sym, 20, true);
    ASSERT_TRUE(vq::units().commit_parked().empty());
    EXPECT_EQ(data.nrefm, std::stoi(e[3])) << e[1] << " " << e[2];
  }
  const auto p = lines(get("prop.input"));
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p[0], "XFAC");
  EXPECT_EQ(p[1], std::to_string(data.nrefm));
  EXPECT_EQ(p.back(), "END");
  EXPECT_EQ(p[2].size(), 15u);
  // Batches: 4500 in 2000, 2000 and 500; 4000 in two (no empty third file).
  for (int n : {4500, 4000, 1500}) {
    for (const char* f : {"prop.input", "prop1.input", "prop2.input", "prop3.input"}) std::filesystem::remove(f);
    ReflectionData d;
    d.merged.resize(std::size_t(n));
    d.nrefm = n;
    prcry(d, input, true);
    ASSERT_TRUE(vq::units().commit_parked().empty());
    SCOPED_TRACE(n);
    if (n == 1500) {
      EXPECT_EQ(lines(get("prop.input")).size(), 1503u);
      EXPECT_FALSE(exists("prop1.input"));
      continue;
    }
    EXPECT_EQ(lines(get("prop1.input"))[1], "2000");
    EXPECT_EQ(lines(get("prop2.input")).size(), 2003u);
    EXPECT_EQ(exists("prop3.input"), n == 4500);
    if (n == 4500) {
      EXPECT_EQ(lines(get("prop3.input"))[1], "500");
    }
  }
  // An I-centred cell never exports 1 0 0.
  symmetry("LATT C I\n");
  input.smin = 0;
  input.smax = 0.3f;
  uniquedatacry(data, input, cell, sym, 20, true);
  for (const auto& m : data.merged) EXPECT_EQ((m.hkl[0] + m.hkl[1] + m.hkl[2]) % 2, 0);
}

TEST_F(Merge, CommandLineTreatmentBeatsSection) {
  put("vq.mas", "CELL 10 10 10\nLATT C P\n  MODULE *VQSTA\nSELECT *ZERO *MERGE\nEND VQSTA\n");
  put("r.hkl", "   1   0   0  -10.00    1.00   1\n   2   0   0   10.00    1.00   1\n   3   0   0   10.00    1.00   1\n");
  ASSERT_EQ(run({"r.hkl", "-r"}), 0);
  EXPECT_TRUE(has_line(get("screen.txt"), " Number of negative F^2 removed =      1"));
  EXPECT_EQ(lines(get("vq.hkl.merged")).size(), 3u);
  ASSERT_EQ(run({"r.hkl"}), 0);
  EXPECT_TRUE(has_line(get("screen.txt"), " Number of negative F^2 zeroed =      1"));
  EXPECT_EQ(lines(get("vq.hkl.merged")).size(), 4u);
}

}  // namespace
