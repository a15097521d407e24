// The built vqwnum in a fresh working directory: the files of a run, the
// structure factors against the Gauss-Hermite reference, vqwana and the
// hydrogen atom in closed form, their convergence with the grids, the
// partitions, the export switches, and the stops.
#include "wave_fixture.hpp"
#include "../common/bad_input_table.hpp"

#include <cmath>
#include <map>
#include <numbers>

#include "common/hklrecord.hpp"
#include "common/strtools.hpp"

namespace {

using Table = wavetest::WorkDir::Table;

class Vqwnum : public wavetest::WorkDir {
public:
  Table table(const std::string& file = "vq_wnum.dat") { return WorkDir::table(file); }
  std::string screen() { return get("screen.txt"); }

  // The largest |F - F_ref| / |F_ref| over the reference reflections of one
  // wavefunction (20 A cube, through a list file) at the given grids.
  double reference_error(const std::string& wfn, const std::string& grids) {
    copy_fixture(wfn);
    std::string list;
    std::map<std::array<int, 3>, std::array<double, 2>> ref;
    for (const auto& r : reference("fhkl")) {
      if (r[1] != wfn) continue;
      ref[{std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5])}] = {std::stod(r[6]), std::stod(r[7])};
      list += r[3] + " " + r[4] + " " + r[5] + "\n";
    }
    put("ref.lst", list);
    master({"SELECT *HKLIS", "UCELL 20", "WFNFL FILE " + wfn, "HKLIST MAXREF 100 FILE ref.lst", "INT3D " + grids,
            "EXPORT *VQ"});
    EXPECT_EQ(run("vqwnum"), 0) << screen();
    const Table t = table();
    EXPECT_EQ(t.size(), ref.size());
    double worst = 0.0;
    for (const auto& [h, ab] : ref) {
      const auto& x = t.at(h);
      worst = std::max(worst, std::hypot(x[1] - ab[0], x[2] - ab[1]) / std::hypot(ab[0], ab[1]));
    }
    return worst;
  }
};

TEST_F(Vqwnum, WaterBoxWritesEveryFile) {
  copy_fixture("h2o.wfn");
  master({"SELECT *HKLIM TITLE water in a 20 A box", "UCELL 20", "WFNFL FILE h2o.wfn", "INT3D NANG 591",
          "EXPORT *VQ *SH *CR NBATCH 400"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  // The box 0..0: F(000) is the electron count.
  const auto dat = lines(get("vq_wnum.dat"));
  ASSERT_EQ(dat.size(), 3u);
  EXPECT_EQ(dat[0], "      nref      h   k   l          F               A               B          stl");
  EXPECT_EQ(dat[1], "");
  const Table t = table();
  EXPECT_NEAR(t.at({0, 0, 0})[1], 10.0, 1e-5);
  EXPECT_NEAR(t.at({0, 0, 0})[2], 0.0, 1e-6);
  const auto phased = lines(get("vq_phased.hkl"));
  ASSERT_EQ(phased.size(), 2u);
  EXPECT_EQ(phased[0], " VQ       F   NDAT  -7");
  EXPECT_TRUE(vq::trimmed(phased[1]).starts_with("    0    0    0  1    10.0000")) << phased[1];
  EXPECT_EQ(get("shelx.hkl"), "   0   0   0  0.0000  0.0000   1\n");
  EXPECT_EQ(get("prop.input"), "XFAC\n1\n    0    0    0\nEND\n");
  const auto start = lines(get("vq_set.inp"));
  ASSERT_EQ(start.size(), 11u);
  EXPECT_EQ(vq::trimmed(start[0]), "TITL  VQ   water in a 20 A box");
  EXPECT_EQ(start[1], "CELL      20.000    20.000    20.000    90.000    90.000    90.000");
  EXPECT_EQ(start[2], "LATT   A  P");
  EXPECT_EQ(start[3], "LOADPAR    3");
  EXPECT_EQ(start[4], "O11         0.000000    0.000000    0.005865");
  EXPECT_EQ(start[5], "    0.000000    0.000000    0.000000    0.000000    0.000000    0.000000");
  EXPECT_EQ(start[6], "H22         0.000000    0.037860   -0.023460");
  EXPECT_EQ(start[10], "END");

  const std::string out = get("vq_wnum.out");
  EXPECT_TRUE(has_line(out, " Gaussian-type functions ? (T/F) =  T"));
  EXPECT_TRUE(has_line(out, " iqt, Nr, Nom, iPart3D, lPrt =      1    70   770     1    F")) << out;
  EXPECT_TRUE(has_line(out, " Calculate all unique data from sin(theta)/lambda =  0.000 to  1.000"));
  EXPECT_FALSE(has(out, "Uiso"));
  EXPECT_TRUE(has_line(out, "        37.7945    0.0000    0.0000         0.0265    0.0000    0.0000"));
  EXPECT_TRUE(has_line(out, " NUMBER OF ATOM TYPES IN MOLWFN =    2"));
  EXPECT_TRUE(has_line(out, "   TYPE  1 = [O ]"));
  EXPECT_TRUE(has_line(out, " Number of calculated SF's = 1"));
  EXPECT_TRUE(has(lines(out).back(), " Elapsed CPU time :"));
  EXPECT_TRUE(has_line(screen(), " Gaussian wavefunction - NCENT=3   NMO=5   NPRIMS=36"));
  EXPECT_TRUE(has_line(screen(), " Number of HKL to calculate is 1"));
  EXPECT_TRUE(has_line(screen(), " {h,k,l} limits required :     0    0    0    0    0    0"));
  EXPECT_TRUE(has_line(screen(), "    -  SHELX reflection file (HKLF 4) = shelx.hkl"));
}

// The Gauss-Hermite sums of the analytic transforms (numpy, committed): the
// default grids agree to a few parts in 10^7 (the table's six decimals), and
// coarse grids are further off.
TEST_F(Vqwnum, AgainstTheGaussHermiteReferenceAndConverging) {
  for (const char* wfn : {"h2o.wfn", "hf.wfn", "n2.wfn"}) {
    SCOPED_TRACE(wfn);
    const double coarse = reference_error(wfn, "NR 40 NANG 110");
    const double fine = reference_error(wfn, "NR 70 NANG 590");
    EXPECT_LT(fine, 2e-6);
    EXPECT_GT(coarse, 10.0 * fine);
  }
}

// The same reflections through vqwana, under the Becke and the stockholder
// partition.
TEST_F(Vqwnum, AgreesWithTheAnalyticProgram) {
  copy_fixture("h2o.wfn");
  master({"SELECT *RESOL", "RESOL STLMAX 0.4", "UCELL 10", "WFNFL FILE h2o.wfn", "EXPORT *VQ"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const Table ana = table("vq_wana.dat");
  ASSERT_GT(ana.size(), 1000u);
  const std::pair<const char*, double> cases[] = {{"INT3D IPART3D 1", 2e-6}, {"INT3D IPART3D 2", 1e-4}};
  for (const auto& [int3d, tol] : cases) {
    SCOPED_TRACE(int3d);
    master({"SELECT *RESOL", "RESOL STLMAX 0.4", "UCELL 10", "WFNFL FILE h2o.wfn", int3d, "EXPORT *VQ"});
    ASSERT_EQ(run("vqwnum"), 0) << screen();
    const Table num = table();
    ASSERT_EQ(num.size(), ana.size());
    for (const auto& [h, x] : ana) {
      const auto& y = num.at(h);
      EXPECT_LE(std::hypot(y[1] - x[1], y[2] - x[2]), tol * std::max(1.0, x[0])) << h[0] << " " << h[1] << " " << h[2];
      EXPECT_NEAR(y[3], x[3], 1e-4);
    }
  }
  EXPECT_TRUE(has_line(get("vq_wnum.out"), " **** ATOMBNK file (STO) : " + std::string(VQ_TEST_DATADIR) +
                                               "/vq.bnk_RHF_CR *****"));
}

// The hydrogen atom 1s: f = 16 / (4 + q^2)^2 with q = 4 pi s a0, under each
// radial rule; minimal H2 holds 2 electrons, and without a partition each
// of its two grids integrates them all.
TEST_F(Vqwnum, HydrogenSlaterAtomInClosedForm) {
  copy_fixture("h1s.molden");
  for (const char* rule : {"IQT 1 NR 150", "IQT 2", "IQT 3"}) {
    SCOPED_TRACE(rule);
    master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE h1s.molden *STO", "HKLIM HMAX 20", std::string("INT3D ") + rule,
            "EXPORT *SH"});
    ASSERT_EQ(run("vqwnum"), 0) << screen();
    const Table t = table();
    ASSERT_EQ(t.size(), 21u);
    for (const auto& [h, x] : t) {
      const double q = 4.0 * std::numbers::pi * (h[0] / 20.0) * 0.5291772083;
      EXPECT_NEAR(x[1], 16.0 / std::pow(4.0 + q * q, 2), 2e-6) << h[0];
      EXPECT_EQ(x[2], 0.0);
    }
  }
  EXPECT_TRUE(has_line(get("vq_wnum.out"), " Gaussian-type functions ? (T/F) =  F"));
  EXPECT_TRUE(has_line(screen(), " SLATER (MOLDEN) wavefunction - NCENT=1   NMO=1   NPRIMS=1"));
  copy_fixture("h2sto.molden");
  master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE h2sto.molden *STO", "EXPORT *SH"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  EXPECT_NEAR(table().at({0, 0, 0})[1], 2.0, 2e-6);
  // Without a partition each centre's grid would take the whole density:
  // with two centres F(000) = 4 for 2 electrons.  Refused; one centre is
  // the same with any partition.
  master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE h2sto.molden *STO", "INT3D IPART3D 0", "EXPORT *SH"});
  EXPECT_EQ(run("vqwnum"), 1) << screen();
  EXPECT_TRUE(has(screen(), " IPART3D = 0 (no partition) integrates the whole density on the grid of each of the 2 "
                            "centres of h2sto.molden: every structure factor would be 2 times too large"))
      << screen();
  master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE h1s.molden *STO", "INT3D IPART3D 0", "EXPORT *SH"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  EXPECT_NEAR(table().at({0, 0, 0})[1], 1.0, 2e-6);
}

// *CR alone keeps the table, the start file and the batches; Uiso scales F,
// A and B alike in the table, as F in the phased file; a list file gives at
// most MAXREF reflections, all of them with MAXREF -1 (as in vqwana).
TEST_F(Vqwnum, ExportSwitchesUisoAndLists) {
  copy_fixture("n2.wfn");
  put("list.hkl", "1 0 0\n# comment\n0 1 0\n0 0 1\n1 1 0\n1 0 1\n");
  master({"SELECT *HKLIS", "WFNFL FILE n2.wfn", "HKLIST MAXREF 3 FILE list.hkl", "EXPORT *CR"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  for (const char* f : {"vq_wnum.dat", "vq_set.inp", "prop.input", "vq_wnum.out"}) EXPECT_TRUE(exists(f)) << f;
  for (const char* f : {"shelx.hkl", "vq_phased.hkl"}) EXPECT_FALSE(exists(f)) << f;
  EXPECT_EQ(get("prop.input"), "XFAC\n3\n    1    0    0\n    0    1    0\n    0    0    1\nEND\n");
  EXPECT_TRUE(has_line(screen(), " Reflection indices read from file : list.hkl"));
  EXPECT_TRUE(has_line(screen(), " Maximum number of reflections to calculate = 3"));
  EXPECT_FALSE(has(screen(), "VQ reflection file"));
  master({"SELECT *HKLIS", "WFNFL FILE n2.wfn", "HKLIST MAXREF -1 FILE list.hkl", "EXPORT *CR"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  EXPECT_EQ(get("prop.input"), "XFAC\n5\n    1    0    0\n    0    1    0\n    0    0    1\n    1    1    0\n"
                               "    1    0    1\nEND\n");
  EXPECT_TRUE(has_line(screen(), " All structure factors in the list will be computed"));

  master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE n2.wfn", "HKLIM LMAX 10", "EXPORT *VQ"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  const Table fixed = table();
  master({"SELECT *HKLIM UISO 0.05", "UCELL 10", "WFNFL FILE n2.wfn", "HKLIM LMAX 10", "EXPORT *VQ"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  EXPECT_TRUE(has_line(get("vq_wnum.out"), " Structure factors scaled by Uiso =  0.050 A**2"));
  const Table t = table();
  ASSERT_EQ(t.size(), 11u);
  std::size_t n = 0;
  for (const auto& l : lines(get("vq_phased.hkl"))) {
    std::array<int, 4> ints;
    std::array<double, 10> reals;
    if (!vq::parse_reflection(l, 1, ints, reals)) continue;
    const auto& x = t.at({ints[0], ints[1], ints[2]});
    const auto& x0 = fixed.at({ints[0], ints[1], ints[2]});
    const double scale = std::exp(-78.95683520871486 * 0.05 * x[3] * x[3]);
    EXPECT_NEAR(x[0], std::hypot(x[1], x[2]), 2e-6);
    for (int c : {0, 1, 2}) EXPECT_NEAR(x[std::size_t(c)], x0[std::size_t(c)] * scale, 2e-6) << c;
    EXPECT_NEAR(reals[0], x[0], 1e-5);
    // The molecule is centrosymmetric: real F, phase 0 or pi.
    EXPECT_NEAR(std::abs(reals[2]), x[1] < 0.0 ? 3.141593 : 0.0, 1e-6);
    ++n;
  }
  EXPECT_EQ(n, 11u);
}

// Both programs list each reflection of a shell once, also in a triclinic
// cell of acute angles, whose shell reaches far beyond the extents of its
// axial reflections (a box of those extents misses 304 of its 385 Friedel
// pairs): the phased files hold the Friedel-unique set of cctbx.
TEST_F(Vqwnum, BothProgramsListEachReflectionOnce) {
  copy_fixture("h2o.wfn");
  wavetest::ReferenceShell acute;
  for (const auto& c : wavetest::reference_shells())
    if (c.name == "triclinic-acute") acute = c;
  ASSERT_EQ(acute.hkl.size(), 385u);
  const std::set<std::array<int, 3>> want = acute.hkl;
  master({"SELECT *RESOL", "UCELL 9 9 9 20 25 30", "WFNFL FILE h2o.wfn", "RESOL STLMIN 0.1 STLMAX 0.6",
          "INT3D NR 10 NANG 6", "EXPORT *VQ"});
  for (const char* program : {"vqwana", "vqwnum"}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(run(program), 0) << screen();
    std::vector<std::array<int, 3>> listed;
    for (const auto& l : lines(get("vq_phased.hkl"))) {
      std::array<int, 4> ints;
      std::array<double, 10> reals;
      if (vq::parse_reflection(l, 1, ints, reals)) listed.push_back({ints[0], ints[1], ints[2]});
    }
    EXPECT_EQ(listed.size(), want.size());
    const std::set<std::array<int, 3>> got(listed.begin(), listed.end());
    EXPECT_EQ(got, want);
  }
}

// Every stop keeps the files of an earlier run and leaves no file of its own
// but the listing.
TEST_F(Vqwnum, Stops) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIS TITLE water\nUCELL 20\n"
                          "WFNFL FILE h2o.wfn\nHKLIST MAXREF 10 FILE list.hkl\nINT3D NR 30 NANG 110\n"
                          "EXPORT *VQ *SH *CR\n   END  VQWAV\n";
  const std::string wfn = get(fixture("h2o.wfn"));
  const std::string list = "1 0 0\n0 1 0\n";
  using vqtest::replaced;
  const std::string helium = replaced(wfn, "CHARGE =  8.0", "CHARGE =  2.0");
  std::vector<vqtest::BadInput> bad = {
      {"no export switch", {{"vq.mas", replaced(mas, "EXPORT *VQ *SH *CR", "EXPORT VQ SHELX")}}, {},
       {" Nothing to do !"}},
      {"no section", {{"vq.mas", replaced(mas, "MODULE VQWAV", "MODULE VQFIT")}}, {},
       {" Fatal :: error reading VQWAV section at this line", " >>> no line with MODULE VQWAV in vq.mas"}},
      {"NR above 200", {{"vq.mas", replaced(mas, "NR 30", "NR 250")}}, {},
       {" NR = 250: the radial rules hold at most 200 points"}},
      {"radial rule 4", {{"vq.mas", replaced(mas, "NR 30", "IQT 4 NR 30")}}, {},
       {" Quad3DInt:: Unknown radial quadrature type"}},
      {"no partition of three centres", {{"vq.mas", replaced(mas, "NR 30", "IPART3D 0 NR 30")}}, {},
       {" IPART3D = 0 (no partition) integrates the whole density on the grid of each of the 3 centres of h2o.wfn: "
        "every structure factor would be 3 times too large; use 1 (Becke) or 2 (stockholder), 0 only for a single "
        "centre"}},
      {"coinciding centres", {{"h2o.wfn", replaced(wfn, "-1.43090052", " 1.43090052")}}, {},
       {" Centres 2 (H    2) and 3 (H    3) lie at one place"}},
      {"flat cell", {{"vq.mas", replaced(mas, "UCELL 20", "UCELL 10 10 10 120 120 120")}}, {},
       {" Determinant is zero !"}},
      {"no resolution", {{"vq.mas", replaced(mas, "SELECT *HKLIS", "SELECT *RESOL\nRESOL STLMAX 0")}}, {},
       {" Maximum resolution is set too small !"}},
      {"binary wavefunction", {{"h2o.wfn", vqtest::binary(3000)}}, {},
       {"h2o.wfn line 2: the header record holds no counts"}},
      {"missing wavefunction", {}, {"h2o.wfn"}, {" Cannot open WAVEFUNCTION file ! (h2o.wfn)"}},
      {"missing master file", {}, {"vq.mas"}, {" Cannot open VQ.MAS !"}},
  };
  // A helium centre has no Bragg-Slater radius, whatever the rule and partition.
  for (const char* int3d : {"IQT 1 IPART3D 2", "IQT 2 IPART3D 1", "IQT 3 IPART3D 2"}) {
    bad.push_back({std::string("helium, ") + int3d,
                   {{"h2o.wfn", helium}, {"vq.mas", replaced(mas, "NR 30", std::string(int3d) + " NR 30")}},
                   {},
                   {"Bragg-Slater radius is not available for element N=2"}});
  }
  vqtest::expect_refused({"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", list}}, {"vq_wnum.out"}, {}},
                         bad);
  // Lines of text in the list are comments; a record that starts with an
  // index and does not read is named, and passed over.
  vqtest::expect_warned({"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", list}}, {"vq_wnum.out"}, {}},
                        {{"a letter in an index", {{"list.hkl", "1 0 0\n0 x 0\n"}}, {},
                          {" WARNING: list.hkl, line 2: \"0 x 0\" does not read as three integers h k l; the line is "
                           "passed over"}}});
}

}  // namespace

namespace {

// Damaged inputs of every reader of vqwnum: the VQWAV section (grid, cell,
// resolution, index box, list file name), the list file, the AIMPAC and the
// Slater-type wavefunction.  Each stops with status 1 and a message naming
// the file, line or value, keeps the results of the good run byte for byte
// (vq_phased.hkl, shelx.hkl, vq_set.inp, vq_wnum.dat, prop.input) and writes
// no unreadable value.
TEST_F(Vqwnum, DamagedInputsStopAndKeepEarlierResults) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIS TITLE water\nUCELL 20\n"
                          "WFNFL FILE h2o.wfn\nHKLIST MAXREF 10 FILE list.hkl\nINT3D NR 10 NANG 14\n"
                          "EXPORT *VQ *SH *CR\n   END  VQWAV\n";
  const std::string wfn = get(fixture("h2o.wfn"));
  const std::string sto = get(fixture("h2sto.molden"));
  using vqtest::replaced;
  using wavetest::replaced_all;
  auto section = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.mas", replaced(mas, what, by)}};
  };
  auto shell = [&](const std::string& lines, const std::string& cell = "UCELL 20") {
    return std::map<std::string, std::string>{
        {"vq.mas", replaced(replaced(mas, "SELECT *HKLIS TITLE water", "SELECT *RESOL\n" + lines), "UCELL 20", cell)}};
  };
  auto box = [&](const std::string& line) { return section("SELECT *HKLIS TITLE water", "SELECT *HKLIM\n" + line); };
  auto slater = [&](const std::string& text) {
    return std::map<std::string, std::string>{
        {"vq.mas", replaced(mas, "WFNFL FILE h2o.wfn", "WFNFL FILE h2sto.molden *STO")}, {"h2sto.molden", text}};
  };
  const std::string range = "the files hold indices from -999 to 9999 only";
  const std::vector<vqtest::BadInput> cases = {
      // The grid: no radial point wrote every F as 0; another partition ran silently.
      {"no radial point", section("NR 10 NANG 14", "NR 0 NANG 0"), {},
       {" NR = 0: a radial rule needs at least 1 point"}},
      {"negative radial points", section("NR 10", "NR -5"), {}, {" NR = -5: a radial rule needs at least 1 point"}},
      {"partition 9", section("NR 10", "IPART3D 9 NR 10"), {},
       {" IPART3D = 9: the partition is 0 (none), 1 (Becke) or 2 (stockholder)"}},
      {"radial rule 0", section("NR 10", "IQT 0 NR 10"), {}, {" Quad3DInt:: Unknown radial quadrature type: IQT = 0"}},
      // The cell: zeros were taken as 'unchanged', a flat cell ran.
      {"zero angles", section("UCELL 20", "UCELL 9 9 9 0 0 0"), {},
       {" >>> UCELL 9 9 9 0 0 0", "vq.mas line 4: the cell angle alpha = 0 is not above 0"}},
      {"zero cell", section("UCELL 20", "UCELL 0"), {}, {"vq.mas line 4: the cell edge a = 0 is not above 0"}},
      {"angle of 200 degrees", section("UCELL 20", "UCELL 10 10 10 90 200 90"), {},
       {"vq.mas line 4: the cell angle beta = 200 is not below 180 degrees"}},
      {"angles of a plane", section("UCELL 20", "UCELL 10 10 10 120 120 120"), {},
       {" Determinant is zero !", " The cell 10 10 10 120 120 120 (UCELL) has no volume"}},
      {"edge beyond the start file", section("UCELL 20", "UCELL 1e7"), {},
       {"vq.mas line 4: the cell edge a = 10000000 A is longer than the CELL record of vq_set.inp can show"}},
      {"atoms beyond the start file", section("UCELL 20", "UCELL 1e-30"), {},
       {"vq_set.inp: the atom O11 at x, y, z = 0, 0, ", "cannot be written in the columns of its record"}},
      {"negative Uiso", section("UCELL 20", "UCELL 20\nSELECT UISO -0.05"), {},
       {" >>> SELECT UISO -0.05", "vq.mas line 5: UISO = -0.05 A**2 is below 0"}},
      {"control byte in the title", section("TITLE water", std::string("TITLE wa\x01ter")), {},
       {"vq.mas line 3: control byte 1 in the line"}},
      // Resolution shells and index boxes.
      {"unreadable STLMAX", shell("RESOL STLMAX 1.x"), {},
       {" Fatal :: error reading VQWAV section at this line", " >>> RESOL STLMAX 1.x",
        "vq.mas line 4: no number after STLMAX"}},
      {"shell beyond the memory", shell("RESOL STLMAX 1e300"), {},
       {" Too many reflections to calculate: about 1.34e+905; the memory of this machine ("}},
      {"shell beyond the indices", shell("RESOL STLMAX 0.1", "UCELL 999999 1 1"), {},
       {"the shell to sin(theta)/lambda 0.1 reaches the index h = 200000 in this cell, and " + range}},
      {"empty shell", shell("RESOL STLMIN 0.026 STLMAX 0.03"), {},
       {" No reflections to calculate !", " No reflection of this cell has sin(theta)/lambda from 0.026 to 0.03"}},
      {"empty box", box("HKLIM KMIN 3 KMAX 1"), {},
       {" No reflections to calculate !", " HKLIM KMIN 3 KMAX 1: no index in between"}},
      {"box beyond the indices", box("HKLIM HMIN 2147483647 HMAX 2147483647"), {},
       {" HKLIM HMIN = 2147483647: " + range}},
      {"box beyond the memory", box("HKLIM HMIN -999 HMAX 9999 KMIN -999 KMAX 9999 LMIN -999 LMAX 9999"), {},
       {" Too many reflections to calculate: 1330637032999; the memory of this machine ("}},
      // The list file.
      {"list file without a name", section("FILE list.hkl", "FILE ''"), {},
       {" The reflection list file has no name: give it after FILE"}},
      {"index below -999", {{"list.hkl", "1 0 0\n1 0 -1000\n"}}, {},
       {"list.hkl, line 2: the reflection 1 0 -1000 cannot be written: " + range}},
      {"index at the end of the integers", {{"list.hkl", "2147483647 0 0\n"}}, {},
       {"list.hkl, line 1: the reflection 2147483647 0 0 cannot be written"}},
      {"list without indices", {{"list.hkl", "h k l\n\n"}}, {},
       {" No reflections to calculate !", " list.hkl holds no line with three indices h k l"}},
      // The AIMPAC wavefunction.
      {"truncated wavefunction", {{"h2o.wfn", vqtest::cut_before(wfn, "MO  2 ")}}, {},
       {"h2o.wfn line 26: cannot read the header of orbital 2"}},
      {"exponent 0", {{"h2o.wfn", replaced(wfn, "5.4846717E+03", "0.0000000E+00")}}, {},
       {"h2o.wfn line 10: the exponent of primitive 1 is 0, not above 0"}},
      {"no electrons", {{"h2o.wfn", replaced_all(wfn, "OCC NO =   2.00000000", "OCC NO =   0.00000000")}}, {},
       {"h2o.wfn: the occupations of its 5 orbitals add up to 0: the wavefunction holds no electrons"}},
      {"F^2 too large for shelx.hkl", {{"h2o.wfn", replaced(wfn, " 8.27275716E-01", " 8.27275716E+04")}}, {},
       {"shelx.hkl: the reflection 1 0 0 with I = F^2 = ", "cannot be written in the columns of its record"}},
      {"overflowing coefficient", {{"h2o.wfn", replaced(wfn, " 8.27275716E-01", " 8.27275716E+99")}}, {},
       {"vq_wnum.dat: the reflection 1 0 0 with F = inf"}},
      // The Slater-type wavefunction.
      {"Slater exponent below 0", slater(replaced(sto, "1.000000  0.5641895835", "-1.000000  0.5641895835")), {},
       {"h2sto.molden line 10: the exponent zeta = -1 is not above 0"}},
      {"Slater power 999", slater(replaced(sto, "  1  0  0  0  0  1.000000", "  1  0  0  0  999  1.000000")), {},
       {"h2sto.molden line 10: the powers of x, y, z and r 0 0 0 999 are not all from 0 to 20"}},
      {"Slater occupation NaN", slater(replaced(sto, "Occup=2.0", "Occup=NaN")), {},
       {"h2sto.molden line 16: no finite number after Occup="}},
      {"Slater coordinate 1e999", slater(replaced(sto, "0.700000\n", "1e999\n")), {},
       {"h2sto.molden line 7: the atom line holds a value that is no finite number"}},
      {"Slater occupation 3", slater(replaced(sto, "Occup=2.0", "Occup=3.0")), {},
       {"error reading wfn file h2sto.molden line 16: the occupation of orbital 1 is 3, not from 0 to 2"}},
      {"Slater without occupied orbital", slater(replaced(sto, "Occup=2.0", "Occup=0.0")), {},
       {"h2sto.molden: the occupations of its 0 orbitals add up to 0: the wavefunction holds no electrons"}},
      {"Slater without atoms", slater(replaced(sto, "[Atoms] AU", "[Centres]")), {},
       {"h2sto.molden line 24: the file holds no [Atoms] line"}},
      // An orbital's block must give a coefficient for each function: one
      // cut short (also by the end of the file), and one run into by the
      // next orbital's block without its Occup= line, were taken as they stood.
      {"Slater orbital without a coefficient", slater(replaced(sto, "   2   0.5340736\n", "")), {},
       {"error reading wfn file h2sto.molden line 16: orbital 1 gives coefficients of 1 of the 2 functions of the "
        "[STO] section (function 2 is missing): its block is cut short"}},
      {"Slater file ending in an orbital", slater(vqtest::cut_before(sto, "   2   0.5340736")), {},
       {"h2sto.molden line 16: orbital 1 gives coefficients of 1 of the 2 functions"}},
      {"Slater orbital without its Occup= line", slater(replaced(sto, " Occup= 0.0\n", "")), {},
       {"h2sto.molden line 22: function 1 of orbital 1 is given twice (first in line 17): the Occup= line of the next "
        "orbital is missing"}},
      {"orbital without its header line",
       {{"h2o.wfn", replaced(wfn, "MO  2                     OCC NO =   2.00000000 ORB. ENERGY =  -1.34153889\n", "")}},
       {},
       {"h2o.wfn line 27: cannot read the header of orbital 2"}},
  };
  vqtest::expect_refused(
      {"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", "1 0 0\n0 1 0\n"}}, {"vq_wnum.out"}, {}}, cases);
}

// The free atoms of the stockholder partition from a damaged databank.
TEST_F(Vqwnum, DamagedDatabankStops) {
  const std::string bank = get(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR");
  ::setenv("VQ_BANKFILE", (std::filesystem::current_path() / "bank").c_str(), 1);
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIM\nUCELL 20\nWFNFL FILE h2o.wfn\n"
                          "HKLIM HMAX 1\nINT3D NR 10 NANG 14 IPART3D 2\nEXPORT *VQ *SH\n   END  VQWAV\n";
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", get(fixture("h2o.wfn"))}, {"bank", bank}}, {"vq_wnum.out"}, {}},
      {
          {"2 000 000 000 electrons in 1s",
           {{"bank", replaced(bank, "1S 2 8 2S -2 8 2P -4 7", "1S 2000000000 8 2S -2 8 2P -4 7")}},
           {},
           {"bank line 82: orbital 1S of O holds 2000000000 electrons, more than its 2"}},
          {"no electrons", {{"bank", replaced(bank, "1S 2 8 2S -2 8 2P -4 7", "1S 0 8 2S 0 8 2P 0 7")}}, {},
           {"element Z = 8 of the databank: no occupied orbital"}},
          {"overflowing coefficient",
           {{"bank", replaced(bank, "-0.0004756   24.975698 2", " 1.0e300   24.975698 2")}},
           {},
           {" The structure factor of 0 0 0 is no finite number: the density of h2o.wfn or of the databank's free "
            "atoms overflows on the grid"}},
      });
  ::unsetenv("VQ_BANKFILE");
}

// Values that the run can do without: a warning names them, and the run
// goes on with the setting it had (or the nearest grid) and writes readable
// files.
TEST_F(Vqwnum, WarningsGoOn) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIM\nUCELL 20\nWFNFL FILE h2o.wfn\n"
                          "INT3D NR 10 NANG 14\nEXPORT *VQ *SH *CR\n   END  VQWAV\n";
  using vqtest::replaced;
  auto section = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.mas", replaced(mas, what, by)}};
  };
  vqtest::expect_warned(
      {"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", get(fixture("h2o.wfn"))}}, {"vq_wnum.out"}, {}},
      {
          {"no angular point", section("NANG 14", "NANG 0"), {},
           {" WARNING: NANG = 0: the Lebedev grid of 6 points is used"}},
          {"beyond the largest grid", section("NANG 14", "NANG 99999"), {},
           {" WARNING: NANG = 99999: the Lebedev grid of 5810 points is used"}},
          {"a word in the cell", section("UCELL 20", "UCELL 20 21 angstrom"), {},
           {" WARNING: vq.mas line 4: the UCELL line \"UCELL 20 21 angstrom\" holds a word that is no number; the cell "
            "takes the 2 numbers before it"}},
          {"seven cell numbers", section("UCELL 20", "UCELL 20 20 20 90 90 90 5"), {},
           {"holds more than six numbers; those after the sixth are not read"}},
          {"words for numbers",
           section("SELECT *HKLIM", "SELECT *HKLIM PRINT x\nSELECT UISO y\nEXPORT *VQ *CR NBATCH z"),
           {},
           {" WARNING: vq.mas line 3: no number after PRINT on the line \"SELECT *HKLIM PRINT x\"; PRINT stays 0",
            " WARNING: vq.mas line 4: no number after UISO on the line \"SELECT UISO y\"; UISO stays 0",
            " WARNING: vq.mas line 5: no number after NBATCH on the line \"EXPORT *VQ *CR NBATCH z\"; the CRYSTAL "
            "reflections go to one file"}},
      });

}

}  // namespace
