// The cell parameters that the symmetry operators tie or fix: the ties of
// each lattice and of settings a cell's numbers do not show, and the
// covariance of the six parameters they give the free ones' s.u.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cell_ties_helpers.hpp"
#include "common/cellties.hpp"
#include "common/symtools.hpp"

namespace {

using vq::CellParams;
using vq::CellTies;
using vqtest::rotations;

// The ties come from the operators, whatever the cell's numbers: an
// orthorhombic cell with a = b keeps a and b apart, a monoclinic one with
// beta = 90 keeps beta free; settings other than the standard ones tie what
// their operators tie (a C-centred orthorhombic lattice on primitive axes:
// a = b, gamma free; a twofold axis along [110]: beta = 180 - alpha).
TEST(CellTies, EachLatticeAndSetting) {
  struct Case {
    std::vector<std::string> symm;
    CellParams cell;
    std::string ties;
  };
  const std::vector<Case> cases = {
      {{}, {5, 6, 7, 80, 95, 100}, "a b c alpha beta gamma"},
      {{"-X,Y,-Z"}, {5, 6, 7, 90, 104, 90}, "a b c 90 beta 90"},
      {{"-X,Y,-Z"}, {5, 6, 7, 90, 90, 90}, "a b c 90 beta 90"},
      {{"-X,-Y,Z"}, {5, 6, 7, 90, 90, 117}, "a b c 90 90 gamma"},
      {{"-X,-Y,Z", "-X,Y,-Z"}, {6, 6, 7, 90, 90, 90}, "a b c 90 90 90"},
      {{"-Y,X,Z"}, {6, 6, 7, 90, 90, 90}, "a a c 90 90 90"},
      {{"-Y,X-Y,Z"}, {5, 5, 17, 90, 90, 120}, "a a c 90 90 120"},
      {{"X-Y,X,Z", "Y,X,-Z"}, {5, 5, 9, 90, 90, 120}, "a a c 90 90 120"},
      {{"Z,X,Y"}, {5.12, 5.12, 5.12, 55.28, 55.28, 55.28}, "a a a alpha alpha alpha"},
      {{"Z,X,Y", "-X,-Y,Z", "-X,Y,-Z"}, {5.64, 5.64, 5.64, 90, 90, 90}, "a a a 90 90 90"},
      {{"Y,X,-Z", "-X,-Y,Z"}, {7, 7, 9, 90, 90, 70}, "a a c 90 90 gamma"},
      {{"Y,X,-Z"}, {7, 7, 9, 100, 80, 70}, "a a c alpha alpha gamma"},
  };
  for (const Case& c : cases) {
    const CellTies t = vq::cell_ties(rotations(c.symm), c.cell);
    EXPECT_EQ(vqtest::tie_text(t), c.ties) << testing::PrintToString(c.symm);
  }
  const CellTies t = vq::cell_ties(rotations({"Y,X,-Z"}), {7, 7, 9, 100, 80, 70});
  EXPECT_DOUBLE_EQ(t.coef[4][2], -1.0);  // beta = 180 - alpha (free: a, c, alpha, gamma)
}

// The covariance of the six: tied parameters fully correlated, a fixed
// angle exact, whatever s.u. the card gives the parameters that are not free.
TEST(CellTies, Covariance) {
  const CellTies hex = vq::cell_ties(rotations({"-Y,X-Y,Z"}), {4.992, 4.9921, 17.069, 90.01, 89.99, 120.02});
  const vq::CellCovariance c = hex.covariance({0.001, 0.002, 0.003, 0.01, 0.0, 0.02});
  EXPECT_DOUBLE_EQ(c[0][0], 1e-6);
  EXPECT_DOUBLE_EQ(c[0][1], 1e-6);
  EXPECT_DOUBLE_EQ(c[1][1], 1e-6);
  EXPECT_DOUBLE_EQ(c[2][2], 9e-6);
  EXPECT_DOUBLE_EQ(c[0][2], 0.0);
  for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(c[k][k], 0.0) << k;
}

}  // namespace
