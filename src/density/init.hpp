// Start-up of the pseudoatom model: size pre-pass, allocation of every model
// module once, the instruction defaults and the property labels.
#pragma once

#include <functional>

#include "density/model.hpp"

namespace vq::density {

// What the size pre-pass hands back: the capacities of the model arrays.
struct PrePass {
  int nat = 0;   // atoms, images and dummy atoms
  int napl = 0;  // images per atom
  int nzz = 0;   // kappa sets
  int ntb = 0;   // scattering tables
  int nov = 0;   // variables
  EvalSize eval; // critical points and bond paths
};

// The common library's master-file preparation and size pre-pass for the
// section of `kind` (2 VQEVAL, 3 VQBAS): the program body passes a function
// that runs editmas and then vq_size on the scratch copy (channel 51).
using PrePassFn = std::function<PrePass(int kind)>;

// Runs the pre-pass (kind 2 when for_vqbas is 0, else 3), fills the
// normalisation tables, allocates the modules in their fixed order and puts
// every record into its start-up state.  The program body sets io, files,
// zprog and for_vqbas before.  Allocation failures throw vq::Error with the
// module's message.
void vqinit(Model& model, const PrePassFn& prepass);

}  // namespace vq::density
