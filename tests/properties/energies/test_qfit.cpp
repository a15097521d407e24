// Potential-derived charges: the charges behind a point-charge potential
// recovered, a constrained fit against numpy's least squares
// (qfit_reference.txt), the CONSTRAIN line and the stops.
#include "../integration/integ_support.hpp"

#include <cmath>
#include <fstream>

#include "properties/energies/qfit.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

// The four charges add up to zero, so a fit restricted to a neutral molecule can still reproduce
// them exactly.
const double kCharge[4] = {-0.4, 0.5, -0.3, 0.2};

class Qfit : public dens_test::InTempDir {
protected:
  vq::props::Eval ev;
  vq::density::Model& m = ev.model;

  // The base set-up has to run first, and the potential is replaced only after the model is built.
  // The lambda captures nothing and takes the atom positions from the model passed to it.
  void SetUp() override {
    InTempDir::SetUp();
    iam_model(m, kMolecule);
    // The potential of four point charges (e/A) in place of the model's.
    m.exactpfg = [](const vq::density::Model& w, double x, double y, double z, int, std::array<double, 10>& out) {
      // Clears all ten entries, since only the first, the potential, is given a value here.
      out.fill(0.0);
      for (int a = 1; a <= 4; ++a)
        out[0] += kCharge[a - 1] / std::hypot(x - w.atoms.xa(a), y - w.atoms.ya(a), z - w.atoms.za(a));
    };
  }
  // Runs a QFIT line with the master file holding `next` after it.
  void line(const std::string& text, const std::string& next = "") {
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the unit opens the file.
    std::ofstream("mas.txt") << next << "\n";
    // An earlier call leaves unit 11 open on the previous contents; closing it makes the next read
    // start at the new first line.
    vq::units().close(11);
    EXPECT_EQ(vq::units().open(11, "mas.txt", vq::OpenOptions{}), 0);
    m.files = {11, 12};
    parse(text);
    en::do_qfit(ev);
  }
  void quiet_line(const std::string& text, const std::string& next) {
    testing::internal::CaptureStdout();
    line(text, next);
    testing::internal::GetCapturedStdout();
  }
  en::QfitResult fit(int n = 11, double l = 7.0, double w = 1.0) {
    testing::internal::CaptureStdout();
    en::QfitResult r = en::qfit(m, 4, n, l, w);
    testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(Qfit, RecoversPointChargesAndMatchesConstrainedLeastSquares) {
  // A charge number of its own for each atom: nothing is tied together.
  for (int i = 1; i <= 4; ++i) m.radii.ieq(i) = i;
  en::QfitResult r = fit();
  ASSERT_EQ(r.charge.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.charge[std::size_t(i)], kCharge[i], 1e-10) << i;
  EXPECT_LT(r.rms, 1e-10);

  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/energies/qfit_reference.txt");
  // If the reference cannot be read, these zeros stay and the comparison of the point count fails.
  int k = 0;
  double q1 = 0, q2 = 0, rms = 0;
  in >> k >> q1 >> q2 >> rms;
  // Atoms 1 and 2 share one charge, 3 and 4 another. The true charges differ within each pair, so
  // this fit leaves a residual, which is compared too.
  for (int i = 1; i <= 4; ++i) m.radii.ieq(i) = i <= 2 ? 1 : 2;
  r = fit();
  EXPECT_EQ(r.points, k);
  EXPECT_NEAR(r.charge[0], q1, 1e-10);
  EXPECT_EQ(r.charge[1], r.charge[0]);
  EXPECT_NEAR(r.charge[2], q2, 1e-10);
  EXPECT_EQ(r.charge[3], r.charge[2]);
  EXPECT_NEAR(r.rms, rms, 1e-10);

  // One charge for all: zero, no system to solve.
  for (int i = 1; i <= 4; ++i) m.radii.ieq(i) = 1;
  r = fit();
  for (double q : r.charge) EXPECT_EQ(q, 0.0);
}

TEST_F(Qfit, ConstrainLineAndStops) {
  m.io = 9;
  ASSERT_EQ(vq::units().open(9, "vq_eval.out", vq::OpenOptions{}), 0);
  quiet_line("QFIT grid 11 length 7.0 width 1.0 constrain true", "CONSTRAIN 1 1 2 2");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(m.radii.ieq(i), i <= 2 ? 1 : 2);
  // Closed before the listing is read back, so that buffered lines are in the file.
  vq::units().close(9);
  m.io = 8;
  std::ifstream listing("vq_eval.out");
  const std::string text((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" Constraint vector:  1  1  2  2"), std::string::npos);
  // The numbers 1 1 2 2 are still in the model from the call before, so this also shows that they
  // are reset to one per atom.
  quiet_line("QFIT grid 11 length 7.0 width 1.0 constrain false", "CONSTRAIN 1 1 2 2");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(m.radii.ieq(i), i);

  // The first four cases fail on the line after QFIT, the others on the grid. In the last, a
  // 2-point edge gives 8 corners, of which 2 lie in the envelope, against 4 charges less one for
  // neutrality.
  const struct {
    const char* qfit;
    const char* next;
    const char* message;
  } cases[] = {
      {"QFIT grid 11 length 7.0 width 1.0 constrain true", "POINT 0 0 0", "QFIT - Invalid CONSTRAINT"},
      {"QFIT grid 11 length 7.0 width 1.0 constrain true", "CONSTRAIN 1 3 2 2", "charge number 3 of atom 2"},
      {"QFIT grid 11 length 7.0 width 1.0 constrain true", "CONSTRAIN 0 1 2 2", "charge number 0 of atom 1"},
      {"QFIT grid 11 length 7.0 width 1.0 constrain true", "CONSTRAIN 1 2 3", "gives 3 charge numbers for 4 atoms"},
      {"QFIT grid 1 length 7.0 width 1.0", "", "QFIT grid (points per edge) = 1; at least 2, at most 200"},
      {"QFIT grid 11 length 7.0 width 0.0", "", "QFIT width (A) = 0; above 0"},
      {"QFIT grid 11 length 7.0 width 0.001", "", "no grid point lies in the envelope"},
      {"QFIT grid 2 length 7.0 width 2.5", "", " 2 points cannot determine 3 free charges"},
  };
  for (const auto& c : cases) {
    const std::string out = stop_message([&] { line(c.qfit, c.next); });
    EXPECT_NE(out.find(c.message), std::string::npos) << c.qfit << " / " << c.next << "\n" << out;
  }
}

}  // namespace
