// Potential-derived atomic charges (QFIT): one point charge per atom, or
// per group of atoms that a CONSTRAIN line makes equivalent, fitted by
// linear least squares to the electrostatic potential of the model (of the
// atoms in the mask) on the nodes of a cubic grid about the molecule that
// lie outside every atom's van der Waals sphere (enlarged by the hydrogen
// radius) and within a given width beyond them.  The charges add up to 0.
#pragma once

#include <vector>

#include "properties/eval/eval.hpp"

namespace vq::energ {

// The QFIT line (common().ff): n points per box edge, edge L and width W
// (Angstrom); a sixth word TRUE reads the CONSTRAIN line that follows in
// the master file (channel m.files[0]).
void do_qfit(props::Eval& ev);

// What a fit found.
struct QfitResult {
  std::vector<double> charge;  // per atom, e
  int points = 0;              // retained points K
  double rms = 0.0;            // root-mean-square residual, e/A
};

// The whole fit for atoms 1..natoms with charge numbers Model::radii.ieq
// (1, 2, ... in order of first appearance) and its listing.
QfitResult qfit(density::Model& m, int natoms, int n, double length, double width);

}  // namespace vq::energ
