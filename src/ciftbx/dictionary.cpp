// Dictionaries: DDL 1 (one definition per data block, "_name", "_type") and
// DDL 2 (one definition per save frame, "_item.name", "_item_type.code") read
// into the tables of names, categories, types, aliases and category keys.
#include <algorithm>
#include <string>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/state.hpp"

namespace vq::cif {

using namespace detail;

namespace {

// All values of a data name of the current block, and the loop that holds them.
struct Values {
  // Holds one entry per loop packet, or a single entry for an unlooped name. A null value still
  // takes its place as an empty string, so v[r] belongs to packet r.
  std::vector<std::string> v;
  // 0 for a name outside a loop. block() compares these numbers to tell whether two items share
  // their rows.
  int loop = 0;
  // Separates a name that is missing from the block from one that is there with empty values.
  bool present = false;
};

// Looks the name up in the current block and calls char_ once for each packet. Index 0 from
// hash_find means the name is absent, and the result then stays empty with present false.
Values values_of(std::string_view name) {
  auto& t = tbx();
  Values r;
  const int idx = hash_find(lower48(name), t.names);
  if (idx == 0) return r;
  r.present = true;
  r.loop = t.entries[idx].loop;
  const int n = r.loop == 0 ? 1 : t.loops[r.loop].npackets;
  if (r.loop != 0) t.curloop = 0;  // read the loop from its first packet
  for (int p = 0; p < n; ++p) {
    std::string s;
    // Both flags are cleared before each read so that no state of the previous packet carries over
    // into this one.
    t.tested = false;
    t.text = false;
    if (!char_(name, s) && t.type == "null") s.clear();  // numbers come as text too
    if (t.lstop) break;
    r.v.push_back(rtrim(s));
  }
  return r;
}

// The first of two spellings (DDL 2, DDL 1) present in the block.
Values either(std::string_view ddl2, std::string_view ddl1, const char* bothWarning) {
  // Both spellings are read even when the first is present, since finding both is what raises the
  // warning. The DDL 2 values win; a null bothWarning suppresses the message.
  Values a = values_of(ddl2);
  Values b = values_of(ddl1);
  if (a.present && b.present && bothWarning) warn(bothWarning);
  return a.present ? a : b;
}

std::string lower_all(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reduces a dictionary's own type code to one of the basic types by its first four characters,
// blank-padded. "float" is cut to "floa" and gives numb, "int" is padded to "int " and gives numb,
// "uchar1" gives char. The code must already be in lower case. A code in neither list comes back
// as its four characters, which lets "char", "text", "numb" and "null" pass unchanged; block()
// warns about the rest.
std::string map_type(const std::string& code) {
  const std::string c4 = fit(code, 4);
  static const char* numb[] = {"floa", "int "};
  static const char* chr[] = {"yyyy", "symo", "ucha", "ucod", "name", "idna", "any ", "code", "line", "ulin"};
  for (const char* x : numb)
    if (c4 == x) return "numb";
  for (const char* x : chr)
    if (c4 == x) return "char";
  return c4;
}

// Index 0 also stands for "no category" in block(), so a full table is reported through the
// separate flag, which the callers test before they go on.
int enter_category(Toolbox& t, const std::string& cat, bool& full) {
  const int k = hash_store(cat, t.dcats);
  if (k == 0) {
    err(" Dictionary category names > NUMDICT ");
    full = true;
  }
  return k;
}

// Applies a category or type to an entry and the aliases chained after it.
void spread(Toolbox& t, int k, int cat, const std::string* typ, const std::string* code) {
  // The walk starts at k and follows next to the end of the chain. A zero cat or a null pointer
  // leaves that field as it is.
  for (int i = k; i != 0; i = t.dict[i].next) {
    if (cat != 0) t.dict[i].cat = cat;
    if (typ) t.dict[i].typ = *typ;
    if (code) t.dict[i].typecode = *code;
  }
}

// An entry that stands alone is its own root and has no successor; an alias has a foreign root,
// and a root with aliases has a successor.
bool in_group(const Toolbox& t, int k) { return t.dict[k].root != k || t.dict[k].next != 0; }

void link_into_group(Toolbox& t, int root, int k) {
  // The search stops at the tail or at the entry just before k, so linking k twice does not
  // lengthen the chain. The test against last keeps an entry from pointing to itself, which would
  // make the walks over next endless.
  int last = root;
  while (t.dict[last].next != 0 && t.dict[last].next != k) last = t.dict[last].next;
  if (last != k) t.dict[last].next = k;
  t.dict[k].root = root;
}

// Rebuilds the key lists of the categories from nothing, in the order of the entry numbers. If
// entries 4 and 9 are keys of category 2, catkey1[2] becomes 4, nextkey of 4 becomes 9 and nextkey
// of 9 stays 0. It has to run after the whole load, because a key can be entered before its
// category is known.
void relink_keys(Toolbox& t) {
  std::fill(t.catkey1.begin(), t.catkey1.end(), 0);
  std::vector<int> lastKey(t.catkey1.size(), 0);
  for (int k = 1; k <= t.dnames.count; ++k) {
    t.dict[k].nextkey = 0;
    const int c = t.dict[k].cat;
    // Keys without a category belong to no list, and index 0 of the lists stays unused.
    if (!t.dict[k].key || c <= 0) continue;
    if (lastKey[c] == 0)
      t.catkey1[c] = k;
    else
      t.dict[lastKey[c]].nextkey = k;
    lastKey[c] = k;
  }
}

}  // namespace

namespace {

// Reads the definitions of one dict_ call, block by block.  Every step
// returns false after an error that ends the load (recorded with err).
struct Loader {
  Toolbox& t;
  // Number of this load, stored in each entry it creates, so that enter_name can tell its own
  // entries from those of earlier dictionaries.
  int load;
  bool nodup;
  std::string title, version;

  // Marks the names listed as category keys. A key may be named before its definition has been
  // read, so it can get its entry here without category or type; block() fills these in when the
  // definition comes.
  bool key_names() {
    const Values keys = either("_category_key.name", "_list_reference", " Multiple DDL 1 and 2 related key definitions ");
    for (const std::string& kv : keys.v) {
      if (kv.empty()) continue;
      // A result above the old count means a new entry. With 7 names stored, index 8 is new, while
      // index 5 was there before and keeps its fields.
      const int before = t.dnames.count;
      const int k = hash_store(lower48(kv), t.dnames);
      if (k == 0) {
        err(" CIFdic names > NUMDICT");
        return false;
      }
      if (k > before) {
        t.dict[k] = DictEntry{};
        t.dict[k].spell = kv.substr(0, NAMELEN);
        t.dict[k].root = k;
        t.dict[k].loadNo = load;
        t.dict[k].key = true;
      } else if (!t.dict[k].key) {
        // Aliases share the key property, so the whole group is marked, starting from its root.
        for (int i = t.dict[k].root; i != 0; i = t.dict[i].next) t.dict[i].key = true;
        t.dict[k].key = true;
      }
    }
    return true;
  }

  // The entry of a defined name: a new one, or the one of this load.
  int enter_name(const std::string& nm, bool& isNew) {
    const std::string lname = lower48(nm);
    int k = hash_find(lname, t.dnames);
    isNew = false;
    // An entry of an earlier load is either an error, under nodup, or is replaced by a fresh one.
    // An entry of this load is returned with isNew false; it may come from a key list, an alias or
    // a previous definition.
    if (k != 0 && t.dict[k].loadNo != load) {
      if (nodup) {
        err(" Duplicate name in dictionary " + lname);
        return 0;
      }
      // The entry keeps its index and only its name changes, so links that hold the index still
      // point to an existing entry.
      t.dnames.names[k] = "\x01" + t.dnames.names[k];  // the old definition becomes unreachable
      k = 0;
    }
    if (k != 0) return k;
    k = hash_store(lname, t.dnames);
    if (k == 0) {
      err(" CIFdic names > NUMDICT");
      return 0;
    }
    t.dict[k] = DictEntry{};
    t.dict[k].spell = nm.substr(0, NAMELEN);
    t.dict[k].root = k;
    t.dict[k].loadNo = load;
    isNew = true;
    return k;
  }

  // Ties a second name to the group of k. It must follow the setting of category and type for k,
  // because a new alias copies them from the root at this moment. False is returned only when the
  // name table is full; conflicts just give a warning.
  bool alias(int k, const std::string& alias) {
    const std::string la = lower48(alias);
    const int root = t.dict[k].root;
    int ka = hash_find(la, t.dnames);
    if (ka == 0) {
      ka = hash_store(la, t.dnames);
      if (ka == 0) {
        err(" CIFdic names > NUMDICT");
        return false;
      }
      t.dict[ka] = DictEntry{};
      t.dict[ka].spell = alias.substr(0, NAMELEN);
      t.dict[ka].loadNo = load;
      // A new alias starts as a copy of the root's properties, so a lookup by either name finds
      // the same category, type and key mark.
      t.dict[ka].cat = t.dict[root].cat;
      t.dict[ka].typ = t.dict[root].typ;
      t.dict[ka].typecode = t.dict[root].typecode;
      t.dict[ka].key = t.dict[root].key;
      link_into_group(t, root, ka);
    } else if (ka != k && ka != root) {
      // A name that already belongs to a group is not moved. The warning depends on whether that
      // group is the same one or another.
      if (in_group(t, ka)) {
        warn(t.dict[ka].root == root ? " Duplicate definition of same alias" : " Conflicting definition of alias");
      } else {
        // A known name standing alone takes over category and type if its own are unset or equal.
        // Otherwise it keeps them, but it is linked in either case.
        if ((t.dict[ka].cat == 0 || t.dict[ka].cat == t.dict[k].cat) &&
            (t.dict[ka].typ.empty() || t.dict[ka].typ == t.dict[k].typ)) {
          t.dict[ka].cat = t.dict[k].cat;
          t.dict[ka].typ = t.dict[k].typ;
          t.dict[ka].typecode = t.dict[k].typecode;
        }
        link_into_group(t, root, ka);
      }
    }
    return true;
  }

  // Handles one data block or save frame: title, keys, category, names, then type and alias of
  // each name. The consistency checks give warnings and change nothing in the tables; false comes
  // only from errors that end the load.
  bool block() {
    std::string B = lower48(t.bloc);
    // Gives the block name the form of a data name for the comparisons below: a block called
    // cell_length_a is compared as _cell_length_a. A global block is left as it is.
    if (!B.empty() && B[0] != '_' && !t.glob) B = "_" + B;

    // The dictionary's title block holds no definition.
    Values ttl = values_of("_dictionary.title");
    if (!ttl.present) ttl = values_of("_dictionary_name");
    if (ttl.present) {
      title = ttl.v.empty() ? std::string() : ttl.v[0].substr(0, NAMELEN);
      Values ver = values_of("_dictionary.version");
      if (!ver.present) ver = values_of("_dictionary_version");
      if (ver.present && !ver.v.empty()) version = ver.v[0].substr(0, NAMELEN);
      return true;
    }
    if (!key_names()) return false;

    // Related items: a replacement definition silences the consistency warnings.
    either("_item_related.related_name", "_related_item", " Multiple DDL 1 and 2 related item definitions ");
    const Values funcs =
        either("_item_related.function_code", "_related_function", " Multiple DDL 1 and 2 related item functions ");
    // One "replace" among the functions is enough, whatever the case of its letters.
    bool replace = false;
    for (const auto& f : funcs.v)
      if (lower_all(f) == "replace") replace = true;

    // Category.
    Values catv = values_of("_item.category_id");
    // Remembers which item supplied the category, because the block name is checked against a
    // different pattern for DDL 2 and DDL 1.
    std::string catItem = "_item.category_id";
    const Values ddl1cat = values_of("_category");
    if (catv.present && ddl1cat.present) warn(" Multiple DDL 1 and 2 category definitions ");
    if (!catv.present) {
      catv = ddl1cat;
      catItem = "_category";
    }
    bool catdef = false;  // a DDL2 category definition defines no name
    if (!catv.present) {
      catv = values_of("_category.id");
      catItem = "_category.id";
      catdef = catv.present;
    }
    // Runs parallel to catv.v, with 0 for an empty value, so that a row number serves for both.
    std::vector<int> catIdx;
    bool full = false;
    for (auto& c : catv.v) {
      c = lower48(c);
      catIdx.push_back(c.empty() ? 0 : enter_category(t, c, full));
      if (full) return false;
    }
    // Only a single, unlooped category can be compared with the block name. Category definitions
    // and replacements are exempt, as is a load with the category check off.
    if (catv.present && catv.loop == 0 && !catv.v.empty() && !catdef && t.dcatck && !replace) {
      const std::string& c = catv.v[0];
      // DDL 2 asks for a point after the category and DDL 1 for an underscore or nothing at all.
      // For atom_site, _atom_site_label matches in DDL 1 and _atom_sites_x does not.
      if (catItem == "_item.category_id") {
        if (!B.starts_with("_" + c + ".")) warn(" Category id does not match block name");
      } else if (c != "dictionary_definition" && c != "category_overview") {
        if (!B.starts_with("_" + c + "_") && B != "_" + c) warn(" Category id does not match block name");
      }
    }

    // Names, aliases and types.
    const Values namev = either("_item.name", "_name", " Multiple DDL 1 and 2 name definitions ");
    if (!catdef && namev.v.empty() && !t.glob && !B.empty()) warn(" No name defined in block");
    const Values aliasv = values_of("_item_aliases.alias_name");
    Values typev = either("_item_type.code", "_type", " Multiple DDL 1 and 2 type definitions ");
    // map_type compares with lower-case prefixes, so the codes are folded once here.
    for (auto& ty : typev.v) ty = lower_all(ty);

    // Loop number of the names, 0 for a single name. Other items are assigned row by row only if
    // they carry the same number.
    const int Ln = namev.loop;
    if (t.dcatck && catv.present && !catdef) {
      if (Ln == 0 && catv.loop != 0)
        warn(" Multiple categories for one name");
      else if (catv.loop != 0 && catv.loop != Ln)
        warn(" Categories and names in different loops");
    }
    if (typev.present) {
      if (Ln == 0 && typev.loop != 0)
        warn(" Multiple types for one name");
      else if (typev.loop != 0 && typev.loop != Ln)
        warn(" Types and names in different loops");
    }
    if (aliasv.present) {
      if (aliasv.loop != 0 && aliasv.loop != Ln)
        warn(" Aliases and names in different loops  only using first alias ");
      else if (aliasv.loop == 0 && Ln != 0 && !namev.v.empty() && lower48(namev.v[0]) != B)
        warn(" One alias, looped names, linking to first");
    }
    // A looped category, type or alias in the names' loop gives each row its own.
    auto row = [&](const Values& v, std::size_t r) -> std::string {
      if (v.v.empty()) return {};
      if (v.loop != 0 && v.loop == Ln && r < v.v.size()) return v.v[r];
      // An item outside the names' loop applies its first value to all rows: one type "char"
      // beside three looped names gives three names of type char.
      return v.v[0];
    };

    // Becomes true once a name or its alias equals the block name; checked after the loop.
    bool matched = false;
    for (std::size_t r = 0; r < namev.v.size(); ++r) {
      const std::string& nm = namev.v[r];
      if (nm.empty()) continue;
      bool isNew = false;
      const int k = enter_name(nm, isNew);
      if (k == 0) return false;
      const std::string lname = lower48(nm);
      std::string al;
      // Aliases looped together with the names go row by row; otherwise only the first name
      // receives one.
      if (aliasv.present && ((aliasv.loop == Ln && Ln != 0) || r == 0)) al = row(aliasv, r);
      if (lname == B || (!al.empty() && lower48(al) == B)) matched = true;

      // Category of this row.
      int rowCat = 0;
      if (catv.present && !catdef) {
        // Falls back to the first category if the categories are not in the names' loop, in the
        // same way as row().
        const std::size_t ci = (catv.loop != 0 && catv.loop == Ln && r < catIdx.size()) ? r : 0;
        rowCat = ci < catIdx.size() ? catIdx[ci] : 0;
      }
      // This applies if the block gives no item category and the entry has none yet. Just the name
      // that equals the block name is split: _cell.length_a gives cell. A name without a point
      // yields nothing and leads to the warning.
      if (rowCat == 0 && t.dict[k].cat == 0 && !(catv.present && !catdef)) {
        std::string c;
        int len = 0;
        if (lname == B) excat(lname, c, len);  // a DDL2 name carries its category
        if (!c.empty()) {
          rowCat = enter_category(t, c, full);
          if (full) return false;
        } else if (t.dcatck) {
          warn(" No category defined in block " + B + " and name " + lname + " does not match");
        }
      }
      if (rowCat != 0 && t.dcatck && !replace) {
        const std::string& c = t.dcats.names[rowCat];
        if (c != "dictionary_definition" && c != "category_overview") {
          const std::string stem = "_" + c;
          // The category must end at a separator or at the end of the name. With the stem _cell,
          // both _cell.length_a and _cell_length_a pass, while _cells.x fails although it begins
          // with the stem.
          const bool ok = lname == stem || (lname.starts_with(stem) && lname.size() > stem.size() &&
                                            (lname[stem.size()] == '.' || lname[stem.size()] == '_'));
          if (!ok) warn(" Item name " + lname + " does not match category name " + c);
        }
      }

      // Type.
      const std::string code = row(typev, r);
      const std::string typ = code.empty() ? std::string() : map_type(code);
      if (!typ.empty() && typ != "char" && typ != "text" && typ != "numb" && typ != "null" && t.dtypeck)
        warn(" Item type " + code + " not recognized");
      const std::string code48 = code.substr(0, std::min<std::size_t>(code.size(), NAMELEN));
      // A fresh entry takes the row's values even when they are empty. An entry already known in
      // this load only has its gaps filled, together with the aliases after it, and a
      // contradicting value leaves the old one in place.
      if (isNew) {
        t.dict[k].cat = rowCat;
        t.dict[k].typ = typ;
        t.dict[k].typecode = code48;
      } else {
        if (rowCat != 0) {
          if (t.dict[k].cat == 0)
            spread(t, k, rowCat, nullptr, nullptr);
          else if (t.dict[k].cat != rowCat && (t.dvalid || t.dtypeck) && t.dcatck && !replace)
            warn(" Attempt to redefine category for item");
        }
        if (!typ.empty() && typ != t.dict[k].typ) {
          if (t.dict[k].typ.empty())
            spread(t, k, 0, &typ, &code48);
          else if (t.dtypeck)
            warn(" Attempt to redefine type for item");
        }
      }
      // Comes last in the row, so that the alias inherits the category and type just stored.
      if (!al.empty() && !alias(k, al)) return false;
    }
    if (!matched && !replace && !catdef && !B.empty() && !t.glob && !namev.v.empty())
      warn(" No name in the block matches the block name");
    return true;
  }
};

}  // namespace

bool dict_(std::string_view file, std::string_view checks) {
  auto& t = tbx();
  // With append, the dictionary shares the scratch copy with lines already held. The limits are
  // saved here and put back on the return paths, so that the caller's range of lines survives the
  // load.
  const int savedLines = t.nlines, savedBeg = t.recbeg, savedEnd = t.recend;
  if (t.append) t.recbeg = savedLines + 1;  // the dictionary goes behind what the copy holds
  const bool savedValid = t.dvalid, savedTypeck = t.dtypeck;
  auto restore_positions = [&] {
    if (t.append) {
      t.recbeg = savedBeg;
      t.recend = savedEnd;
    }
  };
  auto finish_flags = [&] {
    // Type checking implies validation, so dtype alone switches on both flags.
    if (t.dtypeck) t.dvalid = true;
  };

  // Options: words of five letters, separated by blanks or run together.
  const std::string opts = lower_all(std::string(checks.substr(0, std::min<std::size_t>(checks.size(), 79))));
  bool nodup = false;
  // Steps through five characters at a time, skipping blanks between words: "validdtype" and
  // "valid dtype" both give valid and dtype. A shorter word is padded and matches none of the
  // options.
  for (std::size_t i = 0; i < opts.size();) {
    if (opts[i] == ' ') {
      ++i;
      continue;
    }
    const std::string w = fit(opts.substr(i, 5), 5);
    i += 5;
    if (w == "valid") {
      t.dvalid = true;
    } else if (w == "dtype") {
      t.dtypeck = true;
    } else if (w == "reset") {
      // Switches the checks off but keeps the loaded tables, unlike close.
      t.dvalid = t.dtypeck = false;
    } else if (w == "close") {
      t.dvalid = t.dtypeck = false;
      t.dcatck = true;
      hash_init(t.dnames);
      hash_init(t.dcats);
      std::fill(t.catkey1.begin(), t.catkey1.end(), 0);
      // The entries of data names point into the dictionary tables that were just emptied, so
      // these links are cut too. The call ends here; later options and the file name are not
      // looked at.
      for (int k = 1; k <= t.names.count; ++k) t.entries[k].dict = 0;
      restore_positions();
      return true;
    } else if (w == "catck") {
      t.dcatck = true;
    } else if (w == "catno") {
      t.dcatck = false;
    } else if (w == "nodup") {
      nodup = true;
    } else {
      // An unknown word undoes what earlier words of the same call did to these two flags.
      t.dvalid = savedValid;
      t.dtypeck = savedTypeck;
      restore_positions();
      return false;
    }
  }

  // A blank file name means the call was made for its options alone.
  if (rtrim(file).empty()) {
    restore_positions();
    t.dicname.clear();
    t.dicver.clear();
    finish_flags();
    return true;
  }
  // A load fills the tables of block names and loops and empties them at the end, so it is refused
  // once t.indexed is set. The options still take effect.
  if (t.indexed) {
    err(" Dict_ must precede ocif_");
    restore_positions();
    finish_flags();
    return true;
  }
  if (!ocif_(file)) {
    restore_positions();
    t.dvalid = savedValid;
    t.dtypeck = savedTypeck;
    return false;
  }
  // While this is set, getstr does not record unclosed quotes in openquote.
  t.dreading = true;
  Loader loader{t, ++t.dictLoads, nodup, {}, {}};
  // Entries from this index on were created by this load and are the ones checked for a missing
  // type below.
  const int firstNew = t.dnames.count + 1;
  while (data_("") && !t.lstop)
    if (!loader.block()) break;

  // Every return after reading ends the load: the scratch copy goes unless it
  // is shared, and the dictionary's own blocks are forgotten.
  if (!t.append) {
    close_scratch();
    t.recend = 0;
  }
  t.dreading = false;
  // The dictionary's own items went into the same tables that hold a data file's names and
  // categories.
  hash_init(t.names);
  hash_init(t.cats);
  t.nloop = 0;
  restore_positions();
  if (t.lstop) return true;

  for (int k = firstNew; k <= t.dnames.count; ++k) {
    // An empty typecode shows that no definition supplied a type, for instance for a name seen
    // only in a key list.
    if (t.dict[k].loadNo != loader.load || !t.dict[k].typecode.empty()) continue;
    t.dict[k].typ = "null";
    t.dict[k].typecode = "null";
    if (t.dtypeck && !t.dnames.names[k].ends_with('_'))
      warn(" No type specified for name " + t.dnames.names[k]);
  }
  relink_keys(t);
  // The title waits in the loader until now because getstr clears t.dicname each time it moves to
  // a new line. A dictionary without a title is known by its file name.
  t.dicname = loader.title.empty() ? rtrim(file).substr(0, NAMELEN) : loader.title;
  t.dicver = loader.version;
  finish_flags();
  return true;
}

}  // namespace vq::cif
