// The size pre-pass of the refinement, properties and topology programs.
//
// vq_size scans the master file once, reads the header of the parameter file
// of the program's model (vq.inp, vq_k1.inp for the model id k1) and, for the
// refinement, counts the reflection lines of vq.hkl; it applies
// the defaults and the SIZE line of the program's own section and leaves the
// dimensions in its arguments and in common().fit_size / common().eval_size.
// It allocates nothing of the model: the values are capacities, and the
// counts it found (fit_size.nat, ndum, ...) let the data groups allocate what
// the structure needs when they are created.
#pragma once

#include <string_view>

namespace vq {

// Program kinds of the pre-pass.
inline constexpr int size_kind_fit = 1;    // refinement
inline constexpr int size_kind_eval = 2;   // properties
inline constexpr int size_kind_bas = 3;    // topology

// Largest critical-point capacity.
inline constexpr int size_max_ncp = 100000;

// nat, napl, nzz, ntb, nov: outputs.  unit: the master-file channel to scan
// (51, the scratch copy, is rewound and left open; any other is opened on
// vq.mas and closed).  mid: the model id of the command line, whose
// parameter file the program reads.  Sets the verbosity level to 1 at the
// end.
void vq_size(int& nat, int& napl, int& nzz, int& ntb, int& nov, int kind, int unit, std::string_view mid = "");

// A SIZE value above 0 replaces the estimate, with a warning when it is below.
void setuserparameters(int value, int& estimate, std::string_view name);

}  // namespace vq
