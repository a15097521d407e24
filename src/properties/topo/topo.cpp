// Shared helpers of the topology instructions.
#include "properties/topo/topo.hpp"

#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

namespace vq::topo {

// Prints progress lines only while lmolg is set, and gives atom labels at a fixed width, blank for
// numbers outside 1 to natoms.
void show(const density::Model& m, const std::string& text) {
  if (m.cpgeom.lmolg) vq::vqtextio(text);
}

std::string label(const density::Model& m, int a, std::size_t n) {
  if (a < 1 || a > m.atoms.natoms) return std::string(n, ' ');
  return vq::padded(m.labels.atlab(a), n);
}

}  // namespace vq::topo
