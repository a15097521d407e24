// The run state of vqdist.
#include "geometry/modules.hpp"

#include <algorithm>
#include <new>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

namespace vq::geom {

double Covariance::c(int i, int j) const {
  // The matrix is symmetric and only its upper triangle is stored, so a pair below the diagonal is
  // read from its mirror element.
  if (i > j) std::swap(i, j);
  // Row i starts after the rows 1..i-1 of lengths nvar, nvar - 1, ...
  const long pos = long(i - 1) * nvar - long(i - 1) * (i - 2) / 2 + (j - i);
  // With nvar = 4, element (2,3) gives 4 - 0 + 1 = 5: row 1 fills positions 0 to 3 and (2,2)
  // stands at 4.
  return double(pm.at(std::size_t(pos)));
}

const std::string& Dist::label(int i) const {
  if (i >= 1 && i <= natom) return atoms[std::size_t(i - 1)].label;
  if (i > natom && i <= natom + ndum) return dummy_labels[std::size_t(i - natom - 1)];
  throw Error("atom number " + std::to_string(i) + " is outside the atoms (1.." + std::to_string(natom) +
              ") and dummy atoms (" + std::to_string(ndum) + ") of the parameter file");
}

// Dummy atoms have no second spelling, so they fall back to label(), which throws for a number
// outside both ranges.
std::string Dist::cif_label(int i) const {
  const bool atom = i >= 1 && i <= natom && !atoms[std::size_t(i - 1)].spelled.empty();
  return trimmed(atom ? atoms[std::size_t(i - 1)].spelled : label(i));
}

const std::vector<std::pair<int, int>>& Dist::coord_params(int i) const {
  // The shared empty list lets a reference be returned for dummy atoms too; propagate() then
  // simply finds no derivative to take.
  static const std::vector<std::pair<int, int>> none;
  return i >= 1 && std::size_t(i) <= coordpar.size() ? coordpar[std::size_t(i - 1)] : none;
}

void Dist::allocatemodel(int natoms, int ndummy, int nkappa) try {
  natom = natoms;
  ndum = ndummy;
  nkap = nkappa;
  // assign discards earlier contents, so every atom starts again from its defaults.
  atoms.assign(std::size_t(natoms), Atom{});
  dummy.assign(std::size_t(ndummy), Vec3{});
  dummy_labels.assign(std::size_t(ndummy), std::string());
  pilm.allocate(ext(natoms), ext(0, 4), ext(-4, 4));
  epilm.allocate(ext(natoms), ext(0, 4), ext(-4, 4));
  kappa.allocate(ext(nkappa), ext(0, 5));
  ekappa.allocate(ext(nkappa), ext(0, 5));
} catch (const std::bad_alloc&) {
  vqexit("Cannot allocate MODEL");
}

}  // namespace vq::geom
