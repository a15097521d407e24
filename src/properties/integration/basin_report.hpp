// The report of the topological atoms: from an atom's integrated basin
// vector its population, charge, energies, forces, radial expectation
// values, dipole and charge centroid, Shannon entropy and volumes, its
// moments stored and listed in three frames and its source-function
// integrals; after the last atom the fragment totals and moments.
#pragma once

#include <span>

#include "properties/eval/eval.hpp"
#include "properties/integration/moment_tensors.hpp"

namespace vq::integ {

// The running sums over the atoms of one run.
struct BasinTotals {
  double population = 0.0;
  double charge = 0.0;
};

// Atom a, k-th of the selection, with its integrated vector (400 values,
// atomic units) for property prop (3 RHO, 35 ESP): the moment records, the
// listing and the screen line, the source-function tables, then the CPU
// time of the integration (since the last lap of vqtime) beside the ray
// time.
void basin_report(props::Eval& ev, int a, int k, int prop, std::span<const double> v, const Mat3& rot,
                  double ray_seconds, BasinTotals& totals);

// After the last atom: the fragment's population and charge, the
// source-function summary, the fragment moments and the moment files.
void basin_fragment_report(props::Eval& ev, int prop, const BasinTotals& totals, FragmentMoments& moments,
                           const Mat3& rot);

}  // namespace vq::integ
