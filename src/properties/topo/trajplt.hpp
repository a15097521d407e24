// TRAJPLT: gradient paths of the density or of the electrostatic potential
// in a plane given by three points: fans of downhill paths around the
// selected atoms of the plane, the critical points found by Newton searches
// on a grid over it, through every bond critical point the traces of the
// interatomic surface and the bond path, and the atoms.  The picture is
// written as Encapsulated PostScript (rho_traj.ps or esp_traj.ps) and as a
// clear-text Computer Graphics Metafile (ISO/IEC 8632-4; rho_traj.cgm or
// esp_traj.cgm), which the user may edit before converting it.
#pragma once

#include "properties/topo/topo.hpp"

namespace vq::topo {

// The plot frame: its origin O (global, Angstrom), the window sizes, and
// the matrices between plot coordinates (x, y in the window, z the signed
// distance from the plane) and the global frame.
struct PlotFrame {
  Vec3 o{};
  double xsize = 0.0, ysize = 0.0;
  props::Mat3 to_global{};  // columns: the unit X, Y and Z axes of the plot
  props::Mat3 to_plot{};    // its inverse
};

// TRAJPLT on the current parsed line for property prop (3 RHO, 35 ESP).
void dcodetraj(props::Eval& ev, TopoState& st, int prop);

// One plot with the settings of st.traj.
void trajplt(props::Eval& ev, TopoState& st, int prop);

// The frame of the settings (atom points taken afresh from the model; the
// settings keep the origin as stated); listed on `io` when it is not 0.
PlotFrame getcoord(const density::Model& m, const TrajSettings& t, int io);

// dir 0: global point to plot coordinates; else plot to global.
Vec3 tofromplot(int dir, const PlotFrame& f, const Vec3& p);

// Traces one path from the global start in the direction of st.ode.iznak,
// drawing it into the CGM file (cgm) and the PostScript driver, inside the
// window xlow < x <= xhigh, ylow < y <= yhigh; keep: the path stays in the
// plane.  Returns its length (Angstrom).
double tracetrajplt(props::Eval& ev, TopoState& st, const Vec3& start, const PlotFrame& f, int prop, int cgm,
                    double xlow, double xhigh, double ylow, double yhigh, int keep);

// The bond path of critical point cp to both ends: the two atoms (ordered,
// 0 when a half ends elsewhere) and the lengths of the halves.
void bondpathn(props::Eval& ev, OdeState& ode, int cp, int prop, int& atom1, int& atom2, double& length1,
               double& length2);

// Follows a path uphill from start until it reaches an atom (returned) or
// stops (0); its length is added to `length`.
int pathint(props::Eval& ev, OdeState& ode, const Vec3& start, int prop, double& length);

// One Newton search from start (left at the last iterate) that appends a
// converged point to the critical-point table.
void cpsearch1(props::Eval& ev, Vec3& start, int prop);

void exrealvar(double& a, double& b);
void midpoint(double x1, double y1, double z1, double x2, double y2, double z2, double& xm, double& ym, double& zm);

}  // namespace vq::topo
