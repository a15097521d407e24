// Item access: values of the indexed block by name, in any order, with loops
// read packet by packet, comments, name listing and bookmarks.
#include <algorithm>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/state.hpp"

namespace vq::cif {

using namespace detail;

namespace {

// Moves the reading position to just after column `col` of line `line`.
void goto_position(int line, int col) {
  auto& t = tbx();
  read_line(line);
  t.charpos = col;
}

// Reads the next packet of loop `l` from the position where the last one ended.
bool read_packet(int l) {
  auto& t = tbx();
  const LoopInfo& L = t.loops[l];
  goto_position(t.pktEndLine, t.pktEndCol);
  const int n = static_cast<int>(L.names.size()) - 1;
  for (int pos = 1; pos <= n; ++pos) {
    getstr();
    if (t.type == "fini") {
      err(" Unexpected end of data");
      return false;
    }
    t.pktLine[pos] = t.curline;
    t.pktLen[pos] = t.long_;
    // A text field is recorded by its opening line alone: column 1 and the full line length. The
    // lines after it are then read up to the closing semicolon, so that the next value is looked
    // for behind that semicolon and not inside the field.
    if (t.type == "text") {
      t.pktCol[pos] = 1;
      t.pktRaw[pos] = 1;
      t.pktLen[pos] = t.linelen;
      for (;;) {
        std::string flag;
        getlin(flag);
        if (flag == "fini") {
          err(" Unexpected end of data");
          return false;
        }
        if (t.buffer[0] == ';') {
          t.charpos = 2;
          break;
        }
      }
    } else {
      // pktCol is the first character of the value and pktRaw the start of the token as written:
      // for 'abc' with its quote in column 10 they are 11 and 10. bkmrk_ needs the second, so that
      // reading again starts at the quote.
      t.pktCol[pos] = t.tokpos;
      t.pktRaw[pos] = t.tokpos - (t.quote != ' ' ? 1 : 0);
    }
  }
  t.pktEndLine = t.curline;
  t.pktEndCol = t.charpos;
  ++t.pktcount;
  // After the last packet loop is false while pktcount and the packet arrays stay as they are, so
  // the other columns of that packet can still be fetched. Asking again for a column already taken
  // makes getitm start the loop from its first packet.
  if (t.pktcount >= L.npackets) t.loop = false;
  return true;
}

void start_loop(int l) {
  auto& t = tbx();
  t.loop = true;
  t.curloop = l;
  t.pktcount = 0;
  for (int idx : t.loops[l].names)
    if (idx > 0) t.entries[idx].packetsRead = 0;
  t.pktEndLine = t.loops[l].firstLine;
  t.pktEndCol = t.loops[l].firstCol;
}

void set_null(bool blankText) {
  auto& t = tbx();
  t.type = "null";
  t.dictype = "null";
  t.diccat = "(none)";
  if (blankText) {
    t.tagname.clear();
    t.strg.clear();
  }
  t.long_ = 1;
}

}  // namespace

namespace detail {

// Looks the name up in the block and, failing that, in the dictionary, where an alias leads to its
// root name. A loop column reads on only if it was already taken from the current packet: with
// columns a and b, asking a, b, a gives a and b of packet 1 and then a of packet 2, because
// packetsRead of a has caught up with pktcount.
void getitm(std::string_view name) {
  auto& t = tbx();
  t.lastname = lower48(name);
  t.posnam = t.posval = t.posdec = t.posend = 0;
  t.quote = ' ';
  t.itemfound = false;
  if (name.empty() || name[0] != '_') {
    set_null(true);
    t.dicname = std::string(name);
    return;
  }
  int idx = hash_find(t.lastname, t.names);
  if (idx == 0) {
    const int k = t.dreading ? 0 : dict_lookup(t.lastname);
    if (k == 0) {
      set_null(false);
      t.dicname = std::string(name);
      return;
    }
    const DictEntry& d = t.dict[k];
    t.dictype = d.typecode;
    t.diccat = d.cat > 0 ? t.dcats.names[d.cat] : "(none)";
    t.dicname = d.root != k ? t.dict[d.root].spell : std::string(name);
    if (d.root != k) idx = hash_find(t.dnames.names[d.root], t.names);
    // The dictionary knows the item but the block lacks it. dictype, diccat and dicname stay
    // filled although itemfound is false.
    if (idx == 0) {
      t.type = "null";
      t.tagname.clear();
      t.strg.clear();
      t.long_ = 1;
      return;
    }
  }
  t.foundidx = idx;
  t.itemfound = true;
  BlockName& e = t.entries[idx];
  t.tagname = e.written;
  t.posnam = t.tabx ? e.nameExpCol : e.nameCol;

  int line = 0, col = 0, len = 0;
  if (e.loop == 0) {
    t.loop = false;
    t.pktcount = 0;
    t.curloop = 0;
    line = e.valLine;
    col = e.valCol + 1;
    len = e.valLen;
    read_line(line);
  } else {
    const int l = e.loop;
    if (l == t.curloop && e.packetsRead < t.pktcount) {
      // the current packet holds the value
    } else {
      if (l != t.curloop || !t.loop) start_loop(l);
      if (!read_packet(l)) return;
    }
    e.packetsRead = t.pktcount;
    line = t.pktLine[e.loopPos];
    col = t.pktCol[e.loopPos];
    len = t.pktLen[e.loopPos];
    read_line(line);
  }
  t.itemcol = col;
  t.type = e.type;
  t.dictype = e.dictType;
  t.diccat = e.cat != 0 ? category_name(e.cat) : "(none)";
  t.dicname = e.dict > 0 ? t.dict[t.dict[e.dict].root].spell : e.written;
  t.long_ = len;
  t.strg = col >= 1 && col <= MAXBUF ? t.buffer.substr(col - 1, std::min(len, MAXBUF - col + 1)) : std::string();
  t.posval = t.tabx ? expanded_column(t.buffer, col) : col;
  t.posend = t.posval + t.long_ - 1;
  const char before = at(t.buffer, col - 1);
  // A character directly before the value that is no blank or tab is its opening quote. For 'abc'
  // with the quote in column 10, col is 11 and len 3, so charpos becomes 15, just past the closing
  // quote in column 14.
  t.quote = (before != ' ' && before != TAB && col > 1) ? before : ' ';
  t.charpos = col + len + (t.quote != ' ' ? 1 : 0);

  // The type is stored once per item, but the packets of a loop can mix text fields and plain
  // values, so it is corrected from the line at hand before it is used.
  if (t.type == "char" && col == 1 && t.buffer[0] == ';') t.type = "text";
  if (t.type == "text" && t.buffer[0] != ';') t.type = "char";
  if (t.type == "text" && !t.strg.empty()) t.strg[0] = ' ';
  if (t.type == "numb") {
    ctonum();
    if (t.posdec > 0) t.posdec = t.posdec + t.posval - 1;
  }
  if (t.type == "char" && t.nblank && t.strg.find_first_not_of(" \t") == std::string::npos) t.type = "null";
  // Only the bare ? and . mean null here; in quotes they stay character values.
  if (t.quote == ' ' && t.long_ == 1 && (t.strg == "?" || t.strg == ".")) t.type = "null";
}

}  // namespace detail

// Looks an item up without consuming it: tested makes a following char_ or numd_ for the same name
// use the value found here, where a second lookup would move a loop on to its next packet.
// Repeating the test does not move it either.
bool test_(std::string_view name) {
  auto& t = tbx();
  const bool again = t.tested && lower48(name) == t.lastname;
  t.tested = true;
  if (!again) getitm(name);
  if (t.lstop) return false;
  t.list = t.curloop;
  return t.type != "null";
}

namespace {

// Delivers the located value (or text line) into `text` and sets the result.
bool deliver(std::string& text) {
  auto& t = tbx();
  if (t.tabx) {
    detab();
    const int c0 = expanded_column(t.buffer, t.itemcol);
    const int c1 = std::min(expanded_column(t.buffer, t.itemcol + std::max(t.long_, 1) - 1), MAXBUF);
    text = c0 <= MAXBUF ? t.tabbuf.substr(c0 - 1, std::max(c1 - c0 + 1, 0)) : std::string();
    if (t.long_ == 0) text.clear();
    t.long_ = static_cast<int>(text.size());
    if (t.itemcol == 1 && t.buffer[0] == ';' && !text.empty()) text[0] = ' ';
  } else {
    text = t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
  }
  if (t.type == "char") return true;
  if (t.type == "text") {
    // Look at the next line: a semicolon closes the field.
    std::string flag;
    getlin(flag);
    if (flag == "fini" || t.buffer[0] == ';') {
      t.charpos = 2;
      t.text = false;
    } else {
      // More lines follow. The line just looked at is given back, and the text flag tells char_ to
      // go on with it when it is next called with the same name.
      t.text = true;
      t.curline -= 1;  // delivered by the next call
    }
    return true;
  }
  return false;
}

}  // namespace

// Serves three cases: the value a test_ has just located, the next line of a text field begun by
// an earlier call, and a fresh lookup. A long field is read by repeating the call while the
// toolbox's text flag is true; a lookup of another name in between loses the place.
bool char_(std::string_view name, std::string& text) {
  auto& t = tbx();
  const std::string lname = lower48(name);
  bool result = false;
  if (t.tested && lname == t.lastname) {
    if (t.lstop) {
      t.tested = false;
      return false;
    }
    if (t.type == "null") {
      t.strg.clear();
      t.long_ = 0;
      t.tested = false;
      return false;
    }
    result = deliver(text);
  } else if (!t.tested && t.text && lname == t.lastname) {
    text.clear();
    t.text = false;
    t.long_ = 0;
    std::string flag;
    getlin(flag);
    if (flag == "fini" || t.buffer[0] == ';') {
      if (flag != "fini") t.charpos = 2;
      t.tested = false;
      return false;
    }
    t.strg = t.buffer.substr(0, t.linelen);
    t.long_ = t.linelen;
    t.quote = ' ';
    t.itemcol = 1;
    t.type = "text";
    result = deliver(text);
  } else {
    getitm(name);
    if (t.lstop) {
      t.tested = false;
      return false;
    }
    if (t.type == "null") {
      t.strg.clear();
      t.long_ = 0;
      t.tested = false;
      return false;
    }
    result = deliver(text);
  }
  t.tested = false;
  return result;
}

bool numd_(std::string_view name, double& value, double& su) {
  auto& t = tbx();
  if (!(t.tested && lower48(name) == t.lastname)) getitm(name);
  t.tested = false;
  if (t.lstop) return false;
  if (t.type != "numb") return false;
  value = t.numval;
  // A negative numsu leaves su as the caller set it, so a default can be passed in.
  if (t.numsu >= 0) su = t.numsu;
  return true;
}

bool numb_(std::string_view name, float& value, float& su) {
  double v = value, s = su;
  const bool ok = numd_(name, v, s);
  if (ok) {
    value = static_cast<float>(v);
    su = static_cast<float>(s);
  }
  return ok;
}

// Moves the reading position: "head" goes to the start of the block, a blank name takes the next
// token of the wanted type, and a given name goes to the item, its value or its loop_. A failed
// search restores the position saved on entry.
bool find_(std::string_view name, std::string_view type, std::string& text) {
  auto& t = tbx();
  text.clear();
  t.long_ = 0;
  const Position entry = save_position();
  const std::string ty = fit(type, 4);
  if (ty == "head") {
    t.lastline = std::min(t.recend, t.nlines);
    t.curline = std::max(t.recbeg - 1, 0);
    std::string flag;
    getlin(flag);
    if (flag != "fini") t.lastline = std::max(t.recbeg - 1, 0);
    t.save = false;
    t.recn = t.curline;
    return true;
  }
  // lastnb gives 1 both for a blank name and for a name of one character, hence the look at the
  // first character.
  if (lastnb(name) == 1 && (name.empty() || name[0] == ' ' || name[0] == TAB)) {
    for (;;) {
      getstr();
      const std::string k = t.type;
      // With a type given, the search stops at the next data, save or global header; with a blank
      // type the header is itself the token returned.
      if (k == "fini" || (ty != "    " && (k == "data" || k == "save" || k == "glob"))) {
        restore_position(entry);
        return false;
      }
      const bool isValue = k == "numb" || k == "char" || k == "text" || k == "null";
      if (ty == "    " || (ty == "name" && k == "name") || (ty == "valu" && isValue)) {
        text = t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
        const int col = t.tabx ? expanded_column(t.buffer, t.tokpos) : t.tokpos;
        if (k == "name")
          t.posnam = col;
        else
          t.posval = col;
        t.recn = t.curline;
        return true;
      }
    }
  }
  t.tested = false;
  getitm(name);
  if (t.lstop || !t.itemfound) {
    restore_position(entry);
    return false;
  }
  const BlockName& e = t.entries[t.foundidx];
  if (ty == "valu") {
    t.list = t.curloop;
    text = t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
  } else if (ty == "name" || e.loop == 0) {
    goto_position(e.nameLine, e.nameCol - 1);
    getstr();
    text = t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
    t.posnam = t.tabx ? e.nameExpCol : e.nameCol;
  } else if (ty == "    ") {
    const LoopInfo& L = t.loops[e.loop];
    goto_position(L.line, L.col - 1);
    getstr();
    text = "loop_";
    t.posval = t.tabx ? L.expCol : L.col;
  } else {
    err(" Call to find_ with invalid arguments");
    restore_position(entry);
    return false;
  }
  t.recn = t.curline;
  return true;
}

// The cursor is foundidx, shared with getitm and bkmrk_: a successful lookup moves the listing,
// and the next call gives the name stored after the item found.
bool name_(std::string& text) {
  auto& t = tbx();
  ++t.foundidx;
  if (t.foundidx <= t.names.count) {
    text = t.entries[t.foundidx].written;
    return true;
  }
  text.clear();
  return false;
}

// Gives the next piece of comment or white space: a NUL for a line end, a blank for an empty rest
// of line, a tab when tabs are not expanded, or the comment without its #. Any other token is left
// unread and the result is false. lastline is widened to nlines meanwhile, and each return goes
// through done, which puts it back.
bool cmnt_(std::string& text) {
  auto& t = tbx();
  const int savedLast = t.lastline;
  const Position entry = save_position();
  t.lastline = t.nlines;
  text.clear();
  t.long_ = 0;
  auto done = [&](bool r) {
    t.lastline = savedLast;
    return r;
  };
  if (t.charpos > t.linelen) {
    std::string flag;
    getlin(flag);
    if (flag == "fini") {
      text = "fini";
      t.long_ = 4;
      t.charpos = 256;
      return done(false);
    }
    text = std::string(1, '\0');
    t.long_ = 1;
    t.posnam = 0;
    t.charpos = 1;
    return done(true);
  }
  int p = std::max(t.charpos, 1);
  for (; p <= t.linelen; ++p) {
    const char c = at(t.buffer, p);
    if (c == ' ') continue;
    if (c == TAB) {
      if (t.tabx) continue;
      text = "\t";
      t.long_ = 1;
      t.posnam = p;
      t.charpos = p + 1;
      return done(true);
    }
    break;
  }
  if (p > t.linelen) {
    text = " ";
    t.long_ = 1;
    t.charpos = t.linelen + 1;
    return done(true);
  }
  if (at(t.buffer, p) == '#') {
    if (t.tabx) {
      detab();
      const int c = expanded_column(t.buffer, p);
      const int end = lastnb(t.tabbuf);
      text = end > c ? t.tabbuf.substr(c, end - c) : std::string();
      t.posnam = c;
    } else {
      text = t.linelen > p ? t.buffer.substr(p, t.linelen - p) : std::string();
      t.posnam = p;
    }
    t.long_ = static_cast<int>(text.size());
    if (text.empty()) {
      text = " ";
      t.long_ = 1;
    }
    t.charpos = t.linelen + 1;
    return done(true);
  }
  restore_position(entry);
  return done(false);
}

// A mark of 0 asks for a new bookmark and receives its slot number; a mark in use returns to its
// place and is then given up, so each one serves once.
bool bkmrk_(int& mark) {
  auto& t = tbx();
  if (mark == 0) {
    int k = 0;
    for (int i = 1; i <= MAXBOOK; ++i)
      if (t.books[i].name == -1) {
        k = i;
        break;
      }
    if (k == 0) {
      warn(" More than MAXBOOK bookmarks requested");
      return false;
    }
    Bookmark b{t.foundidx, t.curline, t.charpos, 0};
    if (t.foundidx > 0 && t.foundidx <= t.names.count) {
      const BlockName& e = t.entries[t.foundidx];
      b.line = e.nameLine;
      b.col = e.nameCol - 1;
      if (e.loop > 0 && e.loop == t.curloop && t.pktcount >= 1) {
        b.line = t.pktLine[1];
        b.col = std::max(t.pktRaw[1] - 1, 0);
        b.packets = t.pktcount;
      }
    }
    t.books[k] = b;
    mark = k;
    return true;
  }
  if (mark < 1 || mark > MAXBOOK || t.books[mark].name == -1) return false;
  const Bookmark b = t.books[mark];
  t.pktcount = b.packets;
  t.loop = false;
  t.curloop = -1;
  t.tested = false;
  t.foundidx = b.name;
  int line = b.line, col = b.col;
  // The state is set to just before the marked packet. For a mark in packet 3, pktcount and each
  // packetsRead become 2, so the next lookup of a column finds nothing pending and reads packet 3
  // again. For packet 1 the count is 0 and curloop stays -1, which makes getitm start the loop
  // afresh.
  if (b.name > 0 && b.name <= t.names.count && t.entries[b.name].loop > 0 && b.packets != 0) {
    const int l = t.entries[b.name].loop;
    t.pktcount = b.packets - 1;
    t.pktEndLine = b.line;
    t.pktEndCol = b.col;
    for (int idx : t.loops[l].names)
      if (idx > 0) t.entries[idx].packetsRead = t.pktcount;
    if (t.pktcount > 0) {
      t.loop = true;
      t.curloop = l;
    }
  }
  goto_position(line, col);
  t.books[mark] = Bookmark{};
  mark = 0;
  return true;
}

}  // namespace vq::cif
