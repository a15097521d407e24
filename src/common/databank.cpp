// One element's entry of a scattering-factor databank, read and checked.
#include "common/databank.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "common/defSZ.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq {

namespace {

constexpr std::size_t bank_record = 120;  // significant characters of a databank line
constexpr int most_functions = 100;       // of one orbital: more is no databank's
constexpr int most_z = 118;
// A Slater function r^(n-1) exp(-zeta r) normalised with (2n)!: n far above
// the shells of any atom overflows it.
constexpr int most_n = 20;

std::string number_text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The databank lines of one entry, counted for the messages.
class Lines {
public:
  explicit Lines(int unit) : unit_(unit), file_(units().name(unit)) {}

  std::optional<std::string> next() {
    std::optional<std::string> l = units().read_line(unit_);
    // Text past column 120 is dropped before anyone searches the line, so a '!', ':' or '=' out
    // there neither marks a comment, nor ends a symbol, nor continues a line.
    if (l && l->size() > bank_record) l->resize(bank_record);
    return l;
  }
  // Asked afresh at each call, so a message names the record read last. For the functions of an
  // orbital, which are checked after all of them are read, that may lie below the faulty value.
  long line() const { return units().record_number(unit_); }
  const std::string& file() const { return file_; }
  int unit() const { return unit_; }

  [[noreturn]] void fail(const std::string& why) const { throw BankError(file_, line(), why, false); }
  [[noreturn]] void cut(const std::string& why) const { throw BankError(file_, line(), why, true); }

  // The next line of the entry; the end of the file is an entry cut short.
  std::string need(const std::string& what) {
    std::optional<std::string> l = next();
    if (!l) cut("the file ends before the " + what);
    return *l;
  }
  // A line continued with '=': the next line takes the place of the '='
  // and what follows it.  continued tells whether it was.
  std::string joined(std::string line, const std::string& what, bool& continued) {
    continued = false;
    // The joined text is searched again from its start, so a continuation line may itself be
    // continued. "SZ 1 2 =" followed by "3 4" becomes "SZ 1 2  3 4". A file that ends while a '='
    // is pending throws through need.
    for (std::size_t eq = line.find('='); eq != std::string::npos; eq = line.find('=')) {
      line = line.substr(0, eq) + " " + need("continuation of the " + what);
      continued = true;
    }
    return line;
  }

private:
  int unit_;
  std::string file_;
};

// The element field of a line that may be an element line: the text before
// its first ':', without blanks ("" for a comment, a '#' line, no ':').
std::string element_field(const std::string& line) {
  // A '!' disqualifies the line wherever it stands, even behind the numbers. The empty test must
  // come before line[0].
  if (line.find('!') != std::string::npos || line.empty() || line[0] == '#') return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  return trimmed(line.substr(0, colon));
}

void finite(const Lines& in, double v, const std::string& what) {
  if (!std::isfinite(v)) in.fail(what + " is " + number_text(v) + ", no finite number");
}

// n numbers after position `after` of line (the rest of the line).
template <std::size_t N>
void numbers(const Lines& in, const std::string& line, std::size_t after, std::array<double, N>& v, std::size_t n,
             const std::string& what) {
  // n must not exceed N, since v[k] is not range-checked: the callers ask for 13 of 13 SPH and for
  // 12 or 18 of 18 SZ values.
  ff::TargetList tl;
  for (std::size_t k = 0; k < n; ++k) tl.add(v[k]);
  ff::ListStatus st;
  try {
    st = ff::ListReader(after < line.size() ? line.substr(after) : std::string()).read_some_targets(tl);
  } catch (const Error& e) {
    in.fail("the " + what + " does not read: " + e.what());
  }
  // In list input a '/' ends the reading and leaves the remaining targets as they were, so it
  // counts as too few numbers just like running out of text.
  if (st.end || st.slash) in.fail("the " + what + " holds fewer than its " + std::to_string(n) + " numbers");
  for (std::size_t k = 0; k < n; ++k) finite(in, v[k], "number " + std::to_string(k + 1) + " of the " + what);
}

BankEntry read_entry(Lines& in, const std::string& line) {
  BankEntry e;
  e.symbol = element_field(line);
  // Must be taken before another line is read; from then on in.line() moves away from the element
  // line.
  e.line = in.line();
  const std::string& el = e.symbol;

  // The element line.
  {
    ff::ListStatus st;
    try {
      // The ':' is certain to be there, because find_entry passes on only lines with a non-empty
      // element field.
      st = ff::ListReader(line.substr(line.find(':') + 1))
               .read_some(e.z, e.mass, e.fp, e.fpp, e.fp_cu, e.fpp_cu, e.bn, e.v8, e.rbond, e.rvdw);
    } catch (const Error& x) {
      in.fail("the element line of " + el + " does not read: " + x.what());
    }
    if (st.end || st.slash)
      in.fail("the element line of " + el +
              " holds fewer than its 10 numbers (Z, mass, f' f'' Mo, f' f'' Cu, neutron length, 0, bonding radius, "
              "van der Waals radius)");
    if (e.z < 1 || e.z > most_z)
      in.fail("the atomic number " + std::to_string(e.z) + " of " + el + " lies outside 1 to " + std::to_string(most_z));
    finite(in, e.mass, "the atomic mass of " + el);
    finite(in, e.fp, "f' (Mo) of " + el);
    finite(in, e.fpp, "f'' (Mo) of " + el);
    finite(in, e.fp_cu, "f' (Cu) of " + el);
    finite(in, e.fpp_cu, "f'' (Cu) of " + el);
    finite(in, e.bn, "the neutron scattering length of " + el);
    if (e.rbond < 0 || e.rvdw < 0)
      in.fail("the radii " + std::to_string(e.rbond) + " and " + std::to_string(e.rvdw) + " of " + el +
              " are not both 0 or more");
  }

  // SPH, then SZ.
  std::string next = in.need("SPH line of " + el);
  // The tags are looked for in an upper-case copy, while the numbers are read from the original
  // line at the position found.
  std::string up = upper_case(next);
  if (const std::size_t p = up.find("SPH"); p != std::string::npos) {
    numbers(in, next, p + 3, e.sph, 13, "SPH line of " + el);
    e.sph_given = true;
    next = in.need("SZ line of " + el);
  } else if (up.find("SZ") == std::string::npos) {
    next = in.need("SZ line of " + el);  // the line in place of SPH is passed over
  }
  bool continued = false;
  next = in.joined(next, "SZ line of " + el, continued);
  up = upper_case(next);
  // The candidate line is used up even when it holds no SZ: nsz then stays 0 and the orbital line
  // is the one after it. Unless SZ follows the element line at once, two entries' lines therefore
  // lie between the element line and the orbital line.
  if (const std::size_t p = up.find("SZ"); p != std::string::npos) {
    // The continuation alone decides the count; the numbers are not counted first. With 12, the
    // exponents from 6S to the end of orbital_labels stay 0.
    e.nsz = continued ? 18 : 12;
    numbers(in, next, p + 2, e.sz, std::size_t(e.nsz), "SZ line of " + el);
    // Zero is let through, since defaultsz reads a 0 in its exponent list as an orbital without
    // exponent.
    for (int k = 0; k < e.nsz; ++k)
      if (e.sz[std::size_t(k)] < 0.0)
        in.fail("the SZ exponent " + number_text(e.sz[std::size_t(k)]) + " of " + el + " is below 0");
  }

  // Occupations and numbers of functions.
  up = upper_case(in.joined(in.need("orbital line of " + el), "orbital line of " + el, continued));
  std::vector<std::string> words;
  {
    std::istringstream is(up);
    for (std::string w; is >> w;) words.push_back(w);
  }
  // Labels are searched for, so their order on the line is free; an absent one keeps occupation
  // and count 0, and of a repeated one the first counts. "1S 2 5 2S -2 7" gives 1S two core
  // electrons and 5 functions, 2S two valence electrons and 7.
  for (int k = 0; k < BankEntry::orbitals; ++k) {
    const std::string label(orbital_labels[std::size_t(k)]);
    std::size_t w = 0;
    while (w < words.size() && words[w] != label) ++w;
    if (w == words.size()) continue;
    int occ = 0, nf = 0;
    try {
      // Both words after the label must exist before they are indexed. The throw lands in the
      // catch below, so a short line and an unreadable number give the same message.
      if (w + 2 >= words.size()) throw Error("too few numbers");
      ff::ListReader(words[w + 1] + " " + words[w + 2]).read(occ, nf);
    } catch (const Error&) {
      in.fail("the orbital line of " + el + " holds no occupation and number of functions after " + label);
    }
    const char shell = label.back();
    const int room = shell == 'S' ? 2 : shell == 'P' ? 6 : shell == 'D' ? 10 : 14;  // 2 (2l + 1)
    if (std::abs(occ) > room)
      in.fail("orbital " + label + " of " + el + " holds " + std::to_string(std::abs(occ)) + " electrons, more than its " +
              std::to_string(room));
    if (nf < 0 || nf > most_functions)
      in.fail("orbital " + label + " of " + el + " has " + std::to_string(nf) + " functions (0 to " +
              std::to_string(most_functions) + ")");
    // The reverse is allowed: an empty orbital may have functions, and they are read below like
    // the others.
    if (occ != 0 && nf == 0)
      in.fail("orbital " + label + " of " + el + " holds " + std::to_string(std::abs(occ)) + " electrons and no functions");
    e.occ[std::size_t(k)] = occ;
    e.nfun[std::size_t(k)] = nf;
  }

  // The functions, each orbital from a new line.
  ff::ListReader reader([&in] { return in.next(); }, in.file(), std::size_t(in.line()));
  // The functions are taken in the order of orbital_labels, whatever the order on the orbital
  // line: those of 4S come before those of 2P.
  for (int k = 0; k < BankEntry::orbitals; ++k) {
    const std::size_t nf = std::size_t(e.nfun[std::size_t(k)]);
    if (nf == 0) continue;
    const std::string label(orbital_labels[std::size_t(k)]);
    std::vector<BankFunction>& f = e.functions[std::size_t(k)];
    // The vector gets its full size before its members become read targets, because growing it
    // afterwards would move them.
    f.assign(nf, BankFunction{});
    ff::TargetList tl;
    for (BankFunction& b : f) {
      tl.add(b.c);
      tl.add(b.zeta);
      tl.add(b.n);
    }
    ff::ListStatus st;
    try {
      st = reader.read_some_targets(tl);
    } catch (const Error& x) {
      in.fail("the functions of orbital " + label + " of " + el + " do not read: " + x.what());
    }
    // An early '/' is not tested here: the functions it leaves unread keep zeta 0 or n 0, which
    // the checks below refuse.
    if (st.end) in.cut("the file ends in the functions of orbital " + label + " of " + el);
    for (std::size_t j = 0; j < nf; ++j) {
      const std::string which = "function " + std::to_string(j + 1) + " of orbital " + label + " of " + el;
      finite(in, f[j].c, "the coefficient of " + which);
      // Written as a negated comparison so that NaN fails too; infinity needs the second test.
      if (!(f[j].zeta > 0.0) || !std::isfinite(f[j].zeta))
        in.fail("the exponent " + number_text(f[j].zeta) + " of " + which + " is no number above 0");
      if (f[j].n < 1 || f[j].n > most_n)
        in.fail("the n " + std::to_string(f[j].n) + " of " + which + " lies outside 1 to " + std::to_string(most_n));
    }
  }
  return e;
}

std::optional<BankEntry> find_entry(int unit, const std::function<bool(const std::string&)>& is_it) {
  Lines in(unit);
  for (;;) {
    const std::optional<std::string> l = in.next();
    if (!l) return std::nullopt;
    // Entries in between are passed over line by line and not checked, so damage in them goes
    // unnoticed. is_it sees only lines that have a ':', which both predicates below count on.
    if (!element_field(*l).empty() && is_it(*l)) return read_entry(in, *l);
  }
}

}  // namespace

// The base is initialised before the members, so the message is built while f and w still hold
// their text; only then are they moved.
BankError::BankError(std::string f, long l, std::string w, bool c)
    : Error(f + " line " + std::to_string(l) + ": " + w), file(std::move(f)), line(l), why(std::move(w)), cut(c) {}

// Occupations 2, -2 and -1 give 3 valence electrons here and 5 in electrons().
int BankEntry::valence() const {
  int n = 0;
  for (const int o : occ)
    if (o < 0) n -= o;
  return n;
}

int BankEntry::electrons() const {
  int n = 0;
  for (const int o : occ) n += std::abs(o);
  return n;
}

std::string bank_element(std::string_view element) {
  std::string s = trimmed(std::string(element)).substr(0, 4);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = char(i == 0 ? std::toupper(static_cast<unsigned char>(s[i])) : std::tolower(static_cast<unsigned char>(s[i])));
  // The cut to four characters can leave a blank at the end, as when "AB  C" becomes "AB  "; this
  // second trim removes it.
  return trimmed(s);
}

std::optional<BankEntry> read_bank_entry(int unit, std::string_view element) {
  const std::string want = bank_element(element);
  // Returns before the unit is touched, so the file position stays where it was.
  if (want.empty()) return std::nullopt;
  // Only the wanted symbol is brought to the databank's case; a field written "FE" in the file
  // does not match "Fe".
  return find_entry(unit, [&](const std::string& l) { return element_field(l) == want; });
}

std::optional<BankEntry> read_bank_entry_z(int unit, int z) {
  return find_entry(unit, [&](const std::string& l) {
    int zz = 0;
    try {
      ff::ListReader(l.substr(l.find(':') + 1)).read(zz);
    } catch (const Error&) {
      // A line with a ':' but no readable number after it is simply no match. Once a line does
      // match, read_entry is strict about it.
      return false;
    }
    return zz == z;
  });
}

}  // namespace vq
