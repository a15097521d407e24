// The rigid-bond table (DMSDA): differences of the mean-square displacements
// of two atoms along the vector that joins them, listed in units of 1e-4
// Angstrom squared (Hirshfeld, Acta Cryst. A32 (1976) 239).  The refinement
// lists it after its cycles, the normal-mode tools for the calculated and the
// refined tensors.
#pragma once

#include <string>
#include <vector>

namespace vq {

// A difference of mean-square displacements (Angstrom squared) as the
// integer number of 1e-4 Angstrom squared, rounded half away from zero.
int dmsda_units(double difference);

// The heading of the table (after a blank line).
void dmsda_heading(int unit);

// One partner of an atom in the table.
struct DmsdaPartner {
  std::string label;  // 8-character field
  bool bond = false;  // marked with an asterisk
  double dist = 0.0;  // Angstrom
  int value = 0;      // dmsda_units of the difference
};

// The lines of one atom: its label and its first three partners, further
// partners three to a line.  Nothing for an atom without partners.
void dmsda_rows(int unit, const std::string& label, const std::vector<DmsdaPartner>& partners);

}  // namespace vq
