// Memory report of the model's modules, and copies of the model for
// evaluations on other threads.
#include "density/model.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "common/units.hpp"

namespace vq::density {

// Each size routine reports its module as it stands at this moment, so the report can be run at
// any time. The array length is fixed at 24: a module added to the table needs the number raised,
// and a module removed needs it lowered, since a spare pair would hold a null label.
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

namespace {

// The block (1..t, 1..nb, 1..nb, d) of a density-matrix table.
void cut(const FArray<double, 4>& from, FArray<double, 4>& to, int nb) {
  // A model without this table gets none in the copy either.
  if (!from.allocated()) return;
  // The outer bounds are taken from the source because the tables differ: pij numbers its last
  // index 1..2, newpij 0..L.
  const Range t(from.lbound(1), from.ubound(1)), d(from.lbound(4), from.ubound(4));
  to.allocate(t, nb, nb, d);
  for (int k = d.lo; k <= d.hi; ++k)
    for (int j = 1; j <= nb; ++j)
      for (int i = 1; i <= nb; ++i)
        for (int s = t.lo; s <= t.hi; ++s) to(s, i, j, k) = from(s, i, j, k);
}

}  // namespace

// The large tables are moved out of m before the copy, so they are never duplicated at full size,
// and are moved back afterwards. During the call m is incomplete, so no other thread may read or
// copy it.
Model evaluation_copy(Model& m, bool images) {
  FArray<double, 4> pij = std::move(m.densitymatrix.pij);
  FArray<double, 4> newpij = std::move(m.newdensitymatrix.newpij);
  FArray<double, 1> grid = std::move(m.gridprop.prop);
  SymApply symapply;
  if (!images) symapply = std::move(m.symapply);
  auto restore = [&] {
    m.densitymatrix.pij = std::move(pij);
    m.newdensitymatrix.newpij = std::move(newpij);
    m.gridprop.prop = std::move(grid);
    if (!images) m.symapply = std::move(symapply);
  };
  Model c;
  try {
    c = m;
  } catch (...) {
    // The copy can run out of memory; m must get its tables back before the error travels on.
    restore();
    throw;
  }
  // This has to come before the cuts below, which read the tables from m.
  restore();
  int nb = 1;
  for (int t = 1; t <= int(m.orbitals.nbas.extent(1)); ++t) nb = std::max(nb, m.orbitals.nbas(t));
  // Orbital counts 4 and 9 in tables of 20 orbitals give nb = 9, so 81 products are copied per
  // matrix instead of 400. The cap keeps the indices within pij.
  nb = std::min(nb, std::min(int(m.densitymatrix.pij.extent(2)), int(m.densitymatrix.pij.extent(3))));
  cut(m.densitymatrix.pij, c.densitymatrix.pij, nb);
  cut(m.newdensitymatrix.newpij, c.newdensitymatrix.newpij, nb);
  return c;
}

}  // namespace vq::density
