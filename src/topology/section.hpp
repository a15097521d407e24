// The TRHO and TLAP instructions of the VQBAS section: their lines are
// decoded into the search request (requests.hpp) and the search runs at
// once.  The section loop (maintop) calls these with the instruction line
// parsed in common().ff; lines that follow an instruction and belong to it
// are read here, and the first line that does not is stepped back for the
// loop to read.
#pragma once

#include <span>
#include <string>

#include "common/line_rules.hpp"

namespace vq::topology {

struct Vqbas;

// The master file's channel, read line by line with the lines of one
// logical line counted so that it can be stepped back.
class SectionReader {
public:
  explicit SectionReader(int unit) : unit_(unit) {}
  // The next line into common().ff; false at the end of the file.
  bool next();
  // The last line read is read again next time.
  void step_back();
  int unit() const { return unit_; }

private:
  int unit_;
  long records_ = 0;  // records the last line took
};

// Checks of the numbers of the line just read (common().ff) for the readers
// of the section.  Each stops the run with a message that names the line of
// vq.mas and the value at fault; a number's name is its reminder word of the
// template line (NSTEP, NNB, ...).
//
// The numbers of an instruction line against the table of its numbers
// (line_rules.hpp), kept where the instruction is read, before any of them is
// used: "NSTEP = 0 IS OUTSIDE 1 TO 100000", "RMAX = 0 MUST BE ABOVE 0", "TH =
// -1 MUST NOT BE NEGATIVE".  A quadrature order (`orders`: the names of the
// rules that are orders) above the largest Gauss-Legendre rule stops with
// that rule's own message.
void check_section_numbers(std::span<const vq::NumberRule> rules, std::span<const std::string_view> orders = {});
// The words of those messages ("NSTEP = 0 IS OUTSIDE 1 TO 100000").
std::string number_fault_text(const vq::NumberFault& f);
// Number k rounded to an integer, which must lie within lo..hi.
int section_count(int k, int lo, int hi, const std::string& name);
// Number k, which must be above lo.
double section_above(int k, double lo, const std::string& name);
// The line must hold at least n numbers; `what` says what they are.
void section_numbers(int n, const std::string& what);
// A fault of the line in other words: the message, then the line.
[[noreturn]] void section_fault(const std::string& message);

// The search request's start-of-section values.
void section_defaults(Vqbas& v);

// TRHO: density critical points (SEED and CLUSTER run the automatic search;
// PAIRS, POINTS, LINE, GRID and PROFILE are decoded for the directed searches).
void do_trho(Vqbas& v, SectionReader& in);

// TLAP: critical points of -Lap(rho) (AUTO, POINTS, LINE), decoded.
void do_tlap(Vqbas& v, SectionReader& in);

}  // namespace vq::topology
