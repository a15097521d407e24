// The bubble search: critical points of one signature in a spherical shell
// around an atom (typically the valence-shell charge concentrations, maxima
// of the negative Laplacian), from the points of a cubic grid over the shell
// whose Hessian already has that signature.  The property is analysed
// negated.  Accepted points go to the listing and to the PLATON file
// vq_bubble.spf.
#pragma once

#include <array>

#include "properties/eval/point.hpp"

namespace vq::topo {

using props::Mat3;
using props::Vec3;

// r1, r2, signature and wanted are corrected in place (radii 0 or less
// become 0.1 and 1.0; a signature other than -3, -1, 1, 3 becomes 3; wanted
// is clamped to 0..20, 0 asking for the standard search).  npoints: the
// running point number of the PLATON file (unit kBubbleUnit).
void cp_bubble(props::Eval& ev, const Vec3& atom, double& r1, double& r2, int& signature, int& wanted, int iprop,
               int& npoints);

// Newton search on the negated property from x with explicit inversion of
// the Hessian (the step limited to 1 component by component as it is
// summed); iflag becomes 1 when it fails (singular Hessian or no
// convergence within maxit steps).
void fignewton(props::Eval& ev, Vec3& x, double tol, int& iflag, int iprop, int maxit);

// The inverse of a 3 x 3 matrix through its LU factors (LAPACK dgetrf,
// dgetri) and the reciprocal condition number in the 1-norm (dgecon); 0 for
// an exactly singular matrix, whose inverse is then not formed.
double lu_inverse(const Mat3& a, Mat3& inverse);

// Value, gradient (central differences) and Hessian (central differences of
// the gradient, both halves of the off-diagonal filled) of a property,
// negated for property 8.
void numderv_1(props::Eval& ev, const Vec3& x, double& f, Vec3& g, Mat3& h, int iprop);

}  // namespace vq::topo
