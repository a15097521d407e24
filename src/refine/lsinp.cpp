// The VQFIT section parser: general cards, section store, dispatch, end of
// section and reconciliation with the parameter file.
#include "refine/lsinp.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/line_rules.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

namespace {

// Fills the Model from the master file's scratch copy and the parameter file. lsinp drives the
// work: general_part consumes the cards up to MODULE VQFIT, capture_section stores the lines up to
// END VQFIT, and a loop then walks the store with sec.k and hands each parsed line to a handler.
// The parse result sits in the shared common().ff, so a handler that calls next_line replaces what
// the loop had parsed. end_of_section runs last, because it compares the counts gathered from the
// cards with those of the parameter file. While the loop runs, fatal adds the current section line
// to its message.
constexpr std::string_view rule_format = "(34('-'),a11,34('-'))";


void echo(Model& m, const std::string& line) { write(m.nparame.nout, "(1X,A)", trimmed(line)); }

// The section whose lines the dispatch hands out, while it does: a stop met
// on one of them names the file and the line, unless it named them itself.
const Section* dispatching = nullptr;
// Set by refuse_line, whose own message holds the place, and by fatal once it has added it, so
// that the place is printed once.
bool place_named = false;
// Scope guard for the pointer above. It is not copyable because the destructor of a copy would
// clear the pointer while the first guard is still in use.
struct Dispatch {
  explicit Dispatch(const Section& sec) {
    dispatching = &sec;
    place_named = false;
  }
  ~Dispatch() { dispatching = nullptr; }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
};

// The fatal end of file of the master file (or, from the SCAT block, of the databank).
[[noreturn]] void end_of_file(Model& m, const std::string& name) {
  fatal(m, ff::format("(3x,'* * * End of file ',a,' during read * * *')", name.substr(0, std::size_t(lennbl(name)))));
}

}  // namespace

// An index outside 1..nword gives false, so the dispatch can ask for word 2 of a RESET card
// without first testing that there is one.
bool word_is(const ParsedLine& pl, int i, std::string_view x) {
  return i >= 1 && i <= pl.nword && pl.word[std::size_t(i - 1)] == x;
}

bool word_begins(const ParsedLine& pl, int i, std::string_view x) {
  return i >= 1 && i <= pl.nword && pl.word[std::size_t(i - 1)].starts_with(x);
}

// The limit max_items is tested beside nnum, so that a count larger than the array would still
// read as 0 and not beyond its end.
double num(const ParsedLine& pl, int n) {
  return n >= 1 && n <= pl.nnum && n <= ParsedLine::max_items ? pl.num[std::size_t(n - 1)] : 0.0;
}

int nint(double x) { return int(std::lround(x)); }

int integer_number(Model& m, const ParsedLine& pl, int n, std::string_view what, bool truncate) {
  // Symmetric, so that a negative count (SELECT cycle -n) can be negated.
  constexpr double largest = std::numeric_limits<int>::max();
  const double x = num(pl, n);
  const NumberRule rule{.position = n, .name = what, .lo = -largest, .hi = largest,
                        .kind = truncate ? NumberRule::value : NumberRule::count};
  // With truncate the fraction goes before the range test, so 2147483647.9 is tested as
  // 2147483647; without it the raw value is tested. The conversion to int follows the test in both
  // cases, since converting a value outside the int range is undefined.
  const double t = truncate ? std::trunc(x) : x;
  if (!number_admitted(t, rule))
    fatal(m, "   * * * " + fault_text(NumberFault{&rule, x, false}) + ": beyond the integers * * *");
  return truncate ? int(t) : nint(x);
}

// The listing gets the text only if its unit is open, whereas vqexit receives it in any case. The
// place is built from the section's current k, so a handler that has read ahead reports the line
// it reached, not the card that started it.
void fatal(Model& m, const std::string& text) {
  std::string place;
  if (dispatching != nullptr && !place_named) {
    place = "   * * * at " + dispatching->place() + ": " + dispatching->shown_line();
    place_named = true;
  }
  if (units().is_open(m.nparame.nout)) {
    write_line(m.nparame.nout, text);
    if (!place.empty()) write_line(m.nparame.nout, place);
  }
  vqexit(place.empty() ? text : text + "\n" + place);
}

void input_error(Model& m, int n) {
  fatal(m, ff::format("(3x,'* * * Input error detected in command line :',          i4,' * * *')", n));
}

// Parses the stored line into a local ParsedLine, which leaves the shared parse of the current
// line as the handler knows it. An index outside the store or a line without words gives an empty
// label.
std::string Section::typed_label() const {
  if (k < 1 || std::size_t(k) > typed.size()) return {};
  ParsedLine pl;
  pl.line = typed[std::size_t(k - 1)];
  freefm(pl);
  return pl.nword > 0 ? pl.word_orig[0].substr(0, 8) : std::string();
}

bool Section::next_line(Model& m) {
  ++k;
  if (k > j) return false;
  ParsedLine& pl = common().ff;
  pl.line = m.printout.col[std::size_t(k - 1)];
  echo(m, pl.line);
  freefm();
  refuse_nonfinite(m);
  return true;
}

// Falls back to the bare file name when k points outside the store, as it does after next_line has
// run past the last line.
std::string Section::place() const {
  if (k < 1 || std::size_t(k) > records.size()) return "vq.mas";
  return master_place(records[std::size_t(k - 1)]);
}

std::string Section::shown_line() const {
  const std::string line = k >= 1 && std::size_t(k) <= typed.size() ? typed[std::size_t(k - 1)] : common().ff.line;
  std::string t = trimmed(line);
  t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
  return shown_word(t);
}

// The shared parse comes from the upper-cased line, so the word is looked up in a fresh parse of
// the typed line. Position i is used there only if both parses hold the same number of words; if
// not, the word of the shared parse is returned.
std::string Section::typed_word(int i) const {
  const ParsedLine& pl = common().ff;
  if (k >= 1 && std::size_t(k) <= typed.size()) {
    ParsedLine as_typed;
    as_typed.line = typed[std::size_t(k - 1)];
    freefm(as_typed);
    if (as_typed.nword == pl.nword && i >= 1 && i <= as_typed.nword) return as_typed.word_orig[std::size_t(i - 1)];
  }
  return i >= 1 && i <= pl.nword ? pl.word_orig[std::size_t(i - 1)] : std::string();
}

void Section::refuse_line(Model& m, const std::string& text) const {
  const std::string line = "   * * * " + place() + ": " + shown_line() + ": " + text + " * * *";
  write_line(m.nparame.nout, line);
  vqtextio(line);
  // Must be set before input_error, which ends in fatal and would otherwise print the place a
  // second time.
  place_named = true;
  input_error(m, line_number());
}

void Section::refuse_stray_word(Model& m, int first, const std::function<bool(const std::string&, int)>& own) const {
  const int w = stray_word(common().ff, first, own);
  if (w != 0) refuse_line(m, "the word " + number_word_text(typed_word(w)));
}

// Has to run straight after a parse, before a number is taken by its position: in 0.1 NaN 0.3 the
// NaN counts as a word, and num(pl, 2) would return 0.3.
void Section::refuse_nonfinite(Model& m) const {
  const ParsedLine& pl = common().ff;
  for (int i = 1; i <= pl.nword; ++i) {
    if (!nonfinite_number(pl.word[std::size_t(i - 1)])) continue;
    // The word as typed: the same token of the stored line before it was upper-cased.
    std::string typed_word = pl.word[std::size_t(i - 1)];
    if (k >= 1 && std::size_t(k) <= typed.size()) {
      ParsedLine as_typed;
      as_typed.line = typed[std::size_t(k - 1)];
      freefm(as_typed);
      if (as_typed.nword == pl.nword) typed_word = as_typed.word_orig[std::size_t(i - 1)];
    }
    const std::string text = "   * * * " + trimmed(pl.word[0]) + ": " + typed_word +
                             " is no finite number; the numbers after it would take its place * * *";
    // place_named stays false here, so fatal still adds the file and line that this text lacks.
    write_line(m.nparame.nout, text);
    vqtextio(text);
    input_error(m, line_number());
  }
}

// A call with ns = 0 ignores the card. lsinp makes that call before general_part, so every SYMM
// card finds the identity in place and ns at 1 or more.
void rdsym(Model& m, const std::string& card, int& ns) {
  if (ns == 0) {
    m.sym.trans[0] = {};
    m.sym.rot[0] = {};
    for (int i = 0; i < 3; ++i) m.sym.rot[0][std::size_t(i)][std::size_t(i)] = 1.0;
    ns = 1;
    return;
  }
  // symcrd works on this copy. m.sym and ns change only after the card has been read and the limit
  // checked, and then only the operators from index ns on are written.
  std::vector<SymOp> ops;
  for (int i = 0; i < ns; ++i) {
    SymOp op;
    op.rot = m.sym.rot[std::size_t(i)];
    op.trans = m.sym.trans[std::size_t(i)];
    ops.push_back(op);
  }
  if (std::string fault; symcrd(card, ops, fault) == vq_err_symm) {
    // The card parser has appended the illegal operator.  Left out, it
    // would leave a refinement in another space group: the run stops.
    write(m.nparame.nout, "(' * * * Symmetry card no.', I3, ' illegal * * *')", int(ops.size()));
    fatal(m, unread_card_text("vq.mas", card, fault));
  }
  if (int(ops.size()) > max_symops)
    fatal(m, ff::format("(3x,'* * * Too many symmetry operators: ',i0,' (at most ',i0,' with the identity)')",
                        int(ops.size()), max_symops));
  for (int i = ns; i < int(ops.size()); ++i) {
    m.sym.rot[std::size_t(i)] = ops[std::size_t(i)].rot;
    m.sym.trans[std::size_t(i)] = ops[std::size_t(i)].trans;
  }
  ns = int(ops.size());
}

namespace {

// The general part: every line before the MODULE line of the section.
void general_part(Model& m, Section& sec) {
  const int nout = m.nparame.nout;
  ParsedLine& pl = common().ff;
  for (;;) {
    std::string line;
    int eof = 0;
    const int gathered = rline(vq_scratch_unit, line, eof);
    if (eof != 0) end_of_file(m, "vq.mas");
    ++sec.g;
    refuse_card_line(vq_scratch_unit, line, gathered);
    m.log.cod = false;
    pl.line = line;
    freefm();
    if (pl.nword == 0) continue;
    write(nout, "(1X,A)", trimmed(line));

    if (word_begins(pl, 1, "TITL")) {
      const std::string& w2 = pl.word[1];
      // The card supplies the I.D. when none is set yet; if one is set, a different name stops the
      // run.
      if (w2 != m.ch3.cid) {
        if (!m.ch3.cid.empty())
          fatal(m, ff::format("(3x,'* * * Compound I.D. -',a8,' not found on file :',       a8,' * * *')",
                              padded(m.ch3.cid, 8), "VQ.MAS"));
        m.ch3.cid = w2.substr(0, 8);
      }
    } else if (word_is(pl, 1, "BANK")) {
      // Taken from word_orig because the case of a file name can matter. A BANK card without a
      // name empties the setting.
      m.databankfile = pl.nword >= 2 ? pl.word_orig[1] : std::string();
    } else if (word_is(pl, 1, "CELL")) {
      // A word among the six numbers would shift those after it.
      if (const std::string fault = leading_numbers_fault(pl, 6); !fault.empty())
        fatal(m, "   * * * vq.mas, the CELL card \"" + trimmed(line) + "\": " + fault + " * * *");
      // Slots 3 to 5 hold the angles in degrees, which is how expand_isotropic reads them.
      for (int i = 0; i < 6; ++i) m.metric.m[std::size_t(i)] = num(pl, i + 1);
    } else if (word_begins(pl, 1, "WAVE")) {
      // CU needs no number. For other cards the test !(x > 0.0) refuses zero and negative values
      // and also a NaN, for which x <= 0.0 would be false.
      if (word_is(pl, 2, "CU")) {
        m.log.cu = true;
        m.cnst.wave = 1.5418;
      } else if (pl.nword == 1 && pl.nnum == 0) {
        // WAVE alone changes nothing.
      } else if (const std::string fault = leading_numbers_fault(pl, 1); !fault.empty() || !(num(pl, 1) > 0.0)) {
        // The wavelength (the default stays only without a WAVE card).
        fatal(m, "   * * * vq.mas, the WAVE card \"" + trimmed(line) + "\": " +
                     (fault.empty() ? "the wavelength " + number_text(num(pl, 1)) + " A is not above 0" : fault) +
                     " * * *");
      } else {
        m.cnst.wave = num(pl, 1);
      }
    } else if (word_begins(pl, 1, "LATT")) {
      const std::string& w3 = pl.word[2];
      const Lattice lat = rdlatt(nout, pl.word[1], w3.substr(0, 1), line, "vq.mas");
      m.npar.nt = lat.nlat;
      m.sym.centring = lat.vec;
      m.npar.latt = lat.code;
      // The flag is only ever cleared here; a centric lattice leaves it as it was.
      if (lat.centric != 1) m.log.cent = false;
    } else if (word_begins(pl, 1, "SYM")) {
      rdsym(m, line, m.npar.ns);
      // Keeps symm_cards parallel to the operators by giving each new slot the text of this card.
      // The first card finds the vector empty, so if it raises ns from 1 to 2 it fills the
      // identity's slot as well.
      sec.symm_cards.resize(std::size_t(m.npar.ns), line);
    } else if (word_is(pl, 1, "MODULE") && pl.nword >= 2 && word_is(pl, 2, "VQFIT")) {
      // Leaves the unit just behind the MODULE line, where capture_section goes on reading.
      return;
    }
  }
}

// Stores the section's lines, upper-cased, up to and including END VQFIT.
void capture_section(Model& m, Section& sec) {
  for (;;) {
    std::string line;
    int eof = 0;
    const int gathered = rline(vq_scratch_unit, line, eof);
    if (eof != 0) end_of_file(m, "vq.mas");
    refuse_card_line(vq_scratch_unit, line, gathered);
    // The copy must be made before ucstr, since labels and messages later need the spelling as
    // typed.
    std::string typed = line;
    ucstr(line);
    if (sec.j >= max_section_lines)
      fatal(m, ff::format("(3x,'* * * The VQFIT section holds more than ',i0,' lines * * *')", max_section_lines));
    // col, typed and records grow together: section line k is at index k - 1 in all three. A line
    // added to one alone would make messages quote the wrong text or place.
    m.printout.col[std::size_t(sec.j)] = line;
    sec.typed.push_back(std::move(typed));
    sec.records.push_back(units().record_number(vq_scratch_unit));
    ++sec.j;
    if (line.find("END") != std::string::npos && line.find("VQFIT") != std::string::npos) return;
  }
}

// The words of the cards whose readers take the numbers by their order:
// any other word of such a card is a number gone wrong (a card that takes
// no word takes none).  SELECT's words are names, which its reader checks;
// one that does not begin with a letter is a number gone wrong.  SKIP, CON,
// the ATOM and SCAT rows and the KEY table check their words themselves.
void check_card_words(Model& m, const Section& sec, const ParsedLine& pl) {
  using Own = std::function<bool(const std::string&, int)>;
  // For cards that take numbers only: no word is accepted after the keyword.
  const Own none = [](const std::string&, int) { return false; };
  auto among = [](std::initializer_list<std::string_view> words) {
    std::vector<std::string> list(words.begin(), words.end());
    // The predicate owns copies of the words, so it stays valid after the call that built it.
    return Own([list](const std::string& w, int) { return std::find(list.begin(), list.end(), w) != list.end(); });
  };
  if (word_is(pl, 1, "WEIGHT") || word_is(pl, 1, "DMSDA")) {
    sec.refuse_stray_word(m, 2, none);
  } else if (word_is(pl, 1, "SWAT")) {
    sec.refuse_stray_word(m, 2, among({"G", "U"}));  // the template's SWAT g 0.00 U 0.00
  } else if (word_is(pl, 1, "RESET") && word_is(pl, 2, "KAPPA")) {
    // The check starts at word 3 because the keyword itself takes two words here.
    sec.refuse_stray_word(m, 3, among({"ALL", "ONLYKP"}));
  } else if (word_is(pl, 1, "PRINT")) {
    const auto& names = m.xprnt.chprint;
    sec.refuse_stray_word(m, 2, [&names](const std::string& w, int) {
      return w == "ABSSC" || std::find(names.begin(), names.end(), w) != names.end();
    });
  } else if (word_is(pl, 1, "FOUR")) {
    sec.refuse_stray_word(m, 2, [](const std::string& w, int) {
      return w.starts_with("BIN") || w == "TEXT" || w == "FMOD1" || w == "FMOD2";
    });
  } else if (word_is(pl, 1, "SET")) {
    sec.refuse_stray_word(m, 2, among({"CYCLE", "CMIN", "CMAX", "DAMP", "EIGCUT"}));
  } else if (word_is(pl, 1, "MODEL")) {
    sec.refuse_stray_word(m, 2, among({"TEST", "BASED_ON", "F", "F^2"}));
  } else if (word_is(pl, 1, "SELECT")) {
    sec.refuse_stray_word(m, 2, [](const std::string& w, int) { return name_word(w); });
  }
}

// Only a warning: log.cod is left alone, so the dispatch goes on with the next line.
void unrecognised(Model& m, const ParsedLine& pl) {
  const std::string text =
      ff::format("(' * * * WARNING: KEYWORD ', a, ' not recognised !')", trimmed(pl.word[0]));
  write_line(m.nparame.nout, text);
  write_line(m.nparame.nout, "");
  vqtextio(text);
  available_keywords(m.keywords, m.nparame.nout);
}

// An atom that the parameter file holds as isotropic (TP 1, Uiso in the
// first displacement slot) but the atom table makes anisotropic would
// otherwise be refined as a flat tensor with U22 = U33 = 0.  Its Uiso
// becomes the equivalent tensor: Uij = Uiso cos(angle between a_i* and a_j*).
void expand_isotropic(Model& m, int nfile) {
  const auto& cell = m.metric.m;
  const double d = m.cnst.pi / 180.0;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d);
  const double sa = std::sin(cell[3] * d), sb = std::sin(cell[4] * d), sg = std::sin(cell[5] * d);
  // A zero sine, as from an angle of 0, would be a divisor in the next line; the displacement
  // values are then left as read.
  if (sa == 0.0 || sb == 0.0 || sg == 0.0) return;
  // Cosines of the reciprocal angles. With alpha = beta = 90 and gamma = 120 degrees, cgs is (0 *
  // 0 + 0.5) / (1 * 1) = 0.5 while cas and cbs are 0, so Uiso = 0.04 gives U12 = 0.02 and U13 =
  // U23 = 0.
  const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  Parame& p = m.parame;
  for (int i = 1; i <= nfile && i <= m.npar.na; ++i) {
    if (m.key.kp(i, 6) != 1) continue;
    // Row i follows the order of the parameter file and k that of the atom table, so the two are
    // matched by label. A label that is not found gives 0 and the atom is passed over.
    const int k = check(m, m.ato123.ato0[std::size_t(i - 1)], m.npar.na);
    if (k == 0 || m.atoms.jtf(k) < 2) continue;
    bool flat = true;
    for (int c = 2; c <= 6; ++c) flat = flat && p.b2(i, c) == 0.0;
    // A nonzero value in slots 2 to 6 shows that a tensor is already stored, and it must not be
    // overwritten.
    if (!flat) continue;
    const double u = p.b2(i, 1);
    p.b2(i, 2) = p.b2(i, 3) = u;
    // The off-diagonal slots run U12, U13, U23 and so take the cosines of gamma*, beta* and alpha*
    // in that order.
    p.b2(i, 4) = u * cgs;
    p.b2(i, 5) = u * cbs;
    p.b2(i, 6) = u * cas;
    write(m.nparame.nout, "(3x,'Uiso of atom ',a,' (isotropic on the parameter file) taken as ',       'its tensor')",
          trimmed(m.ato123.ato0[std::size_t(i - 1)]));
  }
}

// The end of the section: exponents to inverse Angstrom, the parameter file,
// the atoms from it when the section had no atom table, and the checks.
void end_of_section(Model& m, Section& sec) {
  const int nout = m.nparame.nout;
  deallocatetempkey(m.keytemp);
  write(nout, rule_format, " END INPUT ");

  // The division is done in place, so a second pass over the same tables would scale the exponents
  // twice.
  for (int t = 1; t <= m.npar.ntbl; ++t) {
    for (int l = 0; l <= lmax; ++l) m.factor.zeta(l, t) /= m.cnst.conv;
    for (int f = 1; f <= m.nparame.newnfunc; ++f)
      for (int o = 1; o <= norb; ++o) m.wavefunction.bx(o, f, t) /= m.cnst.conv;
  }

  // Fills usage, on which everything below depends: entry 0 counts the atoms, 3 the kappa sets, 5
  // the scale factors and 13 the dummy atoms.
  rdpar(m, sec.usage, sec.rvalues);
  const auto& usage = sec.usage;

  // No atom was defined in the section, so the definitions come from columns 1 to 11 of the key
  // rows. Since na and nz are then copied from usage, the two consistency checks further down
  // hold.
  if (m.npar.na == 0) {
    write(nout, "(3x,'* * * Atom-input from the parameter file * * *')");
    m.npar.na = usage[0];
    for (int i = 1; i <= m.npar.na; ++i) {
      m.atoms.icor1(i) = m.key.kp(i, 1);
      m.atoms.icor2(i) = m.key.kp(i, 2);
      m.atoms.nax(i) = m.key.kp(i, 3);
      m.atoms.nay1(i) = m.key.kp(i, 4);
      m.atoms.nay2(i) = m.key.kp(i, 5);
      m.atoms.jtf(i) = m.key.kp(i, 6);
      m.atoms.itbl(i) = m.key.kp(i, 7);
      m.atoms.isfz(i) = m.key.kp(i, 8);
      m.atoms.npol(i) = m.key.kp(i, 9);
      m.atoms.isym(i) = m.key.kp(i, 10);
      m.atoms.ichcon(i) = m.key.kp(i, 11);
      m.atoms.label(i) = m.ato123.ato0[std::size_t(i - 1)];
    }
    m.npar.nz = usage[3];
    for (int s = 1; s <= m.npar.nz; ++s) m.atoms.ifz(s) = m.key.kzz(s);
    m.npar.nad = usage[13];
    // The room must exist before the loop writes to it, and na must already be set because the
    // dummy labels start at na + 1. The format pads the number to two places: "DUM 1", "DUM12".
    m.grow_dummies(m.npar.nad);
    for (int h = 1; h <= m.npar.nad; ++h) {
      m.atoms.label(m.npar.na + h) = ff::format("(a,i2)", "DUM", h);
      for (int c = 1; c <= 3; ++c) m.atoms.xyzd(h, c) = m.zdummy.dumcoo(h, c);
    }
  }

  // A different number of atoms cannot be reconciled and ends the run, unlike the kappa sets
  // below, which are given starting values again.
  if (m.npar.na != usage[0]) {
    write(nout, "(3x,'* * * MASTER file is inconsistent with PARAMETER ',         'file * * *'/' # ATOMS ',i0,33x,i0)",
          m.npar.na, usage[0]);
    vqtextio("* * * FATAL: MASTER file & PARAMETER file are inconsistent");
    vqexit(ff::format("(6x,'# ATOMS - Master file: ',i0,'  Parameter file: ',i0)", m.npar.na, usage[0]));
  }

  if (m.npar.nz != usage[3]) {
    write(nout,
          "(3x,'* * * MASTER file is inconsistent with PARAMETER ',         'file'/' # KAPPA ',i0,33x,i0/3x,       "
          "                       'Kappa''s are re-defined according to the master file')",
          m.npar.nz, usage[3]);
    // All six slots of every set are overwritten, so values read from the parameter file are lost
    // for the sets that did agree too. A set whose table entry is H starts at 1.2, any other at
    // 1.0; an entry outside the element list counts as not hydrogen.
    for (int s = 1; s <= m.npar.nz; ++s) {
      const int t = m.atoms.ifz(s);
      const bool hydrogen = t >= 1 && t <= int(m.ch0.elem.size()) && m.ch0.elem[std::size_t(t - 1)] == "H";
      for (int c = 0; c <= 5; ++c) m.parame.z(c, s) = hydrogen ? 1.2 : 1.0;
    }
  }

  // Must come before arrange: it reads key and displacement rows by their position in the
  // parameter file.
  expand_isotropic(m, usage[0]);
  int status = 0;
  arrange(m, m.ato123.ato0, m.npar.na, 0, status);

  // A file without scale factors starts with the first one at 1.0 and leaves nq alone; otherwise
  // its count replaces nq. The KEY table may not hold more SCALE digits than that: 3 digits
  // against nq = 2 stop the run.
  if (usage[5] < 1)
    m.parame.sc[0] = 1.0;
  else
    m.npar.nq = usage[5];
  if (m.npar.nq < sec.key_m) {
    m.log.cod = true;
    fatal(m, "   * * * Inconsistency in KEY integers * * *");
  }

  // The labels were compared upper-cased; from here on, in the listing, the
  // parameter file and the CIF, they stand as the ATOM table (else the
  // parameter file) spells them, so that the CIFs of the suite's programs
  // name every atom alike.
  // Without an ATOM table the atoms stand in the parameter file's order.
  const std::vector<std::string>& spelled = sec.spelled.empty() ? m.ato123.spelled : sec.spelled;
  for (int i = 1; i <= m.npar.na && std::size_t(i) <= spelled.size(); ++i) {
    std::string& label = m.atoms.label(i);
    const std::string& s = spelled[std::size_t(i - 1)];
    // The spelling is taken over only if it is the same label apart from case: "C1a" replaces
    // "C1A", but a name at a position that does not match can never rename an atom.
    if (upper_case(s) == label) label = s;
  }

  // Released last: the key rows were needed above, and spelled may refer to the list inside
  // ato123.
  m.key.deallocate_key();
  m.ato123.deallocateato123();
}

}  // namespace

void lsinp(Model& m) {
  Section sec;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  // Work arrays for reading; end_of_section releases the first two again.
  m.ato123.allocateato123(nat);
  m.key.allocate_key(nat, nzz);
  m.printout.allocateprintout(nat);

  m.wavefunction.bx.fill(0.0);
  m.wavefunction.bc.fill(0.0);
  std::fill(m.atoms.atom.begin(), m.atoms.atom.end(), std::string());
  m.cnst.convergence = 0.0;
  m.con0.nco = 0;
  m.npar.ns = 0;
  // Called with ns = 0 to put the identity in place before the first SYMM card is read.
  rdsym(m, "", m.npar.ns);
  m.ch3.fil.clear();
  m.resetkappa.lresetkappa = false;
  m.resetkappa.lresetparameters = false;

  if (!units().is_open(vq_scratch_unit)) end_of_file(m, "vq.mas");
  m.nparame.ninp = vq_scratch_unit;
  rdtempkey(m, m.nparame.ninp);
  // rdtempkey has read ahead on this unit; without the rewind general_part would not start at the
  // first card.
  units().rewind(vq_scratch_unit);
  m.databankfile.clear();
  write(m.nparame.nout, rule_format, "START INPUT");

  general_part(m, sec);
  {
    // Checked only now because CELL, LATT and SYMM cards may stand in any order, and the test
    // needs the complete operator list together with the final cell.
    std::vector<SymOp> ops(std::size_t(std::max(m.npar.ns, 0)));
    for (std::size_t i = 0; i < ops.size(); ++i) {
      ops[i].rot = m.sym.rot[i];
      ops[i].trans = m.sym.trans[i];
    }
    std::array<double, 6> cell{};
    for (std::size_t i = 0; i < 6; ++i) cell[i] = m.metric.m[i];
    if (const std::string text = symmetry_cell_refusal(ops, sec.symm_cards, cell, "vq.mas"); !text.empty())
      fatal(m, text);
  }
  // Has to follow general_part, where a BANK card sets the file name.
  sec.bank_elements = bank(m, m.databankfile);
  capture_section(m, sec);
  cfile(vq_scratch_unit);
  m.nparame.ninp = 11;
  m.log.cod = false;

  ParsedLine& pl = common().ff;
  // Held in an optional so that it can be ended before the function returns.
  std::optional<Dispatch> dispatch(std::in_place, sec);
  // Handlers that read several lines move sec.k themselves, so the increment continues behind the
  // last line they kept.
  for (sec.k = 1; sec.k <= sec.j; ++sec.k) {
    const std::string& line = m.printout.col[std::size_t(sec.k - 1)];
    pl.line = line;
    if (!line.starts_with("CON")) echo(m, line);
    freefm();
    // Both checks come before the dispatch, so that a handler does not take numbers that a bad
    // word has shifted.
    sec.refuse_nonfinite(m);
    check_card_words(m, sec, pl);
    bool in_scat = false;
    // Set by the END VQFIT card below, or by do_con and do_keep, which read on through the section
    // and may reach its end themselves.
    bool ended = false;
    if (word_is(pl, 1, "SELECT")) {
      do_select(m, pl);
    } else if (word_is(pl, 1, "SCAT")) {
      in_scat = true;
      do_scat(m, sec);
    } else if (word_is(pl, 1, "EXTCN")) {
      do_extcn(m, pl);
    } else if (word_is(pl, 1, "EXPORT")) {
      do_export(m, pl);
    } else if (word_is(pl, 1, "SAVE")) {
      do_save(m, pl);
    } else if (word_is(pl, 1, "SOLVE")) {
      do_solve(m, pl);
    } else if (word_is(pl, 1, "DMSDA")) {
      do_dmsda(m, pl);
    } else if (word_is(pl, 1, "SWAT")) {
      do_swat(m, pl);
    } else if (word_is(pl, 1, "RESET") && word_is(pl, 2, "BOND")) {
      do_resetbond(m, sec);
    } else if (word_is(pl, 1, "RESET") && word_is(pl, 2, "PARAMETERS")) {
      do_resetparameters(m, pl);
    } else if (word_is(pl, 1, "RESET") && word_is(pl, 2, "KAPPA")) {
      do_resetkappa(m, pl);
    } else if (word_is(pl, 1, "WEIGHT")) {
      do_weight(m, pl);
    } else if (word_is(pl, 1, "ATOM")) {
      do_atom(m, sec);
    } else if (word_begins(pl, 1, "GROUP")) {
      // Matched by its beginning because the group number is part of the word, as in GROUP1.
      do_group(m, sec);
    } else if (word_is(pl, 1, "KEY")) {
      do_key(m, sec);
    } else if (word_is(pl, 1, "CON")) {
      do_con(m, sec, ended);
    } else if (word_is(pl, 1, "KEEP")) {
      do_keep(m, sec, ended);
    } else if (word_is(pl, 1, "SKIP")) {
      do_skip(m, pl);
    } else if (word_is(pl, 1, "SCAN")) {
      // accepted without effect
    } else if (word_is(pl, 1, "PRINT")) {
      do_print(m, pl);
    } else if (word_is(pl, 1, "FOUR")) {
      do_four(m, pl);
    } else if (word_is(pl, 1, "MODEL")) {
      do_model(m, pl);
    } else if (word_is(pl, 1, "SET")) {
      do_set(m, pl);
    } else if (word_is(pl, 1, "END") && word_is(pl, 2, "VQFIT")) {
      ended = true;
    } else if (word_is(pl, 1, "SIZE")) {
      // read by the size pre-pass
    } else {
      unrecognised(m, pl);
    }
    // A handler reports failure through this flag. After SCAT it is shown as the end of the file
    // named in ch3.fil, otherwise as an input error at the line that sec.k has reached.
    if (m.log.cod) {
      if (in_scat) end_of_file(m, m.ch3.fil);
      input_error(m, sec.line_number());
    }
    if (ended) break;
  }
  // Ends the guard first, so that a stop in end_of_section, which concerns the parameter file or
  // the whole input, does not name the last section line as its place.
  dispatch.reset();
  end_of_section(m, sec);
}

}  // namespace vq::refine
