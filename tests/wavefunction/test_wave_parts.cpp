// The pieces of the wavefunction programs in-process: the VQWAV section,
// reflection lists, writers, wavefunction readers and the analytic
// transforms, the last against Gauss-Hermite quadrature (numpy) and closed
// forms.
#include "wave_fixture.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <fstream>
#include <set>
#include <sstream>

#include "common/error.hpp"
#include "common/hklrecord.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "wavefunction/fourier.hpp"
#include "wavefunction/reflist.hpp"
#include "wavefunction/section.hpp"
#include "wavefunction/vqwana.hpp"
#include "wavefunction/wfn.hpp"
#include "wavefunction/writers.hpp"

namespace {

using namespace vq::wave;
using vq::Vec3;
using wavetest::WorkDir;

class Section : public WorkDir {};

WavSection apply(const std::vector<std::string>& lines, WavProgram p = WavProgram::ana) {
  WavSection s = section_defaults(p);
  for (const auto& l : lines) apply_section_line(s, l, p);
  return s;
}

TEST_F(Section, DefaultsDifferBetweenThePrograms) {
  const WavSection n = section_defaults(WavProgram::num), a = section_defaults(WavProgram::ana);
  EXPECT_EQ(n.method, 1);
  EXPECT_EQ(a.method, -1);
  EXPECT_EQ(n.wfnfile.name, "mol.wfn");
  EXPECT_EQ(a.wfnfile.name, "");
  EXPECT_DOUBLE_EQ(n.stlmax, 1.0);
  EXPECT_DOUBLE_EQ(a.stlmax, 1.1);
  EXPECT_EQ(n.nbatch, 0);
  EXPECT_EQ(a.nbatch, 2000);
  EXPECT_EQ(a.nprin, 1000);
  EXPECT_EQ(n.title.size(), 100u);
  EXPECT_EQ(a.title.size(), 255u);
  EXPECT_EQ(n.cell, (std::array<double, 6>{30, 30, 30, 90, 90, 90}));
}

TEST_F(Section, KeywordLines) {
  // Methods: the last starred word tested wins; *HKLIST holds *HKLIS.
  EXPECT_EQ(apply({"SELECT *RESOL *HKLIM"}).method, 1);
  EXPECT_EQ(apply({"select *hklist"}).method, 2);
  EXPECT_EQ(apply({"SELECT RESOL"}).method, -1);
  const WavSection t = apply({"SELECT TITLE Benzene test *RESOL"});
  EXPECT_EQ(vq::trimmed(t.title), " Benzene test *RESOL");
  EXPECT_EQ(t.method, 0);
  const WavSection u = apply({"SELECT UISO 0.01 PRINT 25"});
  EXPECT_DOUBLE_EQ(u.uiso, 0.01);
  EXPECT_EQ(u.nprin, 25);
  // Cells: the first number sets a, b and c; later numbers replace b, c,
  // angles in turn, a null value keeps its entry; numbers read before a word
  // count.
  EXPECT_EQ(apply({"UCELL 20,, 25"}).cell, (std::array<double, 6>{20, 20, 25, 90, 90, 90}));
  EXPECT_EQ(apply({"UCELL 20, 21, 22", "UCELL ,,,100"}).cell, (std::array<double, 6>{20, 21, 22, 100, 90, 90}));
  EXPECT_EQ(apply({"UCELL 25"}).cell, (std::array<double, 6>{25, 25, 25, 90, 90, 90}));
  EXPECT_EQ(apply({"UCELL 12 13 angstrom"}).cell, (std::array<double, 6>{12, 13, 12, 90, 90, 90}));
  EXPECT_EQ(apply({"UCELL 10 11 12 80 85 95"}).cell, (std::array<double, 6>{10, 11, 12, 80, 85, 95}));
  // Export switches: set anew by every line.
  const WavSection e = apply({"EXPORT *CR", "EXPORT *VQ *SHELX CRYSTAL"});
  EXPECT_TRUE(e.lvq && e.lshelx);
  EXPECT_FALSE(e.lcry);
  const WavSection b = apply({"EXPORT *CR NBATCH many"});
  EXPECT_TRUE(b.lcry);
  EXPECT_EQ(b.nbatch, -1);
  EXPECT_EQ(apply({"EXPORT *CR NBATCH 400"}).nbatch, 400);
  // Lists, limits, files.
  const WavSection l = apply({"HKLIST MAXREF -1 FILE Index.lst", "HKLIM HMIN -3 HMAX 3 LMAX 2", "RESOL STLMIN 0.2"});
  EXPECT_EQ(l.maxref, -1);
  EXPECT_EQ(l.reflnfile.name, "Index.lst");
  EXPECT_EQ((std::array<int, 6>{l.hmin, l.hmax, l.kmin, l.kmax, l.lmin, l.lmax}),
            (std::array<int, 6>{-3, 3, 0, 0, 0, 2}));
  EXPECT_DOUBLE_EQ(l.stlmin, 0.2);
  EXPECT_DOUBLE_EQ(l.stlmax, 1.1);
  // INT3D is vqwnum's; indented keywords are no keywords.
  const WavSection q = apply({"INT3D IQT 2 NR 50 NANG 302 IPART3D 0"}, WavProgram::num);
  EXPECT_EQ((std::array<int, 4>{q.iqt, q.nr, q.nom, q.ipart3d}), (std::array<int, 4>{2, 50, 302, 0}));
  EXPECT_EQ(apply({"INT3D NR 50"}).nr, 70);
  EXPECT_EQ(apply({"  HKLIM HMAX 5"}).hmax, 0);
}

TEST_F(Section, FileNamesQuotedOrCutAtASlash) {
  const WavSection cut = apply({"WFNFL FILE data/H2O.wfn"});
  EXPECT_EQ(cut.wfnfile.name, "data");
  EXPECT_EQ(cut.wfnfile.cut, "data/H2O.wfn");
  EXPECT_THROW(checked_name(cut.wfnfile, "wavefunction file"), vq::Stop);
  const WavSection quoted = apply({"WFNFL FILE 'data/H2O.wfn' *STO"});
  EXPECT_EQ(checked_name(quoted.wfnfile, "wavefunction file"), "data/H2O.wfn");
  EXPECT_TRUE(quoted.sto);
  const WavSection absolute = apply({"WFNFL FILE /tmp/h2o.wfn"});
  EXPECT_EQ(absolute.wfnfile.cut, "/tmp/h2o.wfn");
  EXPECT_THROW(checked_name(absolute.wfnfile, "wavefunction file"), vq::Stop);
  EXPECT_EQ(apply({"WFNFL FILE \"My File.wfn\""}).wfnfile.name, "My File.wfn");
}

TEST_F(Section, BadNumbersStopAndTheSectionEnds) {
  for (const std::string bad : {"RESOL STLMAX 1.x", "HKLIM HMIN", "HKLIM KMAX 2.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(apply({bad}, WavProgram::ana), vq::Stop);
    EXPECT_THROW(apply({bad}, WavProgram::num), vq::Stop);
  }
  EXPECT_THROW(apply({"INT3D NANG 3.5"}, WavProgram::num), vq::Stop);
  // Real numbers without a finite value are refused, not taken as settings.
  for (const std::string bad : {"UCELL 10 INF", "UCELL NaN", "UCELL 10 10 10 90 1e999", "RESOL STLMIN -Inf",
                                "RESOL STLMAX NaN", "SELECT *RESOL UISO 1e999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(apply({bad}, WavProgram::ana), vq::Stop);
  }
  EXPECT_NO_THROW(apply({"SELECT UISO x PRINT y", "HKLIST MAXREF z"}));

  // vqwana ends at END VQWAV; vqwnum reads on into the next section.
  put("vq.mas",
      "! comment\nTITLE x\n   MODULE VQWAV\nSELECT *HKLIS\n   END  VQWAV\n   MODULE VQFIT\nSELECT *RESOL\nEND VQFIT\n");
  ASSERT_EQ(vq::units().open(7, "vq.mas", {vq::Status::old, vq::Form::formatted}), 0);
  EXPECT_EQ(rdinpfile(7, WavProgram::ana).method, 2);
  EXPECT_EQ(rdinpfile(7, WavProgram::num).method, 0);
  vq::units().close(7);
  put("vq.mas", "TITLE x\n   MODULE VQFIT\nEND VQFIT\n");
  ASSERT_EQ(vq::units().open(7, "vq.mas", {vq::Status::old, vq::Form::formatted}), 0);
  EXPECT_THROW(rdinpfile(7, WavProgram::ana), vq::Stop);
}

class Lists : public WorkDir {};

// Angles that are whole numbers of quarter turns are exact, however large.
TEST_F(Lists, QuarterTurnsOfAnyAngleAreExact) {
  for (const double q : {0.0, 1.0, 2.0, 3.0, -1.0, -2.0, 4e6 + 1.0, 1e300, -1e300}) {
    SCOPED_TRACE(q);
    const double want = std::cos(std::fmod(q, 4.0) * std::numbers::pi / 2);
    EXPECT_EQ(cosd(90.0 * q), std::round(want));
    EXPECT_EQ(sind(90.0 * (q + 1.0)), std::round(want));
  }
  EXPECT_NEAR(cosd(60.0), 0.5, 1e-15);
}

// Each reflection of the shell once, in every lattice: the list is the
// Friedel-unique set of cctbx (and 0 0 0 when the shell starts at 0), in
// the order h, k, l with l fastest; an oblique cell's shell reaches beyond
// the extents of its axial reflections (h up to 2 smax a).
TEST_F(Lists, ShellHoldsEachReflectionOnceInEveryLattice) {
  const auto cases = wavetest::reference_shells();
  ASSERT_EQ(cases.size(), 7u);
  for (const wavetest::ReferenceShell& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.hkl.size(), c.count);
    const RecipCell rc = getcellmetrics(c.cell);
    const Shell sh = uniquedata(rc, c.smin, c.smax);
    std::set<Hkl> want = c.hkl;
    if (c.smin == 0.0) want.insert({0, 0, 0});
    EXPECT_EQ(std::set<Hkl>(sh.hkl.begin(), sh.hkl.end()), want);
    EXPECT_EQ(sh.hkl.size(), want.size());
    EXPECT_TRUE(std::is_sorted(sh.hkl.begin(), sh.hkl.end()));
    ASSERT_EQ(sh.s.size(), sh.hkl.size());
    for (std::size_t j = 0; j < sh.hkl.size(); ++j)
      EXPECT_EQ(sh.s[j], getsintl(rc, sh.hkl[j][0], sh.hkl[j][1], sh.hkl[j][2]));
    // Limits in either order give the same list.
    EXPECT_EQ(uniquedata(rc, c.smax, c.smin).hkl, sh.hkl);
  }
}

TEST_F(Lists, ShellLimitsAndTheFirstReflections) {
  const RecipCell rc = getcellmetrics({30, 30, 30, 90, 90, 90});
  // In a 30 A cube s = sqrt(h^2 + k^2 + l^2) / 60.
  const Shell sh = uniquedata(rc, 0.0, 0.105);
  ASSERT_GE(sh.hkl.size(), 3u);
  EXPECT_EQ(sh.hkl[0], (Hkl{0, 0, 0}));
  EXPECT_EQ(sh.hkl[1], (Hkl{0, 0, 1}));
  EXPECT_EQ(sh.hkl[7], (Hkl{0, 1, -6}));
  // A reflection on either limit is in the list, its Friedel mate not.
  const double s100 = getsintl(rc, 1, 0, 0);
  EXPECT_EQ(uniquedata(rc, s100, s100).hkl, (std::vector<Hkl>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
  const double s123 = getsintl(rc, 1, 2, 3);
  const Shell ring = uniquedata(rc, s123, 0.105);
  EXPECT_EQ(ring.hkl.front(), (Hkl{0, 0, 4}));
  for (const Hkl& h : ring.hkl) EXPECT_GE(h[0] * h[0] + h[1] * h[1] + h[2] * h[2], 14);
  EXPECT_NE(std::find(ring.hkl.begin(), ring.hkl.end(), Hkl{1, 2, 3}), ring.hkl.end());
  EXPECT_EQ(std::find(ring.hkl.begin(), ring.hkl.end(), Hkl{-1, -2, -3}), ring.hkl.end());
  // A shell without a reflection of the cell, and the single 0 0 0.
  EXPECT_TRUE(uniquedata(getcellmetrics({20, 20, 20, 90, 90, 90}), 0.026, 0.03).hkl.empty());
  EXPECT_EQ(uniquedata(rc, 0.0, 0.0).hkl, (std::vector<Hkl>{{0, 0, 0}}));
}

TEST_F(Lists, ObliqueCellMetricsAgainstTheDirectLattice) {
  // s = |h a* + k b* + l c*| / 2 from the reciprocal basis of the
  // orthogonalisation matrix, for a triclinic cell.
  const std::array<double, 6> cell{7.1, 8.3, 9.7, 77.0, 84.0, 101.0};
  const RecipCell rc = getcellmetrics(cell);
  const AnaCell ac = ucell(cell);
  for (const Hkl& h : {Hkl{1, 0, 0}, Hkl{0, 1, 0}, Hkl{1, -2, 3}, Hkl{-4, 5, 2}})
    EXPECT_NEAR(getsintl(rc, h[0], h[1], h[2]), sint(ac, h[0], h[1], h[2]), 1e-12);
  EXPECT_NEAR(rc.volume, ac.vol * bohr * bohr * bohr, 1e-9);
}

TEST_F(Lists, IndexBoxOrderAndLimits) {
  WavSection s = section_defaults(WavProgram::ana);
  EXPECT_EQ(index_box(s, WavProgram::ana), (std::vector<Hkl>{{0, 0, 0}}));
  s.hmax = s.kmax = s.lmax = 1;
  EXPECT_EQ(index_box(s, WavProgram::ana), (std::vector<Hkl>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                                           {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}}));
  s = section_defaults(WavProgram::num);
  s.kmax = 2;
  s.lmin = s.lmax = -1;
  EXPECT_EQ(index_box(s, WavProgram::num), (std::vector<Hkl>{{0, 0, -1}, {0, 1, -1}, {0, 2, -1}}));
  // An empty range in any direction, or two of them, is refused.
  s = section_defaults(WavProgram::num);
  s.hmin = 2;
  s.hmax = 1;
  EXPECT_THROW(index_box(s, WavProgram::num), vq::Stop);
  s.kmin = 1;
  s.kmax = 0;
  EXPECT_THROW(index_box(s, WavProgram::ana), vq::Stop);
  // Sized to the box, as large as the memory holds; indices that the files
  // cannot show and a box beyond the memory are refused.
  s = section_defaults(WavProgram::ana);
  s.hmin = s.kmin = s.lmin = -18;
  s.hmax = s.kmax = s.lmax = 18;
  EXPECT_EQ(index_box(s, WavProgram::ana).size(), 37u * 37u * 37u);
  s.hmin = -1000;
  EXPECT_THROW(index_box(s, WavProgram::ana), vq::Stop);
  s.hmin = s.kmin = s.lmin = min_index;
  s.hmax = s.kmax = s.lmax = max_index;
  EXPECT_THROW(index_box(s, WavProgram::num), vq::Stop);
}

TEST_F(Lists, ListFile) {
  put("list.hkl", "# h k l\n1 0 0\n\n0 1 0 extra\n2 3\nnot numbers\n0 0 1 9.5\n! note\n-1 -1 -1\n2 2 2\n");
  WavSection s = section_defaults(WavProgram::num);
  s.reflnfile.name = "list.hkl";
  const std::vector<Hkl> five{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -1, -1}, {2, 2, 2}};
  s.maxref = 3;
  EXPECT_EQ(read_list_file(s, WavProgram::num, 10), (std::vector<Hkl>(five.begin(), five.begin() + 3)));
  s.maxref = 10;
  EXPECT_EQ(read_list_file(s, WavProgram::num, 10), five);
  s.maxref = 3;
  EXPECT_EQ(read_list_file(s, WavProgram::ana, 10), five);  // vqwana counts them all
  // Below 1 (the default 0, or -1): every reflection, in both programs.
  for (const int all : {0, -1}) {
    s.maxref = all;
    EXPECT_EQ(read_list_file(s, WavProgram::num, 10), five);
    EXPECT_EQ(read_list_file(s, WavProgram::ana, 10), five);
  }
  s.maxref = 5;
  s.reflnfile.name = "missing.hkl";
  EXPECT_THROW(read_list_file(s, WavProgram::ana, 10), vq::Stop);
}

class Writers : public WorkDir {};

TEST_F(Writers, ShelxRecordClasses) {
  struct Case {
    WavProgram p;
    double f;
    const char* record;
  };
  const Case cases[] = {
      {WavProgram::num, 10.0, "   1   2   3100.0000  1.5000   1"},
      {WavProgram::ana, 10.0, "   1   2   3100.0000  1.5000   1"},
      {WavProgram::num, 9.0, "   1   2   3 81.0000  1.2150   1"},
      {WavProgram::ana, 9.0, "   1   2   381.00000 1.21500   1"},
      {WavProgram::num, 50.0, "   1   2   32500.000  37.500   1"},
      {WavProgram::ana, 200.0, "   1   2   340000.00  600.00   1"},
      {WavProgram::num, 500.0, "   1   2   3250000.0  3750.0   1"},
      {WavProgram::ana, 1000.0, "   1   2   3 1000000   15000   1"},
  };
  for (const Case& c : cases) EXPECT_EQ(shelx_record(c.p, 1, 2, 3, c.f), c.record) << c.f;
  EXPECT_EQ(shelx_record(WavProgram::num, 0, 0, 0, 0.0), "   0   0   0  0.0000  0.0000   1");
  EXPECT_EQ(shelx_record(WavProgram::ana, 0, 0, 0, 0.0), "   0   0   0 0.00000 0.00000   1");
}

TEST_F(Writers, PhaseScaleAndRecords) {
  EXPECT_DOUBLE_EQ(phase(-2.0, 0.0), std::numbers::pi);
  EXPECT_DOUBLE_EQ(phase(-2.0, -0.0), std::numbers::pi);
  EXPECT_DOUBLE_EQ(phase(0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(phase(0.0, -1.0), -std::numbers::pi / 2);
  EXPECT_EQ(phased_record(WavProgram::num, 1, -2, 3, 2.0, phase(-2.0, 0.0)), "    1   -2    3  1     2.00000 1.0  3.141593");
  EXPECT_EQ(phased_record(WavProgram::ana, 1, -2, 3, 2.0, phase(-2.0, 0.0)), "    1   -2    3 1     2.00000 1.0  3.14159");
  // The refinement reads the records as free lists: an F that fills its
  // field keeps a blank in front of it; one too wide for it stops.
  const std::string full = phased_record(WavProgram::ana, -9999, 9999, 3, 123456.78901, -3.14159);
  EXPECT_EQ(full, "-9999 9999    3 1 123456.78901 1.0 -3.14159");
  std::array<int, 4> iv{};
  std::array<double, 10> rv{};
  ASSERT_TRUE(vq::parse_reflection(full, 1, iv, rv));
  EXPECT_EQ(iv, (std::array<int, 4>{-9999, 9999, 3, 1}));
  EXPECT_DOUBLE_EQ(rv[0], 123456.78901);
  EXPECT_DOUBLE_EQ(rv[2], -3.14159);
  EXPECT_THROW(phased_record(WavProgram::num, 1, 2, 3, 1234567.0, 0.0), vq::Error);
  EXPECT_NEAR(uiso_scale(0.05, 0.5, WavProgram::num), std::exp(-0.9869604401089358), 1e-15);
  EXPECT_NEAR(uiso_scale(0.01, 0.5, WavProgram::ana), 0.8209, 1e-4);
  EXPECT_EQ(uiso_scale(0.0, 0.5, WavProgram::ana), 1.0);
  EXPECT_EQ(table_header(WavProgram::ana),
            (std::vector<std::string>{"      nref      h   k   l          F               A               B          stl", ""}));
  EXPECT_EQ(table_header(WavProgram::num), table_header(WavProgram::ana));
}

TEST_F(Writers, CrystalBatches) {
  std::vector<Hkl> hkl;
  for (int i = 0; i < 1000; ++i) hkl.push_back({i % 10, i / 10 % 10, i / 100});
  auto count = [&](const std::string& name) {
    const auto v = lines(get(name));
    EXPECT_EQ(v.front(), "XFAC");
    EXPECT_EQ(v.back(), "END");
    EXPECT_EQ(std::stoul(v[1]), v.size() - 3) << name;
    return std::stoi(v[1]);
  };
  // The batches take their places with the other results of the run.
  prcry(hkl, 400, 50);
  EXPECT_FALSE(exists("prop1.input"));
  result_files_in_place();
  EXPECT_EQ(count("prop1.input"), 400);
  EXPECT_EQ(count("prop2.input"), 400);
  EXPECT_EQ(count("prop3.input"), 200);
  EXPECT_FALSE(exists("prop4.input"));
  EXPECT_EQ(lines(get("prop1.input"))[2], "    0    0    0");
  EXPECT_EQ(lines(get("prop3.input")).at(201), "    9    9    9");
  for (const char* f : {"prop1.input", "prop2.input", "prop3.input"}) std::filesystem::remove(f);
  prcry(hkl, 500, 50);
  result_files_in_place();
  EXPECT_EQ(count("prop2.input"), 500);
  EXPECT_EQ(count("prop3.input"), 0);
  for (const int b : {0, -1, 1001}) {
    prcry(hkl, b, 50);
    result_files_in_place();
    EXPECT_EQ(count("prop.input"), 1000) << b;
  }
}

class Readers : public WorkDir {};

TEST_F(Readers, AimpacWater) {
  copy_fixture("h2o.wfn");
  const Wavefunction w = read_aimpac("h2o.wfn", WavProgram::ana, 11);
  EXPECT_EQ(w.ncent(), 3);
  EXPECT_EQ(w.nprims(), 36);
  EXPECT_EQ(w.nmo(), 5);
  EXPECT_DOUBLE_EQ(w.electrons(), 10.0);
  EXPECT_EQ(w.centres[0].name, "O    1  ");
  EXPECT_DOUBLE_EQ(w.centres[1].y, 1.43090052);
  EXPECT_DOUBLE_EQ(w.centres[0].charge, 8.0);
  EXPECT_EQ(w.prims[35].centre, 3);
  EXPECT_EQ(w.prims[24].type, 9);
  EXPECT_DOUBLE_EQ(w.prims[0].exponent, 5484.6717);
  EXPECT_DOUBLE_EQ(w.orbitals[0].energy, -20.56050778);
  EXPECT_DOUBLE_EQ(w.orbitals[0].coef[0], 0.827275716);
  EXPECT_DOUBLE_EQ(w.orbitals[4].coef[35], -2.15123509e-16);
  const Wavefunction n = read_aimpac("h2o.wfn", WavProgram::num, 12);
  EXPECT_DOUBLE_EQ(n.tote, -76.010504991);
  EXPECT_DOUBLE_EQ(n.gamma, 2.0025218);

  // The listing of vqwana: centres, primitives four to a line, orbitals.
  ASSERT_EQ(vq::units().open(8, "list.out", {vq::Status::unknown, vq::Form::formatted}), 0);
  list_wavefunction(8, w, WavProgram::ana);
  vq::units().close(8);
  const std::string out = get("list.out");
  EXPECT_TRUE(has_line(out, " *** WFN file: GTO AIMPAC format *****")) << out;
  EXPECT_TRUE(has_line(out, "Number of centers: 3"));
  EXPECT_TRUE(has_line(out, "O    1       8.00000     0.00000     0.00000     0.22166"));
  EXPECT_TRUE(has_line(out, "   1   1  5484.67170   1   1   825.23495   1   1   188.04696   1   1    52.96450"));
  EXPECT_TRUE(has_line(out, "MO:  1     Energy:   -20.56051  Occupation: 2.00000"));
}

TEST_F(Readers, HeaderCaseAndCentreOrder) {
  WfnCounts c;
  EXPECT_TRUE(aimpac_counts("GAUSSIAN   5 MOL ORBITALS  36 PRIMITIVES  3 NUCLEI", WavProgram::ana, c));
  EXPECT_EQ((std::array<int, 3>{c.nmo, c.nprims, c.ncent}), (std::array<int, 3>{5, 36, 3}));
  EXPECT_FALSE(aimpac_counts("Gaussian   5 mol orbitals  36 primitives  3 nuclei", WavProgram::ana, c));
  EXPECT_TRUE(aimpac_counts("Gaussian   5 mol orbitals  36 primitives  3 nuclei", WavProgram::num, c));
  EXPECT_FALSE(aimpac_counts("GAUSSIAN   5 MOL ORBITALS  many PRIMITIVES  3 NUCLEI", WavProgram::num, c));

  // Names follow the records, coordinates the centre numbers; vqwnum
  // regroups the primitives by type and keeps file order within a type.
  put("two.wfn", wavetest::aimpac_text({{"C    1", 2, 0.0, 0.0, 1.5, 6.0}, {"H    2", 1, 0.0, 0.0, -0.5, 1.0}},
                                       {1, 2, 1, 2}, {2, 1, 9, 1}, {3.0, 1.0, 0.8, 0.5},
                                       {{2.0, -0.5, {0.1, 0.2, 0.3, 0.4}}}));
  const Wavefunction w = read_aimpac("two.wfn", WavProgram::num, 12);
  EXPECT_EQ(w.centres[0].name, "C    1  ");
  EXPECT_DOUBLE_EQ(w.centres[0].z, -0.5);
  EXPECT_DOUBLE_EQ(w.centres[0].charge, 1.0);
  EXPECT_DOUBLE_EQ(w.centres[1].z, 1.5);
  const TypeBlocks t = regroup_by_type(w);
  EXPECT_EQ(t.order, (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(t.itp[1], 2);
  EXPECT_EQ(t.itp[2], 3);
  EXPECT_EQ(t.itp[8], 3);
  EXPECT_EQ(t.itp[9], 4);
  EXPECT_EQ(t.itp[20], 4);
}

TEST_F(Readers, BadAimpacFilesNameTheFault) {
  struct Case {
    std::string text;
    std::string part;
  };
  using wavetest::aimpac_text;
  const Case cases[] = {
      {aimpac_text({{"H    1", 1, 0, 0, 0, 1.0}}, {1}, {21}, {1.0}, {{1.0, -0.5, {1.0}}}), "type code 21"},
      {aimpac_text({{"H    1", 1, 0, 0, 0, 1.0}}, {2}, {1}, {1.0}, {{1.0, -0.5, {1.0}}}), "has centre 2"},
      {aimpac_text({{"H    1", 3, 0, 0, 0, 1.0}}, {1}, {1}, {1.0}, {{1.0, -0.5, {1.0}}}), "centre number 3"},
      {aimpac_text({{"H    1", 1, 0, 0, 0, 1.0}}, {1}, {1}, {1.0}, {{1.0, -0.5, {1.0}}}).substr(0, 300),
       "bad.wfn"},
  };
  for (const Case& c : cases) {
    put("bad.wfn", c.text);
    try {
      read_aimpac("bad.wfn", WavProgram::ana, 11);
      ADD_FAILURE() << c.part;
    } catch (const vq::Error& e) {
      EXPECT_TRUE(has(e.what(), c.part)) << e.what();
      EXPECT_TRUE(has(e.what(), "bad.wfn")) << e.what();
    }
    vq::units().close(11);
  }
  put("bad.wfn", "title\nGaussian 1 mol orbitals 1 primitives 1 nuclei\n");
  EXPECT_THROW(read_aimpac("bad.wfn", WavProgram::ana, 11), vq::Stop);
  vq::units().close(11);
  EXPECT_THROW(read_aimpac("none.wfn", WavProgram::ana, 11), vq::Stop);
}

TEST_F(Readers, MoldenSlaterFiles) {
  copy_fixture("h2sto.molden");
  const WfnCounts c = molden_counts("h2sto.molden", 12);
  EXPECT_EQ((std::array<int, 3>{c.ncent, c.nprims, c.nmo}), (std::array<int, 3>{2, 2, 1}));
  for (const WavProgram p : {WavProgram::num, WavProgram::ana}) {
    const Wavefunction w = read_molden("h2sto.molden", 12, p, p == WavProgram::ana ? &c : nullptr);
    ASSERT_EQ(w.ncent(), 2);
    EXPECT_EQ(w.centres[1].name, "H2      ");
    EXPECT_DOUBLE_EQ(w.centres[1].z, -0.7);
    EXPECT_DOUBLE_EQ(w.centres[1].charge, 1.0);
    ASSERT_EQ(w.nprims(), 2);
    EXPECT_EQ(w.sto[1].centre, 2);
    EXPECT_DOUBLE_EQ(w.sto[1].zeta, 1.0);
    EXPECT_DOUBLE_EQ(w.sto[1].n, 0.5641895835);
    ASSERT_EQ(w.nmo(), 1);  // the empty orbital ends the reading
    EXPECT_DOUBLE_EQ(w.orbitals[0].occupation, 2.0);
    EXPECT_DOUBLE_EQ(w.orbitals[0].energy, -0.5782);
    EXPECT_EQ(w.orbitals[0].pairs, (std::vector<std::pair<int, double>>{{1, 0.5340736}, {2, 0.5340736}}));
  }
  // No Atoms line, no occupied orbital: no density to transform.
  put("empty.molden", "[Molden Format]\n[GTO]\n");
  EXPECT_THROW(read_molden("empty.molden", 12, WavProgram::num, nullptr), vq::Error);
  vq::units().close(12);
  put("empty.molden", "[Atoms]\nH       1  1.0  0 0 0\n[STO]\n 1 0 0 0 0 1.0 1.0\n[MO]\n Occup= 0.0\n 1 1.0\n");
  EXPECT_THROW(read_molden("empty.molden", 12, WavProgram::num, nullptr), vq::Error);
  vq::units().close(12);
  // A function of a centre that is not there; an orbital beyond the count.
  put("bad.molden", "[Atoms]\nH       1  1.0  0 0 0\n[STO]\n 2 0 0 0 0 1.0 1.0\n[MO]\n");
  EXPECT_THROW(read_molden("bad.molden", 12, WavProgram::num, nullptr), vq::Error);
  vq::units().close(12);
  WfnCounts none{2, 2, 0};
  EXPECT_THROW(read_molden("h2sto.molden", 12, WavProgram::ana, &none), vq::Stop);
}

class Transforms : public WorkDir {};

TEST_F(Transforms, CoefficientsAndMoments) {
  EXPECT_EQ(binom(0, 0), 1.0);
  EXPECT_EQ(binom(6, 3), 20.0);
  EXPECT_EQ(binom(3, 4), 0.0);
  // (x + a)^2 (x + b) = x^3 + (2a + b) x^2 + (a^2 + 2ab) x + a^2 b.
  const double a = 0.7, b = -1.3;
  EXPECT_DOUBLE_EQ(fj(3, 2, 1, a, b), 1.0);
  EXPECT_DOUBLE_EQ(fj(2, 2, 1, a, b), 2 * a + b);
  EXPECT_DOUBLE_EQ(fj(1, 2, 1, a, b), a * a + 2 * a * b);
  EXPECT_DOUBLE_EQ(fj(0, 2, 1, a, b), a * a * b);
  EXPECT_EQ(fj(4, 2, 1, a, b), 0.0);
  EXPECT_EQ(fj(0, 0, 0, 0.0, 0.0), 1.0);
  // The moments of a normal distribution of mean z and variance 1/(2p).
  const double p = 1.7;
  const Complex cd(0.9, -2.1), z = cd / p;
  const Complex closed[7] = {1.0,
                             z,
                             z * z + 0.5 / p,
                             z * z * z + 1.5 / p * z,
                             std::pow(z, 4) + 3.0 / p * z * z + 0.75 / (p * p),
                             std::pow(z, 5) + 5.0 / p * std::pow(z, 3) + 3.75 / (p * p) * z,
                             std::pow(z, 6) + 7.5 / p * std::pow(z, 4) + 11.25 / (p * p) * z * z + 1.875 / (p * p * p)};
  for (int j = 0; j <= 6; ++j) EXPECT_LT(std::abs(g(j, p, cd) - closed[j]), 1e-12 * std::abs(closed[j]) + 1e-14) << j;
}

TEST_F(Transforms, PairTransformsAgainstGaussHermite) {
  const auto rows = reference("pair");
  ASSERT_EQ(rows.size(), 24u);
  for (const auto& r : rows) {
    std::vector<double> v;
    for (std::size_t i = 1; i < r.size(); ++i) v.push_back(std::stod(r[i]));
    const double alpha = v[0], beta = v[1];
    const Vec3 a{v[2], v[3], v[4]}, b{v[5], v[6], v[7]}, s{v[14], v[15], v[16]};
    const int la = int(v[8]), ma = int(v[9]), na = int(v[10]), lb = int(v[11]), mb = int(v[12]), nb = int(v[13]);
    const Complex expect(v[17], v[18]);
    double ab2 = 0.0;
    const Complex t = ft(ab2, alpha, beta, la, lb, ma, mb, na, nb, s, a, b);
    double phi = 0.0;
    for (std::size_t x = 0; x < 3; ++x) phi += s[x] * (alpha * a[x] + beta * b[x]) / (alpha + beta);
    const Complex f = t * Complex(std::cos(phi), std::sin(phi));
    EXPECT_LT(std::abs(f - expect), 1e-10 * (1.0 + std::abs(expect))) << r[1] << " " << f << " " << expect;
    EXPECT_NEAR(ab2, (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]), 1e-14);
  }
}

// F(h) of a wavefunction in a cubic cell of a angstrom.
Complex fhkl(const PairSum& ps, const AnaCell& cell, const Hkl& h) {
  const Vec3 s = scattering_vector(cell, h[0], h[1], h[2]);
  return ps.fhkl(s, s);
}

TEST_F(Transforms, MoleculesAgainstGaussHermite) {
  const AnaCell cell = ucell({20, 20, 20, 90, 90, 90});
  // The reference keeps every pair; the sum leaves out pairs whose bounds
  // add up to 1e-7 electrons at most.  Pairs of small weight carry
  // electrons where they overlap much: 2.5e-6 in the cc-pVTZ file of HF
  // (tight unnormalised primitives), 2.2e-4 in the open-shell OH radical
  // (singly occupied orbitals, diffuse functions) when every pair whose
  // density-matrix entry is 1e-6 or less is dropped.  A primitive of the
  // exponent 1e150 or 1e200 takes its share with it, (pi/p)^1.5 = 1e-225 or
  // less: beyond some 1e154 the products of two exponents overflowed and
  // every structure factor came out 0.
  for (const char* name : {"h2o.wfn", "hf.wfn", "n2.wfn", "oh_uhf.wfn", "h2o_1e150.wfn", "h2o_1e200.wfn"}) {
    const double tol = 2e-7;
    SCOPED_TRACE(name);
    put_wavefunction(name);
    const Wavefunction w = read_aimpac(name, WavProgram::ana, 11);
    const PairSum ps(w, pmol(w));
    int n = 0;
    for (const auto& r : reference("fhkl")) {
      if (r[1] != name) continue;
      ++n;
      const Hkl h{std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5])};
      const Complex f = fhkl(ps, cell, h);
      EXPECT_NEAR(f.real(), std::stod(r[6]), tol) << h[0] << h[1] << h[2];
      EXPECT_NEAR(f.imag(), std::stod(r[7]), tol) << h[0] << h[1] << h[2];
    }
    EXPECT_GE(n, 5);
    // F(000) is the electron count (but the share of the tight primitive).
    if (std::string(name).find("_1e") == std::string::npos)
      EXPECT_NEAR(fhkl(ps, cell, {0, 0, 0}).real(), w.electrons(), tol);
  }
}

TEST_F(Transforms, SingleSPrimitiveClosedForm) {
  // 2 c^2 (pi / (2 alpha))^1.5 exp(-|S|^2 / (8 alpha)), real for every S.
  Wavefunction w;
  w.centres = {{"X", 1.0, 0.0, 0.0, 0.0}};
  const double alpha = 0.8, c = 0.7;
  w.prims = {{1, 1, alpha}};
  w.orbitals = {{2.0, -1.0, {c}, {}}};
  const PairSum ps(w, pmol(w));
  const AnaCell cell = ucell({9, 11, 13, 90, 90, 90});
  for (const Hkl& h : {Hkl{0, 0, 0}, Hkl{1, 0, 0}, Hkl{2, -3, 1}, Hkl{7, 5, -9}}) {
    const Vec3 s = scattering_vector(cell, h[0], h[1], h[2]);
    const double s2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    const double expect = 2 * c * c * std::pow(std::numbers::pi / (2 * alpha), 1.5) * std::exp(-s2 / (8 * alpha));
    const Complex f = ps.fhkl(s, s);
    EXPECT_NEAR(f.real(), expect, 1e-13);
    EXPECT_EQ(f.imag(), 0.0);
  }
}

TEST_F(Transforms, FriedelShiftAndCentrosymmetry) {
  Wavefunction w = read_aimpac(fixture("h2o.wfn"), WavProgram::ana, 11);
  const AnaCell cell = ucell({12, 14, 16, 80, 95, 100});
  const PairSum ps(w, pmol(w));
  const Vec3 d{0.31, -0.77, 1.9};  // bohr
  Wavefunction moved = w;
  for (Centre& c : moved.centres) {
    c.x += d[0];
    c.y += d[1];
    c.z += d[2];
  }
  const PairSum pm(moved, pmol(moved));
  for (const Hkl& h : {Hkl{1, 0, 0}, Hkl{2, -1, 3}, Hkl{-5, 4, 2}, Hkl{0, 9, -8}}) {
    const Complex f = fhkl(ps, cell, h), fm = fhkl(ps, cell, {-h[0], -h[1], -h[2]});
    EXPECT_LT(std::abs(fm - std::conj(f)), 1e-10);
    const Vec3 s = scattering_vector(cell, h[0], h[1], h[2]);
    const double phi = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    EXPECT_LT(std::abs(fhkl(pm, cell, h) - f * Complex(std::cos(phi), std::sin(phi))), 1e-10);
  }
  const Wavefunction n2 = read_aimpac(fixture("n2.wfn"), WavProgram::ana, 11);
  const PairSum pn(n2, pmol(n2));
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -6; l <= 6; l += 3) EXPECT_LT(std::abs(fhkl(pn, cell, {h, k, l}).imag()), 1e-12);
}

// The bound of a pair holds its transform at every S and is reached at S = 0
// by two s primitives; a pair of small weight is kept where it overlaps
// much, and only pairs whose bounds add up to little are left out.
TEST_F(Transforms, PairsLeftOutStayWithinTheirBound) {
  for (const auto& r : reference("pair")) {
    std::vector<double> v;
    for (std::size_t i = 1; i < r.size(); ++i) v.push_back(std::stod(r[i]));
    const std::array<int, 3> la{int(v[8]), int(v[9]), int(v[10])}, lb{int(v[11]), int(v[12]), int(v[13])};
    const Vec3 a{v[2], v[3], v[4]}, b{v[5], v[6], v[7]};
    double ab2 = 0.0;
    const double bound = pair_bound(v[0], v[1], la, lb, a, b);
    for (const Vec3& s : {Vec3{0, 0, 0}, Vec3{v[14], v[15], v[16]}})
      EXPECT_LE(std::abs(ft(ab2, v[0], v[1], la[0], lb[0], la[1], lb[1], la[2], lb[2], s, a, b)), bound * (1 + 1e-12));
  }
  double ab2 = 0.0;
  EXPECT_NEAR(pair_bound(1.0, 0.5, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}),
              ft(ab2, 1.0, 0.5, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}).real(), 1e-15);

  // Two s primitives (exponent 1) 1 bohr apart: the cross term carries
  // 2 c1 c2 n = 8e-7 of weight and (pi/2)^1.5 exp(-1/2) 8e-7 electrons.
  Wavefunction w;
  w.centres = {{"A", 1.0, 0.0, 0.0, 0.0}, {"B", 1.0, 0.0, 0.0, 1.0}};
  w.prims = {{1, 1, 1.0}, {2, 1, 1.0}};
  w.orbitals = {{1.0, 0.0, {1.0, 4.0e-7}, {}}};
  const std::vector<double> pij = pmol(w);
  EXPECT_DOUBLE_EQ(pij[1], 8.0e-7);
  const double s11 = std::pow(std::numbers::pi / 2.0, 1.5);
  const PairSum near(w, pij);
  EXPECT_EQ(near.pairs(), 2u);  // the B B term (1.6e-13 s11) is left out
  EXPECT_NEAR(near.dropped(), 1.6e-13 * s11, 1e-25);
  EXPECT_NEAR(near.fhkl({0, 0, 0}, {0, 0, 0}).real(), s11 * (1.0 + 8.0e-7 * std::exp(-0.5)), 1e-14);
  // 6 bohr apart the cross term is 1.2e-14 s11: left out too.
  w.centres[1].z = 6.0;
  const PairSum far(w, pmol(w));
  EXPECT_EQ(far.pairs(), 1u);
  EXPECT_LE(far.dropped(), dropped_pairs_bound);
  EXPECT_NEAR(far.fhkl({0, 0, 0}, {0, 0, 0}).real(), s11, 1e-13);
}

}  // namespace
