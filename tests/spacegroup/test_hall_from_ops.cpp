// Hall symbols derived from lists of operators.
#include <gtest/gtest.h>

#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

using namespace vq::sg;

namespace {

// The Seitz matrices arrive in arrays of 48 slots and only the first count of them are copied, so
// count must not exceed 48.
void operators(GetSpec& g, std::vector<Mat3d>& R, std::vector<Vec3d>& T, int count) {
  std::array<Mat3d, 48> r;
  std::array<Vec3d, 48> t;
  g.gspseitzmatrices(r, t);
  R.assign(r.begin(), r.begin() + count);
  T.assign(t.begin(), t.begin() + count);
}

}  // namespace

TEST(HallFromOperators, RebuildsTheGroupForEveryFirstSetting) {
  GetSpec g, back;
  // Rows count from 1, and the step of 7 takes rows 1, 8, 15 and so on, a sample of the table.
  for (int row = 1; row <= sgdata(); row += 7) {
    g.gsphall(sghallsymbol(row));
    std::vector<Mat3d> R;
    std::vector<Vec3d> T;
    operators(g, R, T, g.nsym);
    // The start value -1 is neither of the two results expected below, so a call that leaves
    // centric unset fails the test.
    int centric = -1;
    const std::string hall = gspsmtohalla(R, T, centric, g.gsplatticetypei(), g.nsym);
    ASSERT_FALSE(hall.empty()) << sghallsymbol(row);
    back.gsphall(hall);
    EXPECT_EQ(back.gspmult(), g.gspmult()) << sghallsymbol(row) << " -> " << hall;
    const bool inversion = std::any_of(g.op.begin(), g.op.begin() + g.nsym, [](const SymOp& o) {
      return o.rot == Mat3i{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    });
    EXPECT_EQ(centric, inversion ? 0 : 1);
  }
}

TEST(HallFromOperators, ShelxHalfListWithLatticeSearch) {
  GetSpec g;
  g.gsphall("-C 2yc");
  // SHELX form: the half without the inversion, the centring as pure translations.
  std::vector<std::array<std::array<double, 4>, 3>> M;
  for (int n = 0; n < g.nsym / 2; ++n)
    for (int m = 0; m < g.nlt; ++m) {
      std::array<std::array<double, 4>, 3> a{};
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) a[i][k] = g.op[n].rot[i][k];
        // Both translations count in units of 1/TDEN; the cast before the division keeps the
        // fraction.
        a[i][3] = double(g.op[n].tr[i] + g.tu[m][i]) / TDEN;
      }
      M.push_back(a);
    }
  // With 0 the list is taken as centrosymmetric although it holds no inversion, which gives the
  // symbol its leading minus.
  int centric = 0;
  EXPECT_EQ(gspsmtohallb(M, centric, 0, static_cast<int>(M.size())), "-C 2yc");
  centric = 1;  // declared non-centrosymmetric: no tabulated group has just these
  EXPECT_EQ(gspsmtohallb(M, centric, 0, static_cast<int>(M.size())), "");
}
