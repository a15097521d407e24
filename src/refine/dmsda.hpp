// Rigid-bond analysis of the displacement parameters: Cartesian positions and
// displacement tensors, and for every close pair of anisotropic atoms the
// difference of their mean-square displacements along the joining vector
// (Hirshfeld's rigid-bond test, Acta Cryst. A32 (1976) 239).
#pragma once

namespace vq::refine {

struct Model;

// The DMSDA report into the listing (nparame::nout).
void dmsda(Model& m);

// A difference of mean-square displacements (Angstrom squared) as the
// integer number of 1e-4 Angstrom squared, rounded half away from zero.
int dmsda_units(double difference);

}  // namespace vq::refine
