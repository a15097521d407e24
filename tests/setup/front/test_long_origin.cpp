// Published structures in another origin than their space group's row
// (tests/fixtures/setup/origin: silicon in F d -3 m origin choice 1, GeO2 in
// P 32 2 1 with the origin moved along c), from their CIF and from their
// SHELX form: vqset sets each up in the row's origin, the log says so, and
// vqfit refines the scale alone (the template's SELECT cycle -10) to R{F^2}
// well below 1 % against the F^2 that cctbx computed in the published origin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../../common/scratch_dir.hpp"
#include "../../refine/run_program.hpp"
#include "../fit_listing.hpp"

namespace {

class OriginChain : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }
};

TEST_F(OriginChain, SetUpAndScaleRefinement) {
  struct Case {
    std::string folder, source, comment;
  };
  const std::vector<Case> cases = {
      {"si-origin1", "cif", " * * * COMMENT: The space group of the input, F d -3 m (No. 227), has its inversion"},
      {"si-origin1", "shelx", " * * * COMMENT: The space group of the input, F d -3 m (No. 227), has its inversion"},
      {"geo2-shifted-origin", "cif", " * * * COMMENT: The operators of the input are those of P 32 2 1 (No. 154)"},
      {"geo2-shifted-origin", "shelx", " * * * COMMENT: The operators of the input are those of P 32 2 1 (No. 154)"},
  };
  const std::string bin = VQ_BIN_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    SCOPED_TRACE(c.source);
    const std::filesystem::path run = dir_ / (c.folder + "-" + c.source);
    std::filesystem::create_directory(run);
    std::filesystem::current_path(run);
    const std::string from = std::string(VQ_FIXTURES_DIR) + "/setup/origin/" + c.folder + "/";
    for (const char* f : c.source == "cif" ? std::vector<const char*>{"vq.cif", "vq.fcf"}
                                           : std::vector<const char*>{"shelx.ins", "shelx.hkl"})
      std::filesystem::copy_file(from + f, f);
    const vqtest::RunResult set = vqtest::run_program(bin + "/vqset", {"X", c.source});
    ASSERT_EQ(set.status, 0) << set.out;
    const std::string log = get("vqset.out");
    EXPECT_NE(log.find(" Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.comment), std::string::npos) << log;
    const vqtest::RunResult fit = vqtest::run_program(bin + "/vqfit", {"X"});
    ASSERT_EQ(fit.status, 0) << fit.out;
    const double r = setuptest::final_r_f2(get("vq_fit.out"));
    EXPECT_GT(r, 0.0);
    EXPECT_LT(r, 0.01);
  }
}

}  // namespace
