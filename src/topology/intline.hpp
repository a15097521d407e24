// The interaction line between two points (as a rule two nuclei): the curve
// from A to B along which the density gradient is everywhere tangent,
// written as the straight segment plus a sine series of 20 terms in each of
// two perpendicular directions whose coefficients are fitted by Newton's
// method (Cioslowski's analytic determination of atomic interaction lines,
// J. Phys. Chem. 94 (1990) 5496), and the critical points on it.
#pragma once

#include <array>
#include <vector>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// The two unit vectors perpendicular to d and to each other that carry the
// displacements of the line; d along one axis gives the two other axes.
std::array<Vec3, 2> line_frame(const Vec3& d);

// parequ: fits the line from a to b (the evaluator at order 2) and searches
// the density's critical points where the derivative along it changes sign
// (Newton-Raphson, maxstep steps).  points receives them in order from a;
// length the line's length (bohr).  found is set to 1 when at least one was
// located and is otherwise left; count and length are set only once the
// fitted line has been scanned (count 0 when none was located).
void parequ(Vqbas& v, const Vec3& a, const Vec3& b, int& found, int maxstep, int& count, int debug,
            std::vector<Vec3>& points, double& length);

}  // namespace vq::topology
