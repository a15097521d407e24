// Values at the edges of a fixed field, for the round trips of the records
// that the suite writes in fixed fields and reads back as words or free
// lists: for an edit descriptor (i4, f8.4, e11.4) the numbers of either sign
// that just leave a blank in front of them, that fill the field, and that
// are too wide for it, with the tolerance a value written under the
// descriptor reads back to.
//
//   for (double v : vqtest::edge_values("f8.4")) ...   // 99.9999, 999.9999, 1000, -10.0001, -99.9999, -100, ...
//   EXPECT_TRUE(vqtest::reads_back(got, v, "f8.4"));
#pragma once

#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace vqtest {

struct Descriptor {
  char kind = 'f';  // 'i', 'f' or 'e'
  int w = 0, d = 0;
};

inline Descriptor parse_descriptor(std::string_view text) {
  Descriptor r;
  r.kind = char(std::tolower(static_cast<unsigned char>(text.at(0))));
  const std::string rest(text.substr(1));
  const std::size_t point = rest.find('.');
  r.w = std::stoi(rest.substr(0, point));
  r.d = point == std::string::npos ? 0 : std::stoi(rest.substr(point + 1));
  return r;
}

inline std::vector<double> edge_values(std::string_view descriptor) {
  const Descriptor f = parse_descriptor(descriptor);
  if (f.kind == 'i') {
    const double top = std::pow(10.0, f.w);
    // -99 .. -999 for i4: one that fills the field after its sign; 9999
    // fills it; 10000 and -1000 do not fit; the largest count of the suite.
    return {top / 10.0 - 1.0, top - 1.0, top, -(top / 100.0 - 1.0), -(top / 10.0 - 1.0), -top / 10.0, 2147483647.0};
  }
  if (f.kind == 'e') {
    return {-1.23456789, 9.87654321e-7, -9.87654321e-7, -1.0e99, 1.5e100, -2.5e-100, 0.0};
  }
  // Fw.d: n columns before the point, the sign among them.
  const int n = f.w - f.d - 1;
  const double unit = std::pow(10.0, -f.d);
  const double p = std::pow(10.0, n);
  return {p / 10.0 - unit, p - unit, p,                                         // 99.9999  999.9999  1000
          -(p / 100.0) - unit, -(p / 10.0 - unit), -p / 10.0, -p * 1000.0,      // -10.0001 -99.9999 -100 -1e6
          -unit, 0.0};
}

// got is what a reader returned for want written under descriptor: the
// same number to the last decimal the descriptor gives (a count exactly).
inline bool reads_back(double got, double want, std::string_view descriptor) {
  const Descriptor f = parse_descriptor(descriptor);
  if (f.kind == 'i') return got == want;
  if (f.kind == 'e') return std::fabs(got - want) <= 0.5 * std::pow(10.0, 1 - f.d) * std::fabs(want) + 1e-300;
  return std::fabs(got - want) <= 0.5 * std::pow(10.0, -f.d) * (1.0 + 1e-9) + 1e-12 * std::fabs(want);
}

}  // namespace vqtest
