// Databank wavefunctions of the scattering tables: the SCAT table of the
// master file (orbital occupations and radial-function options), each
// element's Slater-type orbitals from the databank, the merged basis per
// table and the density matrices over it.
#pragma once

#include <array>
#include <string>

#include "density/model.hpp"

namespace vq::density {

// The SCAT table of the master file on channel `master`: occupations, CHFW
// orbital products, RDSD radial functions.  No SCAT line: nothing is read.
void chkscat(Model& m, int master, int lunit);

// For every table: the databank entry, the default radial functions, the
// merged basis and the density matrices.  Closes the databank channel.
void rdwfn(Model& m, int bank);

// One element's entry of the databank into table t.  symbol: the element (4
// characters after normalisation).  A missing element or an unreadable entry
// stops the program (the not-found flag is 0 on return).
void rdwbn(Model& m, int bank, int lunit, const std::string& symbol, int& notfound, int t, int altf,
           std::array<double, 18>& sz, int& z, double& mass);

// Core (s = 1) and valence (s = 2) density matrices of table t over its nb
// basis functions (upper triangle); listed with `print`.
void pmatrx(Model& m, int t, int nb, bool print);

// The radial density matrix of deformation order l of table t: the mean of
// its orbital products, each product counted once whatever the order of its
// two orbitals.  Nothing happens when the order has no product.
void newpmat(Model& m, int t, int l);

}  // namespace vq::density
