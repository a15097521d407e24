// The one pseudoatom model of a properties or topology run: the shared
// records the program body sets, the model modules, the result and work
// modules of the analysis instructions, and the instruction defaults.  The
// program owns one Model and passes it to the routines that use it.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/getsym.hpp"
#include "density/modules.hpp"
#include "density/result_modules.hpp"
#include "density/settings.hpp"
#include "density/ylm_new.hpp"

namespace vq::density {

// SELECT parameters the atom densities read: the cut-off radius and the
// highest deformation order evaluated.
struct Parms {
  double rcut = 3.0;
  int lmax = 0;
};

// The cell metric: volume, constants (angles in degrees, as read), the
// orthogonalisation matrix (columns = a, b, c in Cartesian components,
// column-major) and its inverse.
struct Cell {
  double volume = 0.0;
  double a = 0.0, b = 0.0, c = 0.0, alpha = 0.0, beta = 0.0, gamma = 0.0;
  std::array<double, 9> m{};
  std::array<double, 9> minv{};
};

// What the last Slater orbital evaluation kept: its order and radius with
// sqrt((2n)!) and r^(n-1) for them.
struct StoCache {
  int n = 0;
  double r = -1.0;
  double sqfac = 1.0;
  double rn1 = 1.0;
};

// One shell density of a scattering table as the derivative path sums it
// (gather_shells): the orbitals with a non-zero product in the shell's
// density matrix, ascending, and those products, i <= j in the order of the
// matrix, each with its weight (2 - delta_ij) p_ij.  The normalisation of
// each orbital is kept for the exponent scale last used.
struct ShellTerms {
  struct Term {
    int i = 0, j = 0;  // orbitals, 1-based
    double w = 0.0;
  };
  bool held = false;  // the model holds the matrix: the terms below are complete
  std::vector<int> orbitals;
  std::vector<Term> terms;
  double scale = std::numeric_limits<double>::quiet_NaN();  // the scale of `norm`, NaN before the first
  std::vector<double> norm;  // per entry of `orbitals`
};

// Half-angle sine and cosine of the last population rotation.
struct Angles {
  double sinb2 = 0.0;
  double cosb2 = 1.0;
};

// The source-function switches of the properties program that the atom
// density and the property evaluator read: core only, or no core; and, when
// lsource and jref are both set, the weighting of properties for the source
// function at reference point ref[jref - 1].
struct SourceSwitches {
  int lcore = 0;
  int lvalence = 0;
  int lsource = 0;
  int jref = 0;
  std::array<std::array<double, 3>, 100> ref{};
};

// Small-value guard of the derived properties and the density window of
// DORI and NCI (e/A^3); rhocut2 = 0 means no upper limit.
struct DoriPar {
  double dncut = 0.0;
  double rhocut1 = 0.0;
  double rhocut2 = 0.0;
};

// The exact electrostatic potential, field and field gradient of the model at
// a point (x, y, z), mode 1 potential, 2 with the field, 3 with the field
// gradient; out[0] potential, out[1..3] field, out[4..9] gradient (xx, xy, xz,
// yy, yz, zz).  The properties program installs its routine; the density
// model itself has none.  The routine is handed the model it evaluates, so
// that a copy of the model (for another thread) evaluates its own.
struct Model;
using ExactPfg =
    std::function<void(const Model& m, double x, double y, double z, int mode, std::array<double, 10>& out)>;

struct Model {
  // Shared records set by the program body before start-up.
  int io = 8;                  // listing channel: 8 properties, 6 topology
  std::array<int, 2> files{};  // master-file channel, parameter-file channel
  std::string parfile;         // the parameter file read (vq.res or vq.inp)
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
  int crystal = 0;  // 1 after CRYSTAL: the atoms beyond RCUT add nothing, even in topology mode
  int propcent = 0;
  Rpf rpf;
  std::array<int, 6> totale{};
  Hbond hbond;
  Lines lines;
  Quadpar quadpar;
  std::array<int, 2> for_frags{};
  Origin origin;
  ExportSettings export_;
  int group_count = 0;  // active atoms as GROUP lines have counted them

  // Model-wide records of the reading and the density routines.
  Parms parms;
  int nkappa = 0;                 // kappa sets of the parameter file
  Cell cell;
  vq::SymmetryList vqsymm;        // operators of the LATT and SYMM cards
  std::array<double, 61> factor{};  // k! for k = 0..60 (factal)
  StoCache stocache;
  std::array<int, 2> rhopi{};     // deformation order, and 1: shell density from newpij
  Angles angles;
  SourceSwitches sourcefunction;
  DoriPar dori_par;
  ExactPfg exactpfg;  // empty until the electrostatics are linked in
  // Work space of the shell densities: the orbitals of one point.
  std::vector<std::array<double, 10>> stowork;
  // The shells gathered by gather_shells (rho.hpp), per table t and density
  // matrix k (0 core, 1 valence, 2 + l the products of order l):
  // shellterms[(t - 1) * (3 + kLmaxModel) + k]; empty until gathered.
  std::vector<ShellTerms> shellterms;

  // Databank records and property labels.
  Wavef wavef;
  Orbitals orbitals;
  PropertyLabels prplab;
};

// A copy of the model for evaluating properties on another thread (the
// density routines keep scratch values in the model, so every worker thread
// of a parallel loop evaluates on a copy of its own): the databank density
// matrices cut to the orbitals the tables use (the full tables hold NBMAX
// orbitals) and the values of a grid (gridprop) left out.  images: whether
// the copy keeps the image lists of the symmetry application (symapply), by
// far the largest part at the default sizes, which among the properties only
// the s.u. (codes 26 and 27) read.  The exact electrostatics, when
// installed, evaluate the copy.
Model evaluation_copy(Model& m, bool images = true);

// The memory report on the listing channel `io`: the size of the 24 modules
// that live for the run (0.0000 when not allocated at the moment), one record
// each, and their sum.
void analyzememoryusage(const Model& model);

}  // namespace vq::density
