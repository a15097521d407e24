// The general parameters of the VQBAS section (COMT, DEBG, CGEN, MPAR, TRSH,
// DGRD), their listing, and the preparation step that starts the density
// model, reads them and generates the crystal.
#pragma once

#include <array>
#include <string>

#include "common/gridio.hpp"

namespace vq::topology {

struct Vqbas;

// Bohr radius of the program (Angstrom) and its powers.
inline constexpr double kBohr = 0.529177249;
inline constexpr double kBohr3 = 0.14818474347690475;

// The most points one grid, map or grid of start points of a run may hold.
inline constexpr double kMaxGridPoints = vq::max_grid_points;

// DGRD: the density grid.
struct Dgrd {
  std::array<double, 3> gstep{0.002, 0.002, 0.002};  // spacings: Angstrom (bohr once loaded) or cell fractions
  int usegrd = 0;        // 1: evaluate every density through the grid
  int gengrd = 1;        // 1: generate the grid from the model; 0: read grdfil
  int bingrd = 1;        // 1: the file to read is unformatted (fort.68 layout); 0: text (fort.69)
  int fragrd = 0;        // 1: the grid is defined in cell fractions; 0: Cartesian
  std::string grdfil = std::string(30, ' ');
};

struct GeneralParams {
  int eq_log = 0;   // write gen_eq.log
  int debug = 0;    // debug lines of the point evaluator
  int select = 0;   // run the model's parameter check
  double dmax = 4.0;      // largest point-atom distance of a contribution, Angstrom
  double deltax = 0.005;  // finite-difference step of third and fourth derivatives, Angstrom
  int units = 0;          // 1: density listings in atomic units
  int iamodel = 0;        // 1: independent-atom model
  int lesp = 0;           // 1: analyse the electrostatic potential
  std::array<double, 2> ethresh{1e-11, 1e-11};  // gradient thresholds: eigenvector following, Newton-Raphson
  Dgrd dgrd;
  int irprint = 1;                   // print switch of the basin integration
  std::array<int, 2> innersph{48, 32};
  // Atomic units to listing units for the density and its derivatives of
  // order 1..4 (valid after the parameter listing).
  std::array<double, 5> convert{1.0, 1.0, 1.0, 1.0, 1.0};
};

// The line just parsed, read again as typed (at most 256 characters): the
// master channel is stepped back one record.
std::string raw_line(const Vqbas& v);
// The n-th blank-separated token of a line as typed (read_char), or "".
std::string token(const std::string& line, int n);

// Defaults of the general parameters (and of the title, the generation
// limits and the smallest nuclear distance in the model).
void do_defaults(Vqbas& v);

// Decodes the general key line held in the parsed line (common().ff); the
// pseudo key PRINTOUT lists the parameters.  Other first words do nothing.
void do_miscinp(Vqbas& v);

// The parameter block of the listing; sets `convert`.
void print_general_parameters(Vqbas& v);

// The preparation step: model start-up, the general keys of the VQBAS
// section, the parameter listing, the cell-size check, the optional model
// check and independent-atom model, and the crystal generation.
void vqprep(Vqbas& v);

}  // namespace vq::topology
