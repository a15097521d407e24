// The covariance file vq.cov and the correlation table of the listing.
#include "refine/cormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/modules.hpp"
#include "refine/var.hpp"

namespace vq::refine {

namespace {

// Fortran NINT: nearest integer, halves away from zero.
int nint(double x) { return int(std::lround(x)); }

// Writes five records: a header, the covariances, then one integer per variable for its item, its
// code and the isfz entry of its atom.
void write_cov(Model& m, int nv, double errwt) {
  const int nout = m.nparame.nout;
  write(nout, "('  Correlation matrix is saved on file  VQ.COV ')");
  int unit = m.nparame.ninp;
  std::string name;
  const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "", "cov", 0, name, "ANYWAY,UNFORMATTED,REPLACE");
  if (ierr != 0) {
    constexpr std::string_view msg = "( ' * * * Open error on var/covar file (', A, '):', I6)";
    write(nout, msg, name, ierr);
    vqtextio(ff::format(msg, name));
    throw Stop{1};
  }
  const double s2 = errwt * errwt;
  RecordWriter head;
  head.put(std::int32_t(nv)).put(float(s2));
  write_record(unit, head);

  RecordWriter cov;
  // Upper triangle row by row, nv (nv + 1) / 2 values: for nv = 3 the order is 11, 12, 13, 22, 23,
  // 33.
  for (int i = 1; i <= nv; ++i)
    for (int j = i; j <= nv; ++j) cov.put(float(m.con0.ami(i, j) * s2));
  write_record(unit, cov);

  RecordWriter owner, slot, kappa;
  for (int v = 1; v <= nv; ++v) {
    int item = 0, code = 0;
    varp(m, m.parame.ivar(v), item, code);
    owner.put(std::int32_t(item));
    slot.put(std::int32_t(code));
    // An item of 0 or less is no atom index, so 0 is stored for it.
    kappa.put(std::int32_t(item > 0 ? m.atoms.isfz(item) : 0));
  }
  write_record(unit, owner);
  write_record(unit, slot);
  write_record(unit, kappa);
  cfile_result(unit);
}

}  // namespace

// Overwrites the lower triangle of ami, diagonal included, so the covariance file has to be
// written first. The quotients are correlations when dera(i) holds the square root of ami(i,i): 4
// and 9 on the diagonal with 3 between them give 3 / (2 * 3) = 0.5, listed as 50.
void cormat(Model& m, int nv, double errwt) {
  if (nv > 0 && (!m.con0.ami.allocated() || m.con0.ami.size(1) < nv))
    throw Error(ff::format("('cormat: no inverse normal matrix of order ',i0)", nv));
  if (m.log.lsav[1]) write_cov(m, nv, errwt);

  auto& ami = m.con0.ami;
  const auto& dera = m.deriv.dera;
  // the lower triangle column by column, as the matrix is stored
  for (int j = 1; j <= nv; ++j)
    for (int i = j; i <= nv; ++i) {
      const double d = dera(i) * dera(j);
      ami(i, j) = d == 0.0 ? 0.0 : ami(i, j) / d;
    }

  const int nout = m.nparame.nout;
  const int lo = nint(100.0 * m.cnst.cmin), hi = nint(100.0 * m.cnst.cmax);
  write(nout,
        "(10X,'Correlation coefficients : ',i3,                       ' < (100 * ABS( Cij ) < ',i3//3x,'VAR -',"
        "8(2x,'VAR/Cij'))",
        lo, hi);
  for (int u = 1; u < nv; ++u) {
    std::vector<int> pairs;
    for (int v = u + 1; v <= nv; ++v) {
      // The cap keeps 100 * a within the range of int. With this argument order std::min passes a
      // NaN on, and the next line drops it.
      const double a = std::min(std::abs(ami(v, u)), 1.0e6);
      if (std::isnan(a)) continue;
      // Compared after rounding, both limits included: 0.697 counts as 70 and passes a lower limit
      // of 0.70.
      const int c = nint(100.0 * a);
      if (c < lo || c > hi) continue;
      pairs.push_back(v);
      pairs.push_back(std::min(c, 100));
    }
    if (!pairs.empty())
      write(nout, "(2X,I4,' -',8(1X,I4,'/',I3:):(/8x,8(1x,i4,'/',i3:)))", u, pairs);
  }
  write(nout, "(80('-'))");
}

}  // namespace vq::refine
