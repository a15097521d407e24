// Vector plots of the electric field (EF) and the density gradient (GRADRHO)
// over a MAP or CUBE grid, written in the Plotmtv data format (vq_ef.dat,
// vq_gradrho.dat): the vectors, the atoms in the plot range with labels and
// bonds, and optionally the molecular dipole as an arrow.  VECPLOT sets the
// drawing options (model.vplot) for the rest of the run.
#pragma once

#include <span>
#include <string>

#include "properties/eval/grid.hpp"

namespace vq::props {

// VECPLOT on the current parsed line.
void dcodevecplot(density::Model& m);

// The vector plot of property `code` (36 EF or 43 GRADRHO) on grid g;
// coord: the grid-frame coordinates of the model's atoms.  Fills values
// with the vector lengths (0 at points left out near nuclei) and returns
// their range with the plot range (-L/2..L/2 per axis) as minmax.
GridRange vectorplot(density::Model& m, const GridFrame& g, std::span<const Vec3> coord, int code,
                     const std::string& name, const std::string& lname, std::span<double> values);

}  // namespace vq::props
