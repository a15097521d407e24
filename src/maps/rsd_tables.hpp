// The final tables of the peak search and the character plots of a cluster
// on its least-squares plane.
#pragma once

#include <array>

#include "maps/rsd_peaks.hpp"

namespace vq::maps::rsd {

// The interpreted peak list, the entries per cluster, interpeak distances,
// bond angles, contacts between asymmetric units, entries on symmetry
// elements and clusters joined to themselves.
void bongle(SearchState& st);

// Plots of the current cluster (8 entries or more) projected on the
// principal axes of its Cartesian coordinates.
void pictur(SearchState& st);

// Jacobi diagonalisation of a symmetric 3 x 3 matrix (overwritten: its
// diagonal holds the eigenvalues): eigenvectors as columns of v, order the
// indices (0-based) of the largest, middle and smallest eigenvalue, a
// right-handed set.  False, with nothing done, for a matrix without a
// positive diagonal element (the peaks of the cluster coincide).
bool eigens(Mat3& a, Mat3& v, std::array<int, 3>& order);

}  // namespace vq::maps::rsd
