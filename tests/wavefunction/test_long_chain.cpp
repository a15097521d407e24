// The chain a theoretical data set takes through the suite: vqwana writes
// shelx.hkl and vq_phased.hkl from the water wavefunction, the set-up engine
// builds the model from a SHELX instruction file and shelx.hkl, and the
// refinement runs with fixed phases against vq_phased.hkl in place of vq.hkl.
#include "wave_fixture.hpp"

#include <cmath>

namespace {

class Chain : public wavetest::WorkDir {};

TEST_F(Chain, WaterFromWavefunctionToFixedPhaseRefinement) {
  copy_fixture("h2o.wfn");
  master({"SELECT *RESOL TITLE water", "RESOL STLMAX 0.6", "UCELL 9", "WFNFL FILE h2o.wfn", "EXPORT *VQ *SH"});
  ASSERT_EQ(run("vqwana"), 0) << get("screen.txt");
  const std::size_t nref = lines(get("vq_phased.hkl")).size() - 1;
  ASSERT_GT(nref, 500u);

  // Fractional coordinates of vq_set.inp in a SHELX instruction file.
  const auto start = lines(get("vq_set.inp"));
  std::string ins = "TITL VQ water\nCELL 0.71073 9 9 9 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n"
                    "SFAC O H\nUNIT 1 2\n";
  for (int i = 0; i < 3; ++i) {
    const std::string& l = start[std::size_t(4 + 2 * i)];
    ins += l.substr(0, 4) + (i == 0 ? " 1 " : " 2 ") + l.substr(8) + "  11.00000  " + "0.0001" + "\n";
  }
  put("shelx.ins", ins + "HKLF 4\nEND\n");
  std::filesystem::rename("vq.mas", "wave.mas");
  ASSERT_EQ(run("vqseteng", {"VQ", "shelx"}), 0) << get("screen.txt") << get("ERROR");
  EXPECT_EQ(lines(get("vq.hkl")).size() - 1, nref - 1);  // shelx.hkl has no 0 0 0

  std::filesystem::copy_file("vq_phased.hkl", "vq.hkl", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(run("vqfit"), 0) << get("screen.txt");
  const std::string out = get("vq_fit.out");
  EXPECT_TRUE(has(out, " >>> CONSTRAINED PHASE refinement using phases from vq.hkl"));
  EXPECT_TRUE(has(out, "  Reflections stored:  " + vq::ff::format("(i7)", long(nref)) + "  flagged:        0")) << out;
  EXPECT_TRUE(exists("vq.res"));
  // Spherical atoms at rest against the static theoretical amplitudes.
  const std::string screen = get("screen.txt");
  const std::size_t p = screen.find("Final R-Factor");
  ASSERT_NE(p, std::string::npos) << screen;
  EXPECT_LT(std::stod(screen.substr(p + 14, 6)), 3.0) << screen.substr(p, 80);
}

}  // namespace
