// The neighbour search behind every distance table of vqdist: for each atom
// every symmetry-generated partner position within the search radius, the
// bonds kept with their s.u., Cartesian vectors and partner codes, the
// contacts printed as they are found, and the tables built from an atom's
// bonds: bond lengths, bond angles, the environment listing and the
// bond-pair table of the torsion angles.
#pragma once

#include <vector>

#include "geometry/modules.hpp"

namespace vq::geom {

// Search modes.
inline constexpr int mode_local = 0;      // LOC: environment of each atom
inline constexpr int mode_bonds = 1;      // BON
inline constexpr int mode_angles = 2;     // ANG
inline constexpr int mode_pairs = 3;      // TOR: the bond-pair table
inline constexpr int mode_contacts = -1;  // CON: contacts to transformed partners
inline constexpr int mode_nonbonded = -2; // NON: all non-bonded contacts

// The single-precision 0.01 A that stands for "no lower limit".
inline constexpr double rmin_default = 0.009999999776482582;

// Covalent-radius mode: a pair is bonded up to the sum of the covalent radii
// of the databank (Cordero et al., Dalton Trans. 2008, 2832: radii that
// reproduce mean bond lengths, so that half the single bonds are longer)
// plus this tolerance, unless both atoms are metals: between two metals the
// distance across a shared ligand (Mg...Mg 2.98 A in MgO against 2.82 A for
// the radii) must stay no bond, and their comparison is the plain sum.  The
// tolerance takes single bonds to 0.25 A above the sum (C-C 1.60 A, Ca-O
// 2.67 A, Na-O 2.57 A) and leaves out the 1-3 contacts of a chelating ligand
// (Ca...S 3.10 A in anhydrite, 0.29 A above the sum).
inline constexpr double covalent_tolerance = 0.25;

// Metals here: every element but H, He, B to Ne, Si to Ar, Ge to Kr, Sb to
// Xe, At and Rn (the metalloids counted with the non-metals).
bool is_metal(int z);

// The largest bonded distance of two atoms in covalent-radius mode.
double covalent_limit(const ScatTable& a, const ScatTable& b);

// The listing line that follows "Bonding distances are sums of covalent radii".
void write_tolerance(int nout);

// No search runs on a cell whose lattice planes (of the cell's faces) lie
// closer than this: it is the cell of no crystal (gamma of 1 degree puts the
// planes of a 10 A cell 0.17 A apart and its atoms hundreds of times within
// bonding distance of each other's translates).
inline constexpr double min_plane_spacing = 1.0;
// Nor on a cell larger than the listing's volume field holds.
inline constexpr double max_cell_volume = 999999.99;

// Stops (vq::Error) on a cell of no crystal before anything is computed from
// it: edges that are not positive, angles of no parallelepiped, a volume
// beyond max_cell_volume or lattice planes closer than min_plane_spacing.  cell: a, b, c and the cosines of
// alpha, beta, gamma.
void check_cell(const std::array<double, 6>& cell);

// The s.u. of a distance from the atoms' Cartesian positional covariances
// (xig): sqrt(g^T (T_i + T_j) g) / |g| for the Cartesian vector g between
// them; 0 below 0.0001 A^2.
double distance_su(const Vec3& g, const Atom& a, const Atom& b);

// Runs one table.  dm: search radius; rmax, rmin: bond limits; rl: the
// reciprocal lengths a*, b*, c*.  In mode 3 pairs receives the bond-pair
// table (cleared first).
void symm(Dist& m, double dm, double rmax, double rmin, const Vec3& rl, int mode, std::vector<BondPair>& pairs);

}  // namespace vq::geom
