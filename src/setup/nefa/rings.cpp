// Ring search of vqnefa.
#include "setup/nefa/rings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "common/cellgrid.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/planarity.hpp"

namespace vq::nefa {

namespace {

const std::string& label_of_entry(const Nefa& nf, int e) { return nf.atom(nf.rt.newat[std::size_t(e)]).label; }

// The limited search of an inorganic structure has met more rings than a
// ring system holds.
struct RingsGivenUp {};

// A closed path of the search: the entries of path, in the order round the
// ring.  Two cycles through the same atoms (possible where an atom has
// several bonds within the ring's atoms) count as one ring; stored_sets
// holds the sorted members of the rings stored.
void checkring(Nefa& nf, const std::vector<int>& path, std::set<std::vector<int>>& stored_sets) {
  const int size = int(path.size());
  std::vector<int> members;
  for (const int e : path) members.push_back(nf.rt.newat[std::size_t(e)]);
  std::vector<int> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  if (!stored_sets.insert(sorted).second) return;
  // In an inorganic structure the bonds of an ion in a close packing (Li2O:
  // 22 to each Li) close rings by the ten thousand; none of them is a ring
  // system to take local axes from, and the search is given up.
  if (nf.opt.inorganic && nf.nrings() >= max_rings_inorganic) throw RingsGivenUp{};
  if (nf.nrings() >= max_rings) {
    fail("FindRings", "Too many rings (maxrings): more than " + std::to_string(max_rings) +
                          " rings in the range of the RINGS keyword");
  }
  Ring ring;
  ring.members = members;
  nf.rings.push_back(ring);
  const int n = nf.nrings();
  write_line(lu_log, "");
  write_line(lu_log, "");
  write(lu_log, "(a,i0,a,i0,a)", " **********  Found ring # ", n, " ---> ", size, " - membered  **********");
  write_line(lu_log, "");
  std::string labels, numbers;
  for (const int a : members) {
    labels += "  " + padded(nf.atom(a).label, 8);
    numbers += ff::format("(i6,4x)", a);
  }
  write_line(lu_log, labels);
  write_line(lu_log, numbers);
  Ring& stored = nf.rings.back();
  stored.planar = 1;
  if (size > 3) stored.planar = planarity(nf, 1, members, 2);
}

// Every simple cycle of the table with lo to hi entries, each once: it is
// found from its lowest entry s, through entries above s only, and in the
// direction in which the entry after s is lower than the entry before s
// closes it.  A path is given up as soon as the shortest way back to s
// (through entries above s) would make the ring too large.
void every_cycle(Nefa& nf, int lo, int hi) {
  const RingTable& rt = nf.rt;
  const int m = rt.entries();
  constexpr int far = std::numeric_limits<int>::max() / 2;
  std::vector<int> dist(std::size_t(m) + 1, far);
  std::vector<char> on_path(std::size_t(m) + 1, 0);
  std::vector<int> path;
  std::set<std::vector<int>> stored_sets;
  std::vector<int> queue;
  for (int s = 1; s <= m && hi >= lo; ++s) {
    for (const int v : queue) dist[std::size_t(v)] = far;  // those the last search reached
    dist[std::size_t(s)] = 0;
    queue.assign(1, s);
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int v = queue[q];
      if (dist[std::size_t(v)] >= hi) continue;
      for (const int w : rt.conmat[std::size_t(v)]) {
        if (w > s && dist[std::size_t(w)] == far) {
          dist[std::size_t(w)] = dist[std::size_t(v)] + 1;
          queue.push_back(w);
        }
      }
    }
    path.assign(1, s);
    on_path[std::size_t(s)] = 1;
    // Depth-first over the paths from s; next[k] is the slot to try next at
    // path position k.
    std::vector<std::size_t> next(1, 0);
    while (!path.empty()) {
      const int v = path.back();
      const std::vector<int>& slots = rt.conmat[std::size_t(v)];
      if (next.back() == slots.size()) {
        on_path[std::size_t(v)] = 0;
        path.pop_back();
        next.pop_back();
        continue;
      }
      const int w = slots[next.back()++];
      const int k = int(path.size());
      if (w == s) {
        if (k >= lo && path[1] < path.back()) checkring(nf, path, stored_sets);
      } else if (w > s && on_path[std::size_t(w)] == 0 && k + dist[std::size_t(w)] <= hi) {
        path.push_back(w);
        on_path[std::size_t(w)] = 1;
        next.push_back(0);
      }
    }
  }
}

}  // namespace

int ichk_ring(const Nefa& nf, const std::vector<int>& members) {
  for (int r = 1; r <= nf.nrings(); ++r) {
    const std::vector<int>& stored = nf.rings[std::size_t(r)].members;
    if (stored.size() != members.size()) continue;
    std::size_t total = 0;
    for (const int m : stored) total += std::size_t(std::count(members.begin(), members.end(), m));
    if (total == members.size()) return 1;
  }
  return 0;
}

int eliminate(Nefa& nf, int cycle) {
  RingTable& rt = nf.rt;
  const int m = rt.entries();
  rt.conmat.assign(std::size_t(m) + 1, {});
  // The entries in cubes of an edge no bond exceeds: a large cluster is
  // searched around each entry only.
  CellGrid grid(2.0 * *std::max_element(nf.covrad.begin(), nf.covrad.end()) + nf.opt.tols[0]);
  for (int j = 1; j <= m; ++j) grid.add(j, nf.atom(rt.newat[std::size_t(j)]).cart);
  for (int i = 1; i <= m; ++i) {
    const Atom& ai = nf.atom(rt.newat[std::size_t(i)]);
    if (ai.occflag == -1) continue;
    for (const int j : grid.around(ai.cart)) {
      if (j == i) continue;
      const Atom& aj = nf.atom(rt.newat[std::size_t(j)]);
      const double limit = nf.covrad.at(std::size_t(ai.z)) + nf.covrad.at(std::size_t(aj.z)) + nf.opt.tols[0];
      if (distance(ai.cart, aj.cart) > limit) continue;
      // Every bond is kept, however many an atom has (an ion in a close
      // packing has more than 20 within the bond distance): the walk takes
      // each connection once, so its length stays bounded by their number.
      rt.conmat[std::size_t(i)].push_back(j);
    }
  }
  if (cycle == 0 && nf.opt.verbosity >= 3) writeconn(nf);
  std::vector<int> kept{0};
  for (int i = 1; i <= m; ++i) {
    if (rt.conmat[std::size_t(i)].size() > 1) kept.push_back(rt.newat[std::size_t(i)]);
  }
  rt.newat = kept;
  return rt.entries();
}

void connect4rings(Nefa& nf) {
  RingTable& rt = nf.rt;
  rt.newat.assign(1, 0);
  for (int a = 1; a <= nf.ncryst(); ++a) rt.newat.push_back(a);
  write_line(lu_log, "");
  write_line(lu_log, std::string(80, '-'));
  log_and_console("");
  log_and_console(" Creating connectivity table and eliminating open atoms");
  for (int cycle = 0;; ++cycle) {
    const int before = rt.entries();
    log_and_console("");
    log_and_console(ff::format("(a,i0,a,i0)", " **** Elimination cycle = ", cycle, "     number of atoms = ", before));
    const int kept = eliminate(nf, cycle);
    log_and_console(ff::format("(a,i0)", "         Number of atoms removed from the table = ", before - kept));
    if (kept == before) break;
  }
  if (nf.opt.verbosity >= 2) {
    write_line(lu_log, "");
    write_line(lu_log, " Connectivity table after the final elimination cycle :");
    writeconn(nf);
  }
}

void writeconn(const Nefa& nf) {
  const RingTable& rt = nf.rt;
  for (int e = 1; e <= rt.entries(); ++e) {
    std::vector<std::string> labels;
    if (std::size_t(e) < rt.conmat.size()) {
      for (const int t : rt.conmat[std::size_t(e)]) labels.push_back(padded(label_of_entry(nf, t), 8));
    }
    write(lu_log, "(i7,1x,a,' -',10(1x,a))", e, padded(label_of_entry(nf, e), 8), labels);
  }
}

void findrings(Nefa& nf) {
  RingTable& rt = nf.rt;
  const int m = rt.entries();
  nf.rings.assign(1, Ring{});
  write_line(lu_log, "");
  write_line(lu_log, std::string(80, '-'));
  log_and_console("");
  log_and_console(ff::format("(a,i0,a,i0,a)", " Automated search for ", nf.opt.ring_min, " - ", nf.opt.ring_max,
                  " membered rings"));
  write_line(lu_console, "");
  if (m < 3) {
    log_and_console("");
    log_and_console(" There are no atoms in the reduced connectivity table");
    log_and_console("");
    log_and_console(" Search for rings will not be performed...");
    return;
  }

  const int lo = std::max(3, nf.opt.ring_min), hi = nf.opt.ring_max;
  try {
    every_cycle(nf, lo, hi);
  } catch (const RingsGivenUp&) {
    nf.rings.assign(1, Ring{});
    log_and_console("");
    log_and_console(ff::format("(a,i0,a)", " More than ", max_rings_inorganic,
                               " rings in this inorganic structure: a packing of ions, no ring system;"));
    log_and_console(" the search for rings is given up and every atom counts as acyclic");
    write_line(lu_warning, ff::format("(a,i0,a,i0,a,i0,a)", " * * * COMMENT: VQNEFA found more than ",
                                      max_rings_inorganic, " rings of ", lo, " to ", hi,
                                      " atoms in this inorganic structure"));
    write_line(lu_warning, "       (a packing of ions, no ring system): no atom takes its local axes from a ring");
  }
  write_line(lu_log, "");
  write_line(lu_log, " " + std::string(79, '-'));
  log_and_console("");
  log_and_console(ff::format("(a,i0)", " Total rings found (nor) = ", nf.nrings()));
}

}  // namespace vq::nefa
