// Transformed indices, displacement factors and angular functions.
//
// Gram-Charlier factor (International Tables B, 1.2.12): T = T0 [1 - i (4/3) pi^3
// C_jkl h_j h_k h_l + (2/3) pi^4 D_jklm h_j h_k h_l h_m], the symmetric sums
// folded into the distinct monomials by the factors of prt.
#include "refine/angular.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/error.hpp"
#include "common/fortran_format.hpp"

namespace vq::refine {

void monomials(Monomials& v, int order) { prod(v, order); }

// The index row multiplies the rotation from the left, so h'(i) takes column i. The phase h.(Rx +
// t) then splits into h'.x + h.t, which is why ht uses the untransformed h. Entries of v past the
// third keep their old contents.
void hkltrans(const Sym& sym, int j, const std::array<int, 3>& h, Monomials& v, double& ht) {
  if (j < 1 || j > max_symops)
    throw Error(ff::format("(' * * * Symmetry operator ',i0,' outside 1..',i0)", j, max_symops));
  const auto& rot = sym.rot[std::size_t(j - 1)];
  const auto& tr = sym.trans[std::size_t(j - 1)];
  ht = 0.0;
  for (int i = 0; i < 3; ++i) {
    double s = 0.0;
    for (int m = 0; m < 3; ++m) s += h[std::size_t(m)] * rot[std::size_t(m)][std::size_t(i)];
    v[std::size_t(i)] = s;
    ht += h[std::size_t(i)] * tr[std::size_t(i)];
  }
}

void temp(const Parame& parame, const Prt& prt, int i, int type, Monomials& prh, double& T, double& Tr,
          double& Ti) {
  // The type number doubles as the highest monomial order passed on below, so it must lie in 2..4.
  if (type < 2 || type > 4)
    throw Error(ff::format("(' * * * Displacement type ',i0,' of atom ',i0,' has no anisotropic factor')", type, i));
  // Callers reuse prh from operator to operator and atom to atom, so higher orders left by a type
  // 4 atom must not survive into a type 2 one.
  std::fill(prh.begin() + 3, prh.end(), 0.0);
  monomials(prh, type);
  double sq = 0.0;
  for (int k = 1; k <= 6; ++k) {
    double& q = prh[std::size_t(2 + k)];
    // Scaled in place because cal reads the same entries again as the derivative factors of U.
    // Both subscripts name one position: k = 1 is a2, the fourth, at index 3.
    q *= prt(3 + k);
    sq += q * parame.b2(i, k);
  }
  T = std::exp(-sq);
  Tr = Ti = 0.0;
  // A purely harmonic atom leaves here with Tr = 0, so its caller has to use T instead.
  if (type < 3) return;
  double sc = 0.0, sd = 0.0;
  for (int k = 1; k <= 10; ++k) {
    double& c = prh[std::size_t(8 + k)];
    c *= prt(9 + k);
    sc += c * parame.b3(i, k);
  }
  if (type == 4) {
    for (int k = 1; k <= 15; ++k) {
      double& d = prh[std::size_t(18 + k)];
      d *= prt(19 + k);
      sd += d * parame.b4(i, k);
    }
  }
  // For type 3 sd is still zero and Tr equals T.
  Tr = T * (1.0 + sd);
  Ti = -T * sc;
}

// Reads only v[0..2], so the scaling temp applied to the later entries does no harm. Order l fills
// anglm from l * l - 1 to l * l + 2 * l - 1, for example 3..7 for l = 2; entries above the atom's
// order keep values of an earlier call and must not be read.
void angular(const Atoms& atoms, Hklpro& hklpro, int i, const Monomials& v) {
  const int order = std::min(atoms.npol(i), lmax);
  Monomials q{};
  for (int r = 0; r < 3; ++r)
    q[std::size_t(r)] = atoms.d(3 * r + 1, i) * v[0] + atoms.d(3 * r + 2, i) * v[1] + atoms.d(3 * r + 3, i) * v[2];
  monomials(q, order);
  // q(k) of the monomial order, 1-based as in the table of the functions
  auto p = [&q](int k) { return q[std::size_t(k - 1)]; };
  const auto& S = hklpro.sphr;
  auto& a = hklpro.anglm;
  const double x = p(1), y = p(2), z = p(3);
  a[0] = x * S[0];
  a[1] = y * S[0];
  a[2] = z * S[0];
  if (order < 2) return;
  const double x2 = p(4), y2 = p(5), z2 = p(6), xy = p(7), xz = p(8), yz = p(9);
  a[3] = (2.0 * z2 - x2 - y2) * S[1];
  a[4] = xz * S[2];
  a[5] = yz * S[2];
  a[6] = (x2 - y2) / 2.0 * S[2];
  a[7] = xy * S[2];
  if (order < 3) return;
  const double x3 = p(10), y3 = p(11), z3 = p(12), x2y = p(13), xy2 = p(14), x2z = p(15), xz2 = p(16),
               y2z = p(17), yz2 = p(18), xyz = p(19);
  a[8] = (2.0 * z3 - 3.0 * x2z - 3.0 * y2z) * S[3];
  a[9] = (4.0 * xz2 - x3 - xy2) * S[4];
  a[10] = (4.0 * yz2 - y3 - x2y) * S[4];
  a[11] = (x2z - y2z) * S[5];
  a[12] = 2.0 * xyz * S[5];
  a[13] = (x3 - 3.0 * xy2) * S[6];
  a[14] = (3.0 * x2y - y3) * S[6];
  if (order < 4) return;
  const double x4 = p(20), y4 = p(21), z4 = p(22), x3y = p(23), xy3 = p(24), x3z = p(25), xz3 = p(26),
               y3z = p(27), yz3 = p(28), x2y2 = p(29), x2z2 = p(30), y2z2 = p(31), x2yz = p(32), xy2z = p(33),
               xyz2 = p(34);
  // With x = y = 0 only the 8 z4 term remains.
  a[15] = (3.0 * (x4 + y4 + 2.0 * x2y2) - 24.0 * (x2z2 + y2z2) + 8.0 * z4) * S[7];
  a[16] = (4.0 * xz3 - 3.0 * x3z - 3.0 * xy2z) * S[8];
  a[17] = (4.0 * yz3 - 3.0 * y3z - 3.0 * x2yz) * S[8];
  // Equals (x2 - y2)(6 z2 - x2 - y2); the next function is 2xy times the same bracket and so
  // shares S[9].
  a[18] = (6.0 * x2z2 - 6.0 * y2z2 - x4 + y4) * S[9];
  a[19] = (12.0 * xyz2 - 2.0 * x3y - 2.0 * xy3) * S[9];
  a[20] = (x3z - 3.0 * xy2z) * S[10];
  a[21] = (3.0 * x2yz - y3z) * S[10];
  a[22] = (x4 + y4 - 6.0 * x2y2) * S[11];
  a[23] = (4.0 * x3y - 4.0 * xy3) * S[11];
}

// w is assigned but e is only added to, so the caller must zero e for each operator.
void mulpol(const Atoms& atoms, const Parame& parame, Hklpro& hklpro, int i, const Monomials& v,
            const std::array<double, 7>& F, double& w, double& e) {
  const int order = std::min(atoms.npol(i), lmax);
  if (order < 0) {
    w = 0.0;
    return;
  }
  w = parame.pa(i, 1) * F[1] + parame.pa(i, 2) * F[2];
  if (order == 0) return;
  angular(atoms, hklpro, i, v);
  for (int l = 1; l <= order; ++l) {
    double vl = 0.0;
    // Population columns 1 and 2 are the monopoles, so order l starts at l * l + 2: l = 2 pairs
    // columns 6..10 with anglm 3..7.
    for (int m = 0; m <= 2 * l; ++m) vl += parame.pa(i, l * l + 2 + m) * hklpro.anglm[std::size_t(l * l + m - 1)];
    if (l % 2 == 1)
      e += F[std::size_t(l + 2)] * vl;
    else
      w += F[std::size_t(l + 2)] * vl;
  }
}

}  // namespace vq::refine
