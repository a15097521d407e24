// The moment instruction (MULTMOM, DIPOLE, QUADPOLE, MOLMOM) and the
// spherical-tensor moment files for ORIENT (orient.inp) and MIN16
// (min16.inp).
#pragma once

#include "properties/eval/eval.hpp"
#include "properties/eval/moments.hpp"

namespace vq::props {

// Lists the atomic and molecular traceless moments; when an EXPORT
// instruction switched ORIENT or MIN16 on, writes their files.
void do_multmom(density::Model& m, MomentWork& work);

// Writes the files the export switches ask for from sphericalmoments and
// the molecules of the model; each molecule announces the number of atoms
// written into it.  A file that cannot be opened stops the program.
void toorient(density::Model& m);

}  // namespace vq::props
