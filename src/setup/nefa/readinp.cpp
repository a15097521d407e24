// nefa.inp: the options of vqnefa.
#include "setup/nefa/readinp.hpp"

#include <algorithm>
#include <vector>

#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/line_rules.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/readvq.hpp"

namespace vq::nefa {

namespace {

// Turns the lines of nefa.inp into the settings in nf.opt and lists them in the log. readinp
// fetches logical lines from readinputline, has readline split them into words and numbers, and
// chooses the branch by the first word; a value that breaks a rule stops the run with its line
// number. The INPUT branch looks at the file type that a FORMAT line sets, so FORMAT has to come
// first. After the last line echo settles switches that depend on each other, so nf.opt is final
// only when readinp returns.
constexpr const char* options_file = "nefa.inp";
constexpr std::size_t line_length = 255;

// The number is that of the record read last, so for a continued line it points at the final
// piece.
[[noreturn]] void read_error(const std::string& line, const std::string& detail = {}) {
  fail("ReadInp", "Error while reading file nefa.inp (line " + std::to_string(units().record_number(lu_options)) +
                      ": '" + trimmed(line) + "'" + (detail.empty() ? "" : "; " + detail) + ")");
}

// The numbers of a parsed line read into t.
void numbers(const LineWords& w, const std::string& line, const ff::TargetList& t) {
  try {
    // readline has blanked the words out of w.numbers, so the values are read by order alone:
    // "TOLS bond 0.4 ring 0.1 group 0.1" yields 0.4, 0.1, 0.1.
    ff::ListReader in(w.numbers);
    if (in.read_some_targets(t).end) read_error(line, "too few numbers");
  } catch (const NefaError&) {
    // Passes on the error raised by read_error above, which the next handler would otherwise wrap
    // in a second message.
    throw;
  } catch (const Error& e) {
    read_error(line, e.what());
  }
}

// What is not a word is a number: "RINGS 3 8 *special" has 4 tokens and 2 words, hence 2 numbers.
int number_count(const LineWords& w) { return w.ntokens - w.nword(); }

// Word n of the line as typed (a file name is taken whole: cut, it would
// name another file).
std::string word_as_typed(const std::string& line, int n) {
  int first = 0, last = 0;
  try {
    readchar(line, n, first, last);
  } catch (const NefaError& e) {
    // readchar knows neither the file nor the line, so both are added to its message here.
    fail(e.routine, e.message + " in nefa.inp, line " + std::to_string(units().record_number(lu_options)));
  }
  // readchar gives 1-based, inclusive positions: in "INPUT vq.mas vq.inp" word 2 runs from 7 to
  // 12, which becomes substr(6, 6).
  return line.substr(std::size_t(first - 1), std::size_t(last - first + 1));
}

// A value of the line outside [lo, hi] stops the run at that line.
void in_range(const std::string& line, const std::string& what, double v, double lo, double hi, const char* unit) {
  // Both bounds are allowed values; a NaN fails the two comparisons and is reported like any other
  // value outside.
  if (v >= lo && v <= hi) return;
  read_error(line, what + " " + number_text(v) + " lies outside " + number_text(lo) + " to " + number_text(hi) + unit);
}

// The one number of a VERBOSE or NCELLS line, held to its rule where it is
// read: beyond it a level means nothing and a search runs for hours.
int whole_number(const LineWords& w, const std::string& line, const NumberRule& rule) {
  // Read as a double, so that the rule judges the value as typed before the conversion to int
  // drops a fraction.
  double v = 0.0;
  numbers(w, line, ff::TargetList(v));
  if (!number_admitted(v, rule)) read_error(line, fault_text({&rule, v}));
  return int(v);
}

// The widest search for the atoms that complete a molecule, in cells each way.
constexpr int max_cells = 10;
constexpr NumberRule verbose_rule{1, "VERBOSE", 1, 4, NumberRule::whole, NumberRule::given};
constexpr NumberRule ncells_rule{1, "NCELLS", -max_cells, max_cells, NumberRule::whole, NumberRule::given};

// The words of a FORMAT, KEYGEN or CHEMCON line: the words stand in an
// order of their own, and a star says which are on.  A word the line does
// not know (a misspelt one would switch on what stands at its place) stops
// the run at its line.
void known_words(const LineWords& w, const std::string& line, const std::vector<std::vector<std::string>>& at) {
  // The keyword itself is word 1 and has no entry in the table, hence the - 1 here and the k - 2
  // below. A line with fewer words than the table passes.
  if (w.nword() - 1 > int(at.size()))
    read_error(line, "more words than the " + std::to_string(at.size()) + " the line knows");
  for (int k = 2; k <= w.nword(); ++k) {
    const auto& known = at[std::size_t(k - 2)];
    // get returns the word in upper case, without its star and cut to 8 characters, so the entries
    // of the table must be upper case and no longer than that; HYDROGEN just fits.
    if (std::find(known.begin(), known.end(), w.get(k)) != known.end()) continue;
    std::string list;
    for (const std::string& x : known) list += (list.empty() ? "" : " or ") + x;
    read_error(line, "word " + std::to_string(k) + " is " + (w.starred(k) ? "*" : "") + w.get(k) + ", not " + list);
  }
}

void input_line(Nefa& nf, const LineWords& w, const std::string& line) {
  Options& o = nf.opt;
  // Only the last two words can be switches: "INPUT shelx.ins *rename tovq 1" has 4 words, as the
  // 1 is a number, so words 3 and 4 are looked at. The lower bound of 1 serves a line with the
  // keyword alone.
  for (int k = std::max(1, w.nword() - 1); k <= w.nword(); ++k) {
    if (w.get(k) == "RENAME" && w.starred(k)) o.rename = 1;
    if (w.get(k) == "TOVQ" && w.starred(k)) o.lsx = 1;
  }
  // Without a number on the line the mode keeps the value it had; with several the last one
  // counts.
  if (o.rename == 1 && number_count(w) >= 1) {
    std::vector<double> v(std::size_t(number_count(w)));
    numbers(w, line, ff::TargetList(v));
    o.rename_mode = int(v.back());
  }
  // The names as typed, with their case.
  units().backspace(lu_options);
  const std::optional<std::string> again = readinputline(lu_options);
  const std::string typed = again ? *again : line;
  // word_as_typed counts every token, numbers included, whereas w.get counts words only. A missing
  // name stops the run.
  o.args[0] = word_as_typed(typed, 2);
  if (o.ftype == 2) o.args[1] = word_as_typed(typed, 3);
  if (o.ftype == 2) {
    // The master file is named first and the parameter file second. The master name must be saved
    // before args[0] is overwritten: "INPUT vq.mas vq.inp" ends with vqold = vq.mas and args[0] =
    // vq.inp.
    o.vqold = o.args[0];
    o.args[0] = o.args[1];
  }
}

void radii_line(Nefa& nf, const LineWords& w, const std::string& line) {
  const int n = number_count(w);
  // Symbols and radii are paired by order, not by position on the line, so their counts must agree
  // or a radius could go to the wrong element. In "RADII C 0.77 N 0.70" word 2 takes r[0] and word
  // 3 takes r[1].
  if (n != w.nword() - 1) read_error(line, "RADII needs one radius after each element symbol");
  std::vector<double> r(std::size_t(std::max(n, 0)));
  if (n > 0) numbers(w, line, ff::TargetList(r));
  for (int k = 2; k <= w.nword(); ++k) {
    in_range(line, "the radius of " + w.get(k), r[std::size_t(k - 2)], 0.01, 4.0, " A");
    std::string sym = padded(w.get(k), 2);
    // readline made the symbol upper case, while the element table has a small second letter: CL
    // becomes Cl, and a one-letter symbol keeps its blank.
    if (sym[1] >= 'A' && sym[1] <= 'Z') sym[1] = char(sym[1] - 'A' + 'a');
    // Only elements up to 54 (Xe) can be changed, although echo lists the radii up to 92.
    for (int z = 1; z <= 54; ++z) {
      if (padded(nf.atsym[std::size_t(z)], 2) != sym) continue;
      const double radius = single(r[std::size_t(k - 2)]);
      write(lu_log, "(a,a,a,f8.3,a)", " Changing covalent radius of ", padded(nf.atsym[std::size_t(z)], 2), " to ",
            radius, " Angstroms");
      nf.covrad[std::size_t(z)] = radius;
      break;
    }
  }
}

// Besides listing the options this changes some of them, so it must run before they are used, and
// each change is made before the line that shows it.
void echo(Nefa& nf) {
  Options& o = nf.opt;
  const int u = lu_log;
  const std::string rule = " " + std::string(71, '-');
  write(u, "(a,i2)", " Verbosity level = ", o.verbosity);
  if (o.ftype == 2) {
    write(u, "(' Input file format = ',a,4x,'file(s) = ',4a)", "VQ", trimmed(o.vqold), " ", trimmed(o.args[0]));
  }
  if (o.rename == 1) {
    // Modes other than 0 and 1 are taken as 1, counting by atom type.
    if (o.rename_mode != 0 && o.rename_mode != 1) o.rename_mode = 1;
    write(u, "(' Change SHELX atom names ( irs=',i1,' : ',a,' ) ')", o.rename_mode,
          o.rename_mode == 0 ? "straightforward counting" : "counting atoms types");
  }
  if (o.lsx == 1) {
    write_line(u, "");
    write_line(u, " SIMPLE CONVERSION OF SHELX FILE TO VQ FILES WAS REQUESTED");
    write_line(u, " ALL OTHER OPTIONS WILL BE IGNORED !!!!!!");
    write_line(u, "");
    write_line(u, rule);
    // A plain conversion needs neither the hydrogen extension nor the rings. The early return also
    // leaves compfrag and the KEYGEN switches as they were read.
    o.lfh = 0;
    o.rings = 0;
    return;
  }
  // Only -1 turns the search off. Other negative values lose their sign, so NCELLS -3 searches
  // from -3 to +3 just as NCELLS 3 does; the sp in the format prints the plus sign.
  if (o.compfrag == -1) {
    write_line(u, " Do not search for complete fragments");
  } else {
    o.compfrag = std::abs(o.compfrag);
    write(u, "(a,i3,a,sp,i3,a)", " Search for complete fragments within ", -o.compfrag, " ... ", o.compfrag,
          " unit cells");
  }
  prttol(nf, u);
  write_line(u, " Treatment of disorder :");
  write_line(u, o.disorder == 1 ? "   apply Extend_H option" : "   do NOT apply Extend_H option");

  // KEYGEN switches made consistent before they are shown.
  auto& k = o.lkeys;
  // The indices follow the word order of the KEYGEN line: 0 to 2 are XYZUIJ, all, ordered and 3 to
  // 6 are MULT, all, ordered, kappa. A group whose head is off loses its sub-switches, and where
  // both "all" and "ordered" are on, "ordered" wins: 1,1,1,0,1,0,1 becomes 1,0,1,0,0,0,0.
  if (k[0] == 0) k[1] = k[2] = 0;
  if (k[3] == 0) k[4] = k[5] = k[6] = 0;
  if (k[1] == 1 && k[2] == 1) k[1] = 0;
  if (k[4] == 1 && k[5] == 1) k[4] = 0;
  write_line(u, " Instructions for KEY table generation:");
  write(u, "(3x,'XYZUIJ=.',l1,'. all=.',l1,'. ordered=.',l1,'.')", k[0] == 1, k[1] == 1, k[2] == 1);
  write(u, "(3x,'  MULT=.',l1,'. all=.',l1,'. ordered=.',l1,'. kappas=.',l1,'.')", k[3] == 1, k[4] == 1, k[5] == 1,
        k[6] == 1);
  if (o.simple == 1) write_line(u, " Use simple model for determination of chemical equivalency");
  write_line(u, std::string(" ") + (o.lchem[0] == 1 ? "U" : "Do NOT u") + "se chemical/kappa constraints for H-atoms");
  write_line(u,
             std::string(" ") + (o.lchem[1] == 1 ? "U" : "Do NOT u") + "se chemical/kappa constraints for non-H atoms");
  if (o.rings == 1) write(u, "(a,i3,a,i3,a)", " Find rings with ", o.ring_min, " - ", o.ring_max, " atoms");
  write_line(u, " Treatment of atoms that belong to 1 planar ring :");
  write_line(u, o.ring_special == 1 ? "   always m-symmetry : X - towards center, Y - neighbor in the ring"
                                    : "   as other atoms (only mark with iring=1)");
  if (o.lfh == 1) {
    write_line(u, " Extend H-atoms to standard/neutron distances and create files : ");
    write_line(u, "   'reset.inc' with RESET BOND instructions");
    write_line(u, "   'constraints.inc' with CONSTRAINTS instructions");
  }
  write_line(u, "");
  write_line(u, rule);
  write_line(u, "");
  write_line(u, " Atomic covalent radii (Angstroms) : ");
  std::vector<std::string> symbols;  // the item list refers to them
  for (int z = 1; z <= 92; ++z) symbols.push_back(padded(nf.atsym[std::size_t(z)], 2));
  ff::ItemList items;
  for (int z = 1; z <= 92; ++z) {
    items.add(symbols[std::size_t(z - 1)]);
    items.add(nf.covrad[std::size_t(z)]);
  }
  // By Fortran's format reversion the seven-pair group is repeated without the leading slash: one
  // blank line, then 13 full lines and a last one with a single element.
  for (const std::string& r : ff::records("( /7( 3x,a2,f5.2 ) )", items)) write_line(u, r);
  write_line(u, "");
  write_line(u, rule);
}

}  // namespace

std::optional<std::string> readinputline(int unit) {
  std::string buffer;
  for (;;) {
    std::optional<std::string> rec = units().read_line(unit);
    if (!rec) {
      // The buffer holds text here only if the last piece ended in a backslash; that text is still
      // handed out as a line, and the next call reports the end.
      if (buffer.empty()) return std::nullopt;
      return buffer;  // a continued line at the end of the file
    }
    std::string r = *rec;
    if (const int b = control_byte(r); b >= 0)
      fail("ReadInputLine", "control byte " + std::to_string(b) + " in nefa.inp, line " +
                                std::to_string(units().record_number(unit)) + ": this is no text file");
    for (char& c : r) {
      if (c == '\t') c = ' ';
    }
    // An exclamation mark counts as a comment in the first column only. Skipped records leave the
    // buffer alone, so a comment may stand between the pieces of a continued line.
    if (r.rfind("!", 0) == 0 || lenstr(r) == 0) continue;
    // Trailing blanks are cut first, so that a backslash followed by blanks still continues the
    // line. The test above ensures that r is not empty when back() is called.
    r.resize(std::size_t(lenstr(r)));
    if (r.back() == '\\') {
      // The backslash only says that the line goes on.
      r.back() = ' ';
      const std::string piece = trimmed(r);
      if (buffer.size() + piece.size() > line_length) {
        fail("ReadInputLine", "Line exceeds limit of 255 characters (nefa.inp, line " +
                                  std::to_string(units().record_number(unit)) + ")");
      }
      // The blank keeps the last word of this piece apart from the next: "RINGS 3 \" and "8
      // *special" join to "RINGS 3 8 *special".
      buffer += piece + " ";
      continue;
    }
    buffer += r;
    // What a cut would lose may be numbers or words the option needs.
    if (buffer.size() > line_length)
      fail("ReadInputLine", "Line exceeds limit of 255 characters (nefa.inp, line " +
                                std::to_string(units().record_number(unit)) + ")");
    return buffer;
  }
}

void readinp(Nefa& nf) {
  Options& o = nf.opt;
  o.vqold.clear();
  OpenOptions open;
  open.status = Status::old;
  if (units().open(lu_options, options_file, open) != 0) {
    fail("ReadInp", "Unable to open NEFA input file nefa.inp");
  }
  write_line(lu_log, "");
  write_line(lu_log, " " + std::string(71, '-'));
  write_line(lu_log, "");
  write_line(lu_log, " NEFA options : ");
  write_line(lu_log, "");

  // Lines are handled in file order, so a later value line replaces an earlier one. A keyword
  // without a branch below, such as SCALE, sets nothing but lfh.
  while (const std::optional<std::string> got = readinputline(lu_options)) {
    const std::string line = *got;
    const LineWords w = readline(line);
    o.lfh = 1;  // every line asks for the hydrogen extension
    const std::string key = w.get(1);
    if (key == "FORMAT") {
      // The program reads the master and parameter files alone.
      known_words(w, line, {{"SHELX", "VQ", "AIM2TAB", "PLATON"}, {"SHELX", "VQ", "AIM2TAB", "PLATON"},
                            {"SHELX", "VQ", "AIM2TAB", "PLATON"}, {"SHELX", "VQ", "AIM2TAB", "PLATON"}});
      for (int k = 2; k <= w.nword(); ++k) {
        // Other formats may be named as long as they have no star, so a line that lists all the
        // choices is accepted.
        if (w.starred(k) && w.get(k) != "VQ")
          read_error(line, "the format *" + w.get(k) + " is not read by vqnefa (only *vq)");
      }
      // No starred format but VQ gets past the check, so each accepted FORMAT line selects type 2,
      // even one without a star.
      o.ftype = 2;
    } else if (key == "VQBANK") {
      o.bank = w.get(2).substr(0, std::min<std::size_t>(w.get(2).size(), 3));
    } else if (key == "INPUT") {
      input_line(nf, w, line);
    } else if (key == "VERBOSE") {
      o.verbosity = whole_number(w, line, verbose_rule);
    } else if (key == "TOLS") {
      // The three values go to a local array first, so that nf.opt takes them only after all have
      // passed. Their order is bond, ring, group; planarity takes its tolerances from places 1 and
      // 2.
      std::array<double, 3> t{};
      numbers(w, line, ff::TargetList(t));
      // Beyond these every atom bonds to its neighbours' neighbours, or
      // nothing is planar.
      in_range(line, "the bond tolerance", t[0], -1.0, 2.0, " A");
      in_range(line, "the ring planarity tolerance", t[1], 0.0, 1.0, " A");
      in_range(line, "the group planarity tolerance", t[2], 0.0, 1.0, " A");
      for (std::size_t i = 0; i < 3; ++i) o.tols[i] = single(t[i]);
    } else if (key == "RADII") {
      radii_line(nf, w, line);
    } else if (key == "NCELLS") {
      o.compfrag = whole_number(w, line, ncells_rule);
    } else if (key == "DISORD") {
      // The star on word 2 decides, whatever the word is.
      if (w.starred(2)) o.disorder = 1;
    } else if (key == "KEYGEN") {
      known_words(w, line, {{"XYZUIJ"}, {"ALL"}, {"ORDERED"}, {"MULT"}, {"ALL"}, {"ORDERED"}, {"KAPPA"}});
      for (int k = 2; k <= 8; ++k) {
        // Word k sets switch k - 2. Stars only turn switches on, so a second KEYGEN line adds to
        // the first.
        if (w.starred(k)) o.lkeys[std::size_t(k - 2)] = 1;
      }
    } else if (key == "CHEMCON") {
      known_words(w, line, {{"HYDROGEN"}, {"OTHER"}});
      // Here a missing star turns the switch off, and so does a missing word: "CHEMCON *hydrogen"
      // clears the constraints for the other atoms.
      if (!w.starred(2)) o.lchem[0] = 0;
      if (!w.starred(3)) o.lchem[1] = 0;
    } else if (key == "SIMPLE") {
      o.simple = 1;
    } else if (key == "RINGS") {
      o.rings = 1;
      std::array<int, 2> size{};
      numbers(w, line, ff::TargetList(size));
      o.ring_min = size[0];
      o.ring_max = size[1];
      if (o.ring_max > max_ring_size) {
        read_error(line, "the largest ring size " + std::to_string(o.ring_max) + " is above the limit of " +
                             std::to_string(max_ring_size));
      }
      // Equal sizes are allowed, so "RINGS 6 6" looks for six-membered rings alone, while "RINGS 8
      // 3" stops.
      if (o.ring_max < 3 || o.ring_max < o.ring_min) {
        read_error(line, "no ring has from " + std::to_string(o.ring_min) + " to " + std::to_string(o.ring_max) +
                             " atoms (a ring has 3 at least)");
      }
      // Numbers are not counted as words, so in "RINGS 3 8 *special" the switch is word 2.
      if (w.starred(2)) o.ring_special = 1;
    }
  }
  units().close(lu_options, false);
  // Has to wait for the end of the file, since it reconciles settings that may come from different
  // lines.
  echo(nf);
}

void prttol(const Nefa& nf, int unit) {
  write_line(unit, " Threshold / Tolerance parameters : ");
  // With a tolerance of 0.4 and radii of 0.77 for two carbon atoms the listed limit is 0.77 + 0.77
  // + 0.4 = 1.94 Angstrom.
  write(unit, "(3x,a,f6.3,a)", "bond criterion (tol1) : d(i-j) < covR(i) + covR(j) + ", nf.opt.tols[0], " Angstroms");
  write(unit, "(3x,a,f7.3,a)", "ring  planarity criterion (tol2) : sigpln < ", nf.opt.tols[1], " Angstroms");
  write(unit, "(3x,a,f7.3,a)", "group planarity criterion (tol3) : sigpln < ", nf.opt.tols[2], " Angstroms");
}

// The explanations start with an exclamation mark in the first column, which readinputline skips,
// so the text has the layout of an options file. Sample words must keep the order that known_words
// checks.
void printhelp(int unit) {
  static constexpr const char* text[] = {
      "",
      "!",
      "! Example of NEFA input file (nefa.inp) : ",
      "!",
      "! FORMAT : format of the structure files: shelx, vq, aim2tab or platon (vqnefa reads *vq);",
      "!          with *vq the INPUT line names the master file before the parameter file",
      "FORMAT   shelx  *vq  aim2tab  platon",
      "! INPUT : the structure file(s); *rename renames SHELX atoms (mode 0: straightforward",
      "!         counting, 1: counting atom types), *tovq asks for a plain conversion",
      "INPUT    shelx.ins  *rename  tovq  1",
      "!INPUT    vq.mas  vq.inp",
      "!INPUT    structure.out",
      "! VERBOSE : detail of the log vq_nefa.out (1 to 4)",
      "VERBOSE  4",
      "! TOLS : added to the sum of the covalent radii for a bond, and the largest",
      "!        deviations from the plane of a planar ring and a planar group (Angstrom)",
      "TOLS bond 0.4 ring 0.1 group 0.1",
      "! RADII : covalent radii (Angstrom) in place of the built-in ones (H to Xe)",
      "!RADII    C 0.77  N 0.70",
      "! NCELLS : unit cells searched in each direction for the atoms that complete",
      "!          the molecules; -1, or no NCELLS line, turns the search off",
      "NCELLS  1",
      "! DISORD : *extendH extends disordered hydrogen atoms as well",
      "DISORD  extendH  db",
      "! KEYGEN : refinement keys for coordinates and displacements (XYZUIJ) and for",
      "!          multipoles (MULT), of all atoms or of ordered atoms only; KAPPA",
      "KEYGEN  XYZUIJ all ordered  MULT all ordered",
      "! SIMPLE : element and number of neighbours alone decide chemical equivalence",
      "SIMPLE",
      "! CHEMCON : chemical and kappa constraints for hydrogen and for other atoms",
      "CHEMCON  *hydrogen   *other",
      "! Extend_H : hydrogen atoms are moved to standard (or neutron) X-H distances",
      "Extend_H",
      "! RINGS : smallest and largest ring size searched; *special gives every atom of",
      "!         one planar ring mirror symmetry, X towards the ring centre",
      "RINGS  3  8  *special",
      "! SCALE : scaling of the structure factors (no setting of vqnefa)",
      "SCALE *sigma diff fract",
      "! NFRAG : fragments, their atoms and charges (no setting of vqnefa)",
      "NFRAG 1",
      "!FRAG   1  C(1) C(2) C(3)",
      "!FRAG   2  O(1) H(1) H(2)",
      "!CHFRAG 1  0.0",
      "!CHFRAG 2  0.0",
      "",
  };
  for (const char* line : text) write_line(unit, line);
}

}  // namespace vq::nefa
