// The file layer: channels, default file names, line reader and cycle file.
#include "common/fileio.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace vq {

namespace {

// Text that starts with a blank gives an empty word, which makes vq_default_name leave that part
// out.
std::string first_word(std::string_view s) {
  std::string t(s);
  auto p = t.find(' ');
  return p == std::string::npos ? t : t.substr(0, p);
}

// Lowest free channel of 31..70 among those opened through ofile.
int free_unit() {
  // The table is the one that ofile sets and cfile and pfile clear. 0 means that all of 31..70 are
  // taken, which ofile reports as vq_err_unit_busy.
  const auto& isopen = common().oc.isopen;
  for (int u = 31; u <= 70; ++u) {
    if (isopen[std::size_t(u)] == 0) return u;
  }
  return 0;
}

}  // namespace

int vq_unit_of_extension(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, int>, 11> table = {{{"inp", 71},
                                                                             {"res", 72},
                                                                             {"out", 73},
                                                                             {"hkl", 74},
                                                                             {"cov", 75},
                                                                             {"mat", 76},
                                                                             {"mas", 77},
                                                                             {"grd", 80},
                                                                             {"cps", 81},
                                                                             {"pth", 82},
                                                                             {"pks", 83}}};
  // Only the first three characters count, in either case: "HKLF" finds "hkl" and gives 74. The
  // cycle file's "cyc" is not in the table, so it gets a channel from free_unit.
  std::string key = lower_case(ext.substr(0, 3));
  for (const auto& [e, u] : table) {
    if (key == e) return u;
  }
  return 0;
}

// Each part counts up to its first blank, and an empty one is left out with its separator. With
// usecid 1, cid "abc", mid "x1", no tag, ext "res" and cycle 3 the name is "vq_abc_x1.res.03"; a
// cycle of 0 or less adds no suffix.
std::string vq_default_name(std::string_view cid, std::string_view mid, std::string_view tag, std::string_view ext,
                            int cycle) {
  std::string name = "vq";
  if (common().file.usecid == 1) {
    if (auto w = first_word(cid); !w.empty()) name += "_" + w;
  }
  if (auto w = first_word(mid); !w.empty()) name += "_" + w;
  if (auto w = first_word(tag); !w.empty()) name += "_" + w;
  if (auto w = first_word(ext); !w.empty()) name += "." + w;
  if (cycle > 9999) {
    name += ".nan";
  } else if (cycle > 0) {
    name += ff::format("('.',i0.2)", cycle);
  }
  lcstr(name);
  return name == "vq" ? std::string() : name;
}

// The chosen channel and the default name go back to the caller before the file is opened, so they
// are set even when the open fails. A caller that wants a fresh choice on another try must set
// unit to 0 again.
int ofile(int& unit, std::string_view cid, std::string_view mid, std::string_view tag, std::string_view ext,
          int cycle, std::string& filename, std::string_view options) {
  Common& c = common();
  // 1. The channel.
  if (unit == 0) {
    // A known extension has one fixed channel. A second file of that extension, while the first is
    // open, is refused as busy below and does not move on to a free channel.
    unit = vq_unit_of_extension(ext);
    if (unit == 0) {
      unit = free_unit();
      if (unit == 0) return vq_err_unit_busy;
    }
  }
  // The range must be checked before unit is used as an index into isopen.
  if (unit < 1 || unit > max_unit) return vq_err_unit_range;
  if (c.oc.isopen[std::size_t(unit)] != 0) return vq_err_unit_busy;

  // 2. The file name.
  std::string name;
  if (!filename.empty() && filename[0] != ' ') {
    name = filename.substr(0, std::size_t(lenstr(filename)));  // whole: a path may be long
  } else {
    name = vq_default_name(cid, mid, tag, ext, cycle);
    filename = name;
  }

  // 3. The options, the last of a kind winning.
  std::string status = "UNKNOWN";
  // These defaults hold unless an option replaces them; recl stays 0 without DIRECT=.
  std::string form = "FORMATTED";
  int recl = 0;
  bool replace = false, listing = false, work = false;
  for (const std::string& w : split(options, ',', 5, 12, split_trim | split_upper)) {
    if (w == "FORMATTED" || w == "UNFORMATTED") {
      form = w;
    } else if (w == "OLD" || w == "NEW" || w == "UNKNOWN" || w == "ANYWAY") {
      status = w;
    } else if (w.rfind("DIRECT=", 0) == 0) {
      std::string v = w.substr(7);
      std::size_t used = 0;
      try {
        recl = std::stoi(v, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // The whole value must be an integer, with blanks at most after it. "DIRECT=80X" stops at
      // used = 2 and is refused for the X; text that stoi rejects, or a number too large for int,
      // arrives here with used = 0.
      if (used == 0 || v.find_first_not_of(' ', used) != std::string::npos) {
        vqexit("ofile: record length in option " + w + " for file " + name + " is not an integer");
      }
    } else if (w == "REPLACE") {
      replace = true;
    } else if (w == "LISTING") {
      listing = true;
    } else if (w == "WORK") {
      work = true;
    }
  }

  // 4. Open.
  int rc = vqopen(unit, name, status, form, recl, replace, listing, work);
  if (rc != 0) return rc;
  // The channel is marked only after a successful open, so a failed one leaves it free for the
  // next call.
  c.oc.isopen[std::size_t(unit)] = 1;
  return 0;
}

int cfile(int unit) {
  int rc = units().close(unit);
  // This check guards the index into isopen below; for a channel out of range its code replaces
  // whatever the close returned.
  if (unit < 1 || unit > max_unit) return vq_err_unit_range;
  // A close that fails leaves the channel marked as in use, so ofile will not hand it out again.
  if (rc == 0) common().oc.isopen[std::size_t(unit)] = 0;
  return rc;
}

namespace {

// Turns a result code of cfile or pfile into an exception, for callers that must not go on without
// the file. The range code is told apart because no file stands behind such a channel.
void completed(int unit, const std::string& name, int rc) {
  if (rc == vq_err_unit_range) throw Error("Cannot complete the file " + name + ": no such channel");
  if (rc != 0) throw Error(completion_failure(name, unit, rc));
}

}  // namespace

void cfile_result(int unit) {
  // The name is fetched before the close, while the channel still holds the file, because the
  // error message needs it.
  const std::string name = units().name(unit);
  completed(unit, name, cfile(unit));
}

void pfile_result(int unit) {
  const std::string name = units().name(unit);
  completed(unit, name, pfile(unit));
}

int pfile(int unit) {
  int rc = units().park(unit);
  if (unit < 1 || unit > max_unit) return vq_err_unit_range;
  // The channel is free for ofile again from here on, although the parked file has yet to take its
  // place.
  if (rc == 0) common().oc.isopen[std::size_t(unit)] = 0;
  return rc;
}

int control_byte(std::string_view record) {
  for (const char c : record) {
    // Without the cast, bytes from 128 on would be negative where char is signed and would be
    // taken for control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 && c != '\t' && c != '\r') return b;
  }
  return -1;
}

// Each pass of the loop takes one record. "  AB \" followed by "CD ! x" gives "AB CD" and returns
// 5: the blank before the '\' stays, while leading blanks, the comment and the blanks before it
// go.
int rline(int unit, std::string& line, int& eof, std::size_t field, bool text_only) {
  line.clear();
  std::size_t gathered = 0;
  for (;;) {
    std::optional<std::string> rec = units().read_line(unit);
    if (!rec) {
      // If the file ends after a record with a '\', the text gathered so far is returned together
      // with eof 1. The caller must set eof back to 0 before reading another file, or that file's
      // end stops the program.
      if (eof == 0) {
        eof = 1;
        return int(gathered);
      }
      vqtextio(ff::format("(a,i2)", " Unexpected end of file on unit ", unit));
      // Which file, and how far it went: the channel alone does not tell the user.
      const std::string name = units().name(unit);
      vqtextio(" in file " + (name.empty() ? std::string("(unnamed)") : name) + " after line " +
               std::to_string(units().record_number(unit)));
      throw Stop{1};
    }
    // This test must precede the blanking below, which would wipe out the byte it looks for. A tab
    // passes here and becomes a blank there.
    if (text_only) {
      if (const int b = control_byte(*rec); b >= 0)
        throw Error(units().name(unit) + ", line " + std::to_string(units().record_number(unit)) + ": control byte " +
                    std::to_string(b) + " in the line: this is no text file");
    }
    // The whole record is looked at, so that the count tells of text that a
    // cut at field loses even after leading blanks.
    std::string r = *rec;
    for (char& ch : r) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 32 || b > 176) ch = ' ';
    }
    const std::size_t first = r.find_first_not_of(' ');
    // A blank record does not end a continued line: between a '\' and the record that continues
    // it, blank and comment-only records are skipped.
    if (first == std::string::npos) continue;
    // The comment is cut before the '\' is looked for, so a '\' inside a comment joins nothing,
    // and one that stands just before a comment still does.
    if (auto bang = r.find('!', first); bang != std::string::npos) r.resize(bang);
    std::size_t last = r.find_last_not_of(' ');
    if (last == std::string::npos) continue;
    const bool more = r[last] == '\\';
    const std::size_t end = more ? last : last + 1;  // the '\' is dropped, blanks before it stay
    const std::string_view text = std::string_view(r).substr(first, end - first);
    // Only the stored text is limited, not the count: parts of 200 and 100 characters with field
    // 255 leave 255 in line and return 300.
    if (line.size() < field) line += text.substr(0, field - line.size());
    gathered += text.size();
    if (!more) return int(gathered);
  }
}

// A cycle file that cannot be opened just switches the cycles off, without a message. The file's
// own name is formed with usecid as it stands before the file is read.
void ldcycle(int lunit, std::string_view cid, std::string_view mid) {
  Common& c = common();
  int unit = 0;
  std::string name = " ";
  if (ofile(unit, cid, mid, "", "cyc", 0, name, "OLD") != 0) {
    c.file.usecycle = 0;
    return;
  }
  c.file.usecycle = 1;
  int eof = 0;
  const int length = rline(unit, c.ff.line, eof);
  // The end of the file on this first read means that no complete line was found; usecycle, set
  // just above, is taken back and the channel is released.
  if (eof != 0) {
    write_list(lunit, "*** ERROR: could not read cycle file,", "USE_CYCLE switched off");
    c.file.usecycle = 0;
    cfile(unit);
    return;
  }
  if (length > ParsedLine::line_length) write_list(lunit, "*** WARNING: buffer overflow in LDCYCLE");
  freefm(c.ff);
  const ParsedLine& pl = c.ff;
  int p = 0;  // the next number
  // Numbers are paired with words by order alone: in "READ 3 WRITE 4" READ takes the first number
  // and WRITE the second. READ and WRITE each use one up and USECID none, so a stray number shifts
  // those after it.
  auto next_number = [&] {
    const double v = p < ParsedLine::max_items ? pl.num[std::size_t(p)] : 0.0;
    ++p;
    return int(std::lround(v));
  };
  for (int j = 0; j < pl.nword; ++j) {
    const std::string& w = pl.word[std::size_t(j)];
    if (w == "READ") {
      c.file.cycle_read = next_number();
    } else if (w == "WRITE") {
      c.file.cycle_write = next_number();
    } else if (w == "USECID") {
      // The star is the switch: "*USECID" turns the id in default names on and "USECID" turns it
      // off, the two forms that stcycle writes.
      c.file.usecid = pl.star[std::size_t(j)] == 1 ? 1 : 0;
    } else {
      write_list(lunit, "*** WARNING: unknown option on cycle file: ", w);
    }
  }
  cfile(unit);
}

// Writes the state in common().file as one line that ldcycle can read back. Nothing is written
// while the cycles are off, and a failed open switches them off, which also makes later calls of
// adcycle do nothing.
void stcycle(int /*unit*/, std::string_view cid, std::string_view mid) {
  Common& c = common();
  if (c.file.usecycle == 0) return;
  int unit = 0;
  std::string name = " ";
  // The cycle file is replaced as a whole: written under a temporary name.
  if (ofile(unit, cid, mid, "", "cyc", 0, name, "ANYHOW,REPLACE") != 0) {
    c.file.usecycle = 0;
    return;
  }
  // Read back as words: a number of 100000 cycles (or below -9999) would
  // run into READ.
  write_apart(unit, "('READ', I5, '  WRITE', I6, 2X, A)", c.file.cycle_read, c.file.cycle_write,
        c.file.usecid == 1 ? "*USECID" : "USECID");
  cfile(unit);
}

// The generation just written becomes the next one to read: read 3 and write 4 become 4 and 5. The
// order matters, as cycle_read needs the old cycle_write. Only the state in memory changes;
// stcycle puts it on the file.
void adcycle() {
  CycleState& f = common().file;
  if (f.usecycle == 0) return;
  f.cycle_read = f.cycle_write;
  f.cycle_write = f.cycle_write + 1;
}

}  // namespace vq
