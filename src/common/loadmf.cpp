// The in-memory image of the master file.
#include "common/loadmf.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vq {

namespace {

// Decides where load puts a card: general and active each fill their own list, skip drops it.
enum class State { general, active, skip };

// The first word of a card is its keyword, which the readers compare as the
// programs spell it (GRID, ATOM, LIMITS): it is stored in upper case, so
// that a card typed in lower case reads the same.  The words after it keep
// the case as typed (titles, file names).
void keyword_upper_case(std::string& line) {
  // Only a blank ends the keyword, and leading blanks stay in the line.
  const std::size_t a = line.find_first_not_of(' ');
  if (a == std::string::npos) return;
  const std::size_t b = std::min(line.find(' ', a), line.size());
  for (std::size_t i = a; i < b; ++i) line[i] = char(std::toupper(static_cast<unsigned char>(line[i])));
}

// The limit is tested before the line is added, so exactly max_lines lines fit and the next one is
// refused.
void store(std::vector<std::string>& lines, int& count, const std::string& line, const char* kind) {
  if (count >= MasterImage::max_lines) {
    const std::string limit = std::to_string(MasterImage::max_lines);
    vqexit(" * * * More than " + limit + " " + kind + " lines in the master file - the image holds at most " + limit);
  }
  lines.push_back(line);
  ++count;
}

// Rebuilds the image from the unit's current position. The cards outside sections go to general,
// those of the starred section named by key to specific. The MODULE cards and the END cards that
// close a section are not stored.
void load(int unit, std::string_view key, int& found) {
  MasterImage& mf = common().mf;
  mf.ngen = 0;
  mf.nspec = 0;
  mf.general.clear();
  mf.specific.clear();
  found = 0;
  std::string k = upper_case(key.substr(0, 8));
  k.resize(std::size_t(lenstr(k)));
  const std::string starred = "*" + k;

  State state = State::general;
  std::string open;  // the section being read or skipped
  std::string line;
  for (;;) {
    int eof = 0;
    const int gathered = rline(unit, line, eof, std::size_t(-1));
    if (eof != 0) break;
    refuse_card_line(unit, line, gathered);
    keyword_upper_case(line);
    const auto w = split(upper_case(line), ' ', 3, 8, split_trim);
    const std::string w1 = w.size() > 0 ? w[0] : std::string();
    const std::string w2 = w.size() > 1 ? w[1] : std::string();
    if (w1 == "MODULE") {
      // Only the starred name is read: for key ABC, MODULE *ABC becomes active, while MODULE ABC
      // and MODULE *XYZ are skipped. A MODULE card takes effect in any state, so a new section may
      // start without an END before it.
      if (w2 == k) {
        state = State::skip;
        open = k;
      } else if (w2 == starred) {
        state = State::active;
        open = k;
        found = 1;
      } else if (!w2.empty() && w2[0] == '*') {
        state = State::skip;
        // The star is dropped so that END with the plain name closes the section.
        open = w2.substr(1);
      } else {
        state = State::skip;
        open = w2;
      }
    } else if (w1 == "END" && (w2 == "MODULE" || w2 == open)) {
      // An END naming something else does not close the section; inside the active one it is
      // stored like any other line.
      state = State::general;
    } else if (state == State::general) {
      store(mf.general, mf.ngen, line, "general");
    } else if (state == State::active) {
      store(mf.specific, mf.nspec, line, "section");
    }
  }
  mf.ptrge = 1;
  mf.ptrsp = 1;
}

void search(const std::vector<std::string>& lines, int count, int& ptr, const char* part, std::string_view key,
            int& rewind, int level, std::string& line, int& notfound) {
  const std::string k = upper_case(key.substr(0, 32));
  int start = ptr;
  if (rewind != 0) {
    start = 1;
    rewind = 0;
  }
  const auto matches = [&](int i) {
    std::string head = upper_case(std::string_view(lines[std::size_t(i - 1)]).substr(0, k.size()));
    // A line shorter than the key is padded with blanks, so that a key ending in blanks still
    // matches. The comparison covers the key's length only: GRID also finds a line starting GRIDS.
    head.resize(k.size(), ' ');
    return head == k;
  };
  for (int i = std::max(start, 1); i <= count; ++i) {
    if (matches(i)) {
      line = lines[std::size_t(i - 1)];
      notfound = 0;
      ptr = i + 1;
      return;
    }
  }
  line.clear();
  notfound = 1;
  ptr = start;
  // Level 0 or below reports the miss through notfound alone, 1 adds a warning, and 2 or more ends
  // with Stop after the message.
  if (level <= 0) return;
  // Shown whatever the verbosity.
  std::string msg = std::string(level == 1 ? "Warning" : "Error") + ": Key \"" + std::string(key.substr(0, 32)) +
                    "\" not found in master file (" + part + " section).";
  // A search that goes on from an earlier line misses a card before it:
  // the card is there, only in the wrong place (unless the search goes on
  // from a card of this key, looking for one more).
  const bool after_own = start >= 2 && start - 1 <= count && matches(start - 1);
  for (int i = 1; !after_own && i < std::min(start, count + 1); ++i) {
    if (!matches(i)) continue;
    msg += " The line \"" + trimmed(lines[std::size_t(i - 1)]) + "\" stands before the line \"" +
           trimmed(lines[std::size_t(start - 2)]) + "\", and is looked for after it.";
    break;
  }
  write_line(screen_unit, msg);
  if (level >= 2) throw Stop{1};
}

// At the end ptr stays put, so repeated calls keep returning atend = 1 and an empty line.
void next(const std::vector<std::string>& lines, int count, int& ptr, std::string& line, int& atend) {
  if (ptr >= 1 && ptr <= count) {
    line = lines[std::size_t(ptr - 1)];
    ++ptr;
    atend = 0;
  } else {
    line.clear();
    atend = 1;
  }
}

}  // namespace

// When the open fails, found is 0 but the image keeps whatever it held before, since load has not
// run.
int loadmf(int lunit, int unit, std::string_view key, int& found) {
  std::string name = " ";
  int u = unit;
  const int ierr = ofile(u, "", "", "", "mas", 0, name, "OLD");
  if (ierr != 0) {
    found = 0;
    write(lunit,
          "( ' * * * open error on master file (name: ', A,                 ', unit:', I3, ', error:', I7, ')')",
          name.substr(0, name.find(' ')), u, ierr);
    return ierr;
  }
  load(u, key, found);
  cfile(u);
  return 0;
}

// For a unit that is already open: it is read from its start and left open.
void loadmf1(int /*lunit*/, int unit, std::string_view key, int& found) {
  units().rewind(unit);
  load(unit, key, found);
}

void srchge(std::string_view key, int& rewind, int level, std::string& line, int& notfound) {
  MasterImage& mf = common().mf;
  search(mf.general, mf.ngen, mf.ptrge, "general", key, rewind, level, line, notfound);
}

void srchsp(std::string_view key, int& rewind, int level, std::string& line, int& notfound) {
  MasterImage& mf = common().mf;
  search(mf.specific, mf.nspec, mf.ptrsp, "specific", key, rewind, level, line, notfound);
}

void getge(std::string& line, int& atend) {
  MasterImage& mf = common().mf;
  next(mf.general, mf.ngen, mf.ptrge, line, atend);
}

void getsp(std::string& line, int& atend) {
  MasterImage& mf = common().mf;
  next(mf.specific, mf.nspec, mf.ptrsp, line, atend);
}

// Makes the line last returned by getge or found by srchge the next one again; at the first line
// it stays there.
void backge() {
  int& p = common().mf.ptrge;
  p = std::max(1, p - 1);
}

void backsp() {
  int& p = common().mf.ptrsp;
  p = std::max(1, p - 1);
}

// load sets both counts to 0 before reading, so a file that yields no lines still counts as
// loaded; only negative counts mean that none was.
bool didldmf() {
  const MasterImage& mf = common().mf;
  return mf.ngen >= 0 || mf.nspec >= 0;
}

// Replaces the channel table, cycle state and grid limits along with the image, so all four start
// again from their defaults together.
void set_vqlcmf() {
  Common& c = common();
  c.mf = MasterImage{};
  c.oc = ChannelTable{};
  c.file = CycleState{};
  c.lm = GridLimits{};
}

}  // namespace vq
