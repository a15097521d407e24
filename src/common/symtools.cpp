// Symmetry operators and the SYMM card: parsing and listing.
#include "common/symtools.hpp"

#include "common/blkdat.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vq {

bool SymOp::is_identity() const {
  for (std::size_t j = 0; j < 3; ++j) {
    if (trans[j] != 0.0) return false;
    for (std::size_t k = 0; k < 3; ++k) {
      if (rot[j][k] != (j == k ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

double fformt(std::string_view text, int start, int count) {
  const std::string_view field =
      start >= 1 && std::size_t(start - 1) < text.size() ? text.substr(std::size_t(start - 1), std::size_t(count))
                                                         : std::string_view();
  // F<count>.0 input: blanks do not count; an optional sign, digits and at
  // most one decimal point.
  std::string s;
  for (char c : field) {
    if (c != ' ') s.push_back(c);
  }
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  int points = 0;
  bool ok = true;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (s[j] == '.') {
      ++points;
    } else if (s[j] < '0' || s[j] > '9') {
      ok = false;
    }
  }
  if (!ok || points > 1) {
    vqtextio("Illegal character in field " + std::string(field));
    return 0.0;
  }
  if (s.find_first_of("0123456789") == std::string::npos) return 0.0;
  return std::strtod(s.c_str(), nullptr);
}

namespace {

// The value of the digits of a term (digits and decimal points only).  A
// field that is no number (two points, no digit) is noted in e; unless quiet
// it is reported as fformt reports it.
double digits_value(const std::string& digits, bool quiet, SymExpr& e) {
  const bool number = digits.find_first_of("0123456789") != std::string::npos &&
                      std::count(digits.begin(), digits.end(), '.') <= 1;
  if (!number && e.bad_number.empty()) e.bad_number = digits;
  if (!quiet) return fformt(digits, 1, int(digits.size()));
  return number ? std::strtod(digits.c_str(), nullptr) : 0.0;
}

// sxcrdin; quiet keeps its notes off the screen.
SymExpr expression(std::string_view text, std::size_t& pos, bool quiet) {
  SymExpr e;
  double s = 1.0;
  bool numerator = false;
  double numer = 0.0;
  std::string digits;
  bool term_start = true;

  auto value = [&] { return digits_value(digits, quiet, e); };
  // The pending digits as a number, divided into a pending numerator.
  auto pending = [&](double& out) {
    const double v = value();
    if (!numerator) {
      out = s * v;
    } else if (v != 0.0) {
      out = s * numer / v;
    } else {
      e.no_divisor = true;
    }
  };
  auto finish = [&] {
    if (!digits.empty()) {
      pending(e.trans);
    } else if (numerator) {
      e.trans = 0.0;  // a '/' with no digits after it
      e.no_divisor = true;
    }
  };

  while (pos < text.size()) {
    const char c = char(std::toupper(static_cast<unsigned char>(text[pos])));
    ++pos;
    if (c == ' ') continue;
    if ((c >= '0' && c <= '9') || c == '.') {
      digits.push_back(c);
      term_start = false;
      e.empty = 0;
    } else if (c == '+' || c == '-') {
      e.empty = 0;
      const double sign = c == '-' ? -1.0 : 1.0;
      if (term_start) {
        s = sign;
      } else {
        if (!digits.empty()) pending(e.trans);
        s = sign;
      }
      numerator = false;
      numer = 0.0;
      digits.clear();
      term_start = false;
    } else if (c == '/') {
      e.empty = 0;
      numer = digits.empty() ? 0.0 : value();
      numerator = true;
      digits.clear();
    } else if (c == 'X' || c == 'Y' || c == 'Z') {
      e.empty = 0;
      double a = s;
      if (!digits.empty()) pending(a);
      e.coef[std::size_t(c - 'X')] = a;
      s = 1.0;
      numerator = false;
      numer = 0.0;
      digits.clear();
      term_start = true;
    } else if (c == ',') {
      finish();
      return e;
    } else if (c == ';') {
      finish();
      e.last = 1;
      return e;
    } else {
      if (!quiet) vqtextio("Wrong equivalent position delimiter: " + std::string(1, c));
      e.stray = c;
      finish();
      return e;
    }
  }
  finish();
  e.last = 1;
  return e;
}

}  // namespace

SymExpr sxcrdin(std::string_view text, std::size_t& pos) { return expression(text, pos, false); }

namespace {

bool read_real(const std::string& field, double& v) {
  if (field.empty()) return false;
  std::string s = upper_case(field);
  for (char& c : s) {
    if (c == 'D') c = 'E';
  }
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
}

}  // namespace

namespace {

// symcrd: "" or why the card does not read; quiet keeps the notes of the
// expressions off the screen.
std::string parse_card(std::string_view card, std::vector<SymOp>& ops, bool quiet) {
  std::string up = upper_case(card.substr(0, 255));
  // Control bytes (a tab, the CR of a DOS line end) are blanks, and a '!'
  // starts a comment, as on every instruction line.
  for (char& c : up) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  up = up.substr(0, up.find('!'));
  std::size_t skip = 0;
  if (up.rfind("SYMM", 0) == 0) {
    skip = 5;
  } else if (up.rfind("SYM", 0) == 0) {
    skip = 4;
  }
  std::string text = skip < up.size() ? up.substr(skip) : std::string();
  // Twelve numbers separated by blanks only (as the set-up engine writes an
  // operator) would run together once the blanks are gone: they are taken
  // as the twelve fields they are.
  if (text.find_first_of(",;") == std::string::npos) {
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() == 12) {
      text.clear();
      for (const std::string& x : w) text += (text.empty() ? "" : ",") + x;
    }
  }
  rmblanks(text);

  const std::vector<std::string> optexts = split(text, ';', 3, text.size(), 0);
  std::size_t used = 0;  // the characters the three operators and their ';' take
  for (const std::string& o : optexts) used += o.size() + 1;
  const bool more = used < text.size() && text.find_first_not_of(';', used) != std::string::npos;

  for (const std::string& optext : optexts) {
    if (optext.empty()) continue;  // nothing between two ';'
    ops.push_back(SymOp{});
    SymOp& op = ops.back();
    const char sep = optext.find(',') != std::string::npos ? ',' : ' ';
    const auto fields = split(optext, sep, 13, optext.size(), split_trim);
    if (fields.size() == 12) {
      for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
          const std::string& f = fields[4 * j + k];
          if (!read_real(f, k == 0 ? op.trans[j] : op.rot[j][k - 1]))
            return "the number " + f + " of the operator " + optext + " does not read";
        }
      }
    } else if (fields.size() == 3) {
      std::size_t pos = 0;
      for (std::size_t j = 0; j < 3; ++j) {
        const SymExpr e = expression(optext, pos, quiet);
        if (e.stray != 0) return std::string("the character '") + e.stray + "' stands in no operator";
        if (!e.bad_number.empty())
          return "the number " + e.bad_number + " of the operator " + optext + " does not read";
        if (e.no_divisor) return "the operator " + optext + " holds a fraction without a divisor";
        if (e.empty != 0) return "a row of the operator " + optext + " holds no term";
        if ((j < 2 && e.last != 0) || (j == 2 && e.last == 0)) {
          if (!quiet) vqtextio("Equivalent position sequence is incorrect");
          return "the operator " + optext + " is not three rows separated by commas";
        }
        op.rot[j] = e.coef;
        op.trans[j] = e.trans;
      }
    } else {
      return "the operator " + optext + " is neither three rows (such as -X,1/2+Y,-Z) nor twelve numbers";
    }
    if (op.is_identity()) ops.pop_back();
  }
  if (more) {
    // The operators after the third would be left out.
    ops.push_back(SymOp{});
    return "the card holds more than three operators (separated by ';')";
  }
  return "";
}

}  // namespace

int symcrd(std::string_view card, std::vector<SymOp>& ops, std::string& fault) {
  fault = parse_card(card, ops, false);
  return fault.empty() ? 0 : vq_err_symm;
}

int symcrd(std::string_view card, std::vector<SymOp>& ops) {
  std::string fault;
  return symcrd(card, ops, fault);
}

std::string symm_card_fault(std::string_view card) {
  std::vector<SymOp> ops;
  return parse_card(card, ops, true);
}

namespace {

// The translation t as a count n of twelfths reduced to the first of the
// denominators 2, 3, 4, 6, 12 that takes it: n d / 12 over d.  Translations
// far outside a cell (or not a number) give a count whose field shows
// asterisks instead of leaving the range of long.
std::pair<long, long> twelfths(double twelve_t) {
  const long n = std::isfinite(twelve_t) && std::fabs(twelve_t) < 1.0e9 ? long(twelve_t) : 1000000000L;
  for (long d : {2L, 3L, 4L, 6L}) {
    if (n % (12 / d) == 0) return {n * d / 12, d};
  }
  return {n, 12};
}

// The non-zero coefficients of x, y, z: sign, magnitude when not 1, letter.
void coefficients(std::string& buffer, const std::array<double, 3>& coef, const char* plus, const char* minus) {
  static constexpr const char* letters[3] = {"X", "Y", "Z"};
  for (std::size_t k = 0; k < 3; ++k) {
    const double a = coef[k];
    if (a == 0.0) continue;
    buffer += a > 0.0 ? plus : minus;
    if (std::fabs(a) != 1.0) buffer += ff::format("(F3.1)", std::fabs(a));
    buffer += letters[k];
  }
}

}  // namespace

void opout(std::string& buffer, const std::array<double, 3>& coef, double trans) {
  if (trans != 0.0) {
    const auto [num, den] = twelfths(std::round(12.0 * trans));
    buffer += ff::format("( I2, '/', I1)", num, den);
  }
  coefficients(buffer, coef, " + ", " - ");
}

void opcif(std::string& buffer, const std::array<double, 3>& coef, double trans) {
  if (trans != 0.0) {
    const auto [num, den] = twelfths(12.0 * trans + 0.5);
    buffer += ff::format("(i1,'/',i1)", num, den);
  }
  coefficients(buffer, coef, "+", "-");
}

void symout(int lunit, int m, const SymOp& op) {
  std::string text;
  for (std::size_t j = 0; j < 3; ++j) {
    if (j > 0) text += ",";
    opout(text, op.rot[j], op.trans[j]);
  }
  write(lunit, "(' SYMM', I3, 5X, A)", m, text);
}

}  // namespace vq
