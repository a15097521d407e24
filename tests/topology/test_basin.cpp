// The basin integration (ATBP) of the topology program on exact hydrogen 1s
// densities (rho = exp(-2r)/pi), whose integrals have closed forms: one
// electron per atom, <r^n> = (n+2)!/2^(n+3) for n = -1..4, and the volume
// inside the 0.001 contour 4 pi r0^3/3 with r0 = ln(1000/pi)/2.
#include <fstream>

#include "../common/bad_input_table.hpp"
#include "../common/env_guard.hpp"

#include "topology/autosearch.hpp"
#include "topology/basin.hpp"
#include "topology/messages.hpp"
#include "topology_support.hpp"

namespace {

using namespace topotest;

class Basin : public TopoDir {};

// The value of the k-th result line "<blanks><label> <value>" of a listing.
double value(const std::string& text, const std::string& label, int k = 1) {
  const std::string head(std::string(std::max<std::size_t>(15 - label.size(), 0), ' ') + label + " ");
  for (const std::string& l : lines(text))
    if (l.size() == 38 && l.compare(0, 16, head) == 0 && --k == 0) return std::stod(l.substr(16));
  return NAN;
}

const std::vector<Vec3> kPair{{0.4, 0.5, 0.5}, {0.6, 0.5, 0.5}};  // 1.2 A apart in a 6 A cube
const CellConstants kCube6{6, 6, 6, 90, 90, 90};

// The ray lengths of a ray file with their directions.
struct Ray {
  Vec3 u;
  double len;
};
std::vector<Ray> rays(const std::string& text) {
  std::vector<Ray> out;
  for (const std::string& l : lines(text)) {
    const std::vector<double> x = numbers(l);
    if (x.size() != 5 || l.find("atom") != std::string::npos) continue;
    const double th = x[1], ph = x[3];
    out.push_back({{std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)}, x[4]});
  }
  return out;
}

TEST_F(Basin, PairSplitsTheElectronsAtTheMidplaneAndRerunsFromItsFiles) {
  // The atoms reach 6 A (the default 4 A would leave the corners of the cell without density).
  const std::string spheres = "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\n";
  hydrogens(kCube6, kPair, spheres + "ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 *IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n");
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  const double n = value(out, "N");
  EXPECT_NEAR(n, 1.0, 2e-3);
  // The population as the surface search finds it in the crystal of every
  // atom within 6 A of the cell (the block is widened from the default to
  // reach 6 A beyond the faces of the 6 A cube): one trial point classified
  // otherwise would move it by far more.
  EXPECT_NEAR(n, 1.00157156710536, 1e-9);
  EXPECT_NEAR(value(out, "Q"), 1.0 - n, 1e-12);
  EXPECT_LT(std::abs(value(out, "L")), 2e-3);
  EXPECT_NE(out.find(" INFO *** INTERS *** THE FEELER RAYS ARE DONE"), std::string::npos);

  // The ray file: 16 x 12 rays, then the geometry with the partner at 1.2 A.
  const std::string rayfile = get("h1_vqbas.rays");
  const std::vector<Ray> rs = rays(rayfile);
  ASSERT_EQ(rs.size(), 192u);
  EXPECT_NE(rayfile.find(" I, theta(i), J, phi(j), raylength(i,j)  : ntheta=  12 nphi=  16"), std::string::npos);
  EXPECT_NE(rayfile.find("atom         3.60000000     3.00000000     3.00000000     1.20000000  H(2)"),
            std::string::npos);
  // Rays that leave the box of the basin (x from -2.4 to 0.6 A about the
  // atom, y and z within 3 A) through the midplane end on it.
  int onplane = 0;
  for (const Ray& ray : rs) {
    const double half = 0.6 / kA0, side = 3.0 / kA0;
    if (ray.u[0] <= 0.0) continue;
    const double t = half / ray.u[0];
    if (std::abs(ray.u[1]) * t > side || std::abs(ray.u[2]) * t > side) continue;
    EXPECT_NEAR(ray.len, t, 5e-3) << ray.u[0] << " " << ray.u[1] << " " << ray.u[2];
    ++onplane;
  }
  EXPECT_GT(onplane, 20);

  // fort.98 holds the serial number, the orders and one length per ray;
  // fort.96 the same header and the finished rays.
  const std::vector<std::string> f98 = lines(get("fort.98"));
  ASSERT_EQ(f98.size(), 193u);
  EXPECT_EQ(numbers(f98[0]), (std::vector<double>{1, 16, 12}));
  const std::vector<std::string> f96 = lines(get("fort.96"));
  ASSERT_EQ(f96.size(), 193u);
  EXPECT_EQ(f96[0], " ATOM/NNA      1     16     12");

  // Reruns: the lengths of fort.97 as they stand, the checkpoint fort.96,
  // and fort.97 as a first guess: the same basin.
  fs::copy_file("fort.98", "fort.97");
  struct Case {
    const char* line;
    double tol;
  };
  for (const Case& c : {Case{"IZFS nvi 8 IRsur -1 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3", 0.0},
                        Case{"IZFS nvi 8 IRsur 0 IRSav *Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3", 1e-9},
                        Case{"IZFS nvi 8 IRsur 1 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3", 2e-4}}) {
    hydrogens(kCube6, kPair, spheres + "ATBP *ATOMS H(1) " + c.line + "\n");
    r = vqbas();
    ASSERT_EQ(r.status, 0) << c.line << get("vqbas.out");
    const std::string again = get("vqbas.out");
    EXPECT_EQ(again.find("FEELER"), std::string::npos) << c.line;
    EXPECT_NEAR(value(again, "N"), n, c.tol) << c.line;
  }
}

// The listing without its CPU-time lines.
std::string without_times(const std::string& text) {
  std::string out;
  for (const std::string& l : lines(text))
    if (l.find(" CPU ") == std::string::npos && l.find("Elapsed CPU time") == std::string::npos) out += l + "\n";
  return out;
}

// Both atoms of the pair in one run: the same listing, screen, ray files and
// checkpoint files on one thread and on three; fort.96 and fort.98 hold a
// block for each atom, and a restart from either gives each atom its own
// rays (the pair's two basins are mirror images, so another atom's lengths
// would give another basin).
TEST_F(Basin, BothAtomsOnOneAndThreeThreadsWithACheckpointEach) {
  const std::string spheres =
      "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\nATBP PARAMS PhInSph 8 ThInSp 6 *SavSurf\n";
  auto atoms = [&](const std::string& options) {
    hydrogens(kCube6, {{0.4, 0.5, 0.5}, {0.62, 0.47, 0.5}},
              spheres + "ATBP *ATOMS ALL IZFS nvi 8 " + options + " Phi 8 Th 6 Rad 20 Accur 1.D-3\n");
  };
  const char* const files[] = {"h1_vqbas.rays", "h2_vqbas.rays", "fort.96", "fort.98"};
  std::string listing, screen;
  std::vector<std::string> first;
  for (const char* threads : {"1", "3"}) {
    vqtest::EnvGuard env("OMP_NUM_THREADS", threads);
    atoms("IRsur 0 *IRSav Rest Debug");
    const auto r = vqbas();
    ASSERT_EQ(r.status, 0) << r.out;
    if (listing.empty()) {
      listing = without_times(get("vqbas.out"));
      screen = without_times(r.out);
      for (const char* f : files) first.push_back(get(f));
      continue;
    }
    EXPECT_EQ(without_times(get("vqbas.out")), listing);
    EXPECT_EQ(without_times(r.out), screen);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(get(files[k]), first[k]) << files[k];
  }
  const double n1 = value(listing, "N", 1), n2 = value(listing, "N", 2);
  EXPECT_NEAR(n1 + n2, 2.0, 0.02);
  // As the program finds them one atom at a time (in the crystal within 6 A).
  EXPECT_NEAR(n1, 9.96839648001034E-01, 1e-9);
  EXPECT_NEAR(n2, 9.89274480463783E-01, 1e-9);
  // One block per atom: header and 48 rays each.
  const std::vector<std::string> f96 = lines(first[2]), f98 = lines(first[3]);
  ASSERT_EQ(f96.size(), 98u);
  EXPECT_EQ(f96[49], " ATOM/NNA      2      8      6");
  ASSERT_EQ(f98.size(), 98u);
  EXPECT_EQ(numbers(f98[49]), (std::vector<double>{2, 8, 6}));

  // The restart from fort.96 (every ray finished: no path is traced) and
  // the lengths of fort.98 as final.
  fs::copy_file("fort.98", "fort.97", fs::copy_options::overwrite_existing);
  for (const char* options : {"IRsur 0 IRSav *Rest Debug", "IRsur -1 IRSav Rest Debug"}) {
    atoms(options);
    const auto r = vqbas();
    ASSERT_EQ(r.status, 0) << options << r.out;
    const std::string again = get("vqbas.out");
    EXPECT_EQ(again.find("FEELER"), std::string::npos) << options;
    EXPECT_NEAR(value(again, "N", 1), n1, 1e-9) << options;
    EXPECT_NEAR(value(again, "N", 2), n2, 1e-9) << options;
  }
  // A checkpoint of another atom is none of this one's: its rays start
  // afresh (from the sphere, not from feeler rays: the surface is found
  // again within the precision).
  put("fort.96", f96[49] + "\n" + f96[50] + "\n");
  hydrogens(kCube6, {{0.4, 0.5, 0.5}, {0.62, 0.47, 0.5}},
            spheres + "ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 IRSav *Rest Debug Phi 8 Th 6 Rad 20 Accur 1.D-3\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(get("vqbas.out").find("POINTS READ FROM fort.96 FILE =          0"), std::string::npos);
  EXPECT_NEAR(value(get("vqbas.out"), "N"), n1, 1e-3);
}

// The two-step method: the sheet of paths from the bond point lies in the
// midplane, so the rays that meet it get their lengths from the triangles.
TEST_F(Basin, TwoStepMethodTriangulatesTheMidplane) {
  hydrogens(kCube6, kPair,
            "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\n"
            "ATBP *ATOMS H(1) ZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3 nbcp 1 ATOM\n"
            " 2 0 0 0\n");
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  EXPECT_NEAR(value(out, "N"), 1.0, 2e-3);
  const std::size_t at = out.find(" ATOM   1 PERCENTAGE OF RAYS DETERMINED BY SURFAC");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::stod(out.substr(at + 50, 7)), 20.0);
  int onplane = 0;
  for (const Ray& ray : rays(get("h1_vqbas.rays"))) {
    const double half = 0.6 / kA0;
    if (ray.u[0] <= 0.0 || std::abs(ray.u[1]) * half / ray.u[0] > 2.0 || std::abs(ray.u[2]) * half / ray.u[0] > 2.0)
      continue;
    EXPECT_NEAR(ray.len, half / ray.u[0], 2e-3);
    ++onplane;
  }
  EXPECT_GT(onplane, 10);
}

// The alternative guess: outward steps of 1 bohr along each ray, bisected
// to 2e-3 bohr; its lengths are final.
TEST_F(Basin, AlternativeGuessFindsTheMidplane) {
  hydrogens(kCube6, kPair,
            "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\nATBP *ALTGUESS 1.0 0.002 12.0 12.0 0.1 0 0\n"
            "ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 8 Th 6 Rad 40 Accur 1.D-3\n");
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  EXPECT_NE(out.find(" <<< ALTERNATIVE DETERMINATION OF ZFS'S ( EXPERIMENTAL! ) >>>"), std::string::npos);
  EXPECT_NE(out.find(" INFO *** GUESRAY *** INITIAL GUESS FOR LENGTHS OF RAYS IS DONE"), std::string::npos);
  EXPECT_EQ(out.find("FEELER"), std::string::npos);
  int onplane = 0;
  for (const Ray& ray : rays(get("h1_vqbas.rays"))) {
    const double half = 0.6 / kA0;
    if (ray.u[0] <= 0.0 || std::abs(ray.u[1]) * half / ray.u[0] > 2.0 || std::abs(ray.u[2]) * half / ray.u[0] > 2.0)
      continue;
    EXPECT_NEAR(ray.len, half / ray.u[0], 2e-3);
    ++onplane;
  }
  EXPECT_GT(onplane, 3);
}

// The pair across a face of the cell, H(1) at x = 0.9 and H(2) at 0.1: the
// ray file gives H(2) where the basin meets it, its image at x = 1.1 (1.2 A
// off, not its place in the cell 4.8 A away), and the basin scene drawn
// from the file bonds the two.
TEST_F(Basin, RayFileHoldsTheNeighbourWhereTheBasinMeetsIt) {
  hydrogens(kCube6, {{0.9, 0.5, 0.5}, {0.1, 0.5, 0.5}},
            "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\nATBP *ALTGUESS 1.0 0.002 12.0 12.0 0.1 0 0\n"
            "ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 8 Th 6 Rad 40 Accur 1.D-3\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::vector<double>> atoms;
  for (const std::string& l : lines(get("h1_vqbas.rays")))
    if (l.rfind("atom", 0) == 0) atoms.push_back(numbers(l.substr(4, 64)));
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0], (std::vector<double>{5.4, 3.0, 3.0, 0.0}));
  EXPECT_EQ(atoms[1], (std::vector<double>{6.6, 3.0, 3.0, 1.2}));
  // The basin's rays end on the midplane at x = 6.0 A.
  for (const Ray& ray : rays(get("h1_vqbas.rays")))
    if (ray.u[0] > 0.9) EXPECT_NEAR(ray.len * ray.u[0], 0.6 / kA0, 3e-3);

  // The scene: H(2) 1.2 A along x from the nucleus, bonded to it (the
  // covalent radii, 0.32 A each, and a tolerance of 0.6 A reach it).
  put("tracevis.ini", "runpovray=no\nbondtol=0.6\n");
  const auto t = vqtest::run_program(std::string(VQ_BIN_DIR) + "/tracevis", {"h1_vqbas.rays", "h1.pov"});
  ASSERT_EQ(t.status, 0) << t.out;
  const std::string pov = get("h1.pov");
  EXPECT_NE(pov.find("     cylinder {<     0.0000,    0.0000,    0.0000 >\n"
                     "               <     1.2000,    0.0000,    0.0000 > Bond_Radius\n"),
            std::string::npos)
      << pov.substr(0, 2000);
}

TEST_F(Basin, SingleAtomGivesTheClosedForms) {
  hydrogens({12, 12, 12}, {{0.5, 0.5, 0.5}},
            "MPAR rcut 9.0 dstep 0.005\nATBP PARAMS PhInSph 8 ThInSp 6 *SavSurf\nATBP *ATOMS ALL IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 8 Th 6 Rad 40 Accur 1.D-2\n");
  auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  EXPECT_NE(out.find(" IT IS RECOMMENDED TO SPECIFY ATOM SPHERES BEFORE INTEGRATION"), std::string::npos);
  EXPECT_NEAR(value(out, "N"), 1.0, 1e-6);
  EXPECT_NEAR(value(out, "R(-1)"), 1.0, 1e-6);
  EXPECT_NEAR(value(out, "R(+1)"), 1.5, 1e-6);
  EXPECT_NEAR(value(out, "R(+2)"), 3.0, 1e-5);
  EXPECT_NEAR(value(out, "R(+3)"), 7.5, 1e-4);
  EXPECT_NEAR(value(out, "R(+4)"), 22.5, 1e-3);
  // grad rho . r = -2 r rho: GR(n) = -2 <r^(n+1)>.
  EXPECT_NEAR(value(out, "GR( 0)"), -3.0, 1e-5);
  EXPECT_NEAR(value(out, "V001"), 4.0 * kPi / 3.0 * std::pow(std::log(1000.0 / kPi) / 2.0, 3), 1.5);
  EXPECT_NEAR(value(out, "DX"), 0.0, 1e-8);
  // Spherical: the quadrupole tensor is -<x^2> = -<r^2>/3 times the unit matrix.
  EXPECT_NEAR(value(out, "QXX"), -1.0, 1e-4);
  EXPECT_NEAR(value(out, "QXY"), 0.0, 1e-8);
  EXPECT_TRUE(fs::exists("h1_vqbas.rays"));
  EXPECT_FALSE(fs::exists("fort.98"));
}

// The beta sphere alone, in process: the volume and the population of a
// sphere of radius R about a 1s atom.
TEST_F(Basin, BetaSphereIntegralsAndTheRadialCounts) {
  hydrogens({12, 12, 12}, {{0.5, 0.5, 0.5}}, "");
  vq::topology::Vqbas v;
  start(v);
  vq::topology::neigat(v, vq::topology::kAtbp, 0, 0);
  vq::topology::AtbpState& a = v.atbp;
  vq::topology::atbp_defaults(v);
  a.centres.assign(1, {});
  const double rb = (0.2 / kA0 - 0.025) * 0.8;
  a.centres[0].rbeta = rb;
  EXPECT_NEAR(rb, 0.2823561581726277, 1e-12);
  a.centres[0].nrad = 24;
  vq::topology::BasinWorkers w(v, 1);
  vq::topology::basin_sums(v, 1, 0, w);
  EXPECT_NEAR(a.c1[27], 4.0 * kPi * rb * rb * rb / 3.0, 1e-12);
  EXPECT_NEAR(a.c1[0], 1.0 - std::exp(-2 * rb) * (1 + 2 * rb + 2 * rb * rb), 1e-8);

  struct Count {
    double len;
    int n;
  };
  for (const Count c : {Count{0.09, 12}, {0.11, 16}, {2.0, 64}, {2.5, 64}, {3.5, 96}, {-0.1, 0}})
    EXPECT_EQ(vq::topology::radial_count(c.len), c.n) << c.len;
}

// Gradient paths climb to the atom whose basin holds their start: along the
// bond of the pair the answer flips at the midplane.  A path whose attractor
// is no atom of the cluster wanders until it gives up, and the listing says
// which number of the ATBP line enlarges the cluster.
TEST_F(Basin, PathsFindTheirAttractor) {
  hydrogens(kCube6, kPair, "");
  vq::topology::Vqbas v;
  start(v);
  testing::internal::CaptureStdout();
  vq::topology::neigat(v, vq::topology::kAtbp, 0, 0);
  vq::topology::atbp_defaults(v);
  vq::topology::AtbpState& a = v.atbp;
  a.centres.assign(2, {});
  for (auto& c : a.centres) c.rbeta = 0.28;
  a.nbr_xyz = {v.lapuni.at(2).xyz};
  a.nbr_radius = {0.28};
  a.nbr_reached = {0};
  v.lapuni.jen = 2;
  a.nna_reached.assign(3, 0);
  v.dergr = 1;
  const Vec3 o = v.lapuni.at(1).xyz;
  const double mid = 0.6 / kA0;
  std::vector<Vec3> pts;
  for (const double dx : {0.1, mid - 0.02, mid + 0.02, 1.5, 2.2})
    for (const double dy : {0.0, 0.5})
      pts.push_back({o[0] + dx, o[1] + dy, o[2] - dy});
  vq::topology::BasinWorkers w(v, 1);
  const std::vector<int> in = vq::topology::trudg3(v, pts, 1, w);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(in, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(a.nbr_reached[0], 1);

  // A cluster that misses H(2).
  a.centres[0].nnbr = 1;
  a.nbr_xyz.clear();
  a.nbr_radius.clear();
  a.nbr_reached.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(vq::topology::trudg3(v, {{o[0] + 2.2, o[1], o[2]}}, 1, w), std::vector<int>{0});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PATHE2: OSCILLATION OF PATHS"), std::string::npos) << out;
  EXPECT_NE(out.find(" INCREASE CLUSTER SIZE (THE NUMBER NVI OF NEIGHBOURS, NOW 1)"), std::string::npos) << out;
}

TEST_F(Basin, RayFileNamesStayDistinct) {
  hydrogens(kCube6, {{0.1, 0.1, 0.1}, {0.3, 0.3, 0.3}, {0.5, 0.5, 0.5}, {0.7, 0.7, 0.7}}, "");
  vq::topology::Vqbas v;
  start(v);
  testing::internal::CaptureStdout();
  vq::topology::neigat(v, vq::topology::kAtbp, 0, 0);
  testing::internal::GetCapturedStdout();
  const char* labels[] = {"C(1)", "C1", "O(2A)", "CL1"};
  for (int k = 1; k <= 4; ++k) v.crystal.atom_labels(v.lapuni.at(k).cell_atom) = labels[k - 1];
  EXPECT_EQ(vq::topology::ray_file_name(v, 1), "c1_vqbas.rays");
  EXPECT_EQ(vq::topology::ray_file_name(v, 2), "c1_2_vqbas.rays");
  EXPECT_EQ(vq::topology::ray_file_name(v, 3), "o2a_vqbas.rays");
  EXPECT_EQ(vq::topology::ray_file_name(v, 4), "cl1_vqbas.rays");
}

// Labels stand before the method word (a line with none there stops, see
// the damaged-input table of test_vqbas.cpp), and an ATOMS word without its
// star is no instruction.
TEST_F(Basin, AtomsLineSelection) {
  for (const char* line : {"ATBP ATOMS ALL IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n"}) {
    hydrogens(kCube6, kPair, std::string("ATBP SPHERES H(1) 0.3 H(2) 0.2\n") + line);
    const auto r = vqbas();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = get("vqbas.out");
    EXPECT_EQ(out.find("A T O M I C   B A S I N"), std::string::npos) << line;
    const bool started = line[5] == '*';
    EXPECT_EQ(out.find("  0.300 H(1)      0.200 H(2)") != std::string::npos, started) << line;
  }
}

// The checkpoint fort.96 and the start file fort.97 are read whole or not at
// all: a file missing, cut short, with a record that does not read, a ray
// length that is no length, a block of another grid or atom, or (fort.96)
// rays without a block header, stops the run naming the file and its line,
// and the good run's ray file stays.
TEST_F(Basin, RestartFilesReadWholeOrStop) {
  const std::string spheres = "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\n";
  auto atoms = [&](const std::string& options, const char* grid = "Phi 8 Th 6") {
    hydrogens(kCube6, kPair, spheres + "ATBP *ATOMS H(1) IZFS nvi 8 " + options + " " + grid + " Rad 20 Accur 1.D-3\n");
    return get("vq.mas");
  };
  atoms("IRsur 0 *IRSav Rest Debug");
  ASSERT_EQ(vqbas().status, 0);
  const std::string f96 = get("fort.96"), f98 = get("fort.98"), inp = get("vq.inp");
  const std::vector<std::string> l96 = lines(f96), l98 = lines(f98);
  ASSERT_EQ(l96.size(), 49u);
  ASSERT_EQ(l98.size(), 49u);
  using vqtest::replaced;
  // The text of `lines` with line k (from 0) replaced by `text`, and cut before line k.
  auto with_line = [](const std::vector<std::string>& lines, std::size_t k, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == k ? text : lines[i]) + "\n";
    return out;
  };
  auto cut_at = [](const std::vector<std::string>& lines, std::size_t k) {
    std::string out;
    for (std::size_t i = 0; i < k; ++i) out += lines[i] + "\n";
    return out;
  };
  auto run = [&](const std::string& mas, const char* file, const std::string& text) {
    return vqtest::ProgramRun{"vqbas", {"vqbas.out"}, {{"vq.mas", mas}, {"vq.inp", inp}, {file, text}}, {"vqbas.out"},
                              {"vqbas.out"}};
  };
  // The record of ray 1, its length field and that length negated.
  const std::string ray1 = l96[1], len1 = ray1.substr(10);
  const std::string digits = len1.substr(len1.find_first_not_of(' '));
  const std::string minus1 = replaced(len1, " " + digits, "-" + digits);
  const std::string wrong96 = "ERROR READING fort.96 FILE - WRONG FORMAT: LINE ";
  vqtest::expect_refused(
      run(atoms("IRsur 0 IRSav *Rest Debug"), "fort.96", f96),
      {
          {"missing checkpoint", {}, {"fort.96"}, {"FILE fort.96 IS NOT FOUND"}},
          {"negative ray length", {{"fort.96", with_line(l96, 1, ray1.substr(0, 10) + minus1)}}, {},
           {wrong96 + "2: THE RAY LENGTH -", "OF RAY 1; A LENGTH LIES ABOVE 0 AND AT MOST 1000 BOHR"}},
          {"letter in a length", {{"fort.96", with_line(l96, 2, l96[2].substr(0, 35) + "x")}}, {},
           {wrong96 + "3: \""}},
          {"ray beyond the grid", {{"fort.96", with_line(l96, 1, "       999" + len1)}}, {},
           {wrong96 + "2: RAY 999 OF A GRID OF 48 RAYS"}},
          {"checkpoint without its block header", {{"fort.96", f96.substr(f96.find('\n') + 1)}}, {},
           {"FILE fort.96 HOLDS RAYS BEFORE ANY ATOM/NNA BLOCK HEADER (LINE 1)"}},
          {"checkpoint of a coarser grid", {{"vq.mas", atoms("IRsur 0 IRSav *Rest Debug", "Phi 10 Th 6")}}, {},
           {"FILE fort.96 CONTAINS DIFFERENT GRID SIZE: LINE 1 GIVES 8 PHI AND 6 THETA NODES FOR ATOM/NNA 1, NOT 10 AND 6"}},
      });
  const std::string wrong97 = "ERROR READING fort.97 FILE - WRONG FORMAT: LINE ";
  vqtest::expect_refused(
      run(atoms("IRsur 1 IRSav Rest Debug"), "fort.97", f98),
      {
          {"missing start file", {}, {"fort.97"}, {"FILE fort.97 IS NOT FOUND"}},
          {"letter in line 5", {{"fort.97", with_line(l98, 4, "x" + l98[4])}}, {}, {wrong97 + "5: \"x"}},
          {"negative ray length", {{"fort.97", with_line(l98, 1, " -" + l98[1].substr(l98[1].find_first_not_of(' ')))}}, {},
           {wrong97 + "2 HOLDS THE RAY LENGTH \"-"}},
          {"cut short", {{"fort.97", cut_at(l98, 30)}}, {},
           {"FILE fort.97 ENDS AT LINE 30 INSIDE THE BLOCK OF A CENTRE"}},
          {"block of another grid", {{"fort.97", with_line(l98, 0, " 1 6 8")}}, {},
           {"FILE fort.97 CONTAINS DIFFERENT GRID SIZE: LINE 1 GIVES 6 PHI AND 8 THETA NODES FOR ATOM/NNA 1, NOT 8 AND 6"}},
          {"block of another atom", {{"fort.97", with_line(l98, 0, " 2 8 6")}}, {},
           {"FILE fort.97 HOLDS NO BLOCK OF ATOM/NNA 1"}},
      });

  // The ray file of the first run drawn by VZ3D: its rays must be lengths,
  // all of its grid, and of this model's atom.
  const std::string rays = get("h1_vqbas.rays");
  const std::vector<std::string> lr = lines(rays);
  ASSERT_EQ(lr[3], " I, theta(i), J, phi(j), raylength(i,j)  : ntheta=   6 nphi=   8");
  hydrogens(kCube6, kPair, "VZ3D *plot\nFILES h1_vqbas.rays\nBASINS H(1)\nRANGE *auto\nGRID 0.25 0.25 0.25 0.0\nEND VZ3D\n");
  const std::string vz3d = get("vq.mas");
  hydrogens(kCube6, {{0.41, 0.5, 0.5}, {0.6, 0.5, 0.5}}, "");
  const std::string moved = get("vq.inp");
  const std::string cut = "ERROR READING FILE : h1_vqbas.rays        LINE ";
  vqtest::expect_refused(
      vqtest::ProgramRun{"vqbas", {"vqbas.out"}, {{"vq.mas", vz3d}, {"vq.inp", inp}, {"h1_vqbas.rays", rays}},
                         {"vqbas.out"}, {"vqbas.out"}},
      {
          {"negative ray length", {{"h1_vqbas.rays", with_line(lr, 5, std::string(lr[5]).replace(lr[5].rfind(' '), 1, "-"))}}, {},
           {cut + "6: THE RAY LENGTH -"}},
          {"letter in a ray line", {{"h1_vqbas.rays", with_line(lr, 6, replaced(lr[6], ".", "x"))}}, {}, {cut + "7: \""}},
          {"cut short", {{"h1_vqbas.rays", cut_at(lr, 44)}}, {},
           {"THE BLOCK OF ATOM 1 HOLDS 40 RAYS; ITS GRID OF 6 THETA AND 8 PHI NODES HAS 48"}},
          {"ray file of another model", {{"vq.inp", moved}}, {},
           {"THE RAYS ARE THOSE OF H(1) AT     2.4000    3.0000    3.0000, NOT OF UNIQUE ATOM 1 (H(1) AT     2.4600",
            "A RAY FILE OF ANOTHER MODEL"}},
      });
}

TEST_F(Basin, FatalInputStopsWithItsMessage) {
  struct Case {
    std::string section, files, message;
  };
  const std::string zfs = "ATBP *ATOMS H(1) ZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3 nbcp 1 ATOM\n";
  const Case cases[] = {
      {"ATBP PARAMS PhInSph 48 ThInSp 31\n", "", "ONLY EVEN-ORDER GAUSSIAN QUADRATURES ARE SUPPORTED"},
      {"ATBP *ATOMS ALL IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 15 Th 12 Rad 40 Accur 1.D-3\n", "",
       "ONLY EVEN-ORDER GAUSSIAN QUADRATURES ARE SUPPORTED"},
      {"ATBP *ATOMS ALL IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 202 Th 12 Rad 40 Accur 1.D-3\n", "",
       "MAX NUMBER OF POINTS FOR GAUSS QUADRATURE =       200"},
      // The END VQBAS line is no attractor line, nor a partner line.
      {"ATBP NNA 3\n 0.0 0.0 0.0 0.2\n", "",
       "THE LINE NEEDS 4 NUMBERS (X Y Z AND THE SPHERE RADIUS) AND HOLDS 0 ON THE vq.mas LINE: END VQBAS"},
      {zfs.substr(0, zfs.size() - 8) + " 2 ATOM\n", "",
       "THE LINE NEEDS 1 NUMBER (THE PARTNER'S CELL ATOM) AND HOLDS 0 ON THE vq.mas LINE: END VQBAS"},
      {zfs + " 7 0 0 0\n", "", "ATOM LINKED TO INTEGRATED ATOM DOES NOT EXIST"},
      {"ATBP *ATOMS H(1) IZFS nvi 8 IRsur -1 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n", "",
       "FILE fort.97 IS NOT FOUND (THE START FILE: A fort.98 OF AN EARLIER RUN)"},
      {"ATBP *ATOMS H(1) IZFS nvi 8 IRsur -1 IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n", "1 16 14\n",
       "FILE fort.97 CONTAINS DIFFERENT GRID SIZE: LINE 1 GIVES 16 PHI AND 14 THETA NODES FOR ATOM/NNA 1, NOT 16 AND 12"},
      {"ATBP *ATOMS H(1) IZFS nvi 8 IRsur 1 IRSav Rest Debug Phi 2 Th 2 Rad 40 Accur 1.D-3\n", "1 2 2\n 1.0\n x\n",
       "ERROR READING fort.97 FILE - WRONG FORMAT: LINE 3: \"x\""},
      {"ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 IRSav *Rest Debug Phi 2 Th 2 Rad 40 Accur 1.D-3\n", "",
       "FILE fort.96 IS NOT FOUND"},
      {"ATBP *ATOMS H(1) IZFS nvi 8 IRsur 0 IRSav Rest Debug Phi 2 Th 2 Rad 40\n", "",
       "ACCUR = 0 MUST BE ABOVE 0 AND AT MOST 0.999 ON THE vq.mas LINE: ATBP *ATOMS H(1)"},
  };
  for (const Case& c : cases) {
    hydrogens(kCube6, kPair, "ATBP SPHERES H(1) 0.2 H(2) 0.2\n" + c.section);
    fs::remove("fort.97");
    if (!c.files.empty()) put("fort.97", c.files);
    const auto r = vqbas();
    EXPECT_EQ(r.status, 1) << c.section;
    EXPECT_NE(get("vqbas.out").find(c.message), std::string::npos) << c.section << get("vqbas.out");
  }
}

}  // namespace
