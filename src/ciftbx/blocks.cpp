// Data blocks: selecting a data block, save frame or global block, and the
// index of every data name in it (position of name and value, loop, type,
// category and dictionary entry).
#include <algorithm>
#include <set>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/state.hpp"

namespace vq::cif {

using namespace detail;

namespace detail {

Position save_position() {
  const auto& t = tbx();
  return {t.buffer, t.curline, t.lastline, t.bufline, t.linelen, t.charpos, t.recn};
}

void restore_position(const Position& p) {
  auto& t = tbx();
  t.buffer = p.buffer;
  t.curline = p.curline;
  t.lastline = p.lastline;
  t.bufline = p.bufline;
  t.linelen = p.linelen;
  t.charpos = p.charpos;
  t.recn = p.recn;
}

std::string category_name(int cat) {
  const auto& t = tbx();
  if (cat > 0 && cat <= t.dcats.count) return t.dcats.names[cat];
  if (cat < 0 && -cat <= t.cats.count) return t.cats.names[-cat];
  return {};
}

int dict_lookup(std::string_view lname) {
  const auto& t = tbx();
  if (t.dnames.count == 0) return 0;
  return hash_find(lname, t.dnames);
}

}  // namespace detail

namespace {

// Skips the lines of a text field up to its closing semicolon line.  False at
// the end of the file.
bool skip_text_field() {
  auto& t = tbx();
  for (;;) {
    std::string flag;
    getlin(flag);
    if (flag == "fini") return false;
    if (t.buffer[0] == ';') {
      t.charpos = 2;
      return true;
    }
  }
}

bool is_value(const std::string& ty) { return ty == "numb" || ty == "char" || ty == "text" || ty == "null"; }

// Column just before the token just read, counting its opening quote.
int column_before_token() {
  const auto& t = tbx();
  if (t.type == "text") return 0;
  return t.tokpos - 1 - (t.quote != ' ' ? 1 : 0);
}

void free_bookmarks(Toolbox& t) {
  for (auto& b : t.books) b = Bookmark{};
}

// Category checks at the end of a block: every key of a category used in the
// block should be given.
void check_category_keys(Toolbox& t) {
  std::set<int> present;  // alias-group roots of the names given
  for (int i = 1; i <= t.names.count; ++i)
    if (t.entries[i].dict > 0) present.insert(t.dict[t.entries[i].dict].root);
  for (int i = 1; i <= t.names.count; ++i) {
    const int cat = t.entries[i].cat;
    if (cat <= 0) continue;
    for (int k = t.catkey1[cat]; k != 0; k = t.dict[k].nextkey) {
      const int root = t.dict[k].root;
      if (present.count(root)) continue;
      warn(" Category key " + t.dict[k].spell + " not given for " + t.dcats.names[cat]);
      present.insert(root);
    }
  }
}

}  // namespace

namespace {

enum class Search { found, none, error };

// A data block header met while blocks are looked for: a name met before
// on another line is a block given twice.
void note_header(Toolbox& t, const std::string& written, int line) {
  const std::string key = lower48(written);
  for (const auto& [name, at] : t.headers) {
    if (name != key) continue;
    if (at == line) return;
    for (const Repeat& r : t.repeated_blocks)
      if (r.line == line) return;
    t.repeated_blocks.push_back({rtrim(written), at, line});
    return;
  }
  t.headers.emplace_back(key, line);
}

// First phase of data_: finds the next block, or the one called `want`.  On
// success the reading position is just after its header.
Search select_block(Toolbox& t, const std::string& want) {
  bool closedSave = false;
  for (;;) {
    getstr();
    const std::string ty = t.type;
    if (ty == "fini") return Search::none;
    if (ty == "text") {
      if (!skip_text_field()) return Search::none;
      continue;
    }
    if (ty == "save") {
      if (t.long_ == 5) {
        if (!t.save) {
          err(" Save frame terminator found out of context ");
          return Search::error;
        }
        t.save = false;
        closedSave = true;
        continue;
      }
      if (t.save) {
        err(" Prior save frame not terminated ");
        return Search::error;
      }
      t.save = true;
      if (want.empty() || lower48(t.strg.substr(5)) == want) break;
      continue;
    }
    if (ty == "glob") {
      if (!want.empty()) continue;
      t.glob = true;
      break;
    }
    if (ty == "name" || ty == "loop") {
      if (!want.empty()) continue;
      // Items before any header: the block starts here, without a name.
      t.bloc.clear();
      if (!closedSave) warn(" Data block header missing ");
      if (!closedSave && !t.dreading && t.headers.empty() && t.headerless == 0) t.headerless = t.curline;
      t.charpos = column_before_token();  // read this token again
      return Search::found;
    }
    if (ty == "data") {
      if (!t.dreading) note_header(t, t.strg.substr(5), t.curline);
      if (want.empty() || lower48(t.strg.substr(5)) == want) break;
      continue;
    }
  }
  t.bloc = t.type == "glob" ? std::string() : t.strg.substr(5, std::min<std::size_t>(NAMELEN, t.strg.size() - 5));
  t.posnam = t.tabx ? expanded_column(t.buffer, t.tokpos) : t.tokpos;
  return Search::found;
}

// Second phase of data_: the index of the block's names, token by token.
// Every handler returns false after recording an error.
struct Indexer {
  Toolbox& t;
  bool dictsLoaded = t.dnames.count > 0;
  bool useDict = dictsLoaded && !t.dreading && t.dvalid;
  enum Prev { None, Name, Value, Loop } prev = None;
  bool inHeader = false;  // names of a loop header are being read
  int curLoop = 0;        // loop whose values are being read
  int single = 0;         // last name outside loops
  bool skipValue = false; // the value of a duplicate name

  bool illegal() {
    err(" Illegal tag/value construction");
    return false;
  }

  bool end_loop() {
    if (curLoop == 0) return true;
    LoopInfo& L = t.loops[curLoop];
    const int n = static_cast<int>(L.names.size()) - 1;
    if (n > 0 && L.nvalues % n != 0) {
      err(" Item miscount in loop");
      return false;
    }
    L.npackets = n > 0 ? L.nvalues / n : 0;
    curLoop = 0;
    inHeader = false;
    t.loop = false;
    return true;
  }

  bool add_to_header(int idx) {
    LoopInfo& L = t.loops[curLoop];
    if (static_cast<int>(L.names.size()) > NUMITEM) {
      err(" Items per loop packet > NUMITEM");
      return false;
    }
    L.names.push_back(idx);
    return true;
  }

  // Category of a name the dictionary gave none: from the name itself.
  bool categorize(BlockName& e, const std::string& lname) {
    std::string cat;
    int len = 0;
    excat(lname, cat, len);
    if (cat.empty() || cat.size() + 1 >= lname.size()) {
      if (t.dcats.count > 0 && t.dvalid && !t.dreading) warn(" No category defined for " + fit(lname, NAMELEN));
      return true;
    }
    if (const int known = t.dcats.count > 0 ? hash_find(cat, t.dcats) : 0; known > 0) {
      e.cat = known;
      return true;
    }
    const int before = t.cats.count;
    const int ci = hash_store(cat, t.cats);
    if (ci == 0) {
      err(" Number of categories > NUMBLOCK ");
      return false;
    }
    if (ci > before && t.dcats.count > 0 && t.dvalid && t.dcatck && !t.dreading)
      warn(" Category " + cat + " first implicitly defined in cif ");
    e.cat = -ci;
    return true;
  }

  bool name() {
    if (prev == Name && !inHeader) return illegal();
    if (!inHeader && !end_loop()) return false;
    std::string lname = lower48(t.strg);
    const std::string written = lname;
    int dk = 0;
    if (dictsLoaded && !t.dreading) {
      dk = dict_lookup(lname);
      if (dk > 0 && t.alias && t.dict[dk].root != dk) {  // an alias is indexed under its preferred name
        dk = t.dict[dk].root;
        lname = t.dnames.names[dk];
      }
    }
    const int before = t.names.count;
    const int idx = hash_store(lname, t.names);
    if (idx == 0) {
      err(" Number of data names > NUMBLOCK");
      return false;
    }
    prev = Name;
    if (idx <= before) {
      warn(" Duplicate data item " + lname);
      // Only the name itself given twice: an alias beside its preferred
      // name is the dictionary's business.
      if (!t.dreading && written == lname)
        t.repeated_items.push_back({rtrim(t.strg.substr(0, std::min<std::size_t>(NAMELEN, t.strg.size()))),
                                    t.entries[idx].nameLine, t.curline});
      if (inHeader) return add_to_header(0);  // its column is read but not indexed
      skipValue = true;
      return true;
    }
    BlockName& e = t.entries[idx];
    e = BlockName{};
    e.written = t.strg.substr(0, std::min<std::size_t>(NAMELEN, t.strg.size()));
    e.type = "    ";
    e.nameLine = t.curline;
    e.nameCol = t.tokpos;
    e.nameExpCol = expanded_column(t.buffer, t.tokpos);
    if (useDict) {
      if (dk == 0) {
        warn(" Data name " + lname + " not in dictionary!");
      } else {
        const DictEntry& d = t.dict[dk];
        e.dict = dk;
        e.written = d.spell;
        e.cat = d.cat;
        e.dictType = d.typecode;
        e.type = fit(d.typ, 4);
        if (e.type == "numb") e.type = "test";  // values are tested as numbers until the block ends
      }
    }
    if (e.cat == 0 && !categorize(e, lname)) return false;
    if (!inHeader) {
      single = idx;
      return true;
    }
    const LoopInfo& L = t.loops[curLoop];
    const int prevName = L.names.size() > 1 ? L.names.back() : 0;
    if (!add_to_header(idx)) return false;
    e.loop = curLoop;
    e.loopPos = static_cast<int>(t.loops[curLoop].names.size()) - 1;
    if (prevName > 0 && t.entries[prevName].cat != e.cat && t.dcatck && !t.dreading)
      warn(" Heterogeneous categories in loop " + category_name(e.cat) + " vs " +
           category_name(t.entries[prevName].cat));
    single = 0;
    return true;
  }

  bool loop() {
    if (prev == Name && !inHeader) return illegal();
    if (!end_loop()) return false;
    if (++t.nloop > NUMLOOP) {
      err(" Number of loop_s > NUMLOOP");
      return false;
    }
    LoopInfo& L = t.loops[t.nloop];
    L = LoopInfo{};
    L.names.assign(1, 0);
    L.line = t.curline;
    L.col = t.tokpos;
    L.expCol = expanded_column(t.buffer, t.tokpos);
    curLoop = t.nloop;
    inHeader = true;
    t.loop = true;
    prev = Loop;
    return true;
  }

  bool value(const std::string& ty) {
    if (prev == Loop || prev == None || (prev == Value && curLoop == 0)) return illegal();
    int idx = 0;
    if (curLoop > 0) {
      LoopInfo& L = t.loops[curLoop];
      const int n = static_cast<int>(L.names.size()) - 1;
      if (L.nvalues == 0) {
        L.firstLine = t.curline;
        L.firstCol = column_before_token();
      }
      idx = L.names[L.nvalues % n + 1];
      ++L.nvalues;
      inHeader = false;
      if (idx > 0) {
        BlockName& e = t.entries[idx];
        if (!e.hasValue) {
          e.valLine = L.firstLine;
          e.valCol = L.firstCol;
          if (e.type == "    ") e.type = ty;
        } else if (e.type == "null") {
          e.type = ty;
        } else if (e.type == "numb" && (ty == "char" || ty == "text")) {
          e.type = "char";
        }
        e.hasValue = true;
      }
    } else if (skipValue) {
      skipValue = false;
    } else {
      idx = single;
      BlockName& e = t.entries[idx];
      e.valLine = t.curline;
      e.valCol = ty == "text" ? 0 : t.tokpos - 1;
      e.valLen = t.long_;
      if (e.type == "    ") e.type = ty;
      e.hasValue = true;
    }
    if (idx > 0 && t.entries[idx].type == "test" && ty != "null" && ty != "numb" && !t.dreading && t.dtypeck)
      warn(" Numb type violated  " + fit(t.entries[idx].written, NAMELEN));
    prev = Value;
    if (ty == "text" && !skip_text_field()) {
      err(" Unexpected end of data");
      return false;
    }
    return true;
  }

  // Reads tokens up to the end of the block.  False after an error.
  bool run() {
    for (;;) {
      getstr();
      const std::string ty = t.type;
      if (ty == "data" || ty == "save" || ty == "glob" || ty == "fini") {
        if (prev == Name && !inHeader) return illegal();
        return end_loop();
      }
      bool ok = true;
      if (ty == "name")
        ok = name();
      else if (ty == "loop")
        ok = loop();
      else if (is_value(ty))
        ok = value(ty);
      if (!ok) return false;
    }
  }
};

// End of the block: dictionary checks, the last line of the block, and the
// reading position back after the header.
void end_block(Toolbox& t, const Indexer& ix, const Position& afterHeader) {
  const bool endsFrame = t.type == "save" && t.long_ == 5;
  const int endCol = t.tokpos;
  if (ix.useDict) {
    for (int i = 1; i <= t.names.count; ++i)
      if (t.entries[i].type == "test") t.entries[i].type = "numb";
    if (t.dcatck) check_category_keys(t);
  }
  // The next block is looked for from the line that ends this one; when
  // that is the header's own line, from the line after it: a search from the
  // header found the same block again and again.  (Blocks after the first on
  // one line are not found.)
  const int lastline = std::max(t.curline - 1, afterHeader.curline);
  restore_position(afterHeader);
  t.lastline = lastline;
  if (endsFrame) t.posval = endCol;
  t.loop = false;
  t.pktcount = 0;
  for (int i = 1; i <= t.names.count; ++i)
    if (!t.entries[i].hasValue) {
      t.recn = t.entries[i].nameLine;  // report the name that has no value
      err(" Syntax construction error");
      break;
    }
}

}  // namespace

bool data_(std::string_view name) {
  auto& t = tbx();
  t.charpos = 255;
  t.foundidx = 0;
  t.nloop = 0;
  t.curloop = 0;
  t.pktcount = 0;
  t.posnam = t.posval = t.posdec = t.posend = 0;
  t.loop = t.text = t.glob = false;
  t.tested = false;
  free_bookmarks(t);
  const Position entry = save_position();
  const std::string want = lower48(name);
  t.curline = t.lastline;
  t.lastline = std::min(t.recend, t.nlines);
  if (!want.empty()) {
    // A search from the top meets every save frame afresh.
    t.curline = std::max(t.recbeg - 1, 0);
    t.save = false;
  }
  hash_init(t.names);
  hash_init(t.cats);
  t.repeated_items.clear();

  switch (select_block(t, want)) {
    case Search::none:
      restore_position(entry);
      return false;
    case Search::error:
      return false;
    case Search::found:
      break;
  }
  const Position afterHeader = save_position();
  if (!t.dreading) t.indexed = true;
  Indexer ix{t};
  // An error leaves the index incomplete; the block was found all the same.
  if (ix.run()) end_block(t, ix, afterHeader);
  return true;
}

void purge_() {
  auto& t = tbx();
  close_scratch();
  t.pagerec.fill(0);
  free_bookmarks(t);
  t.recn = 0;
  t.save = t.glob = t.loop = t.text = t.append = false;
  t.charpos = 255;
  t.linelen = 0;
  t.nlines = 0;
  t.curline = t.lastline = 0;
  t.bufline = -1;
  t.foundidx = 0;
  t.nloop = 0;
  t.curloop = 0;
  hash_init(t.names);
  hash_init(t.cats);
  t.recbeg = 0;
  t.recend = 0;
  t.indexed = false;
  t.repeated_items.clear();
  t.repeated_blocks.clear();
  t.headers.clear();
  t.ctrlline = 0;
  t.ctrlbyte = -1;
  t.headerless = 0;
  t.openquote = 0;
}

std::vector<Repeat> repeated_items_() { return tbx().repeated_items; }
std::vector<Repeat> repeated_blocks_() { return tbx().repeated_blocks; }
int headerless_() { return tbx().headerless; }

}  // namespace vq::cif
