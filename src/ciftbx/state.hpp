// The toolbox's one program-wide state (private to src/ciftbx).
//
// Every toolbox routine works on this record: the settings with accessors, the
// scratch copy of the input CIF, the index of the block being read, the loaded
// dictionaries and the output line being composed.  Indices are 1-based as in
// the file formats and messages (element 0 of each table is unused).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ciftbx/blocks.hpp"

namespace vq::cif::detail {

// Fixed sizes of the toolbox.
inline constexpr int MAXBUF = 255;      // longest line, value or file name
inline constexpr int NAMELEN = 48;      // data names, categories, block names
inline constexpr int NUMBLOCK = 500;    // names (and categories) of one block
inline constexpr int NUMLOOP = 50;      // loops of one block
inline constexpr int NUMITEM = 50;      // names of one loop
inline constexpr int MAXBOOK = 1000;    // bookmarks
inline constexpr int NUMDICT = 3200;    // dictionary names and dictionary categories
inline constexpr int NUMHASH = 53;      // buckets of every hash table
inline constexpr int MAXPBLOCKS = 100;  // data block names remembered per output file
inline constexpr int PAGELINES = 64;    // lines per scratch record
inline constexpr int RECLEN = 16384;    // characters per scratch record
inline constexpr int NUMPAGE = 10;      // scratch records held in memory
inline constexpr char TAB = '\t';

// A chained hash table of fixed-width names; 1-based, 0 means "none".
struct HashTable {
  std::vector<std::string> names;  // names[1..count]
  std::vector<int> chain;
  std::array<int, NUMHASH + 1> buckets{};
  int count = 0;
  int capacity = 0;
  explicit HashTable(int cap) : names(cap + 1), chain(cap + 1, 0), capacity(cap) {}
};

int hash_value(std::string_view name, int nbuckets);
void hash_init(HashTable& t);
int hash_find(std::string_view name, const HashTable& t);
int hash_store(std::string_view name, HashTable& t);

// One data name of the block being read.
struct BlockName {
  std::string written;     // as in the file, or the dictionary's form
  std::string type;        // 4 characters, blank when unset
  int dict = 0;            // dictionary entry
  std::string dictType;    // dictionary type code text
  int cat = 0;             // >0 dictionary category, -k block category k, 0 none
  int nameLine = 0, nameCol = 0, nameExpCol = 0;
  int valLine = 0, valCol = 0;  // line of the value and column just before it
  int loop = 0, loopPos = 0;    // loop number and position in its header
  int valLen = 0;               // single items: length of the value
  int packetsRead = 0;
  bool hasValue = false;
};

struct LoopInfo {
  std::vector<int> names;  // names[1..n]: block name index per header position (0 for a skipped duplicate)
  int npackets = 0;
  int line = 0, col = 0, expCol = 0;  // the loop_ keyword
  int firstLine = 0, firstCol = 0;    // column just before the first value token
  int nvalues = 0;
};

struct Bookmark {
  int name = -1, line = 0, col = 0, packets = 0;
};

struct DictEntry {
  std::string spell;     // as spelled in the dictionary
  std::string typ;       // numb, char, text, null or blank (4 characters)
  std::string typecode;  // lower-cased type code
  int cat = 0, root = 0, next = 0, nextkey = 0;
  bool key = false;
  int loadNo = 0;        // the dict_ call that entered it
};

struct Toolbox {
  Toolbox();

  // Settings and results with accessors.
  int line = 255, esdlim = 19, pesddig = 0, esddig = 0, recbeg = 1, recend = 0, recn = 0, precn = 0;
  int long_ = 0, longf = 0, list = 0, posnam = 0, posval = 0, posdec = 0, posend = 0;
  int pposnam = 0, pposval = 0, pposdec = 0, pposend = 0, errrec = 0;
  bool loop = false, text = false, save = false, glob = false, decp = false, lzero = false;
  bool alias = true, tabx = true, nblank = false, append = false, align = true, tabl = true, ptabx = true;
  bool aliaso = false, saveo = false, globo = false, nblanko = false, pdecp = false, plzero = false, lstop = false;
  std::string strg, bloc, file, type = "    ", dictype, diccat, dicname, dicver, tagname;
  char quote = ' ', pquote = ' ';
  std::string tbxver = "CIFtbx version 2.6.2 16 Jun 1998";
  std::string errmess, errbloc;

  // Units.
  int cifunit = 11, punit = 12, dirunit = 13, msgunit = 0;

  // Check flags.
  bool dvalid = false, dtypeck = false, dcatck = true, dreading = false, tested = false;
  bool pfileopen = false, ploophdr = false, ptextopen = false;

  // Constants.
  int expmin = -307;
  double dprecision = 1e-14, sprecision = 1e-6;
  std::string numfmt = "(d30.14)";

  // Scratch copy of the input (a direct-access scratch file on dirunit).
  bool scratch = false;
  std::array<std::string, NUMPAGE + 1> pages;
  std::array<int, NUMPAGE + 1> pagerec{};
  int nlines = 0, curline = 0, lastline = 0, bufline = -1, linelen = 0, charpos = 255, tabline = -1;
  std::string buffer = std::string(MAXBUF, ' ');
  std::string tabbuf = std::string(MAXBUF, ' ');
  int tokpos = 0;   // first column of the last token's text (inside quotes)
  int itemcol = 0;  // first column of the value located last
  bool itemfound = false;  // getitm found the name in the block
  double numval = 0, numsu = -1;

  // Block index.
  HashTable names{NUMBLOCK};
  std::vector<BlockName> entries = std::vector<BlockName>(NUMBLOCK + 1);
  HashTable cats{NUMBLOCK};
  std::vector<LoopInfo> loops = std::vector<LoopInfo>(NUMLOOP + 1);
  int nloop = 0;
  bool indexed = false;  // a CIF block has been indexed for reading

  // What the input gives that a CIF may not: names repeated in the block
  // indexed last, block names repeated in the file (headers: the names met
  // and their lines), the first line with a control byte, the line of the
  // first data item before any block header, the first line read whose
  // quoted string is not closed.
  std::vector<Repeat> repeated_items, repeated_blocks;
  std::vector<std::pair<std::string, int>> headers;
  int ctrlline = 0, ctrlbyte = -1;
  int headerless = 0;
  int openquote = 0;

  // Reading state.
  int curloop = 0, pktcount = 0, foundidx = 0;
  std::string lastname;
  std::array<int, NUMITEM + 1> pktCol{}, pktLen{}, pktLine{}, pktRaw{};
  int pktEndLine = 0, pktEndCol = 0;
  std::vector<Bookmark> books = std::vector<Bookmark>(MAXBOOK + 1);

  // Dictionaries.
  HashTable dnames{NUMDICT};
  std::vector<DictEntry> dict = std::vector<DictEntry>(NUMDICT + 1);
  HashTable dcats{NUMDICT};
  std::vector<int> catkey1 = std::vector<int>(NUMDICT + 1, 0);
  int dictLoads = 0;
  int dcheckIndex = 0;  // entry found by the last dcheck

  // Output.
  std::string pline = std::string(MAXBUF, ' ');
  std::string prefix = std::string(MAXBUF, ' ');
  int prelen = 0, pcol = 1, plast = 0;
  std::array<int, 11> linecol{};
  int nlinecol = 0;
  bool lastloopline = false;
  int nploop = 0, ploopv = 0;
  bool psaveopen = false;
  std::string ptextname;
  std::vector<std::string> pblocks = std::vector<std::string>(MAXPBLOCKS + 1);
  int npblocks = 0;
  int esdcache = 19, esddigits = 2;
  std::string poutName;  // output file opened by pfile_ (blank: the unit as connected)
  bool textline = false;           // the line being composed belongs to a text field
};

// The program's toolbox.
Toolbox& tbx();

// Small text helpers shared by the toolbox sources.
std::string lower48(std::string_view name);        // caselo, trimmed and cut to 48 columns
std::string rtrim(std::string_view s);             // without trailing blanks and tabs
std::string fit(std::string_view s, std::size_t n);  // cut or blank-pad to n
inline char at(const std::string& s, int pos) {    // 1-based, blank outside
  return pos >= 1 && pos <= static_cast<int>(s.size()) ? s[pos - 1] : ' ';
}
int expanded_column(const std::string& line, int col);  // column with tabs expanded to multiples of 8

// A reading position, saved and put back by the routines that look ahead.
struct Position {
  std::string buffer;
  int curline, lastline, bufline, linelen, charpos, recn;
};
Position save_position();
void restore_position(const Position& p);

// Item locator shared by the item routines and the dictionary reader.
void getitm(std::string_view name);
std::string category_name(int cat);  // block (-k) or dictionary (k) category; blank for 0

// Scratch copy internals used by blocks, items and dictionaries.
void close_scratch();
void read_line(int line);  // getlin of a given line (curline = line - 1)
int dict_lookup(std::string_view lname);  // dictionary entry of a lower-case name, 0 when none

}  // namespace vq::cif::detail
