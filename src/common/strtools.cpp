// String tools of the suite and the command-line ids.
#include "common/strtools.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/blkdat.hpp"
#include "common/vqtextio.hpp"

#include <array>

namespace vq {

// Changes only the ASCII letters a to z, in place and whatever the locale, so the bytes of a UTF-8
// character pass through unchanged. The length never changes; stopping at lenstr merely skips the
// trailing blanks.
void ucstr(std::string& text) {
  const std::size_t n = std::size_t(lenstr(text));
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = char(text[i] - 'a' + 'A');
  }
}

void lcstr(std::string& text) {
  const std::size_t n = std::size_t(lenstr(text));
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
  }
}

std::string upper_case(std::string_view text) {
  std::string s(text);
  ucstr(s);
  return s;
}

std::string lower_case(std::string_view text) {
  std::string s(text);
  lcstr(s);
  return s;
}

void chchar(std::string& text, char old, char new_char) {
  for (char& c : text) {
    if (c == old) c = new_char;
  }
}

// Length without trailing blanks: "ab  " gives 2, an all-blank or empty text 0. Only the space
// counts as blank here, so a tab at the end is part of the text.
int lenstr(std::string_view text) {
  auto p = text.find_last_not_of(' ');
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

std::string trimmed(std::string_view text) { return std::string(text.substr(0, std::size_t(lenstr(text)))); }

std::string padded(std::string_view text, std::size_t n) {
  std::string f(text.substr(0, std::min(n, text.size())));
  f.resize(n, ' ');
  return f;
}

int ils(std::string_view text) { return lenstr(text); }

// Position of the first character that is not a space, counted from 1: "  ab" gives 3, and 0 means
// there is none.
int ifs(std::string_view text) {
  auto p = text.find_first_not_of(' ');
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

// Length of the text before the first space: 0 when the text starts with one, the full size when
// it holds none.
int lennbl(std::string_view text) {
  auto p = text.find(' ');
  return p == std::string_view::npos ? int(text.size()) : int(p);
}

std::string excerpt(std::string_view line) {
  std::string t = trimmed(line);
  t.erase(0, t.find_first_not_of(' '));
  // 77 characters and three dots make exactly 80; printable swaps one character for one, so the
  // limit still holds after it.
  if (t.size() > 80) t = t.substr(0, 77) + "...";
  return printable(t);
}

std::string printable(std::string_view text) {
  std::string t(text);
  for (char& c : t) {
    // Without the cast, a signed char above 127 would be negative, pass as less than 32 and turn
    // every UTF-8 letter into question marks.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return t;
}

// Joins runs that rise by one: 1, 2, 3, 5 gives "1-3, 5". The list is taken in the order given, so
// unsorted numbers or duplicates start a new range.
std::string number_ranges(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(numbers[j]);
    }
    i = j + 1;
  }
  return text;
}

std::string number_text(double v) {
  // Whole values take the integer route because the shortest form from to_chars may be an
  // exponent, 1e+05 for 100000. Below 1e15 the cast to long long cannot overflow.
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Kept apart from the double version: widened to double, 0.1f would print as 0.10000000149011612
// instead of 0.1.
std::string number_text(float v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e7f) return std::to_string(static_cast<long>(v));
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The words are views into line, so the caller must keep that text alive and unchanged while using
// them.
std::vector<std::string_view> blank_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t a = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Blanks at the end of the line leave i equal to a, and no empty word is added.
    if (i > a) words.push_back(line.substr(a, i - a));
  }
  return words;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

// Returns at most nmax fields and drops the text after the last one taken. Empty fields are kept,
// "a,,b" giving three, unless trimming is on and the separator is itself a blank, tab or NUL; then
// a run of separators counts as one.
std::vector<std::string> split(std::string_view line, char sep, int nmax, std::size_t width, int mode) {
  std::vector<std::string> fields;
  if (nmax <= 0 || line.empty()) return fields;
  const bool trim = (mode & split_trim) != 0;
  const bool merge = trim && is_space(sep);
  const std::size_t last = line.size() - 1;
  std::size_t h = 0;
  auto store = [&](std::size_t from, std::size_t to) {  // line[from, to)
    // The cut to width comes before the trimming below, so leading blanks use up part of the
    // width.
    fields.emplace_back(line.substr(from, std::min(to - from, width)));
  };
  // A blank separator takes tabs as blanks.
  const bool blank = sep == ' ';
  for (std::size_t i = 0; i <= last; ++i) {
    if (line[i] == sep || (blank && is_blank(line[i]))) {
      bool stored = true;
      // The separator stands at the start of the line or right after another one, so the field
      // before it is empty.
      if (i == h) {
        if (merge) {
          stored = false;
        } else {
          fields.emplace_back();
        }
      } else {
        store(h, i);
      }
      if (stored && int(fields.size()) == nmax) break;
      // A separator that ends the line opens no further field: "a," gives one field, not two.
      if (i == last) break;
      h = i + 1;
    } else if (i == last) {
      store(h, line.size());
    }
  }
  for (std::string& f : fields) {
    if (trim) {
      std::size_t a = 0;
      while (a < f.size() && is_space(f[a])) ++a;
      std::size_t b = f.size();
      while (b > a && is_space(f[b - 1])) --b;
      f = f.substr(a, b - a);
    }
    // Upper case wins when both case flags are set.
    if (mode & split_upper) {
      ucstr(f);
    } else if (mode & split_lower) {
      lcstr(f);
    }
  }
  return fields;
}

// Removes spaces only, tabs stay; a text longer than 255 characters stops the program.
void rmblanks(std::string& text) {
  if (text.size() > 255) vqexit("RmBlanks :: len(op).gt.len(line)");
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  text = out;
}

// An argument that was not given leaves its id empty; the others are cut to eight characters and
// upper-cased.
void getcmid(std::string& cid, std::string& mid) {
  cid.clear();
  mid.clear();
  const int n = nargs();
  if (n >= 1) cid = upper_case(getarg(1).substr(0, 8));
  if (n >= 2) mid = upper_case(getarg(2).substr(0, 8));
}

int vqopen(int unit, const std::string& file, std::string_view status, std::string_view form, int recl, bool replace,
           bool listing, bool work) {
  // Seven characters just hold SCRATCH, the longest status tested below. Trailing blanks are
  // dropped so that a blank-padded word still matches.
  std::string st = upper_case(status.substr(0, 7));
  st.resize(std::size_t(lenstr(st)));
  std::string fm = upper_case(form);
  fm.resize(std::size_t(lenstr(fm)));
  std::string name = file.substr(0, std::size_t(lenstr(file)));

  OpenOptions opt;
  opt.form = fm == "UNFORMATTED" ? Form::unformatted : Form::formatted;
  opt.recl = recl > 0 ? recl : 0;
  opt.replace = replace;  // a listing is replaced too (Units::open)
  opt.run_listing = listing;
  opt.work_file = work;
  if (st == "OLD") {
    opt.status = Status::old;
  } else if (st == "NEW") {
    opt.status = Status::new_file;
  } else if (st == "SCRATCH") {
    opt.status = Status::scratch;
  } else {
    opt.status = Status::unknown;  // UNKNOWN, ANYWAY
  }
  int rc = units().open(unit, name, opt);
  // A NEW file that cannot be opened is tried once more as UNKNOWN, but only without a record
  // length; with one, the first error code goes back to the caller.
  if (rc != 0 && opt.status == Status::new_file && opt.recl == 0) {
    opt.status = Status::unknown;
    rc = units().open(unit, name, opt);
  }
  return rc;
}

namespace {

// Site-symmetry symbols, codes 1 to 77.
constexpr std::array<std::string_view, 77> site_symbols = {
    "1",     "-1",    ".2.",   "..2",   "2..",   ".m.",   "..m",   "m..",   ".2/m.", "..2/m", "2/m..",
    "222",   "mm2",   "2mm",   "m2m",   "mmm",   "4..",   "-4..",  "4/m..", "222.",  "422",   "2.22",
    "2mm.",  "4mm",   "2.mm",  "-42m",  "-4m2",  "m.2m",  "m2m.",  "mmm.",  "4/mmm", "m.mm",  "3..",
    "3.",    "-3..",  "-3.",   "3.2",   "32.",   ".2",    "32",    "3m.",   "3.m",   ".m",    "3m",
    "-3.m",  "-3m.",  ".2/m",  "-3m",   "6..",   "-6..",  "6/m..", "622",   "6mm",   "-6m2",  "-62m",
    "6/mmm", ".3.",   "222..", "23.",   "mm2..", "mmm..", "m-3.",  ".-3.",  "42.2",  "432",   ".2.22",
    ".32",   ".3m",   "-42.m", "-43m",  "m.m2",  "4m.m",  "4/mm.m", "m-3m", "-4m.2", ".-3m",  ".m.mm"};

// Pseudo-symmetry symbols, codes 80 to 112.
constexpr std::array<std::string_view, 33> pseudo_symbols = {
    "cyl",  "1",   "-1",   "2",   "m",   "2/m",   "222", "mm2", "mmm",  "4",  "-4",
    "4/m",  "422", "4mm",  "-42m", "4/mmm", "3",  "-3",  "32",  "3m",   "-3m", "6",
    "-6",   "6/m", "622",  "6mm", "-6m2", "6/mmm", "23", "m-3", "432", "-43m", "m-3m"};

// Brings both sides of a comparison to six characters, the length of the longest table symbol, so
// trailing blanks do not matter and characters after the sixth are ignored.
std::string pad6(std::string_view s) {
  std::string p(s.substr(0, 6));
  p.resize(6, ' ');
  return p;
}

}  // namespace

// Works in both directions: a nonzero code is turned into its symbol, while code 0 asks for the
// symbol to be looked up and its code set. The caller must therefore clear code before a lookup by
// symbol.
void getsitesymmcode(std::string& symbol, int& code) {
  if (code != 0) {
    symbol.clear();
    if (code >= 1 && code <= 77) {
      symbol = site_symbols[std::size_t(code - 1)];
      return;
    }
    if (code >= 80 && code <= 112) {
      symbol = pseudo_symbols[std::size_t(code - 80)];
      return;
    }
    // These two codes lie between the tables: the symbol stays empty but the code is kept, unlike
    // one out of range.
    if (code == 78 || code == 79) return;
    code = 0;  // out of range: a blank symbol, looked up as code 0
    return;
  }
  if (lenstr(symbol) == 0) {
    code = 0;
    return;
  }
  // The first character picks the table, as some symbols stand in both: "222" gives code 12, while
  // " 222" with a leading blank gives 86.
  if (symbol[0] != ' ') {
    const std::string s = pad6(symbol);
    for (std::size_t i = 0; i < site_symbols.size(); ++i) {
      if (pad6(site_symbols[i]) == s) {
        code = int(i) + 1;
        return;
      }
    }
    code = 0;
    return;
  }
  const std::string s = pad6(symbol.size() > 1 ? std::string_view(symbol).substr(1) : std::string_view());
  // NO and C are second names for the entries "1" (81) and "-1" (82).
  if (s == pad6("NO")) {
    code = 81;
  } else if (s == pad6("C")) {
    code = 82;
  } else {
    code = 0;
    for (std::size_t i = 0; i < pseudo_symbols.size(); ++i) {
      if (pad6(pseudo_symbols[i]) == s) {
        // The first entry has code 80, so "mm2" at index 7 gives 87; with no match the code stays
        // 0.
        code = int(i) + 80;
        return;
      }
    }
  }
}

}  // namespace vq
