// The end-of-run files (critical-point list, refpoint.data, path file and
// bond-path profiles) from a filled critical-point table and curve buffers,
// and the covariance reader's occupancy scaling.
#include "eval_support.hpp"

#include "common/error.hpp"
#include "common/gridio.hpp"
#include "properties/eval/covariance.hpp"
#include "properties/eval/vqeval.hpp"

namespace {

using namespace evaltest;

class Results : public EvalDir {
protected:
  void SetUp() override {
    EvalDir::SetUp();
    setup("h2fe", "");
    run = std::make_unique<vq::props::Run>();
    load(run->ev);
  }
  // Appends a row to the critical-point table.
  void add_cp(int type, std::array<double, 3> x, int ia, int ja, double rho, std::array<double, 3> ev) {
    auto& cp = run->ev.model.cpgeom;
    const int n = ++cp.ncp;
    cp.xcp(n) = x[0];
    cp.ycp(n) = x[1];
    cp.zcp(n) = x[2];
    cp.itypcp(n) = type;
    cp.iprpcp(n) = 3;
    cp.iatcp(n) = ia;
    cp.jatcp(n) = ja;
    cp.prcp(n) = rho;
    cp.dcp(n) = ia > 0 ? 0.37 : 0.0;
    for (int k = 1; k <= 3; ++k) {
      cp.evalcp(n, k) = ev[std::size_t(k - 1)];
      for (int i = 1; i <= 3; ++i) cp.eveccp(n, i, k) = i == k ? 1.0 : 0.0;
    }
  }
  std::string finish() {
    testing::internal::CaptureStdout();
    vq::props::write_results(*run);
    testing::internal::GetCapturedStdout();
    vq::units().close(8);
    return get("vq_eval.out");
  }
  std::unique_ptr<vq::props::Run> run;
};

TEST_F(Results, CriticalPointListAndReferencePoints) {
  run->prop.name = "RHO     ";
  add_cp(2, {0.37, 0, 0}, 1, 2, 1.06111, {-10.839, -10.839, 15.157});
  add_cp(3, {1.0, 2.0, -0.5}, 0, 0, 0.1, {-0.5, 0.25, 0.75});
  add_cp(4, {-1.0, 0.0, 0.5}, 0, 0, 0.01, {0.1, 0.2, 0.3});
  add_cp(1, {0.0, 0.0, 0.0}, 0, 7, 2.2, {-3, -2, -1});  // an atom number beyond the model
  const std::string listing = finish();

  const auto cps = lines_of(get("vq_rho.cps"));
  ASSERT_EQ(cps.size(), 4u + 1u + 6u);
  EXPECT_EQ(cps[0],
            "     1   (3,-1)   H(1)    -H(2)         Rho      0.370000   0.000000   0.000000         1.06111"
            "      -10.83900      -10.83900       15.15700        0.37000  2  3");
  EXPECT_EQ(cps[1].substr(0, 80), "     2   (3,+1)           -             Rho      1.000000   2.000000  -0.500000 ");
  EXPECT_EQ(cps[3].substr(0, 47), "     4   (3,-3)           -             Rho    ");
  EXPECT_EQ(cps[4], "");
  // (3,-1): minor, major, bond; (3,+1): major, bond, ring; none for the others.
  EXPECT_EQ(cps[5], "     1   Eigenvector                    minor    1.370000   0.000000   0.000000");
  EXPECT_EQ(cps[6], "                                        major    0.370000   1.000000   0.000000");
  EXPECT_EQ(cps[7], "                                        bond     0.370000   0.000000   1.000000");
  EXPECT_EQ(cps[8], "     2   Eigenvector                    major    1.000000   3.000000  -0.500000");
  EXPECT_EQ(cps[9], "                                        bond     1.000000   2.000000   0.500000");
  EXPECT_EQ(cps[10], "                                        ring     2.000000   2.000000  -0.500000");

  const auto ref = lines_of(get("refpoint.data"));
  ASSERT_EQ(ref.size(), 4u);
  EXPECT_EQ(ref[0], "SOURCE refpoint     0.370000    0.000000    0.000000   1.0611  (3,-1)  ");
  EXPECT_NE(listing.find("\n Note: Ellipticities of non-(3,-1) CPs are set to zero\n\n Summary of CPs: \n\n"
                         "    CP     CP      Bond or\n  number  type   nearest atom          CP in       x          y"
                         "          z\n     1   (3,-1)   H(1)    -H(2)         Rho      0.370000   0.000000   0.000000\n"),
            std::string::npos)
      << listing;
  EXPECT_FALSE(fs::exists("vq.pth"));
}

// Values too wide for their F fields (the curvatures of an inner shell, a
// point far from the origin) take the E form of the same width: the list
// keeps its columns, every field stands apart and reads back, and so does
// every field of refpoint.data; nothing is asterisks.
TEST_F(Results, WideValuesReadBackFromTheirColumns) {
  run->prop.name = "RHO     ";
  add_cp(1, {-1234.5, 0.25, 99999.0}, 0, 0, 80365.826, {-7.9e15, -2.5e150, -99999999.0});
  add_cp(2, {0.37, 0, 0}, 1, 2, 1.06111, {-10.839, -10.839, 15.157});
  finish();
  const auto cps = lines_of(get("vq_rho.cps"));
  ASSERT_EQ(cps.size(), 2u + 1u + 3u);
  const std::vector<double> want = {-1234.5, 0.25, 99999.0, 80365.826, -7.9e15, -2.5e150, -99999999.0, 0.0, 1, 3};
  const auto got = numbers(cps[0], 46);
  ASSERT_EQ(got.size(), want.size()) << cps[0];
  // Three digits of a coordinate beyond 9999 A, seven of a curvature.
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], std::abs(want[k]) * 5e-3) << cps[0];
  EXPECT_EQ(cps[0].size(), cps[1].size());  // the same columns
  EXPECT_EQ(cps[0].substr(46, 33), " -0.123E+04   0.250000  0.100E+06");
  EXPECT_EQ(cps[1].substr(0, 80), "     2   (3,-1)   H(1)    -H(2)         Rho      0.370000   0.000000   0.000000 ");
  const auto ref = lines_of(get("refpoint.data"));
  ASSERT_EQ(ref.size(), 2u);
  EXPECT_EQ(ref[0], "SOURCE refpoint  -0.1234E+04    0.250000  0.1000E+06  0.8E+05  (3,-3)  ");
  for (const std::string& l : cps) EXPECT_EQ(l.find('*'), std::string::npos) << l;
}

// Atomic units change the listing, never the files other programs read;
// without a PROPERTY line the list file has no property tag.
TEST_F(Results, AtomicUnitsOnlyInTheListing) {
  vq::common().au.au_eval = 1;
  add_cp(2, {0.529177249, 0, 0}, 1, 2, 1.0, {-1, -1, 1});
  const std::string listing = finish();
  EXPECT_NE(listing.find("   1.000000   0.000000   0.000000\n"), std::string::npos);
  ASSERT_TRUE(fs::exists("vq.cps"));
  EXPECT_EQ(lines_of(get("vq.cps"))[0].substr(46, 33), "   0.529177   0.000000   0.000000");
}

// Labels of six and seven characters (C(11A) and O(10AB) as the set-up
// names SHELX atoms C11A and O10AB) stand whole in the list and the listing.
TEST_F(Results, BondLabelsStandWhole) {
  vq::units().close(8);
  std::string inp = get("vq.inp");
  for (const auto& [from, to] : {std::pair{"\nH(1)   ", "\nH(11A) "}, std::pair{"\nH(2)   ", "\nH(10AB)"}})
    inp.replace(inp.find(from), std::string(from).size(), to);
  put("vq.inp", inp);
  run = std::make_unique<vq::props::Run>();
  load(run->ev);
  run->prop.name = "RHO     ";
  add_cp(2, {0.37, 0, 0}, 1, 2, 1.06111, {-10.839, -10.839, 15.157});
  const std::string listing = finish();
  EXPECT_EQ(lines_of(get("vq_rho.cps"))[0].substr(0, 79),
            "     1   (3,-1)   H(11A)  -H(10AB)      Rho      0.370000   0.000000   0.000000");
  EXPECT_NE(listing.find("\n     1   (3,-1)   H(11A)  -H(10AB)      Rho      0.370000"), std::string::npos) << listing;
}

// One bond path (two curves from its critical point) with the profile
// requested: the path file with the atoms as objects, one profile block per
// path, rows of every point but the last, signed distances.
TEST_F(Results, PathFileAndProfiles) {
  add_cp(2, {0.37, 0, 0}, 1, 2, 1.06, {-10.8, -10.8, 15.2});
  auto& pb = run->paths;
  pb.objects.push_back({"CP1", {0.37, 0, 0}, "CP  ", "(+3,-1) ", "RHO"});
  vq::topo::BondCurve a, b, stub;
  for (int k = 0; k <= 4; ++k) {
    a.points.push_back({0.37 - 0.09 * k, 0, 0});
    b.points.push_back({0.37 + 0.09 * k, 0, 0});
  }
  a.cp = b.cp = 1;
  stub.points.push_back({1, 1, 1});
  pb.curves = {a, b, stub};  // the third curve has no partner: one path
  run->profile = 1;
  const std::string listing = finish();

  ASSERT_TRUE(fs::exists("vq.pth"));
  int unit = 25;
  std::string name = "vq.pth";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, name, "OLD"), 0);
  const vq::GridFile path = vq::rgrid(unit);
  vq::cfile(unit);
  ASSERT_EQ(path.curves.size(), 3u);
  EXPECT_EQ(path.curves[0].points.size(), 5u);
  EXPECT_EQ(path.curves[0].type, 1);
  ASSERT_EQ(path.objects.size(), 4u);  // the critical point and the three atoms
  EXPECT_EQ(path.objects[1].type, "ATOM");

  const auto prof = lines_of(get("vq_profile.dat"));
  ASSERT_EQ(prof.size(), 4u + 4u + 4u);
  EXPECT_EQ(prof[0], "#");
  EXPECT_EQ(prof[1], "# bond path 1 between atoms H(1) and H(2)");
  EXPECT_EQ(prof[3], "#     r (A)       ellip     rho (e/A^3)   Laplacian (e/A^5)");
  EXPECT_EQ(prof[4].substr(0, 12), "      0.0000");
  EXPECT_EQ(prof[5].substr(0, 12), "     -0.0900");
  EXPECT_EQ(prof[8].substr(0, 12), "      0.0000");
  EXPECT_EQ(prof[9].substr(0, 12), "      0.0900");
  EXPECT_NEAR(numbers(prof[4])[2], 2 * h1s(0.37), 1e-4);
  EXPECT_NE(listing.find("  Data file \"vq_profile.dat\" was created,\n"), std::string::npos);
}

// A list file that cannot be written stops the run (status 1) with its
// name (written under a temporary name, it cannot take the place of the
// directory in its way).
TEST_F(Results, UnwritableListStops) {
  run->prop.name = "RHO     ";
  add_cp(2, {0.37, 0, 0}, 1, 2, 1.06, {-10.8, -10.8, 15.2});
  fs::create_directory("vq_rho.cps");
  testing::internal::CaptureStdout();
  EXPECT_THROW(vq::props::write_results(*run), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("vq_rho.cps"), std::string::npos);
}

TEST_F(Results, ProfileOfAPathlessRunIsOnlyTheNote) {
  vq::topo::BondCurve one;
  one.points.push_back({0, 0, 0});
  run->paths.curves = {one};
  run->profile = 1;
  const std::string listing = finish();
  EXPECT_EQ(get("vq_profile.dat"), "");
  EXPECT_NE(listing.find(" *****************************************************\n  Data file"), std::string::npos);
  EXPECT_FALSE(fs::exists("vq.cps"));
}

// Populations of a half-occupied atom are those of the file over 0.5, their
// variance four times the file's and their covariance with a full atom's
// twice; its coordinates (not divided by the occupancy) and the populations
// of an atom of occupancy 0, which the model takes as they stand, scale
// with 1.
TEST_F(Results, CovarianceScaledByOccupancies) {
  run->ev.model.occupancies.occ(3) = 0.5;
  run->ev.model.occupancies.occ(2) = 0.0;
  run->ev.model.varcov.nparms = 4;  // the refinement of the model had 4 variables
  write_cov({{0.04, 0.01, 0.002, 0.001}, {0, 0.09, 0.003, 0.002}, {0, 0, 0.16, 0.003}, {0, 0, 0, 0.25}},
            {3, 1, 3, 2}, {35, 35, 1, 35});
  testing::internal::CaptureStdout();
  vq::props::rdcov(run->ev);
  testing::internal::GetCapturedStdout();
  const auto& vc = run->ev.model.varcov;
  ASSERT_EQ(vc.nparms, 4);
  EXPECT_EQ(run->ev.opt.esd, 1);
  EXPECT_FLOAT_EQ(vc.mmu(1, 1), 0.16f);
  EXPECT_FLOAT_EQ(vc.mmu(1, 2), 0.02f);
  EXPECT_FLOAT_EQ(vc.mmu(1, 3), 0.004f);
  EXPECT_FLOAT_EQ(vc.mmu(2, 3), 0.003f);
  EXPECT_FLOAT_EQ(vc.mmu(3, 3), 0.16f);
  EXPECT_FLOAT_EQ(vc.mmu(1, 4), 0.002f);
  EXPECT_FLOAT_EQ(vc.mmu(4, 4), 0.25f);
  EXPECT_FLOAT_EQ(vc.mmu(2, 1), 0.0f);
  EXPECT_EQ(vc.itype(2), 35);
  EXPECT_EQ(vc.iatom(3), 3);
}

}  // namespace
