// Result and work modules of the analysis instructions of the properties and
// topology programs (critical points, moments, grids, atom lists, charge-fit
// points), under the same allocate / deallocate / size convention as the
// model modules.
#pragma once

#include <array>
#include <cstdint>

#include "common/farray.hpp"

namespace vq::density {

struct CPgeom {
  int ncp = 0, nbcp = 0, nrcp = 0, nccp = 0;
  bool lmolg = true;
  FArray<double, 1> xcp{"cpgeom::xcp"}, ycp{"cpgeom::ycp"}, zcp{"cpgeom::zcp"}, prcp{"cpgeom::prcp"}, d2prcp{"cpgeom::d2prcp"}, dcp{"cpgeom::dcp"};
  FArray<int, 1> iatcp{"cpgeom::iatcp"}, jatcp{"cpgeom::jatcp"}, itypcp{"cpgeom::itypcp"}, iprpcp{"cpgeom::iprpcp"};
  FArray<double, 2> evalcp{"cpgeom::evalcp"};  // (c, 3)
  FArray<double, 3> eveccp{"cpgeom::eveccp"};  // (c, 3, 3): eigenvector k in (point, :, k)

  void allocatecpgeom(int c);
  void deallocatecpgeom();
  float sizecpgeom() const;
};

struct RingCP {
  int nring = 0;
  FArray<int, 1> iring{"ringcp::iring"};

  void allocateringcp(int n);
  void deallocateringcp();
  float sizeringcp() const;
};

struct CartesianMoments {
  FArray<double, 1> ch{"cartesianmoments::ch"}, pop{"cartesianmoments::pop"};
  FArray<double, 2> rmu{"cartesianmoments::rmu"};    // (n, 3)
  FArray<double, 3> teta{"cartesianmoments::teta"};   // (n, 3, 3)
  FArray<double, 4> omega{"cartesianmoments::omega"};  // (n, 3, 3, 3)
  FArray<double, 5> hex{"cartesianmoments::hex"};    // (n, 3, 3, 3, 3)

  void allocatecartesianmoments(int n);
  void deallocatecartesianmoments();
  float sizecartesianmoments() const;
};

// Molecular moments of the symmetry-equivalent molecules (no size routine).
struct AllMoments {
  FArray<double, 1> ch{"allmoments::ch"};
  FArray<double, 2> d{"allmoments::d"};
  FArray<double, 3> q{"allmoments::q"};
  FArray<double, 4> o{"allmoments::o"};
  FArray<double, 5> h{"allmoments::h"};

  void allocateallmoments(int s);
  void deallocateallmoments();
};

struct SphericalMoments {
  FArray<double, 2> olmp{"sphericalmoments::olmp"};  // (n, 0:24)

  void allocatesphericalmoments(int n);
  void deallocatesphericalmoments();
  float sizesphericalmoments() const;
};

struct XCar {
  FArray<double, 2> x{"xcar::x"};  // (n, 3)
  int iat = 0;

  void allocatexcar(int n);
  void deallocatexcar();
  float sizexcar() const;
};

struct BetaSpheres {
  FArray<double, 1> betas{"betaspheres::betas"};

  void allocatebetaspheres(int n);
  void deallocatebetaspheres();
  float sizebetaspheres() const;
};

struct AtomDist {
  FArray<float, 2> rab{"atomdist::rab"};  // (n, n)

  void allocateatomdist(int n);
  void deallocateatomdist();
  float sizeatomdist() const;
};

// Property values of a grid (no size routine).
struct GridProp {
  FArray<double, 1> prop{"gridprop::prop"};

  void allocategridprop(int points);
  void deallocategridprop();
};

struct IntegrateAtoms {
  int naint = 0;
  FArray<int, 1> ninta{"integrateatoms::ninta"};

  void allocateintegrateatoms(int n);
  void deallocateintegrateatoms();
  float sizeintegrateatoms() const;
};

struct InterEnPar {
  int imeth = 4;  // 1 EP, 2 AMM, 3 MMM, 4 EPMM
  std::array<int, 2> natf{0, 0};
  FArray<int, 2> nfrag{"interenpar::nfrag"};  // (2, n)
  double rcrit1 = 4.0;
  double rcrit2 = 20.0;

  void allocateinterenpar(int n);
  void deallocateinterenpar();
  float sizeinterenpar() const;
};

// Lattice-energy set-up (no routines).
struct LatenPar {
  int lneut = 0;
  int lsymg = 0;
  std::array<int, 3> ncel{0, 0, 0};
  std::array<double, 2> rad{0, 0};
};

struct MolecularCenters {
  int nmc = 0;
  FArray<float, 2> xmc{"molecularcenters::xmc"};  // (m, 3)

  void allocatemolecularcenters(int m);
  void deallocatemolecularcenters();
  float sizemolecularcenters() const;
};

struct Molecules {
  int imol = 0;
  FArray<int, 1> nmol{"molecules::nmol"};

  void allocatemolecules(int n);
  void deallocatemolecules();
  float sizemolecules() const;
};

struct PolarHydrogens {
  int npolar = 0;
  FArray<int, 1> ihpolar{"polarhydrogens::ihpolar"};

  void allocatepolarhydrogens(int n);
  void deallocatepolarhydrogens();
  float sizepolarhydrogens() const;
};

struct Radii {
  FArray<int, 1> ieq{"radii::ieq"};
  std::array<double, 111> rvw{};  // van der Waals radii by atomic number, rvw[z - 1]

  void allocateradii(int n);
  void deallocateradii();
  float sizeradii() const;
};

struct SelectAtoms {
  int nsel = 0;
  FArray<int, 1> nselat{"selectatoms::nselat"};

  void allocateselectatoms(int n);
  void deallocateselectatoms();
  float sizeselectatoms() const;
  void iniselectatoms(int n);
};

struct Vpts {
  FArray<double, 1> xi{"vpts::xi"}, yi{"vpts::yi"}, zi{"vpts::zi"}, v{"vpts::v"}, w{"vpts::w"};

  void allocatevpts(int points);
  void deallocatevpts();
  float sizevpts() const;
};

}  // namespace vq::density
