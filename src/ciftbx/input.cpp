// CIF input: the scratch copy of the file, line reading through a small page
// cache, the tokenizer, number conversion, tab expansion and the name tools.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/state.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/units.hpp"

namespace vq::cif {

using namespace detail;

namespace {

// Slots and records both count from 1. pagerec names the record a slot holds, and 0 marks a free
// slot.
void scratch_write(Toolbox& t, int slot, int rec) {
  vq::units().write_direct(t.dirunit, rec, t.pages[slot]);
  t.pagerec[slot] = rec;
}

void scratch_read(Toolbox& t, int slot, int rec) {
  t.pages[slot] = vq::units().read_direct(t.dirunit, rec);
  // The page is brought to full length, so that getlin can cut any line out of it by position.
  t.pages[slot].resize(RECLEN, ' ');
  t.pagerec[slot] = rec;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace detail {

void close_scratch() {
  auto& t = tbx();
  if (t.scratch) vq::units().close(t.dirunit, false);
  t.scratch = false;
  t.nlines = 0;
  // Without this, getlin would serve lines of the old file from the cache.
  t.pagerec.fill(0);
}

void read_line(int line) {
  auto& t = tbx();
  // getlin moves to the line after curline, so the position is set one line before the wanted one.
  t.curline = std::max(line - 1, 0);
  std::string flag;
  getlin(flag);
}

}  // namespace detail

// ---- name tools ---------------------------------------------------------------

int lastnb(std::string_view text) {
  // The result is a position counted from 1. Blank and empty text both give 1, so a caller that
  // uses it as an index must test for empty text first, as excat does.
  for (std::size_t i = text.size(); i > 0; --i)
    if (text[i - 1] != ' ' && text[i - 1] != TAB) return static_cast<int>(i);
  return 1;
}

std::string caselo(std::string_view text) {
  std::string r = fit(text, MAXBUF);
  for (char& c : r) {
    // Folding ends at the first blank or tab; just the first word changes and the rest keeps its
    // case.
    if (c == ' ' || c == TAB) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

void excat(std::string_view name, std::string& category, int& length) {
  const int n = lastnb(name);
  category.clear();
  length = 1;
  if (!name.empty() && name[0] == '_' && n > 2) {
    // Searches backwards, so the last point separates the category. In _cell.length_a the point is
    // at p = 6 and the four characters after the underscore give cell. Stopping at 3 ensures a
    // category of at least one character; without one, category is empty and length is 1.
    for (int p = n; p >= 3; --p) {
      if (name[p - 1] == '.') {
        category = std::string(name.substr(1, p - 2));
        length = p - 2;
        return;
      }
    }
  }
}

// An unknown name is reported by found alone, with typeok left true. For a known name the entry
// number is left in dcheckIndex, and types are compared only while dtypeck is on.
void dcheck(std::string_view name, std::string_view type, bool& found, bool& typeok) {
  auto& t = tbx();
  found = true;
  typeok = true;
  const int k = hash_find(lower48(name), t.dnames);
  if (k == 0) {
    found = false;
    return;
  }
  t.dcheckIndex = k;
  if (!t.dtypeck) return;
  const std::string want = fit(type, 4);
  const std::string have = fit(t.dict[k].typ, 4);
  // A blank type asks for no comparison, and a char value is accepted where the dictionary says
  // text.
  if (have != want && want != "    " && !(have == "text" && want == "char")) typeok = false;
}

// ---- opening and the scratch copy -----------------------------------------------

bool ocif_(std::string_view name) {
  auto& t = tbx();
  t.save = false;
  t.glob = false;
  t.charpos = 255;
  t.linelen = 0;
  if (t.line > MAXBUF) {
    err(" Input line_ value > MAXBUF");
    return false;
  }
  // Without append, each file starts a new copy; with append, its lines are added behind those
  // already held.
  if (t.nlines > 0 && !t.append) {
    close_scratch();
    t.nlines = 0;
    t.lastline = 0;
  }
  t.pagerec.fill(0);
  t.bloc.clear();
  // These records describe the whole copy, so they are cleared only when it starts empty. After an
  // append they still tell of the first control byte and open quote among the earlier lines.
  if (t.nlines == 0) {
    t.headers.clear();
    t.repeated_blocks.clear();
    t.headerless = 0;
    t.ctrlline = 0;
    t.ctrlbyte = -1;
    t.openquote = 0;
  }

  const std::string fname = rtrim(name.substr(0, std::min<std::size_t>(name.size(), MAXBUF)));
  // A blank name means the caller has already opened the input channel. In that case it is read
  // from there and left open at the end.
  const bool byName = !fname.empty();
  if (byName) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fname, ec)) return false;
    vq::OpenOptions opt;
    opt.status = vq::Status::old;
    if (vq::units().open(t.cifunit, fname, opt) != 0) return false;
  } else if (!vq::units().is_open(t.cifunit)) {
    return false;
  }
  t.file = fname;
  t.longf = byName ? static_cast<int>(fname.size()) : 1;

  if (!t.scratch) {
    vq::OpenOptions opt;
    opt.status = vq::Status::scratch;
    opt.recl = RECLEN;
    if (const int rc = vq::units().open(t.dirunit, "", opt); rc != 0) {
      // The input file was opened by this call, so it is closed before the exception leaves.
      if (byName) vq::units().close(t.cifunit);
      throw vq::Error("CIF scratch file on channel " + std::to_string(t.dirunit) + " cannot be opened (error " +
                      std::to_string(rc) + ") for " + fname);
    }
    t.scratch = true;
  }

  // slot is the cache page being filled, rec its record in the scratch file and p the next free
  // column in it, counted from 1.
  int slot = 1, rec = 1, p = 1;
  t.pages[1].assign(RECLEN, ' ');
  if (t.append && t.nlines > 0) {
    // Page of the last line: line PAGELINES is still on page 1 and the next one on page 2. If that
    // page has room, it is read back and filled further; otherwise a new record follows it.
    const int r = (t.nlines - 1) / PAGELINES + 1;
    const int pos = (t.nlines - PAGELINES * (r - 1)) * MAXBUF + 1;
    if (pos < 16131) {
      scratch_read(t, 1, r);
      rec = r;
      p = pos;
    } else {
      rec = r + 1;
    }
  }

  const int savedRecn = t.recn;
  for (;;) {
    auto r = vq::units().read_line(t.cifunit);
    if (!r) break;
    const std::string line = fit(*r, MAXBUF);
    ++t.nlines;
    t.curline = t.nlines;
    t.recn = t.nlines;
    // Only the first control byte is kept. The raw line is examined, not the one cut to MAXBUF, so
    // a byte beyond the cut is noticed as well.
    if (t.ctrlline == 0) {
      if (const int b = vq::control_byte(*r); b >= 0) {
        t.ctrlline = t.nlines;
        t.ctrlbyte = b;
      }
    }
    if (lastnb(line) > t.line) warn(" Input line length exceeds line_");
    t.pages[slot].replace(p - 1, MAXBUF, line);
    p += MAXBUF;
    // A full page is written and the slots are used in turn, so the pages written last remain in
    // the cache. The next slot is marked free because its content matches no record until it is
    // written.
    if (p >= 16131) {
      scratch_write(t, slot, rec);
      slot = slot % NUMPAGE + 1;
      ++rec;
      t.pagerec[slot] = 0;
      t.pages[slot].assign(RECLEN, ' ');
      p = 1;
    }
  }
  (void)savedRecn;
  // p is 1 right after a full page was written, and nothing is left over then.
  if (p > 1) {
    std::fill(t.pages[slot].begin() + (p - 1), t.pages[slot].end(), ' ');
    scratch_write(t, slot, rec);
  }
  if (byName) vq::units().close(t.cifunit);
  // Makes detab expand again, since line numbers start anew and an old tabbuf could seem to match.
  t.tabline = -1;
  t.recn = std::max(t.recbeg - 1, 0);
  t.recend = t.nlines;
  // Everything stands one line before recbeg. As lastline is one of getlin's limits, it reports
  // "fini" until lastline is raised.
  t.curline = t.lastline = t.bufline = t.recn;
  return true;
}

int ctrlrec_() { return tbx().ctrlline; }
int ctrlbyte_() { return tbx().ctrlbyte; }
int quoterec_() { return tbx().openquote; }

void getlin(std::string& flag) {
  auto& t = tbx();
  t.charpos = 1;
  const int c = t.curline + 1;
  // After a step back by one line, the wanted line is still in the buffer and only the positions
  // are set.
  if (c == t.bufline && c > t.recbeg && c <= t.recend) {
    t.curline = c;
    t.recn = c;
    flag = "    ";
    return;
  }
  const int e = std::min(t.recend, t.lastline);
  if (c > e || c < 1 || c > t.nlines) {
    // Standing just past the end keeps further calls at "fini". The blank buffer and bufline -1
    // prevent the last line from being taken for the current one.
    t.curline = e + 1;
    t.charpos = 256;
    t.buffer.assign(MAXBUF, ' ');
    t.bufline = -1;
    t.linelen = 0;
    flag = "fini";
    return;
  }
  const int g = (c - 1) / PAGELINES + 1;
  int slot = 0;
  for (int s = 1; s <= NUMPAGE; ++s)
    if (t.pagerec[s] == g) slot = s;
  if (slot == 0) {
    for (int s = 1; s <= NUMPAGE; ++s)
      if (t.pagerec[s] == 0) slot = s;
    if (slot == 0) {
      // With no free slot, the page farthest from g gives way, provided it is more than g records
      // away. For g = 3, a cached page 10 at distance 7 is replaced, but page 5 at distance 2 is
      // not; if no page qualifies, slot 1 is reused.
      int far = g;
      for (int s = 1; s <= NUMPAGE; ++s) {
        const int d = std::abs(t.pagerec[s] - g);
        if (d > far) {
          far = d;
          slot = s;
        }
      }
      if (slot == 0) slot = 1;
    }
    scratch_read(t, slot, g);
  }
  t.buffer = t.pages[slot].substr(static_cast<std::size_t>((c - 1) % PAGELINES) * MAXBUF, MAXBUF);
  t.recn = c;
  t.bufline = c;
  t.curline = c;
  t.linelen = lastnb(t.buffer);
  // A line of blanks and tabs only has length 1 as well.
  flag = "    ";
}

// Expands tabs to stops of 8 columns into tabbuf and leaves buffer unchanged, since getstr works
// on the original columns. The result is kept until another line is in the buffer.
void detab() {
  auto& t = tbx();
  if (t.tabline == t.bufline) return;
  t.tabbuf.assign(MAXBUF, ' ');
  std::string out;
  int icol = 1, ipos = 1;
  const std::string line = t.buffer.substr(0, std::max(t.linelen, 0));
  for (;;) {
    const auto k = line.find(TAB, ipos - 1);
    if (k == std::string::npos) break;
    // Characters from ipos up to and including the tab.
    const int dist = static_cast<int>(k) - (ipos - 1) + 1;
    if (icol + dist > 256) break;
    out.resize(icol - 1, ' ');
    out += line.substr(ipos - 1, dist - 1);
    // Last column covered by the tab. For "ab", tab, "c", dist is 3 and (1 + 3 + 6) / 8 * 8 gives
    // 8, so c lands in column 9.
    const int tcol = ((icol + dist + 6) / 8) * 8;
    out.resize(tcol, ' ');
    icol = tcol + 1;
    ipos += dist;
  }
  out.resize(icol - 1, ' ');
  if (ipos <= static_cast<int>(line.size())) out += line.substr(ipos - 1);
  t.tabbuf = fit(out, MAXBUF);
  t.tabline = t.bufline;
}

// ---- tokenizer ------------------------------------------------------------------

void getstr() {
  auto& t = tbx();
  t.quote = ' ';
  // In column 1 the loop must not advance first, or a semicolon or token there would be missed.
  bool lineStart = t.curline > 0 && t.charpos < 2 && t.linelen > 0;
  if (lineStart) t.charpos = 1;
  for (;;) {
    if (!lineStart) {
      ++t.charpos;
      if (t.charpos > t.linelen) {
        std::string flag;
        getlin(flag);
        // The type is set in advance: it stays if no line follows and is overwritten by the next
        // token found.
        t.type = "fini";
        t.dictype = "fini";
        t.diccat = "(none)";
        t.dicname.clear();
        if (flag == "fini") return;
        t.charpos = 1;
        lineStart = true;
      }
    }
    if (lineStart) {
      lineStart = false;
      // A semicolon counts as a text mark only in column 1. The blank put in its place keeps the
      // columns of the line, and the whole line is consumed at once.
      if (t.buffer[0] == ';') {
        t.type = "text";
        t.long_ = t.linelen;
        t.strg = " " + t.buffer.substr(1, t.linelen - 1);
        t.charpos = t.linelen + 1;
        t.tokpos = 1;
        return;
      }
    }
    const char c = at(t.buffer, t.charpos);
    if (c == ' ' || c == TAB) continue;
    if (c == '#') {
      // A # is recognised just where a token could begin; inside a token such as a#b it is an
      // ordinary character.
      t.charpos = t.linelen;  // the rest of the line is a comment
      continue;
    }
    if (c == '\'' || c == '"') {
      const int s = t.charpos + 1;
      for (int p = s; p <= t.linelen; ++p) {
        // A quote closes only before a blank, a tab or the line's end, so 'it's here' yields it's
        // here. Quoted text returns as char before the keyword tests, so a quoted "loop_" is not a
        // loop.
        if (at(t.buffer, p) == c && (p == t.linelen || at(t.buffer, p + 1) == ' ' || at(t.buffer, p + 1) == TAB)) {
          t.strg = t.buffer.substr(s - 1, p - s);
          t.long_ = p - s;
          t.charpos = p + 1;
          t.quote = c;
          t.type = "char";
          t.tokpos = s;
          return;
        }
      }
      warn(" Quoted string not closed");
      // Keeps the first such line only. The rest of the line becomes the value.
      if (t.openquote == 0 && !t.dreading) t.openquote = t.curline;
      t.strg = s <= t.linelen ? t.buffer.substr(s - 1, t.linelen - s + 1) : std::string();
      t.long_ = t.linelen - s + 1;
      t.charpos = t.linelen + 2;
      t.type = "char";
      t.tokpos = s;
      return;
    }
    std::string kind = c == '_' ? "name" : "numb";
    const int start = t.charpos;
    int end = start;
    while (end < t.linelen && at(t.buffer, end + 1) != ' ' && at(t.buffer, end + 1) != TAB) ++end;
    const std::string tok = t.buffer.substr(start - 1, end - start + 1);
    // A token counts as a number until a character or a count speaks against it. Exponent letters
    // and parentheses need a digit before them: 1E5 stays a number, E5 becomes char, and so does
    // 1.2.3 for its two points. ctonum makes the strict test later.
    if (kind == "numb") {
      bool digit = false;
      int signs = 0, points = 0, opens = 0, closes = 0;
      static const std::string numchars = "0123456789+-.()EDQedq";
      static const std::string beforeDigit = "()EDQedq";
      for (char ch : tok) {
        if (numchars.find(ch) == std::string::npos ||
            (!digit && beforeDigit.find(ch) != std::string::npos)) {
          kind = "char";
          break;
        }
        if (is_digit(ch)) digit = true;
        if (ch == '+' || ch == '-') ++signs;
        if (ch == '.') ++points;
        if (ch == '(') ++opens;
        if (ch == ')') ++closes;
      }
      // Too many signs, points or parentheses cannot make a number.
      if (kind == "numb" && (signs > 2 || points > 1 || opens > 1 || closes > 1)) kind = "char";
    }
    t.strg = tok;
    t.long_ = static_cast<int>(tok.size());
    t.charpos = end + 1;
    t.tokpos = start;
    t.type = kind;
    // Keywords contain characters that have already ruled out a number, so they are looked for
    // among char tokens.
    if (kind == "char") {
      if (tok.starts_with("data_"))
        t.type = "data";
      else if (tok.starts_with("loop_"))
        t.type = "loop";
      else if (tok == "?" || tok == ".")
        t.type = "null";
      else if (tok.starts_with("save_"))
        t.type = "save";
      else if (tok == "global_")
        t.type = "glob";
    }
    return;
  }
}

// ---- numbers ----------------------------------------------------------------------

void ctonum() {
  auto& t = tbx();
  t.numval = 0;
  t.type = "char";
  t.numsu = -1;
  t.posdec = 0;
  t.esddig = 0;
  const std::string s = t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
  if (s.size() == 1 && !is_digit(s[0])) return;
  if (s.empty()) return;
  t.decp = false;
  t.lzero = false;
  enum State { Sign, Integer, Fraction, Exponent, Su } state = Sign;
  std::string mant;  // all mantissa digits, leading zeros dropped
  int ndig = 0, nfrac = 0, nint = 0, exponent = 0, esign = 1, msign = 1;
  std::string sudig;
  bool hasSu = false, expLetter = false, expDigits = false;
  static const std::string allowed = "0123456789+.-()EDQedq ";
  for (int i = 1; i <= static_cast<int>(s.size()); ++i) {
    const char c = s[i - 1];
    if (allowed.find(c) == std::string::npos) return;
    if (is_digit(c)) {
      const int d = c - '0';
      if (state == Sign || state == Integer) {
        state = Integer;
        // Leading zeros count as digits but not for the size: 007 gives ndig 3 and nint 1.
        if (!(mant.empty() && d == 0)) mant += c;
        ++ndig;
        if (!mant.empty()) ++nint;
      } else if (state == Fraction) {
        ++nfrac;
        mant += c;
        ++ndig;
      } else if (state == Exponent) {
        // The limit keeps a long run of exponent digits from overflowing the integer.
        if (exponent < 100000) exponent = exponent * 10 + d;
        expDigits = true;
      } else {
        sudig += c;
        ++t.esddig;
        hasSu = true;
      }
      continue;
    }
    if (c == '.') {
      t.decp = true;
      // Set for 0.5 and -0.5, but not for .5 or 10.5.
      if (i > 1 && mant.find_first_not_of('0') == std::string::npos && s[i - 2] == '0') t.lzero = true;
      if (state == Fraction || state == Exponent || state == Su) {
        t.type = "char";
        return;
      }
      t.posdec = i;
      state = Fraction;
      continue;
    }
    if (ndig == 0 && std::string("()EDQedq ").find(c) != std::string::npos) return;
    if (c == '(') {
      state = Su;
      // Without a point, posdec marks the place right after the integer digits: 3 for 12(3).
      if (t.posdec == 0) t.posdec = i;
      continue;
    }
    if (state != Sign && t.posdec == 0) t.posdec = i;
    if (c == ' ') continue;
    if (c == ')' && state == Su) {
      // The su closes; an exponent given before it keeps its sign.
      state = Exponent;
      expLetter = false;
      expDigits = true;
      continue;
    }
    const bool sign = c == '+' || c == '-';
    if (state == Exponent) {
      // An exponent letter may be followed by one sign (1.5E-3), as CIF numbers are written.
      if (sign && expLetter && !expDigits) {
        esign = c == '-' ? -1 : 1;
        expLetter = false;
        continue;
      }
      return;
    }
    const int sg = c == '-' ? -1 : 1;
    // The first sign belongs to the mantissa. A later sign opens the exponent even without a
    // letter, so 1.5-3 is read as 0.0015. In --5 the second sign does so too; the 5 goes to the
    // exponent, ndig stays 0 and the token is rejected.
    if (state == Sign) {
      msign = sg;
      state = Integer;
    } else {
      esign = sg;
      state = Exponent;
      expLetter = !sign && c != ')';
    }
  }
  if (ndig == 0) return;  // signs without digits are not a number
  int e = esign * exponent;
  if (t.posdec == 0) t.posdec = lastnb(s) + 1;
  // nint + e measures the size of the number and -expmin is its upper limit. Beyond either limit
  // the exponent is cut back with a warning, and the value still counts as a number.
  if (nint + e > -t.expmin) {
    warn(" Exponent overflow in numeric input");
    e = -t.expmin - nint;
  }
  if (e < t.expmin) {
    warn(" Exponent underflow in numeric input");
    e = t.expmin;
  }
  // Digits and scale go to the library conversion, which rounds correctly.
  const std::string m = mant.empty() ? std::string("0") : mant;
  // The uncertainty counts units of the last mantissa digit, so it shares the mantissa's scale:
  // 1.25(3) gives 125e-2 and 3e-2, that is 1.25 and 0.03. With an exponent, 1.5E3(2) gives 1500
  // and 200.
  if (hasSu) t.numsu = std::strtod((sudig + "e" + std::to_string(e - nfrac)).c_str(), nullptr);
  t.numval = msign * std::strtod((m + "e" + std::to_string(e - nfrac)).c_str(), nullptr);
  t.type = "numb";
}

}  // namespace vq::cif
