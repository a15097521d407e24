// The stability check of the refinement chain: the result file vq.res must
// read back through its last record, and its R values may not have risen
// against those of vq.inp before it replaces vq.inp.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vq::companions {

// Reads "vq.res" record by record in the parameter-file layout; true when it
// reads through to the scale factors, false after a report of the first
// record that does not read (its line number, the line and what was read).
bool rdvqpar();

// The LIMITS and USAGE lines from next(): 0 with the 14 USAGE integers in
// usage, 1 when either does not read.
int rdvqpar1(const std::string& limits, const std::string& usage_line, std::array<int, 14>& usage);

// R1obs, R2obs, R1, R2, R1w, R2w and GOF.
using RValues = std::array<double, 7>;

// The R values of a parameter file held as lines: the seven numbers of the
// line after the first one starting with "USAGE"; nothing when they do not
// read.
std::optional<RValues> read_rvalues(const std::vector<std::string>& lines);

// The verdict on a new set of R values against the old one.
struct RVerdict {
  RValues delta{};
  int score = 0;          // R values that did not rise by more than 0.001, and 1 for the GOF within 0.1
  bool converged = false;  // all six R values unchanged within 1e-6
  bool accepted = false;   // old values all 0 (a fresh vq.inp), or score 5 or more
};
RVerdict judge(const RValues& oldr, const RValues& newr);

// Status of updateinp.
enum UpdateStatus : int {
  update_accepted = 0,
  update_no_res = 1,
  update_no_inp = 2,
  update_no_r_inp = 3,
  update_no_r_res = 4,
  update_rejected = 5,
};

// Compares the R values of vq.res with those of vq.inp, prints the
// comparison and its verdict, and replaces vq.inp by vq.res when accepted.
int updateinp();

}  // namespace vq::companions
