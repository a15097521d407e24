// The Gram-Charlier probability density of an atom's displacement: the
// harmonic Gaussian times the third- and fourth-order Hermite terms, in
// fractional coordinates (Johnson & Levy, International Tables IV (1974)
// 311; Kuhs, Acta Cryst. A48 (1992) 80).
//
// The parameter file holds U (Angstrom squared, U11 U22 U33 U12 U13 U23),
// C (1000 times the third cumulants, C111 C222 C333 C112 C122 C113 C133 C223
// C233 C123) and D (10000 times the fourth cumulants, in the file order
// 1111 2222 3333 1112 1222 1113 1333 2223 2333 1122 1133 2233 1123 1223
// 1233).  Here D is used in the order 1111 2222 3333 1112 1113 1122 1123
// 1133 1222 1223 1233 1333 2223 2233 2333.
#pragma once

#include <array>

#include "common/geometry.hpp"
#include "common/kuhs.hpp"

namespace vq::thermal {

using Tensor2 = std::array<double, 6>;
using Tensor3 = std::array<double, 10>;
using Tensor4 = std::array<double, 15>;

inline constexpr double two_pi_squared = 19.739208802178716;
inline constexpr double pi_three_halves = 5.568327996831708;

// The probability levels of the statistics (percent) and the density on the
// surface that holds that much of a three-dimensional Gaussian, relative to
// its peak: exp(-r^2/2) with r^2 the chi-square(3) quantile.
inline constexpr std::array<int, 6> level_percent = {50, 60, 70, 80, 90, 99};
inline constexpr std::array<double, 6> level_constant = {0.3063492095599583,  0.2292334230379604,
                                                         0.1600188465096141,  0.09820288551404582,
                                                         0.04390399152120402, 0.0034396497831616067};

// Kuhs' rule (common/kuhs.hpp, shared with the set-up front end).
using vq::kuhs;

// One tensor element scaled into the units of the density: order 2
// 2 pi^2 a*_i a*_j, order 3 a*_i a*_j a*_k, order 4 a*_i a*_j a*_k a*_l
// (axis numbers 1 to 3); any other order gives 0.
double u2c(double value, int order, const Vec3& rl, int i, int j, int k, int l);

// D from the parameter-file order into the working order.
Tensor4 reorder_d(const Tensor4& d);

// Indices (1 to 3) of the working-order elements.
extern const std::array<std::array<int, 3>, 10> c_indices;
extern const std::array<std::array<int, 4>, 15> d_indices;

// beta from U; D into the working order; for a file of revision 4.105 or
// older (0: no stamp) C and D are taken as Uijk and Uijkl tensors and scaled
// into fractional cumulants (the screen says so).
void pdfrejig(const Tensor2& u, Tensor3& c, Tensor4& d, const Vec3& rl, double revision, Tensor2& beta);

// Revisions up to this one hold Uijk and Uijkl tensors.
inline constexpr double old_style_revision = 4.105;

// M = 2 pi^2 beta^-1 and N0 = pi^(3/2) / sqrt(det beta).  False when beta
// is not positive definite.
bool pdfinv(const Tensor2& beta, Mat3& m, double& n0);

// The two Gram-Charlier sums at w = M u (terms switched off left out).
void pdfherm(const Vec3& w, const Mat3& m, const Tensor3& c, const std::array<bool, 10>& cs, bool third,
             const Tensor4& d, const std::array<bool, 15>& ds, bool fourth, double& t3, double& t4);

// The density of one atom at a displacement u (fractional), per unit of
// fractional volume: N0 exp(-t/2) (d2 + T3/6 + T4/24), t = u.M.u; 0 from
// t = 84 on.
struct GcDensity {
  Mat3 m{};
  double n0 = 0.0;
  Tensor3 c{};
  Tensor4 d{};
  std::array<bool, 10> cs{};
  std::array<bool, 15> ds{};
  bool third = false, fourth = false;
  double d2 = 1.0;  // the Gaussian term, 0 when not mapped

  bool anharmonic() const { return third || fourth; }
  double operator()(const Vec3& u) const;
};

}  // namespace vq::thermal
