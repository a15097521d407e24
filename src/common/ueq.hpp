// The equivalent isotropic displacement parameter of an anisotropic atom and
// its standard uncertainty, shared by the refinement CIF and the geometry
// program so that both write the same figure for the same model.
//
// U_eq = (1/3) sum_ij U^ij a*_i a*_j (a_i . a_j) (Fischer & Tillmanns, Acta
// Cryst. C44 (1988) 775-776), linear in U11 U22 U33 U12 U13 U23; its variance
// is c^t C c for the coefficient vector c and the covariance C of the six U.
#pragma once

#include <array>

namespace vq {

// U11 U22 U33 U12 U13 U23.
using Usix = std::array<double, 6>;
// Covariances of the six U of one atom (0 where a U is not refined).
using UCovariance = std::array<std::array<double, 6>, 6>;

// The coefficients of U11 .. U23 in U_eq, from the cell lengths a, b, c,
// the cosines of alpha, beta, gamma and the reciprocal lengths a*, b*, c*.
Usix ueq_coefficients(const std::array<double, 3>& length, const std::array<double, 3>& cosine,
                      const std::array<double, 3>& reciprocal);

// An s.u. of U_eq at most this is none: the parameter file keeps the U to
// six decimals.
inline constexpr double ueq_no_su = 0.000001;

struct Ueq {
  double value = 0.0;
  double su = 0.0;  // 0 when no U is refined, or it is at most ueq_no_su
};

Ueq ueq(const Usix& coefficients, const Usix& u, const UCovariance& covariance);

}  // namespace vq
