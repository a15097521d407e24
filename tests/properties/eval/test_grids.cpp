// MAP and CUBE grids (forms, frames, files, threads), the vector plots, the
// source function and the Hirshfeld weights of CUBE HIRSHF.
#include "eval_support.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/gridio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/grid.hpp"
#include "properties/eval/source.hpp"

namespace {

using namespace evaltest;
using vq::props::GridFrame;
using Vec3 = std::array<double, 3>;

class Grids : public EvalDir {
protected:
  // Puts `text` into the parsed line, as the master-file reader does.
  static void parse(const std::string& text) {
    vq::common().ff.line = text;
    vq::freefm();
  }
};

// A cube file as the format defines it: atoms, voxel vectors, values with
// the third index fastest.
struct Cube {
  std::array<int, 3> n{};
  std::array<Vec3, 3> voxel{};
  Vec3 origin{};
  std::vector<std::pair<int, Vec3>> atoms;
  std::vector<double> values;
};

Cube read_cube(const std::string& text) {
  const auto l = lines_of(text);
  Cube c;
  auto head = numbers(l.at(2));
  const int na = int(head[0]);
  c.origin = {head[1], head[2], head[3]};
  for (int i = 0; i < 3; ++i) {
    const auto v = numbers(l.at(std::size_t(3 + i)));
    c.n[std::size_t(i)] = int(v[0]);
    c.voxel[std::size_t(i)] = {v[1], v[2], v[3]};
  }
  for (int a = 0; a < na; ++a) {
    const auto v = numbers(l.at(std::size_t(6 + a)));
    c.atoms.push_back({int(v[0]), {v[2], v[3], v[4]}});
  }
  for (std::size_t i = std::size_t(6 + na); i < l.size(); ++i)
    for (double v : numbers(l[i])) c.values.push_back(v);
  return c;
}

double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ------------------------------------------------------------ forms --

// Every form of the instruction on the H3 triangle (side 1, centred at the
// origin in the xy plane): origin, axes, points and step.
TEST_F(Grids, FormsGiveTheirFrames) {
  setup("h3", "");
  vq::props::Eval ev;
  load(ev);
  const double s3 = std::sqrt(3.0) / 2;
  const Vec3 h1{0, 1 / std::sqrt(3.0), 0}, h2{-0.5, -0.5 / std::sqrt(3.0), 0};
  struct Case {
    int dim;
    const char* line;
    Vec3 o, e1, e2, e3;
    int n;
    double s;
    bool listed;
  };
  const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  const Vec3 d{-0.5, -s3, 0};  // H(1) -> H(2), unit
  const Vec3 dperp{s3, -0.5, 0};  // z x d
  const Case cases[] = {
      {2, "MAP ATOMS H(1) H(2) H(3) NPTS 11 STEP 0.1", {0, 0, 0}, d, dperp, z, 11, 0.1, true},
      {2, "MAP ATOMS H(1) H(2) H(3) NPTS 11 STEP 0.1 *NOCENTRE *TRANS 0.1 0.2 0.3 SWAP",
       {h1[0] + 0.1 * d[0] + 0.2 * dperp[0], h1[1] + 0.1 * d[1] + 0.2 * dperp[1], 0.3}, d, dperp, z, 11, 0.1, true},
      {2, "MAP ATOMS H(1) H(2) H(3) NPTS 11 STEP 0.1 *TRANS% 0.1 0.2 0.3", {0, 0, 0}, d, dperp, z, 11, 0.1, true},
      {2, "MAP POINTS 9 0 0.057735 0 -0.05 -0.0288675 0 0.05 -0.0288675 0 11 0.1", {0, 0, 0}, d, dperp, z, 11, 0.1,
       true},
      {2, "MAP POINTS P1 P2 NOCENTRE 9 0 0.057735 0 -0.05 -0.0288675 0 0.05 -0.0288675 0 11 0.1 0 0 0.5",
       {h1[0], h1[1], 0.5}, d, dperp, z, 11, 0.1, true},
      // The plane normal first, the bond along e3 from H(2) to H(1); TRANS%
      // 50 moves the centre from the bond midpoint to H(2).
      {3, "CUBE BOND H(1) H(2) H(3) NPTS 5 STEP 0.2 *TRANS% 0 0 50", h2, z, dperp, {0.5, s3, 0}, 5, 0.2, true},
      {3, "CUBE BOND H(1) H(2) H(3) NPTS 5 STEP 0.2 *SWAP *NOCENTER", h1, dperp, z, d, 5, 0.2, true},
      {3, "CUBE PERP H(1) H(2) H(3) NPTS 5 STEP 0.2", {-0.25, h1[1] / 2 + h2[1] / 2, 0}, d, z, {-s3, 0.5, 0}, 5, 0.2,
       true},
      {3, "CUBE PERP H(1) H(2) H(3) NPTS 5 STEP 0.2 *SWAP *NOCENT", h1, z, d, dperp, 5, 0.2, true},
      {2, "MAP BVECT1 1 1 0 BVECT2 0 1 0 CEN 0.5 0.5 0.5 NPTS 3 STEP 0.5", {0.5, 0.5, 0.5},
       {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}, {-1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}, z, 3, 0.5, true},
      {3, "CUBE CENTRE 1 2 3 NPTS 4 STEPSIZE 0.25", {1, 2, 3}, x, y, z, 4, 0.25, false},
      {3, "CUBE H(1) H(2) NPTS 6 STEPSIZE 0.1", {h1[0] / 2 + h2[0] / 2, h1[1] / 2 + h2[1] / 2, 0}, x, y, z, 6, 0.1,
       false},
  };
  for (const Case& c : cases) {
    parse(c.line);
    const GridFrame g = vq::props::read_grid(ev.model, c.dim);
    for (int q = 0; q < 3; ++q) {
      const auto u = std::size_t(q);
      EXPECT_NEAR(g.origin[u], c.o[u], 1e-6) << c.line;
      EXPECT_NEAR(g.axis[0][u], c.e1[u], 1e-6) << c.line;
      EXPECT_NEAR(g.axis[1][u], c.e2[u], 1e-6) << c.line;
      EXPECT_NEAR(g.axis[2][u], c.e3[u], 1e-6) << c.line;
    }
    EXPECT_EQ(g.n[0], c.n) << c.line;
    EXPECT_EQ(g.n[2], c.dim == 2 ? 1 : c.n) << c.line;
    EXPECT_DOUBLE_EQ(g.step[1], c.s) << c.line;
    EXPECT_EQ(g.step[2], c.dim == 2 ? 0.0 : c.s) << c.line;
    EXPECT_EQ(g.list_axes, c.listed) << c.line;
  }
}

// kcoord with other column choices: right-handed in every order.
TEST(Kcoord, ColumnsAndHandedness) {
  const Vec3 u{2, 0, 0}, v{1, 3, 0};
  for (const auto& c : {std::array<int, 3>{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}}) {
    vq::props::Mat3 m{};
    vq::props::kcoord(u, v, m, c[0], c[1], c[2]);
    auto col = [&](int k) { return Vec3{m[std::size_t(3 * (k - 1))], m[std::size_t(3 * k - 2)], m[std::size_t(3 * k - 1)]}; };
    EXPECT_NEAR(col(c[0])[0], 1.0, 1e-12);
    const double t = c == std::array<int, 3>{1, 3, 2} ? -1.0 : 1.0;
    EXPECT_NEAR(col(c[2])[2], t, 1e-12);
    EXPECT_NEAR(col(c[1])[1], 1.0, 1e-12);  // towards v in either case
  }
}

TEST_F(Grids, BadDefinitionsStop) {
  expect_fatal("h3", {
                         {"MAP CENTRE 0 0 0 5 0.1\n", "MAP: the plane is defined by POINTS, ATOMS, BOND, PERP or BVECT"},
                         {"MAP H(1) H(2) 5 0.1\n", "not by [H(1)]"},
                         {"MAP ATOMS H(1) H(2) H(3) STEP 0.1\n", "MAP: 0 points per axis - give NPTS of at least 2"},
                         {"MAP ATOMS H(1) H(2) H(3) NPTS 5\n", "give a positive STEP"},
                         {"CUBE CENTRE 0 0 0 1 0.1\n", "CUBE: 1 points per axis"},
                         {"MAP ATOMS H(1) H(1) H(2) NPTS 5 STEP 0.1\n", "coincide or lie on one line"},
                         {"MAP BVECT 1 0 0 2 0 0 0 0 0 5 0.1\n", "coincide or lie on one line"},
                         {"MAP ATOMS H(1) X(9) H(3) NPTS 5 STEP 0.1\n", "*** MAP: atom [X(9)    ] not found."},
                         {"CUBE H(1) Q 5 0.1\n", "*** CUBE: atom [Q       ] not found."},
                         {"PROPERTY *EFG\nCUBE CENTRE 0 0 0 3 0.1\n", "Error: requested property   EFG is not supported"},
                     });
  // EFG stops after the frame: the matrix file is there, no grid.
  EXPECT_TRUE(std::filesystem::exists("vqgrid_3D_EFG.matrix"));
  EXPECT_FALSE(std::filesystem::exists("vq_efg.grd"));
}

// A result file that cannot be written stops the run with the error.
TEST_F(Grids, UnwritableFilesStop) {
  for (const char* dir : {"vq_rho.cube", "vqgrid_3D_RHO.matrix", "vq_ef.dat"}) {
    setup("h2fe", "PROPERTY *RHO\nCUBE CENTRE 0 0 0 3 0.1\nPROPERTY *EF\nMAP ATOMS H(1) H(2) Fe(1) NPTS 3 STEP 0.1\n");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const auto r = vqeval();
    EXPECT_EQ(r.status, 1) << dir << r.out;
    EXPECT_NE(r.out.find(std::string("error on")), std::string::npos) << dir << r.out;
    EXPECT_NE(r.out.find(dir), std::string::npos) << r.out;
    std::filesystem::remove(dir);
  }
}

// --------------------------------------------------------- the files --

// The cube files of a skew CUBE and of a MAP as ASE reads them
// (make_cube_reference.py): the values are the closed-form 1s densities of
// the hydrogen pair at the points of ASE's geometry, and the files written
// now read the same.
TEST_F(Grids, CubeFilesReadByAse) {
  const std::map<std::string, std::string> sections{
      {"CUBE", "PROPERTY *RHO\nCUBE BVECT1 1 1 0 BVECT2 0 1 1 CEN 0.37 0.1 -0.05 NPTS 5 STEP 0.3\n"},
      {"MAP", "PROPERTY *RHO\nMAP ATOMS H(1) H(2) Fe(1) NPTS 6 STEP 0.25 *NOCENTRE\n"}};
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/eval/cube_reference.txt");
  std::map<std::string, Cube> ase;
  Cube* cur = nullptr;
  int voxel = 0;
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    std::string key;
    s >> key;
    if (key == "GRID") {
      s >> key;
      cur = &ase[key];
      voxel = 0;
    } else if (key == "SHAPE") {
      s >> cur->n[0] >> cur->n[1] >> cur->n[2];
    } else if (key == "VOXEL") {
      auto& v = cur->voxel[std::size_t(voxel++)];
      s >> v[0] >> v[1] >> v[2];
    } else if (key == "ORIGIN") {
      s >> cur->origin[0] >> cur->origin[1] >> cur->origin[2];
    } else if (key == "ATOM") {
      std::pair<int, Vec3> a;
      s >> a.first >> a.second[0] >> a.second[1] >> a.second[2];
      cur->atoms.push_back(a);
    } else if (key == "VALUE") {
      double v = 0;
      s >> v;
      cur->values.push_back(v);
    }
  }
  ASSERT_EQ(ase.size(), 2u);
  for (const auto& [name, ref] : ase) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ref.values.size(), std::size_t(ref.n[0] * ref.n[1] * ref.n[2]));
    // The independent reading against the closed form.
    std::size_t e = 0;
    for (int i = 0; i < ref.n[0]; ++i)
      for (int j = 0; j < ref.n[1]; ++j)
        for (int k = 0; k < ref.n[2]; ++k, ++e) {
          Vec3 p = ref.origin;
          for (int q = 0; q < 3; ++q)
            p[std::size_t(q)] += i * ref.voxel[0][std::size_t(q)] + j * ref.voxel[1][std::size_t(q)] +
                                 k * ref.voxel[2][std::size_t(q)];
          double rho = 0;
          for (const auto& [z, x] : ref.atoms)
            if (z == 1) rho += std::exp(-2 * dist(p, x) / kA0) / kPi;
          EXPECT_NEAR(ref.values[e] / rho, 1.0, 1e-4) << i << " " << j << " " << k;
        }
    // The bond of the pair and the iron atom far from it.
    ASSERT_EQ(ref.atoms.size(), 3u);
    EXPECT_NEAR(dist(ref.atoms[0].second, ref.atoms[1].second), 0.74, 1e-5);
    EXPECT_NEAR(dist(ref.atoms[0].second, ref.atoms[2].second), std::sqrt(75.0), 1e-5);

    setup("h2fe", sections.at(name));
    ASSERT_EQ(vqeval().status, 0);
    const Cube now = read_cube(get("vq_rho.cube"));
    EXPECT_EQ(now.n, ref.n);
    ASSERT_EQ(now.values.size(), ref.values.size());
    for (std::size_t v = 0; v < now.values.size(); ++v) EXPECT_EQ(now.values[v], ref.values[v]) << v;
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t q = 0; q < 3; ++q) EXPECT_NEAR(now.atoms[a].second[q] * kA0, ref.atoms[a].second[q], 2e-6);
  }
}

// MAP of Del2Rho through the pair: the grid file holds minus the Laplacian
// (closed form), the cube file the same times a0^5; the matrix file, the
// critical point among the objects and the listing.
TEST_F(Grids, MapFilesObjectsAndListing) {
  setup("h2fe",
        "CPSEARCH BOND H(1) H(2)\nPROPERTY *D2RHO\nMAP ATOMS H(1) H(2) Fe(1) NPTS 5 STEP 0.2 *NOCENTRE *TRANS 0.1 "
        "0.05 0\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Processing MAP instructions ...\n \n Creating the D2RHO 2D grid file"), std::string::npos);

  // e1 along the pair, e2 towards the iron atom (1, 1, 1) direction; the
  // centre H(1) moved by 0.1 e1 + 0.05 e2.
  const double a = 1 / std::sqrt(2.0);
  const Vec3 e1{1, 0, 0}, e2{0, a, a}, o{0.1, 0.05 * a, 0.05 * a};
  const auto mat = lines_of(get("vqgrid_2D_D2R.matrix"));
  ASSERT_EQ(mat.size(), 6u);
  EXPECT_EQ(mat[0], "! Origin");
  EXPECT_EQ(mat[1], "    0.10000000    0.03535534    0.03535534");
  EXPECT_EQ(mat[2], "! Matrix");
  EXPECT_EQ(mat[3], "    1.00000000    0.00000000    0.00000000");
  for (int r = 0; r < 2; ++r) {
    const auto e = numbers(mat[std::size_t(4 + r)]);
    EXPECT_NEAR(e[0], 0.0, 1e-9);
    EXPECT_NEAR(e[1], r == 0 ? a : -a, 1e-8);
    EXPECT_NEAR(e[2], a, 1e-8);
  }

  const vq::GridFile g = read_grid_file("vq_d2rho.grd");
  EXPECT_EQ(g.first_word, "2DGRDFIL");
  EXPECT_EQ(g.title, "H2FE TEST OF THE PROPERTIES PROGRAM");
  EXPECT_EQ(g.nx, 5);
  EXPECT_EQ(g.nz, 1);
  EXPECT_NEAR(g.dims[0], 0.8, 1e-6);
  EXPECT_EQ(g.dims[2], 0.0);
  ASSERT_EQ(g.objects.size(), 4u);
  EXPECT_EQ(g.objects[0].label, "H(1)");
  EXPECT_EQ(g.objects[3].label, "CP01");
  EXPECT_EQ(g.objects[3].type, "__CP");
  EXPECT_NEAR(g.objects[3].pos[0], 0.27, 1e-5);  // the bond midpoint in the grid frame
  const auto cp = grep("  CP01    ");
  ASSERT_EQ(cp.size(), 1u);
  EXPECT_EQ(numbers(cp[0], 10), (std::vector<double>{0.27, -0.05, 0.0}));

  // Minus the Laplacian of the two 1s densities, f'' + 2 f'/r per atom.
  const double z = 2 / kA0;
  auto lap = [&](double r) { return (z * z - 2 * z / r) * h1s(r); };
  const Cube c = read_cube(get("vq_d2rho.cube"));
  EXPECT_EQ(lines_of(get("vq_d2rho.cube"))[5], "    1    0.000000    0.000000    1.000000");
  double vmin = 1e30;
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= 5; ++i) {
      Vec3 p{};
      for (int q = 0; q < 3; ++q)
        p[std::size_t(q)] = o[std::size_t(q)] + (i - 3) * 0.2 * e1[std::size_t(q)] + (j - 3) * 0.2 * e2[std::size_t(q)];
      const double want = -(lap(dist(p, {0, 0, 0})) + lap(dist(p, {0.74, 0, 0})));
      const double v = g.at(i, j, 1);
      EXPECT_NEAR(v, want, 1e-6 * std::abs(want)) << i << " " << j;
      EXPECT_NEAR(c.values[std::size_t((i - 1) * 5 + (j - 1))], v * 0.04149596045712854, 5e-5 * std::abs(v) * 0.0415);
      vmin = std::min(vmin, v);
    }
  // The heading says that the grid holds minus the Laplacian.
  EXPECT_TRUE(has("  Map of -Del2Rho over a grid written to : "));
  EXPECT_TRUE(has("              VQ grid file = vq_d2rho.grd\n   Gaussian9x/03 cube file = vq_d2rho.cube"));
  const auto lim = grep(" Minimum value:");
  ASSERT_EQ(lim.size(), 1u);
  EXPECT_NEAR(numbers(lim[0], 16)[0] / vmin, 1.0, 1e-4);
  EXPECT_TRUE(has(" Basis vector 1 =     1.00000000    0.00000000    0.00000000"));
  EXPECT_TRUE(has("  Atom           x        y   Dist. from plane "));
}

// One thread or four: the same values to the last bit, for the density, the
// Laplacian and the electrostatic potential, on a grid whose centre is a
// nucleus (evaluated on the calling thread, where its warnings belong).
// Cube files hold atomic units whatever the property: the density gradient
// takes a0^4, dimensionless properties (ELF, LOL) are written as they are,
// the Hessian eigenvalues take a0^5.
TEST_F(Grids, CubeValuesInAtomicUnits) {
  const struct {
    const char* property;
    const char* name;
    double factor;
  } cases[] = {{"GRADRHO", "gradrho", 0.07841599489687914},
               {"ELF", "elf", 1.0},
               {"LOL", "lol", 1.0},
               {"EIG1", "eig1", 0.04149596045712854}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    setup("h2fe", std::string("PROPERTY *") + c.property + "\nMAP ATOMS H(1) H(2) Fe(1) NPTS 5 STEP 0.2\n");
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    const vq::GridFile g = read_grid_file(std::string("vq_") + c.name + ".grd");
    const Cube cube = read_cube(get(std::string("vq_") + c.name + ".cube"));
    ASSERT_EQ(cube.values.size(), 25u);
    double largest = 0;
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) {
        const double v = g.at(i, j, 1);
        largest = std::max(largest, std::abs(v));
        EXPECT_NEAR(cube.values[std::size_t((i - 1) * 5 + (j - 1))], v * c.factor, 1e-4 * std::abs(v * c.factor) + 1e-9)
            << i << " " << j;
      }
    EXPECT_GT(largest, 0.0);
  }
}

TEST_F(Grids, ThreadsGiveTheSameValues) {
  setup("thpp", "");
  vq::props::Eval ev;
  load(ev);
  vq::props::install_electrostatics(ev.model);
  GridFrame g;
  g.dim = 3;
  g.origin = {ev.model.atoms.xa(3), ev.model.atoms.ya(3), ev.model.atoms.za(3)};
  g.axis = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  g.n = {9, 9, 9};
  g.step = {0.35, 0.35, 0.35};
  for (int code : {3, 8, 35}) {
    std::vector<double> one(729), four(729);
    testing::internal::CaptureStdout();
    const auto r1 = vq::props::calcmap(ev.model, code, g, one, 1);
    const std::string screen1 = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const auto r4 = vq::props::calcmap(ev.model, code, g, four, 4);
    const std::string screen4 = testing::internal::GetCapturedStdout();
    EXPECT_EQ(one, four) << code;
    EXPECT_EQ(screen1, screen4) << code;
    if (code != 35) {
      EXPECT_NE(screen1.find(" WARNING!!! STO(): point too close:"), std::string::npos);
    }
    EXPECT_EQ(r1.vmin, r4.vmin);
    EXPECT_EQ(r1.vmax, r4.vmax);
    EXPECT_EQ(r1.minmax, r4.minmax);
    const Vec3 p = g.point(2, 7, 5);
    const double direct = vq::density::rhoxyz(ev.model, p[0], p[1], p[2], code);
    EXPECT_EQ(one[g.index(2, 7, 5)], code == 8 ? -direct : direct) << code;
  }
}

// ------------------------------------------------------- vector plot --

// The density gradient of the pair on the plane z = 0: the vectors of the
// plot file are the closed-form gradient in the grid frame; omitted points
// near the nuclei have length 0, long vectors are left out of the plot but
// not of the grid; labels and the bond of the pair.
TEST_F(Grids, GradientPlotOfThePair) {
  setup("h2fe",
        "PROPERTY *GRADRHO\nVECPLOT *labels zcut *omit *vcut *xy 0 0.15 0.5 2.0 0.2\n"
        "MAP BVECT1 1 0 0 BVECT2 0 1 0 CEN 0.37 0.1 0 NPTS 7 STEP 0.2\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto plot = lines_of(get("vq_gradrho.dat"));
  ASSERT_GT(plot.size(), 20u);
  EXPECT_EQ(plot[0], "$DATA=VECTOR");
  EXPECT_EQ(plot[1], " %toplabel = \"Gradient of density\"");
  EXPECT_EQ(plot[6], " %xmax=      0.6000");
  EXPECT_EQ(plot[11], " %vscale=      2.000000");
  // Closed form: grad of f(r) = -(2/a0) f(r) r^/r per atom.
  auto grad = [&](const Vec3& p) {
    Vec3 g{};
    for (const Vec3& c : {Vec3{0, 0, 0}, Vec3{0.74, 0, 0}}) {
      const double d = dist(p, c);
      for (int q = 0; q < 3; ++q) g[std::size_t(q)] -= 2 / kA0 * h1s(d) * (p[std::size_t(q)] - c[std::size_t(q)]) / d;
    }
    return g;
  };
  const vq::GridFile grd = read_grid_file("vq_gradrho.grd");
  int used = 0, omitted = 0, cut = 0;
  std::size_t line = 14;
  for (int j = 1; j <= 7; ++j)
    for (int i = 1; i <= 7; ++i) {
      const Vec3 p{0.37 + (i - 4) * 0.2, 0.1 + (j - 4) * 0.2, 0};
      const Vec3 g = grad(p);
      const double len = std::sqrt(g[0] * g[0] + g[1] * g[1]);
      if (dist(p, {0, 0, 0}) < 0.15 || dist(p, {0.74, 0, 0}) < 0.15) {
        ++omitted;
        EXPECT_EQ(grd.at(i, j, 1), 0.0);
        continue;
      }
      EXPECT_NEAR(grd.at(i, j, 1), len, 1e-7 * len);  // 4 pi as the model holds it
      if (len > 0.5) {
        ++cut;
        continue;
      }
      const auto v = numbers(plot.at(line++));
      ASSERT_EQ(v.size(), 6u);
      EXPECT_NEAR(v[0], (i - 4) * 0.2, 1e-9);
      EXPECT_NEAR(v[3], g[0], 1e-6);
      EXPECT_NEAR(v[4], g[1], 1e-6);
      ++used;
    }
  EXPECT_EQ(omitted, 4);
  EXPECT_GT(cut, 0);
  EXPECT_EQ(plot.at(line), "");
  EXPECT_EQ(plot.at(line + 1), "$DATA=CURVE2D");
  EXPECT_EQ(plot.at(line + 3), "@ point x1=  -0.370 y1=  -0.100 label=\"H(1)\" fn=20 mt=0");
  EXPECT_EQ(plot.at(line + 4), "@ point x1=   0.370 y1=  -0.100 label=\"H(2)\" fn=20 mt=0");
  EXPECT_EQ(plot.at(line + 11), "     -0.370000     -0.100000");
  EXPECT_EQ(plot.back(), "$END");
  EXPECT_TRUE(has(vq::ff::format("(3x,'Number of used grid points = ',i8)", used)));
  EXPECT_TRUE(has("   Number of atoms in plot range =      2"));
  EXPECT_TRUE(has("   Omit points around nuclei = T   ( radius =      0.1500 )"));
}

// VECPLOT switches go one way only; numbers missing from a line read 0; the
// dipole arrow of the asymmetric unit is labelled without blanks.
TEST_F(Grids, VecplotOptionsAndDipoleArrow) {
  setup("h2fe",
        "VECPLOT *a *b *c *d e *f *g 0.3 0 0 0 0 3.5\nVECPLOT labels\nPROPERTY *EF\n"
        "MAP BVECT1 1 0 0 BVECT2 0 1 0 CEN 0.37 0 0 NPTS 3 STEP 1.0\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("   Label atoms = F\n   Omit out-of-plane atoms = T   ( zcut =      0.0000)"));
  EXPECT_TRUE(has("   Use vector cutoff = T    ( max magnitude =      0.0000 )"));
  EXPECT_TRUE(has("   Plot dipole vector ( scale =     3.50 )"));
  EXPECT_TRUE(has("   Number of used grid points =        0\n   Maximum vector length =         0.000000"));
  const std::string plot = get("vq_ef.dat");
  const auto at = plot.find("$DATA=VECTOR", 10);
  ASSERT_NE(at, std::string::npos) << plot;
  const auto lines = lines_of(plot.substr(at));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind("@ point x1=", 0), 0u);
  EXPECT_NE(lines[2].find(" label=\"|DM|="), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("Debye\" fn=20 mt=0"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[4], " %vscale=      1.000000");
  const auto arrow = numbers(lines[7]);
  ASSERT_EQ(arrow.size(), 6u);
  EXPECT_LE(std::hypot(arrow[3], arrow[4]), 3.5 + 1e-6);  // the part in the plane of the map
  EXPECT_EQ(arrow[5], 0.0);
}

// ----------------------------------------------------- source function --

class SourceOnHydrogen : public EvalDir {
protected:
  void SetUp() override {
    EvalDir::SetUp();
    setup("h2fe", "");
    load(ev);
    vq::props::install_electrostatics(ev.model);
    // H(1) alone, and all of its density (the identity needs the whole
    // atom; the cut-off radius would leave out some 1e-3 of the source).
    for (int a = 2; a <= ev.model.atoms.natoms; ++a) ev.model.atoms.jmask(a) = 0;
    ev.model.parms.rcut = 40.0;
    ev.sf.nref = 1;
    ev.model.sourcefunction.ref[0] = r0;
  }
  vq::props::Eval ev;
  Vec3 r0{0.3, 0.2, 0.1};
};

// The local source of rho integrates to rho at the reference point; that of
// the ESP to the electronic potential there over 4 pi
// (-(1 - (1 + r/a0) e^(-2r/a0)) / r for the 1s electron).
TEST_F(SourceOnHydrogen, IntegralIsTheValueAtTheReferencePoint) {
  const double d0 = std::sqrt(0.14);
  for (int code : {3, 35}) {
    const double sum = integrate_about({0, 0, 0}, r0, kA0, 48, [&](const Vec3& p) {
      vq::props::localsourcefunction(ev, p, code);
      EXPECT_NEAR(ev.sf.source[0][1], 0.0, 1e-12);  // no core
      EXPECT_EQ(ev.sf.source[0][2], ev.sf.source[0][0]);
      return ev.sf.source[0][0];
    });
    if (code == 3)
      EXPECT_NEAR(sum / h1s(d0), 1.0, 1e-6);
    else
      EXPECT_NEAR(4 * kPi * sum / (-(1 - (1 + d0 / kA0) * std::exp(-2 * d0 / kA0)) / d0), 1.0, 1e-6);
  }
  EXPECT_EQ(ev.model.sourcefunction.lsource, 0);
}

// The SOURCE forms on the pair: the reference-point echo, the local source
// at a point in closed form, lines and maps (with the opposite sign, under
// their own file names), a starred option of a SOURCE MAP, and a property
// without a source function.
TEST_F(Grids, SourceForms) {
  setup("h2fe",
        "PROPERTY *RHO\nSOURCE MAP ATOMS H(1) H(2) Fe(1) NPTS 3 STEP 0.2 *NOCENTRE\n"
        "SOURCE REFPOINT 0.37 0.1 0\nSOURCE POINT 0.2 -0.1 0.05\nSOURCE LINE POINTS 0 0.2 0 0.74 0.2 0 3\n"
        "SOURCE MAP ATOMS H(1) H(2) Fe(1) NPTS 3 STEP 0.2 *NOCENTRE\nSOURCE NOTHING\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const double z = 2 / kA0;
  auto rho = [&](const Vec3& p) { return h1s(dist(p, {0, 0, 0})) + h1s(dist(p, {0.74, 0, 0})); };
  auto lap = [&](const Vec3& p) {
    double s = 0;
    for (const Vec3& c : {Vec3{0, 0, 0}, Vec3{0.74, 0, 0}}) {
      const double d = dist(p, c);
      s += (z * z - 2 * z / d) * h1s(d);
    }
    return s;
  };
  const Vec3 ref{0.37, 0.1, 0};
  auto ls = [&](const Vec3& p) { return -lap(p) / (4 * kPi * dist(p, ref)); };

  EXPECT_EQ(grep(" The Source Function of the property RHO will be computed").size(), 1u);
  const auto echo = grep("SOURCE refpoint");
  ASSERT_EQ(echo.size(), 1u);
  const auto ev = numbers(echo[0], echo[0].find("refpoint") + 8);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_NEAR(ev[3], rho(ref), 2e-6);
  EXPECT_EQ(echo[0].substr(0, 21), "  1 SOURCE refpoint  ");

  const auto point = grep("      0.3700      0.1000      0.0000      0.2000     -0.1000      0.0500");
  ASSERT_EQ(point.size(), 1u);
  const auto pv = numbers(point[0]);
  EXPECT_NEAR(pv[6], ls({0.2, -0.1, 0.05}), 1e-4);
  EXPECT_EQ(pv[7], 0.0);
  EXPECT_EQ(pv[8], pv[6]);
  EXPECT_TRUE(has("Local Source Function core  valence e/A^6"));

  const auto xy = lines_of(get("vq_xy.dat"));
  EXPECT_EQ(xy[3].substr(0, 25), "     3 source dist x y z ");
  for (int i = 0; i < 3; ++i) {
    const auto row = numbers(xy[std::size_t(4 + i)]);
    EXPECT_NEAR(row[0], ls({0.37 * i, 0.2, 0}), 1e-4 * std::abs(row[0]));
  }

  // The second map (after REFPOINT) holds minus the local source; starred
  // NOCENTRE put its centre on H(1).
  EXPECT_EQ(grep(" Map of   source over a grid written to : ").size(), 2u);
  const vq::GridFile g = read_grid_file("vq_source.grd");
  EXPECT_EQ(g.tag, "SOU");
  // The cube file in atomic units: e/bohr^6.
  const double au = std::pow(kA0, 6) * g.at(3, 2, 1);
  EXPECT_NEAR(read_cube(get("vq_source.cube")).values[7], au, 5e-5 * std::abs(au));
  EXPECT_TRUE(std::filesystem::exists("vqgrid_2D_SOU.matrix"));
  const auto mat = lines_of(get("vqgrid_2D_SOU.matrix"));
  EXPECT_EQ(mat[1], "    0.00000000    0.00000000    0.00000000");
  EXPECT_NEAR(g.at(3, 2, 1), -ls({0.2, 0, 0}), 1e-7 * std::abs(ls({0.2, 0, 0})));

  setup("h2fe", "PROPERTY *D2RHO\nSOURCE POINT 0 0 0\n");
  const auto bad = vqeval();
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(" The Source Function for the property D2RHO is not available"));
  EXPECT_NE(bad.out.find("The Source Function is available only for RHO and ESP"), std::string::npos);
}

// The summary of basin integrals: three basins to a line, the totals and
// the Lagrangian statistics.
TEST_F(Grids, SourceSummaryLayout) {
  setup("h3", "");
  vq::props::Eval ev;
  load(ev);
  auto& m = ev.model;
  m.selectatoms.nsel = 4;
  for (int k = 1; k <= 4; ++k) m.selectatoms.nselat(k) = k <= 3 ? k : 1;
  ev.sf.nref = 1;
  vq::props::allocatesource(ev.sf, 4, 1);
  for (int k = 1; k <= 4; ++k) {
    ev.sf.theintsf(k, 1, 1) = 0.1 * k;
    ev.sf.theintsf(k, 1, 2) = 0.01 * k;
    ev.sf.theintsf(k, 1, 3) = 0.09 * k;
    ev.sf.theintsf(k, 1, 4) = 1.0;
    ev.sf.theintlagr(k) = k % 2 == 0 ? -1e-4 * k : 1e-4 * k;
  }
  vq::props::sourcesummary(ev, 8, "Electrons/Angstrom^3");
  vq::units().close(8);
  EXPECT_TRUE(has("                 INTEGRATED SOURCE FUNCTION SUMMARY (Electrons/Angstrom^3)"));
  EXPECT_TRUE(has("    H(1)  0.100000  10.00%    H(2)  0.200000  20.00%    H(3)  0.300000  30.00%\n    H(1)  0.400000  40.00%\n"));
  EXPECT_TRUE(has(" Total rho from source (exact rho):   1.0000(   1.0000) Del =   0.0000   0.00%"));
  EXPECT_TRUE(has(" Total contributions from core :  0.1000  10.00%     valence :  0.9000  90.00%"));
  EXPECT_TRUE(has(" Maximum absolute atomic Lagrangian :     4.00000000000000E-04"));
}

// ------------------------------------------------------- Hirshfeld --

class Hirshfeld : public Grids {
protected:
  // The density of the H3 triangle (or of one atom of it) on a box.
  void grid(const std::string& group, const std::string& file) {
    setup("h3", group + "PROPERTY *RHO\nCUBE CENTRE 0 0 0 33 0.25\n");
    ASSERT_EQ(vqeval().status, 0);
    std::filesystem::rename("vq_rho.grd", file);
  }
  vqtest::RunResult hirshf(const std::string& mol, const std::string& cry) {
    set_section("CUBE HIRSHF " + mol + " " + cry + "\n");
    return vqeval();
  }
};

// Each atom of the triangle as a molecule of the crystal of three: the
// weights of the three molecules sum to 1; each weighted crystal density
// holds one electron about its own nucleus (charge 0, dipole 0 to the
// accuracy of the grid).
TEST_F(Hirshfeld, IamWeightsOfThreeAtomsSumToOne) {
  grid("", "cry.grd");
  const vq::GridFile cry = read_grid_file("cry.grd");
  std::filesystem::copy_file("cry.grd", "Cry.grd");
  std::vector<vq::GridFile> w;
  for (int a = 1; a <= 3; ++a) {
    grid("GROUP H(" + std::to_string(a) + ")\n", "mol.grd");
    const auto r = hirshf("mol.grd", "Cry.grd");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" Molecular density read from : mol.grd"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Number of points in gridfile1 is 33 x 33 x 33"), std::string::npos);
    EXPECT_NE(r.out.find("  Processing section 30 ..."), std::string::npos);
    EXPECT_NE(r.out.find(" Hirshfeld weights are in gridfile VQ_HRSH.GRD"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("vq_hrsh.out"));
    w.push_back(read_grid_file("vq_hrsh.grd"));
  }
  const double h = 0.25, v = h * h * h;
  const Vec3 nuc[3] = {{0, 1 / std::sqrt(3.0), 0}, {-0.5, -0.5 / std::sqrt(3.0), 0}, {0.5, -0.5 / std::sqrt(3.0), 0}};
  std::array<double, 3> q{};
  std::array<Vec3, 3> dip{};
  for (int k = 1; k <= 33; ++k)
    for (int j = 1; j <= 33; ++j)
      for (int i = 1; i <= 33; ++i) {
        // Beyond the cut-off radius of every atom the crystal is empty and
        // the weights are 0.
        const double c = cry.at(i, j, k);
        const double sum = w[0].at(i, j, k) + w[1].at(i, j, k) + w[2].at(i, j, k);
        ASSERT_NEAR(sum, c > 0 ? 1.0 : 0.0, 1e-9) << i << " " << j << " " << k;
        const Vec3 p{(i - 17) * h, (j - 17) * h, (k - 17) * h};
        for (int a = 0; a < 3; ++a) {
          const double e = w[std::size_t(a)].at(i, j, k) * c * v;
          q[std::size_t(a)] += e;
          for (int d = 0; d < 3; ++d) dip[std::size_t(a)][std::size_t(d)] += e * (p[std::size_t(d)] - nuc[a][std::size_t(d)]);
        }
      }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(1 - q[std::size_t(a)], 0.0, 5e-3) << a;
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(dip[std::size_t(a)][std::size_t(d)], 0.0, 1e-3) << a << " " << d;
  }
  // Objects of the molecule, header of the crystal.
  EXPECT_EQ(w[0].objects.size(), 3u);
  EXPECT_EQ(w[0].nx, 33);
}

// Header checks, the list of points above 1 and the section messages.
TEST_F(Hirshfeld, HeaderChecksAndPointsAboveOne) {
  setup("h3", "");
  // Grid files of the writer: values 1 + i + j + k (0-based) times scale.
  auto write = [](const std::string& name, int nx, int ny, int nz, double scale) {
    std::vector<double> v;
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) v.push_back(scale * (1 + i + j + k));
    const vq::GridObject x{"X(1)", {0, 0, 0}, "ATOM", "", ""};
    int unit = 0, ierr = 0;
    vq::wgrid(unit, "", "", "TEST", "T", v, 0, nx, ny, nz, {0, 0, 0}, {1, 1, 1}, std::span(&x, 1), {}, ierr);
    ASSERT_EQ(ierr, 0);
    std::filesystem::rename("vq_t.grd", name);
  };
  write("a.grd", 5, 4, 12, 1.0);
  write("b.grd", 5, 4, 12, 1.0);
  write("c.grd", 5, 4, 11, 1.0);
  write("d.grd", 5, 4, 1, 1.0);
  write("e.grd", 5, 4, 12, 0.5);

  auto r = hirshf("a.grd", "b.grd");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" Min/max weight w(i) :      1.000     1.000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Processing section 10"), r.out.rfind("Processing section"));
  EXPECT_FALSE(std::filesystem::exists("vq_hrsh.out"));
  EXPECT_EQ(read_grid_file("vq_hrsh.grd").nz, 12);

  for (const auto& [mol, cry, msg] : std::vector<std::array<std::string, 3>>{
           {"a.grd", "c.grd", " Grid files are not the same size !!"},
           {"a.grd", "d.grd", " Grid file(s) not a 3D gridfile !!"},
           {"a.grd", "none.grd", " Cannot open : none.grd"},
           {"a.grd", "", " CUBE HIRSHF needs the molecular and the crystal grid file"}}) {
    std::filesystem::remove("vq_hrsh.grd");
    r = hirshf(mol, cry);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(msg), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists("vq_hrsh.grd")) << msg;
    EXPECT_FALSE(std::filesystem::exists("vq_hrsh.out")) << msg;
  }
  // A molecule denser than the crystal: every point listed.
  r = hirshf("a.grd", "e.grd");
  EXPECT_NE(r.out.find(" Hirshfeld surface is not properly defined !!"), std::string::npos);
  const auto out = lines_of(get("vq_hrsh.out"));
  ASSERT_EQ(out.size(), 240u);
  EXPECT_EQ(out[0], "   1   1   1    1.0000    0.5000");
  EXPECT_EQ(out[6], "   1   2   2    3.0000    1.5000");
}

}  // namespace
