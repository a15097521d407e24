// The VQFIT section parser and its instruction handlers.
//
// lsinp reads the general cards of the master file (TITLE, BANK, CELL, WAVE,
// LATT, SYMM), stores the VQFIT section, dispatches its instructions to the
// handlers below, reads the parameter file into the model and reconciles it
// with the atom table.  Handlers work on the parsed line of the current
// section line and on the Model; a handler that finds an input error writes
// its message into the listing and sets log.cod, and the dispatch loop then
// reports the line number (general lines + section line) and stops.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/blkdat.hpp"
#include "common/parversion.hpp"
#include "common/words.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// Working state of one run of the section parser.
struct Section {
  int g = 0;   // logical lines of the master file up to and including the MODULE line
  int k = 0;   // section line being processed (1-based)
  int j = 0;   // number of section lines stored (the last is END VQFIT)
  std::vector<std::string> bank_elements;  // element list of the databank (at most 200)
  int key_r = 0, key_s = 0, key_m = 0;     // KEY table counters: atom rows, KAPPA rows, SCALE digits
  int group_count = 0;                     // members stored by the last GROUP line
  int group_last = 0;                      // its group number
  std::array<int, 14> usage{};             // USAGE record of the parameter file
  std::array<double, 8> rvalues{};         // agreement figures of its header
  std::vector<std::string> typed;          // the stored section lines in the case as written
  std::vector<std::string> spelled;        // the ATOM table's labels in the case as written, in its order
  std::vector<std::string> symm_cards;     // the general part's SYMM card of each operator of m.sym
  std::vector<long> records;               // the record of the master file's scratch copy of each stored line

  int line_number() const { return g + k; }
  // The line protocol of the handlers: raises k and, when a line is left,
  // copies it into the parsed line, echoes it into the listing and parses it.
  // False when the section is exhausted.
  bool next_line(Model& m);
  // Gives the current line back to the dispatch.
  void give_back() { --k; }
  // Stops at the current line (its input error) when a word of the parsed
  // line spells a number without a finite value (NaN, Inf, 1e999): the
  // numbers after it would move into its place.
  void refuse_nonfinite(Model& m) const;
  // Word 1 of the current line in the case as written (at most 8 characters).
  std::string typed_label() const;
  // "vq.mas, line 40" (or the INCLUDE file's name and line): where the
  // current line stands.
  std::string place() const;
  // The current line as written (trimmed, its bytes shown as messages show
  // them).
  std::string shown_line() const;
  // Word i of the current line as typed.
  std::string typed_word(int i) const;
  // The checked reading of the numbers of the current line: a word from
  // word `first` on that own does not take is a number gone wrong, and the
  // run stops at the line (its input error) naming the file, the line and
  // the word.
  void refuse_stray_word(Model& m, int first, const std::function<bool(const std::string&, int)>& own) const;
  // Stops at the current line: text (what is wrong) into the listing and on
  // the screen, after the place and the line, then the input error.
  [[noreturn]] void refuse_line(Model& m, const std::string& text) const;
};

// Test of word i (1-based) of a parsed line: equal to, or beginning with, x.
bool word_is(const ParsedLine& pl, int i, std::string_view x);
bool word_begins(const ParsedLine& pl, int i, std::string_view x);
// Number n (1-based) of a parsed line; 0 beyond the line's numbers.
double num(const ParsedLine& pl, int n);
// A number rounded to the nearest integer, halves away from zero.
int nint(double x);
// Number n (1-based) of a parsed line as an integer setting of the section:
// rounded to the nearest integer, halves away from zero (truncated towards
// zero with truncate).  A number beyond the integers (99999999999, 1e300)
// would wrap round into another count: it stops the run naming `what` and
// the value (and, through fatal, the line).
int integer_number(Model& m, const ParsedLine& pl, int n, std::string_view what, bool truncate = false);

// The section parser.
void lsinp(Model& m);

// Operator list: with ns = 0 operator 1 becomes the identity; otherwise the
// SYMM card in the parsed line is appended.  More than 24 operators stop.
void rdsym(Model& m, const std::string& card, int& ns);

// The input-error report of the dispatch for line number n, and the stop.
[[noreturn]] void input_error(Model& m, int n);
// A fatal message: into the listing and on the screen, then the stop.
[[noreturn]] void fatal(Model& m, const std::string& text);

// Run options (one line each).
void do_select(Model& m, const ParsedLine& pl);
void do_model(Model& m, const ParsedLine& pl);
void do_set(Model& m, const ParsedLine& pl);
void do_extcn(Model& m, const ParsedLine& pl);
void do_export(Model& m, const ParsedLine& pl);
void do_save(Model& m, const ParsedLine& pl);
void do_solve(Model& m, const ParsedLine& pl);
void do_dmsda(Model& m, const ParsedLine& pl);
void do_swat(Model& m, const ParsedLine& pl);
void do_weight(Model& m, const ParsedLine& pl);
void do_resetparameters(Model& m, const ParsedLine& pl);
void do_resetkappa(Model& m, const ParsedLine& pl);
void do_skip(Model& m, const ParsedLine& pl);
void do_print(Model& m, const ParsedLine& pl);
void do_four(Model& m, const ParsedLine& pl);

// Key template (pre-read of the KEY digits and model numbers) and kappa reset.
void rdtempkey(Model& m, int unit);
void rdtempkey1(Keytemp& kt, std::string_view line);
void deallocatetempkey(Keytemp& kt);
// The six template tests of a constraint term on atomic slot s of template
// atom n (sets kt.lcontst); true when the constraint is to be dropped.
// Atoms beyond the template are never dropped.
bool contest(Keytemp& kt, int s, int n);
void doresetkappa(Model& m);

// Atom table (ATOM block), label lookup and reordering.
void do_atom(Model& m, Section& sec);
void atotest(Model& m);
int check(const Model& m, std::string_view label, int n);
using vq::aformt;  // word splitting of common/words.hpp
using vq::parse;
void reparse(std::string_view line, std::string& out12, std::string& out13);
void arrange(Model& m, const std::vector<std::string>& names, int n, int mode, int& status);

// The databank element list: the symbol of every element line (a line with
// ':' and no '!', not starting with '#'), at most 200.  A databank that
// cannot be opened stops.
std::vector<std::string> bank(Model& m, const std::string& name);
// Index (1-based) of element in the list (8 characters, exactly), 0 when none.
int checkel(const std::string& element, const std::vector<std::string>& list);
// SCAT block: its rows (rdsscat, on the parsed row) and the tabulated
// functions of 200 values on the next 25 section lines (rdtab; status 0, 1
// for a line that does not read as 8 finite numbers, -1 when the section
// ends).
void do_scat(Model& m, Section& sec);
void rdsscat(Model& m, Section& sec);
void rdtab(Model& m, Section& sec, std::span<double> values, int& status);

// KEY table: rdskey stores one row (the parsed line); rdkey reads the 0/1
// codes of a row from column 9 on (at most max stored; count the number
// found, or fixed when fixed > 0).
void do_key(Model& m, Section& sec);
void rdskey(Model& m, Section& sec);
void rdkey(std::string_view line, std::vector<int>& codes, int max, int& count, int fixed);
// Position in the flat parameter vector of slot l (1..75 of lab::label) of
// atom, kappa set or scale factor n, for the limits nat and nzz.
int ipar(int n, int l, int nat, int nzz);
// CON, GROUPn, KEEP and RESET BOND cards.
void do_con(Model& m, Section& sec, bool& section_ended);
void do_group(Model& m, Section& sec);
void do_keep(Model& m, Section& sec, bool& section_ended);
void do_resetbond(Model& m, Section& sec);

// Parameter file into the model.
void rdpar(Model& m, std::array<int, 14>& usage, std::array<double, 8>& r);
using vq::getvqver;

}  // namespace vq::refine
