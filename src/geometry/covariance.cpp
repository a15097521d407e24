// Reading the covariance file.
#include "geometry/covariance.hpp"

#include <cmath>
#include <string>

#include "common/covfile.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::geom {

namespace {

// Parameter codes of the covariance file.
constexpr int code_z = 3, code_u23 = 9, code_pv = 35, code_p00 = 36, code_p44m = 60, code_kappa = 61,
              code_kappa5 = 66;

// (l, m) of the population codes 36..60: P00, P11+, P11-, P10, P20, P21+, ...
void population_index(int code, int& l, int& mm) {
  // Takes off the 2l + 1 codes of each order until the rest falls inside one. Code 44 starts at k
  // = 8, leaves 7 after l = 0 and 4 after l = 1, and so is l = 2 with mm = -2. The caller passes
  // only 36..60; a larger code would run out of the loop with l = 5.
  int k = code - code_p00;
  for (l = 0; l <= 4; ++l) {
    if (k < 2 * l + 1) break;
    k -= 2 * l + 1;
  }
  if (l == 1) {
    // Order 1 is stored as +1, -1, 0, whereas the other orders start with m = 0 and go on +1, -1,
    // +2, -2.
    static constexpr int dip[3] = {1, -1, 0};
    mm = dip[k];
  } else {
    mm = k == 0 ? 0 : ((k + 1) / 2) * (k % 2 == 1 ? 1 : -1);
  }
}

void check_operators(const Dist& m) {
  for (const SymOp& op : m.ops)
    for (const auto& row : op.rot) {
      int nonzero = 0;
      bool wide = false;
      for (double r : row) {
        if (std::fabs(r) > 1.0) wide = true;
        if (r != 0.0) ++nonzero;
      }
      // A row with an element larger than 1 in size is accepted whatever its count of nonzero
      // elements.
      if (!wide && (nonzero == 0 || nonzero == 3)) {
        write(m.nout, "(' Error in symmetry card')");
        vqexit(" Error in symmetry card: an operator row names no coordinate or all three");
      }
    }
}

}  // namespace

void orffeb(Dist& m) {
  check_operators(m);
  Covariance& cv = m.cov;
  // Results of an earlier read are dropped before the file is opened, so a return without a file
  // leaves no old covariance behind.
  cv = Covariance{};
  m.coordpar.assign(std::size_t(m.natom), {});
  m.upar.assign(std::size_t(m.natom), {});
  m.have_cov = false;

  int unit = 0;
  std::string name;
  if (ofile(unit, m.cid, m.mid, "", "cov", 0, name, "OLD,UNFORMATTED") != 0) {
    m.icorr = 0;
    return;
  }
  const std::string file = trimmed(name);
  const CovarianceModel model{m.parfile, m.par_nvar, m.natom, m.nkap};
  CovarianceFile f;
  try {
    f = read_covariance(unit, file, model);
  } catch (const Error& e) {
    vqexit("Failure reading VQ.COV binary file: " + std::string(e.what()));
  }
  cv.nvar = f.nvar;
  cv.gof = f.gof;
  cv.pm = std::move(f.upper);
  cv.iatom = std::move(f.iatom);
  cv.itype = std::move(f.itype);
  m.have_cov = true;

  cv.dp.assign(std::size_t(cv.nvar), 0.0);
  for (int j = 1; j <= cv.nvar; ++j) {
    // The variance is taken in single precision, and fabs keeps a slightly negative diagonal
    // element from giving a NaN.
    const float var = float(cv.c(j, j));
    const double s = double(std::sqrt(std::fabs(var)));
    // The increment is a hundredth of the s.u.: a variance of 0.0004 gives s = 0.02 and a step of
    // 0.0002. Each parameter gets one, also those whose code matches no branch below.
    cv.dp[std::size_t(j - 1)] = double(0.01f * float(s));
    // The sign of k tells the owner: positive numbers are atoms, negative ones kappa sets. A code
    // whose owner has the wrong sign sets no s.u.
    const int k = cv.iatom[std::size_t(j - 1)], code = cv.itype[std::size_t(j - 1)];
    const bool atom_code = (code >= 1 && code <= code_u23) || (code >= code_pv && code <= code_p44m);
    const bool kappa_code = code >= code_kappa && code <= code_kappa5;
    if (atom_code && k >= 1) {
      Atom& a = m.atom(k);
      if (code <= code_z) {
        a.sx[std::size_t(code - 1)] = s;
        m.coordpar[std::size_t(k - 1)].emplace_back(j, code);
      } else if (code <= code_u23) {
        a.su[std::size_t(code - 4)] = s;
        // su is indexed from 0 but the stored component counts from 1, so code 6 fills su[2] and
        // is recorded as component 3. j is the 1-based row in the covariance matrix.
        m.upar[std::size_t(k - 1)].emplace_back(j, code - 3);
      } else if (code == code_pv) {
        a.epv = s;
      } else {
        int l = 0, mm = 0;
        population_index(code, l, mm);
        m.epilm(k, l, mm) = s;
      }
    } else if (kappa_code && k <= -1) {
      m.ekappa(-k, code - code_kappa) = s;
    }
  }
}

}  // namespace vq::geom
