// Atom-atom potentials of the interaction and lattice energies: exchange-
// repulsion, dispersion and induction summed over the atom pairs of two
// fragments, each term in one of several empirical forms with its published
// parameters (potential_params.hpp):
//
//   form  repulsion                         dispersion                 induction
//   1     Spackman  2625.5 b b' e^-(c+c')Rb  -2625.5 a a' / Rb^6
//   2     Williams-Cox sqrt(b b') e^-(c+c')R/2  -sqrt(a a') / R^6
//   3     Lennard-Jones C12 / R^12           -C6 / R^6
//   4     pairwise a/R^b + c/R^d             -(a/R^b + c/R^d)           -(a/R^b + c/R^d)
//
// Rb is the distance in bohr, R in Angstrom, energies in kJ/mol.  Forms 1
// and 2 take their parameters per element (a hydrogen named by HPOLAR takes
// the polar-hydrogen row 120 of form 2), forms 3 and 4 per element pair.
// The user's hydrogen bonds (HBONDS) get no repulsion or dispersion under
// form 1 and their own C12 and -C10/R^10 under form 3.
//
// The instructions ATATPOT, HBONDS and HPOLAR only set the forms and lists
// (Model::totale, hbond, polarhydrogens); definevdw fills the tables of the
// chosen forms before a calculation and calcvdw gives one pair's energies.
#pragma once

#include <vector>

#include "common/farray.hpp"
#include "density/model.hpp"
#include "properties/energies/energy_listing.hpp"

namespace vq::energ {

// The kinds of term.
inline constexpr int kRepulsion = 1, kDispersion = 2, kInduction = 3;

// The parameters of the chosen forms, cleared kind by kind and refilled by
// repulsive, dispersive and inductive.  A look-up outside a table gives 0
// (no parameters): elements beyond 120 in the element rows, beyond 100 in
// the pairwise tables and beyond 8 (oxygen) in the Lennard-Jones tables.
class PotentialTables {
public:
  static constexpr int kRows = 120;  // element rows; 120 is the polar hydrogen
  static constexpr int kPairZ = 100;
  static constexpr int kLjZ = 8;

  // Parameter p (1 first, 2 second) of element row z for a kind.
  double element(int z, int p, int kind) const;
  // Coefficient k (1 a, 2 b, 3 c, 4 d) of the element pair for a kind.
  double pairwise(int za, int zb, int k, int kind) const;
  // Lennard-Jones set s (1 C6, 2 C12, 3 hydrogen-bond C12, 4 hydrogen-bond
  // C10) of the element pair.
  double lj(int za, int zb, int s) const;

  void clear(int kind);
  void clear_lj(int s);
  void set_element(int z, int p, int kind, double v);
  void set_pairwise(int za, int zb, int k, int kind, double v);
  void set_lj(int za, int zb, int s, double v);

private:
  void allocate();
  FArray<double, 3> element_{"atat::element"};  // (row, parameter, kind)
  FArray<double, 4> pair_{"atat::pair"};        // (smaller z, larger z, coefficient, kind)
  FArray<double, 3> lj_{"lj"};                  // (smaller z, larger z, set)
};

// The forms of Model::totale.
PotentialForms forms_of(const density::Model& m);

// The 38-character name of a form (1..4) shown in the set-up listing.
std::string form_name(int form);

// ATATPOT, HBONDS and HPOLAR lines (common().ff).
void dcodeatatpot(density::Model& m);
void dcodehbonds(density::Model& m);
void dcodehpolar(density::Model& m);

// The table fillers of one kind: clear it, then write the values of the
// form (a form without values leaves the kind cleared).
void repulsive(PotentialTables& t, int form);
void dispersive(PotentialTables& t, int form);
void inductive(PotentialTables& t, int form);

// Fills the tables of the chosen forms and, with a listing channel (not 0),
// lists them; returns 1 when the repulsion or dispersion form treats the
// user's hydrogen bonds apart (forms 1 and 3), else 0.
int definevdw(density::Model& m, PotentialTables& t, int unit);

// One atom pair's energies, kJ/mol; rb the distance in bohr.  A
// Lennard-Jones pair without coefficient is reported and leaves the terms
// not yet formed at 0.
struct PairEnergy {
  double rep = 0.0, disp = 0.0, ind = 0.0;
};
PairEnergy calcvdw(const density::Model& m, const PotentialTables& t, int ia, int ib, double rb);

// True when the pair (in either order) is one of the user's hydrogen bonds
// of its length within 0.01 Angstrom; symmetry images count as their
// unique atoms.  A bond found is noted on the listing.
bool idhbond(const density::Model& m, int ia, int ib, double rb);

// The element row of atom i: 120 for a polar hydrogen (itself or its unique
// atom named by HPOLAR), else iz.
int idpolarh(const density::Model& m, int i, int iz);

// The chosen forms and their parameters for the atoms of the atom mask, on
// the listing.
void prtvdw(const density::Model& m, const PotentialTables& t);

// The table of one kind for every pair of the elements v (sorted first),
// ncol coefficients (1..4).
void prtpairwise(int unit, std::vector<double> v, const PotentialTables& t, int kind, int ncol);

}  // namespace vq::energ
