// Anomalous dispersion f', f'' and atomic cross-sections by the
// Cromer-Liberman method (Cromer & Liberman, J. Chem. Phys. 53, 1891 (1970);
// Acta Cryst. A37, 267 (1981)): every orbital gives f'' from its
// photo-ionisation cross-section at the photon energy and f' from a
// dispersion integral over its cross-section above the edge (five-point
// Gauss-Legendre in a substitution variable) plus a closed-form term.
//
// Two schemes: the file scheme on the orbital records of Xsect_n.dat
// (Z 3-98), and the built-in scheme on the tables of anomalous_tables.cpp
// (Z 1-92) with closed-form fits for H and He and the coherent and
// incoherent scattering cross-sections.
#pragma once

#include <array>
#include <vector>

namespace vq::front {

// One orbital record of the cross-section file.
struct XsectRecord {
  int z = 0;
  int type = 0;      // integrand type flag 0, 1 or 2
  double eb = 0;     // binding energy, keV
  std::array<double, 11> e{}, s{};  // energies (keV), cross-sections (barns)
  long line = 0;     // of its first line in the file (0: not from a file)
};

// Orbitals per element in the cross-section file (0 for H and He), z 1..98.
int norb(int z);

struct Dispersion {
  double fp = 0, fpp = 0;  // f', f'' (electrons)
  double sigma = 0;        // cross-section, barns per atom
};

// File scheme: nothing (nullopt-like: valid false) when the records hold
// no complete set of orbitals of z.  lambda below 0.001 A is taken as 0.001.
struct FileResult {
  bool valid = false;
  Dispersion d;  // sigma: photoabsorption alone
};
FileResult fprime(const std::vector<XsectRecord>& records, int z, double lambda);

// The file scheme's cross-section of orbital o at e_kev (barns): ln(sigma)
// interpolated in ln(E) by Aitken's scheme through three points (z < 40) or
// four (z >= 40).
double file_sigma(const XsectRecord& o, double e_kev, int z);

// Built-in scheme, z 1..92: sigma is photoabsorption plus coherent and
// incoherent scattering.  Zeros outside 1..92.
Dispersion abs_brennan(int z, double lambda);

// Parts of the built-in scheme: the orbital sum (E in eV), the H and He
// fits, and the scattering cross-sections in electrons.
void abs_cromer(int z, double e_ev, double& fp, double& fpp);
void mcm(int z, double e_ev, double& fp, double& fpp);
void abs_raycomp(int z, double e_ev, double& fr, double& fc);

}  // namespace vq::front
