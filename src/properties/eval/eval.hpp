// The state a properties run carries from one instruction to the next: the
// pseudoatom model, the run options that SELECT sets (Newton-search limits,
// the numerical-derivative switch and steps, the uncertainty flag) and the
// source-function reference points.
// The program owns one Eval and hands it to the instruction routines.
#pragma once

#include <array>
#include <string>

#include "common/farray.hpp"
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

// The source function of the run beside the switches and reference
// positions that the property evaluator reads (model.sourcefunction):
// reference values, the local source at the last point evaluated, and the
// basin integrals of RUREDA.
struct SourceFunction {
  static constexpr int kMaxRef = 100;
  int nref = 0;                                   // reference points defined
  std::array<double, kMaxRef> ref_rho{};          // property at each, atomic units
  std::array<std::array<double, 3>, kMaxRef> source{};  // total, core, valence
  std::string unit = "e/A^6   ";                  // caption of the local source
  int isource = 0;                                // SOURCE instructions run
  FArray<double, 3> theintsf{"sourcefunction::theintsf"};      // (basin, ref, 4)
  FArray<double, 1> theintlagr{"sourcefunction::theintlagr"};  // (basin)
};

struct Eval {
  density::Model model;
  RunOptions opt;
  SourceFunction sf;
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
