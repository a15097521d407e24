// The end of the Fourier file: its reader takes a file whose records hold
// the record 0 0 0 of F(000), which the refinement writes last, for whole,
// and refuses one without it (cut at a record boundary) naming the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fourio.hpp"
#include "common/units.hpp"
#include "scratch_dir.hpp"

namespace {

class FourierEnd : public vqtest::ScratchDir {};

TEST_F(FourierEnd, TheRecordOfF000ClosesTheFile) {
  struct Case {
    const char* name;
    std::vector<vq::FourierHkl> records;
    const char* refusal;  // nullptr: read to its end
  };
  const Case cases[] = {
      {"F(000) last, as the refinement writes it", {{1, 2, 3}, {-1, 0, 2}, {0, 0, 0}}, nullptr},
      {"F(000) among the data (older runs)", {{0, 0, 0}, {1, 2, 3}}, nullptr},
      {"cut before F(000)", {{1, 2, 3}, {-1, 0, 2}},
       "Fourier file vq.fou: the file ends after record 2 without the record 0 0 0 (F(000)) that closes a Fourier "
       "file: it is cut short"},
      {"empty (its readers name it as such)", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int unit = 0;
    vq::ofours(6, unit, "", "", "ANYWAY");
    for (const auto& h : c.records) ASSERT_EQ(vq::wfours(unit, h, {1, 0.1, 0, 1, 0, 1, 0}), 0);
    vq::cfour(6, unit);
    unit = 0;
    vq::ofours(6, unit, "", "", "OLD");
    std::vector<vq::FourierHkl> read;
    std::string refusal;
    try {
      for (;;) {
        vq::FourierHkl h{};
        vq::FourierValues v{};
        int end = 0;
        vq::rfours(unit, h, v, end);
        if (end != 0) break;
        read.push_back(h);
      }
    } catch (const vq::Error& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
    EXPECT_EQ(read, c.records);
    vq::cfour(6, unit);
  }
}

}  // namespace
