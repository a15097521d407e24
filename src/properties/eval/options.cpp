// SELECT, PROPERTY, EPFG and DEFGROUP.
#include "properties/eval/options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "common/blkdat.hpp"
#include "common/conversion.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/check.hpp"
#include "density/init.hpp"
#include "properties/eval/covariance.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::props {

namespace {

// Read afresh at each call, so *AU on a SELECT line changes the echoes of the options after it,
// not of those before it.
int au_flag() { return vq::common().au.au_eval; }

// A length as SELECT echoes it: in bohr with " a.u." when atomic units are
// on, else as stored with "Ang."; the unit text is 10 characters.
std::pair<double, std::string> echo_length(double v) {
  std::string unit = "Ang.";
  double out = v;
  // Overwrites both the value and the unit text; with atomic units off, the defaults above stand.
  if (au_flag() != 0) vq::unit_convert(v, out, -1, unit, 1, "dist");
  return {out, vq::padded(unit, 10)};
}

// Calls that pass no unit, such as those for SCALE and the density cuts, end the line after the
// number. A value such as 1.0000E-01 fills all 10 columns, which leaves no room for a minus sign.
constexpr const char* kReset = "(/1x,a,1pe10.4,1x,a)";

void echo(int io, const char* text, double v) {
  const auto [out, unit] = echo_length(v);
  vq::write(io, kReset, text, out, unit);
}

// The numbers SELECT's options take, as they may be (lengths in Angstrom):
// the option's word (NSTEP by its first five letters) and its rule, whose
// position is filled in from the word's place on the line.  The echoes show
// each value in 1PE10.4 or I10.
struct OptionNumber {
  std::string_view word;
  vq::NumberRule rule;
};
// As a lower limit it lets any negative cut through the check; do_select then stores it as 0.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A new option that takes a number needs a row here as well as a branch in do_select, which reads
// its number without a test of its own. The lower limit of DS, 1e-5, holds the tracer to 200000
// steps.
const OptionNumber kOptionNumbers[] = {
    {"LMAX", {.name = "SELECT LMAX", .lo = 0, .hi = 99, .kind = vq::NumberRule::count}},
    {"SCALE", {.name = "SELECT SCALE (A)", .lo = 0, .hi = 10, .above_lo = true}},
    {"RCUT", {.name = "SELECT RCUT (A)", .lo = 0, .hi = 1000, .above_lo = true}},
    // The bond-path tracer takes 2/DS steps at most.
    {"DS", {.name = "SELECT DS (A)", .lo = 1e-5, .hi = 1}},
    {"DX", {.name = "SELECT DX (A)", .lo = 0, .hi = 1, .above_lo = true}},
    {"NSTEP", {.name = "SELECT NSTEP", .lo = 1, .hi = 100000, .kind = vq::NumberRule::count}},
    {"CPCUT", {.name = "SELECT CPCUT", .lo = 0, .hi = 1000, .above_lo = true}},
    {"RNCRIT", {.name = "SELECT RNCRIT (A)", .lo = 0, .hi = 1000}},
    {"RECRIT", {.name = "SELECT RECRIT (A)", .lo = 0, .hi = 1000}},
    // Not above 0 means 0 (no cut).
    {"DNCUT", {.name = "SELECT DNCUT", .lo = -kInf, .hi = 1e6}},
    {"RHOCUT1", {.name = "SELECT RHOCUT1", .lo = -kInf, .hi = 1e6}},
    {"RHOCUT2", {.name = "SELECT RHOCUT2", .lo = -kInf, .hi = 1e6}},
};

// Every number the options of the SELECT line take, checked before any
// option acts.  VERBOSE always takes number 1 (shown in I3).
void check_select_numbers(const density::Model& m, const ParsedLine& pl) {
  std::vector<vq::NumberRule> rules;
  // Word 1 is the instruction itself, so options start at word 2.
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = pl.word[std::size_t(i - 1)];
    if (w == "VERBOSE") rules.push_back({.position = 1, .name = "SELECT VERBOSE", .lo = -99, .hi = 999});
    for (const OptionNumber& o : kOptionNumbers)
      if (w == o.word || (o.word == "NSTEP" && w.compare(0, 5, "NSTEP") == 0)) {
        vq::NumberRule r = o.rule;
        // Numbers are paired with words by place: in SELECT RCUT DX, RCUT takes number 1 and DX
        // number 2. A word without a number standing before them moves both on by one. The same
        // pairing is used in do_select, and the two must stay alike.
        r.position = i - 1;
        rules.push_back(r);
      }
  }
  check_numbers(m, rules);
  // NCI and DORI are evaluated where the density lies between RHOCUT1 and
  // RHOCUT2 (0: no such limit); the pair this line leaves in force, the
  // other taken from an earlier line, must bound a range.
  static constexpr vq::NumberOrder kRhoWindow{
      .lower_name = "SELECT RHOCUT1", .upper_name = "SELECT RHOCUT2", .strict = true, .unless_zero = true};
  // Starts from the cuts already in the model, so a line that sets one of them is tested against
  // the stored other.
  double cut1 = m.dori_par.rhocut1, cut2 = m.dori_par.rhocut2;
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = pl.word[std::size_t(i - 1)];
    // Clamped as do_select clamps it, so that the test sees the values that will be stored. The
    // number is read for each word but used for the two cuts alone.
    const double v = std::max(pl.num[std::size_t(i - 2)], 0.0);
    if (w == "RHOCUT1") cut1 = v;
    if (w == "RHOCUT2") cut2 = v;
  }
  // RHOCUT1 0.05 with a stored RHOCUT2 of 0.01 is refused; with a stored RHOCUT2 of 0 it passes,
  // since 0 sets no limit.
  if (!vq::in_order(cut1, cut2, kRhoWindow))
    stop_on_line(m, " " + vq::fault_text(vq::OrderFault{&kRhoWindow, cut1, cut2}));
}

}  // namespace

// Applies the options from left to right, after the whole line has been checked, so a refused line
// has changed no setting. Options that act at once, such as *CHECK, see what the words to their
// left have set. A word that matches no branch is passed over without a message.
void do_select(Eval& ev) {
  density::Model& m = ev.model;
  RunOptions& o = ev.opt;
  const ParsedLine& pl = vq::common().ff;
  const int io = m.io;
  check_select_numbers(m, pl);
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = pl.word[std::size_t(i - 1)];
    const bool starred = pl.star[std::size_t(i - 1)] != 0;
    // The option of word i takes number i - 1 of the line.
    const double v = pl.num[std::size_t(i - 2)];
    if (w == "LMAX") {
      // The value arrives as a double and is rounded, not cut, to the integer.
      m.parms.lmax = int(std::lround(v));
      vq::write(io, "(/1x,a,i10)", "LMAX has been reset  to ", m.parms.lmax);
    } else if (w == "SCALE") {
      o.scale = v;
      vq::write(io, kReset, "SCALE has been reset to ", o.scale);
    } else if (w == "RCUT") {
      // Stored in Angstrom whatever the output units; echo converts just the printed copy. The
      // other lengths are handled the same way.
      m.parms.rcut = v;
      echo(io, "RCUT has been reset  to ", v);
    } else if (w == "DS") {
      o.ds = v;
      echo(io, "BP integration step length is set to    ", v);
    } else if (w == "DX") {
      o.dx = v;
      echo(io, "Numerical differentiation will use dx = ", v);
    } else if (w.compare(0, 5, "NSTEP") == 0) {
      o.nstep = int(std::lround(v));
      vq::write(io, "(/1x,a,i10)", "NSTEP has been reset to ", o.nstep);
    } else if (w == "CPCUT") {
      o.cpcut = v;
      echo(io, "|Grad(f)| cut-off in CP search is set to ", v);
    } else if (w == "LOCAL" && starred) {
      m.flags = 0;
      vq::write(io, "(/1x,a)", "LOCAL  has been reset to   .TRUE.");
    } else if (w == "LOCO" && starred) {
      // LOCO changes no setting: the warning goes out through vqtextio and again on the listing
      // unit.
      vq::vqtextio(" ");
      const char* warn = " WARNING!!! This version of VQEVAL DOES NOT WORK in LOCAL frame!!";
      const char* global = " Calculations will be done in GLOBAL frame!!!";
      vq::vqtextio(warn);
      vq::write(io, "(/a)", vq::trimmed(warn));
      vq::vqtextio(global);
      vq::write(io, "(a)", global);
    } else if (w == "AU" && starred) {
      // Switches the output units for the whole program through the common block, not for this
      // instruction alone; no branch here switches them back.
      vq::common().au.au_eval = 1;
      vq::write(io, "(/1x,a)", "Will use Atomic Units in the output (whenever possible)");
      // What the switch reaches, so that no figure is read in the wrong unit.
      for (const char* text :
           {"  in atomic units: the atom table and the listings of NUCPROP, MULTMOM, CPSEARCH, BPATH,",
            "    MOLGR's critical points, STOCKMOM, RUREDA, INTEREN, LATEN and QFIT;",
            "  in electrons and Angstrom: POINT, LINE, SOURCE, MAP and CUBE, the MOLGR table, and the files",
            "    vq_xy.dat, .grd, .dat, .cps, refpoint.data, vq.pth and vq_profile.dat (a .cube file and",
            "    the moment files orient.inp and min16.inp are in atomic units always)"})
        vq::write(io, "(1x,a)", text);
    } else if (w == "DEBUG" && starred) {
      // Sets level 3 without the printouts that VERBOSE 3 starts.
      vq::common().verbose = 3;
      vq::write(io, "(/1x,a)", "Debugging printout has been reset level 3");
    } else if (w == "VERBOSE") {
      // Takes the first number of the line wherever the word stands, and cuts a fraction off: 2.7
      // gives level 2.
      const int level = int(pl.num[0]);
      vq::common().verbose = level;
      vq::write(io, "(/1x,a,i3)", "Verbosity level has been reset to ", level);
      // The reports build up with the level: 2 prints the normalization factors and runs the
      // check, 3 and above add the memory usage.
      if (level >= 2) {
        density::printnormalizationfactors(m);
        density::check(m);
      }
      if (level > 2) density::analyzememoryusage(m);
    } else if (w == "NUMDX" && starred) {
      // The same flag that property_code raises for properties marked numerical.
      o.numdx = 1;
      vq::write(io, "(/1x,a)", "NUMDX  has been reset to   .TRUE.");
    } else if (w == "CHECK" && starred) {
      density::check(m);
    } else if (w.compare(0, 3, "ESD") == 0 && starred) {
      rdcov(ev);
    } else if (w == "RNCRIT") {
      // The model keeps Angstrom; the converted pair from echo_length goes to the message alone.
      m.rpf.rncrit = v;
      const auto [out, unit] = echo_length(v);
      vq::write(io,
                "(/' Distance to a nucleus below which the contribution',      /,3x,'of the nuclear "
                "potential/field is excluded   =',                 1pe12.3,1x,  a)",
                out, unit);
    } else if (w == "RECRIT") {
      m.rpf.recrit = v;
      const auto [out, unit] = echo_length(v);
      vq::write(io,
                "(/' Distance at which the calculation of electronic',               ' potential/field',/3x,"
                "                                   'switches between central & peripheral method =',1pe12.3,1x,a)",
                out, unit);
    } else if (w == "DNCUT" || w == "RHOCUT1" || w == "RHOCUT2") {
      // A reference to the cut the word names, so one assignment serves all three.
      double& cut = w == "DNCUT" ? m.dori_par.dncut : w == "RHOCUT1" ? m.dori_par.rhocut1 : m.dori_par.rhocut2;
      // Zero or a negative number switches the cut off, and does so without an echo: DNCUT -1
      // stores 0 and prints nothing.
      cut = v > 0.0 ? v : 0.0;
      if (v > 0.0) vq::write(io, kReset, w + " has been reset to ", v);
    }
  }
}

// Looks a property name up and returns its code, or 0 when the table lacks it. For entries marked
// numerical it also sets numdx to 1; it does not reset it for the others, so the flag stays up
// once a numerical property or *NUMDX has raised it.
int property_code(const std::string& name, int& numdx) {
  struct Entry {
    const char* word;
    int code;
    bool numerical;
  };
  // The size must equal the number of rows: with fewer rows, the remaining words would be null
  // pointers, which the comparison below cannot take.
  static constexpr std::array<Entry, 26> kTable{{
      {"CORE", 1, true},     {"VALENCE", 2, true}, {"RHO", 3, false},     {"DEFDEN", 4, false},
      {"D2RHO", 8, true},    {"NUCPOT", 15, false}, {"ELPOT", 25, true},  {"SIGRHO", 26, true},
      {"SIGLAP", 27, true},  {"ESP", 35, false},   {"EF", 36, false},     {"EFG", 37, false},
      {"ELF", 41, true},     {"OEP", 42, true},    {"GRADRHO", 43, true}, {"NCI", 44, true},
      {"SRHO", 45, true},    {"KED", 46, true},    {"PED", 47, true},     {"TED", 48, true},
      {"DORI", 49, true},    {"SEDD", 50, true},   {"LOL", 51, true},     {"EIG1", 52, true},
      {"EIG2", 53, true},    {"EIG3", 54, true},
  }};
  // The caller pads names to 8 characters, so the blanks must go before the comparison: "RHO"
  // padded would not equal the table's word.
  const std::string key = vq::trimmed(name);
  for (const Entry& e : kTable) {
    if (key != e.word) continue;
    if (e.numerical) numdx = 1;
    return e.code;
  }
  return 0;
}

// Takes the first starred word as the property and ignores the words after it. Without a starred
// word, name and code stay as they were and are listed again.
void do_property(Eval& ev, CurrentProperty& prop) {
  const ParsedLine& pl = vq::common().ff;
  for (int i = 2; i <= pl.nword; ++i) {
    if (pl.star[std::size_t(i - 1)] == 0) continue;
    prop.name = vq::padded(pl.word[std::size_t(i - 1)], 8);
    // A name outside the table replaces prop.name but leaves the previous code in force. The call
    // may also raise numdx in the run options.
    if (const int code = property_code(prop.name, ev.opt.numdx); code != 0) prop.code = code;
    break;
  }
  vq::write(ev.model.io, "(/' Property f = ',a,' ( iProp = ',i3,' )')", vq::trimmed(prop.name), prop.code);
  // Codes 35 to 37 are ESP, EF and EFG, whose evaluation can depend on the EPFG method, so the
  // method is listed with them.
  if (prop.code >= 35 && prop.code <= 37) {
    prtepfg(ev.model);
    prtepfg_reach(ev.model);
  }
}

void prtepfg_reach(const density::Model& m) {
  // The method line stands before instructions that do not follow it.
  for (const char* text : {"(the method of NUCPROP, of the field vectors of MAP and CUBE with PROPERTY *EF",
                           " and of LATEN's fields; POINT, LINE, MAP and CUBE of ESP, POINT and LINE of EF,",
                           " POINT of EFG, the critical-point searches and the basins take the exact potential)"})
    vq::write(m.io, "(4x,a)", text);
}

void do_epfg(Eval& ev) {
  const ParsedLine& pl = vq::common().ff;
  density::Epfg& e = ev.model.epfg;
  // The zone radii of EPMM (Angstrom; the listing shows them in F9.3, in
  // bohr with atomic units).
  static constexpr vq::NumberRule kRadii[] = {{.position = 1, .name = "EPFG rCrit1 (A)", .lo = 0, .hi = 10000},
                                              {.position = 2, .name = "EPFG rCrit2 (A)", .lo = 0, .hi = 10000}};
  // Both radii are checked whichever method is named, before anything is stored.
  check_numbers(ev.model, kRadii);
  for (int i = 2; i <= pl.nword; ++i) {
    // Any second word, starred or not, stores both radii. On a line holding the instruction alone
    // the loop does not run and the earlier radii stay.
    e.rinner = pl.num[0];
    e.router = pl.num[1];
    if (pl.star[std::size_t(i - 1)] == 0) continue;
    const std::string& w = pl.word[std::size_t(i - 1)];
    // If several methods are starred, the last one recognised wins. An unknown word leaves the
    // method alone and skips the assignment of e.line below.
    if (w == "EP") e.method = 1;
    else if (w == "AMM") e.method = 2;
    else if (w == "MMM") e.method = 3;
    else if (w == "EPMM") e.method = 4;
    else continue;
    e.line = line_text();
  }
  prtepfg(ev.model);
  prtepfg_reach(ev.model);
}

void prtepfg(const density::Model& m) {
  const density::Epfg& e = m.epfg;
  // Must come before the label lookup, since method - 1 indexes an array of four.
  if (e.method < 1 || e.method > 4)
    vq::vqexit(vq::ff::format("('Unknown method for calculation of ESP/EF/EFG (',i4,')')", e.method));
  static constexpr const char* kLabel[4] = {"EP  ", "aMM ", "mMM ", "EPMM"};
  const int io = m.io;
  vq::write(io, "(/1x,'Method for calculation of ESP/EF/EFG',8x,'= ',a)", kLabel[e.method - 1]);
  // The two radii are listed for EPMM alone, the method that switches between the others by
  // distance.
  if (e.method != 4) return;
  const bool au = au_flag() != 0;
  // Angstrom to bohr: 4 A is listed as 7.559. The upper limit of 10000 A in do_epfg becomes about
  // 18897.261, which just fills F9.3.
  const double f = au ? 1.0 / kBohr : 1.0;
  const char* unit = au ? "a.u." : "Ang.";
  vq::write(io,
            "(4x,'interatomic distance for EP-->aMM        = ',f9.3,2x,a,     /,4x,'intermolecular distance for "
            "EP/aMM-->mMM = ',f9.3,2x,a)",
            e.rinner * f, unit, e.router * f, unit);
}

// Clears the idef flag of the atoms named on the line. Flags of other atoms are not touched, so
// the atoms of several DEFGROUP lines add up.
void do_defgroup(Eval& ev) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  vq::write_list(m.io, " Deformation maps will be computed without", " subtracting");
  vq::write_list(m.io, " the spherical contributions of these atoms:");
  for (int i = 2; i <= pl.nword; ++i) {
    const int a = density::findatom(m, pl.word[std::size_t(i - 1)]);
    // findatom gives 0 for a name it cannot find; skipping here keeps 0 from being used as an atom
    // number below. The warning quotes the word from word_orig, not the form used for the search.
    if (a == 0) {
      warn_on_line(m, "DEFGROUP: " + vq::trimmed(pl.word_orig[std::size_t(i - 1)]) +
                          " names no atom of the model; it is passed over");
      continue;
    }
    m.atoms.idef(a) = 0;
    vq::write(m.io, "(1X,A8)", vq::padded(m.labels.atlab(a), 8));
  }
}

}  // namespace vq::props
