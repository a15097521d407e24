// The direct Fourier summation of vqmaps over the plot grid, section by
// section, from the octant records of the coefficient tape.
//
// The triple sum runs in three levels: partial sums over the third index
// per grid point for one (first, second) index pair, folded into partial
// sums over the second index when the pair changes, and into the density
// when the first index changes.  The phase factors at the grid points come
// from complex rotations from the previous point or row (tables of the start
// phase and the steps per index value), never from a trigonometric call per
// point; an axis along which the section has no extent has one phase for
// the whole section.
#pragma once

#include <array>
#include <vector>

#include "maps/fmrun.hpp"
#include "maps/fmsort.hpp"

namespace vq::vqmaps {

// Runs over the rows of the plane with the phases (c, s) of their points:
// (c0, s0) at the first point, turned by (cx, sx) along a row and by
// (cy, sy) from row to row.  The turns along a row are formed once (a
// recurrence); each point of a row is the start of the row turned by them,
// so that the points of a row do not wait on one another.  f(p, c, s, n)
// takes the row of n points from point p.
struct Sweep {
  std::vector<double> ec, es, c, s;

  template <class F>
  void operator()(int nx, int ny, double c0, double s0, double cx, double sx, double cy, double sy, F&& f) {
    const std::size_t n = std::size_t(nx);
    for (auto* v : {&ec, &es, &c, &s}) v->resize(n);
    double x = 1.0, y = 0.0;
    for (std::size_t ix = 0; ix < n; ++ix) {
      ec[ix] = x;
      es[ix] = y;
      const double t = x * cx - y * sx;
      y = y * cx + x * sx;
      x = t;
    }
    const double* __restrict pec = ec.data();
    const double* __restrict pes = es.data();
    double* __restrict pc = c.data();
    double* __restrict ps = s.data();
    double rc = c0, rs = s0;
    for (std::size_t iy = 0, p = 0; iy < std::size_t(ny); ++iy, p += n) {
      for (std::size_t ix = 0; ix < n; ++ix) {
        pc[ix] = rc * pec[ix] - rs * pes[ix];
        ps[ix] = rs * pec[ix] + rc * pes[ix];
      }
      f(p, pc, ps, n);
      const double t = rc * cy - rs * sy;
      rs = rs * cy + rc * sy;
      rc = t;
    }
  }
};

// The sum over the octant records of one section of nx x ny points (values
// x fastest): 2/V times the sum of the folded terms at each point.  Grid
// point (ix, iy) lies at p + ix dx + iy dy (ix, iy from 0) in the permuted
// fractional coordinates.
class SectionSum {
public:
  SectionSum(int nx, int ny, int kmax, int lmax);

  // Starts a section: its first point, the steps and whether B terms count.
  void start(const std::array<double, 3>& p, const std::array<double, 3>& dx, const std::array<double, 3>& dy,
             bool centro);
  void add(const OctantRecord& r);
  // Ends the section; the density scaled by 2/V.
  const std::vector<double>& finish(double volume);

private:
  struct Table {
    std::vector<double> c0, s0, cx, sx, cy, sy;  // index value u at u - 1
  };
  void level3(const OctantRecord& r);
  void level2(int i2);
  void level1(int i1);
  void table(Table& t, int n, double p, double dx, double dy, bool constant) const;

  int nx_, ny_, kmax_, lmax_;
  std::size_t np_;
  std::array<double, 3> p_{}, dx_{}, dy_{};
  std::array<bool, 3> flat_{};
  bool centro_ = false;
  Table t2_, t3_;
  std::vector<double> cr1_, cr2_, cr3_, cr4_, dr1_, dr2_, rho_;
  Sweep sweep_;
  int i1_ = -1, i2_ = -1;
};

// The whole step: the atoms and the plot grid, then every section summed,
// written to the section file (ltape2) and the grid file vq_maps.grd, with
// its statistics on the listing.
void fsum(MapsRun& run);

}  // namespace vq::vqmaps
