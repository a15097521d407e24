// The properties program vqeval: start-up, the VQEVAL section read one line
// at a time with each instruction run at once, and the files written at the
// end of the run (critical-point list, reference points, bond paths and
// their profiles).
#pragma once

#include <string>

#include "properties/eval/eval.hpp"
#include "properties/energies/interen.hpp"
#include "properties/eval/moments.hpp"
#include "properties/integration/rureda.hpp"
#include "properties/integration/stockmom.hpp"
#include "properties/topo/cpwrit.hpp"
#include "properties/topo/topo.hpp"

namespace vq::props {

// What the program keeps from one instruction to the next.
struct Run {
  Eval ev;
  CurrentProperty prop;
  int iam = 0;      // 1 after MODEL *IAM
  int profile = 0;  // > 0: write vq_profile.dat at the end; a POINT line leaves -1
  int jcall = 0;    // GROUP lines seen
  MomentWork moments;
  topo::CurveBuffers paths;
  topo::TopoState topo;
  integ::StockState stock;
  energ::EnergyState energy;
  integ::RuredaState rureda;
};

// The whole program; returns the exit status of a normal end (0).
int run_vqeval(Run& run);

// Runs the instruction on the current parsed line (common().ff).
void dispatch(Run& run);

// The end of the run: critical-point summary and list file, refpoint.data,
// the path file and, on request, vq_profile.dat.
void write_results(Run& run);

}  // namespace vq::props
