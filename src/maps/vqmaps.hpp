// The Fourier map program vqmaps: Fourier maps of the coefficients of vq.fou
// by direct summation on planes and boxes anywhere in the cell.
//
// Steps: set-up (fmsetup), selection and symmetry expansion of the
// coefficients (fmexpand), sort and octant folding (fmsort), summation over
// the plot grid, printing of the sections (fmprint).  They pass their bulk
// data through scratch tapes on fixed channels (fmrun.hpp), all of them
// unnamed files that vanish when the program ends, however it ends.
#pragma once

#include "maps/fmrun.hpp"

namespace vq::vqmaps {

// The program body; returns the exit status.
int run_vqmaps(MapsRun& run);

// Set-up, then the expansion onto a new expansion tape.
void jstart(MapsRun& run);

// Writes vqgrid_2D_MAPS.matrix (one section) or vqgrid_3D_MAPS.matrix: the
// grid origin and the plot axes for the graphics program, once the grid is
// defined; the file is put in place with the map at the end of the run.  A
// file that cannot be opened stops the run naming it.
void wrmatrixfile(const MapsRun& run);

// Opens an unformatted sequential scratch file on unit.
void open_scratch(int unit);

}  // namespace vq::vqmaps
