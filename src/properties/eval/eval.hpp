// The state a properties run carries from one instruction to the next: the
// pseudoatom model and the run options that SELECT sets (Newton-search
// limits, the numerical-derivative switch and steps, the uncertainty flag).
// The program owns one Eval and hands it to the instruction routines.
#pragma once

#include <string>

#include "density/model.hpp"

namespace vq::props {

// SELECT options of the properties program.  The defaults are
// single-precision values widened to double, as the instructions have always
// used them.  RCUT and LMAX live with the model (density::Parms), the frame
// switch in Model::flags.
struct RunOptions {
  double cpcut = 9.999999747378752e-05;  // |grad f| at which a Newton search has converged
  double scale = 0.05000000074505806;    // largest step component of a Newton step, Angstrom
  int esd = 0;                           // 1 once the covariance matrix is read (SELECT *ESD)
  int nstep = 20;                        // largest number of Newton steps
  int numdx = 0;                         // 1: derivatives by finite differences
  double dx = 0.009999999776482582;      // finite-difference step, Angstrom
  double ds = 0.009999999776482582;      // step of the bond-path tracer, Angstrom
};

struct Eval {
  density::Model model;
  RunOptions opt;
};

// The current property: its code (3 = Rho at start) and the 8-character name
// of the last PROPERTY line (blank before), which names the critical-point
// list and grid files.
struct CurrentProperty {
  int code = 3;
  std::string name = std::string(8, ' ');
};

// Bohr radius of the properties program and its powers.
inline constexpr double kBohr = 0.529177249;
inline constexpr double kBohr2 = 0.28002856085920796;
inline constexpr double kBohr3 = 0.14818474347690475;

}  // namespace vq::props
