// Value(s.u.) texts of the listing and operator texts.
#include "geometry/format.hpp"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::geom {

namespace {

// First n of 6, 5, .., 1 with int(10^n e + 0.5) < limit; n = 1 when none.
void scan(double e, int limit, int& g, int& n) {
  // With e = 0.0123 and limit 20 the digits are 12300, 1230, 123 and then 12, so n = 3 and g = 12;
  // limit 10 goes on to n = 2 and g = 1.
  for (n = 6; n >= 1; --n) {
    const double v = std::pow(10.0, n) * e + 0.5;
    // Converting a double beyond the int range is undefined, so a huge s.u. is capped first.
    g = v < 2.0e9 ? int(v) : 2000000000;
    if (g < limit) return;
  }
  // The loop has run down to n = 0 here; g keeps the digits found for n = 1.
  n = 1;
}

}  // namespace

void sigdig(double e, int limit, int& k, int& n) { scan(e, limit, k, n); }

void precis(double e, int& k, std::string& fspec) {
  int n = 6;
  scan(e, 20, k, n);
  // Without an s.u. the scan stops at once with g = 0; -1 makes table print blanks instead of (0).
  if (e <= 0.0) {
    k = -1;
    n = 6;
  }
  // The value's width n + 5 and the operator's width 7 - n add up to 12 for every n, so the
  // columns after them stay aligned.
  fspec = ff::format(
      "('(1x, 16a1, f',i2.2,'.',i1,', 13a1,i',i1,                         ',''_555'',i3,''_'',3i1)')", n + 5,
      n, 7 - n);
}

SitFormat::SitFormat() { text = ff::format("('(1x,10a1,f8.5,7a1,2(f8.5,7a1),1x,f7.4,1x,f8.5,4a1)')"); }

void setpre(double e, int& n, SitFormat& fspec, int kind) {
  int g = 0;
  scan(e, 10, g, n);
  if (kind == 0) {
    const std::string head = ff::format(
        "('(1x,10a1,f',i1,'.',i1,',7a1,2(f8.',i1,',7a1),',i1,                  'x,','f7.4,1x,')", n + 3, n, n,
        std::max(1, 6 - n));
    // The head is 41 characters for every n because each inserted number has one digit. Replacing
    // just that part keeps the U field that follows it.
    fspec.text = padded(head, 41) + fspec.text.substr(std::min<std::size_t>(41, fspec.text.size()));
  } else if (kind == 1) {
    // n is a reference, so the caller also sees 5 and must round to five decimals.
    if (n == 6) n = 5;
    fspec.text = ff::format("('(1x,8a1,f',i1,'.',i1,',4a1,5(f8.',i1,',4a1))')", n + 2, n, n);
  } else {
    fspec.text = padded(fspec.text, 41) + ff::format("('f',i1,'.',i1,',4a1)')", n + 3, n);
  }
}

std::string table(int k, int length) {
  if (k < 0) return std::string(std::size_t(length), ' ');
  std::string s = "(";
  s += std::to_string(k);
  s += ')';
  return padded(s, std::size_t(length));
}

int torsion_su_digits(double su) {
  // Written as a negated comparison so that a NaN also counts as no s.u.
  if (!(su > 0.0)) return -1;
  return int(std::min(10.0 * su, 1.0e9)) + 1;
}

std::string ctable(const std::string& label, bool hyphen, int length) {
  std::string s;
  for (char c : label.substr(0, std::min<std::size_t>(8, label.size())))
    if (c != ' ') s += c;
  const int copied = int(s.size());
  s = padded(s, std::size_t(length));
  const int room = length - copied;
  // Two label characters in a field of 7 leave a room of 5, and the hyphen goes to index 2 + 3 - 1
  // = 4, its middle.
  if (hyphen && room > 0) s[std::size_t(copied + (room + 1) / 2 - 1)] = '-';
  return s;
}

std::vector<std::string> chars(const std::string& text) {
  std::vector<std::string> v;
  v.reserve(text.size());
  for (char c : text) v.emplace_back(1, c);
  return v;
}

double cif_value(double v, double su, int decimals) {
  if (su > 0.0) return v;
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

void symprt(const Dist& m, int unit) {
  for (int k = 1; k <= m.nr(); ++k) {
    const SymOp& op = m.ops[std::size_t(k - 1)];
    std::string text;
    for (std::size_t j = 0; j < 3; ++j) {
      if (j > 0) text += ",";
      opout(text, op.rot[j], op.trans[j]);
    }
    // The edit takes at most 66 single characters, so longer operator text is cut.
    write(unit, "(i3,2x,66A1)", k, chars(text.substr(0, std::min<std::size_t>(66, text.size()))));
  }
}

std::string site_code(const Partner& p) {
  for (int t : p.t)
    if (t + 5 < 0 || t + 5 > 9) return "?";
  std::string s = ff::format("(i3,'_',3i1)", p.op, p.t[0] + 5, p.t[1] + 5, p.t[2] + 5);
  return s.substr(s.find_first_not_of(' '));
}

}  // namespace vq::geom
