// Ew.d output from the standard library's correctly rounded conversions.
#include "common/edit_e.hpp"

#include "common/fortran_format.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vq::ff {

namespace {

constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The d significant digits of ax > 0 rounded to nearest, as the integer q of
// d digits, and the decimal exponent e10 with ax = 0.q 10^e10.  y = ax 10^k
// is formed with one correctly rounded operation on exact powers of ten, so
// it is within 2^-52 y of the true value; its rounding is taken unless its
// fraction lies within 1e-15 10^d of one half (then false, as for
// magnitudes out of the range of the table).
bool scaled_digits(double ax, int d, unsigned long long& q, int& e10) {
  if (d > 15 || !(ax >= 1e-13 && ax < 1e30)) return false;
  // floor(log10 ax), or one below, from the binary exponent (ax is normal here).
  const int e2 = int((std::bit_cast<std::uint64_t>(ax) >> 52) & 0x7ff) - 1023;
  int e = int(std::floor(double(e2) * 0.30102999566398120));
  const double lo = pow10[d - 1], hi = pow10[d];
  for (int iter = 0; iter < 3; ++iter) {
    const int k = d - 1 - e;
    if (k > 22 || -k > 22) return false;
    const double y = k >= 0 ? ax * pow10[k] : ax / pow10[-k];
    if (y < lo) {
      --e;
      continue;
    }
    if (y >= hi) {
      ++e;
      continue;
    }
    const double whole = std::floor(y);
    const double frac = y - whole;
    if (std::fabs(frac - 0.5) <= hi * 1e-15) return false;
    q = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0);
    if (double(q) >= hi) {
      q /= 10;
      ++e;
    }
    e10 = e + 1;
    return true;
  }
  return false;
}

// The same by the standard library's exact conversion.
int exact_digits(double x, int d, char* digits) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, d - 1);
  const char* p = buf;
  if (*p == '-') ++p;
  int n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int e10 = 0;
  if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, e10);
  return e10 + 1;
}

}  // namespace

std::size_t write_e(char* dst, double x, int w, int d) {
  const std::size_t width = std::size_t(w > 0 ? w : 0);
  if (!std::isfinite(x) || d < 1 || d > 30) {
    const std::string s = format("(e" + std::to_string(w) + "." + std::to_string(d) + ")", x);
    s.copy(dst, width);
    return width;
  }
  char digits[32];
  const bool negative = std::signbit(x);
  int exponent = 0;
  unsigned long long q = 0;
  if (x == 0.0) {
    std::memset(digits, '0', std::size_t(d));
  } else if (scaled_digits(std::fabs(x), d, q, exponent)) {
    int i = d;
    while (i >= 2) {
      const unsigned r = unsigned(q % 100);
      q /= 100;
      i -= 2;
      digits[i] = char('0' + r / 10);
      digits[i + 1] = char('0' + r % 10);
    }
    if (i == 1) digits[0] = char('0' + q);
  } else {
    exponent = exact_digits(x, d, digits);
  }
  const int ae = std::abs(exponent);
  // [-]0.d..dE+xx; the 0 before the point is left out when only it does not fit.
  std::size_t n = std::size_t(d + 6 + (negative ? 1 : 0));
  const bool zero = n <= width;
  if (!zero) --n;
  if (n > width) {
    std::memset(dst, '*', width);
    return width;
  }
  char* p = dst;
  std::memset(p, ' ', width - n);
  p += width - n;
  if (negative) *p++ = '-';
  if (zero) *p++ = '0';
  *p++ = '.';
  std::memcpy(p, digits, std::size_t(d));
  p += d;
  if (ae <= 99) {
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
  } else {
    *p++ = exponent < 0 ? '-' : '+';
    *p++ = char('0' + ae / 100);
  }
  *p++ = char('0' + ae / 10 % 10);
  *p = char('0' + ae % 10);
  return width;
}

void append_e(std::string& out, double x, int w, int d) {
  const std::size_t at = out.size();
  out.resize(at + std::size_t(w > 0 ? w : 0));
  write_e(out.data() + at, x, w, d);
}

void append_e_records(std::string& out, std::span<const double> values, int per_record, int w, int d) {
  int k = 0;
  for (double v : values) {
    append_e(out, v, w, d);
    if (++k == per_record) {
      out += '\n';
      k = 0;
    }
  }
  if (k != 0) out += '\n';
}

}  // namespace vq::ff
