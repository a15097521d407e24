// CIF output: the line composer and the routines that write block headers,
// items, loops, text fields and comments.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/state.hpp"
#include "common/error.hpp"
#include "common/units.hpp"

namespace vq::cif {

using namespace detail;

namespace {

// Given to putstr, this marks the current line as finished, so that whatever comes next starts a
// new one. The length is spelled out because the literal alone would make an empty string.
const std::string NUL(1, '\0');

int line_length(const Toolbox& t) { return t.line >= 1 && t.line <= MAXBUF ? t.line : MAXBUF; }

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

void emit(Toolbox& t, const std::string& record) {
  vq::units().write_line(t.punit, record);
  ++t.precn;
}

void reset_line(Toolbox& t) {
  t.pline = fit(t.prefix.substr(0, t.prelen), MAXBUF);
  t.lastloopline = false;
  t.textline = false;
  t.linecol.fill(0);
  t.nlinecol = 0;
}

// Spreads the strings of a line over its free space, at tab stops.
void realign(Toolbox& t) {
  const int L = line_length(t);
  char* pl = t.pline.data();
  auto ch = [&](int col) -> char& { return pl[col - 1]; };
  t.plast = std::max(lastnb(t.pline), t.prelen + 1);
  int f = L - t.plast;
  if (f <= 0) return;
  const int nrec = std::min(t.nlinecol, 10);
  int m = t.nlinecol + 2;
  if (t.nlinecol >= 1 && t.nlinecol <= 10 && ch(t.linecol[t.nlinecol]) == '#') m = t.nlinecol + 1;
  std::array<int, 11> cur = t.linecol;
  auto shift_right = [&](int from, int to, int d) {  // columns from..to move right by d
    for (int c = std::min(to, MAXBUF - d); c >= from; --c) ch(c + d) = ch(c);
    for (int c = from; c < from + d && c <= MAXBUF; ++c) ch(c) = ' ';
  };
  const std::string after = t.pline.substr(t.prelen);
  const char first = ch(t.prelen + 1);
  if (f > 15 && m <= 3 && first != ' ' && first != '#' && first != ';' && first != '_' &&
      !after.starts_with("data_") && !after.starts_with("save_") && !after.starts_with("loop_")) {
    shift_right(t.prelen + 1, t.plast, 8);
    for (int i = 1; i <= nrec; ++i) cur[i] += 8;
    t.plast += 8;
    f -= 8;
  }
  for (int i = 1; i <= nrec && f > 0; ++i) {
    const int c = cur[i];
    if (c > t.plast) break;
    // String i aims at i/m of the line width, but not left of where it is, rounded to a tab stop.
    // With L = 80, no prefix, m = 3 and a value in column 12, x is 26 and target is 1 + 8 * 4 =
    // 33. A quote goes one column less, so that quoted text lines up with bare values.
    const int x = std::max((L - t.prelen) * i / m, c - t.prelen);
    int target = m <= 3 ? t.prelen + 1 + 8 * ((x + 6) / 8) : t.prelen + 1 + 6 * ((x + 4) / 6);
    if ((ch(c) == '\'' || ch(c) == '"') && c < target) target -= 1;
    const int d = std::min(target - c, f);
    if (d <= 0) continue;
    bool partial = false;
    // If the gap before the next string has at least d + 1 blanks, the shift is absorbed there and
    // the later strings stay put, with one blank left between. Otherwise all that follows moves
    // too and uses up free space.
    if (i < nrec) {
      const int nx = cur[i + 1];
      partial = nx - d - 1 > c;
      for (int k = nx - d - 1; partial && k < nx; ++k) partial = ch(k) == ' ';
      if (partial) {
        shift_right(c, nx - d - 2, d);
        cur[i] += d;
      }
    }
    if (!partial) {
      shift_right(c, t.plast, d);
      for (int j = i; j <= nrec; ++j) cur[j] += d;
      t.plast = std::min(t.plast + d, MAXBUF);
      f -= d;
    }
  }
}

void flush(Toolbox& t) {
  // Lines of a text field keep their columns: they are the field's content.
  if (t.plast > t.prelen && !t.lastloopline && t.tabl && !t.textline) realign(t);
  // A line holding nothing but the prefix is written too, except before the first record, so the
  // output does not open with an empty line.
  if (t.plast > t.prelen) {
    emit(t, t.pline.substr(0, lastnb(t.pline)));
  } else if (t.precn > 0) {
    emit(t, t.pline.substr(0, t.prelen));
  }
  reset_line(t);
}

int packet_column(const Toolbox& t, int L) {
  const int W = L - t.prelen, tt = W / 8, m = t.nploop, v = t.ploopv;
  if (tt <= 0) return t.prelen + 1;
  if (m < tt) {
    // Few columns are spread out: with 80 columns, no prefix and three loop names, tt is 10 and k
    // is 2, so the values start at 9, 25 and 41. With six names k is 1 and they start at 1, 9, 17
    // and so on.
    const int k = tt / (m + 1);
    return k >= 2 ? t.prelen + 9 + 8 * k * (v - 1) : t.prelen + 1 + 8 * (tt / m) * (v - 1);
  }
  if (v <= tt) return t.prelen + 1 + 8 * (v - 1);
  // Values past the last stop restart at column 3, which putstr answers with a new line as that
  // column is already used. With tt = 10 each further row holds nine values and begins two columns
  // deeper: the 11th value at 3, the 20th at 5.
  const int j = v - tt - 1, per = std::max(tt - 1, 1);  // one tab stop per line: one value per line
  return t.prelen + 3 + 2 * (j / per) + 8 * (j % per);
}

struct ItemCheck {
  bool found = true, typeok = true;
  std::string written;
};

// Common steps of the item routines up to the value.
ItemCheck item_start(std::string_view name, std::string_view type, bool isPchar) {
  auto& t = tbx();
  ItemCheck c;
  c.written = rtrim(name.substr(0, std::min<std::size_t>(name.size(), NAMELEN)));
  if (t.ptextopen) eotext();
  const bool named = !blank(name);
  if (named && t.dvalid) {
    dcheck(name, type, c.found, c.typeok);
    if (t.aliaso && c.found) c.written = t.dict[t.dict[t.dcheckIndex].root].spell;
  }
  if (named) {
    if (t.nploop != 0) eoloop();
    t.pcol = -1;
    if (isPchar ? t.pposnam > 0 : t.pposnam != 0) t.pcol = t.prelen + t.pposnam;
    putstr(c.written);
  }
  if (t.ploophdr) {
    // The first value starts a packet, on a line of its own.
    t.ploopv = t.nploop;
    t.ploophdr = false;
  }
  return c;
}

void notes(const ItemCheck& c, bool typeNote) {
  auto& t = tbx();
  if (!c.found) {
    if (!t.tabl) t.pcol = t.prelen + 57;
    putstr("#< not in dictionary");
  }
  if (!c.typeok && typeNote) {
    if (!t.tabl) t.pcol = t.prelen + 57;
    putstr("#< not correct type");
  }
}

bool contains_quote_blank(std::string_view v, char q) {
  // In CIF a quote closes the string only before white space, so a's can stand inside single
  // quotes and a' b cannot. A quote at the very end is not counted, as the closing quote follows
  // it.
  for (std::size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] == q && (v[i + 1] == ' ' || v[i + 1] == TAB)) return true;
  return false;
}

// Values that a reader would take for something else when written bare.
bool needs_quotes(std::string_view v) {
  if (v.find(' ') != std::string_view::npos || v.find(TAB) != std::string_view::npos) return true;
  const char c = v.front();
  if (c == '_' || c == '\'' || c == '"' || c == ';' || c == '#' || v.back() == '_') return true;
  std::string low = caselo(v).substr(0, v.size());
  for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return low.starts_with("data_") || low.starts_with("loop_") || low.starts_with("save_") ||
         low == "global_" || low == "stop_";
}

}  // namespace

// Puts a string into the pending line at pcol and leaves pcol behind it. A negative pcol asks for
// a new line, and so in effect does one that is not beyond the text already there. The line itself
// is written later, when another string pushes it out.
void putstr(std::string_view string) {
  auto& t = tbx();
  const int L = line_length(t);
  const std::string s = fit(string, MAXBUF);
  int n = 0;
  for (int i = MAXBUF; i >= 1; --i)
    if (s[i - 1] != ' ' && !(t.ptabx && s[i - 1] == TAB)) {
      n = i;
      break;
    }
  // The end marker stores nothing. With plast at 255 the next string's pcol counts as already
  // used, which flushes the line.
  if (s[0] == '\0' && blank(std::string_view(s).substr(1))) {
    t.plast = 255;
    return;
  }
  const bool singleTab = !t.ptabx && s[0] == TAB && blank(std::string_view(s).substr(1));
  if (singleTab && t.plast > t.prelen && t.plast <= MAXBUF && at(t.pline, t.plast) == ' ') --t.plast;

  bool doFlush = t.pcol < 0;
  bool loopValue = false;
  // Counts the string as a value of the open loop. Comments, header names and the lines of an open
  // text field are left out; the closing semicolon of a field comes after ptextopen is cleared, so
  // the whole field counts as one value.
  if (n > 0 && s[0] != '#' && !t.ploophdr && !t.ptextopen && t.nploop > 0) {
    loopValue = true;
    ++t.ploopv;
    if (!t.align && !t.tabl) {
      if (t.ploopv > t.nploop) t.ploopv = 1;
    } else {
      if (t.ploopv > t.nploop) {
        if (t.plast > t.prelen) doFlush = true;
        t.ploopv = 1;
        if (t.pcol > 0) t.pcol = t.prelen + 1;
      }
      if (t.pcol >= 0 && t.tabl) {
        t.pcol = packet_column(t, L);
      } else if (t.pcol >= 0 && t.align) {
        const int h0 = std::max(t.pcol, t.prelen + 1);
        if (h0 + n - 1 > L) {
          if (t.plast > t.prelen) doFlush = true;
          t.pcol = t.prelen + 1;
        }
      }
    }
  }
  (void)loopValue;
  int h = std::max(t.pcol, t.prelen + 1);
  if (t.pcol <= t.plast && t.plast > t.prelen) doFlush = true;
  // Rounds up to a tab stop: with no prefix, column 9 stays and 12 becomes 17.
  if (t.tabl && (t.ploophdr || t.nploop <= 0)) h = t.prelen + 1 + 8 * ((h - t.prelen + 6) / 8);

  // Tab expansion (columns depend on where the string starts).
  std::string text = s.substr(0, n);
  auto expand = [&](int start) {
    if (!t.ptabx) return s.substr(0, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (s[i] == TAB) {
        const int c = start + static_cast<int>(out.size());
        const int through = 8 * ((c + 8) / 8);
        out.append(std::max(through - c + 1, 1), ' ');
      } else {
        out += s[i];
      }
    }
    return out;
  };
  text = expand(h);
  int np = static_cast<int>(text.size());
  // A string that would run past the line goes to a new one, placed so that it ends at the limit:
  // 30 characters with L = 80 start at 51. Tabs are expanded again, since their width depends on
  // the start column.
  if (h + np - 1 > L) {
    doFlush = true;
    h = std::max(L + 1 - n, t.prelen + 1);
    text = expand(h);
    np = static_cast<int>(text.size());
  }
  if (doFlush) flush(t);

  t.pcol = h;
  if (n == 0) {
    t.plast = h;
    // A blank at the start of an empty line leaves the line empty, which is why pcol = -1 with a
    // blank string serves as a plain flush.
    if (t.plast == t.prelen + 1) {
      if (at(t.pline, t.prelen + 1) != ' ') {
        t.pcol = t.prelen + 2;
      } else {
        t.plast = t.prelen;
        t.pcol = t.prelen + 1;
      }
    } else {
      t.pcol = t.plast + 1;
    }
  } else {
    const int room = std::max(MAXBUF - h + 1, 0);
    const std::string stored = singleTab ? text : text + " ";
    t.pline.replace(h - 1, std::min<int>(stored.size(), room), stored.substr(0, room));
    // plast takes in the blank after the string: three characters at column 1 give plast 4 and
    // pcol 5, so the next string is set off by a blank.
    t.plast = singleTab ? h : std::min(h + np, MAXBUF);
    if (h > t.prelen + 1) {
      ++t.nlinecol;
      if (t.nlinecol <= 10) t.linecol[t.nlinecol] = h;
    }
    t.pcol = t.plast + 1;
    if (t.ptextopen) t.textline = true;
  }
  t.lastloopline = !t.ploophdr && t.nploop > 0 && t.align;
  if (h + np - 1 > L) warn(" Output CIF line longer than line_");
}

bool pfile_(std::string_view name) {
  auto& t = tbx();
  if (t.pfileopen) close_();
  const std::string fname = rtrim(name.substr(0, std::min<std::size_t>(name.size(), MAXBUF)));
  t.file = fname;
  t.longf = fname.empty() ? 1 : static_cast<int>(fname.size());
  if (!fname.empty()) {
    // Written under a temporary name and renamed when closed, so that an
    // older file is replaced only by a complete one.
    vq::OpenOptions opt;
    opt.replace = true;
    if (const int rc = vq::units().open(t.punit, fname, opt); rc != 0)
      throw vq::Error("Cannot open the CIF output file " + fname + " on channel " + std::to_string(t.punit) +
                      ": " + std::strerror(rc));
    t.poutName = fname;
    t.precn = 0;
  }
  t.pfileopen = true;
  reset_line(t);
  t.pcol = t.prelen + 1;
  t.plast = 0;
  t.npblocks = 0;
  return true;
}

void close_() {
  auto& t = tbx();
  // The field is closed before the loop, because its semicolon counts as a value and eoloop would
  // otherwise add a DUMMY for it.
  if (t.ptextopen) eotext();
  if (t.nploop != 0) eoloop();
  if (t.plast > t.prelen) {
    t.pcol = -1;
    putstr(" ");
  }
  if (!t.poutName.empty()) {
    const std::string name = t.poutName;
    // Cleared ahead of the close, so that a call after a failure does not close the unit a second
    // time.
    t.poutName.clear();
    if (const int rc = vq::units().close(t.punit); rc != 0)
      throw vq::Error("Cannot complete the CIF output file " + name + ": " + std::strerror(rc));
    t.precn = 0;
  }
}

// Ends whatever is open and writes the next header. A repeated block code gives false, yet its
// header is still written; codes of save frames are not compared. A blank name writes no header
// but still closes an open save frame.
bool pdata_(std::string_view name) {
  auto& t = tbx();
  if (t.nploop != 0) eoloop();
  if (t.ptextopen) eotext();
  if (t.psaveopen) {
    t.pcol = -1;
    if (t.pposval != 0) {
      t.pcol = t.prelen + 1;
      putstr(" ");
      t.pcol = t.prelen + t.pposval;
      t.pposval = 0;
    }
    putstr("save_");
    t.psaveopen = false;
  }
  bool result = true;
  std::string header;
  if (t.globo) {
    header = "global_";
  } else {
    if (blank(name)) return true;
    if (!t.saveo) {
      const std::string key = lower48(name);  // block codes are not case-sensitive
      for (int i = 1; i <= std::min(t.npblocks, MAXPBLOCKS); ++i)
        if (t.pblocks[i] == key) result = false;
      if (result) {
        ++t.npblocks;
        if (t.npblocks <= MAXPBLOCKS) t.pblocks[t.npblocks] = key;
      }
    }
    header = (t.saveo ? "save_" : "data_") + rtrim(name);
    header = header.substr(0, std::min<std::size_t>(header.size(), MAXBUF));
  }
  t.psaveopen = t.globo ? false : t.saveo;
  t.pcol = -1;
  if (t.pposnam > 0) {
    t.pcol = t.prelen + 1;
    putstr(" ");
    t.pcol = t.prelen + t.pposnam;
    t.pposnam = 0;
  }
  putstr(header);
  t.pcol = t.prelen;
  return result;
}

// Chooses the simplest form that can hold the value: bare, then single quotes, then double quotes,
// then a text field. pquote can ask for a later form at once. The result tells only whether the
// dictionary check, if one was made, found the name.
bool pchar_(std::string_view name, std::string_view value) {
  auto& t = tbx();
  const ItemCheck c = item_start(name, "char", true);
  const std::string v = fit(value, MAXBUF);
  int n = 1;
  for (int i = MAXBUF; i >= 1; --i)
    if (v[i - 1] != ' ') {
      n = i;
      break;
    }
  // A requested field widens the value with blanks: pposval 20 and pposend 29 give at least 10
  // characters, and such blanks then call for quotes.
  if (t.pposval != 0 && t.pposval <= t.pposend) n = std::max(n, t.pposend - t.pposval + 1);
  const std::string vv = v.substr(0, n);
  const bool nullToken = vv.size() == 3 && (vv[0] == '\'' || vv[0] == '"') && (vv[1] == '.' || vv[1] == '?') && vv[2] == vv[0];
  bool bare = t.pquote == ' ' && (nullToken || !needs_quotes(vv));
  std::string out;
  bool quoted = false, textField = false;
  if (bare) {
    out = vv;
  } else if (t.pquote == ';') {
    textField = true;
  } else if (blank(vv) && t.nblanko) {
    out = ".";
    bare = true;
  } else {
    char q = 0;
    if (vv.size() == 1) {
      q = t.pquote == '"' ? '"' : '\'';
    } else if (t.pquote == '"') {
      if (contains_quote_blank(vv, '"'))
        textField = true;
      else
        q = '"';
    } else if (!contains_quote_blank(vv, '\'')) {
      q = '\'';
    } else if (!contains_quote_blank(vv, '"')) {
      q = '"';
    } else {
      textField = true;
    }
    if (q) {
      out = std::string(1, q) + vv + q;
      t.pquote = q;
      quoted = true;
    }
  }
  if (textField) {
    t.pcol = -1;
    // ptextopen is on for the opening line only, so putstr keeps that line out of the loop count
    // and counts the field by its semicolon.
    t.ptextopen = true;
    putstr("; " + vv);
    t.ptextopen = false;
    t.pcol = -1;
    putstr(";");
    t.pcol = t.prelen;
    putstr(" ");
    warn(" Converted pchar_ output to text for: " + vv);
  } else {
    if (t.pposval != 0) t.pcol = t.prelen + t.pposval - (quoted ? 1 : 0);
    putstr(out);
  }
  const bool typeNote = bare && vv != "." && vv != "?";
  notes(c, typeNote);
  t.pposnam = t.pposval = t.pposdec = t.pposend = 0;
  t.pquote = ' ';
  return c.found;
}

// Adds one line to a text field. The first call for a name opens the field and further calls with
// the same name append to it. It stays open until a call with a different name, or another output
// routine, closes it through eotext.
bool ptext_(std::string_view name, std::string_view line) {
  auto& t = tbx();
  const int n = lastnb(line);
  const std::string ln = fit(line, std::max<std::size_t>(n, 1)).substr(0, n);
  if (t.ploophdr) {
    t.ploopv = 0;
    t.ploophdr = false;
  }
  const std::string key = rtrim(name.substr(0, std::min<std::size_t>(name.size(), NAMELEN)));
  auto clear_positions = [&] { t.pposnam = t.pposval = t.pposdec = t.pposend = 0; };
  if (t.ptextopen && key == t.ptextname) {
    t.pcol = -1;
    putstr(ln);
    t.pcol = -1;
    clear_positions();
    return true;
  }
  if (t.ptextopen) eotext();
  ItemCheck c;
  if (!blank(name)) {
    c = item_start(name, "char", false);
    notes(c, true);
  }
  t.ptextopen = true;
  t.ptextname = key;
  t.pcol = -1;
  // A leading blank gives way to the semicolon, so " abc" becomes ";abc". Otherwise the semicolon
  // stands alone and the text starts on the next line.
  if (n == 1 || ln[0] != ' ') {
    putstr(";");
    if (!blank(ln)) {
      t.pcol = -1;
      putstr(ln);
      t.pcol = -1;
      clear_positions();
    }
  } else {
    putstr(";" + ln.substr(1));
    t.pcol = -1;
  }
  return c.found;
}

// Called once for each column name. The first call writes loop_, and each name adds 1 to nploop.
// ploophdr stays on until the first value, which tells a further name of this header from the
// start of another loop. A blank first name writes loop_ alone, held as nploop = -1 until a name
// comes.
bool ploop_(std::string_view name) {
  auto& t = tbx();
  if (t.ptextopen) eotext();
  if (!t.ploophdr) eoloop();
  const std::string base = rtrim(name.substr(0, std::min<std::size_t>(name.size(), NAMELEN)));
  const bool indent = t.tabl && t.pposnam == 0;
  ItemCheck c;
  std::string written = base;
  if (!blank(name) && t.dvalid) {
    dcheck(name, "", c.found, c.typeok);
    if (t.aliaso && c.found) written = t.dict[t.dict[t.dcheckIndex].root].spell;
  }
  const std::string entry = (indent ? "    " + written : written).substr(0, NAMELEN);
  if (t.nploop == 0) {
    t.ploophdr = true;
    t.pcol = -1;
    if (t.pposval != 0) {
      t.pcol = t.prelen + 1;
      putstr(" ");
      t.pcol = t.prelen + t.pposval;
    } else if (t.pposnam != 0) {
      t.pcol = t.prelen + 1;
      putstr(" ");
      t.pcol = t.prelen + t.pposnam + 1;
    }
    putstr("loop_");
    t.pcol = -1;
    if (blank(name)) {
      t.nploop = -1;
      return true;
    }
  }
  if (blank(name)) return true;
  if (t.pposnam != 0) t.pcol = t.prelen + t.pposnam;
  putstr(entry);
  if (!c.found) {
    if (!t.tabl) t.pcol = t.prelen + 57;
    putstr("#< not in dictionary");
  }
  t.pcol = t.prelen + 1;
  t.nploop = std::max(t.nploop, 0) + 1;
  return c.found;
}

void eoloop() {
  auto& t = tbx();
  if (t.nploop == 0) return;
  if (t.nploop == -1) {
    putstr("_DUMMY");
    t.nploop = 1;
    t.ploopv = 0;
    warn(" Missing: missing loop_ name set as _DUMMY");
  }
  if (t.ploophdr) {
    // Cleared before the padding, since putstr counts nothing as a value while the header is open.
    // A header without values then receives one full packet of DUMMY.
    t.ploophdr = false;
    t.ploopv = 0;
  }
  if (t.ploopv != t.nploop) {
    for (int v = t.ploopv + 1; v <= t.nploop; ++v) putstr("DUMMY");
    warn(" Missing: missing loop_ items set as DUMMY");
  }
  t.nploop = 0;
  t.ploopv = 0;
}

void eotext() {
  auto& t = tbx();
  if (!t.ptextopen) {
    warn(" Out-of-sequence call to end text block");
    return;
  }
  t.ptextopen = false;
  t.pcol = -1;
  putstr(";");
  putstr(NUL);
}

bool pcmnt_(std::string_view text) {
  auto& t = tbx();
  if (t.ptextopen) eotext();
  if (t.pposnam != 0) t.pcol = t.prelen + t.pposnam;
  const bool isTab = text == "\t" && !t.ptabx;
  if (blank(text)) {
    t.pcol = -1;
    putstr(" ");
    putstr(NUL);
  } else if (text == NUL || isTab) {
    putstr(text);
  } else {
    std::string c = "#" + std::string(text);
    putstr(c.substr(0, std::min<std::size_t>(c.size(), MAXBUF)));
    // Ends the line, or the next string could become part of the comment.
    putstr(NUL);
  }
  t.pposnam = 0;
  if (!isTab) t.pcol = t.prelen + 1;
  return true;
}

bool prefx_(std::string_view text, int length) {
  auto& t = tbx();
  const int L = line_length(t);
  bool flushed = false;
  // A line already begun was composed with the old prefix width, so it is written out before the
  // width changes.
  if (length != t.prelen && t.plast > 0) {
    t.pcol = -1;
    putstr(" ");
    flushed = true;
  }
  if (length <= 0) {
    t.prefix.assign(MAXBUF, ' ');
    if (t.pcol > t.prelen) t.pcol -= t.prelen;
    t.prelen = 0;
    if (flushed) reset_line(t);
    return true;
  }
  int len = length;
  if (len > L) {
    warn(" Prefix string truncated");
    len = L;
  }
  t.prefix = fit(text, MAXBUF);
  if (t.pcol > t.prelen) t.pcol += len - t.prelen;
  if (flushed || t.plast <= t.prelen)
    t.pline = fit(t.prefix.substr(0, len), MAXBUF);
  else
    t.pline.replace(0, len, t.prefix.substr(0, len));
  t.prelen = len;
  if (L - t.prelen <= 47) warn(" Output prefix may force line overflow");
  return true;
}

}  // namespace vq::cif
