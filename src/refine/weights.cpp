// Weighting scheme, residuals and normal-matrix accumulation.
//
// The scheme with a > -1 is the SHELXL one (Sheldrick, SHELXL-97 manual,
// WGHT): w = q / [sigma^2(Fo^2) + (aP)^2 + bP + d + e sin(theta)],
// P = f max(Fo^2, 0) + (1 - f) Fc^2; negative Fo^2 are clipped in P so that
// a weak reflection can neither make the denominator negative nor the weight.
#include "refine/weights.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/vqtime.hpp"
#include "common/workers.hpp"
#include "refine/blas.hpp"

namespace vq::refine {

void weigh(Model& m) {
  Refl& r = m.refl;
  const auto& w = m.misc.wght;
  const double a = w[0], b = w[1], c = w[2], d = w[3], e = w[4], f = w[5];
  r.w1 = r.w2 = r.sw1 = r.sw2 = 1.0;
  if (!(std::abs(a + 1.0) > 0.0)) return;  // unit weights
  if (a < -1.0) {                          // counting statistics
    if (std::abs(r.sfo) > 0.0) {
      r.sw1 = 1.0 / r.sfo;
      r.w1 = r.sw1 / r.sfo;
    }
    if (std::abs(r.sfo2) > 0.0) {
      r.sw2 = 1.0 / r.sfo2;
      r.w2 = r.sw2 / r.sfo2;
    }
    return;
  }
  const double P = (a != 0.0 || b != 0.0) ? f * std::max(r.fo2, 0.0) + (1.0 - f) * r.fcs2 : 0.0;
  double q = 1.0;
  if (std::abs(c) > 0.0) {
    q = std::exp(c * r.sinth2);
    if (c < 0.0) q = 1.0 - q;
  }
  const double D = (a * P) * (a * P) + r.sfo2 * r.sfo2 + b * P + d + e * r.sinthl * m.cnst.wave;
  if (std::abs(D) > 0.0) {
    r.w2 = q / D;
    r.sw2 = std::sqrt(std::abs(r.w2));
  }
  // the weight on F that corresponds to w2: 1/sigma(F) with
  // sigma(F) = sqrt(Fo^2 + 1/sw2) - Fo
  const double t = r.w2 * r.fo2;
  r.sw1 = r.sw2 + t > 0.0 ? r.fo * r.sw2 + std::sqrt(r.sw2 + t) : r.fo * r.sw2;
  r.w1 = r.sw1 * r.sw1;
}

void weigh0(Model& m) { weigh(m); }

void resid(Model& m, bool f2, int code) {
  const Refl& r = m.refl;
  Rfactors& rf = m.rfactors;
  const double dF = r.fo - r.fcs;
  const double dF2 = r.fo2 - r.fcs2;
  // e: the residual in units of its standard uncertainty; a zero sigma
  // (weight left at 1) adds nothing to that sum instead of an infinity
  double e = 0.0;
  if (f2) {
    rf.dsqrtw = r.sw2;
    rf.wdy = r.sw2 * dF2;
    if (r.sfo2 != 0.0) e = dF2 / r.sfo2;
  } else {
    rf.dsqrtw = r.sw1;
    rf.wdy = r.sw1 * dF;
    if (r.sfo != 0.0) e = dF / r.sfo;
  }
  rf.df = std::abs(dF);

  rf.r1num0 += std::abs(dF);
  rf.r1den0 += std::abs(r.fo);
  rf.r2num0 += std::abs(dF2);
  rf.r2den0 += std::abs(r.fo2);
  if (!(std::abs(rf.dsqrtw) > 0.0) || code < 0) return;
  rf.r1num += std::abs(dF);
  rf.r1den += std::abs(r.fo);
  rf.r2num += std::abs(dF2);
  rf.r2den += std::abs(r.fo2);
  rf.sig0 += e * e;
  rf.r1wnum += r.w1 * dF * dF;
  rf.r1wden += r.w1 * r.fo * r.fo;
  rf.r2wnum += r.w2 * dF2 * dF2;
  rf.r2wden += r.w2 * r.fo2 * r.fo2;
  rf.sig += rf.wdy * rf.wdy;
}

namespace {

// The rank-k update of a large model runs in square tiles of the lower
// triangle, each a one-thread BLAS call (dsyrk on the diagonal, dgemm below
// it), handed to the threads as they become free.  The tiles depend only on
// the number of variables, never on the thread count, so every element of
// the matrix comes out of the same call on any number of threads.
// tile_width(nv): 128 columns, 256 from 2048 variables on (fewer calls, the
// same rate).
int tile_width(int nv) { return nv < 2048 ? 128 : 256; }

struct Tile {
  int row, col, rows, cols;  // 0-based first row and column, extents
};

std::vector<Tile> lower_tiles(int nv) {
  const int w = tile_width(nv);
  std::vector<Tile> tiles;
  for (int j = 0; j < nv; j += w)
    for (int i = j; i < nv; i += w) tiles.push_back({i, j, std::min(w, nv - i), std::min(w, nv - j)});
  return tiles;
}

// am (lower triangle, leading dimension ldc) += a a^T for the nv x k matrix a
// (leading dimension lda).
void rank_k_update(DerivMat& dm, double* am, int ldc, const double* a, int lda, int nv, int k) {
  const double one = 1.0;
  BlasThreads single(1);  // threads of our own, or none
  if (nv < large_model_variables) {
    dsyrk_("L", "N", &nv, &k, &one, a, &lda, &one, am, &ldc, 1, 1);
    return;
  }
  if (!dm.pool) dm.pool = std::make_shared<WorkerPool>(default_threads());
  const std::vector<Tile> tiles = lower_tiles(nv);
  dm.pool->run(tiles.size(), [&](int, std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q < end; ++q) {
      const Tile& t = tiles[q];
      double* c = am + std::size_t(t.col) * std::size_t(ldc) + std::size_t(t.row);
      if (t.row == t.col)
        dsyrk_("L", "N", &t.cols, &k, &one, a + t.col, &lda, &one, c, &ldc, 1, 1);
      else
        dgemm_("N", "T", &t.rows, &t.cols, &k, &one, a + t.row, &lda, a + t.col, &lda, &one, c, &ldc, 1, 1);
    }
  });
}

}  // namespace

void matset(Model& m, int nv, int nrows) {
  DerivMat& dm = m.deriv_mat;
  Deriv& d = m.deriv;
  const int ld = dm.iref_1;
  const int rows = nrows < 0 ? ld : nrows;
  if (rows > ld || nv > dm.nov1)
    throw Error(ff::format("('matset: block of ',i0,' rows and ',i0,' variables exceeds ',i0,' x ',i0)", rows, nv,
                           ld, dm.nov1));
  if (nv > 0 && (!d.am.allocated() || d.nmat < nv))
    throw Error(ff::format("('matset: normal matrix of order ',i0,' not created for ',i0,' variables')", d.nmat, nv));
  if (nv <= 0 || rows <= 0) return;

  // weighted rows; column r of dv1 holds the weighted derivatives of reflection r
  const int lda = dm.nov1;
  double* dv1 = dm.dv1.flat().data();
  const double* dera = dm.dera_1.flat().data();
  const double* sw = dm.dsqrtw_1.flat().data();
  for (int r = 0; r < rows; ++r) {
    const std::size_t col = std::size_t(r) * std::size_t(lda);
    for (int k = 0; k < nv; ++k) dv1[col + std::size_t(k)] = dera[col + std::size_t(k)] * sw[r];
  }
  const double one = 1.0;
  const int inc = 1;
  {
    BlasThreads single(1);
    // v += dv1 wdy
    dgemv_("N", &nv, &rows, &one, dv1, &lda, dm.wdy_1.flat().data(), &inc, &one, d.v.flat().data(), &inc, 1);
  }

  const double lap0 = vqtime(2);
  m.times.tcal = {lap0, 0.0, lap0};
  // am (lower triangle) += dv1 dv1^T
  rank_k_update(dm, d.am.flat().data(), d.nmat, dv1, lda, nv, rows);
  const double lap = vqtime(2);
  for (int k : {0, 2}) m.times.tmat[std::size_t(k)] += lap;
}

}  // namespace vq::refine
