// Formatted and list-directed READ with a Fortran runtime's input rules.
//
// Numbers are checked against the Fortran forms and then converted by
// strtod/strtof from a normalised decimal text, so a value reads to the
// nearest double (or float) as gfortran's own conversion gives it.  The
// semantics were checked against gfortran (tools/fortran-format/make_read_table.py,
// table under tests/common/data/).
#include "common/fortran_read.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vq::ff {

namespace {

using detail::Descriptor;
using detail::Edit;
using detail::ParsedFormat;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// List-directed input: a carriage return (a DOS line end) is a blank, and a
// semicolon separates values as a comma does (both as gfortran reads them).
bool is_list_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_comma(char c) { return c == ',' || c == ';'; }
bool ends_value(char c) { return is_list_blank(c) || is_comma(c) || c == '/'; }

std::string quote(std::string_view s) {
  std::string q(1, '"');
  q.append(s);
  q.push_back('"');
  return q;
}

// A real number in Fortran input form, as a text strtod reads exactly:
// [sign] digits [. digits] [exponent], the exponent E/D/Q with an optional
// sign, or a bare sign; NaN and Inf[inity].  With no decimal point the value
// is scaled by 10^-d; with no exponent by 10^-k as well.  `s` has no blanks.
std::optional<std::string> real_text(std::string_view s, int d, int k, bool formatted) {
  std::size_t i = 0;
  std::string sign;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? "-" : "";
  std::string rest;
  for (std::size_t j = i; j < s.size(); ++j) rest += upper(s[j]);
  if (rest == "NAN" || rest == "INF" || rest == "INFINITY" || (rest.rfind("NAN(", 0) == 0 && rest.back() == ')'))
    return sign + (rest[0] == 'N' ? "nan" : "inf");
  std::string digs;
  long frac = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) {
      digs += c;
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // gfortran's formatted input takes a missing mantissa as 0 ("-", ".", "E5").
  if (digs.empty() && !formatted) return std::nullopt;
  if (digs.empty()) {
    digs.push_back('0');
    if (s.size() == 1) sign.clear();  // a lone "-" reads +0, "-." and "-E5" read -0
  }
  long ex = 0;
  bool has_exp = false;
  if (i < s.size()) {
    char c = upper(s[i]);
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return std::nullopt;
    has_exp = true;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      if (ex < 100000) ex = ex * 10 + (s[i] - '0');
    }
    if (neg) ex = -ex;
    // gfortran rejects a formatted exponent beyond +-9999 (counting the
    // implied decimals of a number without a point) rather than overflow.
    if (formatted && std::labs(ex - (point ? 0 : d)) > 9999) return std::nullopt;
  }
  if (!point) frac = d;
  if (!has_exp) ex -= k;
  return sign + digs + "e" + std::to_string(ex - frac);
}

std::optional<long long> int_text(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  unsigned long long v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    v = v * 10 + unsigned(s[i] - '0');
    if (v > (unsigned long long)(LLONG_MAX) + 1) return std::nullopt;
  }
  if (!neg && v > (unsigned long long)LLONG_MAX) return std::nullopt;
  return neg ? (long long)(0 - v) : (long long)v;
}

// Logical input: optional blanks and '.', then T or F; the rest is ignored.
std::optional<bool> logical_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i < s.size() && s[i] == '.') ++i;
  if (i == s.size()) return std::nullopt;
  char c = upper(s[i]);
  if (c == 'T') return true;
  if (c == 'F') return false;
  return std::nullopt;
}

const char* target_kind(const Target& t) {
  if (std::holds_alternative<double*>(t) || std::holds_alternative<float*>(t)) return "real";
  if (std::holds_alternative<std::string*>(t)) return "character";
  if (std::holds_alternative<bool*>(t)) return "logical";
  return "integer";
}
bool is_int_target(const Target& t) {
  return std::holds_alternative<int*>(t) || std::holds_alternative<long*>(t) || std::holds_alternative<long long*>(t);
}
bool is_real_target(const Target& t) { return std::holds_alternative<double*>(t) || std::holds_alternative<float*>(t); }

// Stores an integer in its target; false when it does not fit.
bool store_int(const Target& t, long long v) {
  if (auto p = std::get_if<int*>(&t)) {
    if (v < INT_MIN || v > INT_MAX) return false;
    **p = int(v);
  } else if (auto q = std::get_if<long*>(&t)) {
    **q = long(v);
  } else {
    **std::get_if<long long*>(&t) = v;
  }
  return true;
}

void store_real(const Target& t, const std::string& text) {
  if (auto p = std::get_if<double*>(&t)) **p = std::strtod(text.c_str(), nullptr);
  else **std::get_if<float*>(&t) = std::strtof(text.c_str(), nullptr);
}

// ------------------------------------------------------------ formatted --

class FormattedReader {
public:
  FormattedReader(const ParsedFormat& f, const std::vector<Target>& t, NextLine next)
      : f_(f), t_(t), next_(std::move(next)) {}

  std::size_t run() {
    next_record();
    if (exec(f_.top)) {
      while (item_ < t_.size()) {
        if (!f_.has_data)
          throw Error("Format \"" + f_.text + "\" has no data edit descriptor for item " + std::to_string(item_ + 1));
        std::size_t before = item_;
        next_record();
        if (!exec(std::span<const Descriptor>(f_.top).subspan(f_.reversion))) break;
        if (item_ == before)  // the part that is rescanned has no data edit descriptor
          throw Error("Format \"" + f_.text + "\" has no data edit descriptor for item " + std::to_string(item_ + 1));
      }
    }
    return nrec_;
  }

private:
  void next_record() {
    auto r = next_();
    if (!r) {
      throw Error("End of file reading " + (item_ < t_.size() ? "item " + std::to_string(item_ + 1) + " " : "") +
                  "with format \"" + f_.text + "\" after " + std::to_string(nrec_) + " record(s)");
    }
    rec_ = std::move(*r);
    if (!rec_.empty() && rec_.back() == '\r') rec_.pop_back();  // a DOS line end is no part of the record
    pos_ = 0;
    ++nrec_;
  }

  bool exec(std::span<const Descriptor> list) {
    for (const Descriptor& d : list) {
      switch (d.kind) {
        case Edit::Group:
          for (int r = 0; r < d.rep; ++r)
            if (!exec(d.items)) return false;
          break;
        case Edit::Lit:
          throw Error("Format \"" + f_.text + "\" has a character constant, which a READ cannot use");
        case Edit::X: case Edit::TR: pos_ += std::size_t(d.w); break;
        case Edit::TL: pos_ = pos_ > std::size_t(d.w) ? pos_ - std::size_t(d.w) : 0; break;
        case Edit::T: pos_ = std::size_t(d.w - 1); break;
        case Edit::Slash:
          for (int r = 0; r < d.rep; ++r) next_record();
          break;
        case Edit::Colon:
          if (item_ >= t_.size()) return false;
          break;
        case Edit::P: scale_ = d.w; break;
        case Edit::BN: bz_ = false; break;
        case Edit::BZ: bz_ = true; break;
        case Edit::S: case Edit::SP: case Edit::SS: case Edit::Dollar: break;
        default:
          for (int r = 0; r < d.rep; ++r) {
            if (item_ >= t_.size()) return false;
            field(d);
            ++item_;
          }
      }
    }
    return true;
  }

  // The next w columns, blank-padded past the end of the record.
  std::string take(int w) {
    std::string s = pos_ < rec_.size() ? rec_.substr(pos_, std::size_t(w)) : "";
    s.resize(std::size_t(w), ' ');
    pos_ += std::size_t(w);
    return s;
  }

  // A numeric or logical field: w columns, or up to a comma within them.  A
  // field cut by the end of the record is just shorter (the padding blanks
  // are no zeros under BZ).
  std::string numeric_field(int w) {
    std::size_t start = pos_;
    std::string s = pos_ < rec_.size() ? rec_.substr(pos_, std::size_t(w)) : "";
    pos_ += std::size_t(w);
    std::size_t comma = s.find(',');
    if (comma != std::string::npos) {
      s.resize(comma);
      pos_ = start + comma + 1;
    }
    return s;
  }

  [[noreturn]] void bad(const Descriptor& d, const std::string& text, const char* why) const {
    throw Error(std::string(why) + " " + quote(text) + " for " + detail::descriptor_name(d) + " (item " +
                std::to_string(item_ + 1) + ", record " + std::to_string(nrec_) + " " + quote(rec_) + ", format \"" +
                f_.text + "\")");
  }

  void mismatch(const Descriptor& d, const Target& t) const {
    throw Error("Format \"" + f_.text + "\": " + detail::descriptor_name(d) + " cannot read item " +
                std::to_string(item_ + 1) + " (" + target_kind(t) + ")");
  }

  // Blanks dropped (BN) or, except leading ones, read as zeros (BZ).
  std::string squeeze(const std::string& s) const {
    std::string out;
    std::size_t lead = 0;
    while (lead < s.size() && is_blank(s[lead])) ++lead;
    for (char c : std::string_view(s).substr(lead)) {
      if (is_blank(c)) {
        if (bz_) out += '0';
      } else {
        out += c;
      }
    }
    return out;
  }

  void field(const Descriptor& d) {
    const Target& t = t_[item_];
    switch (d.kind) {
      case Edit::A: {
        auto p = std::get_if<std::string*>(&t);
        if (!p) mismatch(d, t);
        if (d.w < 0) {
          **p = pos_ < rec_.size() ? rec_.substr(pos_) : "";
          pos_ = std::max(pos_, rec_.size());
        } else {
          **p = take(d.w);
        }
        return;
      }
      case Edit::L: {
        auto p = std::get_if<bool*>(&t);
        if (!p) mismatch(d, t);
        std::string s = numeric_field(d.w < 0 ? 1 : d.w);
        auto v = logical_text(s);
        if (!v) bad(d, s, "Bad logical value");
        **p = *v;
        return;
      }
      case Edit::G:
        if (std::holds_alternative<std::string*>(t)) {
          **std::get_if<std::string*>(&t) = take(d.w);
          return;
        }
        if (std::holds_alternative<bool*>(t)) {
          std::string s = numeric_field(d.w);
          auto v = logical_text(s);
          if (!v) bad(d, s, "Bad logical value");
          **std::get_if<bool*>(&t) = *v;
          return;
        }
        break;
      default: break;
    }
    if (d.w <= 0) throw Error("Format \"" + f_.text + "\": " + detail::descriptor_name(d) + " needs a width on input");
    std::string raw = numeric_field(d.w);
    std::string s = squeeze(raw);
    const bool integer_edit = d.kind == Edit::I || d.kind == Edit::B || d.kind == Edit::O || d.kind == Edit::Z;
    if (integer_edit || (d.kind == Edit::G && is_int_target(t))) {
      if (!is_int_target(t)) mismatch(d, t);
      long long v = 0;
      if (!s.empty()) {
        int base = d.kind == Edit::B ? 2 : d.kind == Edit::O ? 8 : d.kind == Edit::Z ? 16 : 10;
        std::optional<long long> r;
        if (base == 10) {
          r = int_text(s);
          // gfortran reads a sign followed by blanks as 0 (a sign that ends
          // the field stays an error)
          if (!r && (s == "+" || s == "-") && raw.find_last_not_of(' ') + 1 < raw.size()) r = 0;
        } else {
          char* end = nullptr;
          errno = 0;
          unsigned long long u = std::strtoull(s.c_str(), &end, base);
          if (*end == '\0' && errno == 0 && s[0] != '-' && s[0] != '+') r = (long long)u;
        }
        if (!r) bad(d, raw, "Bad integer");
        v = *r;
      }
      if (!store_int(t, v)) bad(d, raw, "Integer overflow in");
      return;
    }
    if (!is_real_target(t)) mismatch(d, t);
    if (s.empty()) {  // an all-blank field
      store_real(t, "0");
      return;
    }
    auto txt = real_text(s, d.d < 0 ? 0 : d.d, scale_, true);
    if (!txt) bad(d, raw, "Bad real number");
    store_real(t, *txt);
  }

  const ParsedFormat& f_;
  const std::vector<Target>& t_;
  NextLine next_;
  std::string rec_;
  std::size_t pos_ = 0, nrec_ = 0, item_ = 0;
  int scale_ = 0;
  bool bz_ = false;
};

}  // namespace

std::size_t read_targets(std::string_view fmt, const NextLine& next, const TargetList& t) {
  return FormattedReader(detail::parsed_format(fmt), t.targets(), next).run();
}

std::size_t read_targets(std::string_view fmt, std::span<const std::string> records, const TargetList& t) {
  std::size_t i = 0;
  NextLine next = [&]() -> std::optional<std::string> {
    if (i < records.size()) return records[i++];
    return std::nullopt;
  };
  return FormattedReader(detail::parsed_format(fmt), t.targets(), next).run();
}

// -------------------------------------------------------- list-directed --

struct ListReader::Value {
  enum Kind { Null, Text, Slash, End } kind = End;
  std::string text;
  bool quoted = false;
  std::size_t repeat = 1;  // r of r*c
};

ListReader::ListReader(std::string line) : line_(std::move(line)), one_line_(true) {}

ListReader::ListReader(NextLine next, std::string name, std::size_t lines_before)
    : next_(std::move(next)), name_(std::move(name)), lines_before_(lines_before) {}

bool ListReader::fetch() {
  if (one_line_ || at_end_) return false;
  auto r = next_();
  if (!r) {
    at_end_ = true;
    return false;
  }
  rec_ = std::move(*r);
  pos_ = 0;
  ++nlines_;
  return true;
}

void ListReader::start_statement() {
  status_ = ListStatus{};
  comma_may_follow_ = false;
  if (one_line_) {
    rec_ = line_;
    pos_ = 0;
    have_rec_ = true;
  } else {
    have_rec_ = fetch();
  }
}

std::string ListReader::where() const {
  if (one_line_) return "in " + quote(line_);
  return "on line " + std::to_string(lines_before_ + nlines_) + " of " + (name_.empty() ? "the input" : name_) + ": " +
         quote(rec_);
}

void ListReader::skip_blanks_in_record() {
  while (pos_ < rec_.size() && is_list_blank(rec_[pos_])) ++pos_;
}

// The next value of the list: a text (quoted or not), a null, '/' or the end of
// the input.  Repeat counts are expanded by the caller.
bool ListReader::next_value(Value& v) {
  for (;;) {
    if (!have_rec_) {
      v.kind = Value::End;
      return false;
    }
    skip_blanks_in_record();
    if (pos_ >= rec_.size()) {
      have_rec_ = fetch();
      continue;
    }
    char c = rec_[pos_];
    if (is_comma(c)) {
      ++pos_;
      if (comma_may_follow_) {  // the comma of the separator after the last value
        comma_may_follow_ = false;
        continue;
      }
      v.kind = Value::Null;
      return true;
    }
    if (c == '/') {
      v.kind = Value::Slash;
      return true;
    }
    v.kind = Value::Text;
    v.text.clear();
    v.repeat = 1;
    // r*c or r*: a repeat count before the value (or before a null)
    std::size_t j = pos_;
    while (j < rec_.size() && is_digit(rec_[j])) ++j;
    if (j > pos_ && j < rec_.size() && rec_[j] == '*') {
      auto r = int_text(std::string_view(rec_).substr(pos_, j - pos_));
      if (!r || *r < 1) throw Error("Bad repeat count " + quote(rec_.substr(pos_, j - pos_ + 1)) + " " + where());
      v.repeat = std::size_t(*r);
      pos_ = j + 1;
      if (pos_ >= rec_.size() || ends_value(rec_[pos_])) v.kind = Value::Null;
      c = pos_ < rec_.size() ? rec_[pos_] : ' ';
    }
    v.quoted = v.kind == Value::Text && (c == '\'' || c == '"');
    if (v.kind == Value::Null) {
      // nothing to read: r nulls
    } else if (v.quoted) {
      char q = c;
      ++pos_;
      for (;;) {
        if (pos_ >= rec_.size()) {
          // A character constant may go on over lines of a source.
          if (!fetch()) throw Error("Unterminated character constant " + where());
          continue;
        }
        char ch = rec_[pos_++];
        if (ch == q) {
          if (pos_ < rec_.size() && rec_[pos_] == q) {
            v.text += q;
            ++pos_;
            continue;
          }
          break;
        }
        v.text += ch;
      }
      if (pos_ < rec_.size() && !ends_value(rec_[pos_]))
        throw Error("Bad character constant " + quote(std::string(1, q) + v.text + std::string(1, q) + rec_.substr(pos_)) +
                    ": no separator after the closing quote " + where());
    } else {
      while (pos_ < rec_.size() && !ends_value(rec_[pos_])) v.text += rec_[pos_++];
    }
    // The separator after a value: blanks and at most one comma on this line.
    skip_blanks_in_record();
    comma_may_follow_ = true;
    if (pos_ < rec_.size() && is_comma(rec_[pos_])) {
      ++pos_;
      comma_may_follow_ = false;
    }
    return true;
  }
}

ListStatus ListReader::read_some_targets(const TargetList& tl) {
  const auto& t = tl.targets();
  start_statement();
  std::size_t repeat = 0;
  Value rv;
  for (std::size_t i = 0; i < t.size(); ++i) {
    Value v;
    if (repeat > 0) {
      --repeat;
      v = rv;
    } else {
      next_value(v);
      if (v.kind == Value::End) {
        status_.end = true;
        return status_;
      }
      if (v.kind == Value::Slash) {
        status_.slash = true;
        return status_;
      }
      repeat = v.repeat - 1;
      rv = v;
    }
    if (v.kind == Value::Null) {
      ++status_.items;
      continue;
    }
    const Target& tg = t[i];
    const std::string& s = v.text;
    auto fail = [&](const char* what) {
      throw Error(std::string("Bad ") + what + " " + quote(s) + " for item " + std::to_string(i + 1) + " " + where());
    };
    if (auto p = std::get_if<std::string*>(&tg)) {
      **p = s;
    } else if (auto b = std::get_if<bool*>(&tg)) {
      auto r = v.quoted ? std::nullopt : logical_text(s);
      if (!r) fail("logical value");
      **b = *r;
    } else if (is_int_target(tg)) {
      auto r = v.quoted ? std::nullopt : int_text(s);
      if (!r) fail("integer");
      if (!store_int(tg, *r)) fail("integer (overflow)");
    } else {
      auto r = v.quoted ? std::nullopt : real_text(s, 0, 0, false);
      if (!r) fail("real number");
      store_real(tg, *r);
    }
    ++status_.items;
  }
  return status_;
}

void ListReader::read_targets(const TargetList& t) {
  ListStatus st = read_some_targets(t);
  if (st.end)
    throw Error(std::string(one_line_ ? "End of record" : "End of file") + " reading item " +
                std::to_string(st.items + 1) + " of " + std::to_string(t.targets().size()) + " " + where());
}

std::optional<double> real_word(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // Most words are plain decimal or E forms, which from_chars takes whole.
  double v = 0.0;
  const char* end = word.data() + word.size();
  if (word[0] != '+') {
    const auto r = std::from_chars(word.data(), end, v);
    if (r.ec == std::errc() && r.ptr == end) return v;
    if (r.ec == std::errc::result_out_of_range && r.ptr == end) return std::strtod(std::string(word).c_str(), nullptr);
  }
  const auto t = real_text(word, 0, 0, false);
  if (!t) return std::nullopt;
  return std::strtod(t->c_str(), nullptr);
}

}  // namespace vq::ff
