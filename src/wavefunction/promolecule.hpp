// vqwnum's point evaluator `ato`: the molecular density of the wavefunction
// at a point, and the free-atom and promolecule densities of the stockholder
// partition.  Its first call loads the wavefunction, lists it with its atom
// types and writes the atoms of the start file vq_set.inp (its caller
// closes the file).  The free atoms are the
// spherical Slater-type atoms of the suite's scattering-factor databank
// (VQ_BANKFILE or the Clementi-Roetti bank of VQ_DATADIR), one per element.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "wavefunction/orbitals.hpp"

namespace vq::wave {

// A spherical free atom of the databank: its distinct Slater functions
// N r^(n-1) exp(-zeta r) (N normalising them) and its orbitals over them.
struct BankAtom {
  int z = 0;
  std::string symbol;
  std::vector<int> n;
  std::vector<double> zeta, norm;
  std::vector<std::string> orbital;          // labels (1S, 2P, ...)
  std::vector<double> occ;                   // electrons per orbital (valence and core alike)
  std::vector<std::vector<double>> coef;     // per orbital, one per distinct function

  // The spherically averaged density at distance r (bohr), electrons per
  // cubic bohr.
  double density(double r) const;
  double electrons() const;
};

// Reads the entry of element z from the databank open on unit (rewound
// first).  A missing or unreadable entry stops naming the element and the
// file.
BankAtom read_bank_atom(int unit, int z);

// The listing of one databank atom.
void list_bank_atom(int unit, const BankAtom& a);

// What the first call of `ato` needs in vqwnum: the wavefunction file and
// its form, the channels of the wavefunction, listing and start file, and
// the Cartesian-to-fractional matrix of the cell (bohr).
struct FirstCall {
  std::string file;
  bool lgto = true;
  int wfn_unit = 12, listing = 30, start_unit = 95;
  Mat3 rinv{};
};

// The atom types of a molecule: the first two characters of the centre
// names, in centre order, each new pair (compared as written) appended.
std::vector<std::string> atom_types(const std::vector<Centre>& centres);

// The start-file label of centre i (1-based): its name without blanks
// followed by i, shortened in front of the number to fit 8 characters.
std::string start_label(const std::string& name, int i);

class PointEvaluator {
public:
  // Loads the wavefunction at the first call of ato.
  explicit PointEvaluator(FirstCall first);
  // Works on a store in hand (nothing is listed or written).
  explicit PointEvaluator(OrbitalStore store);

  // The value of property code `code` at point p (bohr) for centre n
  // (1-based; codes 0, 1, 4 and 5):
  //   1 free-atom density of centre n; 2 promolecule density (the sum of the
  //   free-atom densities of all centres); 3 molecular minus promolecule
  //   density; 4 molecular density times free-atom(n) / promolecule; 5 that
  //   minus free-atom(n); any other code the value of prop() (orbitals.hpp).
  // Codes 1 to 5 read the databank first when it has not been read.
  double ato(int code, int n, const Vec3& p);

  // The stockholder weight of centre n (1-based) at p: its free-atom
  // density over the promolecule density (ato codes 1 and 2), 0 where the
  // promolecule density is 0.
  double stockweight(int n, const Vec3& p);

  // Reads the free atoms of every element of the molecule from the suite's
  // databank and lists them (when a listing channel is set).
  void atobank();

  const OrbitalStore& store() const { return store_; }
  bool bank_read() const { return !bank_.empty(); }
  const std::vector<BankAtom>& bank() const { return bank_; }

private:
  void load();
  double free_atom(std::size_t centre) const;

  std::optional<FirstCall> first_;
  bool loaded_ = false;
  OrbitalStore store_;
  int listing_ = -1;
  std::vector<BankAtom> bank_;
  std::vector<int> centre_bank_;  // per centre, its atom in bank_
  std::vector<double> rhoa_;       // free-atom density per centre at the last point
};

}  // namespace vq::wave
