// Local atomic coordinate systems: the axes of one atom fixed by the
// directions to neighbouring (or dummy) atoms.  The refinement builds them
// in fractional components, the normal-mode tools in Cartesian ones (unit
// metrics).
#pragma once

#include <string>

#include "common/geometry.hpp"

namespace vq {

// w = u x v, component by component (no metric).
void crosuv(const Vec3& u, const Vec3& v, Vec3& w);

// The axes of one atom.  v1 runs from the atom to ATOM0, v2 from ATOM1 to
// ATOM2; ax1 (1 to 3, negative: v1 reversed) is the local axis along v1,
// ax2 the axis in the plane of v1 and v2, the third completes a
// right-handed set (left-handed when left).  g and gs are the metric and
// reciprocal metric of the components.  On success column k of axes holds
// the unit vector of local axis k and d1, d2 the lengths of v1 and v2; when
// v1 and v2 span no plane it returns false and leaves axes as it was.
bool local_axes(const Vec3& v1, const Vec3& v2, int ax1, int ax2, bool left, const Mat3& g, const Mat3& gs, Mat3& axes,
                double& d1, double& d2);

// The label the suite's CIFs give dummy atom k (1-based, in the order of the
// parameter file): DUM0, DUM1, ...  vq_dis.cif and vq_fit.cif name them
// alike, so that an archive made of both names one atom with one label.
std::string cif_dummy_label(int k);

}  // namespace vq
