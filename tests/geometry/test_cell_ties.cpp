// The cell's ties in vqdist: the s.u. of the CELLSD card the ties leave
// unused, and the cell's part of the s.u. of distances, angles and the
// volume in cubic, tetragonal, hexagonal, rhombohedral and monoclinic cells
// against cctbx and a numpy Jacobian with the textbook ties
// (make_su_reference.py).
#include "dist_fixture.hpp"

#include <fstream>

#include "../common/cell_ties_helpers.hpp"
#include "common/cellties.hpp"
#include "common/symtools.hpp"
#include "geometry/geom.hpp"
#include "geometry/propagate.hpp"
#include "geometry/vqdist.hpp"

namespace disttest {
namespace {

using vq::CellParams;
using vq::CellTies;
using vqtest::rotations;
using vqtest::tie_text;

// Each CELLSD s.u. the ties leave unused is named in the listing: an angle
// the lattice fixes with a non-zero s.u., a tied parameter with an s.u.
// other than the one it takes.
TEST(CellTies, UnusedStandardUncertainties) {
  const CellTies hex = vq::cell_ties(rotations({"-Y,X-Y,Z"}), {4.992, 4.9921, 17.069, 90.01, 89.99, 120.02});
  const CellParams su{0.001, 0.002, 0.003, 0.01, 0.0, 0.02};
  EXPECT_EQ(vq::geom::unused_su_notes(hex, su),
            (std::vector<std::string>{
                " The symmetry ties b to a: the s.u. 0.002 that CELLSD gives b is not used; b has the s.u. 0.001 of a",
                " The symmetry fixes alpha at 90.000 degrees: the s.u. 0.01 that CELLSD gives it is not used",
                " The symmetry fixes gamma at 120.000 degrees: the s.u. 0.02 that CELLSD gives it is not used"}));
  // Equal s.u. of tied parameters and zeros of fixed angles pass without a word.
  EXPECT_TRUE(vq::geom::unused_su_notes(hex, {0.001, 0.001, 0.003, 0, 0, 0}).empty());
}

// One line of the reference: the sites (label and fractional position), the
// value and the cell's part of its s.u. by cctbx and numpy.
struct CellItem {
  std::string kind, model;
  std::vector<std::pair<std::string, vq::Vec3>> sites;
  double value = 0, cctbx = 0, numpy = 0;
};

std::vector<std::string> reference_lines(const std::string& kind, const std::string& model) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/geometry/su_reference.txt");
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (l.rfind(kind + " " + model + " ", 0) == 0) out.push_back(l);
  return out;
}

// "CDIST m i j x y z v s s" (i as stored), "CANGLE m a x y z i b x y z v s s".
std::vector<CellItem> cell_items(const std::string& model) {
  std::vector<CellItem> out;
  for (const char* kind : {"CDIST", "CANGLE"})
    for (const std::string& l : reference_lines(kind, model)) {
      std::istringstream is(l);
      CellItem it;
      is >> it.kind >> it.model;
      auto at = [&] {
        std::string label;
        vq::Vec3 x{};
        is >> label >> x[0] >> x[1] >> x[2];
        it.sites.push_back({label, x});
      };
      auto stored = [&] {
        std::string label;
        is >> label;
        it.sites.push_back({label, {1e9, 0, 0}});  // the atom as stored
      };
      if (it.kind == "CDIST") {
        stored();
        at();
      } else {
        at();
        stored();
        at();
      }
      is >> it.value >> it.cctbx >> it.numpy;
      out.push_back(it);
    }
  return out;
}

// A model without covariance file run by the program in this process.
class TiedCell : public Vqdist, public ::testing::WithParamInterface<std::string> {
public:
  void SetUp() override {
    Vqdist::SetUp();
    model(GetParam());
    vq::common().verbose = -1;
    const char* argv[] = {"vqdist"};
    vq::set_command_line(1, argv);
    ASSERT_EQ(vq::geom::run_vqdist(m), 0);
    vq::units().close_all();
  }
  // The partner of a reference line: the atom, operator and translation
  // that put it at the position.
  vq::geom::Partner partner(const std::string& label, const vq::Vec3& x) const {
    int atom = 0;
    for (int i = 1; i <= m.natom; ++i)
      if (vq::trimmed(m.atom(i).label) == vq::upper_case(label)) atom = i;
    EXPECT_GT(atom, 0) << label;
    if (atom == 0 || x[0] > 1e8) return vq::geom::identity_of(std::max(atom, 1));
    for (int s = 1; s <= m.nr(); ++s) {
      const vq::Vec3 y = vq::apply(m.ops[std::size_t(s - 1)], m.atom(atom).x);
      vq::geom::Partner p{atom, s, {}};
      bool same = true;
      for (std::size_t k = 0; k < 3; ++k) {
        p.t[k] = int(std::lround(x[k] - y[k]));
        same = same && std::fabs(y[k] + p.t[k] - x[k]) < 1e-5;
      }
      if (same) return p;
    }
    ADD_FAILURE() << label << " at " << x[0] << " " << x[1] << " " << x[2] << ": no operator puts it there";
    return vq::geom::identity_of(atom);
  }
  vq::geom::Dist m;
};

// The ties from the model's operators are the textbook ones of its crystal
// system; the cell's part of each bond and angle and the volume's s.u.
// agree with cctbx's and numpy's (a cubic cell: d s.u.(a)/a for every
// distance, none for an angle).
TEST_P(TiedCell, CellPartAgainstCctbxAndNumpy) {
  const auto ties = reference_lines("TIES", GetParam());
  ASSERT_EQ(ties.size(), 1u);
  EXPECT_EQ("TIES " + GetParam() + " " + tie_text(m.cell_ties), ties[0]);

  const auto vol = reference_lines("CVOLUME", GetParam());
  ASSERT_EQ(vol.size(), 1u);
  std::istringstream is(vol[0]);
  std::string kind, name;
  double v = 0, su_cctbx = 0, su_numpy = 0, mine = 0, sv = 0;
  is >> kind >> name >> v >> su_cctbx >> su_numpy;
  vq::cell_volume(m.cell, m.cell_ties.covariance(m.ecelld), vq::geom::deg_to_rad, mine, sv);
  EXPECT_NEAR(mine, v, 1e-6 * v);
  EXPECT_NEAR(sv, su_cctbx, 1e-5 * su_cctbx);  // the program's pi/180 is a single-precision one
  EXPECT_NEAR(sv, su_numpy, 1e-5 * su_numpy);

  const std::vector<CellItem> items = cell_items(GetParam());
  ASSERT_GE(items.size(), 10u);
  for (const CellItem& it : items) {
    std::vector<vq::geom::Partner> sites;
    std::string what = it.kind;
    for (const auto& [label, x] : it.sites) {
      sites.push_back(partner(label, x));
      what += " " + label;
    }
    const auto fn = it.kind == "CDIST" ? vq::geom::Function::distance : vq::geom::Function::angle;
    EXPECT_NEAR(vq::geom::evaluate(m, fn, sites).f, it.value, it.kind == "CDIST" ? 3e-6 * it.value : 2e-4) << what;
    const double cell = vq::geom::add_cell_su(m, fn, sites, 0.0);
    EXPECT_NEAR(cell, it.numpy, 1e-3 * it.numpy + 1e-9) << what << " " << it.value;
    EXPECT_NEAR(cell, it.cctbx, 1e-3 * it.cctbx + 1e-9) << what << " " << it.value;
  }
}

INSTANTIATE_TEST_SUITE_P(Lattices, TiedCell,
                         ::testing::Values("nacl", "magnetite", "rutile", "calcite", "corundum", "coesite"));

// The measured NaCl as a user runs it: every Na-Cl bond along an edge
// 2.82055(5) A, every Na-Na and Cl-Cl along a face diagonal 3.98886(7) A, each
// d s.u.(a) / a (a, b and c taken apart gave the face diagonals 5e-5, a
// factor sqrt(2) too small); no angle has an s.u., none moves with the
// cubic cell.
TEST_F(Vqdist, CubicCellAsOneEdge) {
  model("nacl");
  select("SELECT   *rmin 2.0 *rmax 4.1  *bon *ang");
  ASSERT_EQ(run().status, 0);
  const std::string out = get("vq_dis.out");
  EXPECT_EQ(out.find("The symmetry fixes"), std::string::npos);  // CELLSD gives the angles no s.u.
  // The bond lines "CL(1) - NA(1)   2.82055(5)" and the angle lines
  // "CL(1) - NA(1) - CL(1)   90.00" of the two tables.
  int bonds = 0, diagonal = 0, angles = 0;
  std::string table;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l == " Bond lengths" || l == " Bond angles") {
      table = l;
      continue;
    }
    std::istringstream is(l);
    std::vector<std::string> w;
    for (std::string t; is >> t;) w.push_back(t);
    if (table == " Bond lengths" && w.size() == 4 && w[1] == "-") {
      const bool edge = w[0] != w[2];
      EXPECT_EQ(w[3], edge ? "2.82055(5)" : "3.98886(7)") << l;
      ++(edge ? bonds : diagonal);
    } else if (table == " Bond angles" && w.size() == 6 && w[1] == "-" && w[3] == "-") {
      EXPECT_EQ(w[5].find('('), std::string::npos) << l;
      ++angles;
    }
  }
  EXPECT_EQ(bonds, 6);
  EXPECT_EQ(diagonal, 12 + 12);
  EXPECT_GT(angles, 0);
}

}  // namespace
}  // namespace disttest
