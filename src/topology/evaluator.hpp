// The point evaluator: the function the topology analyses (the model
// density, the independent-atom density, the electrostatic potential of the
// model, or the density interpolated from a grid) and its partial
// derivatives at a list of points of the periodic crystal, in atomic units.
//
// The values of one point are the derivatives d^(a+b+c) f / dx^a dy^b dz^c
// with a + b + c <= n, in descending lexicographic order of (a, b, c), so the
// function itself comes last: 1, 4, 10, 20 or 35 values for n = 0..4.  Third
// and fourth derivatives of the density are finite differences (step DX of
// MPAR) of the analytic second derivatives.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vq::density {
struct Model;
}

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// What the evaluator changes while it works, for one thread: the model it
// evaluates with (the atom-density routines keep scratch values in it and
// the cut-off test marks its atoms, so every thread needs a model of its
// own), the count of points, and, for a caller that follows paths, the
// atoms near the last stretch of the path.
struct PointEval {
  explicit PointEval(density::Model& m, bool follow = false) : model(&m), follow(follow) {}

  density::Model* model;
  long evaluations = 0;
  // follow: the cut-off test of a point looks only at the atoms within
  // dmax + 2 kMargin of an anchor no farther than kMargin from the point (by
  // the triangle inequality every atom within dmax of the point is among
  // them); a point farther from the anchor becomes the new anchor, tested
  // against every atom.  The atoms found, and their order, are those of the
  // test of every atom.
  static constexpr double kMargin = 0.5;  // Angstrom
  bool follow = false;
  Vec3 anchor{};
  std::vector<int> near;   // ascending; empty before the first anchor
  std::vector<int> atoms;  // the atoms within dmax of the last point
};

// Values per point for derivative order n (0..4).
int block_size(int order);
// Position (0-based) of the derivative (a, b, c) in the block of `order`.
int block_slot(int order, int a, int b, int c);

// Evaluates the points (Cartesian bohr) at the order v.dergr: point i fills
// values[i m .. i m + m - 1], m = block_size(v.dergr).  Each point is first
// moved into the unit cell.
void echgravq(Vqbas& v, std::span<double> values, std::span<const Vec3> points);

// The same with the evaluator state e (its model, its count; v.evaluations
// is left alone).  A thread other than the program's may call it while
// others do, with a model of its own, when the evaluator neither
// interpolates the grid nor writes its debug lines (v is then only read).
void echgravq(Vqbas& v, PointEval& e, std::span<double> values, std::span<const Vec3> points);

// Property `code` of the model's atom-density routine summed over the crystal
// atoms whose mask flag is set, at (x, y, z) Angstrom: e/A^(3+k).
double xyzrho(Vqbas& v, double x, double y, double z, int code);

// The q-th derivative (q = 1..4, any other value taken as 1) of xyzrho along
// the axis dir (1 x, 2 y, 3 z), by central differences of step DX.
double gradrho(Vqbas& v, int q, double x, double y, double z, int dir, int code);

}  // namespace vq::topology
