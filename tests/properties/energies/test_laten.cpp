// The lattice sum in process: point-charge waters in a P-1 and a P21/c
// crystal against the direct sum over the same copies and the Ewald sum of
// the crystal (lattice_reference.txt), the field of the surroundings at
// the nuclei, the PLATON files, a molecule on an inversion centre with
// Rmin = 0, the line decoding and the stops.
#include "../integration/integ_support.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/fortran_format.hpp"
#include "density/misc.hpp"
#include "properties/energies/interen.hpp"
#include "properties/energies/laten.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

struct Range {
  double rmin, rmax;
  int copies;
  double energy;  // kJ/mol
};
struct Crystal {
  std::string name;
  std::array<double, 6> cell{};
  std::vector<vq::SymOp> ops;
  std::vector<std::array<double, 3>> atoms;
  std::vector<Range> sums;
  std::vector<std::array<double, 4>> field;  // V, E at each nucleus, copies within 8 A
  double ewald = 0.0;
};

std::vector<Crystal> reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/energies/lattice_reference.txt");
  std::vector<Crystal> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "CRYSTAL") {
      out.emplace_back();
      s >> out.back().name;
    } else if (key == "CELL") {
      for (double& v : out.back().cell) s >> v;
    } else if (key == "OPS") {
      int n = 0;
      s >> n;
      for (int k = 0; k < n && std::getline(in, line); ++k) {
        std::istringstream o(line);
        vq::SymOp op;
        for (auto& row : op.rot)
          for (double& v : row) o >> v;
        for (double& v : op.trans) o >> v;
        out.back().ops.push_back(op);
      }
    } else if (key == "ATOM") {
      std::array<double, 3> p{};
      s >> p[0] >> p[1] >> p[2];
      out.back().atoms.push_back(p);
    } else if (key == "SUM") {
      Range r{};
      s >> r.rmin >> r.rmax >> r.copies >> r.energy;
      out.back().sums.push_back(r);
    } else if (key == "FIELD") {
      std::array<double, 4> f{};
      for (double& v : f) s >> v;
      out.back().field.push_back(f);
    } else if (key == "EWALD") {
      s >> out.back().ewald;
    }
  }
  return out;
}

class Laten : public dens_test::InTempDir {
protected:
  vq::props::Eval ev;
  en::EnergyState st;
  vq::density::Model& m = ev.model;

  // Spherical atoms with the given charges in a crystal; fragment 1 is the
  // whole model.
  void crystal(const std::vector<AtomSpec>& atoms, const std::vector<double>& charges,
               const std::array<double, 6>& cell, const std::vector<vq::SymOp>& ops) {
    iam_model(m, atoms, 2 * int(atoms.size()) + 2);
    m.origin.option = 0;
    m.parms.lmax = 4;
    const double deg = kPi / 180.0;
    vq::density::ucell(m.cell, cell[0], cell[1], cell[2], cell[3] * deg, cell[4] * deg, cell[5] * deg);
    m.cell.a = cell[0];
    m.cell.b = cell[1];
    m.cell.c = cell[2];
    m.vqsymm.ops = ops;
    m.vqsymm.nsym = m.vqsymm.ntot = int(ops.size());
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      auto& f = m.fractionalxyz;
      vq::density::car2fra(m.cell, m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i), f.xf(i), f.yf(i), f.zf(i));
      m.multipoles.pv(i) -= charges[std::size_t(i - 1)];
      m.interenpar.nfrag(1, i) = i;
    }
    m.interenpar.natf = {m.atoms.natoms, 0};
  }
  void waters(const Crystal& c) {
    std::vector<AtomSpec> atoms;
    for (std::size_t a = 0; a < 3; ++a) atoms.push_back(a == 0 ? AtomSpec{"O", 8, c.atoms[a]} : AtomSpec{"H", 1, c.atoms[a]});
    crystal(atoms, {-0.834, 0.417, 0.417}, c.cell, c.ops);
  }
  en::LatticeSums run(int method, double rmin, double rmax) {
    m.latenpar.rad = {rmin, rmax};
    m.interenpar.imeth = method;
    m.interenpar.rcrit1 = 4.0;
    m.interenpar.rcrit2 = 15.0;
    testing::internal::CaptureStdout();
    en::LatticeSums s = en::laten(ev, st);
    testing::internal::GetCapturedStdout();
    return s;
  }
};

TEST_F(Laten, PointChargeWatersAgainstDirectAndEwaldSums) {
  const auto crystals = reference();
  ASSERT_EQ(crystals.size(), 2u);
  for (const Crystal& c : crystals) {
    for (const Range& r : c.sums) {
      ev.model = vq::density::Model{};
      waters(c);
      const en::LatticeSums s = run(2, r.rmin, r.rmax);
      EXPECT_EQ(s.pairs, r.copies) << c.name << " " << r.rmax;
      EXPECT_NEAR(s.total[0], r.energy, 1e-9 * std::abs(r.energy)) << c.name << " " << r.rmax;
      EXPECT_EQ(s.total[4], s.total[0]);  // no atom-atom terms
      // The shells: 10 A wide from the first below the nearest copy, their
      // counts and sums those of the whole.
      int count = 0;
      double sum = 0.0;
      for (std::size_t k = 0; k < s.shells.lo.size(); ++k) {
        count += s.shells.nint[k];
        sum += s.shells.sums[k][0];
        EXPECT_NEAR(double(s.shells.hi[k]) - double(s.shells.lo[k]), 10.0, 2e-7);
      }
      EXPECT_EQ(count, r.copies);
      EXPECT_NEAR(sum, r.energy, 1e-5 * std::abs(r.energy));
      EXPECT_EQ(s.shells.lo.size(), std::size_t(r.rmax > 20 ? 3 : r.rmax > 10 ? 2 : 1));
      // The spherical sums approach the Ewald energy of the crystal.
      if (r.rmax > 20) { EXPECT_LT(std::abs(s.total[0] - c.ewald), 0.08 * std::abs(c.ewald)) << c.name; }
    }
    // Molecular multipoles of neutral point-charge molecules: the dipole
    // and quadrupole terms only, near the exact sum at long range.
    ev.model = vq::density::Model{};
    waters(c);
    const double mmm = run(3, 12.0, 25.0).total[0];
    ev.model = vq::density::Model{};
    waters(c);
    const double amm = run(2, 12.0, 25.0).total[0];
    EXPECT_NEAR(mmm, amm, 0.05 * std::abs(amm)) << c.name;
  }
}

TEST_F(Laten, FieldAtNucleiAndPlatonFiles) {
  const Crystal c = reference().at(1);
  waters(c);
  m.epfg.method = 2;  // atomic multipoles: the point-charge field
  const en::LatticeSums s = run(2, 0.0, 8.0);
  ASSERT_EQ(s.external.size(), 3u);
  double emax = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t q = 0; q < 4; ++q) EXPECT_NEAR(s.external[k][q], c.field[k][q], 1e-9) << k << " " << q;
    emax = std::max(emax, std::hypot(c.field[k][1], c.field[k][2], c.field[k][3]));
  }
  // extEF.spf: title, atom and tip per nucleus, the commands; the longest
  // vector 1 A long in the written unit.
  std::ifstream f("extEF.spf");
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u + 6u + 12u);
  EXPECT_EQ(lines[1].substr(0, 13), "ATOM O(1)    ");
  EXPECT_EQ(lines[2].substr(0, 13), "ATOM X1      ");
  EXPECT_EQ(lines.back(), "PLOT");
  double longest = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    std::istringstream a(lines[1 + 2 * k].substr(16)), t(lines[2 + 2 * k].substr(16));
    std::array<double, 3> p{}, q{};
    a >> p[0] >> p[1] >> p[2];
    t >> q[0] >> q[1] >> q[2];
    const double len = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
    EXPECT_NEAR(len, std::hypot(c.field[k][1], c.field[k][2], c.field[k][3]) / emax, 2e-4);
    longest = std::max(longest, len);
  }
  EXPECT_NEAR(longest, 1.0, 2e-4);
  // Dipole.spf: the molecule and a segment of length 1 through its centre.
  std::ifstream d("Dipole.spf");
  lines.clear();
  for (std::string l; std::getline(d, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4].substr(0, 8), "ATOM Y1 ");
  std::istringstream y1(lines[4].substr(16)), y2(lines[5].substr(16));
  std::array<double, 3> a{}, b{};
  y1 >> a[0] >> a[1] >> a[2];
  y2 >> b[0] >> b[1] >> b[2];
  EXPECT_NEAR(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 1.0, 2e-4);
  EXPECT_TRUE(std::filesystem::exists("intEF.spf"));
}

TEST_F(Laten, MoleculeOnInversionCentreWithRminZero) {
  // A centrosymmetric H-Cl...Cl-H chain on the inversion centre at the
  // origin of P-1: the inversion maps the molecule onto itself between its
  // atoms.  That copy lies at distance 0 and must not count as a partner.
  const std::vector<vq::SymOp> ops = reference().at(0).ops;
  auto setup = [&] {
    ev.model = vq::density::Model{};
    crystal({{"H", 1, {-2.3, 0.4, 0.1}}, {"Cl", 17, {-1.1, 0.2, 0.05}}, {"Cl", 17, {1.1, -0.2, -0.05}},
             {"H", 1, {2.3, -0.4, -0.1}}},
            {0.3, -0.3, -0.3, 0.3}, {6.1, 7.3, 8.2, 95.0, 103.0, 88.0}, ops);
  };
  setup();
  const en::LatticeSums zero = run(2, 0.0, 9.0);
  setup();
  const en::LatticeSums above = run(2, 1e-6, 9.0);
  EXPECT_EQ(zero.pairs, above.pairs);
  EXPECT_GT(zero.pairs, 0);
  EXPECT_DOUBLE_EQ(zero.total[0], above.total[0]);
}

TEST_F(Laten, LinesAndStops) {
  const Crystal c = reference().at(0);
  waters(c);
  m.interenpar.natf = {0, 0};
  // Fragment lines: atoms and a range, *NEUTRAL; RADII; an unstarred
  // method line does nothing.
  parse("LATEN frag1 1 -3 *neutral");
  en::dcodelaten(ev, st);
  EXPECT_EQ(m.interenpar.natf[0], 3);
  EXPECT_EQ(m.interenpar.nfrag(1, 3), 3);
  EXPECT_EQ(m.latenpar.lneut, 1);
  parse("LATEN radii 1.5 7.25");
  en::dcodelaten(ev, st);
  EXPECT_EQ(m.latenpar.rad[0], 1.5);
  EXPECT_EQ(m.latenpar.rad[1], 7.25);
  parse("LATEN EP aMM mMM EPMM rCrit1 4. rCrit2 15.");
  testing::internal::CaptureStdout();
  en::dcodelaten(ev, st);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists("Dipole.spf"));

  // No copy within the range (no RADII: 0 to 0), and more than 900 cells.
  for (const auto& [rmax, text] : {std::pair{0.0, " SPSORT :: N < 1"}, std::pair{9000.0, " LATEN :: Ncells > 900"}}) {
    m.latenpar.rad = {0.0, rmax};
    m.interenpar.imeth = 2;
    const std::string out = stop_message([&] { en::laten(ev, st); });
    EXPECT_NE(out.find(text), std::string::npos) << out;
  }
}

TEST(DimerFiles, PlatonLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"O(1)", "O1"}, {"X2_O(1)", "O1a"}, {"X12_C(11", "C11a"}, {"ABCDEFG_", "a"}, {"C 1", "C1"}, {"X2_ABCDEFGH", "ABCDEa"}};
  for (const auto& [label, plat] : cases) EXPECT_EQ(en::lab2plat(label), plat) << label;
}

TEST_F(Laten, DimerFilesOfAVerboseInteren) {
  const Crystal c = reference().at(0);
  waters(c);
  m.interenpar.natf = {2, 1};
  m.interenpar.nfrag(2, 1) = 3;
  m.interenpar.imeth = 2;
  vq::common().verbose = 3;
  testing::internal::CaptureStdout();
  en::interen(ev, st, 0, 1);
  testing::internal::GetCapturedStdout();
  vq::common().verbose = 1;
  std::ifstream ang("dimer.ang"), shelx("dimer_.shelx");
  std::vector<std::string> a, s;
  for (std::string l; std::getline(ang, l);) a.push_back(l);
  for (std::string l; std::getline(shelx, l);) s.push_back(l);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "ANGSTROM");
  EXPECT_EQ(a[3], vq::ff::format("('ATOM ',a,3x,3f12.4)", "H3", c.atoms[2][0], c.atoms[2][1], c.atoms[2][2]));
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[1], "CELL 0.71  100. 100. 100.  90. 90. 90.");
  EXPECT_EQ(s[5], vq::ff::format("(a4,1x,i4,2x,3f14.6,3x,'11.000 0.05')", "O1  ", 1, c.atoms[0][0] / 100,
                                 c.atoms[0][1] / 100, c.atoms[0][2] / 100));
  EXPECT_EQ(s.back(), "END");
}

}  // namespace
