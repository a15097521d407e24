// Planarity of a group of atoms: the root-mean-square distance of the atoms
// from their least-squares plane against a tolerance.
#pragma once

#include <vector>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Mode 2 tests a ring with the ring tolerance, any other mode a group of
// atoms with the group tolerance; print 1 lists the test in the log.
// Returns 1 when planar, else 0.
int planarity(const Nefa& nf, int print, const std::vector<int>& atoms, int mode);

// The deviation sigma of the points from their least-squares plane: the
// root of the summed squared distances over k - 3 (k = 3: not divided).
double plane_sigma(const std::vector<Vec3>& points, std::array<double, 4>* plane = nullptr,
                   std::vector<double>* distances = nullptr);

}  // namespace vq::nefa
