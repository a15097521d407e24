// Start-up of the pseudoatom model: size pre-pass, allocation of every model
// module once, the instruction defaults and the property labels.
#pragma once

#include <functional>

#include "common/blkdat.hpp"
#include "density/model.hpp"

namespace vq::density {

// What the size pre-pass hands back: the capacities of the model arrays.
struct PrePass {
  int nat = 0;   // atoms, images and dummy atoms
  int napl = 0;  // images per atom
  int nzz = 0;   // kappa sets
  int ntb = 0;   // scattering tables
  int nov = 0;   // variables
  vq::EvalSize eval;  // critical points and bond paths (vqeval_size)
};

// The master-file preparation and size pre-pass for the section of `kind`
// (2 VQEVAL, 3 VQBAS).
using PrePassFn = std::function<PrePass(int kind)>;

// The common library's: editmas (the INCLUDE-expanded scratch copy on
// channel 51), then vq_size over it; the capacities of the critical-point
// search are also left in common().eval_size.
PrePass common_prepass(int kind);

// Runs the pre-pass (kind 2 when for_vqbas is 0, else 3), fills the
// normalisation tables, allocates the modules in their fixed order and puts
// every record into its start-up state.  The program body sets io, files,
// zprog and for_vqbas before.  Allocation failures throw vq::Error with the
// module's message.
void vqinit(Model& model, const PrePassFn& prepass = common_prepass);

}  // namespace vq::density
