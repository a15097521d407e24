// The unit cell of the statistics program: the CELL, CELLSD, WAVE and TITLE
// cards of the master file's general part, the reciprocal cell, both metric
// tensors, the volume with its s.u. (kept in single precision, as the
// listing shows them) and sin(theta)/lambda of a reflection.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/cellties.hpp"
#include "common/symtools.hpp"

namespace vq::hklstats {

using Mat3f = std::array<std::array<float, 3>, 3>;

struct UnitCell {
  std::array<float, 6> cell{0, 0, 0, 90, 90, 90};   // a b c (A), alpha beta gamma (deg)
  std::array<float, 6> ecell{};                      // their s.u.
  std::array<double, 6> typed{};                     // the cell's digits as the card gives them
  std::array<float, 6> rcell{0, 0, 0, 90, 90, 90};  // a* b* c* (1/A), alpha* beta* gamma*
  Mat3f g{};                                         // direct metric tensor
  Mat3f gi{};                                        // reciprocal metric tensor
  float cellvol = 0, ecellvol = 0;
  float wavel = 0.71073f;
  std::string cid;       // second word of the TITLE card, 8 characters
  int cellloaded = 0;    // 1 once the metrics are computed
  bool cell_card = false;
  // The parameters the symmetry ties or fixes: all six free until the
  // operators are known (tie).
  CellTies ties;

  // Coefficients of (2 sin(theta)/lambda)^2 in h^2 k^2 l^2 hk kl hl.
  std::array<double, 6> q{};

  void initialise() { *this = UnitCell{}; }
  // Reads the cards from the master file open on unit and computes the
  // metrics.  file names the master file
  // in messages.  A missing CELL card or a cell without volume stops.
  void load(int unit, const std::string& file);
  void metrics();
  // Takes the ties that the operators' rotations put on the cell into the
  // volume's s.u.: parameters tied together count as one, an angle the
  // lattice fixes as exact.
  void tie(const std::vector<SymOp>& ops);
  void print(int lunit) const;
  float getsintl(int h, int k, int l) const;
};

}  // namespace vq::hklstats
