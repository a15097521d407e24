// Multipole keys and local axes of every special position of every setting
// of the space-group table: a key switches on exactly the real spherical
// harmonics (the density model's own) whose average over the site group, in
// the local frame the program builds from its two dummy atoms, is not zero.
#include <cmath>
#include <map>
#include <set>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "density/ylm_new.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/sitesym.hpp"
#include "setup/site/spacegroup.hpp"
#include "setup/site/special.hpp"
#include "site_fixture.hpp"
#include "spacegroup/settings_table.hpp"

namespace {

using namespace vq::site;
using vq::Mat3;
using vq::Vec3;

// Harmonics in the key's order: per level m = 0, +1, -1, +2, -2 ... with the
// dipoles as +1, -1, 0.
std::vector<std::pair<int, int>> harmonics() {
  // The order must match the key's flags one for one, because the two strings are compared as they
  // stand. The dipoles come first as an exception to the rule of the levels above; in all there
  // are 3 + 5 + 7 + 9 = 24 pairs.
  std::vector<std::pair<int, int>> h{{1, 1}, {1, -1}, {1, 0}};
  for (int l = 2; l <= 4; ++l) {
    h.push_back({l, 0});
    for (int m = 1; m <= l; ++m) {
      h.push_back({l, m});
      h.push_back({l, -m});
    }
  }
  return h;
}

// The key's 23 multipole flags (dipoles to hexadecapoles).
std::string flags_of(const std::string& key) {
  std::string f;
  // The first three characters of the key lie before the dipoles and are skipped; the blanks
  // between groups go too. A key shorter than three characters would make substr throw.
  for (char c : key.substr(3)) {
    if (c != ' ') f += c;
  }
  return f;
}

Vec3 unit(Vec3 v) {
  // The vector must not be zero, or the result is not a number.
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (double& x : v) x /= n;
  return v;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The flags of the harmonics allowed at a site: rotations in fractional
// coordinates, the cell and the local frame (columns X, Y, Z, Cartesian).
std::string allowed(const std::vector<Mat3>& rot, const vq::Cell& cell, const Mat3& frame) {
  vq::density::NearNucleus nn;
  std::vector<Mat3> local;
  for (const Mat3& r : rot) {
    // The first product turns a fractional rotation into a Cartesian one, and the second expresses
    // it in the local frame. The transpose serves as the inverse there, which holds only while the
    // frame's columns are orthonormal.
    const Mat3 rc = vq::double_(vq::double_(cell.m, r), cell.mi);
    local.push_back(vq::double_(vq::transposed(frame), vq::double_(rc, frame)));
  }
  // Three points in no special direction: a harmonic that is allowed may happen to vanish at one
  // of them, so the largest average of the three decides.
  const std::array<Vec3, 3> points{{{0.31, 0.52, 0.79}, {-0.67, 0.21, 0.43}, {0.13, -0.88, 0.29}}};
  std::string f;
  for (const auto& [l, m] : harmonics()) {
    double big = 0.0;
    for (const Vec3& p : points) {
      double s = 0.0;
      for (const Mat3& r : local) {
        const Vec3 q = vq::mul(r, p);
        // Summing over the whole site group and dividing by its order leaves only the invariant
        // part of the harmonic. The list must hold the identity and every operator once, or the
        // average is no projection.
        s += vq::density::ylm(l, m, q[0], q[1], q[2], nn);
      }
      big = std::max(big, std::fabs(s / double(local.size())));
    }
    // The limit separates rounding noise from a true average.
    f += big > 1e-8 ? '1' : '0';
  }
  return f;
}

// A metric the group leaves invariant, as cell constants.
std::array<double, 6> invariant_cell(const std::vector<Mat3>& rot) {
  // Positive definite, with edges 8, 10 and 13 and no right angle, so that any equality or right
  // angle in the result comes from the group.
  const Mat3 g0{{{64.0, 3.1, 5.3}, {3.1, 100.0, 7.7}, {5.3, 7.7, 169.0}}};
  Mat3 g{};
  for (const Mat3& r : rot) {
    // Averaging the transformed metric over a complete group makes it invariant, since another
    // operator only reorders the terms. For a twofold axis along b, 3.1 and 7.7 cancel and 5.3
    // stays, which leaves a monoclinic cell.
    const Mat3 t = vq::double_(vq::transposed(r), vq::double_(g0, r));
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) g[i][j] += t[i][j] / double(rot.size());
  }
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  const double deg = 57.29577951308232;
  return {a, b, c, std::acos(g[1][2] / (b * c)) * deg, std::acos(g[0][2] / (a * c)) * deg,
          std::acos(g[0][1] / (a * b)) * deg};
}

class Keys : public sitetest::WorkDir {};

TEST_F(Keys, AllowedHarmonicsOfEverySpecialPosition) {
  vq::OpenOptions opt;
  // The set-up routines are called here outside their program, so the message channels are opened
  // on files of the work directory first.
  for (int u : {listing_channel, console_channel, warning_channel, error_channel}) {
    ASSERT_EQ(vq::units().open(u, "f" + std::to_string(u), opt), 0);
  }
  std::map<std::string, std::set<std::string>> wrong;  // list entry -> what the harmonics allow
  std::map<std::string, int> checked;
  for (int setting = 1; setting <= vq::sg::sgdata(); ++setting) {
    vq::sg::GetSpec g;
    g.gsphall(vq::sg::sghallsymbol(setting));
    std::array<vq::sg::Mat3d, 48> r{};
    std::array<vq::sg::Vec3d, 48> t{};
    std::array<vq::sg::Vec3d, 4> lat{};
    g.gspseitzmatrices(r, t);
    g.gsptransmatrices(lat);
    Symm s;
    std::vector<Mat3> rots;
    for (int k = 0; k < g.gspnsym(); ++k) {
      vq::SymOp op;
      op.rot = r[std::size_t(k)];
      op.trans = t[std::size_t(k)];
      s.rs.push_back(op);
      // Lattice translations have unit rotations, so the listed operators are enough for the point
      // group that shapes the cell.
      rots.push_back(op.rot);
    }
    s.nsym = g.gspnsym();
    s.nt = g.gspnlatt();
    for (int k = 0; k < s.nt; ++k) s.tt[std::size_t(k)] = lat[std::size_t(k)];
    // Needs the operators, their number and the lattice translations in place. The full list it
    // builds is what nrx and getrotmat rely on further down.
    expandtofullsymmetry(s);
    s.ispgr = vq::sg::sgnum(setting);
    Model m;
    m.cell = invariant_cell(rots);
    m.cellvol = 1.0;
    getcrystalsystem(m, s);
    s.nsp = g.gspnspecpos();
    for (const auto& p : g.gspspecpos(s.nsp, 80, 8)) {
      std::string site = vq::lower_case(vq::trimmed(p.site));
      // The blanks in front are removed too; a symbol of blanks only becomes empty.
      site.erase(0, site.find_first_not_of(' '));
      s.sppos.push_back(vq::lower_case(vq::trimmed(p.text)));
      s.spsit.push_back(site);
      s.spmul.push_back(p.mult);
    }
    const vq::Cell cell = vq::Cell::from_constants(m.cell[0], m.cell[1], m.cell[2], m.cell[3], m.cell[4], m.cell[5]);
    tolerances(6, s.tols, m.told);
    // The first entry of the list is left out, and the vectors count from 0, hence pos - 1.
    for (int pos = 2; pos <= s.nsp; ++pos) {
      // Unrelated values for the free coordinates keep the point off positions of higher symmetry.
      const Vec3 x = evaluate_triplet(s.sppos[std::size_t(pos - 1)], {0.1234, 0.2345, 0.3456});
      m.allocatemodel(1, 0, 0, 0);
      m.na = 1;
      // The search gets a copy reduced by nfrac, while x stays as evaluated, because the dummies
      // are later taken relative to it.
      Vec3 xr = x;
      nfrac(xr);
      const std::vector<int> ops = site_position(m, s, xr).ops;
      // The identity is put in front of the operators found, so that the list is the whole site
      // group and its size the order. The multiplicity passed below is then the operator count
      // over that order, for example 8 / 2 = 4.
      std::vector<Mat3> site_rot{s.getrotmat(1)};
      for (int op : ops) site_rot.push_back(s.getrotmat(op));
      int op1 = 0, op2 = 0;
      const std::string symbol = getsitesymmetry(m, s, 1, x, s.nrx() / int(site_rot.size()), op1, op2);
      ASSERT_NE(symbol, "?") << vq::sg::sghallsymbol(setting) << " " << s.sppos[std::size_t(pos - 1)];
      const InvariantTensors tens = invariant_tensors(site_rot);
      m.allocatespecpos(1);
      // Special position 1 is filled by hand, with the atom, its coordinates, operators, symbol
      // and tensor codes, before getmultipolekeys is asked for its key.
      m.spatno(1) = 1;
      for (int c = 1; c <= 3; ++c) m.spatom(1, c) = x[std::size_t(c - 1)];
      m.sprot(1, 1) = op1;
      m.sprot(1, 2) = op2;
      m.spsitesymm(1) = symbol;
      m.spbcode(1) = gettableentryuij(tens.u);
      m.spccode(1) = gettableentrycijk(tens.c);
      m.spdcode(1) = gettableentrydijkl(tens.d);
      std::string key;
      // Settings that share crystal system and symbol fall under one entry, so the report names
      // the entry and the Hall symbols that disagree.
      const std::string entry = std::to_string(s.icryst) + " " + symbol;
      try {
        key = getmultipolekeys(m, s, 1, symbol, "X");
      } catch (const vq::Stop&) {
        // A stop is recorded as a failure and the loop goes on, so that one run shows every entry
        // without a key.
        ADD_FAILURE() << "no key for " << entry << " (" << vq::sg::sghallsymbol(setting) << ")";
        continue;
      }
      Vec3 d1{}, d2{};
      for (int c = 1; c <= 3; ++c) {
        // Both dummies are turned into directions from the atom, using the same x that was stored
        // in spatom.
        d1[std::size_t(c - 1)] = m.spdummy(1, 1, c) - x[std::size_t(c - 1)];
        d2[std::size_t(c - 1)] = m.spdummy(1, 2, c) - x[std::size_t(c - 1)];
      }
      // The refinement's frame: Z towards the first dummy, X = (second - atom) x Z, Y = Z x X.
      const Vec3 z = unit(cell.to_cartesian(d1));
      // The second dummy must not lie on the line of the first, or this product is zero. Being
      // normal to Z, X gives a Y of unit length in the next line without another division.
      const Vec3 xa = unit(cross(cell.to_cartesian(d2), z));
      const Vec3 y = cross(z, xa);
      // Written row by row, so the axes stand in the columns, as allowed expects.
      const Mat3 frame{{{xa[0], y[0], z[0]}, {xa[1], y[1], z[1]}, {xa[2], y[2], z[2]}}};
      const std::string want = allowed(site_rot, cell, frame);
      ++checked[entry];
      if (flags_of(key) != want) wrong[entry].insert(want + " (" + vq::sg::sghallsymbol(setting) + ")");
    }
  }
  for (const auto& [entry, allowed_sets] : wrong) {
    for (const auto& a : allowed_sets) ADD_FAILURE() << entry << ": the site allows " << a;
  }
  // Guards against a pass that comes from loops that found little or nothing to check.
  EXPECT_GT(checked.size(), 100u);
}

TEST(CubicKeys, HexadecapoleRatio) {
  // The cubic invariant of level 4 in the density-normalised harmonics: the
  // average of y40 over the 24 rotations of the cube is a y40 + b y44+.
  std::vector<Mat3> cube;
  const int perm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  for (const auto& p : perm)
    for (int sgn = 0; sgn < 8; ++sgn) {
      Mat3 r{};
      // Bit i of sgn sets the sign of row i: sgn = 5 makes rows 0 and 2 negative. Six permutations
      // by eight signs give 48 matrices, and the determinant test keeps the 24 proper rotations.
      for (int i = 0; i < 3; ++i) r[std::size_t(i)][std::size_t(p[i])] = (sgn >> i & 1) ? -1.0 : 1.0;
      const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
      if (det > 0) cube.push_back(r);
    }
  ASSERT_EQ(cube.size(), 24u);
  vq::density::NearNucleus nn;
  auto avg = [&](const Vec3& p) {
    double s = 0.0;
    for (const Mat3& r : cube) {
      const Vec3 q = vq::mul(r, p);
      s += vq::density::ylm(4, 0, q[0], q[1], q[2], nn);
    }
    return s / 24.0;
  };
  const Vec3 p1{0.3, 0.5, 0.8}, p2{0.9, 0.2, 0.4}, p3{0.7, -0.1, 0.33};
  auto y = [&](int mm, const Vec3& p) { return vq::density::ylm(4, mm, p[0], p[1], p[2], nn); };
  // Two unknowns need two points: a and b follow by Cramer's rule from p1 and p2, which must not
  // make this determinant zero. p3 takes no part, so it can test the result.
  const double det = y(0, p1) * y(4, p2) - y(4, p1) * y(0, p2);
  const double a = (avg(p1) * y(4, p2) - y(4, p1) * avg(p2)) / det;
  const double b = (y(0, p1) * avg(p2) - avg(p1) * y(0, p2)) / det;
  EXPECT_NEAR(avg(p3), a * y(0, p3) + b * y(4, p3), 1e-12);  // nothing else enters
  // The ratio does not depend on the overall size of the average, so it can be held against the
  // constant directly.
  EXPECT_NEAR(b / a, cubic_h44_ratio, 5e-6);
}

}  // namespace
