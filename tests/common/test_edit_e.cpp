// The fast Ew.d writer against the general formatter.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/edit_e.hpp"
#include "common/fortran_format.hpp"

namespace {

// Builds the format from the width and digits, as (e18.10) for 18 and 10.
std::string general(double x, int w, int d) {
  return vq::ff::format("(e" + std::to_string(w) + "." + std::to_string(d) + ")", x);
}

}  // namespace

TEST(EditE, SameAsTheGeneralFormatter) {
  // Signed zeros, values that round up into the next decade, three-digit exponents, subnormals and
  // exact ties: 12345678905 and 12345678915 end in a 5 just past the tenth digit, after an even
  // and an odd digit.
  std::vector<double> values = {0.0, -0.0, 0.123, -0.123, 1.0, 9.99999999995, 9.999999999949999, 9.99999999995001,
                                1e-100, 1.5e100, -2.5e-120, 1e300, 0.5e-99, 0.99999999995e-99, 12345678905.0,
                                -12345678915.0, 1e-320, 5e-324, 1.7e308, 99999999995.0, 0.099999999995, 1e-13,
                                9.99999999999e-14, 1e30, 1e22, 1e23, 123456.5, -0.05, 0.05};
  // A fixed seed, so a failure comes back with the same values.
  std::mt19937_64 rng(20241223);
  for (int i = 0; i < 4000; ++i) {
    const double any = std::bit_cast<double>(rng());
    if (std::isfinite(any)) values.push_back(any);
    values.push_back(std::ldexp(double(rng() % 100000000000ULL), -int(rng() % 40)));
    // Near a midpoint of ten digits, both sides.
    const double mid = (double(rng() % 9000000000ULL + 1000000000ULL) + 0.5) * std::pow(10.0, int(rng() % 40) - 20);
    values.insert(values.end(), {mid, std::nextafter(mid, 0.0), std::nextafter(mid, 1e300), -mid});
    // Map-like values of alternating sign and magnitude.
    values.push_back(std::sin(0.37 * i) * std::pow(10.0, i % 7 - 3));
  }
  // E9.5 cannot hold its number: a point, five digits and a four-character exponent take 10
  // places.
  for (const auto& [w, d] : {std::pair{18, 10}, {13, 5}, {10, 3}, {25, 15}, {26, 16}, {7, 1}, {9, 5}}) {
    std::string fast;
    for (double x : values) {
      // append_e adds to the string, so only the new tail is compared.
      const std::size_t at = fast.size();
      vq::ff::append_e(fast, x, w, d);
      ASSERT_EQ(fast.substr(at), general(x, w, d)) << "E" << w << "." << d << " of " << x;
    }
  }
}

TEST(EditE, Records) {
  // Seven values at six to a record leave a short last record, which must end its line too.
  const std::vector<double> v = {1.0, -2.0, 3.0, -4.0, 5.0, -6.0, 7.0};
  std::string out;
  vq::ff::append_e_records(out, v, 6, 18, 10);
  std::string want;
  for (const std::string& r : vq::ff::records("(6e18.10)", v)) want += r + "\n";
  EXPECT_EQ(out, want);
}
