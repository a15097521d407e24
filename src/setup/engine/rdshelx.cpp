// The SHELX structure and reflection reader.
#include "setup/engine/rdshelx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/admit.hpp"
#include "setup/engine/atomdef.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/rdcif.hpp"
#include "common/geometry.hpp"
#include "common/parmio.hpp"
#include "common/textlines.hpp"
#include "setup/engine/spgid.hpp"
#include "setup/engine/vqseteng.hpp"

namespace vq::setup {


namespace {

// The instructions that are recognised and passed over (4 characters each).
constexpr std::array<const char*, 86> skipped_codes = {
    "MOVE", "SWAT", "WPDB", "BASF", "EXTI", "FVAR", "WGHT", "FRAG", "FEND", "REM ", "CELL", "ZERR", "LATT", "SYMM",
    "SFAC", "UNIT", "GRID", "MOLE", "FMAP", "PLAN", "AFIX", "TWIN", "SPEC", "OMIT", "MERG", "SUMP", "RESI", "SHEL",
    "MORE", "TIME", "L.S.", "CGLS", "ACTA", "DAMP", "LIST", "PART", "DISP", "HKLF", "SLIM", "TITL", "SIZE", "EQIV",
    "EXYZ", "EADP", "BOND", "FREE", "BIND", "DFIX", "SAME", "CONF", "RTAB", "MPLA", "FLAT", "CHIV", "BLOC", "DELU",
    "SIMU", "ISOR", "SADI", "ANIS", "CONN", "HFIX", "LAUE", "BUMP", "TEMP", "DEFS", "ABSC", "FACE", "EMPI", "LAMI",
    "HOPE", "DMAT", "SKIP", "$H  ", "HTAB", "ABIN", "ANSC", "ANSR", "DANG", "NCSY", "NEUT", "PRIG", "RIGU", "STIR",
    "WIGL", "XNPD"};

// Instructions that change the model or the data (not only how SHELXL
// refines) and that the set-up does not carry over, with what the set-up's
// model or data then lack.  Restraints, constraints, the weighting scheme
// and the refinement controls are left out: the set-up's model starts from
// the refined positions they produced.
struct DroppedInstruction {
  const char* code;
  const char* effect;
};
constexpr std::array<DroppedInstruction, 8> dropped_instructions = {{
    {"EXTI", "the model has no extinction; EXTCN and the KEY table of VQFIT refine it"},
    {"SWAT", "the model has no diffuse solvent; the SWAT line of VQFIT sets one"},
    {"ANSC", "the model has no anisotropic scaling"},
    {"ANSR", "the model has no anisotropic scaling"},
    {"ABIN", "the solvent or absorption terms of the .fab file are not applied"},
    {"OMIT", "the reflections it leaves out stay in the data"},
    {"SHEL", "the reflections outside its resolution limits stay in the data"},
    {"MOVE", "the coordinates after it are taken without its shift or inversion"},
}};
constexpr const char* hklf_matrix_effect = "the reflection indices are taken without its transformation matrix";

// The first line of each dropped instruction met: where, as typed, and
// what follows from leaving it out.
struct DroppedLine {
  std::string code;
  std::string file;
  long lineno = 0;
  std::string text;
  const char* effect = nullptr;
};

// True when the numbers of an HKLF line give a transformation matrix other
// than the identity (numbers 3 to 11: r11 r12 r13 r21 .. r33, SHELX's
// default for a number not given being that of the identity).
bool hklf_transforms(const ParsedLine& pl) {
  for (int k = 2; k < std::min(pl.nnum, 11); ++k) {
    const int r = (k - 2) / 3, c = (k - 2) % 3;
    if (pl.num[std::size_t(k)] != (r == c ? 1.0 : 0.0)) return true;
  }
  return false;
}

constexpr const char* lattice_letters = "PIRFABC";
constexpr int max_types = 20;
constexpr int max_fvar = 1000;
constexpr const char* open_error_format = "(/' * * *  Open error on ', a, ' file ',a,2x,i0/)";

struct Failure {};  // the message is in ERROR (and the listing)

// A line that begins like a number (a digit, a sign, a point): a record.
bool starts_like_number(const std::string& line) {
  const std::size_t b = line.find_first_not_of(' ');
  return b != std::string::npos && std::string_view("0123456789+-.").find(line[b]) != std::string_view::npos;
}

[[noreturn]] void fatal(int lunout, const std::string& text, bool listing = true) {
  for (const auto& l : ff::records("(5(a))", text)) {
    if (listing) write_line(lunout, l);
    write_line(error_channel, l);
  }
  throw Failure{};
}

// The first word of a line as the instruction codes are compared: its
// first four characters, upper case, blank-filled.
std::string instruction_code(const std::string& line) {
  std::istringstream in(line);
  std::string w;
  in >> w;
  return padded(upper_case(w), 4);
}

// A remark (REM) or the title (TITL) ends at its line, whatever its last
// character: SHELXL continues neither, and programs that write remarks end
// them with '=' (a remark that quotes an instruction continued so).
bool remark_line(const std::string& line) {
  const std::string code = instruction_code(line);
  return code == "REM " || code == "TITL";
}

// The instructions of a SHELX file, taken line by line as SHELXL takes
// them: '!' starts a comment; a line that begins with a blank is a comment,
// unless the line before ends with '=', which joins the next line to it
// (atoms and restraints; never a REM or TITL line); a line "+name" (or
// "++name") reads the file name in its place, up to its end or an END line,
// which closes the included file only; nothing after HKLF is an instruction
// (SHELXL writes its listing text and the L and Q lines of its peaks there),
// which the caller sees to.
class Instructions {
public:
  Instructions(int lun, const std::string& name, int lunout) : lunout_(lunout) {
    Source main;
    main.name = name;
    main.lun = lun;
    files_.push_back(std::move(main));
  }

  // The next instruction, its continuation lines joined to it (without
  // their '=' marks), as typed; its upper-cased copy parsed into the shared
  // parsed line.  false at the end of the instruction file.
  bool next(std::string& text) {
    ParsedLine& pl = common().ff;
    for (;;) {
      std::optional<std::string> rec = record();
      if (!rec) {
        if (files_.size() == 1) return false;
        write(lunout_, "(5(a))", "  ----- Reading file ", files_.back().name, " was successful");
        files_.pop_back();
        continue;
      }
      if (lenstr(*rec) == 0 || (*rec)[0] == ' ') continue;  // a comment line
      at_file_ = files_.back().name;
      at_line_ = files_.back().lineno;
      if ((*rec)[0] == '+') {
        include(*rec);
        continue;
      }
      text = trimmed(*rec);
      continued_ = false;
      while (!text.empty() && text.back() == '=' && !remark_line(text)) {
        text = trimmed(text.substr(0, text.size() - 1));
        std::optional<std::string> more = record();
        while (more && lenstr(*more) == 0) more = record();
        if (!more)
          fatal(lunout_, " * * * FATAL: " + at_file_ + " ends in the continuation of line " + std::to_string(at_line_) +
                             " (" + excerpt(text) + " =): the file is cut short");
        if ((*more)[0] != ' ')
          fatal(lunout_, " * * * FATAL: " + files_.back().name + " line " + std::to_string(files_.back().lineno) +
                             " continues " + where() + ", which ends with '=', but does not begin with a blank as a " +
                             "continuation line does: " + excerpt(*more));
        text += " " + trimmed(*more);
        continued_ = true;
      }
      // END closes an included file; reading goes on in the file that
      // includes it.
      if (files_.size() > 1 && instruction_code(text) == "END ") {
        write(lunout_, "(5(a))", "  ----- Reading file ", files_.back().name, " was successful");
        files_.pop_back();
        continue;
      }
      pl.line = upper_case(text);
      const std::string keep = pl.line;
      freefm(pl);
      pl.line = keep;
      // Joined lines may hold more than the parsed line keeps.
      items_ = 0;
      std::istringstream words(text);
      for (std::string w; words >> w;) ++items_;
      return true;
    }
  }

  // Where the instruction last returned begins ("shelx.ins line 12").
  std::string where() const { return at_file_ + " line " + std::to_string(at_line_); }
  const std::string& file() const { return at_file_; }
  long line() const { return at_line_; }
  // True when it went on over '=' into the lines after it.
  bool continued() const { return continued_; }
  // Its numbers and words, also those beyond what the parsed line holds.
  int items() const { return items_; }
  // The lines read of the instruction file itself.
  long lines_read() const { return files_.front().lineno; }

private:
  struct Source {
    std::string name;
    int lun = 0;                     // the instruction file, on its channel
    std::vector<std::string> lines;  // an included file, read whole
    std::size_t pos = 0;
    long lineno = 0;
  };

  // The next record of the innermost file: '!' and what follows it cut
  // off, tabs as blanks.  nullopt at the end of that file.
  std::optional<std::string> record() {
    Source& s = files_.back();
    std::optional<std::string> rec;
    if (s.lun != 0) {
      rec = units().read_line(s.lun);
    } else if (s.pos < s.lines.size()) {
      rec = s.lines[s.pos++];
    }
    if (!rec) return std::nullopt;
    ++s.lineno;
    // No SHELX line is longer (they have 80 characters and continue with
    // '='), and what a cut keeps may read as other numbers than those written.
    if (rec->size() > std::size_t(ParsedLine::line_length) &&
        rec->find_last_not_of(" \t\r") >= std::size_t(ParsedLine::line_length))
      fatal(lunout_, " * * * FATAL: " + s.name + " line " + std::to_string(s.lineno) + " is longer than " +
                         std::to_string(ParsedLine::line_length) + " characters");
    if (const std::size_t bang = rec->find('!'); bang != std::string::npos) rec->erase(bang);
    std::replace(rec->begin(), rec->end(), '\t', ' ');
    return rec;
  }

  // A "+name" line: the instructions of the file named, read in its place.
  // "++name" is SHELXL's other form of it (the file not echoed in its
  // listing).
  void include(const std::string& rec) {
    const std::string line = trimmed(rec);
    const std::size_t b = line.find_first_not_of(' ', line.compare(0, 2, "++") == 0 ? 2 : 1);
    const std::string name = b == std::string::npos ? std::string() : line.substr(b);
    if (name.empty()) fatal(lunout_, " * * * FATAL: " + where() + ": the line + names no file to include");
    std::error_code ec;
    // The same file under any name (a link among them).
    for (const Source& s : files_) {
      if (std::filesystem::equivalent(s.name, name, ec))
        fatal(lunout_, " * * * FATAL: " + where() + ": " + line + " includes " + s.name +
                           ", which is being read already: the files would include each other without end");
    }
    std::optional<std::vector<std::string>> lines = read_text_lines(name);
    if (!lines)
      fatal(lunout_, " * * * FATAL: " + where() + ": " + line + " includes the file " + name +
                         (std::filesystem::exists(name, ec) ? ", which cannot be read" : ", which does not exist"));
    write(lunout_, "(5(a))", "  ----- Reading file ", name, " (included by ", where(), ")");
    Source s;
    s.name = name;
    s.lines = std::move(*lines);
    files_.push_back(std::move(s));
  }

  int lunout_;
  std::vector<Source> files_;
  std::string at_file_;
  long at_line_ = 0;
  bool continued_ = false;
  int items_ = 0;
};

// An atom of occupancy 0 (a site factor 10.0, a PART or a free variable that
// gives 0, as SHELXL and cctbx read them) scatters nothing, and the
// parameter file holds no such atom (its readers take occupancies above 0):
// it is left out of the model, named in a comment.  So is an occupancy that
// the 4 decimals of vq.inp would write as 0.  Returns the atoms kept.
int leave_out_empty_atoms(SetupModel& s, int natoms, const std::vector<std::string>& at, const std::string& file) {
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  constexpr double written_as_zero = 0.00005;
  std::vector<std::string> left;
  int kept = 0;
  for (int i = 1; i <= natoms; ++i) {
    const std::size_t k = std::size_t(i);
    if (a.sof[k] < written_as_zero) {
      left.push_back("       " + a.lab_read[k] + " at " + at[k] +
                     (a.sof[k] == 0.0 ? std::string() : ", occupancy " + number_text(a.sof[k])));
      continue;
    }
    const std::size_t to = std::size_t(++kept);
    if (to == k) continue;
    a.lab[to] = a.lab[k];
    a.lab_read[to] = a.lab_read[k];
    a.itbl[to] = a.itbl[k];
    a.sof[to] = a.sof[k];
    a.itp[to] = a.itp[k];
    p.xyz[to] = p.xyz[k];
    p.uij[to] = p.uij[k];
  }
  if (left.empty()) return natoms;
  std::vector<std::string> text = {" * * * COMMENT: " + file + ": " + std::to_string(left.size()) +
                                   " atom(s) of occupancy 0 scatter nothing and are left out of the model:"};
  constexpr std::size_t shown = 10;
  for (std::size_t k = 0; k < left.size() && k < shown; ++k) text.push_back(left[k]);
  if (left.size() > shown) text.push_back("       and " + std::to_string(left.size() - shown) + " more");
  for (const std::string& l : text) {
    write_line(warning_channel, l);
    write_line(s.inout.lunout, l);
  }
  return kept;
}

}  // namespace

std::string shelx_label(const std::string& typed, const std::string& sfac, long& serial, bool& foreign) {
  const std::string sname = trimmed(sfac);
  const std::size_t n = sname.size();
  std::string element = sname;
  for (std::size_t c = 1; c < element.size(); ++c)
    element[c] = char(std::tolower(static_cast<unsigned char>(element[c])));
  foreign = n > 0 && typed.compare(0, n, sname) != 0;
  if (foreign) {
    // All of the label goes inside the parentheses.
    const std::string lab = element + "(" + typed + ")";
    if (lab.size() > 8)
      throw Error("the atom label " + typed + " of SFAC type " + element + " does not begin with its element, and as " +
                  lab + " it does not fit the 8 characters of a label: rename the atom");
    return lab;
  }
  std::string lab = typed.substr(0, 8);
  int m = 0;
  convnam(lab, m);
  if (lab.size() <= 2) lab += "(1)";
  if (std::size_t(m) > n) {
    if (lab.find(')') == std::string::npos) {
      lab = lab.substr(0, n) + "(" + lab.substr(n, std::size_t(m) - n) + ")";
    } else if (const std::size_t op = lab.find('('); op != std::string::npos && op > n) {
      lab = lab.substr(0, n) + "(" + lab.substr(n, op - n) + lab.substr(op + 1);
    }
  }
  // That form keeps every character of the label (only its case and the
  // parentheses change) but for a label of two letters of a one-letter
  // element, to which it adds a 1 (CA would be C(a1), as CA1 is): such a
  // label (CA, CB, OW, HW: protein and water names) takes the form the CIF
  // reader gives it, C(A).
  auto kept = [](const std::string& l) {
    std::string k;
    for (const char c : l)
      if (c != '(' && c != ')' && c != ' ') k += char(std::toupper(static_cast<unsigned char>(c)));
    return k;
  };
  if (typed.size() <= n || (lab.size() <= 8 && lab.back() == ')' && kept(lab) == kept(typed))) return lab;
  if (typed.find_first_of("()") != std::string::npos)
    throw Error("the atom label " + typed + " has no form element(rest) that keeps it whole: rename the atom");
  lab = adjustlabel(typed, element, serial);
  if (lab.size() > 8)
    throw Error("the atom label " + typed + " does not fit the 8 characters of a label as " + lab + ": rename the atom");
  return lab;
}

bool shelx_twinned(const std::vector<std::string>& lines) {
  bool continuation = false;  // the line before ended with '='
  for (std::string l : lines) {
    l = l.substr(0, l.find('!'));
    std::replace(l.begin(), l.end(), '\t', ' ');
    const bool led_by_blank = l.empty() || l[0] == ' ';
    const bool was_continuation = continuation;
    const std::string t = trimmed(l);
    continuation = (was_continuation || !led_by_blank) && !t.empty() && t.back() == '=' && !remark_line(t);
    if (was_continuation || led_by_blank) continue;
    const std::string code = instruction_code(t);
    if (code == "TWIN") return true;
    if (code == "HKLF" || code == "END ") return false;
  }
  return false;
}

void warn_twinned(const std::string& source) {
  write(warning_channel, "(' * * * WARNING: ',a,' is the result of a twinned refinement (TWIN): the twin law and the',"
                         "' twin fractions (BASF)'/7x,'are not taken over; the data are treated as untwinned')",
        source);
}

void interpret_fvar(double& q, const std::vector<double>& fvar) {
  const long k = std::lround(std::fabs(q) / 10.0);
  if (k == 0) return;
  if (k == 1) {
    q -= 10.0;
    return;
  }
  if (std::size_t(k) > fvar.size()) {
    throw Error("free variable " + std::to_string(k) + " is used but FVAR gives " + std::to_string(fvar.size()));
  }
  const double f = fvar[std::size_t(k - 1)];
  if (q > 0.0) {
    q = (q - 10.0 * double(k)) * f;
  } else {
    q = (1.0 - f) * (std::fabs(q) - 10.0 * double(k));
  }
}

void rdlat(SetupModel& s, const std::string& line) {
  s.symm.icent = 1;
  int n = 0;
  try {
    ff::ListReader(line.size() > 4 ? line.substr(4) : std::string()).read(n);
  } catch (const Error&) {
    s.sym.tlat = {};
    s.sym.nlt = 1;
    return;
  }
  if (n < 0) {
    s.symm.icent = 0;
    n = -n;
  }
  if (n < 1 || n > 7) {
    write(screen_unit, "(' * * * Invalid lattice type: ',i0)", n);
    s.sym.tlat = {};
    s.sym.nlt = 1;
    return;
  }
  lattinp(s, n);
}

int getmaxscales(const std::string& name, int& nlines) {
  const std::optional<std::vector<std::string>> lines = read_text_lines(name);
  if (!lines) return 0;
  int maxb = 0;
  nlines = 0;
  for (const std::string& l : *lines) {
    ++nlines;
    int h = 0, k = 0, m = 0, b = 0;
    double f = 0.0, sg = 0.0;
    try {
      ff::read("(3i4,2f8.0,i4)", l.substr(0, 80), h, k, m, f, sg, b);
      maxb = std::max(maxb, b);
    } catch (const Error&) {
    }
  }
  return std::max(maxb, 1);
}

void rdshelx(SetupModel& s, int& level, int& ierr) {
  ierr = 0;
  ParsedLine& pl = common().ff;
  const int lunout = s.inout.lunout;
  CountRecord& np = s.npar;
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  Reff& r = s.reff;

  np.nscale = 1;
  np.ntab = 0;
  r.fsq = 1;
  r.radtype = "x-ray";

  std::vector<std::string> types;
  std::vector<double> fvar;
  double tbar_size = 0.0;
  char centric = ' ';
  int natoms = 0;
  int nbasf = 0;  // scale factors stored by BASF cards (after scale factor 1)
  bool twinned = false;  // TWIN: the BASF values are twin fractions, not scale factors
  std::vector<DroppedLine> dropped;
  std::vector<std::string> renamed;  // warnings of labels named anew
  std::vector<std::string> basf_at;  // where the BASF lines stand
  std::string frag_at;  // where the FRAG line of the fragment being passed over stands
  bool part_given = false;  // a PART line gives the occupancy of its atoms:
  double part_sof = 0.0;   // this one
  std::string peak_at;  // the first atom line with a peak height after its Uiso
  int peaks = 0;        // atom lines with one
  std::vector<std::string> atom_at_line(1);  // where each atom's line stands
  // The suite models no twinning: the twin fractions are dropped and the
  // data taken as untwinned.
  auto drop_twin_fractions = [&]() {
    if (!twinned) return;
    for (int i = 2; i <= 1 + nbasf; ++i) p.scale[std::size_t(i)] = 1.0;
    nbasf = 0;
    np.nscale = 1;
  };

  try {
    // 1. The instruction file.
    std::string insname = std::filesystem::exists("shelx.ins") ? "shelx.ins" : "shelx.res";
    int lun = 0;
    int rc = ofile(lun, "", "", "", "", 0, insname, "OLD");
    if (rc != 0) {
      write(lunout, open_error_format, "shelx instruction", insname, rc);
      write(error_channel, open_error_format, "shelx instruction", insname, rc);
      write_line(error_channel, "* * * FATAL - No SHELX instruction file SHELX.INS/SHELX.RES");
      throw Failure{};
    }
    s.inout.lunstr = lun;
    s.atom_file = insname;
    write(lunout, "(5(a))", "  ----- Reading file ", insname);

    std::string line;
    Instructions in(lun, insname, lunout);
    auto where = [&]() { return in.where(); };
    auto too_many_values = [&](const char* code) {
      return " * * * FATAL: " + std::string(code) + " in " + where() + " holds more than " +
             std::to_string(ParsedLine::max_items - 1) + " values: give the others on " + code + " lines of their own";
    };
    // The numbers of an instruction are taken by their order: a word among
    // them (NaN, 1e999, the letter O for a zero, a decimal comma) would move
    // the numbers after it one place.  names: the words the instruction
    // holds before its numbers (its code, an element).
    auto numbers_only = [&](const std::string& code, int names) {
      const int w = stray_word(pl, names + 1, [](const std::string&, int) { return false; });
      if (w == 0) return;
      const std::string& word = pl.word[std::size_t(w - 1)];
      const std::string hint = word.find(',') != std::string::npos ? "; the decimal mark is a point" : "";
      fatal(lunout, " * * * FATAL: " + code + " in " + where() + " holds a word where a finite number belongs (read: " +
                        shown_word(word.substr(0, 20)) + hint + ")");
    };
    auto drop = [&](const std::string& code, const char* effect) {
      if (std::any_of(dropped.begin(), dropped.end(), [&](const DroppedLine& d) { return d.code == code; })) return;
      std::string text = trimmed(line);
      if (text.size() > 40) text = text.substr(0, 37) + "...";
      dropped.push_back({code, in.file(), in.line(), text, effect});
    };
    bool ended = false;  // HKLF or END was met
    bool cell_read = false;
    std::string cell_at;  // where the CELL line stands
    std::array<double, 6> zerr{};
    std::string zerr_at;  // where the ZERR line stands
    std::vector<std::string> symm_at(2);  // where the card of each operator stands (1: the identity)
    std::vector<std::string> symm_card(2);
    while (in.next(line)) {
      const std::string w1 = pl.word[0];
      if (w1.empty()) continue;
      const std::string code = padded(w1, 4);
      try {
        // A fragment (FRAG .. FEND) holds the coordinates an AFIX n6 group
        // is fitted to, in a cell of its own: its lines are no atoms.
        if (!frag_at.empty()) {
          if (code == "FEND") {
            frag_at.clear();
          } else if (code == "HKLF" || code == "END ") {
            fatal(lunout, " * * * FATAL: " + where() + ": " + trimmed(w1) + " stands inside the fragment that FRAG in " +
                              frag_at + " opens: its FEND line is missing (the atoms after FRAG cannot be told from "
                                        "the fragment's)");
          }
          continue;
        }
        if (code == "FRAG") {
          frag_at = where();
          drop("FRAG", "the lines up to FEND are a fragment for AFIX n6, no atoms of the structure");
          continue;
        }
        if (w1 == "TITL") continue;
        if (w1 == "CELL") {
          if (pl.nword != 1 || pl.nnum < 7)
            fatal(lunout, " * * * FATAL: CELL in " + where() +
                              " needs the wavelength and six cell parameters as finite numbers");
          if (const std::string twice = note_cell(s, where(), trimmed(line)); !twice.empty()) fatal(lunout, twice);
          s.cnst.wave = pl.num[0];
          for (int i = 1; i < pl.nnum && i <= 6; ++i) s.metric.cell[std::size_t(i - 1)] = pl.num[std::size_t(i)];
          cell_at = where();
          if (const std::string why = cell_fault(s.metric.cell); !why.empty())
            fatal(lunout, " * * * FATAL: CELL in " + where() + ": " + why);
          celm(s, 0);
          cell_read = true;
          const auto& c = s.metric.cell;
          write_apart(s.inout.lunmas, "(a6,3f10.4,3f10.3)", "CELL  ", c);
          write_apart(s.inout.lunmas, "(a6,f10.5)", "WAVE  ", s.cnst.wave);
          continue;
        }
        if (w1 == "ZERR") {
          numbers_only("ZERR", 1);
          if (const std::string twice = note_cell_su(s, where(), trimmed(line)); !twice.empty()) fatal(lunout, twice);
          std::array<double, 6> sd{};
          for (int i = 1; i < pl.nnum && i <= 6; ++i) sd[std::size_t(i - 1)] = pl.num[std::size_t(i)];
          // Judged against the cell (SHELX gives CELL first; a file that
          // does not has its ZERR judged once the instruction part is read).
          for (const double su : sd) {
            if (!par_value_fits("f10.3", su))
              fatal(lunout, " * * * FATAL: ZERR in " + where() + ": the s.u. " + number_text(su) +
                                " is beyond the field of the CELLSD card");
          }
          if (cell_read) {
            if (const std::string why = cellsd_fault(s.metric.cell, sd); !why.empty())
              fatal(lunout, " * * * FATAL: ZERR in " + where() + ": " + why);
          } else {
            zerr = sd;
            zerr_at = where();
          }
          write_apart(s.inout.lunmas, "(a6,3f10.4,3f10.3)", "CELLSD", sd);
          write(lunout, "(a,6f10.4)", " Cell ", s.metric.cell);
          write(lunout, "(6x,6f10.4)", sd);
          write(lunout, "(/a,f10.5/)", " Wavelength : ", s.cnst.wave);
          continue;
        }
        if (w1 == "LATT") {
          numbers_only("LATT", 1);
          if (const std::string twice = note_lattice(s, where(), trimmed(line)); !twice.empty()) fatal(lunout, twice);
          int n = int(std::lround(pl.num[0]));
          centric = n > 0 ? 'C' : 'A';
          if (n < 0) n = -n;
          if (n < 1 || n > 7) {
            fatal(lunout, " * * * FATAL: LATT " + std::to_string(n) + " in " + where() + " is not a lattice type 1 to 7");
          }
          symmetry_card(s, ff::format("(a4,2x,3(a:,1x))", "LATT", std::string(1, centric),
                                      std::string(1, lattice_letters[n - 1])));
          np.ilatt = centric == 'C' ? n : -n;
          rdlat(s, line);
          continue;
        }
        if (w1 == "SFAC") {
          // The explicit form gives one element and its numbers; the list
          // form elements alone.
          if (pl.nnum > 0) numbers_only("SFAC", 2);
          std::string name;
          std::array<double, 4> c{};
          bool explicit_form = true;
          try {
            ff::ListReader(line.size() > 4 ? line.substr(4) : std::string()).read(name, c);
          } catch (const Error&) {
            explicit_form = false;
          }
          std::vector<std::string> add;
          const bool third_eq = pl.word[2] == "=";
          if (explicit_form && !third_eq) {
            add.push_back(pl.word[1]);
          } else if (third_eq && (pl.num[0] != 0.0 || line.find('.') != std::string::npos || explicit_form)) {
            add.push_back(pl.word[1]);
          } else {
            for (int w = 1; w < pl.nword; ++w) add.push_back(pl.word[std::size_t(w)]);
          }
          const bool neutron_form = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]) == 0.0;
          if (explicit_form && !add.empty() && add.size() == 1 && neutron_form) {
            r.radtype = "neutron";
            r.lneutron = 1;
          }
          // The explicit form gives the element's scattering (a1 b1 .. a4 b4
          // c f' f'' mu r wt; for neutrons c is the length in 1e-12 cm): the
          // set-up takes its own tables for it, and says so.
          if (explicit_form && add.size() == 1) {
            GivenScattering g{where(), trimmed(line), add[0]};
            g.factor = !neutron_form;
            g.length = neutron_form && pl.nnum >= 9;
            if (g.length) g.b = 10.0 * pl.num[8];
            g.dispersion = !neutron_form && pl.nnum >= 11;
            if (g.dispersion) g.fp = pl.num[9], g.fpp = pl.num[10];
            s.given_scattering.push_back(g);
          }
          for (const auto& t : add) {
            types.push_back(t.substr(0, 8));
            if (int(types.size()) > max_types) {
              write(lunout, "(/' * * * FATAL: SHELX input had ',i0,' scattering factors'/7x,'VQSET is compiled for a "
                            "maximum of ',i0,' scattering factor tables.'/)",
                    int(types.size()), max_types);
              write(error_channel, "(/' * * * FATAL: SHELX input had ',i0,' scattering factors'/7x,'VQSET is compiled "
                                   "for a maximum of ',i0,' scattering factor tables.'/)",
                    int(types.size()), max_types);
              throw Failure{};
            }
          }
          continue;
        }
        if (w1.find("SYM") != std::string::npos) {
          pl.line = line;
          int serr = 0;
          std::string fault;
          rdsym(s, serr, &fault);
          if (serr == 1) {
            write_line(error_channel, " Error reading SYMM card");
            write_line(error_channel, unread_card_text(where(), line, fault));
            throw Failure{};
          }
          if (serr == 2) {
            fatal(lunout, " * * * FATAL: more than " + std::to_string(max_symops) + " symmetry operators in " + where());
          }
          symm_at.resize(std::size_t(np.nops) + 1, where());
          symm_card.resize(std::size_t(np.nops) + 1, trimmed(line));
          symmetry_card(s, trimmed(line));
          continue;
        }
        if (w1 == "SIZE") {
          numbers_only("SIZE", 1);
          tbar_size = (pl.num[0] + pl.num[1] + pl.num[2]) / 3.0 / 10.0;
        } else if (w1 == "FVAR") {
          numbers_only("FVAR", 1);
          if (in.items() > ParsedLine::max_items) fatal(lunout, too_many_values("FVAR"));
          for (int i = 0; i < pl.nnum; ++i) fvar.push_back(pl.num[std::size_t(i)]);
          if (int(fvar.size()) > max_fvar) {
            write_line(screen_unit, " * * * FATAL: Too many FVAR variables!");
            write_line(error_channel, " * * * FATAL: Too many FVAR variables!");
            throw Failure{};
          }
          continue;
        } else if (w1 == "BASF") {
          numbers_only("BASF", 1);
          if (in.items() > ParsedLine::max_items) fatal(lunout, too_many_values("BASF"));
          basf_at.push_back(where());
          for (int i = 0; i < pl.nnum; ++i) {
            const int idx = 2 + nbasf;
            if (idx > max_scales) {
              write(error_channel,
                    "(' * * * FATAL: SHELX input more than ',i0,' HKL scale factors'/7x,'VQSET is compiled for a "
                    "maximum of ',i0)",
                    idx, max_scales);
              throw Failure{};
            }
            p.scale[std::size_t(idx)] = pl.num[std::size_t(i)];
            ++nbasf;
          }
          np.nscale = 1 + nbasf;
        } else if (w1 == "TWIN") {
          twinned = true;
          continue;
        } else if (w1 == "HKLF") {
          numbers_only("HKLF", 1);
          if (hklf_transforms(pl)) drop("HKLF", hklf_matrix_effect);
          drop_twin_fractions();
          const long kind = std::lround(pl.num[0]);
          // HKLF 5 and the other kinds hold data of several twin domains
          // or in other layouts, which the reflection reader would take
          // for F squared of one crystal.
          if (kind != 2 && kind != 3 && kind != 4)
            fatal(lunout, " * * * FATAL: " + where() + ": HKLF " + std::to_string(kind) +
                              " data (twinned or of other kinds) cannot be set up; HKLF 3 (F) and 4 (F squared) can");
          const double f = fvar.empty() ? 1.0 : fvar[0];
          if (const std::string why = scale_fault(f); !why.empty())
            fatal(lunout, " * * * FATAL: " + insname + ": the first FVAR value is the overall scale factor: " + why);
          for (int i = 2; i <= np.nscale; ++i) {
            if (const std::string why = scale_fault(p.scale[std::size_t(i)]); !why.empty())
              fatal(lunout, " * * * FATAL: BASF in " + (basf_at.empty() ? insname : basf_at.front()) +
                                ": the scale factor of batch " + std::to_string(i) + ": " + why);
          }
          p.scale[1] = f;
          for (int i = 2; i <= np.nscale; ++i) p.scale[std::size_t(i)] *= f * f;
          if (kind == 3) {
            r.fsq = 0;
            for (int i = 2; i <= np.nscale; ++i) p.scale[std::size_t(i)] /= f;
          }
          if (kind == 2) r.ltof = 1;
          // HKLF is the last instruction: SHELXL writes its listing text
          // and the L and Q lines of its peaks after it.
          ended = true;
          break;
        } else if (w1 == "END") {
          ended = true;
          break;
        }
        if (code == "NEUT") {
          r.radtype = "neutron";
          r.lneutron = 1;
          continue;
        }
        // PART n sof: the occupancy of the atoms that follow, up to the next
        // PART line, in place of their own (part 0 takes none).
        if (code == "PART") {
          part_given = false;
          numbers_only("PART", 1);
          if (pl.nnum >= 2 && std::lround(pl.num[0]) != 0) {
            double q = pl.num[1];
            interpret_fvar(q, fvar);
            part_sof = q;
            part_given = true;
          }
          continue;
        }
        // DISP element f' f'' [mu]: dispersion terms the set-up replaces by
        // its own, and says so.
        if (code == "DISP") {
          numbers_only("DISP", 2);
          if (pl.nword >= 2 && pl.nnum >= 2) {
            GivenScattering g{where(), trimmed(line), pl.word[1]};
            g.dispersion = true;
            g.fp = pl.num[0];
            g.fpp = pl.num[1];
            s.given_scattering.push_back(g);
          }
          continue;
        }
        if (std::find_if(skipped_codes.begin(), skipped_codes.end(),
                         [&](const char* c) { return code == c; }) != skipped_codes.end()) {
          for (const DroppedInstruction& d : dropped_instructions)
            if (code == d.code) drop(d.code, d.effect);
          continue;
        }

        // 4. An atom line.
        ++natoms;
        const std::string atom_at = where();
        level = std::max(level, 1);
        // Only the label is a word: any other word stands where a number
        // belongs (NaN, 1e999, a damaged line).
        if (pl.nword > 1 || pl.nnum < 4)
          fatal(lunout, " * * * FATAL: atom line " + trimmed(pl.word[0].substr(0, 8)) + " in " + where() +
                            " needs the type and x y z as finite numbers" +
                            (pl.nword > 1 ? " (read: " + pl.word[1].substr(0, 20) + ")" : ""));
        const int nnum = pl.nnum;
        // A line continued over '=' is that of an anisotropic atom, whose
        // tensor the continuation completes.
        if (in.continued() && nnum > 6 && nnum < 11)
          fatal(lunout, " * * * FATAL: atom line " + trimmed(pl.word[0].substr(0, 8)) + " in " + where() +
                            " goes on over '=' with " + std::to_string(nnum) + " numbers, but an anisotropic atom " +
                            "has 11: the type, x y z, the occupancy and U11 U22 U33 U23 U13 U12");
        // Seven numbers are an isotropic atom with the height of its peak
        // after Uiso, as solution programs list their atoms: the height is
        // no parameter.  An anisotropic atom has all six U.
        const bool peak = nnum == 7 && !in.continued();
        if (!in.continued() && nnum > 7 && nnum < 11)
          fatal(lunout, " * * * FATAL: atom line " + trimmed(pl.word[0].substr(0, 8)) + " in " + where() + " has " +
                            std::to_string(nnum) + " numbers, but an anisotropic atom has 11: the type, x y z, the " +
                            "occupancy and U11 U22 U33 U23 U13 U12 (an isotropic one 6, or 7 with a peak height)");
        if (peak && peaks++ == 0)
          peak_at = atom_at + ": atom " + trimmed(pl.word[0]) + " has a seventh number, " + number_text(pl.num[6]) +
                    ", after its Uiso:";
        if (natoms > max_atoms) continue;
        const std::size_t i = std::size_t(natoms);
        const int taken = peak ? 6 : std::min(nnum, 11);
        std::array<double, 11> v{};
        for (int k = 0; k < taken; ++k) v[std::size_t(k)] = pl.num[std::size_t(k)];
        for (int k = 1; k < taken; ++k) interpret_fvar(v[std::size_t(k)], fvar);
        // The type is the number of an SFAC element: the label's element
        // and the scattering table come from it.
        if (!(v[0] >= 0.5 && v[0] < double(types.size()) + 0.5))
          fatal(lunout, " * * * FATAL: " + atom_at + ": atom " + trimmed(pl.word[0]) + " has the SFAC type " +
                            number_text(v[0]) + ", but SFAC names " + std::to_string(types.size()) + " element(s)" +
                            (types.empty() ? " (no SFAC line comes before it)" : ""));
        const int t = int(std::lround(v[0]));
        a.itbl[i] = t;
        p.xyz[i] = {v[1], v[2], v[3]};
        a.itp[i] = 1;
        a.sof[i] = 1.0;
        auto& u = p.uij[i];
        u = {};
        if (nnum >= 5) a.sof[i] = v[4];
        if (part_given) a.sof[i] = part_sof;
        if (nnum >= 6) u[0] = v[5];
        if (nnum >= 11) {
          // The whole tensor, on one line or continued over '='.
          u[1] = v[6];
          u[2] = v[7];
          u[3] = v[10];
          u[4] = v[9];
          u[5] = v[8];
          a.itp[i] = 2;
        } else if (u[0] > -5.0 && u[0] < -0.5) {
          a.itp[i] = -1;
          u[0] = std::fabs(u[0]);
        }

        // 5. The label: element of its SFAC type, then element(rest).
        const std::string typed = trimmed(pl.word[0]);
        bool foreign = false;
        const std::string lab = shelx_label(typed, types[std::size_t(t - 1)], s.label_serial, foreign);
        if (foreign)
          renamed.push_back(" * * * WARNING: " + atom_at + ": the label " + typed + " of an atom of SFAC type " +
                            lab.substr(0, lab.find('(')) + " does not begin with its element: the atom is named " + lab);
        a.lab[i] = lab;
        a.lab_read[i] = typed;
        atom_at_line.push_back(atom_at);
        if (const std::string why = atom_fault(p.xyz[i], a.sof[i], u); !why.empty())
          fatal(lunout, " * * * FATAL: " + atom_at + ": atom " + typed + ": " + why);
      } catch (const Error& e) {
        fatal(lunout, " * * * FATAL: " + where() + ": " + e.what());
      }
    }

    // 9. After the instruction part.  Every instruction file ends with HKLF
    // or END: without them the file was cut short.
    if (!ended)
      fatal(lunout, " * * * FATAL: " + insname + " ends after line " + std::to_string(in.lines_read()) +
                        " without HKLF or END: the file is cut short");
    if (!cell_read)
      fatal(lunout, " * * * FATAL: " + insname + " has no CELL instruction: the set-up needs the cell of the structure");
    if (!zerr_at.empty()) {
      if (const std::string why = cellsd_fault(s.metric.cell, zerr); !why.empty())
        fatal(lunout, " * * * FATAL: ZERR in " + zerr_at + ": " + why);
    }
    // Time-of-flight data (HKLF 2) carry a wavelength in each reflection;
    // any other data take the one of the CELL line.
    if (r.ltof == 0) {
      if (const std::string why = wavelength_fault(s.cnst.wave); !why.empty())
        fatal(lunout, " * * * FATAL: CELL in " + cell_at + ": " + why);
    }
    drop_twin_fractions();
    if (twinned) warn_twinned(insname);
    if (peaks > 0) {
      for (const std::string& l :
           {" * * * COMMENT: " + peak_at,
            std::string("       the height of a peak, as solution programs list atoms; the atom is taken as isotropic"),
            "       and the number is passed over (" + std::to_string(peaks) + " atom line(s) in all)"}) {
        write_line(warning_channel, l);
        write_line(lunout, l);
      }
    }
    for (const std::string& w : renamed) write_line(warning_channel, w);
    for (const DroppedLine& d : dropped)
      write(warning_channel, "(' * * * WARNING: ',a,' line ',i0,': ',a,' is not carried over:'/7x,a)", d.file,
            d.lineno, d.text, d.effect);
    if (natoms > max_atoms) {
      fatal(lunout, ff::format("(' * * * FATAL: SHELX input had ',i0,' atoms'/7x,'VQSET is compiled for a maximum of "
                               "',i0,' atoms.')",
                               natoms, max_atoms));
    }
    for (int i = 1; i <= natoms; ++i) {
      for (double& x : p.uij[std::size_t(i)]) {
        if (x > 9.0) x -= 10.0;
      }
    }
    cfile(lun);
    s.inout.lunstr = 0;
    write(lunout, "(5(a))", "  ----- Reading file ", insname, " was successful");

    for (int i = 1; i <= natoms; ++i) {
      const std::size_t k = std::size_t(i);
      if (a.itp[k] != -1) continue;
      int ref = 0;
      for (int j = i - 1; j >= 1 && ref == 0; --j) {
        if (a.itp[std::size_t(j)] != -1) ref = j;
      }
      if (ref == 0) {
        fatal(lunout, " * * * FATAL: riding atom " + trimmed(a.lab[k]) + " in " + insname +
                          " has no preceding atom to take its displacement from");
      }
      const std::size_t rj = std::size_t(ref);
      double uref = 0.0;
      if (a.itp[rj] == 1) {
        uref = p.uij[rj][0];
      } else {
        const auto& w = p.uij[rj];
        const Mat3 tens = {{{w[0], w[3], w[4]}, {w[3], w[1], w[5]}, {w[4], w[5], w[2]}}};
        const Mat3 c = trm(tens, s.metric.md);
        const double prodd = c[0][0] * c[1][1] * c[2][2];
        uref = prodd > 0.0 ? (c[0][0] + c[1][1] + c[2][2]) / 3.0 : 0.0;
      }
      p.uij[k][0] = uref * p.uij[k][0];
    }
    for (int i = 1; i <= natoms; ++i) a.itp[std::size_t(i)] = std::abs(a.itp[std::size_t(i)]);
    // A riding atom takes its displacement from the atom before it as
    // SHELXL does, whatever that atom's occupancy; only then are the atoms
    // of occupancy 0 left out.
    const int read = natoms;
    natoms = leave_out_empty_atoms(s, natoms, atom_at_line, insname);
    if (natoms == 0 && read > 0)
      fatal(lunout, " * * * FATAL: " + insname + ": every atom has occupancy 0: the set-up needs the atoms of a "
                                                 "structure that scatter");
    np.nat = natoms;
    for (int i = 1; i <= natoms; ++i) {
      if (a.itp[std::size_t(i)] != 2) continue;
      warn_indefinite(insname + ": atom " + trimmed(a.lab[std::size_t(i)]), p.uij[std::size_t(i)]);
    }
    if (natoms > 0) level = 2;

    ensure_identity(s);
    np.nopsx = np.nops;
    if (centric == 'C') expandtocentrosymmetry(s);
    getspacegroup(s, np.nopsx, np.nops, lunout, 0);
    // The SYMM cards with the LATT card must make a space group (judged
    // once each operator is known to fit the cell): an operator that does
    // not close with the others (a screw of 1/3 along a 2-fold axis) would
    // give false equivalents and site multiplicities.
    {
      std::vector<SymOp> reps(s.sym.ops.begin() + 1, s.sym.ops.begin() + 1 + np.nops);
      std::size_t at = 0;
      if (const std::string why = space_group_fault(s, reps, centric == 'C', at); !why.empty()) {
        const std::size_t k = at + 1;
        fatal(lunout, " * * * FATAL: " + (k < symm_at.size() ? symm_at[k] + ": the card \"" + symm_card[k] + "\"" : insname) +
                          ": " + why);
      }
    }

    // 10. The reflections.
    std::string hklname = "shelx.hkl";
    int nlines = 0;
    const int maxb = getmaxscales(hklname, nlines);
    if (nlines > 0) r.allocatereff(nlines);
    bool ignore_batches = false;
    if (maxb > max_scales) {
      write(warning_channel,
            "(' * * * WARNING: SHELX input had ',i0,' HKL scale factors'/7x,'VQSET is compiled for a maximum of ',i0/"
            "7x,'Scale factors in HKL file will be ignored.')",
            maxb, max_scales);
      ignore_batches = true;
    } else if (np.nscale < maxb) {
      write(warning_channel,
            "(' * * * WARNING: Inconsistent number of scale factors !!'/7x,'Number of scale factors in the INS file is "
            "',i0,' and in HKL file is ',i0/7x,'VQSET will use the ',i0,' scale factors from the HKL file.')",
            np.nscale, maxb, maxb);
      for (int i = 2; i <= maxb; ++i) p.scale[std::size_t(i)] = p.scale[1];
      np.nscale = maxb;
    }
    const double tbar = tbar_size > 0.0 ? tbar_size : (r.lneutron == 1 ? 0.5 : 0.05);

    int hlun = 0;
    rc = ofile(hlun, "", "", "", "", 0, hklname, "OLD");
    if (rc != 0) {
      write(lunout, open_error_format, "shelx reflection", hklname, rc);
      write(error_channel, open_error_format, "shelx reflection", hklname, rc);
      write_line(lunout, "  ----- Trying vq_set.inp");
      write_line(screen_unit, "* * * No SHELX reflection file SHELX.HKL");
      write_line(screen_unit, "  ----- Trying vq_set.inp");
      return;
    }
    s.inout.lunstr = hlun;
    write(lunout, "(5(a))", "  ----- Reading file ", hklname);
    std::optional<std::string> first = units().read_line(hlun);
    int layout = 28;
    if (first) {
      const int len = lenstr(*first);
      layout = len == 40 ? 40 : (len >= 32 ? 32 : 28);
    }
    auto unsuccessful = [&]() {
      write(lunout, "(5(a))", "  ----- Reading file ", hklname, " was unsuccessful");
      write(screen_unit, "(5(a))", "  ----- Reading file ", hklname, " was unsuccessful");
    };
    if (!first) return unsuccessful();
    r.krfi = layout == 40 ? 8 : 6;
    bool firstrec = true;
    long recno = 0;
    long end_record = 0, after_end = 0;  // the line of the record 0 0 0; reflections after it
    for (std::optional<std::string> rec = first; rec; rec = units().read_line(hlun)) {
      ++recno;
      std::string text = *rec;
      if (layout != 40 && text.size() > 32) text.resize(32);
      int h = 0, k = 0, l = 0, b = 0;
      double f = 0.0, sg = 0.0, wl = 0.0;
      try {
        ff::read("(3i4,2f8.0,i4,f8.4)", text, h, k, l, f, sg, b, wl);
      } catch (const Error&) {
        // A file that is no SHELX reflection file at all (its first line no
        // record) is left for vq_set.inp; a record among records that does
        // not read is a damaged reflection, which must not vanish.  What
        // follows the closing 0 0 0 record is not read, as SHELX reads it.
        if (end_record > 0) continue;
        if (firstrec && !starts_like_number(text)) return unsuccessful();
        fatal(lunout, " * * * FATAL: " + hklname + " line " + std::to_string(recno) +
                          ": the record does not read as h k l F sigma (3I4,2F8): " + trimmed(printable(text)));
      }
      // The record 0 0 0 ends the reflections, as SHELX reads them; it is
      // none itself, nor is a blank line.  Reflections written after it are
      // counted for the warning below.
      const bool blank = lenstr(text) == 0;
      if (end_record > 0) {
        if (!blank && !(h == 0 && k == 0 && l == 0)) ++after_end;
        continue;
      }
      if (h == 0 && k == 0 && l == 0) {
        if (!blank) end_record = recno;
        firstrec = false;
        continue;
      }
      // Damaged records are not data: values without a finite value, a
      // record cut before the end of its sigma field, a negative batch
      // (an index of the scale factors).
      const std::string at = " in " + hklname + " line " + std::to_string(recno);
      if (!std::isfinite(f) || !std::isfinite(sg) || !std::isfinite(wl))
        fatal(lunout, " * * * FATAL: a value without a finite value" + at + ": " + trimmed(text));
      const int used = lenstr(text);
      if (used < 28)
        fatal(lunout, " * * * FATAL: the record" + at + " ends before the 28 columns of h k l F sigma: " + trimmed(text));
      if (const std::string why = reflection_fault(h, k, l, f, sg); !why.empty())
        fatal(lunout, " * * * FATAL: " + hklname + " line " + std::to_string(recno) + ": " + why + ": " + trimmed(text));
      if (b < 0 && layout != 28)
        fatal(lunout, " * * * FATAL: batch number " + std::to_string(b) + at + " outside 1 to " +
                          std::to_string(max_scales));
      if (firstrec && wl > 0.0 && layout == 40) r.ltof = 1;
      firstrec = false;
      if (r.nref >= r.nrefs) {
        write(warning_channel,
              "(' * * * WARNING: Too many reflections; input truncated.'/7x,'VQSET is compiled for a maximum of ',i0,"
              "' reflections.')",
              r.nrefs);
        r.nref = r.nrefs;
        break;
      }
      const std::size_t n = r.add(h, k, l, f, sg);
      r.tbar[n] = tbar;
      r.isc[n] = (layout == 28 || ignore_batches || b == 0) ? 1 : b;
      if (layout == 40) r.wavel[n] = wl;
    }
    cfile(hlun);
    s.inout.lunstr = 0;
    if (after_end > 0) {
      const std::string text =
          ff::format("(' * * * WARNING: ',i0,' reflection(s) after the closing 0 0 0 record (line ',i0,') of ',a,"
                     "' were not read')",
                     after_end, end_record, hklname);
      write_line(warning_channel, text);
      write_line(lunout, text);
    }
    write(lunout, "(5(a))", "  ----- Reading file ", hklname, " was successful");
    if (r.nref > 0) level = 3;
  } catch (const Failure&) {
    ierr = 1;
  }
}

}  // namespace vq::setup
