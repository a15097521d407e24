// The topology program vqbas: the state a run carries (the density model,
// the general parameters, the crystal tables, the density grid, the
// evaluator's order) and the program body.  The program owns one Vqbas and
// passes it to every routine; the instructions of later parts of the program
// add their records here.
#pragma once

#include <vector>

#include "density/model.hpp"
#include "topology/autosearch.hpp"
#include "topology/basin.hpp"
#include "topology/cluster.hpp"
#include "topology/cptable.hpp"
#include "topology/crystal.hpp"
#include "topology/directed.hpp"
#include "topology/grid.hpp"
#include "topology/params.hpp"
#include "topology/plots.hpp"
#include "topology/requests.hpp"
#include "topology/viz3d_modules.hpp"

namespace vq::topology {

struct Vqbas {
  density::Model model;
  GeneralParams par;
  Crystal crystal;
  XGrid xgrid;
  int lusegrd = 0;  // 1: the evaluator interpolates the grid
  int dergr = 0;    // derivative order of the evaluator, 0..4
  Viz3dFiles viz3dfiles;
  XyzData xyzdata;
  Plots plots;
  long evaluations = 0;  // points evaluated by the evaluator over the run
  // The critical-point searches: the request of the instruction line, the
  // unique atoms with their clusters, the table of critical points, the
  // geometry of the last point handled, the atom nearest to the end of the
  // last path, and the automatic search's own state.
  SearchRequest req;
  UniqueAtoms lapuni;
  CpTable cpt;
  std::vector<GeomEntry> geome;
  NearestAtom trajec;
  AutoSearchState autosearch;
  DirectedState directed;
  AtbpState atbp;  // the basin integration
};

// The shared records the program sets before any other work: the spaced
// program name, the model's channels (master 11, parameter file 12, listing
// 6), the topology switch of the density model and the electrostatics.
void preset(Vqbas& v);

// The section interpreter: reads the VQBAS section line by line and runs its
// instructions (those not built yet are reported as not available).
void maintop(Vqbas& v);

// The whole program; returns the exit status of a normal end (0).
int run_vqbas(Vqbas& v);

}  // namespace vq::topology
