// In-place mixed-radix Fourier transforms for the residual-density map:
// lengths whose prime factors are 2, 3 and 5, along one axis of a
// multidimensional array, for a whole batch of columns at once, and the
// transform of a Hermitian half spectrum to real values.
//
// Complex values are adjacent (real, imaginary) pairs of doubles.  The
// transforms are unnormalised with the kernel exp(-2 pi i p q / n), results in
// natural order.  Decimation in frequency (radix 2, 3, 4 and 5 passes, the
// factor plan of srfp) followed by the digit-reversal permutation.
#pragma once

#include <vector>

namespace vq::maps::rsd {

// Where the sequences of a batch lie, counted in reals: a sequence starts at
// every offset i + j with i = 0, step1, 2 step1, ... below extent1 and
// j = 0, step2, ... below extent2; its successive points are dist reals
// apart.
struct FftDims {
  long extent1 = 1;
  long dist = 2;
  long step1 = 1;
  long extent2 = 1;
  long step2 = 1;
};

// The factor plan of a length: the radices of the passes in order (a 1 is a
// radix-2 pass merged into the radix-4 pass after it), the square factors
// in order of finding and the product of the unpaired ones.
struct FactorPlan {
  std::vector<int> factors;
  std::vector<int> squares;
  int unpaired_product = 1;
};

// Factors n into primes up to max_prime (merging pairs of 2 into 4 when
// max_radix is 4).  A prime factor above max_prime is a vq::Error.
FactorPlan srfp(int n, int max_prime = 5, int max_radix = 4);

// Replaces every sequence x(0..n-1) of the batch by
// X(q) = sum_p x(p) exp(-2 pi i p q / n).
void cmplft(double* data, int n, const FftDims& d);

// Input per sequence: the half spectrum G(0..n-1) of a real sequence of
// length 2n, slot 0 holding G(0) in its real and G(n) in its imaginary part.
// Output: x(t) = sum over l = 0..2n-1 of G(l) exp(-2 pi i l t / 2n), with
// G(2n - l) = conj G(l), x(2m) in the real and x(2m+1) in the imaginary part
// of slot m.
void hermft(double* data, int n, const FftDims& d);

}  // namespace vq::maps::rsd
