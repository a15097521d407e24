// The closing comments of a set-up on the reflection data: merging and
// resolution from the statistics listing vq_sta.out, the verdict whether the
// data can carry a charge-density refinement, and the table, by Kuhs' rule,
// of the resolution anharmonic displacement parameters would need.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vq::front {

// What the verdict takes from vq_sta.out.
struct StaFacts {
  int nunique = 0;     // unique reflections
  int nlow = 0;        // of these below sin(theta)/lambda 0.25
  double smax = 0.0;   // largest sin(theta)/lambda
  bool merged = false; // the listing found no duplicate reflections
  int absent = 0;      // systematic absences vqsta left out of its merged reflections (*ABSENT)
};

// Reads the facts from the lines of vq_sta.out (nunique reset first; a line
// that does not read leaves a value as it was, later lines override earlier).
void read_sta_listing(const std::vector<std::string>& lines, StaFacts& f);

// Leaves the records of systematic absences out of vq.hkl, judged by the
// operators of vq.mas as vqsta judges them; returns how many were left out
// (0: vq.hkl unchanged).  vq.hkl is rewritten through write_lines: a file
// that cannot be written throws vq::Error naming it and the reason.
long drop_absences();

// The comment that the systematic absences vq_sta.out lists (listed) were
// left out of vq.hkl, removed records in all; none when no record was.
std::vector<std::string> absence_comment(int listed, long removed);

// The merging warning or comment for unmerged data (none for merged or
// time-of-flight data).  nscale is the number of scale factors of vq.inp;
// scale_files: vq.inp.merged and vq.mas.merged were written (the merged
// reflections are all in scale group 1 and go with them).
std::vector<std::string> merge_comment(const StaFacts& f, bool tof, int nscale, bool scale_files);

// The resolution comment and, for X-ray data, the verdict (nothing when no
// unique reflections were counted); for X-ray data beyond the refinement's
// scattering-factor tables, a warning of where they end and what becomes of
// the reflections beyond: skip_at_tables, the SKIP line of vq.mas limits
// sin(theta)/lambda to the tables' end.
std::vector<std::string> resolution_comment(const StaFacts& f, bool neutron, bool skip_at_tables);

// The first line of the verdict for a largest sin(theta)/lambda s.
std::string verdict_line(double s);

// True when any of U22, U33, U12, U13, U23 is not zero.
bool luaniso(const std::array<double, 6>& u);

// One row of the Kuhs table: root-mean-square displacements along the
// principal axes (largest first) and the sin(theta)/lambda Kuhs' rule asks
// for third- and fourth-order terms.  False when the tensor is not positive
// definite (an eigenvalue of 0.0001 or less) or cannot be diagonalised.
struct KuhsRow {
  std::array<double, 3> rms{};
  double q3 = 0.0, q4 = 0.0;
};
bool kuhs_row(const std::array<double, 6>& u, KuhsRow& row);

// The table for the atoms of a parameter file (labels and U11, U22, U33,
// U12, U13, U23 in file order); empty when no atom is anisotropic.
struct KuhsAtom {
  std::string label;
  std::array<double, 6> u{};
};
std::vector<std::string> kuhs_table(const std::vector<KuhsAtom>& atoms);

// The atoms of vq.inp; empty when it is missing or cannot be read.
std::vector<KuhsAtom> kuhs_atoms();

// Appends the table for vq.inp to WARNING.
void getkuhs();

}  // namespace vq::front
