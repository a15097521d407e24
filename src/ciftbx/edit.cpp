// Rendering of the toolbox's edit descriptors, as a Fortran runtime writes them.
#include "ciftbx/edit.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vq::cif::edit {

// A number that needs more than 7 columns becomes seven asterisks, as in Fortran: -123456 just
// fits, 12345678 does not.
std::vector<std::string> records_a_i7(std::string_view text, int n) {
  char num[32];
  std::snprintf(num, sizeof num, "%7d", n);
  std::string r(text);
  r += (std::string(num).size() > 7 ? std::string(7, '*') : std::string(num));
  return {std::string(), r};
}

std::string record_1x_a(std::string_view text) { return " " + std::string(text); }

// The sign counts as a column: -1234 fits, -12345 gives five asterisks.
std::string i5(int n) {
  char num[32];
  std::snprintf(num, sizeof num, "%d", n);
  std::string r(num);
  return r.size() > 5 ? std::string(5, '*') : r;
}

std::string d30(double x, int d) {
  // Dw.d: sign, "0.", d digits, then D+ee (or +eee without the letter).
  std::string body;
  if (!std::isfinite(x)) return std::string(30, '*');
  int e10 = 0;
  std::string digits;
  if (x == 0.0) {
    digits.assign(d, '0');
  } else {
    char buf[64];
    // One digit stands before the point here and none in the result, hence d - 1 decimals and an
    // exponent raised by one. For 1234.5 and d = 5, 1.2345e+03 becomes 0.12345D+04.
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
    // buf: D.DDDDe[+-]XX
    std::string s(buf);
    const auto epos = s.find('e');
    digits = s.substr(0, 1) + s.substr(2, epos - 2);
    e10 = std::atoi(s.c_str() + epos + 1) + 1;
  }
  std::string exp;
  char eb[16];
  // A three-digit exponent takes the place of the letter, so the width stays the same: 1e100 ends
  // in +101.
  const int ae = std::abs(e10);
  if (ae <= 99)
    std::snprintf(eb, sizeof eb, "D%c%02d", e10 < 0 ? '-' : '+', ae);
  else
    std::snprintf(eb, sizeof eb, "%c%03d", e10 < 0 ? '-' : '+', ae);
  body = std::string(x < 0 ? "-" : "") + "0." + digits + eb;
  if (body.size() > 30) return std::string(30, '*');
  return std::string(30 - body.size(), ' ') + body;
}

}  // namespace vq::cif::edit
