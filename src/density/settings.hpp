// Records of the properties program's instructions that the model start-up
// puts into their default state (the instructions overwrite them later), the
// databank wavefunction records it clears, and the property labels.
#pragma once

#include <array>
#include <string>

#include "common/farray.hpp"

namespace vq::density {

// EPFG: zone radii (Angstrom) and evaluation method.
struct Epfg {
  double rinner = 6.0;
  double router = 15.0;
  int method = 4;
  std::string line;  // the EPFG line that chose the method, for the messages
};

// INTEGR / ODESOLVE: accuracy, initial step and integrator.
struct Odesolv {
  double accuracy = 1e-5;
  double step = 0.01;
  int integrator = 0;
};

// CRYSTAL: lower and upper fractional limits along a, b and c.
struct Clim {
  std::array<std::array<double, 2>, 3> lim{{{-0.5, 1.5}, {-0.5, 1.5}, {-0.5, 1.5}}};
};

// VECPLOT: drawing options of the vector plots of EF and GRADRHO.
struct Vplot {
  double rnuc = 0.0;     // radius around active atoms without grid points, Angstrom
  double vcut = 100.0;   // longest vector drawn
  double zcut = 0.4;     // largest distance of an atom from the plane of a 2D plot
  double vscale = 5e-4;  // vector scale of the plot file
  double xytol = 0.4;    // margin around the plot range for atoms, Angstrom
  double dscale = 2.0;   // length of the dipole arrow
  int ilabel = 1;        // label the atoms
  int izcut = 0;         // leave out atoms farther than zcut from the plane
  int inuc = 0;          // leave out grid points within rnuc of an active atom
  int ivcut = 0;         // draw no vector longer than vcut
  int ixytol = 0;        // widen the atoms' range by xytol
  int idipole = 0;       // draw the molecular dipole
};

// SELECT: critical-point convergence limits RNCRIT, RECRIT.
struct Rpf {
  double rncrit = 1e-5;
  double recrit = 1e-5;
};

// HBONDS: the hydrogen bonds named by the user, each with its hydrogen
// atom, its acceptor atom and its length (Angstrom), at most kMax.
struct Hbond {
  static constexpr int kMax = 200;
  std::array<double, kMax> distance{};
  std::array<int, kMax> hydrogen{};
  std::array<int, kMax> acceptor{};
  int count = 0;
};

// Rule lines of the listings.
struct Lines {
  std::string stars = " " + std::string(79, '*');
  std::string dashes = " " + std::string(79, '-');
};

// QUADINT: radial rule, radial points, angular points, partition.
struct Quadpar {
  int radial_rule = 2;
  int radial_points = 50;
  int angular_points = 194;
  int partition = 2;
};

// ORIGIN of the molecular moments.
struct Origin {
  double x = 0.0, y = 0.0, z = 0.0;
  int option = 1;
};

// EXPORT: ORIENT and MIN16 switches and the moment order.
struct ExportSettings {
  int orient = 0;
  int min16 = 0;
  int lmax = 6;
};

// Databank wavefunctions per scattering table (filled by the databank
// reader), sized for the tables of the model.  Orbital k = 1..18 in the order
// 1S 2S 3S 4S 2P 3P 4P 3D 4D 4F 5S 5P 6S 6P 5D 7S 6D 5F.
struct Wavef {
  static constexpr int kOrbitals = 18;
  static constexpr int kFunctions = 30;
  FArray<int, 2> nfun{"wavef::nfun"};       // (18, t)
  FArray<int, 3> nqfun{"wavef::nqfun"};      // (18, 30, t)
  FArray<double, 3> expfun{"wavef::expfun"};  // (18, 30, t), Bohr^-1
  FArray<double, 3> cofun{"wavef::cofun"};   // (18, 30, t)
  FArray<int, 2> orbocc{"wavef::orbocc"};     // (18, t), negative = valence
  FArray<int, 1> ntotel{"wavef::ntotel"};     // (t)
  FArray<int, 3> iprod1{"wavef::iprod1"};     // (0:6, 18, t)
  FArray<int, 3> iprod2{"wavef::iprod2"};     // (0:6, 18, t)
  FArray<int, 1> nvalel{"wavef::nvalel"};     // (t)
  int ntab = 0;
  FArray<int, 2> chfw{"wavef::chfw"};       // (t, 0:6): 1 = radial function of order l from newpij
  FArray<double, 2> occnos{"wavef::occnos"};  // (t, 18): orbital occupations as reals, orbital order
  FArray<double, 1> atompar{"wavef::atompar"}; // (t): bonding radius, Angstrom

  // Sizes the records for `tables` tables, every entry 0.
  void clear(int tables);
};

// The merged Slater basis of each table, at most NBMAX functions.
struct Orbitals {
  FArray<double, 2> zbas{"orbitals::zbas"};  // (t, 540), Angstrom^-1
  FArray<double, 3> cbas{"orbitals::cbas"};  // (t, 540, 18), slot k = orbital k of the orbital order
  FArray<int, 1> nbas{"orbitals::nbas"};     // (t)
  FArray<int, 2> nqbas{"orbitals::nqbas"};    // (t, 540)

  void clear(int tables);
};

// Nine-character labels of the property codes 1..58.
struct PropertyLabels {
  std::array<std::string, 58> label;
  const std::string& operator()(int code) const { return label.at(std::size_t(code - 1)); }
  void fill();
};

}  // namespace vq::density
