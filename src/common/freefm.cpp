// The free-format line parser.
#include "common/freefm.hpp"

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vq {

namespace {

// Sorts the blank-separated tokens of a line into numbers and words, and checks lines sorted this
// way. freefm clears the ParsedLine, splits its line and hands each upper-cased token to isnum,
// which tests the spelling with number_shape before it converts. Numbers and words go to separate
// arrays, while order keeps the sequence in which they were written. Most checks read the word
// arrays, so they need a line that freefm has parsed; leading_numbers_fault splits the text again
// instead. The overloads without a ParsedLine work on the shared record common().ff.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shape of a number: [sign] digits [. digits] [D|E [sign] digits],
// with at least one mantissa digit before an exponent.
bool number_shape(std::string_view t) {
  // Exponent letters are matched in upper case only, so callers upper-case the token first.
  // "12.5E-3" passes with three mantissa digits and one exponent digit.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;  // a sign alone
  std::size_t mant = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++mant;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++mant;
  }
  if (i < t.size() && (t[i] == 'D' || t[i] == 'E')) {
    if (mant == 0) return false;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t ex = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++ex;
    if (ex == 0) return false;
  }
  // Anything left over makes the token a word: "1.2.3" stops at the second point, "5A" at the A.
  return i == t.size();
}

}  // namespace

bool nonfinite_number(std::string_view token) {
  std::string t(token);
  // strtod knows no D or Q exponent; with e in their place "1d999" overflows to infinity and is
  // recognised.
  for (char& c : t) {
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  }
  if (t.empty() || t.size() > 64) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && !std::isfinite(v);
}

void refuse_nonfinite(const ParsedLine& pl, std::string_view where) {
  // Only words are looked at: +INF and -INF were stored as numbers by freefm and pass.
  for (int i = 0; i < pl.nword; ++i) {
    const std::string& w = pl.word[std::size_t(i)];
    if (nonfinite_number(w))
      throw Error(std::string(where) + ": " + w + " is no finite number on the line \"" + trimmed(pl.line) + "\"");
  }
}

bool runs_together(std::string_view token) {
  if (token.empty() || number_shape(token)) return false;
  std::size_t start = 0, pieces = 0;
  // A sign starts a new piece only after a digit or a point, so the sign of an exponent stays
  // inside its number. "-3-11.0305" is cut at index 2 into "-3" and "-11.0305", two pieces, hence
  // true. Starting at 1 leaves a leading sign with the first piece.
  for (std::size_t i = 1; i <= token.size(); ++i) {
    const bool cut = i == token.size() ||
                     ((token[i] == '+' || token[i] == '-') && (is_digit(token[i - 1]) || token[i - 1] == '.'));
    if (!cut) continue;
    if (!number_shape(token.substr(start, i - start))) return false;
    ++pieces;
    start = i;
  }
  return pieces > 1;
}

std::string run_together_word(const ParsedLine& pl) {
  for (int i = 0; i < pl.nword; ++i)
    if (runs_together(upper_case(pl.word_orig[std::size_t(i)]))) return pl.word_orig[std::size_t(i)];
  return "";
}

std::string leading_numbers_fault(const ParsedLine& pl, int n) {
  std::vector<std::string> tokens;
  // The text is split afresh because num no longer tells where a word stood between the numbers.
  // Token 0 is the keyword, so token i is the i-th number.
  for (const std::string_view w : blank_words(pl.line)) tokens.emplace_back(w);
  for (int i = 1; i <= n; ++i) {
    if (std::size_t(i) >= tokens.size())
      return "it holds " + std::to_string(i - 1) + " number(s) where " + std::to_string(n) + " belong";
    double v = 0.0;
    if (!isnum(upper_case(tokens[std::size_t(i)]), v) || std::isinf(v) || isinf(v) != 0)
      return "its item " + std::to_string(i) + ", \"" + tokens[std::size_t(i)] + "\", is no finite number";
  }
  return "";
}

int stray_word(const ParsedLine& pl, int first, const std::function<bool(const std::string& word, int index)>& own) {
  // A first below 1 is raised to 1; one beyond nword gives 0 without calling own.
  for (int i = std::max(first, 1); i <= pl.nword; ++i)
    if (!own(pl.word[std::size_t(i - 1)], i)) return i;
  return 0;
}

bool name_word(const std::string& word) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  return std::none_of(word.begin(), word.end(), [](char c) { return c == ',' || static_cast<unsigned char>(c) >= 127; });
}

bool token_is_word(const ParsedLine& pl, int t, int& index) {
  // order holds a number's 0-based index, or -1, -2, ... for the first, second, ... word. "CELL 10
  // B" gives -1, 0, -2, read back as word 1, number 1, word 2.
  const int o = pl.order[std::size_t(t)];
  index = o >= 0 ? o + 1 : -o;
  return o < 0;
}

std::string shown_word(std::string_view word) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  for (const char ch : word) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b < 127) {
      s += ch;
    } else {
      s += '<';
      s += hex[b >> 4];
      s += hex[b & 15];
      s += '>';
    }
  }
  return s;
}

std::string number_word_text(std::string_view word) {
  std::string text = "\"" + shown_word(word) + "\" is no number";
  for (const char ch : word)
    if (static_cast<unsigned char>(ch) >= 127)
      return text + " (it holds a character that the reader takes for no blank, such as a no-break space)";
  if (word.find(',') != std::string_view::npos) return text + " (the decimal mark is a point)";
  return text;
}

bool isnum(std::string_view token, double& value) {
  // The signed infinities are caught before the shape test, which would refuse their letters. On a
  // false return value is left unchanged.
  if (token == "+INF") {
    value = vq_infinity;
    return true;
  }
  if (token == "-INF") {
    value = -vq_infinity;
    return true;
  }
  if (!number_shape(token)) return false;
  std::string s(token);
  for (char& c : s) {
    if (c == 'D') c = 'E';
  }
  // Only a lone point (with or without a sign) passes the shape test without
  // a digit; it does not convert, and neither does an exponent out of range.
  bool digit = false;
  for (char c : s) digit = digit || is_digit(c);
  const double v = digit ? std::strtod(s.c_str(), nullptr) : 0.0;
  if (!digit || !std::isfinite(v)) {
    vqtextio(ff::format("('INTERNAL VQ DEBUG: Error reading token [',a,']')", token));
    return false;
  }
  value = v;
  return true;
}

int isinf(double x) {
  // The difference is taken relative to the sum of the magnitudes, so 1.2e34 is still recognised
  // after rounding to 32 bits. An IEEE infinity makes the quotient NaN and yields 0, so
  // leading_numbers_fault tests std::isinf as well.
  const double t = vq_infinity;
  const double tol = double(1.0e-7f);
  const double s = std::fabs(x) + t;
  if (s < tol || std::fabs(x - t) / s < tol) return 1;
  if (std::fabs(x + t) / s < tol) return -1;
  return 0;
}

void freefm(ParsedLine& pl) {
  // order is not cleared, so only its first ntok entries belong to the current line.
  pl.num.fill(0.0);
  pl.star.fill(0);
  for (auto& w : pl.word) w.clear();
  for (auto& w : pl.word_orig) w.clear();
  pl.nnum = 0;
  pl.nword = 0;
  pl.ntok = 0;
  pl.typed = pl.line;
  const auto tokens = split(pl.line, ' ', ParsedLine::max_items, ParsedLine::max_word, split_trim);
  for (const std::string& tok : tokens) {
    const std::string up = upper_case(tok);
    double v = 0.0;
    if (isnum(up, v)) {
      pl.order[std::size_t(pl.ntok++)] = pl.nnum;
      pl.num[std::size_t(pl.nnum++)] = v;
      continue;
    }
    // The extra -1 keeps the first word apart from number index 0.
    pl.order[std::size_t(pl.ntok++)] = -pl.nword - 1;
    const std::size_t j = std::size_t(pl.nword++);
    // "*C1" is stored as "C1" with star 1. The star also makes "*12" a word, since isnum refuses
    // it.
    const bool starred = !tok.empty() && tok[0] == '*';
    pl.star[j] = starred ? 1 : 0;
    pl.word_orig[j] = starred ? tok.substr(1) : tok;
    pl.word[j] = upper_case(pl.word_orig[j]);
  }
}

void freefm(int /*unit*/, int& ierr) {
  freefm(common().ff);
  ierr = 0;
}

void freefm() { freefm(common().ff); }

}  // namespace vq
