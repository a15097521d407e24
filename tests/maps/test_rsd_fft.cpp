// The mixed-radix transforms of vqrsd against numpy's FFT
// (tests/maps/make_rsd_fft_reference.py, output rsd_fft_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "maps/rsd_fft.hpp"

namespace rsd = vq::maps::rsd;

namespace {

// Expected results by length. Both maps hold 2n reals for length n: pairs of real and imaginary
// parts for the complex transform, plain real values for the Hermitian one.
struct Reference {
  std::map<int, std::vector<double>> complex_out;  // n -> re, im of X(0..n-1)
  std::map<int, std::vector<double>> herm_out;     // n -> x(0..2n-1)
};

const Reference& reference() {
  // The file is read once, at the first call, and shared by the tests. If it cannot be opened the
  // maps stay empty without an error, which the count of lengths in the first test reveals.
  static const Reference r = [] {
    Reference ref;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/maps/rsd_fft_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      char kind = 0;
      int n = 0, i = 0;
      double a = 0.0, b = 0.0;
      // The index i is read only to step over it: values are appended as they come, so the lines
      // of each length must stand in ascending order.
      s >> kind >> n >> i >> a;
      if (kind == 'c') {
        s >> b;
        ref.complex_out[n].push_back(a);
        ref.complex_out[n].push_back(b);
      } else {
        // Every kind other than c lands here, so the file may hold data lines only; a blank line
        // would add a value under length 0.
        ref.herm_out[n].push_back(a);
      }
    }
    return ref;
  }();
  return r;
}

// The inputs of the reference script.
std::vector<double> complex_input(int n) {
  std::vector<double> x;
  for (int p = 0; p < n; ++p) {
    x.push_back(std::cos(0.37 * p * p + 0.1));
    x.push_back(std::sin(1.3 * p) - 0.2);
  }
  return x;
}

// These are n complex values, and the transform replaces them in place by 2n real ones, so input
// and output fill the same array.
std::vector<double> herm_input(int n) {
  std::vector<double> g;
  for (int l = 0; l < n; ++l) {
    g.push_back(std::cos(0.7 * l + 0.3));
    g.push_back(std::sin(0.2 * l * l) + 0.1);
  }
  return g;
}

// The allowance grows with the length because rounding errors add up: 6e-12 for n = 6 and 1e-10
// for n = 100.
double tolerance(int n) { return 1e-12 * n; }

}  // namespace

TEST(RsdFft, AgreesWithNumpyForEveryLength) {
  // Without this check an unreadable reference would leave the loops below with nothing to
  // compare, and the test would pass.
  ASSERT_EQ(reference().complex_out.size(), 14u);
  for (const auto& [n, want] : reference().complex_out) {
    std::vector<double> x = complex_input(n);
    // Dimensions count reals: neighbouring points are 2 apart, and both batch ranges, 2 in steps
    // of 2 and 1 in steps of 1, hold a single sequence.
    rsd::cmplft(x.data(), n, rsd::FftDims{2, 2, 2, 1, 1});
    ASSERT_EQ(x.size(), want.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], want[i], tolerance(n)) << "n " << n << " at " << i;
  }
  for (const auto& [n, want] : reference().herm_out) {
    std::vector<double> g = herm_input(n);
    rsd::hermft(g.data(), n, rsd::FftDims{2, 2, 2, 1, 1});
    ASSERT_EQ(g.size(), want.size());
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], want[i], tolerance(n)) << "n " << n << " at " << i;
  }
}

// The same sequences placed in a larger array: every sequence of the batch
// must come out as the reference, every value between them untouched.
TEST(RsdFft, StridedBatchesTransformEachSequence) {
  struct Layout {
    const char* name;
    long dist, inner_step, outer_step;  // in reals
    int inner, outer;                   // sequences per range
  };
  for (int n : {6, 15, 60, 64, 100}) {
    // Points adjacent (sequences one after the other, a gap after each);
    // points far apart with the sequences interleaved (complex values of
    // neighbouring sequences adjacent); and both batch ranges in use.
    const long m = long(n);
    // Each layout leaves unused reals between sequences. For n = 6 the contiguous one uses 12 of
    // every 16, the interleaved one 8 of every 10, and the last one 10 of every 14 with outer
    // steps of 90.
    const Layout layouts[] = {
        {"contiguous", 2, 2 * m + 4, 0, 3, 1},
        {"interleaved", 10, 2, 0, 4, 1},
        {"two ranges", 14, 2, 14 * m + 6, 5, 3},
    };
    for (const Layout& lay : layouts) {
      for (bool hermitian : {false, true}) {
        // A generous upper bound, not the exact extent: for n = 6 the contiguous layout gets 68
        // reals, while its last sequence ends at index 43. The surplus also catches writes past
        // the end.
        const long size = lay.outer_step * lay.outer + lay.dist * m + lay.inner_step * lay.inner + 8;
        std::vector<double> data(std::size_t(size), -7.0);
        const std::vector<double> x = hermitian ? herm_input(n) : complex_input(n);
        std::vector<long> starts;
        for (int o = 0; o < lay.outer; ++o) {
          for (int i = 0; i < lay.inner; ++i) starts.push_back(o * lay.outer_step + i * lay.inner_step);
        }
        for (long s : starts) {
          // p / 2 is the point and p % 2 picks its real or imaginary part: with dist 10, p = 5
          // goes to s + 21. The comparison below must use the same formula.
          for (long p = 0; p < 2 * m; ++p) data[std::size_t(s + p / 2 * lay.dist + p % 2)] = x[std::size_t(p)];
        }
        // Both ranges are passed as an extent and a step, the extent being count times step. A
        // single outer sequence is passed as 1 and 1, because its layout has an outer step of 0
        // that would give an empty range.
        const rsd::FftDims d{lay.inner_step * lay.inner, lay.dist, lay.inner_step,
                             lay.outer == 1 ? 1 : lay.outer_step * lay.outer, lay.outer == 1 ? 1 : lay.outer_step};
        if (hermitian) {
          rsd::hermft(data.data(), n, d);
        } else {
          rsd::cmplft(data.data(), n, d);
        }
        const std::vector<double>& want = hermitian ? reference().herm_out.at(n) : reference().complex_out.at(n);
        std::vector<bool> used(data.size(), false);
        for (long s : starts) {
          for (long p = 0; p < 2 * m; ++p) {
            const std::size_t at = std::size_t(s + p / 2 * lay.dist + p % 2);
            used[at] = true;
            EXPECT_NEAR(data[at], want[std::size_t(p)], tolerance(n)) << lay.name << " n " << n << " " << hermitian;
          }
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
          if (!used[i]) {
            // The comparison is exact since an untouched real still holds the very -7.0 it was
            // filled with; even a value rewritten with rounding would show.
            ASSERT_EQ(data[i], -7.0) << lay.name << " n " << n << ": written outside the sequences at " << i;
          }
        }
      }
    }
  }
}

TEST(RsdFft, FactorPlans) {
  struct Case {
    int n;
    std::vector<int> factors;
  };
  // The factors of each plan multiply to n, with a 4 written as 1, 4. Of a pair of equal factors
  // one stands at each end in 60, 100 and 45, with the unpaired ones between them: 60 = 2 * 3 * 5
  // * 2.
  const Case cases[] = {
      {1, {}}, {2, {2}}, {8, {1, 4, 2}}, {60, {2, 3, 5, 2}}, {64, {1, 4, 1, 4, 1, 4}}, {100, {5, 1, 4, 5}},
      {45, {3, 5, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(rsd::srfp(c.n).factors, c.factors) << "n " << c.n;
  // 14 and 49 contain the prime 7, for which there is no plan; the transform itself has to refuse
  // such a length as well, here with room for 7 complex points.
  EXPECT_THROW(rsd::srfp(14), vq::Error);
  EXPECT_THROW(rsd::srfp(49), vq::Error);
  std::vector<double> x(14, 1.0);
  EXPECT_THROW(rsd::cmplft(x.data(), 7, rsd::FftDims{2, 2, 2, 1, 1}), vq::Error);
}
