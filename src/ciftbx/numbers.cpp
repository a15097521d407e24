// CIF numbers with standard uncertainties: the su is shown in units of the
// last digit, with at most esdlim_ as its digit value (19 by default, so an su
// is shown with two digits up to 19 and with one digit from 2 to 9).
#include <cmath>
#include <cstdlib>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "common/fortran_format.hpp"
#include "ciftbx/state.hpp"

namespace vq::cif {

using namespace detail;

namespace {

// The parts of a value written with a D edit: sign, mantissa digits and
// decimal exponent (value = 0.digits x 10^exponent).  False when the field
// holds no exponent (an overflowing field).
bool split_d_field(const std::string& field, bool& negative, std::string& digits, int& exponent) {
  const int len = static_cast<int>(field.size());
  int epos = -1;
  for (int i = len - 1; i >= std::max(len - 5, 0); --i) {
    const char c = field[i];
    if (c == 'D' || c == 'E') {
      epos = i;
      break;
    }
    // With a three-digit exponent the letter can be missing from the field, as in 0.125+100; the
    // sign then marks where the exponent starts. The scan runs from the right, and a letter found
    // after the sign still takes its place.
    if ((c == '+' || c == '-') && epos < 0) epos = i;
  }
  if (epos < 0) return false;
  const auto point = field.find('.');
  if (point == std::string::npos || point > static_cast<std::size_t>(epos)) return false;
  // The exponent's own minus lies behind the point, so only a sign ahead of the point counts.
  negative = field.find('-') < point;
  digits = field.substr(point + 1, epos - point - 1);
  const char* ex = field.c_str() + epos + (field[epos] == 'D' || field[epos] == 'E' ? 1 : 0);
  exponent = std::atoi(ex);
  return true;
}

double pow10i(int k) { return k >= 0 ? std::pow(10.0, k) : 1.0 / std::pow(10.0, -k); }

// An integer as written with "(i5)", blanks dropped.
std::string i5(int n) {
  std::string s = vq::ff::format("(i5)", n);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

void putnum(double value, double su, double precision) {
  auto& t = tbx();
  std::string res;
  if (su > std::fabs(value) * precision) {
    int e = std::abs(t.esdlim);
    if (e != t.esdcache) {
      if (e < 9 || e > 99999) {
        warn(" Invalid value of esdlim_ reset to 19");
        t.esdlim = 19;
        t.esdcache = 19;
        t.esddigits = 2;
        e = 19;
      } else {
        t.esdcache = e;
        t.esddigits = static_cast<int>(std::log10(static_cast<double>(e)) + 1);
      }
    }
    if (t.esdlim < 0 && (t.pesddig < 0 || t.pesddig > 5)) {
      warn(" Invalid value of pesddig_ reset to 0");
      t.pesddig = 0;
    }
    // Scale: k decimal places show the su with a digit value between (e+5)/10 and e.
    int k = t.esddigits - static_cast<int>(std::floor(std::log10(su)));
    long long s = 0;
    for (int guard = 0;; ++guard) {
      if (k < t.expmin) {
        warn(" Underflow of esd");
        s = 0;
        break;
      }
      if (k > -t.expmin) {
        warn(" Overflow of esd");
        s = 99999;
        break;
      }
      s = static_cast<long long>(su * pow10i(k) + 0.5);
      if (guard > 40) break;
      if (s > e)
        --k;
      else if (s < (e + 5) / 10)
        ++k;
      else
        break;
    }
    int z = 0;
    if (t.esdlim < 0) {
      if (t.pesddig == 0) {
        for (long long q = s; z < 4 && q > 0 && q % 10 == 0; q /= 10) ++z;
      } else if (s >= static_cast<long long>(pow10i(t.pesddig))) {
        s = (s + 5) / 10;
        --k;
        z = 0;
      }
    }
    // With the half added to the magnitude, cutting the digits at the point further down gives the
    // nearest integer. The sign is put back afterwards, so negative values round like positive
    // ones.
    double x = std::fabs(value) * pow10i(k) + 0.5;
    // The scaled integer would need more digits than the precision holds, so s = 0 drops the su
    // from the text.
    if (x * precision > 1) {
      warn(" ESD less than precision of machine");
      s = 0;
    }
    x = std::copysign(x, value);
    bool neg = false;
    std::string digits;
    int ex = 0;
    if (!split_d_field(vq::ff::format(t.numfmt, x), neg, digits, ex)) {
      err(" Internal error in putnum");
      return;
    }
    std::string N;
    if (std::fabs(x) < 1) {
      N = "0";
    } else if (ex <= static_cast<int>(digits.size())) {
      N = digits.substr(0, ex);
    } else {
      N = digits + std::string(ex - digits.size(), '0');
    }
    const int d = static_cast<int>(N.size());
    if (neg) N = "-" + N;
    bool expo = false;
    if (k > 0 && k <= d + 8) {
      // The point goes k places from the right: 1235 with k = 3 becomes 1.235. The length includes
      // a minus sign, so -123 with k = 3 also comes this way and gives -.123 or, with plzero,
      // -0.123. A plain 5 takes the other branch and gives .005 or 0.005.
      if (static_cast<int>(N.size()) > k) {
        res = N.substr(0, N.size() - k) + "." + N.substr(N.size() - k);
        if (res[0] == '-' && res[1] == '.' && t.plzero) res.insert(1, "0");
      } else {
        res = std::string(neg ? "-" : "") + (t.plzero ? "0." : ".") + std::string(k - d, '0') + N.substr(neg ? 1 : 0);
      }
    } else if (k == 0) {
      res = N;
    } else {
      // With k negative, or too large to write out the zeros, the integer keeps its digits and
      // takes an exponent: 12 with k = -2 becomes 12E2.
      res = N;
      expo = true;
    }
    if (t.esdlim < 0 && z > 0) {
      const auto point = res.find('.');
      if (point != std::string::npos) {
        const int after = static_cast<int>(res.size() - point - 1);
        // Trailing zeros leave the value and the su together, since the su counts in units of the
        // last digit: 1.2350(120) becomes 1.235(12).
        for (int i = 0; i < std::min(z, after) && res.back() == '0'; ++i) {
          res.pop_back();
          s /= 10;
        }
        if (res.back() == '.' && !t.pdecp) res.pop_back();
      }
    }
    if (res.find('.') == std::string::npos && t.pdecp) {
      if (t.plzero && (res.empty() || res == "-")) res += "0";
      res += ".";
    }
    if (expo) res += "E" + i5(-k);
    if (s != 0) res += "(" + i5(static_cast<int>(s)) + ")";
  } else {
    const double p = std::min(std::max(precision, t.dprecision), 0.1);
    // Rounds the negative logarithm to the nearest digit count: p = 1E-6 gives 1000 - 994 = 6.
    // Adding 1000 keeps the number positive, where the cast truncates downward.
    const int m = 1000 - static_cast<int>(std::log10(p) + 1000.5);
    bool neg = false;
    std::string digits;
    int E = 0;
    // The edit "(D30.m)", itself written with an edit.
    const std::string edit = vq::ff::format("(5h(D30.,i2,1h))", m);
    if (!split_d_field(vq::ff::format(edit, value), neg, digits, E)) {
      err(" Internal error in putnum");
      return;
    }
    std::string ip, fp;
    int rexp = 0;
    if (E > m) {
      ip = digits;
      rexp = E - m;
    } else if (E > 0) {
      ip = digits.substr(0, E);
      fp = digits.substr(E);
    } else {
      fp = digits;
      rexp = E;
    }
    // Trailing zeros of the fraction go, unless a decimal field asks for them.
    int keep = 0;
    if (t.pposdec != 0 && t.pposend != 0) keep = t.pposend - t.pposdec;
    while (static_cast<int>(fp.size()) > keep && !fp.empty() && fp.back() == '0') fp.pop_back();
    if (ip.empty() && fp.find_first_not_of('0') == std::string::npos && rexp != 0 &&
        digits.find_first_not_of('0') == std::string::npos)
      rexp = 0;
    // Small values are written out if their zeros and digits fit: with m = 6, 0.00125 arrives as
    // 125 with exponent -2, 3 + 2 + 1 is 6, and fp becomes 00125 without an exponent.
    if (rexp >= -6 && rexp <= -1 && static_cast<int>(fp.size()) - rexp + 1 <= m) {
      fp = std::string(-rexp, '0') + fp;
      rexp = 0;
    }
    if (ip.empty() && fp.empty()) {
      ip = "0";
    } else if (ip.empty() && t.plzero) {
      ip = "0";
    }
    res = (neg ? "-" : "") + ip;
    if (!fp.empty()) res += "." + fp;
    if (res.find('.') == std::string::npos && t.pdecp) res += ".";
    if (rexp != 0) res += "E" + i5(rexp);
  }
  const auto point = res.find('.');
  // q is the place of the point in the text, or one past the end if there is none. With pposdec
  // 40, 12.5 has q = 3 and starts in column 38 after the prefix, which puts its point in column
  // 40.
  const int q = point == std::string::npos ? static_cast<int>(res.size()) + 1 : static_cast<int>(point) + 1;
  if (t.pposdec != 0)
    t.pcol = t.prelen + t.pposdec - q + 1;
  else if (t.pposval != 0)
    t.pcol = t.prelen + t.pposval;
  putstr(res);
}

namespace {

bool write_number(std::string_view name, double value, double su, double precision, bool single) {
  auto& t = tbx();
  // Common steps of the item routines, with the dictionary type "numb".
  bool found = true, typeok = true;
  std::string written = rtrim(name.substr(0, std::min<std::size_t>(name.size(), NAMELEN)));
  // An open text field has to be closed first, or putstr would treat the number as one more line
  // of the field.
  if (t.ptextopen) eotext();
  const bool named = written.find_first_not_of(' ') != std::string::npos;
  if (named && t.dvalid) {
    dcheck(name, "numb", found, typeok);
    if (t.aliaso && found) written = t.dict[t.dict[t.dcheckIndex].root].spell;
  }
  if (named) {
    if (t.nploop != 0) eoloop();
    t.pcol = t.pposnam != 0 ? t.prelen + t.pposnam : -1;
    putstr(written);
  }
  if (t.ploophdr) {
    t.ploopv = t.nploop;  // the first value starts a packet
    t.ploophdr = false;
  }
  putnum(value, su, precision);
  if (single && t.lstop) return found;
  if (!found) {
    if (!t.tabl) t.pcol = t.prelen + 57;
    putstr("#< not in dictionary");
  }
  if (!typeok) {
    if (!t.tabl) t.pcol = t.prelen + 57;
    putstr("#< not correct type");
  }
  t.pposnam = t.pposval = t.pposdec = t.pposend = 0;
  t.pesddig = 0;
  return found;
}

}  // namespace

bool pnumd_(std::string_view name, double value, double su) {
  return write_number(name, value, su, tbx().dprecision, false);
}

bool pnumb_(std::string_view name, float value, float su) {
  // A float widened to double shows digits it never had, 0.1f being about 0.1000000015, so the
  // count of digits is governed by sprecision here.
  return write_number(name, value, su, tbx().sprecision, true);
}

}  // namespace vq::cif
