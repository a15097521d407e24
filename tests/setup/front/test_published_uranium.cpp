// alpha-uranium set up from its published CIF and refined against the F^2
// cctbx computed from it: uranium's f' at Mo K-alpha, -11.0305, fills the
// F8.4 field of its SCAT row after a population of -3; vqfit must read it as
// written (it read the f'' in its place, and R{F^2} was 3.7 %).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "../../common/scratch_dir.hpp"
#include "../../common/text_lines.hpp"
#include "../../refine/run_program.hpp"
#include "common/blkdat.hpp"
#include "common/freefm.hpp"

namespace {

namespace fs = std::filesystem;

const std::string bin_dir = VQ_BIN_DIR;

class PublishedUranium : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }
};

// The last value of the last line of `text` that holds `label`.
double last_figure(const std::string& text, const std::string& label) {
  double v = -1.0;
  for (const std::string& l : vqtest::lines(text)) {
    const std::size_t at = l.find(label);
    if (at == std::string::npos) continue;
    std::istringstream in(l.substr(at + label.size()));
    in >> v;
  }
  return v;
}

TEST_F(PublishedUranium, DispersionReadsAsWrittenAndTheScaleFits) {
  const std::string from = std::string(VQ_FIXTURES_DIR) + "/published-cif/u-alpha/";
  fs::copy_file(from + "vq.cif", "vq.cif");
  fs::copy_file(from + "vq.fcf", "vq.fcf");
  const auto set = vqtest::run_program(bin_dir + "/vqset", {"U", "cif"});
  ASSERT_EQ(set.status, 0) << set.out;

  // The SCAT row splits into the element, three kinds and 21 numbers.
  std::string row;
  for (const std::string& l : vqtest::lines(get("vq.mas")))
    if (l.rfind("U    CHFW", 0) == 0) row = l;
  vq::ParsedLine pl;
  pl.line = row;
  vq::freefm(pl);
  EXPECT_EQ(pl.nword, 4) << row;
  ASSERT_EQ(pl.nnum, 21) << row;
  EXPECT_DOUBLE_EQ(pl.num[18], -11.0305) << row;
  EXPECT_DOUBLE_EQ(pl.num[19], 9.6902) << row;

  const auto fit = vqtest::run_program(bin_dir + "/vqfit", {});
  ASSERT_EQ(fit.status, 0) << fit.out;
  const std::string listing = get("vq_fit.out");
  EXPECT_TRUE(vqtest::has_line(listing, " Element - U                 df' = -11.0305     df'' =  9.69020")) << listing;
  const double r = last_figure(listing, "R{F^2} =");
  EXPECT_GT(r, 0.0);
  EXPECT_LT(r, 0.01) << "R{F^2} of the scale alone";

  // The row as earlier set-ups wrote it: the programs that read the table
  // stop on it, naming what to mend, instead of shifting its numbers.
  std::string mas = get("vq.mas");
  mas.replace(mas.find("  -3 -11.0305"), 13, "  -3-11.0305");
  put("vq.mas", mas);
  for (const char* program : {"vqfit", "vqeval", "vqdist"}) {
    const auto old = vqtest::run_program(bin_dir + "/" + program, {});
    EXPECT_EQ(old.status, 1) << program << "\n" << old.out;
    EXPECT_NE(old.out.find("holds -3-11.0305, numbers without a blank between them: put one between them"),
              std::string::npos)
        << program << "\n" << old.out;
  }
}

}  // namespace
