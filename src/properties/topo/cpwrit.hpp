// The bond-path buffers of a properties run: the traced curves (each bond
// path is two curves from its bond critical point) and the marker objects of
// the path file.  They only grow during the run and are written once, at its
// end, as the path file (vq.pth).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/gridio.hpp"

namespace vq::topo {

struct BondCurve {
  std::vector<std::array<double, 3>> points;  // Angstrom
  int cp = 0;                                 // row of the critical-point table the curve starts from
  std::string kind = "BOND";
};

struct CurveBuffers {
  std::vector<vq::GridObject> objects;
  std::vector<BondCurve> curves;
  std::vector<vq::GridConnection> connections;  // nothing fills them

  int ncurve() const { return int(curves.size()); }
  int nobj() const { return int(objects.size()); }
};

}  // namespace vq::topo
