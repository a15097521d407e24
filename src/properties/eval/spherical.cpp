// Cartesian to spherical moments.
#include "properties/eval/spherical.hpp"

#include "properties/eval/moments.hpp"

namespace vq::props {

void car1sphe(const std::array<double, 3>& d, std::array<double, 3>& out) { out = {d[2], d[0], d[1]}; }

void car2sphe(const density::Tensor2& t, std::array<double, 5>& out) {
  // Each component is read from one representative element, so the tensor must be symmetric and
  // traceless already. With xx = 1, yy = -1 and the rest 0, the fourth component is 2/sqrt 3 =
  // 1.1547.
  constexpr double c = 1.1547005383792515, s = 0.5773502691896257;  // 2/sqrt 3, 1/sqrt 3
  out = {at2(t, 2, 2), c * at2(t, 0, 2), c * at2(t, 1, 2), s * (at2(t, 0, 0) - at2(t, 1, 1)), c * at2(t, 0, 1)};
}

void car3sphe(const density::Tensor3& t, std::array<double, 7>& out) {
  // In order sqrt(3/2), sqrt(3/5), 2 sqrt(3/5) and sqrt(1/10). The output runs from m = 0 upwards,
  // cosine before sine.
  constexpr double r32 = 1.224744871391589, r35 = 0.7745966692414834, r35x2 = 1.5491933384829668,
                   r10 = 0.31622776601683794;
  out = {at3(t, 2, 2, 2),
         r32 * at3(t, 0, 2, 2),
         r32 * at3(t, 1, 2, 2),
         r35 * (at3(t, 0, 0, 2) - at3(t, 1, 1, 2)),
         r35x2 * at3(t, 0, 1, 2),
         r10 * (at3(t, 0, 0, 0) - 3.0 * at3(t, 0, 1, 1)),
         r10 * (3.0 * at3(t, 0, 0, 1) - at3(t, 1, 1, 1))};
}

void car4sphe(const density::Tensor4& t, std::array<double, 9>& out) {
  // In order sqrt(8/5), 2/sqrt 5, 4/sqrt 5, sqrt(8/35), 1/sqrt 35 and 4/sqrt 35.
  constexpr double r85 = 1.2649110640673518, t5 = 0.8944271909999159, f5 = 1.7888543819998317,
                   r835 = 0.47809144373375745, r35 = 0.1690308509457033, f35 = 0.6761234037828132;
  // The zzzz element alone gives the m = 0 component, which holds only because the trace has been
  // removed.
  out = {at4(t, 2, 2, 2, 2),
         r85 * at4(t, 0, 2, 2, 2),
         r85 * at4(t, 1, 2, 2, 2),
         t5 * (at4(t, 0, 0, 2, 2) - at4(t, 1, 1, 2, 2)),
         f5 * at4(t, 0, 1, 2, 2),
         r835 * (at4(t, 0, 0, 0, 2) - 3.0 * at4(t, 0, 1, 1, 2)),
         r835 * (3.0 * at4(t, 0, 0, 1, 2) - at4(t, 1, 1, 1, 2)),
         r35 * (at4(t, 0, 0, 0, 0) - 6.0 * at4(t, 0, 0, 1, 1) + at4(t, 1, 1, 1, 1)),
         f35 * (at4(t, 0, 0, 0, 1) - at4(t, 0, 1, 1, 1))};
}

}  // namespace vq::props

namespace vq::props {

// Applies no trace removal of its own, so c must hold traceless moments.
SphericalSet to_spherical(const CartMoments& c) {
  SphericalSet s;
  car1sphe(c.mu, s.d);
  car2sphe(c.theta, s.q);
  car3sphe(c.omega, s.o);
  car4sphe(c.hex, s.h);
  return s;
}

}  // namespace vq::props
