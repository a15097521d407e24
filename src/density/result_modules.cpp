// Allocate, deallocate and size routines of the result and work modules.
#include "density/result_modules.hpp"

#include "density/module_support.hpp"
#include "density/modules.hpp"

namespace vq::density {

using detail::allocating;
using detail::entries;
using detail::release;
using detail::require_unallocated;

// ---------------------------------------------------------------- cpgeom
void CPgeom::allocatecpgeom(int c) {
  const char* msg = "CPgeom allocation error";
  // The guard covers all twelve arrays before the first one is allocated. An array added to the
  // struct has to be added here, to the allocation below, to the release and to the size sum.
  require_unallocated(msg, xcp, ycp, zcp, prcp, d2prcp, dcp, iatcp, jatcp, itypcp, iprpcp, evalcp, eveccp);
  allocating(msg, [&] {
    // The arrays are looped over in groups because a braced list of pointers needs one common
    // type. Double and int vectors therefore take separate loops, and the arrays of rank 2 and 3
    // are allocated singly.
    for (auto* a : {&xcp, &ycp, &zcp, &prcp, &d2prcp, &dcp}) a->allocate(c);
    for (auto* a : {&iatcp, &jatcp, &itypcp, &iprpcp}) a->allocate(c);
    evalcp.allocate(c, 3);
    eveccp.allocate(c, 3, 3);
  });
  // The counts restart at zero because the fresh arrays hold no points yet; c is only the room
  // available, not a number of points found.
  ncp = nbcp = nrcp = nccp = 0;
  lmolg = true;
}

void CPgeom::deallocatecpgeom() {
  // Only the arrays are handed over, so the four counts and lmolg keep their last values until the
  // next allocation resets them.
  release("CPgeom deallocation error", xcp, ycp, zcp, prcp, d2prcp, dcp, iatcp, jatcp, itypcp, iprpcp,
          evalcp, eveccp);
}

float CPgeom::sizecpgeom() const {
  // xcp stands for the whole set, since all twelve arrays are allocated and released together.
  if (!xcp.allocated()) return 0;
  // Doubles count 8 bytes and ints 4. Each point takes 6 + 3 + 9 = 18 doubles and 4 ints, so 144 +
  // 16 = 160 bytes, and c = 100 gives 16000 bytes.
  return megabytes(8 * entries(xcp, ycp, zcp, prcp, d2prcp, dcp, evalcp, eveccp) +
                   4 * entries(iatcp, jatcp, itypcp, iprpcp));
}

// ---------------------------------------------------------------- ringcp
void RingCP::allocateringcp(int n) {
  const char* msg = "RingCP allocation error";
  require_unallocated(msg, iring);
  allocating(msg, [&] { iring.allocate(n); });
  // n is the capacity of iring; the number of entries in use starts at zero.
  nring = 0;
}

void RingCP::deallocateringcp() { release("RingCP deallocation error", iring); }

// The extra 4 bytes are the counter nring, so n = 10 gives 4 * 10 + 4 = 44 bytes.
float RingCP::sizeringcp() const { return iring.allocated() ? megabytes(4 * iring.size() + 4) : 0; }

// ---------------------------------------------------------------- cartesianmoments
void CartesianMoments::allocatecartesianmoments(int n) {
  const char* msg = "Cart. moments allocation error";
  require_unallocated(msg, ch, pop, rmu, teta, omega, hex);
  allocating(msg, [&] {
    ch.allocate(n);
    pop.allocate(n);
    // From here each array gains one more index of extent 3, and every component is stored,
    // without folding symmetric ones together. A row holds 3, 9, 27 and 81 values in turn.
    rmu.allocate(n, 3);
    teta.allocate(n, 3, 3);
    omega.allocate(n, 3, 3, 3);
    hex.allocate(n, 3, 3, 3, 3);
  });
}

void CartesianMoments::deallocatecartesianmoments() {
  release("Cart. moments deallocation error", ch, pop, rmu, teta, omega, hex);
}

float CartesianMoments::sizecartesianmoments() const {
  // With ch and pop the row comes to 1 + 1 + 3 + 9 + 27 + 81 = 122 doubles, or 976 bytes for each
  // of the n entries.
  return ch.allocated() ? megabytes(8 * entries(ch, pop, rmu, teta, omega, hex)) : 0;
}

// ---------------------------------------------------------------- allmoments
void AllMoments::allocateallmoments(int s) {
  const char* msg = "Memory allocation error in AllocateAllMoments";
  require_unallocated(msg, ch, d, q, o, h);
  allocating(msg, [&] {
    // Same tensor layout as the Cartesian moments but without a population array, which makes 121
    // doubles for each of the s entries.
    ch.allocate(s);
    d.allocate(s, 3);
    q.allocate(s, 3, 3);
    o.allocate(s, 3, 3, 3);
    h.allocate(s, 3, 3, 3, 3);
  });
}

void AllMoments::deallocateallmoments() { release("AllMoments deallocation error", ch, d, q, o, h); }

// ---------------------------------------------------------------- sphericalmoments
void SphericalMoments::allocatesphericalmoments(int n) {
  const char* msg = "Olmp allocation error";
  require_unallocated(msg, olmp);
  // The second index runs from 0 to 24 inclusive, 25 columns, so loops over it must start at 0 and
  // not at 1.
  allocating(msg, [&] { olmp.allocate(n, Range(0, 24)); });
}

void SphericalMoments::deallocatesphericalmoments() { release("Olmp deallocation error", olmp); }

float SphericalMoments::sizesphericalmoments() const {
  // The 25 columns make 200 bytes a row; n = 10 gives 2000 bytes.
  return olmp.allocated() ? megabytes(8 * olmp.size()) : 0;
}

// ---------------------------------------------------------------- xcar
void XCar::allocatexcar(int n) {
  const char* msg = "XCar allocation error";
  require_unallocated(msg, x);
  allocating(msg, [&] { x.allocate(n, 3); });
  iat = 0;
}

void XCar::deallocatexcar() { release("XCar deallocation error", x); }

// x takes 24 bytes a row for its three doubles, and the 4 added bytes are iat.
float XCar::sizexcar() const { return x.allocated() ? megabytes(8 * x.size() + 4) : 0; }

// ---------------------------------------------------------------- betaspheres
void BetaSpheres::allocatebetaspheres(int n) {
  const char* msg = "BetaSpheres allocation error";
  require_unallocated(msg, betas);
  allocating(msg, [&] { betas.allocate(n); });
}

void BetaSpheres::deallocatebetaspheres() { release("BetaSpheres deallocation error", betas); }

float BetaSpheres::sizebetaspheres() const { return betas.allocated() ? megabytes(8 * betas.size()) : 0; }

// ---------------------------------------------------------------- atomdist
void AtomDist::allocateatomdist(int n) {
  const char* msg = "AtomDist allocation error";
  require_unallocated(msg, rab);
  allocating(msg, [&] { rab.allocate(n, n); });
}

// The deallocation message is spelt this way in the listings users know.
void AtomDist::deallocateatomdist() { release("AtomsDist deallocation error", rab); }

// rab holds floats, hence 4 bytes an element. The full n by n square is stored, so memory grows
// quadratically: n = 100 takes 40000 bytes.
float AtomDist::sizeatomdist() const { return rab.allocated() ? megabytes(4 * rab.size()) : 0; }

// ---------------------------------------------------------------- gridprop
void GridProp::allocategridprop(int points) {
  const char* msg = "GridProp allocation error";
  require_unallocated(msg, prop);
  allocating(msg, [&] { prop.allocate(points); });
}

void GridProp::deallocategridprop() { release("GridProp deallocation error", prop); }

// ---------------------------------------------------------------- integrateatoms
void IntegrateAtoms::allocateintegrateatoms(int n) {
  const char* msg = "IntegrateAtoms allocation error";
  require_unallocated(msg, ninta);
  allocating(msg, [&] { ninta.allocate(n); });
  naint = 0;
}

void IntegrateAtoms::deallocateintegrateatoms() { release("IntegrateAtoms deallocation error", ninta); }

float IntegrateAtoms::sizeintegrateatoms() const {
  return ninta.allocated() ? megabytes(4 * ninta.size() + 4) : 0;
}

// ---------------------------------------------------------------- interenpar
void InterEnPar::allocateinterenpar(int n) {
  const char* msg = "InterEnPar allocation error";
  require_unallocated(msg, nfrag);
  // The pair index comes first here, unlike the other two-dimensional arrays of these modules, so
  // an element is nfrag(1 or 2, i). The method code, natf and the two radii are not touched, and
  // values set before the allocation survive it.
  allocating(msg, [&] { nfrag.allocate(2, n); });
}

void InterEnPar::deallocateinterenpar() { release("InterEnPar deallocation error", nfrag); }

float InterEnPar::sizeinterenpar() const {
  // The 28 bytes are the fixed members: imeth 4, natf 2 * 4, rcrit1 and rcrit2 8 each.
  return nfrag.allocated() ? megabytes(4 * nfrag.size() + 28) : 0;
}

// ---------------------------------------------------------------- molecularcenters
void MolecularCenters::allocatemolecularcenters(int m) {
  const char* msg = "MolecularCenters allocation error";
  require_unallocated(msg, xmc);
  allocating(msg, [&] { xmc.allocate(m, 3); });
  nmc = 0;
}

void MolecularCenters::deallocatemolecularcenters() {
  release("MolecularCenters deallocation error", xmc);
}

float MolecularCenters::sizemolecularcenters() const {
  // xmc is a float array, so its elements count 4 bytes, not 8.
  return xmc.allocated() ? megabytes(4 * xmc.size()) : 0;
}

// ---------------------------------------------------------------- molecules
void Molecules::allocatemolecules(int n) {
  const char* msg = "Molecules allocation error";
  require_unallocated(msg, nmol);
  allocating(msg, [&] { nmol.allocate(n); });
  imol = 0;
}

void Molecules::deallocatemolecules() { release("Molecules deallocation error", nmol); }

float Molecules::sizemolecules() const { return nmol.allocated() ? megabytes(4 * nmol.size() + 4) : 0; }

// ---------------------------------------------------------------- polarhydrogens
void PolarHydrogens::allocatepolarhydrogens(int n) {
  const char* msg = "PolarHydrogens allocation error";
  require_unallocated(msg, ihpolar);
  allocating(msg, [&] { ihpolar.allocate(n); });
}

void PolarHydrogens::deallocatepolarhydrogens() { release("PolarHydrogens deallocation error", ihpolar); }

float PolarHydrogens::sizepolarhydrogens() const {
  return ihpolar.allocated() ? megabytes(4 * ihpolar.size() + 4) : 0;
}

// ---------------------------------------------------------------- radii
void Radii::allocateradii(int n) {
  const char* msg = "Radii allocation error";
  require_unallocated(msg, ieq);
  allocating(msg, [&] { ieq.allocate(n); });
  // Van der Waals radii (Angstrom) of H, C, N and O, the elements the charge
  // fit places its points around; other elements have none.
  rvw.fill(0.0);
  // The index is the atomic number less one, so oxygen, Z = 8, sits in rvw[7]. The table is
  // written anew at each allocation, which discards any radius changed in between.
  rvw[1 - 1] = 1.2;
  rvw[6 - 1] = 1.7;
  rvw[7 - 1] = 1.5;
  rvw[8 - 1] = 1.6;
}

void Radii::deallocateradii() { release("Radii deallocation error", ieq); }

float Radii::sizeradii() const {
  // rvw is a fixed array inside the struct and exists without any allocation, yet its 111 * 8 =
  // 888 bytes are counted only while ieq is allocated.
  return ieq.allocated() ? megabytes(4 * ieq.size() + 8 * rvw.size()) : 0;
}

// ---------------------------------------------------------------- selectatoms
void SelectAtoms::allocateselectatoms(int n) {
  const char* msg = "SelectAtoms allocation error";
  require_unallocated(msg, nselat);
  allocating(msg, [&] { nselat.allocate(n); });
  // A new list starts with every atom selected: nsel is n and entry i holds i, both counted from
  // 1.
  nsel = n;
  for (int i = 1; i <= n; ++i) nselat(i) = i;
}

void SelectAtoms::deallocateselectatoms() { release("SelectAtoms deallocation error", nselat); }

float SelectAtoms::sizeselectatoms() const {
  return nselat.allocated() ? megabytes(4 * nselat.size() + 4) : 0;
}

// Resets the selection to atoms 1 to n within the room already allocated, without reallocating.
void SelectAtoms::iniselectatoms(int n) {
  // The test comes before any write, so a request that is too large throws and leaves the previous
  // selection intact.
  if (n > int(nselat.size()))
    throw vq::Error("SelectAtoms: cannot select " + std::to_string(n) + " atoms, room for " +
                    std::to_string(nselat.size()));
  // nsel marks the end of the valid list. With room for 10 and n = 4, entries 1 to 4 are rewritten
  // while 5 to 10 keep their old contents, so readers must stop at nsel.
  nsel = n;
  for (int i = 1; i <= n; ++i) nselat(i) = i;
}

// ---------------------------------------------------------------- vpts
void Vpts::allocatevpts(int points) {
  const char* msg = "Vpts allocation error";
  require_unallocated(msg, xi, yi, zi, v, w);
  allocating(msg, [&] {
    // All five are double vectors of the same length, so one loop serves them and one index
    // addresses the same point in each.
    for (auto* a : {&xi, &yi, &zi, &v, &w}) a->allocate(points);
  });
}

void Vpts::deallocatevpts() { release("Vpts deallocation error", xi, yi, zi, v, w); }

// Five doubles make 40 bytes a point; xi answers for the other four because they are allocated
// together.
float Vpts::sizevpts() const { return xi.allocated() ? megabytes(8 * entries(xi, yi, zi, v, w)) : 0; }

}  // namespace vq::density
