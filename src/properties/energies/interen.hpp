// Interaction energy between two fragments of the model (INTEREN).
//
// The electrostatic energy comes from one of four methods:
//   EP    exact potential: for every atom pair A-B the nuclear repulsion
//         Z_A Z_B / R, each atom's electrons in the other's nucleus (the
//         exact potential of the electrons at that nucleus) and the
//         electron-electron energy, the integral of A's density in B's
//         electronic potential by the atom-centred quadrature
//         (quadrature.hpp) around A and around B, split between the two by
//         their Becke weights;
//   aMM   the atoms' Cartesian multipole moments pair by pair (eesij);
//   mMM   the two fragments' molecular moments about their centres;
//   EPMM  EP for atom pairs closer than rcrit1, aMM for the others, mMM
//         alone when the centres are farther apart than rcrit2.
// With the atom-atom potentials on (potentials.hpp) the exchange-repulsion,
// dispersion and induction energies of all atom pairs are added.  Lengths
// in bohr and energies in hartree inside, kJ/mol (2625.5 per hartree) in
// the results.
//
// Listing mode (the INTEREN run line) lists everything and consumes the
// fragment definitions; silent mode, the lattice sum's call for one pair of
// molecules, only fills the Energies record and takes the centres and the
// molecular moments from its caller.
#pragma once

#include <array>
#include <vector>

#include "properties/energies/energy_listing.hpp"
#include "properties/energies/potentials.hpp"
#include "properties/eval/eval.hpp"
#include "properties/eval/moments.hpp"

namespace vq::energ {

// The results of one interaction-energy computation.
struct Energies {
  double r = 0.0;                 // distance of the fragment centres, Angstrom (set by the caller in silent mode)
  ElmTable elm{};                 // electrostatic energy by rank pair (aMM, mMM), hartree
  double ees = 0.0;               // electrostatic energy, kJ/mol
  double eind = 0.0, erep = 0.0, edisp = 0.0;  // atom-atom terms, kJ/mol (0 when off)
  double etot = 0.0;              // total, kJ/mol
  int method = 0;                 // the method used: imeth, 3 when molecular moments were used
  int npairs = 0, integrated = 0, approximated = 0;  // atom pairs visited, by EP, by aMM
};

// What the energy instructions keep from one line to the next.
struct EnergyState {
  Energies energies;
  PotentialTables tables;       // the parameters of the chosen forms (definevdw)
  std::array<double, 3> xm{};   // silent mode: centre of the partner molecule, Angstrom
};

// The INTEREN line (common().ff): a FRAG line adds atoms to fragment 1 or 2
// and may mark it *NEUTRAL; a line with a starred word among words 2 to 5
// sets the method (the last starred EP, AMM, MMM or EPMM; EP without one)
// and the two radii (its first two numbers, Angstrom) and runs interen in
// listing mode; any other line does nothing.
void dcodeinteren(props::Eval& ev, EnergyState& st);

// The computation.  lcall 0: listing mode.  Otherwise silent mode: lcall is
// the operator of the partner molecule, whose molecular moments (and those
// of the reference molecule, operator 1) are taken from Model::allmoments;
// the caller sets Energies::r, the reference centre in Model::origin and
// the partner's in xm.  The quadratures share `threads` threads (0: as
// many as default_threads gives); the result does not depend on their
// number.
void interen(props::Eval& ev, EnergyState& st, int lcall, int threads = 0);

// Lowers every atom's multipole level to its highest rank with a non-zero
// population, capped at the model's LMAX.
void checklmax(density::Model& m);

// Multipole energy terms of atoms ia and ib (their moments in
// cartesianmoments) up to rank lmax; d from ia to ib in bohr, r2 = |d|^2.
ElmTable calcees(const density::Model& m, int ia, int ib, const std::array<double, 3>& d, double r2,
                             int lmax);

// The molecular moments of operator ks from Model::allmoments.
props::CartMoments getmolmom(const density::Model& m, int ks);

// The exact-potential energy of atoms a and b at distance rab (bohr),
// hartree: the nuclear repulsion enn; the energy of a's electrons in b's
// nuclear potential, ena = Z_b V_a(R_b), and of b's electrons in a's, enb,
// from the exact potential of each atom's electrons at the other nucleus;
// the electron-electron energy eee, minus the integral of a's density times
// b's electronic potential: N_a V_b(R_a) exactly (N_a the electrons of a as
// its potential has them) plus the rest, a's density times V_b - V_b(R_a),
// by the quadratures around a and b with the two atoms' Becke weights
// (population: a's electrons by the same quadratures); and ees = enn + ena
// + enb + eee.  Sets the integration list to a and b.
struct EpPair {
  double enn = 0.0, ena = 0.0, enb = 0.0, eee = 0.0, population = 0.0, ees = 0.0;
};
EpPair ep_pair(density::Model& m, int a, int b, double rab, int threads);

}  // namespace vq::energ
