// Bond paths: the two gradient paths of the density that leave a (3,-1)
// critical point along its positive-curvature eigenvector and end at the
// nuclei it links, traced by an Adams-Bashforth-Moulton integrator of
// dx/ds = grad rho / |grad rho| (tracers 6 and -6) or by fixed steps, with
// their lengths and angles; each path is stored as two curves and the
// critical point as an object of the bond-path buffers.
#pragma once

#include <array>
#include <vector>

#include "properties/eval/point.hpp"
#include "properties/topo/topo.hpp"

namespace vq::topo {

using props::Vec3;

// BPATH atom1 atom2 [m [extra ...]]: the bond path of the critical point
// nearest to the midpoint of the two atoms.
void do_bpath(props::Eval& ev, CurveBuffers& buf);

// The bond path of row icp (a (3,-1) point whose iatcp and jatcp name its
// atoms) with tracer m (6, -6, or the fixed step for any other value);
// extra: the step of the -6 tracer (first value, when given).
void bpathx(props::Eval& ev, CurveBuffers& buf, int m, int icp, const std::vector<double>& extra);

// The tracer numbers of the BPATH and MOLGR lines: 2, the fixed step (0,
// an absent number, is 2), 6 and -6 (the integrators); any other stops the
// line (line_rules.hpp).
inline constexpr double kTracerCodes[] = {0, 2, 6, -6};

// Arc cosine clamped to 0 for c >= 1 and pi for c <= -1.
double yacos(double c);

// The integrator: n predictor-corrector steps of size h along the unit
// density gradient from r[0] (gradient g[0]); r[1..n] and g[1..n] are
// filled.  Orders 1 to 6, Adams-Bashforth predictor and Adams-Moulton
// corrector.
void des(props::Eval& ev, std::vector<Vec3>& r, std::vector<Vec3>& g, double h, int n);

// The Adams-Bashforth (beta(n, k)) and Adams-Moulton (gamma(n), mu(n, k))
// coefficients of order n = 1..9, k-th most recent back value.
struct AdamsCoefficients {
  double beta[9][9];
  double gamma[9];
  double mu[9][9];
};
const AdamsCoefficients& c2bint();

}  // namespace vq::topo
