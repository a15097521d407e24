// Start-up of the pseudoatom model: size pre-pass, allocation of every model
// module once, the instruction defaults and the property labels.
#pragma once

#include <functional>
#include <string_view>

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
// The same for the model of the model id mid (its vq_<mid>.res or .inp).
PrePass model_prepass(int kind, std::string_view mid);

// Runs the pre-pass (kind 2 when for_vqbas is 0, else 3), fills the
// normalisation tables, allocates the modules in their fixed order and puts
// every record into its start-up state.  The program body sets io, files,
// zprog and for_vqbas before.  Allocation failures throw vq::Error with the
// module's message.
void vqinit(Model& model, const PrePassFn& prepass = common_prepass);

// Reads the model: banner, general cards of the master file (channel
// files[0]), symmetry, cycle file, parameter file (vq.res when present, else
// vq.inp, on channel files[1]), global-frame populations, SCAT table and
// databank wavefunctions with their density matrices.  Also fills the
// factorial table.  Fatal input stops the program with its message.
void init(Model& model);

// The general cards up to the first MODULE line: TITLE, BANK, CELL.
void rdgen(Model& model, int master, int lunit);
// The parameter file; ntab receives the number of scattering tables.
void rdpar(Model& model, int lunit, int unit, int& ntab);
// Handedness of every local frame and the populations in the global frame.
void fixlr(Model& model, int lunit);

// Index of the first atom whose label matches name, ignoring case; 0 when
// none does.  n = 1..7 compares the first n characters only.
int findat(const Model& model, std::string_view name, int n);
int findatom(const Model& model, std::string_view name);

}  // namespace vq::density
