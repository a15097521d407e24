// The one pseudoatom model of a properties or topology run: the shared
// records the program body sets, the model modules, the result and work
// modules of the analysis instructions, and the instruction defaults.  The
// program owns one Model and passes it to the routines that use it.
#pragma once

#include <array>
#include <string>

#include "density/modules.hpp"
#include "density/result_modules.hpp"
#include "density/settings.hpp"
#include "density/ylm_new.hpp"

namespace vq::density {

struct Model {
  // Shared records set by the program body before start-up.
  int io = 8;                  // listing channel: 8 properties, 6 topology
  std::array<int, 2> files{};  // master-file channel, parameter-file channel
  std::string zprog;           // spaced program name of the banner
  int for_vqbas = 0;           // 1: topology mode (no distance handling, quiet)
  int flags = 1;               // 1: properties from the global-frame atom routine
  double rmin = 1e-9;          // smallest distance to a nucleus, Angstrom

  NearNucleus near_nucleus() const { return {rmin, for_vqbas}; }

  // Dimensions of the size pre-pass.
  InputDimensions inputdimensions;
  int ntab_prepass = 0;  // scattering tables counted by the pre-pass

  // Model modules.
  Atoms atoms;
  Labels labels;
  Multipoles multipoles;
  Plocal plocal;
  LocalAxes localaxes;
  Axbuf axbuf;
  Tables tables;
  Occupancies occupancies;
  FractionalXYZ fractionalxyz;
  Xfvq xfvq;
  Vqaply1 vqaply1;
  SymApply symapply;
  Factr factr;
  DensityMatrix densitymatrix;
  NewDensityMatrix newdensitymatrix;
  RadFun radfun;
  VarCov varcov;

  // Result and work modules.
  CPgeom cpgeom;
  RingCP ringcp;
  CartesianMoments cartesianmoments;
  AllMoments allmoments;
  SphericalMoments sphericalmoments;
  XCar xcar;
  BetaSpheres betaspheres;
  AtomDist atomdist;
  GridProp gridprop;
  IntegrateAtoms integrateatoms;
  InterEnPar interenpar;
  LatenPar latenpar;
  MolecularCenters molecularcenters;
  Molecules molecules;
  PolarHydrogens polarhydrogens;
  Radii radii;
  SelectAtoms selectatoms;
  Vpts vpts;

  // Instruction records with their start-up defaults.
  Epfg epfg;
  Odesolv odesolv;
  Clim clim;
  Vplot vplot;
  int crystal = 0;
  int propcent = 0;
  Rpf rpf;
  std::array<int, 6> totale{};
  Hbond hbond;
  Lines lines;
  Quadpar quadpar;
  std::array<int, 2> for_frags{};
  Origin origin;
  ExportSettings export_;

  // Databank records and property labels.
  Wavef wavef;
  Orbitals orbitals;
  PropertyLabels prplab;
};

// The memory report on the listing channel `io`: the size of the 24 modules
// that live for the run (0.0000 when not allocated at the moment), one record
// each, and their sum.
void analyzememoryusage(const Model& model);

}  // namespace vq::density
