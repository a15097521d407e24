// What the topology instructions keep for the run beside the critical-point
// table (model.cpgeom) and the bond-path buffers: whether the CPSEARCH
// banner has been written, and the PLATON file of the bubble search.
#pragma once

#include <string>

#include "properties/eval/eval.hpp"
#include "properties/topo/cpwrit.hpp"

namespace vq::topo {

struct TopoState {
  bool banner = false;       // the CPSEARCH banner is written once per run
  bool bubble_open = false;  // vq_bubble.spf open on kBubbleUnit
  int bubble_points = 0;     // points written to it so far
};

inline constexpr int kBubbleUnit = 10;

// A line on the screen while the molecular graph is not running (lmolg).
void show(const density::Model& m, const std::string& text);

// The label of atom a cut or padded to n characters; blank for a number
// that names no atom.
std::string label(const density::Model& m, int a, std::size_t n = 8);

}  // namespace vq::topo
