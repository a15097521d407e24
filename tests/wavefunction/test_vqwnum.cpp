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
  master({"SELECT *HKLIM", "UCELL 10", "WFNFL FILE h2sto.molden *STO", "INT3D IPART3D 0", "EXPORT *SH"});
  ASSERT_EQ(run("vqwnum"), 0) << screen();
  EXPECT_NEAR(table().at({0, 0, 0})[1], 4.0, 1e-5);
}

// *CR alone keeps the table, the start file and the batches; Uiso scales F
// in the table and the phased file but not A and B; a list file gives at
// most MAXREF reflections.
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
    const double scale = std::exp(-78.95683520871486 * 0.05 * x[3] * x[3]);
    EXPECT_NEAR(x[0], std::hypot(x[1], x[2]) * scale, 2e-6);
    EXPECT_NEAR(reals[0], x[0], 1e-5);
    // The molecule is centrosymmetric: real F, phase 0 or pi.
    EXPECT_NEAR(std::abs(reals[2]), x[1] < 0.0 ? 3.141593 : 0.0, 1e-6);
    ++n;
  }
  EXPECT_EQ(n, 11u);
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
      {"coinciding centres", {{"h2o.wfn", replaced(wfn, "-1.43090052", " 1.43090052")}}, {},
       {" Centres 2 (H    2) and 3 (H    3) lie at one place"}},
      {"flat cell", {{"vq.mas", replaced(mas, "UCELL 20", "UCELL 10 10 10 120 120 120")}}, {},
       {" Determinant is zero !"}},
      {"MAXREF -1", {{"vq.mas", replaced(mas, "MAXREF 10", "MAXREF -1")}}, {}, {" No reflections to calculate !"}},
      {"no resolution", {{"vq.mas", replaced(mas, "SELECT *HKLIS", "SELECT *RESOL\nRESOL STLMAX 0")}}, {},
       {" Maximum resolution is set too small !"}},
      {"binary wavefunction", {{"h2o.wfn", vqtest::binary(3000)}}, {},
       {"h2o.wfn line 2: the header record holds no counts"}},
      {"missing wavefunction", {}, {"h2o.wfn"}, {" Cannot open WAVEFUNCTION file ! (h2o.wfn)"}},
      {"missing master file", {}, {"vq.mas"}, {" Cannot open VQ.MAS !"}},
  };
  // A helium centre has no Bragg-Slater radius, whatever the rule and partition.
  for (const char* int3d : {"IQT 1 IPART3D 0", "IQT 2 IPART3D 1", "IQT 3 IPART3D 2"}) {
    bad.push_back({std::string("helium, ") + int3d,
                   {{"h2o.wfn", helium}, {"vq.mas", replaced(mas, "NR 30", std::string(int3d) + " NR 30")}},
                   {},
                   {"Bragg-Slater radius is not available for element N=2"}});
  }
  vqtest::expect_refused({"vqwnum", {}, {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", list}}, {"vq_wnum.out"}, {}},
                         bad);
}

}  // namespace
