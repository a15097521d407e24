// The toolbox state, its start-up, its accessors and setters, the messages and
// the chained hash tables that index data names.
#include "ciftbx/state.hpp"

#include "common/strtools.hpp"

#include <algorithm>
#include <cctype>

#include "ciftbx/ciftbx.hpp"
#include "common/units.hpp"

namespace vq::cif::detail {

Toolbox::Toolbox() {
  for (auto& p : pages) p.assign(RECLEN, ' ');
  hash_init(names);
  hash_init(cats);
  hash_init(dnames);
  hash_init(dcats);
}

// Built on the first call. ciftbx_init assigns into this same object, so a reference obtained
// earlier stays valid but then sees the reset values.
Toolbox& tbx() {
  // The one toolbox of the program (single-threaded by design).
  static Toolbox state;
  return state;
}

std::string rtrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == TAB)) --n;
  return std::string(s.substr(0, n));
}

std::string fit(std::string_view s, std::size_t n) { return vq::padded(s, n); }

std::string lower48(std::string_view name) {
  // The blanks are trimmed after the cut, because cutting at column 48 can itself leave blanks at
  // the end.
  std::string r = caselo(name).substr(0, NAMELEN);
  std::size_t n = r.size();
  while (n > 0 && r[n - 1] == ' ') --n;
  r.resize(n);
  return r;
}

// Counts the display columns before col and adds one. For "ab<tab>c" and col 4, out goes 1, 2,
// then (2 + 8) / 8 * 8 = 8, so the result is 9. A col past the end counts the missing characters
// as blanks.
int expanded_column(const std::string& line, int col) {
  // A tab advances to the next multiple of 8 (the text after it starts one further).
  int out = 0;
  for (int i = 1; i < col; ++i) {
    if (at(line, i) == TAB)
      out = ((out + 8) / 8) * 8;
    else
      ++out;
  }
  return out + 1;
}

// ---- hash tables ----------------------------------------------------------

int hash_value(std::string_view name, int nbuckets) {
  // Works from the end of the name and uses at most four characters with codes above 64, so
  // digits, dots and hyphens do not count and names that differ only in those share a bucket. The
  // result lies in 1..nbuckets, and an empty name gives 1. With 53 buckets "_ab" gives 34 % 53 + 1
  // = 35, then 33 * 35 % 53 + 1 = 43, then 31 * 43 % 53 + 1 = 9.
  int h = 1, counted = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    const int code = static_cast<unsigned char>(name[i]);
    if (code <= 64) continue;
    h = ((code - 64) * h) % nbuckets + 1;
    if (++counted == 4) break;
  }
  return h;
}

// Old names and chain links may stay in place: with the buckets at 0 no search reaches them, and
// hash_store overwrites both when it reuses an index.
void hash_init(HashTable& t) {
  t.count = 0;
  t.buckets.fill(0);
}

// Names compare equal whether or not they are blank-padded, but case matters, so callers must fold
// it beforehand.
static bool same_field(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
  };
  return trim(a) == trim(b);
}

int hash_find(std::string_view name, const HashTable& t) {
  // The same cut as in hash_store, so names that agree in their first 48 characters are one entry.
  std::string_view key = name.substr(0, std::min<std::size_t>(name.size(), NAMELEN));
  for (int i = t.buckets[hash_value(key, NUMHASH)]; i != 0; i = t.chain[i])
    if (same_field(t.names[i], key)) return i;
  return 0;
}

// Returns the index of the name, new or already present, or 0 when the table is full. New names
// take 1, 2, 3 and so on in order of arrival, so the index can also address a parallel table.
int hash_store(std::string_view name, HashTable& t) {
  std::string_view key = name.substr(0, std::min<std::size_t>(name.size(), NAMELEN));
  const int b = hash_value(key, NUMHASH);
  int last = 0;
  for (int i = t.buckets[b]; i != 0; i = t.chain[i]) {
    if (same_field(t.names[i], key)) return i;
    last = i;
  }
  // Tested only after the search, so a name already stored is still found in a full table. Nothing
  // has been changed when 0 is returned.
  if (t.count >= t.capacity) return 0;
  const int k = ++t.count;
  t.names[k] = rtrim(key);
  t.chain[k] = 0;
  // The new entry goes to the tail of its chain; last is 0 only when the bucket was empty.
  if (last == 0)
    t.buckets[b] = k;
  else
    t.chain[last] = k;
  return k;
}

}  // namespace vq::cif::detail

namespace vq::cif {

using detail::tbx;

void ciftbx_init() {
  auto& t = tbx();
  // Both closes must come before the reset, which would wipe the scratch state, the output unit
  // number and the output file name they depend on.
  detail::close_scratch();
  if (!t.poutName.empty()) vq::units().close(t.punit, false);  // an unfinished output file is dropped
  // Fields that the start-up leaves alone.
  const int long_v = t.long_, longf = t.longf, list = t.list, errrec = t.errrec;
  std::string strg = t.strg, file = t.file, type = t.type, errbloc = t.errbloc;
  const bool dreading = t.dreading;
  // Drops everything else: settings, block index, bookmarks, loaded dictionaries and unit numbers.
  // As msgunit becomes 0, cifmsg stays silent until init_ sets a unit again.
  t = detail::Toolbox();
  t.long_ = long_v; t.longf = longf; t.list = list; t.errrec = errrec;
  t.strg = strg; t.file = file; t.type = type; t.errbloc = errbloc;
  t.dreading = dreading;
}

bool init_(int cifunit, int punit, int dirunit, int msgunit) {
  auto& t = tbx();
  t.cifunit = cifunit;
  t.punit = punit;
  t.dirunit = dirunit;
  t.msgunit = msgunit;
  // Only the record counters and the numeric constants are set again here; the block index, the
  // dictionaries and the other settings keep their contents.
  t.recn = 0;
  t.precn = 0;
  t.expmin = -307;
  t.dprecision = 1e-14;
  t.sprecision = 1e-6;
  t.numfmt = "(d30.14)";
  return true;
}

// ---- accessors and setters ---------------------------------------------------
int line_() { return tbx().line; }
void set_line_(int v) { tbx().line = v; }
int esdlim_() { return tbx().esdlim; }
void set_esdlim_(int v) { tbx().esdlim = v; }
int pesddig_() { return tbx().pesddig; }
void set_pesddig_(int v) { tbx().pesddig = v; }
int esddig_() { return tbx().esddig; }
int recbeg_() { return tbx().recbeg; }
void set_recbeg_(int v) { tbx().recbeg = v; }
int recend_() { return tbx().recend; }
void set_recend_(int v) { tbx().recend = v; }
int recn_() { return tbx().recn; }
int precn_() { return tbx().precn; }
int long_() { return tbx().long_; }
int longf_() { return tbx().longf; }
int list_() { return tbx().list; }
void set_list_(int v) { tbx().list = v; }
int posnam_() { return tbx().posnam; }
int posval_() { return tbx().posval; }
int posdec_() { return tbx().posdec; }
int posend_() { return tbx().posend; }
int pposnam_() { return tbx().pposnam; }
void set_pposnam_(int v) { tbx().pposnam = v; }
int pposval_() { return tbx().pposval; }
void set_pposval_(int v) { tbx().pposval = v; }
int pposdec_() { return tbx().pposdec; }
void set_pposdec_(int v) { tbx().pposdec = v; }
int pposend_() { return tbx().pposend; }
void set_pposend_(int v) { tbx().pposend = v; }
int errrec_() { return tbx().errrec; }
bool loop_() { return tbx().loop; }
void set_loop_(bool v) { tbx().loop = v; }
bool text_() { return tbx().text; }
bool save_() { return tbx().save; }
bool glob_() { return tbx().glob; }
bool decp_() { return tbx().decp; }
bool lzero_() { return tbx().lzero; }
bool alias_() { return tbx().alias; }
void set_alias_(bool v) { tbx().alias = v; }
bool tabx_() { return tbx().tabx; }
void set_tabx_(bool v) { tbx().tabx = v; }
bool nblank_() { return tbx().nblank; }
void set_nblank_(bool v) { tbx().nblank = v; }
bool append_() { return tbx().append; }
void set_append_(bool v) { tbx().append = v; }
bool align_() { return tbx().align; }
void set_align_(bool v) { tbx().align = v; }
bool tabl_() { return tbx().tabl; }
void set_tabl_(bool v) { tbx().tabl = v; }
bool ptabx_() { return tbx().ptabx; }
void set_ptabx_(bool v) { tbx().ptabx = v; }
bool aliaso_() { return tbx().aliaso; }
void set_aliaso_(bool v) { tbx().aliaso = v; }
bool saveo_() { return tbx().saveo; }
void set_saveo_(bool v) { tbx().saveo = v; }
bool globo_() { return tbx().globo; }
void set_globo_(bool v) { tbx().globo = v; }
bool nblanko_() { return tbx().nblanko; }
void set_nblanko_(bool v) { tbx().nblanko = v; }
bool pdecp_() { return tbx().pdecp; }
void set_pdecp_(bool v) { tbx().pdecp = v; }
bool plzero_() { return tbx().plzero; }
void set_plzero_(bool v) { tbx().plzero = v; }
bool lstop_() { return tbx().lstop; }
std::string strg_() {
  const auto& t = tbx();
  // The upper bound keeps a long_ larger than the stored text from reaching past its end.
  return t.strg.substr(0, std::clamp<std::size_t>(t.long_, 0, t.strg.size()));
}
std::string bloc_() { return tbx().bloc; }
std::string file_() { return tbx().file; }
std::string type_() { return tbx().type; }
// Keeps the field at four characters: "numbers" becomes "numb", and a shorter code is padded with
// blanks.
void set_type_(std::string_view v) { tbx().type = detail::fit(v, 4); }
std::string dictype_() { return tbx().dictype; }
std::string diccat_() { return tbx().diccat; }
std::string dicname_() { return tbx().dicname; }
std::string dicver_() { return tbx().dicver; }
std::string tagname_() { return tbx().tagname; }
char quote_() { return tbx().quote; }
char pquote_() { return tbx().pquote; }
void set_pquote_(std::string_view v) { tbx().pquote = v.empty() ? ' ' : v[0]; }
std::string tbxver_() { return tbx().tbxver; }
std::string errmess_() { return tbx().errmess; }
std::string errbloc_() { return tbx().errbloc; }

// ---- messages ----------------------------------------------------------------

void err(std::string_view message) {
  auto& t = tbx();
  // The 23-character lead counts towards the 255, so 232 characters of the message fit. Padding
  // from fit is trimmed off again.
  t.errmess = detail::rtrim(detail::fit("CIFtbx syntax error >> " + std::string(message), detail::MAXBUF));
  t.errbloc = t.bloc;
  t.errrec = t.recn;
  // Control returns to the caller, which has to test lstop_ itself. A further error overwrites the
  // text, block and record of the one before.
  t.lstop = true;
}

void warn(std::string_view message) { cifmsg("warning", message); }

void cifmsg(std::string_view level, std::string_view message) {
  auto& t = tbx();
  if (t.msgunit < 1 || !vq::units().is_open(t.msgunit)) return;
  std::string head = " CIFtbx " + std::string(level) + ": " +
                     t.file.substr(0, std::clamp<std::size_t>(t.longf, 0, t.file.size()));
  // The global flag takes precedence over save, and no block name is printed for it.
  if (t.glob)
    head += " global_";
  else
    head += std::string(" ") + (t.save ? "save_" : "data_") + detail::rtrim(t.bloc);
  head += " line:";
  // Cut only after " line:" is appended, so a very long file name can push that label out; the
  // record number is written separately and still appears.
  head = detail::rtrim(head.substr(0, std::min<std::size_t>(head.size(), detail::MAXBUF)));
  vq::write(t.msgunit, "(/a,i7)", head, t.recn);
  // Lines of at most 80 characters, broken at the last blank of each window.
  std::string_view rest = message;
  while (rest.size() > 80) {
    std::size_t cut = std::string_view::npos;
    // Looks at indices 79 down to 1. Index 0 is left out because a break there would print an
    // empty line.
    for (std::size_t i = 80; i-- > 1;)
      if (rest[i] == ' ') {
        cut = i;
        break;
      }
    if (cut == std::string_view::npos) {
      vq::write(t.msgunit, "(1X,a)", rest.substr(0, 80));
      rest.remove_prefix(80);
    } else {
      vq::write(t.msgunit, "(1X,a)", rest.substr(0, cut));
      // Also removes the blank at the break. For 100 characters with the last usable blank at
      // index 75, the first line holds 75 characters and the remaining 24 go to the next.
      rest.remove_prefix(cut + 1);
    }
  }
  // At least one character is left after any split, so an empty line is written here only for an
  // empty message.
  vq::write(t.msgunit, "(1X,a)", rest);
}

void clearfp() {}
// No status is read, so the result is 0 even after an overflow or a division by zero.
int ieee_flags() { return 0; }

}  // namespace vq::cif
