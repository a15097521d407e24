// Analytic Fourier transforms of products of Cartesian Gaussian primitives:
// the density matrix over primitives and the structure factor
// F(S) = integral of rho(r) exp(i S.r) dr of a Gaussian-type wavefunction.
//
// For primitives (x-Ax)^lA ... exp(-alpha |r-A|^2) and (x-Bx)^lB ...
// exp(-beta |r-B|^2) the Gaussian product theorem gives one Gaussian of
// exponent p = alpha + beta at P = (alpha A + beta B)/p times
// exp(-alpha beta |A-B|^2 / p); each Cartesian factor is then a polynomial
// times a Gaussian, whose transform is a sum of moments of a normal
// distribution with the complex mean P + i S/(2p) (Obara-Saika style
// separable integrals).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "common/geometry.hpp"
#include "wavefunction/wfn.hpp"

namespace vq::wave {

using Complex = std::complex<double>;

// n! / (k! (n-k)!); 1 for n = k = 0.
double binom(int n, int k);

// The coefficient of x^j in (x + a)^la (x + b)^lb (0^0 = 1).
double fj(int j, int la, int lb, double a, double b);

// The j-th moment of a normal distribution of mean (c + i d)/p and variance
// 1/(2p).
Complex g(int j, double p, Complex cd);

// The transform of one primitive pair about its product centre: with the
// phase exp(i S.P) it is the integral of the pair's product times
// exp(i S.r).  ab2 receives |A - B|^2.
Complex ft(double& ab2, double alpha, double beta, int la, int lb, int ma, int mb, int na, int nb, const Vec3& s,
           const Vec3& a, const Vec3& b);

// The density matrix over primitives, upper triangle packed row by row:
// P_ij = sum over orbitals with an occupation above 0 of n c_i c_j, doubled
// for i != j (so that the triangle sums over all ordered pairs).
std::vector<double> pmol(const Wavefunction& w);

// The pairs left out of the sum together change no structure factor by more
// than this (electrons): each pair's bound on |P_ij T_ij(S)| for every S
// (pair_bound) is summed from the smallest up, and the pairs within the sum
// are dropped.  A tenth of the last digit of the table (F to 1e-6).
inline constexpr double dropped_pairs_bound = 1.0e-7;

// A bound on |T(S)|, for every S, of the transform of the pair of
// primitives (x-Ax)^la ... exp(-alpha |r-A|^2) and (x-Bx)^lb ...
// exp(-beta |r-B|^2): the integral of |product| (Cauchy-Schwarz on each axis
// against the Gaussian product), (pi/p)^1.5 exp(-alpha beta |A-B|^2 / p)
// times the square root of the mean of each axis's squared polynomial.
double pair_bound(double alpha, double beta, const std::array<int, 3>& la, const std::array<int, 3>& lb,
                  const Vec3& a, const Vec3& b);

// The primitive pairs of a wavefunction ready for the transform of many
// reflections: pairs of the same two shells (centre and exponent) share the
// Gaussian product, its damping, its phase and, per axis, the transforms of
// (x-Ax)^i (x-Bx)^j for all powers of the shells (moments about A, then
// (x-B) = (x-A) + (A-B) for the powers of the second primitive); each pair
// keeps its density-matrix entry and its powers.  Pairs whose bounds together
// stay within dropped_pairs_bound are left out.
class PairSum {
public:
  PairSum(const Wavefunction& w, const std::vector<double>& pij);

  // F(S) for the scattering vector S (reciprocal bohr) with the molecule in
  // the orientation whose inverse turns S into S' inside the pair transforms.
  Complex fhkl(const Vec3& s, const Vec3& s_rotated) const;

  // The same for the reflection h of a cell whose fractional coordinates are
  // uinv r (S = 2 pi h.uinv): after prepare_phases for a box of indices that
  // holds h, the phases exp(2 pi i h.x) of the product centres come from
  // tables of exp(2 pi i h x), exp(2 pi i k y) and exp(2 pi i l z).
  void prepare_phases(const Mat3& uinv, const std::array<int, 3>& lo, const std::array<int, 3>& hi);
  Complex fhkl(const std::array<int, 3>& h, const Vec3& s, const Vec3& s_rotated) const;

  std::size_t pairs() const { return entries_.size(); }
  // The sum of the bounds of the pairs left out (electrons).
  double dropped() const { return dropped_; }
  std::size_t groups() const { return groups_.size(); }

private:
  // Pairs of one shell pair: primitives of the first shell at A, of the
  // second at B, with the powers of each axis at most amax and bmax.
  struct Group {
    double p = 0.0;
    std::size_t ip = 0;   // index of p among the distinct exponent sums
    Vec3 centre{};        // P
    Vec3 ab{};            // A - B
    Vec3 a{};             // A
    double factor = 0.0;  // (pi/p)^1.5 exp(-alpha beta |A-B|^2 / p)
    std::array<int, 3> amax{}, bmax{};
    std::size_t first = 0, last = 0;  // entries
  };
  struct Entry {
    double weight = 0.0;             // P_ij
    std::array<std::uint8_t, 6> pw{};  // powers of x, y, z: first primitive, second primitive
  };
  // The sum with the phase of group g given by phase(g).
  template <class Phase>
  Complex sum(const Vec3& s_rotated, const Phase& phase) const;

  std::vector<Group> groups_;
  std::vector<Entry> entries_;
  std::vector<double> distinct_p_;
  double dropped_ = 0.0;
  // Phase tables: per group the rows of exp(2 pi i n x) for n in lo..hi of
  // each axis, one after the other.
  std::array<int, 3> lo_{}, hi_{};
  std::size_t row_ = 0;
  std::vector<Complex> phases_;
};

}  // namespace vq::wave
