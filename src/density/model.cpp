// Memory report of the model's modules.
#include "density/model.hpp"

#include <string>
#include <utility>

#include "common/units.hpp"

namespace vq::density {

void analyzememoryusage(const Model& m) {
  const std::pair<const char*, float> modules[24] = {
      {"AtomDist", m.atomdist.sizeatomdist()},
      {"Atoms", m.atoms.sizeatoms()},
      {"AXBUF", m.axbuf.sizeaxbuf()},
      {"CPgeom", m.cpgeom.sizecpgeom()},
      {"DensityMatrix", m.densitymatrix.sizedensitymatrix()},
      {"FACTR", m.factr.sizefactr()},
      {"FractionalXYZ", m.fractionalxyz.sizefractionalxyz()},
      {"IntegrateAtoms", m.integrateatoms.sizeintegrateatoms()},
      {"InterEnPar", m.interenpar.sizeinterenpar()},
      {"Labels", m.labels.sizelabels()},
      {"LocalAxes", m.localaxes.sizelocalaxes()},
      {"Molecules", m.molecules.sizemolecules()},
      {"Multipoles", m.multipoles.sizemultipoles()},
      {"NewDensityMatrix", m.newdensitymatrix.sizenewdensitymatrix()},
      {"Occupancies", m.occupancies.sizeoccupancies()},
      {"Plocal", m.plocal.sizeplocal()},
      {"PolarHydrogens", m.polarhydrogens.sizepolarhydrogens()},
      {"Radii", m.radii.sizeradii()},
      {"RingCP", m.ringcp.sizeringcp()},
      {"SelectAtoms", m.selectatoms.sizeselectatoms()},
      {"SymApply", m.symapply.sizesymapply()},
      {"Tables", m.tables.sizetables()},
      {"VQaply1", m.vqaply1.sizevqaply1()},
      {"XFVQ", m.xfvq.sizexfvq()},
  };
  vq::write_line(m.io, "");
  float total = 0.0f;  // summed in single precision, in table order
  for (const auto& [label, mb] : modules) {
    std::string name(label);
    name.resize(20, ' ');  // a 20-character label field, left-justified
    vq::write(m.io, "(' Module ',a20,' allocated ',f12.4,' megabytes')", name, mb);
    total += mb;
  }
  vq::write_line(m.io, "");
  vq::write(m.io, "(' Memory currently allocated in modules ',f12.4,' megabytes')", total);
}

}  // namespace vq::density
