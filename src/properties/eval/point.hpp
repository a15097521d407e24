// Properties at a point: the POINT instruction (value, gradient, Hessian and
// its eigen-analysis), the rows of the bond-path profile file, and the
// finite-difference derivatives used wherever analytic ones are switched off.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "density/misc.hpp"
#include "properties/eval/eval.hpp"

namespace vq::props {

using density::Mat3;  // column-major 3 x 3
using density::Vec3;

// Results of one evaluation at a point.
struct PointResult {
  double value = 0.0;
  Vec3 grad{};
  Mat3 hess{};    // on return of do_point: the eigenvectors as columns
  Vec3 eigen{};   // ascending
  double laplacian = 0.0;
  double ellipticity = 0.0;
};

// The units of a POINT block for a property code, the derivative labels as
// the block prints them: "value e/A^3, Gradient e/A^4, Hessian, Laplacian
// and eigenvalues e/A^5".  POINT lists Angstrom-based units always.
std::string point_units(int code, const std::string& glab, const std::string& hlab);

// POINT (mode -1) and the profile rows (mode 1: first curve of a bond path,
// 2: second).  Evaluates property iprop at `point`; EF and EFG (36, 37) are
// evaluated as the field and field gradient of the ESP and iprop is given
// back unchanged.  print 1 writes the listing block; modes 1 and 2 write one
// row "(3F12.4,F16.4)" to profile_unit: the signed distance from `ref`
// (negative on the first curve), the ellipticity, the value and the
// Laplacian.
PointResult do_point(Eval& ev, int& iprop, int mode, const Vec3& point, const Vec3& ref, int print,
                     int profile_unit = 0);

// Value, gradient and Hessian of f by central differences with step h: the
// eight-point stencils of the first and second derivatives along each axis
// and the product of two seven-point first-derivative stencils for the mixed
// ones (133 evaluations).
using ScalarField = std::function<double(double, double, double)>;
void numderf(const ScalarField& f, double h, const Vec3& p, double& value, Vec3& grad, Mat3& hess);
// The same for property `code` of the model with the step DX.
void numderf(Eval& ev, const Vec3& p, double& value, Vec3& grad, Mat3& hess, int code);

// Values on an 11 x 11 grid of offsets (i, j) = -5..5: grid[(i + 5) + 11 (j + 5)].
using Grid11 = std::array<double, 121>;
// One mixed second derivative times 3600 h^2: formula 2 from the seven-point
// central stencils, 1 and 3 from the six-point one-sided stencils towards
// the (+, +) and the (-, -) corner.  Another formula stops the program.
double rnumer(int formula, const Grid11& grid);

// Gradient component k (1..3) of property `code` by a central difference
// with step DX; 0 for another k.
double gradrho(Eval& ev, double x, double y, double z, int k, int code);

// Eigenvalues (ascending) of the symmetric h; h returns the eigenvectors as
// columns.  A failure of the eigen-solver stops the program.
void diagonalize(Mat3& h, Vec3& ev);

// Position of the real harmonic (l, m) in the order (0,0), (1,0), (1,1),
// (1,-1), (2,0), ...
int num(int l, int m);
// Removes '(', ')' and '_' from a non-blank label that holds '(' or '_'.
void rmbrk(std::string& s);
// Listing of the analytic first, second and mixed derivatives of the real
// harmonics l = 1..4 beside central differences with step DX.
void dtest(Eval& ev, double x, double y, double z);

}  // namespace vq::props
