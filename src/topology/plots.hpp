// The plot records of the topology program: the plane-map request of PL2D,
// the grid request of PL3D, the box and the atoms of the basin grid VZ3D,
// the plane frame and atom list a plane map leaves for the molecular graph,
// and the fixed tables of the map types and function slots.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vq::topology {

using Vec3 = std::array<double, 3>;

// pl2dfi_1: one plane map.  Lengths in bohr unless said otherwise.
struct Pl2dRequest {
  std::array<int, 3> ipoint{};                  // cell atom of A, B, C; 0: a point given by xyzp
  std::array<std::array<int, 3>, 3> icell{};    // [point][axis] lattice translation of the atom
  std::array<Vec3, 3> xyzp{};                   // [point] Cartesian, bohr
  int ishift = 0;                               // origin choice
  int ipsize = 2;                               // 1 A3, 2 A4
  Vec3 porigin{};                               // origin for ishift 1, bohr
  double fracab = 0.0;                          // origin A + f (B - A) for ishift 3
  std::array<double, 3> xrange{}, yrange{};     // min, max, step, Angstrom
  double scale = 1.0;                           // Angstrom per cm
  std::string plotfile = std::string(24, ' ');  // stem of the file names
  std::string plottitle = std::string(80, ' ');
  int maptype = 0;                              // 1..12, see kMapTypes
  int irun = 1;                                 // 1 normal run, 0 test run
  int icut = 0;                                 // 1: cut the density at CUTR
  int iforce = 0;                               // 1: trajectories kept in the plane
  std::array<double, 12> mpar{};                // map parameters by position
  std::vector<Vec3> extra;                      // extra trajectory start points (at most 40)
};

// pl3dfi_1: one three-dimensional grid.
struct Pl3dRequest {
  int icoord = 0;                               // 0 Cartesian (bohr), 1 fractional
  std::array<int, 9> imap3{};                   // function slots switched on
  Vec3 g3lo{}, g3hi{}, g3step{};
  std::string gridfile = std::string(24, ' ');  // stem of the file names
};

// range: the box of the basin grid, Angstrom.
struct Viz3dRange {
  Vec3 lower{}, upper{};
  Vec3 step{0.1, 0.1, 0.1};
  double radius = 0.0;  // acceptance radius; 0: the diagonal of a grid cell
  int automatic = 0;    // 1: the box of the surface points
};

// A bond critical point of the map plane with its Hessian eigenvalues
// (ascending) and unit eigenvectors, Cartesian bohr.
struct PlaneCp {
  Vec3 pos{};
  Vec3 eigval{};
  std::array<Vec3, 3> eigvec{};
};

// The frame and atom list of the last plane map (servi3, graph): origin O,
// rows of `rot` the plane's x and y axes and its normal; per entry an
// element code (0 not drawn, 1 hydrogen, 100 an extra point) and its plane
// coordinates X', Y', Z' (bohr).
struct MapPlane {
  Vec3 origin{};
  std::array<Vec3, 3> rot{};
  std::vector<int> code;
  std::vector<Vec3> xyz;    // Cartesian, bohr
  std::vector<Vec3> plane;
  std::vector<PlaneCp> bcps;           // bond critical points found in the plane
  std::array<int, 3> eigsw{};          // trace along eigenvector 1, 2, 3
};

struct Plots {
  Pl2dRequest pl2d;
  bool pl2d_general = false;  // PL2D GENERAL was read
  double cutr = 0.0, cutl = 0.0;
  MapPlane frame;
  Pl3dRequest pl3d;
  bool pl3d_general = false;
  bool cartesian_run = false;
  Viz3dRange range;
  std::vector<int> plat;      // unique atoms whose basins are drawn
  int mapout_type = 1;        // type of the last two-file MAPOUT line
};

// The map types of a plane map, in type order.
struct MapType {
  const char* name;  // printed in the listing (42 characters, padded)
  const char* code;  // forms the file names
  int unit;          // channel of the map file
  const char* grd;   // 2D grid file for vqplots, or nullptr
};
extern const std::array<MapType, 12> kMapTypes;

// The function slots of a three-dimensional grid, in slot order.
struct GridSlot {
  const char* name;
  const char* code;  // six characters: "3D" and the four-letter function code
};
extern const std::array<GridSlot, 9> kGridSlots;

}  // namespace vq::topology
