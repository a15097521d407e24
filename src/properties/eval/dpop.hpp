// D-POP: d-orbital populations of transition-metal atoms from their
// multipole populations in the local frame (Holladay, Leung and Coppens,
// Acta Cryst. A39, 377 (1983)), with standard uncertainties from the
// covariance matrix after SELECT *ESD.
#pragma once

#include <array>

#include "properties/eval/eval.hpp"

namespace vq::props {

// The transformation d = A P: rows z2, xz, yz, x2-y2, xy and the ten
// products z2/xz .. x2-y2/xy; columns P00 (+ Pv), P20, P21+, P21-, P22+,
// P22-, P40, P41+, P41-, P42+, P42-, P43+, P43-, P44+, P44-.
using DpopMatrix = std::array<std::array<double, 15>, 15>;
const DpopMatrix& dpop_matrix();

// Slot (1..15) of a parameter type code in the multipole vector: 35 (Pv) 1,
// 40-44 2-6, 52-60 7-15.  Another code stops the program.
int im(int type);

bool is_transition_metal(int z);

// Reads the current parsed line (words 3 and 4: an unstarred PV or P00
// leaves that monopole out) and lists the analysis of every transition
// metal.
void do_dpop(Eval& ev);

}  // namespace vq::props
