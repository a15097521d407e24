// NUCPROP: the electrostatic potential, field and field gradient of the
// model at the nuclei (by the EPFG method), with the eigenvalues, traceless
// form and asymmetry parameter of the field gradient.
#pragma once

#include <array>

#include "properties/eval/eval.hpp"

namespace vq::props {

// code 35 potential, 36 with the field, 37 also the field gradient; the
// instruction line (common().ff) may hold *SELECT with atom numbers, a
// negative number closing a range from the previous one.
void pfgatnuclei(density::Model& m, int code, int io);

// Eigenvalues of the traceless field gradient ordered by magnitude and the
// asymmetry parameter (e1 - e2)/e3; 0 for a vanishing gradient.
struct EfgShape {
  std::array<double, 3> e{};
  double eta = 0.0;
};
EfgShape efg_shape(const std::array<double, 6>& g);  // xx, xy, xz, yy, yz, zz

}  // namespace vq::props
