// Atom-centred 3D quadrature of the properties program: a radial rule
// (radial.hpp) times a Lebedev grid (lebedev.hpp) around each atom of a list,
// every point weighted by a partition weight that cuts space into atomic
// parts (none, Becke's fuzzy cells, stockholder); the element scales of the
// radial maps; the QUADINT instruction that sets the shared parameters
// (density::Quadpar: radial rule, radial points, angular points, partition).
//
// Units: the integrand gets points in bohr, the result is the integral over
// volume in bohr^3 of what it returns.  The model positions are Angstrom.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "density/model.hpp"

namespace vq::integ {

// The radial work arrays hold this many points; more stop the program.
inline constexpr int kMaxRadialPoints = 200;

// ---------------------------------------------------------------- radii --

// The scale rS (bohr) of Becke's radial map for atomic number z: half the
// Bragg-Slater radius (J. C. Slater, J. Chem. Phys. 41 (1964) 3199), the
// full 0.25 A for hydrogen, 0.70 A for z >= 53.  Helium and z <= 0 stop the
// program ("Bragg-Slater radius is not available for element N. ").
double sbradius(int z);

// The Treutler-Ahlrichs M4 scale xi of element z = 1..36 (O. Treutler and
// R. Ahlrichs, J. Chem. Phys. 102 (1995) 346, table I); other z stop.
double zetam4(int z);

// The Mura-Knowles exponent alpha of element z = 1..30: 7 for the first two
// groups, 5 otherwise (M. E. Mura and P. J. Knowles, J. Chem. Phys. 104
// (1996) 9848); other z stop.
double getalpha(int z);

// ------------------------------------------------------ partition weights --

// The promolecule at (x, y, z) Angstrom: rho_iat the spherical free-atom
// density (core plus valence shells of the databank wavefunction) of atom
// iat, 0 when iat is outside the atom mask; rho_sum the sum over the atoms
// of the mask.  e/A^3.
void promol(density::Model& m, int iat, double x, double y, double z, double& rho_iat, double& rho_sum);

// Stockholder (Hirshfeld) weight of atom iat at (x, y, z) bohr: its
// free-atom density over the promolecule density; 0 where the promolecule
// density is 0 and for an atom outside the mask.
double stockweight(density::Model& m, int iat, double x, double y, double z);

// The promolecule of the atom mask for many points: the values of promol and
// stockweight, term for term and in the same order, with the orbital
// normalisations and the non-zero density-matrix terms of each scattering
// table gathered once (the model's databank and positions must not change
// while it is in use).
class Promolecule {
public:
  explicit Promolecule(const density::Model& m);
  void density(density::Model& m, int iat, double x, double y, double z, double& rho_iat, double& rho_sum) const;
  double stockweight(density::Model& m, int iat, double x, double y, double z) const;

private:
  struct Orbital {
    int n;
    double z, norm;
  };
  struct Term {
    int i, j;     // orbitals, 0-based
    double coef;  // 2 p_ij off the diagonal, p_ii on it
  };
  struct Table {
    std::vector<Orbital> orbitals;
    std::vector<Term> core, valence;
  };
  double free_atom(density::Model& m, int a, double dx, double dy, double dz) const;
  std::vector<Table> tables_;  // by scattering table, 1-based
};

// Becke's cell function s(mu) = (1 - f(f(f(mu))))/2, f(x) = (3x - x^3)/2 (A.
// D. Becke, J. Chem. Phys. 88 (1988) 2547); mu is left holding f(f(f(mu))).
double sbecke(double& mu);

// Becke's fuzzy-cell weight of atom iat at (x, y, z) bohr over the atoms of
// the mask, without atomic-size adjustment; the interatomic distances come
// from atomdist::rab (Angstrom, filled by quad3dint).  0 where no cell
// function is non-zero and for an atom outside the mask.
double beckeweight(const density::Model& m, int iat, double x, double y, double z);

// -------------------------------------------------------------- quadrature --

// The atom being integrated: its number and its nucleus in bohr.
struct QuadAtom {
  int atint = 0;
  std::array<double, 3> center{};
};

// An integrand: fills values (nprop components) at the point (x, y, z) bohr.
// It reads the model through w, which is the caller's model or, on another
// thread, a copy of it (the density routines keep scratch values in the
// model), never the caller's model directly.
using Integrand = std::function<void(density::Model& w, const QuadAtom& atom, double x, double y, double z,
                                     std::span<double> values)>;

// Integrates func over the atoms integrateatoms::ninta(1..naint) with the
// parameters of m.quadpar and returns the nprop sums.  quadpar.angular_points
// is rounded to the grid used.  Fills atomdist::rab for the partition weights
// and releases it.  The shells of one atom are shared among `threads`
// threads; the sums are formed in the same order whatever their number, so
// the result does not depend on it.  A radial rule outside 1..3 or more than
// kMaxRadialPoints radial points stop the program; so does an element
// without a radius or map scale.  Returns the last atom integrated.
QuadAtom quad3dint(density::Model& m, const Integrand& func, int nprop, std::vector<double>& result,
                   int threads = 1);

// ---------------------------------------------------------------- QUADINT --

// The QUADINT line (common().ff): radial rule, radial points (180 for 0 or
// less), angular points (194 for 0 or less, rounded up to a grid with a
// message), partition 0 unless *BECKE (1) or *STOCK (2), the last starred
// one winning; then the parameter block on the listing.
void dcodequad(density::Model& m);

// The parameter block of m.quadpar on the listing.
void quadparout(const density::Model& m);

}  // namespace vq::integ
