// Locating a point on the special positions of the current group.
#include <cmath>

#include "spacegroup/getspec.hpp"

namespace vq::sg {
namespace {

// The cut at 0.9999 makes a coordinate a hair below a whole cell equal to 0: -0.00001 first
// becomes 0.99999 and then 0.
double reduce01(double x) {
  x -= std::floor(x);
  return x > 0.9999 ? 0.0 : x;
}

struct Position {
  Mat3d P{};
  Vec3d v{};
};

Position to_double(const SpecialPosition& s) {
  Position p;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) p.P[i][k] = s.coef[i][k];
    p.v[i] = double(s.cst[i]) / TDEN;
  }
  return p;
}

}  // namespace

// Tests whether the point fits P times some parameters plus v, up to whole cells. Rows of zeros
// fix a coordinate and are checked at once; rows with a diagonal entry yield their parameter; the
// remaining rows wait for a second pass, since they may refer to the parameter of a later row.
int gspialtst(const Mat3d& P, const Vec3d& v, const Vec3d& point) {
  Vec3d x{};
  for (int i = 0; i < 3; ++i) x[i] = reduce01(point[i]);
  Vec3d param{};
  std::array<bool, 3> has_param{};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(P[i][0]) + std::abs(P[i][1]) + std::abs(P[i][2]) < 0.001) {
      const double d = x[i] - reduce01(v[i]);
      if (std::abs(d - std::round(d)) > 0.001) return 0;
    } else if (std::abs(P[i][i]) > 0.001) {
      param[i] = reduce01((x[i] - v[i]) / P[i][i]);
      has_param[i] = true;
    }
  }
  // Coordinates that follow a free one must agree with its parameter.
  for (int i = 0; i < 3; ++i) {
    if (has_param[i]) continue;
    double expected = v[i];
    bool tied = false;
    for (int k = 0; k < 3; ++k)
      if (std::abs(P[i][k]) > 0.001) {
        if (!has_param[k]) return 0;
        expected += P[i][k] * param[k];
        tied = true;
      }
    if (!tied) continue;
    // For a position x, 2x, z the point (0.6, 0.2, z) gives the parameter 0.6 and an expected
    // second coordinate of 1.2; the difference of -1 is a whole cell and passes.
    const double d = x[i] - expected;
    if (std::abs(d - std::round(d)) > 0.001) return 0;
  }
  return 1;
}

namespace {

// Shared search: `carry_point` maps the point by each operator (gspxaltno),
// otherwise the position is mapped (gspnaltno).
AltLocation locate(const GetSpec& g, const Vec3d& point, int mult, bool carry_point) {
  AltLocation r;
  for (int p = g.nsp; p >= 1; --p) {
    const SpecialPosition& s = g.sp[p - 1];
    if (mult != 0 && s.mult != mult) continue;
    // With no multiplicity asked for, position 1 takes whatever point failed the others, without a
    // test; a shift of 2 stands for no cell shift.
    if (carry_point && mult == 0 && p == 1) {
      r.position = 1;
      r.mult = s.mult;
      r.op = 1;
      r.latt = 1;
      r.shift = {2, 2, 2};
      for (int i = 0; i < 3; ++i) r.moved[i] = reduce01(point[i]);
      return r;
    }
    const Position pos = to_double(s);
    for (int k = 0; k < g.nsym; ++k) {
      Mat3d R{};
      Vec3d t{};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) R[i][j] = g.op[k].rot[i][j];
        t[i] = double(g.op[k].tr[i]) / TDEN;
      }
      const Vec3d x = gspsymop(R, t, point);
      for (int m = 0; m < g.nlt; ++m) {
        Vec3d y{};
        for (int i = 0; i < 3; ++i) y[i] = x[i] - double(g.tu[m][i]) / TDEN;
        bool on = false;
        if (carry_point) {
          on = gspialtst(pos.P, pos.v, y);
        } else {
          // The point lies on the image of the position under operator k and
          // translation m when the inverse operator carries it back onto it.
          int inv = 0;
          while (inv < g.nsym && g.mult[k][inv] != 1) ++inv;
          Mat3d Ri{};
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) Ri[i][j] = g.op[inv].rot[i][j];
          Vec3d d{};
          // The multiplication table was matched on rotations alone, so the translations of
          // operator k and of the centring are removed here, and only the rotation of the inverse
          // is applied.
          for (int i = 0; i < 3; ++i) d[i] = point[i] - t[i] - double(g.tu[m][i]) / TDEN;
          on = inv < g.nsym && gspialtst(pos.P, pos.v, gspsymop(Ri, Vec3d{}, d));
        }
        if (!on) continue;
        r.position = p;
        r.mult = s.mult;
        r.op = k + 1;
        r.latt = m + 1;
        for (int i = 0; i < 3; ++i) {
          r.moved[i] = reduce01(y[i]);
          // Whole cells removed from y, stored with 2 added: y = -0.25 gives moved 0.75 and shift
          // 1. Rounding matters because y = 0.99995 is moved to 0 and must count as one cell.
          r.shift[i] = static_cast<int>(std::lround(y[i] - r.moved[i])) + 2;
        }
        return r;
      }
    }
  }
  return r;
}

}  // namespace

AltLocation GetSpec::gspxaltno(const Vec3d& point, int mult) const { return locate(*this, point, mult, true); }
AltLocation GetSpec::gspnaltno(const Vec3d& point, int mult) const { return locate(*this, point, mult, false); }

}  // namespace vq::sg
