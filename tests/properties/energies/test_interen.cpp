// The interaction-energy computation in process: two hydrogen atoms against
// the closed form of their electrostatic energy, point-charge waters against
// the direct double sum (pointcharge_reference.txt), the EPMM zones and their
// boundaries, the silent mode, the fragment lines and fragment stops, the
// electroneutral rescaling and the lowering of the multipole levels.
#include "../integration/integ_support.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "properties/energies/fragments.hpp"
#include "properties/energies/interen.hpp"
#include "properties/eval/multmom.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

// Electrostatic energy of two ground-state hydrogen atoms (nuclei and 1s
// clouds) r bohr apart, hartree.
double h2_closed_form(double r) { return std::exp(-2 * r) * (1 / r + 5.0 / 8 - 3 * r / 4 - r * r / 6); }

class Interen : public dens_test::InTempDir {
protected:
  vq::props::Eval ev;
  en::EnergyState st;
  vq::density::Model& m = ev.model;

  // Independent atoms; the fragments' centres are their geometric centres.
  void model(const std::vector<AtomSpec>& atoms) {
    iam_model(m, atoms);
    m.origin.option = 0;
    m.parms.lmax = 4;
  }
  void fragments(int n1, int n2) {
    m.interenpar.natf = {n1, n2};
    for (int j = 1; j <= n1; ++j) m.interenpar.nfrag(1, j) = j;
    for (int j = 1; j <= n2; ++j) m.interenpar.nfrag(2, j) = n1 + j;
  }
  // A listing-mode run of method `method` (the fragments are set again,
  // since the run consumes them); Ees in hartree.
  double run(int method, int n1, int n2, double rcrit1 = 4.0, double rcrit2 = 15.0) {
    fragments(n1, n2);
    m.interenpar.imeth = method;
    m.interenpar.rcrit1 = rcrit1;
    m.interenpar.rcrit2 = rcrit2;
    testing::internal::CaptureStdout();
    en::interen(ev, st, 0, 2);
    testing::internal::GetCapturedStdout();
    return st.energies.ees / en::kHartreeKJ;
  }
};

TEST_F(Interen, HydrogenPairAgainstClosedForm) {
  // EP to the closed form within the quadrature's accuracy; aMM and mMM of
  // neutral spherical atoms give 0.
  for (double rb : {1.4, 2.0, 3.0}) {
    ev.model = vq::density::Model{};
    model({{"H", 1, {0, 0, 0}}, {"H", 1, {rb * kA0, 0, 0}}});
    m.quadpar = {3, 75, 302, 2};
    EXPECT_NEAR(run(1, 1, 1), h2_closed_form(rb), 2e-7) << rb;
    EXPECT_EQ(m.quadpar.partition, 2);  // put back after the run
    EXPECT_EQ(run(2, 1, 1), 0.0);
    EXPECT_EQ(run(3, 1, 1), 0.0);
    EXPECT_EQ(st.energies.method, 3);
    EXPECT_EQ(st.energies.etot, st.energies.ees);  // no atom-atom terms
  }
  EXPECT_NEAR(h2_closed_form(1.4), -0.0022731, 5e-8);

  // The quadrature's radius of a helium atom does not exist.
  ev.model = vq::density::Model{};
  model({{"He", 2, {0, 0, 0}}, {"H", 1, {1.0, 0, 0}}});
  m.quadpar = {3, 20, 26, 0};
  fragments(1, 1);
  EXPECT_NE(stop_message([&] { en::interen(ev, st, 0, 1); }).find("Bragg-Slater radius is not available for element N.  2"),
            std::string::npos);
}

// The reference lines: D, 18 coordinates, the energy.
struct Waters {
  double d;
  std::vector<AtomSpec> atoms;
  double energy;
};
std::vector<Waters> reference_waters() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/energies/pointcharge_reference.txt");
  std::vector<Waters> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Waters w;
    s >> w.d;
    for (int a = 0; a < 6; ++a) {
      AtomSpec at = a % 3 == 0 ? AtomSpec{"O", 8, {}} : AtomSpec{"H", 1, {}};
      s >> at.pos[0] >> at.pos[1] >> at.pos[2];
      w.atoms.push_back(at);
    }
    s >> w.energy;
    out.push_back(w);
  }
  return out;
}

TEST_F(Interen, PointChargeWatersAgainstDoubleSum) {
  // Spherical atoms charged -0.834 (O) and +0.417 (H): atomic multipoles
  // give the point-charge sum exactly, molecular multipoles converge to it
  // with the distance.
  const auto waters = reference_waters();
  ASSERT_EQ(waters.size(), 5u);
  double last = 1.0;
  for (const Waters& w : waters) {
    ev.model = vq::density::Model{};
    model(w.atoms);
    for (int i = 1; i <= 6; ++i) m.multipoles.pv(i) += i % 3 == 1 ? 0.834 : -0.417;
    EXPECT_NEAR(run(2, 3, 3), w.energy, 1e-12 + 1e-10 * std::abs(w.energy)) << w.d;
    EXPECT_EQ(st.energies.approximated, 9);
    const double mmm = run(3, 3, 3);
    const double rel = std::abs(mmm - w.energy) / std::abs(w.energy);
    if (w.d >= 6) {
      EXPECT_LT(rel, last) << w.d;
      last = rel;
    }
    if (w.d >= 10) {
      EXPECT_LT(rel, 2e-3) << w.d;
    }
  }
  EXPECT_LT(last, 1e-4);
}

TEST_F(Interen, EpmmZonesAndBoundaries) {
  // Two point-charge waters 3 A apart at a coarse grid.
  const Waters w = reference_waters().front();
  model(w.atoms);
  for (int i = 1; i <= 6; ++i) m.multipoles.pv(i) += i % 3 == 1 ? 0.834 : -0.417;
  m.quadpar = {2, 20, 50, 0};
  const double ep = run(1, 3, 3);
  EXPECT_EQ(st.energies.integrated, 9);
  // EPMM tends to EP as the inner radius grows, and equals it once every
  // pair is within.
  double previous = 1.0;
  for (double r1 : {0.0, 3.0, 4.0, 100.0}) {
    const double epmm = run(4, 3, 3, r1, 15.0);
    EXPECT_EQ(st.energies.method, 4);
    EXPECT_EQ(st.energies.integrated + st.energies.approximated, 9);
    EXPECT_LE(std::abs(epmm - ep), previous) << r1;
    previous = std::abs(epmm - ep);
  }
  EXPECT_EQ(previous, 0.0);
  EXPECT_EQ(st.energies.integrated, 9);

  // A pair exactly at the inner radius is approximated (atoms 1 and 2).
  const double d[3] = {(m.atoms.xa(2) - m.atoms.xa(1)) / kA0, (m.atoms.ya(2) - m.atoms.ya(1)) / kA0,
                       (m.atoms.za(2) - m.atoms.za(1)) / kA0};
  const double r12 = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * kA0;
  run(4, 1, 1, r12, 15.0);
  EXPECT_EQ(st.energies.approximated, 1);
  run(4, 1, 1, std::nextafter(r12, 10.0), 15.0);
  EXPECT_EQ(st.energies.integrated, 1);

  // Silent mode: the caller's distance against the outer radius, exactly at
  // it the atom pairs, beyond it the molecular moments (of operators 1 and
  // 2 of allmoments); no record is written and the fragments stay.
  m.allmoments.allocateallmoments(2);
  m.allmoments.ch(1) = 0.5;
  m.allmoments.ch(2) = -0.25;
  fragments(3, 3);
  m.interenpar.imeth = 4;
  m.interenpar.rcrit1 = 0.0;
  m.origin = {0, 0, 0, 0};
  st.xm = {4.0 * kA0, 0, 0};
  m.io = 9;
  ASSERT_EQ(vq::units().open(9, "silent.out", vq::OpenOptions{}), 0);
  for (const double rc2 : {5.0, std::nextafter(5.0, 0.0)}) {
    m.interenpar.rcrit2 = rc2;
    st.energies.r = 5.0;
    testing::internal::CaptureStdout();
    en::interen(ev, st, 2, 1);
    testing::internal::GetCapturedStdout();
    if (rc2 == 5.0) {
      EXPECT_EQ(st.energies.method, 4);
      EXPECT_EQ(st.energies.approximated, 9);
    } else {
      EXPECT_EQ(st.energies.method, 3);
      EXPECT_EQ(st.energies.npairs, 0);
      EXPECT_DOUBLE_EQ(st.energies.ees, -0.125 / 4.0 * en::kHartreeKJ);  // q1 q2 / R
      EXPECT_DOUBLE_EQ(st.energies.elm[0][0], -0.125 / 4.0);
    }
    EXPECT_EQ(st.energies.r, 5.0);
  }
  vq::units().close(9);
  EXPECT_EQ(std::filesystem::file_size("silent.out"), 0u);
  EXPECT_EQ(m.interenpar.natf[0], 3);
  EXPECT_EQ(m.interenpar.nfrag(2, 3), 6);
}

TEST_F(Interen, FragmentLines) {
  model(kMolecule);
  st.energies.ees = 99.0;
  // Numbers after the fragment number: atoms, and ranges from the last atom.
  const struct {
    const char* lines;
    std::vector<int> frag1, frag2;
  } cases[] = {
      {"INTEREN FRAG 2 7 -9 12", {}, {7, 8, 9, 12}},
      {"INTEREN FRAG 1 5 -3", {5}, {}},
      {"INTEREN FRAG 1 1 -2\nINTEREN FRAG 1 -4 2", {1, 2, 3, 4, 2}, {}},
      {"INTEREN FRAG 1 -3 *NEUTRAL", {1, 2, 3}, {}},
      {"INTEREN FRAG 2.4 3 NEUTRAL", {}, {3}},
  };
  for (const auto& c : cases) {
    m.interenpar.natf = {0, 0};
    m.for_frags = {0, 0};
    std::istringstream lines(c.lines);
    testing::internal::CaptureStdout();
    for (std::string l; std::getline(lines, l);) {
      parse(l);
      en::dcodeinteren(ev, st);
    }
    testing::internal::GetCapturedStdout();
    for (int f = 1; f <= 2; ++f) {
      const auto& want = f == 1 ? c.frag1 : c.frag2;
      ASSERT_EQ(m.interenpar.natf[std::size_t(f - 1)], int(want.size())) << c.lines;
      for (std::size_t j = 0; j < want.size(); ++j) EXPECT_EQ(m.interenpar.nfrag(f, int(j) + 1), want[j]) << c.lines;
    }
    EXPECT_EQ(m.for_frags[0], std::string(c.lines).find("*NEUTRAL") != std::string::npos ? 1 : 0);
  }
  // A run line whose method words carry no star does nothing.
  parse("INTEREN EP AMM MMM EPMM RCRIT1 4. RCRIT2 15.");
  testing::internal::CaptureStdout();
  en::dcodeinteren(ev, st);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.energies.ees, 99.0);
  EXPECT_EQ(m.interenpar.imeth, 4);

  m.interenpar.natf = {0, 0};
  for (const auto& [line, text] : std::vector<std::pair<std::string, std::string>>{
           {"INTEREN FRAG 3 1 -2", " DCodeInterEn :: There can be only 2 fragments!!!"},
           {"INTEREN FRAG 1 1 -12", " DCodeInterEn :: fragment 1 would hold 12 atoms; at most 5 (NAT)"},
       }) {
    parse(line);
    EXPECT_NE(stop_message([&] { en::dcodeinteren(ev, st); }).find(text), std::string::npos) << line;
  }
}

TEST_F(Interen, LastStarredMethodWinsAndBadFragmentsStop) {
  model({{"H", 1, {0, 0, 0}}, {"H", 1, {1.0, 0, 0}}});
  m.quadpar = {2, 10, 14, 0};
  for (const auto& [line, method] : std::vector<std::pair<std::string, int>>{
           {"INTEREN *MMM *EP", 1}, {"INTEREN EP *AMM", 2}, {"INTEREN *EPMM RCRIT1 0 *MMM", 3}, {"INTEREN *X", 1}}) {
    fragments(1, 1);
    parse(line);
    testing::internal::CaptureStdout();
    en::dcodeinteren(ev, st);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.interenpar.imeth, method) << line;
    EXPECT_EQ(st.energies.method, method) << line;
    EXPECT_EQ(m.interenpar.natf[0], 0) << line;  // consumed
  }

  const std::pair<std::function<void()>, const char*> fatal[] = {
      {[&] {
         fragments(1, 1);
         m.interenpar.nfrag(2, 1) = 3;
         en::interen(ev, st, 0, 1);
       },
       " SetFragMask :: atom      3 does not exist (fragment 2; the model has 2 atoms)"},
      {[&] {
         fragments(1, 1);
         m.interenpar.nfrag(1, 1) = 0;
         en::interen(ev, st, 0, 1);
       },
       " SetFragMask :: atom      0 does not exist (fragment 1; the model has 2 atoms)"},
      {[&] {
         fragments(2, 0);
         en::interen(ev, st, 0, 1);
       },
       " INTEREN :: fragment 2 holds no atoms"},
      {[&] {
         fragments(1, 1);
         m.interenpar.nfrag(2, 1) = 1;
         en::interen(ev, st, 0, 1);
       },
       " INTEREN :: atom 1 (H(1)) of fragment 1 and atom 1 (H(1)) of fragment 2 are on one site"},
      {[&] { en::setfragmask(m, 4); }, " SetFragMask :: invalid IFRAG =      4"},
  };
  for (const auto& [f, text] : fatal) EXPECT_NE(stop_message(f).find(text), std::string::npos) << text;
}

TEST_F(Interen, ElectroneutralityAndMultipoleLevels) {
  model(kMolecule);
  for (int i = 1; i <= 4; ++i) m.multipoles.pv(i) += 0.1 * i;  // 1 electron too many
  std::vector<double> pv;
  for (int i = 1; i <= 4; ++i) pv.push_back(m.multipoles.pv(i));
  m.multipoles.pjlm(2, 0, 0) = 0.05;
  fragments(4, 0);
  en::setfragmask(m, en::kFragment1);
  vq::props::calccartmom(m, 0);
  const en::FragCharge before = en::calcfragcharge(m);
  EXPECT_NEAR(before.electrons, 8 + 6 + 7 + 1 + 1.05, 1e-12);
  EXPECT_NEAR(before.charge, -1.05, 1e-12);
  en::fragelneut(m, 1);
  const en::FragCharge after = en::calcfragcharge(m);
  EXPECT_NEAR(after.electrons, 22.0, 1e-12);
  EXPECT_NEAR(after.charge, 0.0, 1e-12);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(m.multipoles.pv(i) - pv[std::size_t(i - 1)], -0.2625, 1e-12);
  const std::string text = listing();
  EXPECT_NE(text.find("   Sum-of-Pv[free]  =    22.00000000 electrons\n   Sum-of-Pv[obs.]  =    23.05000000 electrons\n"
                      "   Total difference =    -1.05000000 electrons\n   Diff. per atom   =    -0.26250000 electrons\n"
                      "   Sum-of-Charges   =    -1.05000000 electrons\n   Sum-of-Pv[scaled]=    21.95000000 electrons\n"
                      "   Sum-of-Q [scaled]=    "),
            std::string::npos)
      << text;

  // The levels come down to the highest rank with a population, and to LMAX.
  m.parms.lmax = 3;
  for (int i = 1; i <= 4; ++i) m.multipoles.lmax(i) = 4;
  m.multipoles.pjlm(1, 4, -2) = 0.1;  // rank 4, above LMAX
  m.multipoles.pjlm(2, 1, 1) = 0.1;
  m.multipoles.pjlm(3, 2, 0) = -0.1;
  en::checklmax(m);
  EXPECT_EQ(m.multipoles.lmax(1), 3);
  EXPECT_EQ(m.multipoles.lmax(2), 1);
  EXPECT_EQ(m.multipoles.lmax(3), 2);
  EXPECT_EQ(m.multipoles.lmax(4), 0);
}

}  // namespace
