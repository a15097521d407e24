// The cell metric and the symmetry cards of the set-up engine.
#pragma once

#include "setup/engine/model.hpp"

namespace vq::setup {

// Derives record metric from metric.cell (reciprocal cell, metric tensors,
// orthogonalisation matrix, sin(theta)/lambda coefficients, 2pi^2 factors)
// and, with lgc >= 2, the Gram-Charlier factors of record prt up to order lgc.
void celm(SetupModel& s, int lgc);

// B = inverse of A (adjugate / det); det = determinant of A.
Mat3 smi3d(const Mat3& a, double& det);

// Appends the operators of the SYMM card in the parsed line's line field to
// record sym (operator 1 becomes the identity first when there is none).
// ierr: 0, 1 when the card cannot be parsed, 2 when the operators would
// exceed the capacity of 192 (nothing of the card is then stored); fault,
// when given, gets what is wrong with a card that cannot be parsed.  where
// (the file, line and card) becomes the sym.source of the card's operators.
void rdsym(SetupModel& s, int& ierr, std::string* fault = nullptr, const std::string& where = {});

// Notes where operators from..nops of record sym came from (sym.source).
void note_source(SetupModel& s, int from, const std::string& where);

// Operator 1, the identity, when no card has given one yet.
void ensure_identity(SetupModel& s);

// Lattice translations and their number from a LATT code (its absolute value).
void lattinp(SetupModel& s, int latt);

// A card that gives the lattice (LATT, an XTAL LATICE line), at `at` (the
// file and line): "" for the first such card, which sym.lattice_at then
// names; for a second one the text of the stop (vq.mas would hold two LATT
// cards, and its readers take one of them).
std::string note_lattice(SetupModel& s, const std::string& at, const std::string& card);

// The same for a card that gives the cell (CELL, a CIF's cell) and for one
// that gives its s.u. (ZERR, CELLSD): metric.cell_at and metric.cellsd_at
// name the first; a second would give vq.mas a second CELL or CELLSD card,
// and its readers would each take one of them.
std::string note_cell(SetupModel& s, const std::string& at, const std::string& card);
std::string note_cell_su(SetupModel& s, const std::string& at, const std::string& card);

// What keeps the representatives reps, with the lattice translations of
// record sym and (centric) the inversion, from closing into a group (the
// common group_fault; at: the operator to name), "" when they close.
std::string space_group_fault(const SetupModel& s, const std::vector<SymOp>& reps, bool centric, std::size_t& at);

}  // namespace vq::setup
