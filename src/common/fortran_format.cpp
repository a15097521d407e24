// Formatted and list-directed WRITE as gfortran performs it.
//
// A format text is parsed once into a tree of edit descriptors (cached by its
// text) and then interpreted against the output list with the usual rules:
// repeat groups, reversion to the last top-level group, termination at the
// first data descriptor (or ':') with no items left.  Numbers are converted
// with the C library's correctly rounded conversions (glibc printf), which is
// what libgfortran itself does, so rounding and ties match it digit for digit.
// The expected outputs in tests/common/data/ are produced by gfortran
// (tools/fortran-format/).
#include "common/fortran_format.hpp"

#include "common/error.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace vq::ff {

namespace {

// ---------------------------------------------------------------- parsing --

using K = detail::Edit;
using Desc = detail::Descriptor;
using Format = detail::ParsedFormat;
using detail::descriptor_name;
using detail::is_data;

class Parser {
public:
  explicit Parser(std::string_view t) : t_(t) {}

  Format parse() {
    Format f;
    f.text = std::string(t_);
    skip();
    if (!eat('(')) fail("format must start with '('");
    f.top = list();
    skip();
    if (p_ != t_.size()) fail("text after the closing ')'");
    for (std::size_t i = 0; i < f.top.size(); ++i)
      if (f.top[i].kind == K::Group) f.reversion = i;
    f.has_data = has_data(f.top);
    f.no_advance = no_advance_;
    return f;
  }

private:
  static bool has_data(const std::vector<Desc>& v) {
    for (const auto& d : v)
      if (is_data(d.kind) || (d.kind == K::Group && has_data(d.items))) return true;
    return false;
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw Error("Bad format \"" + std::string(t_) + "\" at column " + std::to_string(p_ + 1) + ": " + why);
  }

  void skip() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }
  char peek() {
    skip();
    return p_ < t_.size() ? up(t_[p_]) : '\0';
  }
  static char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
  bool eat(char c) {
    if (peek() == c) {
      ++p_;
      return true;
    }
    return false;
  }
  static constexpr std::size_t max_literal = 1 << 20;
  static constexpr int max_depth = 100;
  int depth_ = 0;
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // An unsigned number, blanks allowed between its digits; -1 when absent.
  int number() {
    if (!digit(peek())) return -1;
    long v = 0;
    while (digit(peek())) {
      v = v * 10 + (t_[p_++] - '0');
      if (v > 100000000) fail("number too large");
    }
    return int(v);
  }

  std::vector<Desc> list() {
    std::vector<Desc> out;
    for (;;) {
      char c = peek();
      if (c == '\0') fail("missing ')'");
      if (c == ')') {
        ++p_;
        return out;
      }
      if (c == ',') {
        ++p_;
        continue;
      }
      out.push_back(item());
    }
  }

  std::string quoted() {
    char q = t_[p_++];
    std::string s;
    for (;;) {
      if (p_ >= t_.size()) fail("unterminated character constant");
      char c = t_[p_++];
      if (c == q) {
        if (p_ < t_.size() && t_[p_] == q) {
          s += q;
          ++p_;
          continue;
        }
        return s;
      }
      s += c;
    }
  }

  Desc item() {
    Desc d;
    bool neg = false;
    if (peek() == '-' || peek() == '+') {
      neg = t_[p_++] == '-';
      if (!digit(peek())) fail("sign without a scale factor");
    }
    int n = number();
    char c = peek();
    if (neg && c != 'P') fail("signed number must precede P");
    if (c == '(') {
      ++p_;
      // Groups are parsed recursively: a bound on their nesting keeps a
      // malformed format from exhausting the stack.
      if (++depth_ > max_depth) fail("parentheses nested too deeply");
      d.kind = K::Group;
      d.rep = n < 0 ? 1 : n;
      d.items = list();
      --depth_;
      return d;
    }
    if (c == '\'' || c == '"') {
      d.kind = K::Lit;
      d.text = quoted();
      if (n > 1) {  // a repeated literal (an extension some compilers accept)
        // Held to the length of a long record: a count of 10^8 on a long
        // constant would otherwise take gigabytes before any field is read.
        if (double(n) * double(d.text.size()) > double(max_literal)) fail("repeated character constant too long");
        std::string one = d.text;
        for (int i = 1; i < n; ++i) d.text += one;
      }
      return d;
    }
    if (c == '\0') fail("unexpected end of format");
    ++p_;
    switch (c) {
      case 'H':
        if (n <= 0) fail("H without a count");
        if (p_ + std::size_t(n) > t_.size()) fail("Hollerith constant runs past the end");
        d.kind = K::Lit;
        d.text = std::string(t_.substr(p_, std::size_t(n)));
        p_ += std::size_t(n);
        return d;
      case 'P':
        if (n < 0) fail("P without a scale factor");
        d.kind = K::P;
        d.w = neg ? -n : n;
        return d;
      case 'X':
        d.kind = K::X;
        d.w = n < 0 ? 1 : n;
        return d;
      case '/':
        d.kind = K::Slash;
        d.rep = n < 0 ? 1 : n;
        return d;
      case ':':
        d.kind = K::Colon;
        return d;
      case '$':
      case '\\':
        d.kind = K::Dollar;
        no_advance_ = true;
        return d;
      case 'T':
        if (peek() == 'L' || peek() == 'R') {
          d.kind = up(t_[p_++]) == 'L' ? K::TL : K::TR;
        } else {
          d.kind = K::T;
        }
        d.w = number();
        if (d.w < 0 || (d.kind == K::T && d.w < 1)) fail("tab without a position");
        return d;
      case 'S':
        d.kind = K::S;
        if (peek() == 'P') ++p_, d.kind = K::SP;
        else if (peek() == 'S') ++p_, d.kind = K::SS;
        return d;
      case 'B':
        if (peek() == 'N') {
          ++p_;
          d.kind = K::BN;
          return d;
        }
        if (peek() == 'Z') {
          ++p_;
          d.kind = K::BZ;
          return d;
        }
        d.kind = K::B;
        break;
      case 'I': d.kind = K::I; break;
      case 'O': d.kind = K::O; break;
      case 'Z': d.kind = K::Z; break;
      case 'F': d.kind = K::F; break;
      case 'D': d.kind = K::D; break;
      case 'G': d.kind = K::G; break;
      case 'A': d.kind = K::A; break;
      case 'L': d.kind = K::L; break;
      case 'E':
        d.kind = K::E;
        if (peek() == 'N') ++p_, d.kind = K::EN;
        else if (peek() == 'S') ++p_, d.kind = K::ES;
        break;
      default: --p_; fail(std::string("unknown edit descriptor '") + c + "'");
    }
    d.rep = n < 0 ? 1 : n;
    if (n == 0) fail("zero repeat count");
    d.w = number();
    switch (d.kind) {
      case K::A: case K::L: return d;
      case K::I: case K::B: case K::O: case K::Z:
        if (d.w < 0) fail("missing width");
        if (eat('.')) {
          d.m = number();
          if (d.m < 0) fail("missing digits after '.'");
          if (d.w > 0 && d.m > d.w) fail("minimum digits exceed the field width");
        }
        return d;
      case K::G:
        if (d.w < 0) fail("missing width");
        if (d.w == 0 && peek() != '.') return d;  // G0
        break;
      default:
        if (d.w < 0) fail("missing width");
    }
    if (!eat('.')) fail("missing '.d' in " + descriptor_name(d));
    d.d = number();
    if (d.d < 0) fail("missing digits after '.'");
    if (d.kind != K::F && d.kind != K::D && peek() == 'E') {
      ++p_;
      d.e = number();
      if (d.e <= 0) fail("missing exponent width");
    }
    return d;
  }

  std::string_view t_;
  std::size_t p_ = 0;
  bool no_advance_ = false;
};

// ------------------------------------------------------ number conversion --

enum class SignMode { Default, Plus };

std::string stars(int w) { return std::string(std::size_t(w > 0 ? w : 1), '*'); }

std::string pad_left(const std::string& s, int w) {
  if (w <= 0) return s;
  if (int(s.size()) > w) return stars(w);
  return std::string(std::size_t(w) - s.size(), ' ') + s;
}

std::string cformat(const char* f, int prec, double x) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, f, prec, x);
  if (n < int(sizeof buf)) return std::string(buf, std::size_t(n));
  std::string s(std::size_t(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), f, prec, x);
  s.resize(std::size_t(n));
  return s;
}

// Digits of ax >= 0 rounded to a multiple of 10^-pos (correctly rounded, exact
// ties to even as printf does): the integer D with ax ~ D * 10^-pos.
std::string fixed_digits(double ax, int pos) {
  if (pos >= 0) {
    std::string s = cformat("%.*f", pos, ax);
    std::string d;
    for (char c : s)
      if (c != '.') d += c;
    std::size_t nz = d.find_first_not_of('0');
    return nz == std::string::npos ? "0" : d.substr(nz);
  }
  std::size_t q = std::size_t(-pos);
  std::string s = cformat("%.*f", 0, std::floor(ax));
  bool frac = ax != std::floor(ax);
  if (s.size() < q + 1) s = std::string(q + 1 - s.size(), '0') + s;
  std::string head = s.substr(0, s.size() - q), tail = s.substr(s.size() - q);
  bool rest = frac || tail.find_first_not_of('0', 1) != std::string::npos;
  bool upr = tail[0] > '5' || (tail[0] == '5' && (rest || (head.back() - '0') % 2 == 1));
  if (upr) {
    int i = int(head.size()) - 1;
    while (i >= 0 && head[std::size_t(i)] == '9') head[std::size_t(i--)] = '0';
    if (i < 0) head.insert(head.begin(), '1');
    else ++head[std::size_t(i)];
  }
  std::size_t nz = head.find_first_not_of('0');
  return nz == std::string::npos ? "0" : head.substr(nz);
}

// nsig >= 1 significant digits of ax > 0 and the exponent X: ax ~ d.ddd * 10^X.
void sig_digits(double ax, int nsig, std::string& digs, int& X) {
  std::string s = cformat("%.*e", nsig - 1, ax);
  std::size_t epos = s.find('e');
  digs.clear();
  for (std::size_t i = 0; i < epos; ++i)
    if (s[i] != '.') digs += s[i];
  X = std::stoi(s.substr(epos + 1));
}

std::string sign_text(bool neg, SignMode sm) { return neg ? "-" : (sm == SignMode::Plus ? "+" : ""); }

// NaN and Infinity in a field of width w (w == 0: minimal).
std::string non_finite(double x, int w, SignMode sm) {
  if (std::isnan(x)) return w == 0 ? "NaN" : (w < 3 ? stars(w) : pad_left("NaN", w));
  std::string sg = std::signbit(x) ? "-" : (sm == SignMode::Plus ? "+" : "");
  if (w == 0) return sg + "Inf";
  if (w < 3 || (w == 3 && !sg.empty())) return stars(w);
  if (int(sg.size()) + 8 <= w) return pad_left(sg + "Infinity", w);
  return pad_left(sg + "Inf", w);
}

// F editing: w.d with scale factor k (value times 10^k).
std::string edit_f(double x, int w, int d, int k, SignMode sm) {
  if (!std::isfinite(x)) return non_finite(x, w, sm);
  std::string D = fixed_digits(std::fabs(x), d + k);
  if (int(D.size()) < d + 1) D = std::string(std::size_t(d + 1) - D.size(), '0') + D;
  std::string ip = D.substr(0, D.size() - std::size_t(d)), fp = D.substr(D.size() - std::size_t(d));
  std::string sg = sign_text(std::signbit(x), sm);
  if (ip == "0" && d > 0) {
    // The zero before the point is optional: gfortran writes it when it fits
    // (never under F0.d).
    std::string with = sg + "0." + fp, without = sg + "." + fp;
    if (w > 0 && int(with.size()) <= w) return pad_left(with, w);
    return w == 0 ? without : pad_left(without, w);
  }
  std::string s = sg + ip + "." + fp;
  return w == 0 ? s : pad_left(s, w);
}

// Exponent part: letter and sign and digits.  e < 0: the default form (two
// digits, three without the letter up to 999); e == 0: as many digits as needed.
bool exponent_text(int ex, int e, char letter, std::string& out) {
  int a = ex < 0 ? -ex : ex;
  char sg = ex < 0 ? '-' : '+';
  std::string digs = std::to_string(a);
  if (e < 0) {
    if (a <= 99) out = std::string(1, letter) + sg + (a < 10 ? "0" : "") + digs;
    else if (a <= 999) out = std::string(1, sg) + digs;
    else return false;
    return true;
  }
  if (e == 0) {
    out = std::string(1, letter) + sg + digs;
    return true;
  }
  if (int(digs.size()) > e) return false;
  out = std::string(1, letter) + sg + std::string(std::size_t(e) - digs.size(), '0') + digs;
  return true;
}

enum class EKind { E, D, ES, EN };

// E, D, ES and EN editing with scale factor k (E and D only).
std::string edit_e(double x, int w, int d, int e, int k, EKind kind, SignMode sm) {
  if (!std::isfinite(x)) return non_finite(x, w, sm);
  double ax = std::fabs(x);
  std::string sg = sign_text(std::signbit(x), sm);
  char letter = kind == EKind::D ? 'D' : 'E';
  std::string mant;
  int ex = 0;
  bool optional_zero = false;
  if (kind == EKind::ES || kind == EKind::EN) {
    std::string digs;
    int X = 0, lead = 1;
    if (ax == 0) {
      digs.assign(std::size_t(d + 1), '0');
    } else if (kind == EKind::ES) {
      sig_digits(ax, d + 1, digs, X);
    } else {
      std::string probe;
      sig_digits(ax, 21, probe, X);  // the true decimal exponent
      int X2 = 0;
      sig_digits(ax, d + 1 + ((X % 3) + 3) % 3, digs, X2);
      if (X2 != X) {  // rounded up to a power of ten: 999.96 -> 1.000E+03
        X = X2;
        digs = "1" + std::string(std::size_t(d + ((X % 3) + 3) % 3), '0');
      }
      lead = ((X % 3) + 3) % 3 + 1;
    }
    ex = ax == 0 ? 0 : X - (lead - 1);
    mant = digs.substr(0, std::size_t(lead)) + "." + digs.substr(std::size_t(lead));
  } else {
    if (k <= -d || k >= d + 2)
      throw Error("Scale factor " + std::to_string(k) + "P out of range for " + std::string(1, letter) +
                  std::to_string(w) + "." + std::to_string(d));
    int nsig = k <= 0 ? d + k : d + 1;
    std::string digs;
    int X = 0;
    if (ax == 0) {
      digs.assign(std::size_t(nsig), '0');
      ex = 0;
    } else {
      sig_digits(ax, nsig, digs, X);
      ex = X + 1 - k;
    }
    if (k <= 0) {
      mant = "." + std::string(std::size_t(-k), '0') + digs;
      optional_zero = true;
    } else {
      mant = digs.substr(0, std::size_t(k)) + "." + digs.substr(std::size_t(k));
    }
  }
  std::string et;
  if (!exponent_text(ex, e, letter, et)) return stars(w);
  std::string body = sg + mant + et;
  if (optional_zero) {
    std::string with = sg + "0" + mant + et;
    if (w == 0 || int(with.size()) <= w) return pad_left(with, w);
  }
  return pad_left(body, w);
}

// libgfortran's choice between the F and E forms of G editing, done in the
// item's own precision as it does: the F form when
// 0.1*(1 - 0.5/10^d) <= m < 10^d - 0.5; then `mid` digits go before the point,
// found by comparing m with 10^(mid-1)*(1 - 0.5/10^d).  The comparisons in
// binary floating point (not on decimal digits) decide the borderline cases
// such as 9.9995 under G12.4, so they are repeated literally here.
template <class T>
T power_of_ten(int d) {
  T r = 1;
  for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
  return d >= 0 ? r : T(1) / r;
}

template <class T>
bool g_uses_f(T m, int d, int& mid) {
  const T r = 0.5;
  T exp_d = power_of_ten<T>(d);
  T r_sc = T(1) - r / exp_d;
  volatile T temp = T(0.1 * r_sc);
  if (m > 0 && (m < temp || r >= exp_d - m)) return false;
  int low = 0, high = d + 1, lbound = 0, ubound = d + 1;
  mid = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = power_of_ten<T>(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  return true;
}

// G editing of a real: the F form followed by n blanks, or E editing.  w == 0
// is G0 / G0.d.  comp_d: the E form keeps d significant digits under a
// positive scale factor (list-directed output, and 1P with G0).
std::string edit_g(double x, int w, int d, int e, int k, SignMode sm, bool is_float, bool comp_d = false) {
  if (w == 0) {
    // G0 is G editing with gfortran's default precision for the kind, a
    // minimal exponent and no blanks.
    int dd = d >= 0 ? d : (is_float ? 9 : 17);
    if (!std::isfinite(x)) return non_finite(x, 0, sm);
    std::string s = edit_g(x, 60 + dd, dd, 0, k, sm, is_float, k > 0 && d < 0);
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
  }
  if (!std::isfinite(x)) return non_finite(x, w, sm);
  int mid = 0;
  bool f_form = d > 0 && (is_float ? g_uses_f<float>(std::fabs(float(x)), d, mid) : g_uses_f<double>(std::fabs(x), d, mid));
  if (!f_form) return edit_e(x, w, comp_d ? d - 1 : d, e, k, EKind::E, sm);
  int n = e <= 0 ? 4 : e + 2;
  if (n >= w) n = w - 1;
  int fd = x == 0 ? d - 1 : d + 1 - mid;
  std::string f = edit_f(x, w - n, fd, 0, sm);
  if (f.find_first_not_of('*') == std::string::npos) return stars(w);
  return f + std::string(std::size_t(n), ' ');
}

std::string edit_int(std::int64_t v, int w, int m, SignMode sm, int base) {
  bool neg = v < 0;
  std::uint64_t a = neg ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
  std::string digs;
  if (base != 10) {
    // B, O and Z show the bit pattern, of a 4-byte integer when the value is one
    bool small = v >= INT32_MIN && v <= INT32_MAX;
    a = small ? std::uint64_t(std::uint32_t(std::int32_t(v))) : std::uint64_t(v);
    neg = false;
  }
  const char* dig = "0123456789ABCDEF";
  while (a > 0) {
    digs.insert(digs.begin(), dig[a % std::uint64_t(base)]);
    a /= std::uint64_t(base);
  }
  if (m < 0 && digs.empty()) digs = "0";
  if (m > 0 && int(digs.size()) < m) digs = std::string(std::size_t(m) - digs.size(), '0') + digs;
  std::string s = sign_text(neg, sm) + digs;
  if (w == 0) return s.empty() ? "0" : s;
  return pad_left(s, w);
}

// ---------------------------------------------------------------- writing --

class Writer {
public:
  Writer(const Format& f, const std::vector<Item>& items, Overflow overflow)
      : f_(f), items_(items), overflow_(overflow) {}

  std::vector<std::string> run() {
    if (!exec(f_.top)) return finish();
    if (next_ < items_.size() && !f_.has_data)
      throw Error("Format \"" + f_.text + "\" has no data edit descriptor for item " + std::to_string(next_ + 1));
    while (next_ < items_.size()) {
      std::size_t before = next_;
      new_record();
      if (!exec(std::span<const Desc>(f_.top).subspan(f_.reversion))) break;
      if (next_ == before)  // the part that is rescanned has no data edit descriptor
        throw Error("Format \"" + f_.text + "\" has no data edit descriptor for item " + std::to_string(next_ + 1));
    }
    return finish();
  }

private:
  std::vector<std::string> finish() {
    out_.push_back(rec_);
    return std::move(out_);
  }

  void new_record() {
    out_.push_back(rec_);
    rec_.clear();
    pos_ = 0;
    number_end_ = std::string::npos;
  }

  void put(const std::string& s) {
    if (pos_ > rec_.size()) rec_.resize(pos_, ' ');
    rec_.replace(pos_, std::min(s.size(), rec_.size() - pos_), s);
    pos_ += s.size();
  }

  // false: the statement ends here (no items left at a data descriptor or ':').
  bool exec(std::span<const Desc> list) {
    for (const Desc& d : list) {
      switch (d.kind) {
        case K::Group:
          for (int r = 0; r < d.rep; ++r)
            if (!exec(d.items)) return false;
          break;
        case K::Lit: put(d.text); break;
        // Positions as the language defines them.  gfortran 12 places a T or
        // TL that directly follows X (or another tab) differently; none of
        // the suite's formats does that.
        case K::X: case K::TR: pos_ += std::size_t(d.w); break;
        case K::TL: pos_ = pos_ > std::size_t(d.w) ? pos_ - std::size_t(d.w) : 0; break;
        case K::T: pos_ = std::size_t(d.w - 1); break;
        case K::Slash:
          for (int r = 0; r < d.rep; ++r) new_record();
          break;
        case K::Colon:
          if (next_ >= items_.size()) return false;
          break;
        case K::P: scale_ = d.w; break;
        case K::S: case K::SS: sign_ = SignMode::Default; break;
        case K::SP: sign_ = SignMode::Plus; break;
        case K::BN: case K::BZ: case K::Dollar: break;
        default:
          for (int r = 0; r < d.rep; ++r) {
            if (next_ >= items_.size()) return false;
            std::string field = edit(d, next_);
            // Asterisks of a number too wide for its field (a text of
            // asterisks, or of nothing, stays as it is).
            if (overflow_ != Overflow::stars && !field.empty() && field.find_first_not_of('*') == std::string::npos)
              if (std::string w = widened(d, next_, field); w != field) field = " " + w;
            if (overflow_ == Overflow::apart) {
              field = lettered(d, next_, field);
              if (touches(next_, field)) field.insert(0, 1, ' ');
            } else if (overflow_ == Overflow::widen && joins_number(d, next_, field)) {
              field.insert(0, 1, ' ');
            }
            put(field);
            number_end_ = is_number(next_) ? pos_ : std::string::npos;
            ++next_;
          }
      }
    }
    return true;
  }

  [[noreturn]] void mismatch(const Desc& d, std::size_t i, const char* what) const {
    throw Error("Format \"" + f_.text + "\": item " + std::to_string(i + 1) + " (" + what + ") cannot be written with " +
                descriptor_name(d));
  }

  std::string edit(const Desc& d, std::size_t i) {
    const Item& it = items_[i];
    const char* what = std::holds_alternative<std::int64_t>(it) ? "integer"
                       : std::holds_alternative<std::string_view>(it) ? "character"
                       : std::holds_alternative<bool>(it)             ? "logical"
                                                                      : "real";
    switch (d.kind) {
      case K::I: case K::B: case K::O: case K::Z: {
        if (!std::holds_alternative<std::int64_t>(it)) mismatch(d, i, what);
        int base = d.kind == K::I ? 10 : d.kind == K::B ? 2 : d.kind == K::O ? 8 : 16;
        return edit_int(std::get<std::int64_t>(it), d.w, d.m, sign_, base);
      }
      case K::A: {
        if (!std::holds_alternative<std::string_view>(it)) mismatch(d, i, what);
        std::string_view s = std::get<std::string_view>(it);
        if (d.w < 0) return std::string(s);
        if (int(s.size()) >= d.w) return std::string(s.substr(0, std::size_t(d.w)));
        return std::string(std::size_t(d.w) - s.size(), ' ') + std::string(s);
      }
      case K::L: {
        if (!std::holds_alternative<bool>(it)) mismatch(d, i, what);
        int w = d.w < 1 ? 1 : d.w;
        return std::string(std::size_t(w - 1), ' ') + (std::get<bool>(it) ? "T" : "F");
      }
      case K::G: {
        if (std::holds_alternative<std::int64_t>(it)) return edit_int(std::get<std::int64_t>(it), d.w, -1, sign_, 10);
        if (std::holds_alternative<bool>(it)) {
          int w = d.w < 1 ? 1 : d.w;
          return std::string(std::size_t(w - 1), ' ') + (std::get<bool>(it) ? "T" : "F");
        }
        if (std::holds_alternative<std::string_view>(it)) {
          std::string_view s = std::get<std::string_view>(it);
          if (d.w <= 0) return std::string(s);
          if (int(s.size()) >= d.w) return std::string(s.substr(0, std::size_t(d.w)));
          return std::string(std::size_t(d.w) - s.size(), ' ') + std::string(s);
        }
        bool fl = std::holds_alternative<float>(it);
        double x = fl ? double(std::get<float>(it)) : std::get<double>(it);
        return edit_g(x, d.w, d.d, d.e, scale_, sign_, fl);
      }
      default: break;
    }
    double x;
    if (std::holds_alternative<double>(it)) x = std::get<double>(it);
    else if (std::holds_alternative<float>(it)) x = double(std::get<float>(it));
    else mismatch(d, i, what);
    switch (d.kind) {
      case K::F: return edit_f(x, d.w, d.d, scale_, sign_);
      case K::E: return edit_e(x, d.w, d.d, d.e, scale_, EKind::E, sign_);
      case K::D: return edit_e(x, d.w, d.d, d.e, scale_, EKind::D, sign_);
      case K::ES: return edit_e(x, d.w, d.d, d.e, scale_, EKind::ES, sign_);
      case K::EN: return edit_e(x, d.w, d.d, d.e, scale_, EKind::EN, sign_);
      default: mismatch(d, i, what);
    }
  }

  // An E form whose exponent of three digits left no room for its letter
  // ("0.2000+101"): a reader of words takes it for a word, so it is written
  // with the letter, one column wider ("0.2000E+101").
  std::string lettered(const Desc& d, std::size_t i, const std::string& field) const {
    const Item& it = items_[i];
    if (!std::holds_alternative<double>(it) && !std::holds_alternative<float>(it)) return field;
    if (d.kind != K::E && d.kind != K::D && d.kind != K::ES && d.kind != K::EN && d.kind != K::G) return field;
    if (field.find_first_of("EeDd*") != std::string::npos) return field;
    const std::size_t digit = field.find_first_of("0123456789");
    if (digit == std::string::npos || field.find_first_of("+-", digit) == std::string::npos) return field;
    const double x = std::holds_alternative<float>(it) ? double(std::get<float>(it)) : std::get<double>(it);
    const EKind kind = d.kind == K::D ? EKind::D : d.kind == K::ES ? EKind::ES : d.kind == K::EN ? EKind::EN : EKind::E;
    return " " + edit_e(x, 0, d.d < 0 ? 6 : d.d, 3, scale_, kind, sign_);
  }

  bool is_number(std::size_t i) const {
    const Item& it = items_[i];
    return std::holds_alternative<std::int64_t>(it) || std::holds_alternative<double>(it) ||
           std::holds_alternative<float>(it);
  }

  // In a line for the user: a number that fills its field right after the
  // field of another number (a count of 1000000 under I7 after one of 999),
  // which would run the two figures into one.  A field of one column (a
  // flag or a digit of a code) and an Iw.m field (zero-filled: the parts of
  // a date or a time) are joined to their neighbours on purpose.
  bool joins_number(const Desc& d, std::size_t i, const std::string& field) const {
    if (!is_number(i) || field.empty() || field[0] == ' ') return false;
    if (d.w == 1 || (d.m > 0 && d.kind == K::I)) return false;
    return pos_ > 0 && pos_ == number_end_ && pos_ <= rec_.size() && rec_[pos_ - 1] != ' ';
  }

  // A number whose field begins right after a character that is not blank.
  bool touches(std::size_t i, const std::string& field) const {
    const Item& it = items_[i];
    const bool number = std::holds_alternative<std::int64_t>(it) || std::holds_alternative<double>(it) ||
                        std::holds_alternative<float>(it);
    return number && !field.empty() && field[0] != ' ' && pos_ > 0 && pos_ <= rec_.size() && rec_[pos_ - 1] != ' ';
  }

  // A finite number in the narrowest field of its descriptor's kind that
  // holds it (I0, F0.d, E0.d with as many exponent digits as it needs);
  // anything else keeps the asterisks.
  std::string widened(const Desc& d, std::size_t i, const std::string& stars_text) const {
    const Item& it = items_[i];
    if (std::holds_alternative<std::int64_t>(it)) {
      if (d.kind != K::I && d.kind != K::G) return stars_text;
      return edit_int(std::get<std::int64_t>(it), 0, d.kind == K::I ? d.m : -1, sign_, 10);
    }
    if (!std::holds_alternative<double>(it) && !std::holds_alternative<float>(it)) return stars_text;
    const bool fl = std::holds_alternative<float>(it);
    const double x = fl ? double(std::get<float>(it)) : std::get<double>(it);
    if (!std::isfinite(x)) return stars_text;
    switch (d.kind) {
      case K::F: return edit_f(x, 0, d.d, scale_, sign_);
      case K::E: return edit_e(x, 0, d.d, 0, scale_, EKind::E, sign_);
      case K::D: return edit_e(x, 0, d.d, 0, scale_, EKind::D, sign_);
      case K::ES: return edit_e(x, 0, d.d, 0, scale_, EKind::ES, sign_);
      case K::EN: return edit_e(x, 0, d.d, 0, scale_, EKind::EN, sign_);
      case K::G: return edit_g(x, 0, d.d, d.e, scale_, sign_, fl);
      default: return stars_text;
    }
  }

  const Format& f_;
  const std::vector<Item>& items_;
  Overflow overflow_;
  std::size_t next_ = 0;
  std::vector<std::string> out_;
  std::string rec_;
  std::size_t pos_ = 0;
  std::size_t number_end_ = std::string::npos;  // where the field of the last number written ended
  int scale_ = 0;
  SignMode sign_ = SignMode::Default;
};

}  // namespace

namespace detail {

std::string descriptor_name(const Descriptor& d) {
  static const char* const names[] = {"I", "B", "O", "Z", "F", "E", "EN", "ES", "D", "G", "A", "L"};
  std::string s = is_data(d.kind) ? names[static_cast<int>(d.kind)] : "?";
  auto add = [&s](char sep, int v) {
    if (v < 0) return;
    if (sep) s.push_back(sep);
    s.append(std::to_string(v));
  };
  add('\0', d.w);
  add('.', d.d);
  add('.', d.m);
  add('E', d.e);
  return s;
}

const ParsedFormat& parsed_format(std::string_view text) {
  // The one piece of shared mutable state: parsed formats by their text
  // (looked up without copying the text).
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Entries are never removed, so a reference stays valid; the lock lets
  // threads format at once (the refinement's structure-factor pass).
  static std::unordered_map<std::string, std::unique_ptr<ParsedFormat>, Hash, std::equal_to<>> cache;
  static std::shared_mutex lock;
  {
    std::shared_lock<std::shared_mutex> read(lock);
    auto it = cache.find(text);
    if (it != cache.end()) return *it->second;
  }
  auto f = std::make_unique<ParsedFormat>(Parser(text).parse());
  std::unique_lock<std::shared_mutex> write(lock);
  auto [it, added] = cache.emplace(std::string(text), std::move(f));
  return *it->second;
}

}  // namespace detail

std::vector<std::string> records(std::string_view fmt, const ItemList& items, Overflow overflow) {
  return Writer(detail::parsed_format(fmt), items.items(), overflow).run();
}

bool no_advance(std::string_view fmt) { return detail::parsed_format(fmt).no_advance; }

std::string format(std::string_view fmt, const ItemList& items, Overflow overflow) {
  auto recs = records(fmt, items, overflow);
  std::string s;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (i) s += '\n';
    s += recs[i];
  }
  return s;
}

std::string fixed_or_e(double v, int w, int d) {
  if (!std::isfinite(v)) throw Error("a value without a finite value cannot be written (" + std::to_string(v) + ")");
  auto apart = [](const std::string& f) { return !f.empty() && f[0] == ' ' && f.find('*') == std::string::npos; };
  const std::string w_text = std::to_string(w);
  if (const std::string f = format("(f" + w_text + "." + std::to_string(d) + ")", v); apart(f)) return f;
  // The E form: a blank, the sign, 0., the digits and E+xx take 8 columns
  // besides the digits; an exponent beyond 99 is written without its E
  // unless the descriptor gives it three digits (E+xxx, 9 columns).
  for (int width = w;; ++width) {
    for (const bool e3 : {false, true}) {
      const int digits = width - (e3 ? 9 : 8);
      if (digits < 1) continue;
      const std::string e =
          format("(e" + std::to_string(width) + "." + std::to_string(digits) + (e3 ? "e3)" : ")"), v);
      if (apart(e) && e.find('E') != std::string::npos) return e;
    }
  }
}

// List-directed output follows libgfortran: the record starts with a blank,
// items are separated by one blank except between two character items;
// integers are written as I11 (I20 beyond 4 bytes), reals as G25.17E3
// (double) or G16.9E2 (float) with 1P in the E form (17 or 9 significant digits), logicals as T/F, character items as they are.
std::string list(const ItemList& items) {
  if (items.items().empty()) return "";
  std::string s = " ";
  bool first = true, prev_char = false;
  for (const Item& it : items.items()) {
    bool is_char = std::holds_alternative<std::string_view>(it);
    if (!first && !(is_char && prev_char)) s += ' ';
    first = false;
    prev_char = is_char;
    if (is_char) {
      s += std::get<std::string_view>(it);
    } else if (std::holds_alternative<bool>(it)) {
      s += std::get<bool>(it) ? 'T' : 'F';
    } else if (std::holds_alternative<std::int64_t>(it)) {
      std::int64_t v = std::get<std::int64_t>(it);
      bool small = v >= -2147483648LL && v <= 2147483647LL;
      s += edit_int(v, small ? 11 : 20, -1, SignMode::Default, 10);
    } else if (std::holds_alternative<float>(it)) {
      s += edit_g(double(std::get<float>(it)), 16, 9, 2, 1, SignMode::Default, true, true);
    } else {
      s += edit_g(std::get<double>(it), 25, 17, 3, 1, SignMode::Default, false, true);
    }
  }
  return s;
}

}  // namespace vq::ff
