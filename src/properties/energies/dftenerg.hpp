// Density-functional energies of the model density (DFTENERG): twelve
// exchange and correlation functionals, five kinetic functionals, the
// electron-nuclear and electron-electron energies and the electron count,
// integrated by the atom-centred quadrature for the multipole model and
// then for the independent-atom model of the same atoms, with their
// difference and the energy combinations formed from them.
#pragma once

#include <array>
#include <span>

#include "properties/eval/eval.hpp"
#include "properties/integration/quadrature.hpp"

namespace vq::energ {

inline constexpr int kDftComponents = 54;  // 1..19 energies, 54 the density

// The integrand at (x, y, z) bohr: values[0..18] the energy densities
// (hartree/bohr^3) in the order of the listing, values[53] the density; all
// 0 where the density is at most 1e-9 e/A^3.  The electrostatic terms are 0
// within rcrit (Angstrom) of a nucleus of the mask.
void rhoen(density::Model& m, double rcrit, double x, double y, double z, std::span<double> values);

// The DFTENERG line (common().ff): with a star on its second word, the
// integrations and their listing; leaves the model as the IAM (iam = 1).
// The integrations share `threads` threads (0: default_threads()).
void dftenergy(props::Eval& ev, int& iam, int threads = 0);

}  // namespace vq::energ
