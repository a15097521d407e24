// The least-squares variable list of the refinement and the constraint
// system over it: key codes become variable numbers, ties (CHEMCON, KEEP
// KAPPA) share variables, and the linear constraints (CON cards, conserved
// group charges, rigid-bond links) are reduced to a null-space basis and a
// particular solution.
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// Owner and slot of parameter number p of the flat parameter vector: item
// is the atom (slots 1-60), minus the kappa set (61-66), 0 (67-74) or minus
// the scale factor (75).
void varp(const Model& m, int p, int& item, int& slot);

// Builds the variable list and the constraint system, then eliminates it.
void var(Model& m);

// Constraint elimination: Q (deriv.amtmp rows 1..ncon, columns 1..nv) x = z
// (con0.zco).  Leaves the orthonormal null-space basis of Q in con0.ami
// columns 1..k (k = nv - rank) and in row-indexed sparse form in con0.sqm /
// con0.icop, the minimum-norm particular solution in con0.zco and
// deriv.derb, the reciprocal retained singular values in deriv.dera
// (k+1..nv, ascending values), and lowers ncon to the rank.
//
// Only the variables that occur in a constraint take part in the
// decomposition; every other variable is a null-space direction of its own.
// With s such variables and ncon rows the work is O(s ncon min(s, ncon) +
// s^2 rank + nv), not O(nv^3).
void elimin(Model& m, int nv, double ecut, bool test, int& ncon);

// Before the first cycle: each constraint row (con0.rows) as written, an
// equation on the values with every fixed term's value in place, and the
// values of the variables moved, by the least change (least norm), onto
// every row; the cycles' particular solution (con0.zco) cleared, so that the
// shifts keep what the values meet.  A start that meets its rows is not
// moved.  A row whose right side is 0 and which the start misses by more
// than the precision of its values in a parameter file can explain (a
// riding hydrogen atom: its coordinate minus its parent's) ties only the
// shifts, as do the KEEP charge rows: their start values are kept.  Rows
// that share no variable are solved apart; within a block, in the order
// written, a row that the rows before it determine is left out when its
// right side is the one they give it (the listing says so), and else the
// run stops naming the rows that cannot all hold.  The listing names every
// value moved by more than the last place vq.res shows of it, and the rows
// that tie only the shifts; the screen counts the values.
void meet_constraints(Model& m);

}  // namespace vq::refine
