// CUBE HIRSHF: Hirshfeld weights w = rho_molecule / rho_crystal from two 3D
// grid files of one grid (an isolated molecule and the crystal), written as
// the grid file vq_hrsh.grd; points where w exceeds 1 (the Hirshfeld surface
// is not properly defined there) are listed in vq_hrsh.out.
#pragma once

#include <string_view>

namespace vq::props {

// CUBE HIRSHF <molecular grid file> <crystal grid file> on the current
// parsed line; the two result files are named by the default-name rule with
// the ids (vq_k1_hrsh.grd for the model id k1).  Reports on the screen; a
// failure ends the instruction, not the run.
void do_hirshf(std::string_view cid, std::string_view mid);

}  // namespace vq::props
