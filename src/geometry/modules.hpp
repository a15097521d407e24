// The run state of the geometry program vqdist: the structure read from the
// master and parameter files, the scattering tables from the databank, the
// covariance data of the refinement and the switches of the geometry step.
//
// The program owns one Dist and passes it to every routine.  Atoms are
// numbered from 1 as in the parameter file; indices above natom name the
// dummy atoms of the local axes (DUM0, DUM1, ...).
#pragma once

#include <array>
#include <utility>
#include <string>
#include <vector>

#include "common/cellties.hpp"
#include "common/farray.hpp"
#include "common/geometry.hpp"
#include "common/symtools.hpp"

namespace vq::geom {

// One atom of the parameter file.
struct Atom {
  std::string label;            // 8 characters, blank-padded, upper-cased
  std::string spelled;          // the label as the parameter file spells it (the CIF's)
  Vec3 x{};                      // fractional coordinates
  std::array<double, 6> u{};     // U11 U22 U33 U12 U13 U23
  double sof = 0.0;              // site occupation factor
  Vec3 sx{};                     // s.u. of x, y, z (from the covariance file)
  std::array<double, 6> su{};    // s.u. of the Uij
  std::array<double, 6> xig{};   // Cartesian positional covariance T11 T22 T33 T12 T13 T23
  int isftb = 0;                 // scattering table
  int isfz = 0;                  // kappa set
  int atom0 = 0, atom1 = 0, atom2 = 0;  // local-axes atoms (negative atom0: first axis reversed)
  int ax1 = 0, ax2 = 0;                 // axis codes 1..6 = X Y Z -X -Y -Z
  int lmax = 0;                  // highest multipole level
  double pv = 0.0, epv = 0.0;    // valence population and its s.u.
};

// One scattering table: what the databank and the SCAT table of the master
// file give.
struct ScatTable {
  std::string symbol;            // element symbol searched in the databank
  int z = 0;                     // atomic number
  double rcov = 0.0, rvdw = 0.0; // covalent and van der Waals radii, Angstrom
  double ecore = 0.0;            // core electrons
  std::array<int, 5> nxr{};      // Slater powers n(l), l = 0..4
  std::array<double, 5> zeta{};  // Slater exponents zeta(l)
  // The element's entry of the databank.
  double delfp = 0.0, delfpp = 0.0;
  std::array<double, 13> sph{};
  std::array<double, 18> sz{};   // single-zeta exponents of the orbitals
  std::array<int, 18> ioc{};     // orbital occupations (negative: valence)
  std::array<int, 18> nbf{};     // basis functions per orbital
  struct Slater {
    double c = 0.0, zeta = 0.0;
    int n = 0;
  };
  std::array<std::vector<Slater>, 18> basis;
  int nval = 0;                  // valence electrons
};

// A partner atom of a bond: atom number, operator of the list (1-based) and
// lattice translation.  atom 0: no partner.
struct Partner {
  int atom = 0;
  int op = 1;
  std::array<int, 3> t{};
  bool present() const { return atom > 0; }
  bool operator==(const Partner&) const = default;
};

// The partner code of an atom as it stands in the list (operator 1, no translation).
inline Partner identity_of(int atom) { return Partner{atom, 1, {0, 0, 0}}; }

// One bond kept around a central atom.
struct Bond {
  Partner p;
  double d = 0.0;   // length, Angstrom
  double e = 0.0;   // its s.u.
  Vec3 g{};         // Cartesian vector X_centre - X_partner
  Vec3 xf{};        // the partner's fractional position
};

// One entry of the bond-pair table: two bonds of one atom (p2 absent for an
// atom with one bond), with their Cartesian vectors X_owner - X_partner.
struct BondPair {
  int owner = 0;
  Partner p1, p2;
  Vec3 v1{}, v2{};
};

// The covariance file of the refinement: the variance-covariance matrix of
// the refined parameters, packed by rows, with each parameter's atom (minus
// the kappa set for kappa parameters) and code.
struct Covariance {
  int nvar = 0;
  double gof = 0.0;
  std::vector<float> pm;      // upper triangle, rows (i, i..nvar)
  std::vector<int> iatom, itype;
  std::vector<double> dp;     // finite-difference increments, 0.01 s.u.
  double c(int i, int j) const;  // element (i, j), 1-based, either order
};

struct Dist {
  // Channels: listing, LaTeX file, CIF, master scratch copy.
  int nout = 20, ntex = 8, ncif = 7, nmas = 51;
  std::string cid, mid;

  // a, b, c and the cosines of alpha, beta, gamma; their s.u.; the cell and
  // its s.u. as read (angles in degrees).
  std::array<double, 6> cell{}, ecell{}, celld{}, ecelld{};

  int natom = 0, ndum = 0;
  std::vector<Atom> atoms;
  std::vector<Vec3> dummy;
  std::vector<std::string> dummy_labels;
  FArray<double, 3> pilm{"pilm"}, epilm{"epilm"};    // (atom, 0:4, -4:4)
  FArray<double, 2> kappa{"kappa"}, ekappa{"ekappa"};  // (set, 0:5)
  int nkap = 0;
  std::vector<ScatTable> tables;
  // The parameter file and its count of least-squares variables (USAGE item
  // 11): the covariance file must be of that refinement.
  std::string parfile;
  int par_nvar = 0;

  std::vector<SymOp> ops;  // the complete operator list, identity first
  // The cell parameters the operators tie together or fix (all six free
  // until the operators are read).
  CellTies cell_ties;

  // Switches of the geometry step.
  int irad = 0;   // 1: bonds are sums of covalent radii
  int icorr = 0;  // 1: s.u. through the covariance matrix
  int sppos = 0;  // asymmetric flag
  bool have_cov = false;
  Covariance cov;
  // Per atom the refined coordinates of the covariance file: (parameter,
  // coordinate 1..3).
  std::vector<std::vector<std::pair<int, int>>> coordpar;
  // Per atom its displacement parameters of the file: (parameter, 1..6).
  std::vector<std::vector<std::pair<int, int>>> upar;
  // Fractional coordinates now per coordinate of the file (0.1 after the
  // molecule cell of 10 A replaced one of 1 A).
  double coord_scale = 1.0;
  Mat3 b{};  // orthogonalisation: Cartesian = B fractional

  Vec3 orth_cart(const Vec3& f) const { return mul(b, f); }
  const std::vector<std::pair<int, int>>& coord_params(int i) const;

  const Atom& atom(int i) const { return atoms.at(std::size_t(i - 1)); }
  Atom& atom(int i) { return atoms.at(std::size_t(i - 1)); }
  // Label of atom i, or of dummy atom i - natom.
  const std::string& label(int i) const;
  // The same as the parameter file spells it, without blanks: the CIF's
  // label, which other CIFs of the structure must match exactly.
  std::string cif_label(int i) const;
  const ScatTable& table_of(int i) const { return tables.at(std::size_t(atom(i).isftb - 1)); }
  int nr() const { return int(ops.size()); }

  // Sizes the tables for the counts of the parameter file.
  void allocatemodel(int natoms, int ndummy, int nkappa);
};

}  // namespace vq::geom
