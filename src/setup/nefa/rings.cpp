// Ring search of vqnefa.
#include "setup/nefa/rings.hpp"

#include <algorithm>
#include <cmath>

#include "common/cellgrid.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/planarity.hpp"

namespace vq::nefa {

namespace {

const std::string& label_of_entry(const Nefa& nf, int e) { return nf.atom(nf.rt.newat[std::size_t(e)]).label; }

// The next entry from cur: the first slot still open whose target is not
// prev (that slot stays open); 0 when there is none.
int ichoice(Nefa& nf, int prev, int cur) {
  const std::vector<int>& slots = nf.rt.conmat[std::size_t(cur)];
  std::vector<char>& open = nf.rt.choices[std::size_t(cur)];
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (open[k] == 0 || slots[k] == prev) continue;
    open[k] = 0;
    return slots[k];
  }
  return 0;
}

bool has_open_slot(const Nefa& nf, int e) {
  const std::vector<char>& open = nf.rt.choices[std::size_t(e)];
  return std::find(open.begin(), open.end(), char(1)) != open.end();
}

// The closed part path[s..e-1] of the walk (path[e] == path[s]).
void checkring(Nefa& nf, const std::vector<int>& path, std::size_t s, std::size_t e) {
  const int size = int(e - s);
  if (size > nf.opt.ring_max || size < nf.opt.ring_min) return;
  if (path[e - 1] == path[s + 1]) return;
  std::vector<int> members;
  for (std::size_t p = s; p < e; ++p) members.push_back(nf.rt.newat[std::size_t(path[p])]);
  // The walk goes on after a closure, so a closed path can pass one atom
  // twice (a figure of eight through a metal atom): that is no ring.
  std::vector<int> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
  if (ichk_ring(nf, members) == 1) return;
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
      if (int(rt.conmat[std::size_t(i)].size()) == max_bonds) {
        fail("Connect4Rings", "atom " + trimmed(ai.label) + " has more than " + std::to_string(max_bonds) +
                                  " bonds in the connectivity table of the ring search (the program's limit)");
      }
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
  rt.visited.assign(std::size_t(m) + 1, 0);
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

  // The root: the first entry with more than two connections becomes entry 1.
  int root = 1;
  for (int e = 1; e <= m; ++e) {
    if (rt.conmat[std::size_t(e)].size() > 2) {
      root = e;
      break;
    }
  }
  if (root != 1) {
    std::swap(rt.newat[1], rt.newat[std::size_t(root)]);
    std::swap(rt.conmat[1], rt.conmat[std::size_t(root)]);
    for (std::size_t e = 1; e < rt.conmat.size(); ++e) {
      for (int& t : rt.conmat[e]) {
        if (t == 1) {
          t = root;
        } else if (t == root) {
          t = 1;
        }
      }
    }
  }
  rt.choices.assign(std::size_t(m) + 1, {});
  for (int e = 1; e <= m; ++e) rt.choices[std::size_t(e)].assign(rt.conmat[std::size_t(e)].size(), 1);

  auto start = [&](int e, std::vector<int>& path) {
    path = {e, rt.conmat[std::size_t(e)][0]};
    rt.visited[std::size_t(path[0])] = 1;
    rt.visited[std::size_t(path[1])] = 1;
    rt.choices[std::size_t(e)][0] = 0;
  };
  std::vector<int> path;
  start(1, path);
  for (;;) {
    const std::size_t len = path.size();
    const int prev = len >= 2 ? path[len - 2] : 0;
    if (const int next = ichoice(nf, prev, path[len - 1]); next != 0) {
      if (len >= std::size_t(max_path)) {
        fail("FindRings", "the ring walk needs more than " + std::to_string(max_path) + " path positions");
      }
      path.push_back(next);
      rt.visited[std::size_t(next)] = 1;
      for (std::size_t p = len; p-- > 0;) {
        if (path[p] == next) {
          checkring(nf, path, p, len);
          break;
        }
      }
      continue;
    }
    // Back off to the last branching point with a direction left.
    bool backed = false;
    for (std::size_t p = len - 1; p-- > 0;) {
      const int e = path[p];
      if (rt.conmat[std::size_t(e)].size() > 2 && has_open_slot(nf, e)) {
        path.resize(p + 1);
        backed = true;
        break;
      }
    }
    if (backed) continue;
    // Start again in a part of the table not reached yet.
    int fresh = 0;
    for (int e = 1; e <= m && fresh == 0; ++e) {
      if (rt.visited[std::size_t(e)] == 0 && !rt.conmat[std::size_t(e)].empty()) fresh = e;
    }
    if (fresh == 0) break;
    if (rt.choices[std::size_t(fresh)][0] == 0) fail("CheckVisited", "Internal error");
    start(fresh, path);
  }
  write_line(lu_log, "");
  write_line(lu_log, " " + std::string(79, '-'));
  log_and_console("");
  log_and_console(ff::format("(a,i0)", " Total rings found (nor) = ", nf.nrings()));
}

}  // namespace vq::nefa
