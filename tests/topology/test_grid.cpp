// The density grid: tricubic polynomials on Cartesian and sheared crystal
// grids are reproduced exactly, other data as tensor-product Lagrange
// interpolation does; a generated grid covers the whole cell and reads back
// from fort.68 and fort.69; the file and stencil errors.
#include "topology_support.hpp"

#include <cstdint>
#include <random>

#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "topology/grid.hpp"

namespace {

using namespace topotest;
using vq::topology::Vqbas;
using vq::topology::block_slot;

// A tricubic polynomial in Cartesian Angstrom about (3, 3, 3) with its
// gradient and Hessian.
struct Poly {
  // The coefficient of (x-3)^p (y-3)^q (z-3)^t sits at 16p + 4q + t, so the 64 entries cover
  // powers 0 to 3 on each axis.
  std::array<double, 64> c{};
  explicit Poly(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : c) x = u(gen);
  }
  // d^(a+b+d) P / dx^a dy^b dz^d.
  double operator()(const Vec3& r, int a = 0, int b = 0, int d = 0) const {
    // The k-th derivative of (x-3)^p: the loop builds p(p-1)..., so p = 3, k = 2 gives 6(x-3).
    // Where p < k the result is a plain 0, because a negative power at x = 3 would be infinite and
    // 0 times that is not a number.
    auto term = [](double x, int p, int k) {
      double f = 1.0;
      for (int i = 0; i < k; ++i) f *= p - i;
      return p < k ? 0.0 : f * std::pow(x - 3.0, p - k);
    };
    double s = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q)
        for (int t = 0; t < 4; ++t) s += c[std::size_t(16 * p + 4 * q + t)] * term(r[0], p, a) * term(r[1], q, b) * term(r[2], t, d);
    return s;
  }
};

// The grid file fort.68 (unformatted) with the given nodes and values
// (e/A^3, z fastest).
void write_fort68(int ifra, const Vec3& step, const Vec3& origin, const std::array<int, 3>& n,
                  const std::vector<double>& values) {
  // Everything goes into a single record in the order flag, steps, number of values, origin, nodes
  // per axis, values. Integers are stored in 32 bits. A failed ASSERT_EQ leaves this helper only,
  // not the calling test.
  vq::OpenOptions o;
  o.form = vq::Form::unformatted;
  ASSERT_EQ(vq::units().open(68, "fort.68", o), 0);
  vq::RecordWriter r;
  r.put(std::int32_t(ifra));
  for (double x : step) r.put(x);
  r.put(std::int32_t(values.size()));
  for (double x : origin) r.put(x);
  for (int x : n) r.put(std::int32_t(x));
  r.put(values);
  vq::write_record(68, r);
  vq::units().close(68);
}

// The model's orthogonalisation: Cartesian Angstrom of fractional f.
Vec3 cartesian(const Vqbas& v, const Vec3& f) {
  // The matrix is stored by columns: m[0] to m[2] is the Cartesian image of the first cell vector,
  // and so on.
  const auto& m = v.model.cell.m;
  return {m[0] * f[0] + m[3] * f[1] + m[6] * f[2], m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
          m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
}

class Grid : public TopoDir {
protected:
  // The interpolated block of order 2 at p (Angstrom).
  std::vector<double> at(Vqbas& w, const Vec3& p) { return evaluate(w, {p[0] / kA0, p[1] / kA0, p[2] / kA0}, 2); }

  // The block against P in atomic units: f a0^3, gradient a0^4, Hessian a0^5.
  template <class F>
  void expect_matches(const std::vector<double>& b, const Vec3& p, F&& P, double tol) {
    // kA0 is the bohr in Angstrom. A density per cubic Angstrom gains kA0^3, and each derivative
    // one more factor. The tolerance takes the same factor, so tol is an absolute error in
    // Angstrom units.
    const double a3 = std::pow(kA0, 3), a4 = a3 * kA0, a5 = a4 * kA0;
    EXPECT_NEAR(b[9], a3 * P(p, 0, 0, 0), tol * a3);
    // Orders of differentiation along x, y and z. The value is checked apart from these, in slot
    // 9, the last of the ten entries of an order 2 block.
    const std::array<std::array<int, 3>, 9> d = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};
    for (const auto& k : d) {
      const double f = k[0] + k[1] + k[2] == 1 ? a4 : a5;
      EXPECT_NEAR(b[std::size_t(block_slot(2, k[0], k[1], k[2]))], f * P(p, k[0], k[1], k[2]), tol * f)
          << k[0] << k[1] << k[2];
    }
  }

  // Must run before a second model is set up in the same test: it closes the open units and clears
  // shared state that the previous Vqbas left behind.
  void restart() {
    vq::units().close_all();
    vq::common().mf = {};
    vq::common().oc = {};
    vq::common().ff = {};
  }
};

// Without a star on ascii the file is read as unformatted. The 0.2 steps and the unstarred fra do
// not describe the files the tests write; the steps, origin and coordinate flag in the file are
// the ones that count.
const char* const kReadBinary = "DGRD *use gen fra gstep 0.2 0.2 0.2 *read ascii fort.68\n";

TEST_F(Grid, CartesianGridReproducesATricubicPolynomial) {
  hydrogens({}, {{0.5, 0.5, 0.5}}, kReadBinary);
  const Poly P(7);
  // The nodes span 1.0 to 5.4, 1.1 to 5.3 and 1.2 to 5.1 A. Steps and counts differ between axes,
  // so swapped axes would show up.
  const Vec3 step{0.4, 0.35, 0.3}, origin{1.0, 1.1, 1.2};
  const std::array<int, 3> n{12, 13, 14};
  std::vector<double> values;
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) values.push_back(P({origin[0] + i * step[0], origin[1] + j * step[1], origin[2] + k * step[2]}));
  // Has to come before start(v, true), which already reads the grid.
  write_fort68(0, step, origin, n, values);
  Vqbas v;
  start(v, true);
  std::mt19937 gen(3);
  // This range keeps the whole stencil of each point inside the nodes. Cubic interpolation is then
  // exact, and 1e-9 only has to absorb rounding.
  std::uniform_real_distribution<double> u(2.0, 4.0);
  for (int t = 0; t < 20; ++t) {
    const Vec3 p{u(gen), u(gen), u(gen)};
    expect_matches(at(v, p), p, P, 1e-9);
  }
  // A point on a node: the node value.
  const Vec3 node{origin[0] + 5 * step[0], origin[1] + 6 * step[1], origin[2] + 7 * step[2]};
  // With z fastest, node (5, 6, 7) is value 7 + 14 * (6 + 13 * 5) = 1001.
  EXPECT_NEAR(at(v, node)[9], std::pow(kA0, 3) * values[std::size_t(7 + n[2] * (6 + n[1] * 5))], 1e-12);
  // Beyond the nodes: fatal, naming the point.
  const std::string msg = fatal([&] { at(v, {8.0, 3.0, 3.0}); });
  // x = 8 lies past the last x node at 1.0 + 11 * 0.4 = 5.4 A.
  EXPECT_NE(msg.find(" ERROR *** GRID_RHO *** THE POINT "), std::string::npos) << msg;
  EXPECT_NE(msg.find("DENSITY GRID"), std::string::npos) << msg;
  // A block of order 3 has 20 entries, hence the size of out. The point is given in bohr, about
  // 2.65 A on each axis, which is inside the grid, so only the order can cause the error.
  v.dergr = 3;
  std::vector<double> out(20);
  const std::array<Vec3, 1> p{Vec3{5.0, 5.0, 5.0}};
  EXPECT_NE(fatal([&] { vq::topology::echgravq(v, out, p); }).find("DERIVATIVE OF ORDER 3 IS NOT AVAILABLE ON THE GRID"),
            std::string::npos);
}

TEST_F(Grid, ShearedCrystalGridReproducesACartesianTricubicPolynomial) {
  // The angle of 105 degrees makes a Cartesian coordinate mix two fractions. A product of cubes
  // can then pass the third power in one fraction, so a separable cubic in the fractions would not
  // be enough to pass this test.
  hydrogens({8.0, 9.0, 10.0, 90.0, 105.0, 90.0}, {{0.5, 0.5, 0.5}}, kReadBinary);
  Vqbas v;
  // The order differs from the Cartesian test: the cell matrix must exist before cartesian() can
  // place the nodes, so the file is written after start and make_grid is called by hand.
  start(v);
  const Poly P(11);
  // Fractions of the cell edges. The nodes reach 0.65, 0.62 and 0.595, which leaves room around
  // the sampled range 0.25 to 0.5.
  const Vec3 step{0.05, 0.04, 0.045}, origin{0.1, 0.1, 0.1};
  const std::array<int, 3> n{12, 14, 12};
  std::vector<double> values;
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k)
        values.push_back(P(cartesian(v, {origin[0] + i * step[0], origin[1] + j * step[1], origin[2] + k * step[2]})));
  write_fort68(1, step, origin, n, values);
  testing::internal::CaptureStdout();
  vq::topology::make_grid(v);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_NE(listing.find(" GRID DEFINED IN CRYSTAL   COORDINATE SYSTEM"), std::string::npos) << listing;
  // The option line leaves fra unstarred, so this 1 comes from the flag in the file.
  EXPECT_EQ(v.par.dgrd.fragrd, 1);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.25, 0.5);
  for (int t = 0; t < 20; ++t) {
    const Vec3 p = cartesian(v, {u(gen), u(gen), u(gen)});
    expect_matches(at(v, p), p, P, 1e-8);
  }
}

// One-dimensional Lagrange weights of the four nodes x0..x3 at x, and
// their first and second derivatives.
std::array<std::array<double, 4>, 3> lagrange(const std::array<double, 4>& x, double t) {
  // Indexed by order of derivative, then node. For nodes 0, 1, 2, 3 and t = 1.5, node 0 has den =
  // -6 and factors 0.5, -0.5, -1.5, giving weight -0.0625 and second derivative 0.5. The nodes
  // must be distinct, or den is zero.
  std::array<std::array<double, 4>, 3> w{};
  for (int i = 0; i < 4; ++i) {
    double den = 1;
    std::array<double, 3> others{};
    int m = 0;
    for (int j = 0; j < 4; ++j)
      if (j != i) {
        den *= x[std::size_t(i)] - x[std::size_t(j)];
        others[std::size_t(m++)] = t - x[std::size_t(j)];
      }
    const double a = others[0], b = others[1], c = others[2];
    w[0][std::size_t(i)] = a * b * c / den;
    w[1][std::size_t(i)] = (b * c + a * c + a * b) / den;
    w[2][std::size_t(i)] = 2 * (a + b + c) / den;
  }
  return w;
}

TEST_F(Grid, OtherDataAsTensorProductLagrangeInterpolation) {
  hydrogens({}, {{0.5, 0.5, 0.5}}, kReadBinary);
  const Vec3 step{0.5, 0.45, 0.4}, origin{-0.5, -0.4, -0.3};
  const std::array<int, 3> n{12, 12, 12};
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.0, 2.0);
  std::vector<double> values(std::size_t(n[0] * n[1] * n[2]));
  // Random values follow no polynomial, so a stencil shifted by one node would give a different
  // result.
  for (double& x : values) x = u(gen);
  write_fort68(0, step, origin, n, values);
  Vqbas v;
  start(v, true);
  std::uniform_real_distribution<double> where(0.6, 3.2);
  for (int t = 0; t < 20; ++t) {
    const Vec3 p{where(gen), where(gen), where(gen)};
    // The stencil: two nodes on each side of the point.
    std::array<std::array<std::array<double, 4>, 3>, 3> w{};
    std::array<int, 3> first{};
    for (std::size_t a = 0; a < 3; ++a) {
      // Truncation equals rounding down here because the quotient is positive. Over the sampled
      // range c runs from 2 to 8, so nodes c - 1 to c + 2 stay within 0 to 11.
      const int c = int((p[a] - origin[a]) / step[a]);
      first[a] = c - 1;
      std::array<double, 4> x{};
      for (int k = 0; k < 4; ++k) x[std::size_t(k)] = origin[a] + (c - 1 + k) * step[a];
      w[a] = lagrange(x, p[a]);
    }
    // w is indexed by axis, order and node. The nodes are in Angstrom, so the derivatives are too,
    // as expect_matches requires.
    auto sum = [&](int da, int db, int dc) {
      double s = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 4; ++k)
            s += w[0][std::size_t(da)][std::size_t(i)] * w[1][std::size_t(db)][std::size_t(j)] *
                 w[2][std::size_t(dc)][std::size_t(k)] *
                 values[std::size_t((first[2] + k) + n[2] * ((first[1] + j) + n[1] * (first[0] + i)))];
      return s;
    };
    expect_matches(at(v, p), p, [&](const Vec3&, int a, int b, int c) { return sum(a, b, c); }, 1e-9);
  }
}

TEST_F(Grid, GeneratedGridCoversTheCellAndReadsBack) {
  // Cartesian grid of spacing 0.5 A over the 10 A cell, 2 spacings below and
  // 3 above: 26 nodes per axis.
  const std::vector<Vec3> pair{{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}};
  hydrogens({}, pair, "DGRD *use *gen fra gstep 0.5 0.5 0.5\n");
  Vqbas v;
  start(v, false);
  testing::internal::CaptureStdout();
  vq::topology::make_grid(v);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(v.xgrid.npx, (std::array<int, 3>{26, 26, 26}));
  EXPECT_NE(listing.find(" TOTAL NUMBER OF GRID POINTS           :           17576"), std::string::npos) << listing;
  std::size_t progress = 0;
  for (const auto& l : lines(listing)) progress += l.find(" GRID POINTS ALREADY GENERATED...") != std::string::npos;
  // 26^3 = 17576 nodes, and a tenth of that rounded down is 1757, which fits ten times with 6
  // nodes left over.
  EXPECT_EQ(progress, 10u);  // every 1757 nodes
  ASSERT_TRUE(fs::exists("fort.68") && fs::exists("fort.69"));

  // Anywhere in the cell, the point's stencil lies inside the grid.
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(0.0, 10.0);
  // The two corner points test the margins: 0 needs the node at -0.5, and 9.999 needs those at
  // 10.0 and 10.5.
  std::vector<Vec3> points{{0, 0, 0}, {9.999, 9.999, 9.999}, {5.0, 5.0, 5.0}};
  for (int t = 0; t < 30; ++t) points.push_back({u(gen), u(gen), u(gen)});
  std::vector<std::vector<double>> generated;
  for (const Vec3& p : points) {
    generated.push_back(at(v, p));
    for (const double x : generated.back()) EXPECT_TRUE(std::isfinite(x));
  }
  // The nodes hold the model density.
  const Vec3 node{v.xgrid.xo[0] + 12 * v.par.dgrd.gstep[0], v.xgrid.xo[1] + 12 * v.par.dgrd.gstep[1],
                  v.xgrid.xo[2] + 12 * v.par.dgrd.gstep[2]};
  // The node is passed without the division by kA0 that at() makes, since xo and gstep are already
  // in the evaluator's units here. An order 0 block holds just the value.
  EXPECT_NEAR(evaluate(v, node, 0)[0], v.xgrid.fg[std::size_t(12 + 26 * (12 + 26 * 12))], 1e-12);

  // Read back as text and as the unformatted record.
  for (const char* line : {"DGRD *use gen fra gstep 0.5 0.5 0.5 *read *ascii fort.69\n",
                           "DGRD *use gen fra gstep 0.5 0.5 0.5 *read ascii fort.68\n"}) {
    restart();
    hydrogens({}, pair, line);
    Vqbas w;
    start(w, true);
    // The text holds ten significant digits.
    const double tol = std::string(line).find("ascii fort.68") != std::string::npos ? 1e-13 : 1e-8;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const auto b = at(w, points[k]);
      // Errors are measured against the largest entry of the block. The floor keeps the tolerance
      // from shrinking to nothing where the density and its derivatives nearly vanish.
      double scale = 1e-6;
      for (const double x : generated[k]) scale = std::max(scale, std::abs(x));
      for (std::size_t q = 0; q < b.size(); ++q) EXPECT_NEAR(b[q], generated[k][q], tol * scale) << line << k << " " << q;
    }
  }
}

TEST_F(Grid, CrystalGridOfSpacingHalfACell) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "DGRD *use *gen *fra gstep 0.5 0.5 0.5\n");
  Vqbas v;
  start(v, true);
  // Steps are now fractions of the cell: 2 intervals, 1 closing node and the margins of 2 below
  // and 3 above make 8 per axis, 512 in all, starting at -2 * 0.5 = -1.
  EXPECT_EQ(v.xgrid.npx, (std::array<int, 3>{8, 8, 8}));
  EXPECT_EQ(v.xgrid.ip, 512);
  EXPECT_EQ(v.xgrid.xo, (Vec3{-1.0, -1.0, -1.0}));
  EXPECT_TRUE(std::isfinite(at(v, {0, 0, 0})[0]));
}

TEST_F(Grid, MissingAndDamagedFiles) {
  hydrogens({}, {{0.5, 0.5, 0.5}}, "DGRD *use gen fra gstep 0.5 0.5 0.5 *read *ascii nothere.69\n");
  Vqbas v;
  std::string msg = fatal([&] { start_steps(v, true); });
  EXPECT_NE(msg.find(" ERROR *** MAKE_GRID *** FILE nothere.69 IS NOT FOUND"), std::string::npos) << msg;

  // A text grid cut short, and one whose header does not describe its values.
  const std::string head = "IFRA = 0\n     GRID SPACING =       0.5000000000      0.5000000000      0.5000000000\n"
                           " NUMBER OF POINTS =              64\n          ORIGIN =       0.0000000000      0.0000000000      0.0000000000\n"
                           "   POINTS ALONG X =               4\n   POINTS ALONG Y =               4\n"
                           "   POINTS ALONG Z =               %d\n";
  // With nz = 4 the header agrees with its 64 points, but 10 lines of 5 give only 50 values. With
  // nz = 5 the 65 values suffice for 64, but 4 * 4 * 5 = 80 contradicts the stated number.
  for (const int nz : {4, 5}) {
    restart();
    hydrogens({}, {{0.5, 0.5, 0.5}}, "DGRD *use gen fra gstep 0.5 0.5 0.5 *read *ascii bad.69\n");
    char buf[600];
    std::snprintf(buf, sizeof buf, head.c_str(), nz);
    std::string text = buf;
    for (int k = 0; k < (nz == 4 ? 10 : 13); ++k) text += "  0.1000000000E+01  0.1000000000E+01  0.1000000000E+01  0.1000000000E+01  0.1000000000E+01\n";
    put("bad.69", text);
    Vqbas w;
    msg = fatal([&] { start_steps(w, true); });
    EXPECT_NE(msg.find(" ERROR *** MAKE_GRID *** ERROR READING FILE bad.69"), std::string::npos) << nz << msg;
    // The file cut short names the line the values end at.
    if (nz == 4) { EXPECT_NE(msg.find("ERROR READING FILE bad.69, LINE 17: END OF FILE"), std::string::npos) << msg; }
  }
}

}  // namespace
