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

bool data_(std::string_view name) {
  auto& t = tbx();
  // Selecting the block.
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

  bool closedSave = false;
  for (;;) {
    getstr();
    const std::string ty = t.type;
    if (ty == "fini") {
      restore_position(entry);
      return false;
    }
    if (ty == "text") {
      if (!skip_text_field()) {
        restore_position(entry);
        return false;
      }
      continue;
    }
    if (ty == "save") {
      if (t.long_ == 5) {
        if (!t.save) {
          err(" Save frame terminator found out of context ");
          return false;
        }
        t.save = false;
        closedSave = true;
        continue;
      }
      if (t.save) {
        err(" Prior save frame not terminated ");
        return false;
      }
      t.save = true;
      if (want.empty() || lower48(t.strg.substr(5)) == want) break;
      continue;
    }
    if (ty == "glob") {
      if (want.empty()) {
        t.glob = true;
        break;
      }
      continue;
    }
    if (ty == "name" || ty == "loop") {
      if (!want.empty()) continue;
      t.bloc.clear();
      if (!closedSave) warn(" Data block header missing ");
      t.charpos = column_before_token();  // read this token again
      t.type = "    ";
      break;
    }
    if (ty == "data") {
      if (want.empty() || lower48(t.strg.substr(5)) == want) break;
      continue;
    }
  }
  if (t.type == "data" || t.type == "save") {
    t.bloc = t.strg.substr(5, std::min<std::size_t>(NAMELEN, t.strg.size() > 5 ? t.strg.size() - 5 : 0));
    t.posnam = t.tabx ? expanded_column(t.buffer, t.tokpos) : t.tokpos;
  } else if (t.type == "glob") {
    t.bloc.clear();
    t.posnam = t.tabx ? expanded_column(t.buffer, t.tokpos) : t.tokpos;
  }
  const Position afterHeader = save_position();
  if (!t.dreading) t.indexed = true;

  // Indexing the block.
  const bool dictsLoaded = t.dnames.count > 0;
  const bool useDict = dictsLoaded && !t.dreading && t.dvalid;
  enum Prev { None, Name, Value, Loop } prev = None;
  bool inHeader = false;
  int curLoop = 0, single = 0;
  bool skipValue = false;

  auto end_loop = [&]() -> bool {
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
  };

  for (;;) {
    getstr();
    const std::string ty = t.type;
    if (ty == "data" || ty == "save" || ty == "glob" || ty == "fini") {
      if (prev == Name && !inHeader) {
        err(" Illegal tag/value construction");
        return true;
      }
      if (!end_loop()) return true;
      break;
    }
    if (ty == "name") {
      if (prev == Name && !inHeader) {
        err(" Illegal tag/value construction");
        return true;
      }
      if (!inHeader && !end_loop()) return true;
      std::string lname = lower48(t.strg);
      int dk = 0;
      if (dictsLoaded && !t.dreading) {
        dk = dict_lookup(lname);
        if (dk > 0 && t.alias && t.dict[dk].root != dk) {
          dk = t.dict[dk].root;
          lname = t.dnames.names[dk];
        }
      }
      const int before = t.names.count;
      const int idx = hash_store(lname, t.names);
      if (idx == 0) {
        err(" Number of data names > NUMBLOCK");
        return true;
      }
      prev = Name;
      if (idx <= before) {
        warn(" Duplicate data item " + lname);
        if (inHeader) {
          LoopInfo& L = t.loops[curLoop];
          if (static_cast<int>(L.names.size()) > NUMITEM) {
            err(" Items per loop packet > NUMITEM");
            return true;
          }
          L.names.push_back(0);
        } else {
          skipValue = true;
        }
        continue;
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
          if (e.type == "numb") e.type = "test";
        }
      }
      if (e.cat == 0) {
        std::string cat;
        int len = 0;
        excat(lname, cat, len);
        if (cat.empty() || cat.size() + 1 >= lname.size()) {
          if (t.dcats.count > 0 && t.dvalid && !t.dreading) warn(" No category defined for " + fit(lname, NAMELEN));
        } else {
          const int known = t.dcats.count > 0 ? hash_find(cat, t.dcats) : 0;
          if (known > 0) {
            e.cat = known;
          } else {
            const int cbefore = t.cats.count;
            const int ci = hash_store(cat, t.cats);
            if (ci == 0) {
              err(" Number of categories > NUMBLOCK ");
              return true;
            }
            if (ci > cbefore && t.dcats.count > 0 && t.dvalid && t.dcatck && !t.dreading)
              warn(" Category " + cat + " first implicitly defined in cif ");
            e.cat = -ci;
          }
        }
      }
      if (inHeader) {
        LoopInfo& L = t.loops[curLoop];
        if (static_cast<int>(L.names.size()) > NUMITEM) {
          err(" Items per loop packet > NUMITEM");
          return true;
        }
        const int prevName = L.names.size() > 1 ? L.names.back() : 0;
        L.names.push_back(idx);
        e.loop = curLoop;
        e.loopPos = static_cast<int>(L.names.size()) - 1;
        if (prevName > 0 && t.entries[prevName].cat != e.cat && t.dcatck && !t.dreading)
          warn(" Heterogeneous categories in loop " + category_name(e.cat) + " vs " +
               category_name(t.entries[prevName].cat));
        single = 0;
      } else {
        single = idx;
      }
      continue;
    }
    if (ty == "loop") {
      if (prev == Name && !inHeader) {
        err(" Illegal tag/value construction");
        return true;
      }
      if (!end_loop()) return true;
      if (++t.nloop > NUMLOOP) {
        err(" Number of loop_s > NUMLOOP");
        return true;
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
      continue;
    }
    if (!is_value(ty)) continue;
    // A value.
    if (prev == Loop || prev == None || (prev == Value && curLoop == 0)) {
      err(" Illegal tag/value construction");
      return true;
    }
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
      return true;
    }
  }

  // End of the block.
  const bool endsFrame = t.type == "save" && t.long_ == 5;
  const int endCol = t.tokpos;
  if (useDict) {
    for (int i = 1; i <= t.names.count; ++i)
      if (t.entries[i].type == "test") t.entries[i].type = "numb";
    if (t.dcatck) check_category_keys(t);
  }
  t.lastline = std::max(t.curline - 1, 0);
  const int lastline = t.lastline;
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
}

}  // namespace vq::cif
