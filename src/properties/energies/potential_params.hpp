// The published parameter sets of the atom-atom potentials, one row per
// element or element pair (generated: potential_params.cpp).
#pragma once

#include <array>

namespace vq::energ {

// Per element (z; 120 is the polar-hydrogen row): repulsion b and c,
// dispersion a.
struct ElementParams {
  int z;
  double b, c, a;
};

// Per element pair (smaller z first): C6 and C12.
struct LennardJonesPair {
  int za, zb;
  double c6, c12;
};

// One term a/R^b + c/R^d of a pairwise fit.
struct PairTerm {
  float a;
  int b;
  float c;
  int d;
};

// Per element pair (smaller z first): repulsion, dispersion, induction.
struct PairwiseFit {
  int za, zb;
  std::array<PairTerm, 3> term;
};

extern const std::array<ElementParams, 15> kSpackman;
extern const std::array<ElementParams, 5> kWilliamsCox;
extern const std::array<LennardJonesPair, 10> kLennardJones;
extern const std::array<PairwiseFit, 10> kPairwise;

// The hydrogen-bond pairs H...N and H...O of the Lennard-Jones form.
inline constexpr double kHbondC12 = 316184.88;
inline constexpr double kHbondC10 = 99788.4;

}  // namespace vq::energ
