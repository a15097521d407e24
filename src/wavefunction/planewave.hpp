// The structure-factor integrand of vqwnum: the molecular density times the
// plane waves exp(2 pi i h.x) of every reflection at a point, the plane waves
// built from the powers of exp(2 pi i x_k) along each axis rather than one
// sine and cosine per reflection.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/geometry.hpp"
#include "wavefunction/promolecule.hpp"
#include "wavefunction/quadrature.hpp"
#include "wavefunction/reflist.hpp"

namespace vq::wave {

class PlaneWaves {
public:
  explicit PlaneWaves(const std::vector<Hkl>& hkl);

  std::size_t size() const { return n_; }

  // For fractional coordinates x and the weight c: acc[j] += c cos(2 pi h_j.x)
  // and acc[size() + j] += c sin(2 pi h_j.x), j = 0 .. size()-1.
  void add(const Vec3& x, double c, std::span<double> acc);

private:
  // Reflections j0 .. j0+count-1 of the list: one h and k, l = l0, l0+1, ...
  struct Run {
    int h = 0, k = 0, l0 = 0, count = 0;
    std::size_t j0 = 0;
  };
  // exp(2 pi i n x) for n = lo .. hi of one axis (lo <= 0 <= hi).
  struct AxisTable {
    int lo = 0, hi = 0;
    std::vector<double> re, im;
    void fill(double x);
  };

  std::size_t n_ = 0;
  std::vector<Run> runs_;
  std::array<AxisTable, 3> axes_;
};

// rhosf: the molecular density (ato code 6) times the plane waves of the
// reflections, at a Cartesian point in bohr; rinv turns it into fractional
// coordinates.  2 x nref components: the real parts, then the imaginary.
class StructureFactorIntegrand : public Integrand {
public:
  StructureFactorIntegrand(PointEvaluator& ato, const Mat3& rinv, const std::vector<Hkl>& hkl)
      : ato_(ato), rinv_(rinv), waves_(hkl) {}
  void add(const Vec3& p, double weight, std::span<double> acc) override;

private:
  PointEvaluator& ato_;
  Mat3 rinv_;
  PlaneWaves waves_;
};

}  // namespace vq::wave
