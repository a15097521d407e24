// The source function (Bader and Gatti, Chem. Phys. Lett. 287, 233 (1998)):
// the density at a reference point r0 is the integral over all space of the
// local source LS(r; r0) = -(1/4 pi) Laplacian(rho)(r) / |r - r0|.  The
// SOURCE instruction defines reference points and evaluates LS at a point,
// along lines and on 2D and 3D grids; the basin integration integrates it
// over atomic basins (localsourcefunction) and prints the summary.
//
// For the electrostatic potential the local source is -rho(r) / (4 pi
// |r - r0|) in every form (points, lines, grids and basins): its integral is
// the electronic potential at r0 over 4 pi, the nuclei being point sources.
#pragma once

#include <array>
#include <string>

#include "properties/eval/eval.hpp"

namespace vq::props {

// The property code the local source of property `code` (3 RHO, 35 ESP) is
// formed from: the Laplacian (8) for RHO, the density (3) for ESP.
int source_code(int code);

// SOURCE REFPOINT, POINT, LINE, MAP or CUBE on the current parsed line, for
// the current property (code and 8-character name).  A property other than
// RHO and ESP stops the program.
void do_source(Eval& ev, int code, const std::string& name);

// LS of property `code` (3 or 35) at the point (Angstrom) for every
// reference point: rows 1..nref of ev.sf.source, columns total, core,
// valence.  Sets the source switch for the evaluation and clears it again.
void localsourcefunction(Eval& ev, const std::array<double, 3>& point, int code);

// Storage of the basin integrals: theintsf (nbasin, nref, 4), theintlagr
// (nbasin).  Stops with "Fatal memory allocation for Source Function".
void allocatesource(SourceFunction& sf, int nbasin, int nref);

// The summary of the integrated source function on `unit` under `title`;
// the basins are the selected atoms (selectatoms) in selection order.
void sourcesummary(const Eval& ev, int unit, const std::string& title);

// Value of property `code` at the point by the density model's value routine
// (gradient and Hessian evaluated and discarded; the potential for ESP).
double get_propval(density::Model& m, int code, double x, double y, double z);

}  // namespace vq::props
