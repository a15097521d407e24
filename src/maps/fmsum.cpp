// Direct Fourier summation over the plot grid.
#include "maps/fmsum.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "maps/fmatoms.hpp"
#include "maps/fmgrid.hpp"
#include "maps/fmsection.hpp"
#include "maps/vqmaps.hpp"

namespace vq::vqmaps {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double flat_step = 1e-6;  // fractional step below which an axis has no extent
constexpr int parameter_unit = 10;

}  // namespace

// The seven work arrays get their full size once and are reused for every section; kmax and lmax
// bound the phase tables and with them the indices that add accepts.
SectionSum::SectionSum(int nx, int ny, int kmax, int lmax)
    : nx_(nx), ny_(ny), kmax_(kmax), lmax_(lmax), np_(std::size_t(nx) * std::size_t(ny)) {
  for (auto* v : {&cr1_, &cr2_, &cr3_, &cr4_, &dr1_, &dr2_, &rho_}) v->assign(np_, 0.0);
}

// Index 0 has no entry, as its phase is simply cos 1, sin 0. With `constant` the step entries stay
// 0 and must not be used to turn a phase.
void SectionSum::table(Table& t, int n, double p, double dx, double dy, bool constant) const {
  for (auto* v : {&t.c0, &t.s0, &t.cx, &t.sx, &t.cy, &t.sy}) v->assign(std::size_t(n), 0.0);
  for (int u = 1; u <= n; ++u) {
    const std::size_t i = std::size_t(u - 1);
    t.c0[i] = std::cos(two_pi * u * p);
    t.s0[i] = std::sin(two_pi * u * p);
    if (constant) continue;
    t.cx[i] = std::cos(two_pi * u * dx);
    t.sx[i] = std::sin(two_pi * u * dx);
    t.cy[i] = std::cos(two_pi * u * dy);
    t.sy[i] = std::sin(two_pi * u * dy);
  }
}

void SectionSum::start(const std::array<double, 3>& p, const std::array<double, 3>& dx,
                       const std::array<double, 3>& dy, bool centro) {
  p_ = p;
  dx_ = dx;
  dy_ = dy;
  centro_ = centro;
  // Flat means that neither plot direction moves along the axis: steps of 0.02 and 0 in the two
  // directions leave it not flat, 0 and 0 make it so.
  for (std::size_t k = 0; k < 3; ++k) flat_[k] = std::abs(dx[k]) < flat_step && std::abs(dy[k]) < flat_step;
  // Only the second and third index get tables, since their values come back under many first
  // indices; with a sorted tape level1 meets each first index once per section and works its phase
  // out there.
  table(t2_, kmax_, p[1], dx[1], dy[1], flat_[1]);
  table(t3_, lmax_, p[2], dx[2], dy[2], flat_[2]);
  for (auto* v : {&cr1_, &cr2_, &cr3_, &cr4_, &dr1_, &dr2_, &rho_}) std::fill(v->begin(), v->end(), 0.0);
  i1_ = i2_ = -1;
}

// Apart from rounding, the order of the records changes not the sum but its cost: each change of
// the (first, second) pair takes a pass over the plane, so a sorted tape keeps the folds few.
void SectionSum::add(const OctantRecord& r) {
  const int i1 = r.hkl[0], i2 = r.hkl[1], i3 = r.hkl[2];
  // The first index has no upper bound because it has no table; the other two would read past the
  // end of theirs.
  if (i1 < 0 || i2 < 0 || i3 < 0 || i2 > kmax_ || i3 > lmax_)
    throw Error(ff::format("('coefficient tape: reflection ',3i6,' outside the index range 0..',i0,', 0..',i0)", r.hkl,
                           kmax_, lmax_));
  // The open pair is folded before the new term is added. From (0, 1) to (0, 2) level2(1) runs
  // alone; from (0, 2) to (1, 0) level2(2) runs and then level1(0), in that order because level1
  // uses up what level2 has just added.
  if (i1_ >= 0 && (i1 != i1_ || i2 != i2_)) {
    level2(i2_);
    if (i1 != i1_) level1(i1_);
  }
  i1_ = i1;
  i2_ = i2;
  level3(r);
}

// Folds the last pair, which no later record closes. The reference returned is to rho_, which the
// next start clears; a second call without a start between would scale the values again.
const std::vector<double>& SectionSum::finish(double volume) {
  if (i1_ >= 0) {
    level2(i2_);
    level1(i1_);
  }
  i1_ = i2_ = -1;
  const double f = 2.0 / volume;
  for (double& v : rho_) v *= f;
  return rho_;
}

void SectionSum::level3(const OctantRecord& r) {
  const int i1 = r.hkl[0], i2 = r.hkl[1], i3 = r.hkl[2];
  const double b = centro_ ? 0.0 : 1.0;
  const double a1 = r.c[0], b1 = b * r.c[4];
  const double a2 = i2 != 0 ? r.c[1] : 0.0, b2 = i2 != 0 ? b * r.c[5] : 0.0;
  const double a3 = i1 != 0 ? r.c[2] : 0.0, b3 = i1 != 0 ? b * r.c[6] : 0.0;
  const double a4 = i1 != 0 && i2 != 0 ? r.c[3] : 0.0, b4 = i1 != 0 && i2 != 0 ? b * r.c[7] : 0.0;
  double* __restrict c1 = cr1_.data();
  double* __restrict c2 = cr2_.data();
  double* __restrict c3 = cr3_.data();
  double* __restrict c4 = cr4_.data();
  if (i3 == 0 || flat_[2]) {
    // One phase for the section: cos 1, sin 0 without a third index.
    const double c = i3 == 0 ? 1.0 : t3_.c0[std::size_t(i3 - 1)];
    const double s = i3 == 0 ? 0.0 : t3_.s0[std::size_t(i3 - 1)];
    // With a flat third axis point 0 stands for the whole plane, and level2 reads just that
    // element. Otherwise all np_ points are filled, even for i3 = 0, because other third indices
    // of the same pair add values that differ from point to point.
    const std::size_t n = flat_[2] ? 1 : np_;
    for (std::size_t p = 0; p < n; ++p) {
      // c1 to c4 gather the factors of cX cY, cX sY, sX cY and sX sY, so each line joins the A
      // term and the B term that share a product in X and Y.
      c1[p] += a1 * c + b1 * s;
      c2[p] += a2 * s + b2 * c;
      c3[p] += a3 * s + b3 * c;
      c4[p] += a4 * c + b4 * s;
    }
    return;
  }
  const std::size_t u = std::size_t(i3 - 1);
  // The B terms of a centrosymmetric crystal are left out of the loop.
  auto a_only = [=](std::size_t p, const double* __restrict c, const double* __restrict s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      c1[p + i] += a1 * c[i];
      c2[p + i] += a2 * s[i];
      c3[p + i] += a3 * s[i];
      c4[p + i] += a4 * c[i];
    }
  };
  auto both = [=](std::size_t p, const double* __restrict c, const double* __restrict s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      c1[p + i] += a1 * c[i] + b1 * s[i];
      c2[p + i] += a2 * s[i] + b2 * c[i];
      c3[p + i] += a3 * s[i] + b3 * c[i];
      c4[p + i] += a4 * c[i] + b4 * s[i];
    }
  };
  if (centro_) {
    sweep_(nx_, ny_, t3_.c0[u], t3_.s0[u], t3_.cx[u], t3_.sx[u], t3_.cy[u], t3_.sy[u], a_only);
  } else {
    sweep_(nx_, ny_, t3_.c0[u], t3_.s0[u], t3_.cx[u], t3_.sx[u], t3_.cy[u], t3_.sy[u], both);
  }
}

void SectionSum::level2(int i2) {
  // With no extent along the third axis the partial sums stand at point 1.
  const std::size_t step = flat_[2] ? 0 : 1;
  const double* __restrict c1 = cr1_.data();
  const double* __restrict c2 = cr2_.data();
  const double* __restrict c3 = cr3_.data();
  const double* __restrict c4 = cr4_.data();
  double* __restrict d1 = dr1_.data();
  double* __restrict d2 = dr2_.data();
  // Applies the phase of the second index: d1 gathers what multiplies cos X, d2 what multiplies
  // sin X.
  auto row = [=](std::size_t p, const double* __restrict c, const double* __restrict s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t q = step * (p + i);
      d1[p + i] += c1[q] * c[i] + c2[q] * s[i];
      d2[p + i] += c3[q] * c[i] + c4[q] * s[i];
    }
  };
  if (i2 == 0) {
    for (std::size_t p = 0; p < np_; ++p) {
      d1[p] += c1[step * p];
      d2[p] += c3[step * p];
    }
  } else {
    const std::size_t u = std::size_t(i2 - 1);
    if (flat_[1]) {
      // Turning by (1, 0) leaves the phase as it is; the step entries of the table are 0 here and
      // would wipe it out.
      sweep_(nx_, ny_, t2_.c0[u], t2_.s0[u], 1.0, 0.0, 1.0, 0.0, row);
    } else {
      sweep_(nx_, ny_, t2_.c0[u], t2_.s0[u], t2_.cx[u], t2_.sx[u], t2_.cy[u], t2_.sy[u], row);
    }
  }
  // The partial sums must be zero for the next pair; with a flat third axis just the first element
  // was written.
  const std::size_t n = flat_[2] ? 1 : np_;
  for (auto* v : {&cr1_, &cr2_, &cr3_, &cr4_}) std::fill_n(v->begin(), n, 0.0);
}

void SectionSum::level1(int i1) {
  const double* __restrict d1 = dr1_.data();
  const double* __restrict d2 = dr2_.data();
  double* __restrict rho = rho_.data();
  auto row = [=](std::size_t p, const double* __restrict c, const double* __restrict s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) rho[p + i] += d1[p + i] * c[i] + d2[p + i] * s[i];
  };
  if (i1 == 0) {
    for (std::size_t p = 0; p < np_; ++p) rho[p] += d1[p];
  } else {
    const double a = two_pi * i1 * p_[0];
    if (flat_[0]) {
      sweep_(nx_, ny_, std::cos(a), std::sin(a), 1.0, 0.0, 1.0, 0.0, row);
    } else {
      const double x = two_pi * i1 * dx_[0], y = two_pi * i1 * dy_[0];
      sweep_(nx_, ny_, std::cos(a), std::sin(a), std::cos(x), std::sin(x), std::cos(y), std::sin(y), row);
    }
  }
  // Cleared for the next first index, or these sums would be counted again under its phase.
  std::fill(dr1_.begin(), dr1_.end(), 0.0);
  std::fill(dr2_.begin(), dr2_.end(), 0.0);
}

void fsum(MapsRun& run) {
  Comunic& cm = run.comunic;
  const int iout = cm.iout;
  Units& u = units();
  if (cm.lmax < 1) cm.lmax = 99;
  if (cm.kmax < 1) cm.kmax = 99;
  write(iout, "(/'***** FSUM'/)");
  u.rewind(cm.ltape1);
  const std::string title = read_tape_title(cm.ltape1);
  write(iout,
        "(1x,'Output is in units of ',f7.3,' electrons per cubic Angstrom, if input structure'/1x,'factors are in "
        "electrons per unit cell,',' and F(000) is included.')",
        1.0);
  write(iout, "(/1x,'Scale factor=',f10.6)", 1.0);
  open_scratch(cm.ltape2);

  ldcycle(iout, run.fnames.cid, run.fnames.mid);
  readpar(run, iout, parameter_unit);
  doapply(run);
  plotco(run);
  wrmatrixfile(run);

  const Gridef& g = run.gridef;
  const Plotat& pa = run.plotat;
  std::vector<GridObject> objects;
  for (int i = 0; i < pa.napl; ++i) {
    const std::size_t k = std::size_t(i);
    GridObject o;
    o.label = pa.plotlb[k];
    // Plot fractions become lengths from the centre of the box: xpl = 0.75 with xlen = 8 gives 2,
    // and z is lowered by half the depth.
    o.pos = {(pa.xpl[k] - 0.5) * g.xlen, (pa.ypl[k] - 0.5) * g.ylen, pa.zpl[k] - (g.zmax - g.zmin) / 2};
    o.type = "ATOM";
    objects.push_back(o);
  }
  const int n = std::max({g.nx, g.ny, cm.kmax, cm.lmax});
  run.grids.nxy = n;
  run.grids.nxy2 = long(n) * n;

  const std::string title60 = padded(cm.title, 60);
  std::optional<SectionSum> planes;
  // The work arrays are allocated in the constructor, so a grid too large for memory is caught
  // here and ends the run with a message.
  try {
    planes.emplace(g.nx, g.ny, cm.kmax, cm.lmax);
  } catch (const std::bad_alloc&) {
    vqexit("FSP : memory allocation error 2");
  }
  SectionSum& sum = *planes;
  double sumn = 0.0, sumrsq = 0.0, total_min = 1e10, total_max = -1e10, largest = -1e6;
  // Declared outside the loop so that its value lasts from one wgrid call to the next.
  int grid_unit = 0;
  for (int iz = 1; iz <= g.nz; ++iz) {
    const double z = g.zmin + (iz - 1) * g.zinc;
    write(iout, "(/5x,'Section group no.',i3,'    z =',f6.3)", iz, z);
    std::array<double, 3> p{}, dx{}, dy{};
    for (std::size_t k = 0; k < 3; ++k) {
      // The crystal axis behind permuted place k, so that the steps match the permuted indices on
      // the tape: with iperm = {3, 1, 2}, dx[0] is the step along the third crystal axis.
      const std::size_t c = std::size_t(cm.iperm[k] - 1);
      dx[k] = g.axes[0][c] * g.xinc;
      dy[k] = g.axes[1][c] * g.yinc;
      p[k] = g.origin[c] + g.axes[0][c] * g.xmin + g.axes[1][c] * g.ymin + g.axes[2][c] * z;
    }
    sum.start(p, dx, dy, run.symmop.centro == 1);
    // The tape is read from its start for every section, so the records need not be held in
    // memory; the title must be passed before the first octant record.
    u.rewind(cm.ltape1);
    read_tape_title(cm.ltape1);
    OctantRecord r;
    while (read_octant(cm.ltape1, r)) sum.add(r);
    const std::vector<double>& rho = sum.finish(cm.vol);

    double smin = 1e6, smax = -1e6;
    for (double v : rho) {
      sumn += 1.0;
      sumrsq += v * v;
      smin = std::min(smin, v);
      smax = std::max(smax, v);
    }
    wrgrid(title60, g.xlen, g.ylen, pa.plotlb, pa.xpl, pa.ypl, g.nx, g.ny, rho, cm.ltape2);
    // The origin line is the centre of the nodes in the frame of the plot
    // atoms, which are given from the centre of the grid box: 0.
    int ierr = 0;
    wgrid(grid_unit, run.fnames.cid, run.fnames.mid, title60, "MAPS", rho, iz, g.nx, g.ny, g.nz,
          {0.0, 0.0, 0.0},
          {g.xmax - g.xmin, g.ymax - g.ymin, g.zmax - g.zmin}, objects, {}, ierr);
    if (ierr != 0) {
      // The map cannot be written: no run without it.
      const std::string text = ff::list(" Writing grid file failed with error", " code", ierr) + " (" +
                               vq_default_name(run.fnames.cid, run.fnames.mid, "MAPS", "grd", 0) + ": " +
                               (ierr == vq_err_grid_dims ? std::string("dimensions out of range") : std::strerror(ierr)) +
                               ")";
      write_line(iout, text);
      vqexit(text);
    }
    write(iout, "(19x,'Minimum of rho equals ',f8.3,' in above units')", smin);
    write(iout, "(19x,'Maximum of rho equals ',f8.3)", smax);
    total_max = std::max(total_max, smax);
    total_min = std::min(total_min, smin);
    largest = std::max({largest, std::abs(smax), std::abs(smin)});
  }
  // Printed when some value is negative. The RMS is taken about zero, not about the mean: values 3
  // and -1 give sqrt(10 / 2) = 2.236.
  if (total_min < 0.0 && sumn > 0.0) {
    const std::string line = ff::format("(1x,'Function values range from',f10.3,' to ',f10.3,2x,'RMS = ',f8.3)",
                                        total_min, total_max, std::sqrt(sumrsq / sumn));
    write_line(iout, "");
    write_line(iout, line);
    vqtextio(line);
  }
  // The largest magnitude of either sign: a range of -5 to 3 gives 5.
  cm.rhomax = largest;
  cm.isst[2] = std::max(g.nz, 0);
}

}  // namespace vq::vqmaps
