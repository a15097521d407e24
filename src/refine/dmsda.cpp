// Rigid-bond analysis (DMSDA): the report written after the refinement.
//
// The displacement parameters U11 .. U23 are those of the reciprocal-length
// scaled basis, so the Cartesian tensor is (M D) U (M D)^t with M the
// orthogonalisation matrix and D = diag(a*, b*, c*); the cell record holds
// M D at positions 52 to 60.  (Positions 67 to 75 hold (M D)^t M, the matrix
// that weights fractional differences for rgb, which is not a
// transformation of the tensor.)
#include "refine/dmsda.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/cellmetric.hpp"
#include "refine/lsqutil.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

namespace {

const char* const dashes = "(80('-'))";

Mat3 tensor_to_cartesian(const Metric& met) {
  Mat3 a{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) a[std::size_t(i)][std::size_t(j)] = met(52 + i + 3 * j);
  return a;
}

}  // namespace

void dmsda(Model& m) {
  const int nout = m.nparame.nout;
  const int na = m.npar.na;
  const Atoms& at = m.atoms;
  const Parame& pa = m.parame;
  const Mat3 mo = orthogonalisation(m.metric);
  const Mat3 a = tensor_to_cartesian(m.metric);

  std::vector<Mat3> uc;
  std::vector<Vec3> x;
  std::vector<DmsdaPartner> partners;
  try {
    uc.resize(std::size_t(std::max(m.nparame.newnat, na)));
    x.resize(uc.size());
    partners.reserve(uc.size());
  } catch (const std::bad_alloc&) {
    vqexit("U,inda,tc,mso,dd allocation error");
  }

  write(nout, "(' Transformation matrices from crystal system to ',        'Cartesian system')");
  write(nout, "(13X,'Coordinates',24X,'Vibration tensors'/)");
  for (std::size_t i = 0; i < 3; ++i)
    write(nout, "((3(1X,F10.5),5X,3(1X,F10.5)))", mo[i][0], mo[i][1], mo[i][2], a[i][0], a[i][1], a[i][2]);
  write(nout, dashes);
  write(nout, "(10X,' Atomic parameters in Cartesian crystal system'/)");
  write(nout, "(' ATOM     ',8x,'X',10x,'Y',10x,'Z',10x,'/ U(ij)')");

  auto aniso = [&](int i) { return at.jtf(i) > 1; };
  // Labels as 8-character fields; the item lists below refer to them.
  std::vector<std::string> labels;
  for (int i = 1; i <= na; ++i) labels.push_back(padded(at.atom[std::size_t(i - 1)], 8));
  auto label = [&](int i) -> const std::string& { return labels[std::size_t(i - 1)]; };
  for (int i = 1; i <= na; ++i) {
    Vec3& xi = x[std::size_t(i - 1)];
    xi = {0.0, 0.0, 0.0};
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) xi[r] += mo[r][c] * pa.xyz(i, int(c) + 1);
    write(nout, "(1X,A8,2X,3(F11.6))", label(i), xi[0], xi[1], xi[2]);
    if (!aniso(i)) continue;
    Mat3 u{};
    u[0][0] = pa.b2(i, 1);
    u[1][1] = pa.b2(i, 2);
    u[2][2] = pa.b2(i, 3);
    u[0][1] = u[1][0] = pa.b2(i, 4);
    u[0][2] = u[2][0] = pa.b2(i, 5);
    u[1][2] = u[2][1] = pa.b2(i, 6);
    const Mat3& t = uc[std::size_t(i - 1)] = trm(u, a);
    write(nout, "(11X,6(F11.6))", t[0][0], t[1][1], t[2][2], t[0][1], t[0][2], t[1][2]);
  }

  write(nout, dashes);
  dmsda_heading(nout);

  const double rmin = m.cnst.rmdmin, rmax = m.cnst.rmdmax;
  for (int i = 1; i <= na; ++i) {
    if (!aniso(i)) continue;
    partners.clear();
    for (int j = i + 1; j <= na; ++j) {
      if (!aniso(j)) continue;
      const Vec3 &xi = x[std::size_t(i - 1)], &xj = x[std::size_t(j - 1)];
      const double r = std::sqrt((xi[0] - xj[0]) * (xi[0] - xj[0]) + (xi[1] - xj[1]) * (xi[1] - xj[1]) +
                    (xi[2] - xj[2]) * (xi[2] - xj[2]));
      if (r < rmin || r > rmax) continue;
      // rgb gives z(i) - z(j), z the mean-square displacement along the bond.
      std::array<double, 6> w{};
      double rb = 0.0, rb2 = 0.0, dmsd = 0.0;
      rgb(m, i, j, w, rb, rb2, dmsd);
      DmsdaPartner p;
      p.label = label(j);
      p.dist = r;
      p.bond = m.wavefunction.rcv(at.itbl(i)) + m.wavefunction.rcv(at.itbl(j)) >= r;
      p.value = dmsda_units(-dmsd);
      partners.push_back(p);
    }
    dmsda_rows(nout, label(i), partners);
  }
  write(nout, dashes);
}

}  // namespace vq::refine
