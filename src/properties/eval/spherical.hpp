// Real spherical-tensor components of traceless Cartesian moments, in the
// convention of Stone (The Theory of Intermolecular Forces, 1996, Appendix
// B): order l0, l1c, l1s, l2c, l2s, ...; e.g. Q22c = (Theta_xx -
// Theta_yy)/sqrt 3.
#pragma once

#include <array>

#include "density/tensors.hpp"
#include "properties/eval/moments.hpp"

namespace vq::props {

// Dipole (x, y, z) to (z, x, y).
void car1sphe(const std::array<double, 3>& d, std::array<double, 3>& out);
void car2sphe(const density::Tensor2& t, std::array<double, 5>& out);
void car3sphe(const density::Tensor3& t, std::array<double, 7>& out);
void car4sphe(const density::Tensor4& t, std::array<double, 9>& out);

// All four ranks of traceless moments at once.
struct SphericalSet {
  std::array<double, 3> d{};
  std::array<double, 5> q{};
  std::array<double, 7> o{};
  std::array<double, 9> h{};
};
SphericalSet to_spherical(const CartMoments& c);

}  // namespace vq::props
