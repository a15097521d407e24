// The run options of the VQEVAL section: SELECT (steps, cut-offs, units,
// frame, verbosity, uncertainties), PROPERTY (the current property), EPFG
// (how the electrostatic potential, field and field gradient are formed) and
// DEFGROUP (atoms whose spherical density stays in deformation maps).  Each
// reads its line from the parsed line, common().ff.
#pragma once

#include <string>

#include "properties/eval/eval.hpp"

namespace vq::props {

void do_select(Eval& ev);

// PROPERTY: the first starred word names the property; a known name sets
// its code (and finite-difference derivatives where the code has no
// analytic ones).
void do_property(Eval& ev, CurrentProperty& prop);

// Property code of an 8-character property name, 0 when unknown; numdx is
// set to 1 for codes without analytic derivatives.
int property_code(const std::string& name, int& numdx);

void do_epfg(Eval& ev);

// The EPFG method (and its zone radii for EPMM) on the listing; a method
// outside 1..4 stops the program.
void prtepfg(const density::Model& m);

// Listing lines after the method of EPFG and PROPERTY: the instructions
// that follow the method and those that take the exact potential whatever
// it is.
void prtepfg_reach(const density::Model& m);

void do_defgroup(Eval& ev);

}  // namespace vq::props
