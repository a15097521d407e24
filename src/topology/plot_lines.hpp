// The plot instructions of the VQBAS section: PL2D (plane maps), PL3D
// (three-dimensional grids), VZ3D (the grid of atomic basins from ray files)
// and MAPOUT (plane maps drawn as HP-GL and EPS files).  Each line and the
// lines that belong to it are read into the plot records and the work is
// done at once.
#pragma once

namespace vq::topology {

struct Vqbas;
class SectionReader;

// Runs the instruction of the line just read (the parsed line of the
// master file) when its first word is PL2D, PL3D, VZ3D or MAPOUT, reading
// the lines that belong to it from `in`; returns false, doing nothing, for
// any other line.
bool plot_line(Vqbas& v, SectionReader& in);

}  // namespace vq::topology
