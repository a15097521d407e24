// Lebedev-Laikov quadrature on the unit sphere: the 32 published grids of 6
// to 5810 points (algebraic degree 3 to 131), built from their octahedral
// orbits, and the selector that rounds a requested size up to a grid.
//
// sum over the points of w f(x, y, z) approximates the mean of f over the
// sphere (the weights sum to 1); multiply by 4 pi for the integral.  The
// orbit parameters are generated from the published tables by
// tools/integration/gen_lebedev.py (lebedev_table.cpp).  No model state:
// this header and its library (vqquadrules) stand on the common library alone.
#pragma once

#include <array>
#include <vector>

namespace vq::integ {

struct SpherePoint {
  double x, y, z, w;
};
using AngularGrid = std::vector<SpherePoint>;

// The grid sizes in ascending order.
inline constexpr std::array<int, 32> lebedev_sizes = {6,    14,   26,   38,   50,   74,   86,   110,
                                                      146,  170,  194,  230,  266,  302,  350,  434,
                                                      590,  770,  974,  1202, 1454, 1730, 2030, 2354,
                                                      2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810};
inline constexpr int lebedev_max_points = 5810;

// Appends one octahedral orbit to g, every point with weight v:
//   code 1  (+-1, 0, 0) and permutations, 6 points
//   code 2  (0, +-s, +-s), s = sqrt(1/2), and permutations, 12
//   code 3  (+-t, +-t, +-t), t = sqrt(1/3), 8
//   code 4  (+-a, +-a, +-b), b = sqrt(1 - 2a^2) (returned in b), and permutations, 24
//   code 5  (+-a, +-b, 0), b = sqrt(1 - a^2) (returned in b), and permutations, 24
//   code 6  (+-a, +-b, +-c), c = sqrt(1 - a^2 - b^2), and permutations, 48
// Codes 1 to 3 set a to 1, s or t.  Order: the permutations of the
// generating point in the order of the published generator, for each its
// sign patterns with the sign of x changing fastest, then y, then z.  Any
// other code stops the program ("Gen_Oh: Invalid Code").
void gen_oh(int code, double& a, double& b, double v, AngularGrid& g);

// The grid of exactly npts points (a size of lebedev_sizes; any other size
// stops the program).
AngularGrid ld(int npts);

// The algebraic degree of the grid of npts points (0 when no grid has that size).
int lebedev_degree(int npts);

// Rounds a requested count to the grid size used for it: n <= 0 gives 302;
// otherwise the smallest size not below n, and 5810 for every n above 5294.
void lebedev_check(int& n);

// The selector: n is rounded by lebedev_check (the caller's variable then
// holds the grid size) and the grid of that size is returned.
AngularGrid lebedev(int& n);

// The generated orbit tables (lebedev_table.cpp).
struct LebedevOrbit {
  int code;
  double a, b, v;
};
struct LebedevRule {
  int npts, degree, first, norbits;  // orbits[first .. first + norbits - 1]
};
namespace lebedev_data {
extern const LebedevOrbit orbits[];
extern const LebedevRule rules[32];
}  // namespace lebedev_data

}  // namespace vq::integ
