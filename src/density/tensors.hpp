// Cartesian moment tensors: completion of symmetric tensors from their
// sorted-index elements, traceless forms of the second-, third- and
// fourth-rank moments (Buckingham's definitions, Adv. Chem. Phys. 12, 107
// (1967)), and the length of a 3-vector.
//
// Tensors are column-major arrays (first index fastest): q(3,3) = 9,
// o(3,3,3) = 27 and h(3,3,3,3) = 81 doubles.
#pragma once

#include <array>

namespace vq::density {

using Tensor2 = std::array<double, 9>;
using Tensor3 = std::array<double, 27>;
using Tensor4 = std::array<double, 81>;

// b[0..n-1] = a[0..n-1] sorted ascending.
void permute(int n, const int* a, int* b);

// Every element whose indices are not in non-decreasing order takes the
// value of the element with the same indices sorted.
void comp3tens(Tensor3& t);
void comp4tens(Tensor4& t);
// Lower triangle from the upper one.
void comp2tens(Tensor2& q);

// Traceless forms, in place; n is not read.  Only the sorted-index (upper
// triangle) elements of the input are used.
void rm2trace(int n, Tensor2& q);
void rm3trace(int n, Tensor3& o);
void rm4trace(int n, Tensor4& h);

double rlen(const std::array<double, 3>& v);

}  // namespace vq::density
