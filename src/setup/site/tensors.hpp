// Invariant displacement tensors of a site: a generic symmetric tensor of
// rank 2, 3 or 4 rotated by the site's operators and summed, then reduced to
// its unique components and normalised, so that the pattern the site imposes
// shows (zeros, equal and opposite components, fixed ratios).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/geometry.hpp"

namespace vq::site {


// Full tensors, first index fastest: element (i, j, k) at i + 3 j + 9 k.
using Tensor3 = std::array<double, 27>;
using Tensor4 = std::array<double, 81>;

// The generic tensors as full symmetric arrays.
Mat3 generic_tensor2();
Tensor3 generic_tensor3();
Tensor4 generic_tensor4();

// T'(a,b,c) = sum M(a,i) M(b,j) M(c,k) T(i,j,k), and the same for rank 4.
void mult3tensor(const Mat3& m, Tensor3& t);
void mult4tensor(const Mat3& m, Tensor4& t);

// The generic tensors rotated by R (R U R^T for rank 2).
Mat3 rotated2(const Mat3& r);
Tensor3 rotated3(const Mat3& r);
Tensor4 rotated4(const Mat3& r);

// Divides by |first value| when it exceeds 1e-6 and no ratio reaches 100,
// else by the largest absolute value when that exceeds 1e-6.
void normaliseu(std::span<double> v);

// Unique components (sorted index sets) in the program's orders, normalised.
std::array<double, 6> b2u(const Mat3& t);
std::array<double, 10> b3u(const Tensor3& t);
std::array<double, 15> b4u(const Tensor4& t);

// The invariant tensors of a site from the rotations of its operators (the
// identity included), summed and normalised.
struct InvariantTensors {
  std::array<double, 6> u{};
  std::array<double, 10> c{};
  std::array<double, 15> d{};
};
InvariantTensors invariant_tensors(const std::vector<Mat3>& rotations);

}  // namespace vq::site
