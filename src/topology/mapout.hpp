// MAPOUT: the files of a plane map (the information file, the SURFER grids,
// the path files of the molecular graph and trajectories) drawn as an HP-GL
// plot and an Encapsulated PostScript page: contours of the function or of
// the difference of two, the nuclei near the plane, the paths, the frame and
// a strip with the title and the plot's dimensions.
#pragma once

#include <string>

namespace vq::topology {

struct Vqbas;

// mode 1: the difference of the grids of label1 and label2; mode 0: one
// file.  function: RHOO 1, LAPP 2, LAPM 3, GRHO 4, TRAJGRAD 5, MOLGRAPH 6,
// TRAJMOLG 7, RHOOMOLG 8, LAPPMOLG 9, LAPMMOLG 10.
void mapout(Vqbas& v, int mode, int function, const std::string& label1, const std::string& label2);

// The plot type of a function in a mode (the index of the function name),
// -1 for a pair that cannot be drawn.
int plot_type(int mode, int function);

}  // namespace vq::topology
