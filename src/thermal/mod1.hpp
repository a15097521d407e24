// The normal-mode program vqmod1: mean-square displacement tensors of the
// atoms of a molecule from the harmonic frequency calculation of a Gaussian
// output file (frequencies, reduced masses and the high-precision normal
// coordinates), at a temperature given in the VQMOD section of vq.mas.
//
// A mode of frequency nu (cm^-1) and reduced mass mu (amu) contributes
// q = h / (8 pi^2 c nu mu) coth(h c nu / 2 k T) times l l^T to the Cartesian
// displacement matrix, l its normal coordinates (Cartesian displacements
// normalised to 1).
//
// Output: vq_mod1.par (the per-atom tensors as a GROUP block, the input of
// vqmod2), vq_mod1_sig.dat (the whole 3N x 3N matrix) and vq_mod1.out.
#pragma once

#include <string>
#include <vector>

#include "common/geometry.hpp"

namespace vq::thermal {

// h / (8 pi^2 c) in amu Angstrom^2 cm^-1 and h c / (2 k) in cm K.
inline constexpr double msda_constant = 16.85773329;
inline constexpr double hc_over_2k = 0.719385;

enum class ModeSelection { none = 0, range = 1, include = 2, exclude = 3, all = 4 };

struct Mod1Section {
  double temp = 100.0;
  double scale = 1.0;
  int rigid = 0;  // rigid-body modes: 6 non-linear, 5 linear, 0 not given (taken from the geometry)
  ModeSelection state = ModeSelection::none;
  double fmin = 0.0, fmax = 0.0;
  std::vector<int> include, exclude;  // mode numbers of INCLUDE and EXCLUDE lines
  std::vector<std::string> selection; // the MODES lines that chose, with their line numbers
  std::string file;                   // the Gaussian output (lower case)
  bool input_orientation = false;
};

struct Mod1Atom {
  int center = 0, z = 0;
  Vec3 x{};
};

struct Mod1Run {
  int listing = 12, gauss = 13;
  Mod1Section sec;
  std::vector<Mod1Atom> atoms;
  int modes = 0;  // m = 3N - r
  bool turned = false;  // the modes turned (not only moved) from the standard into the input orientation
  std::vector<double> freq, mass;
  std::vector<int> sw;    // 1 included, 0 excluded
  std::vector<double> l;  // 3N x m, column-major: mode k in column k
  std::vector<double> q;  // mean-square amplitude per mode (Angstrom squared)
  std::vector<double> u;  // 3N x 3N, column-major (Angstrom squared)
  int excluded = 0;
};

// The label of an atom: element symbol and number ("C1", "H12").
std::string aname(int z, int number);

// The lower triangle of the n x n column-major matrix a in blocks of 8 columns.
void putmat(int unit, int n, const std::vector<double>& a);

// Applies the selection to the m modes and returns how many are switched off.
int pickfrq(const Mod1Section& sec, const std::vector<double>& freq, std::vector<int>& sw);

// The VQMOD section of vq.mas (open on channel 51).
void rdmodsec(Mod1Run& run);

// Geometry, frequencies, reduced masses and normal coordinates of the
// Gaussian file, all of one job: the first whose frequencies come with the
// high-precision normal coordinates.  The geometry is the orientation block
// of that job (the last before its frequencies); for the input orientation
// the modes are turned from the standard orientation into it.
void rdgauss(Mod1Run& run);

// Selection, amplitudes and the displacement matrix (with their listing).
void msda(Mod1Run& run);

// vq_mod1.par and vq_mod1_sig.dat.
void wrmod1(Mod1Run& run);

int run_vqmod1();

}  // namespace vq::thermal
