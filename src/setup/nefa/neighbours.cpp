// Covalent neighbour search of vqnefa.
#include "setup/nefa/neighbours.hpp"

#include <algorithm>
#include <cmath>

#include "common/cellgrid.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::nefa {

namespace {

// The candidate lines of a neighbour list and, at verbosity 2 and above,
// its element groups.  table: the layout of the neighbour table (prtatomnei).
void print_list(const Nefa& nf, int unit, const NeighbourList& list, bool table) {
  write_line(unit, table ? "     i       n     r(Ang)    atom         occ" : "     i       n     r(Ang)    atom       occ");
  for (int c = 1; c <= list.count(); ++c) {
    const Atom& a = nf.atom(list.atoms[std::size_t(c - 1)]);
    write(unit, "(i6,i8,2x,f9.3,4x,a,2x,f7.4)", c, list.atoms[std::size_t(c - 1)], list.dist[std::size_t(c - 1)],
          padded(a.label, 8), a.occ);
  }
}

void print_groups(const Nefa& nf, int unit, const NeighbourList& list, bool table) {
  if (nf.opt.verbosity < 2) return;
  write_line(unit, "");
  write(unit, table ? "(a,i0,a)" : "(a,i4,a)", "    There is(are) ", int(list.groups.size()),
        " atom type(s) among neighbors");
  for (std::size_t g = 0; g < list.groups.size(); ++g) {
    const ElementGroup& eg = list.groups[g];
    write_line(unit, "");
    write(unit, "(a,i0)", "    Type = ", int(g) + 1);
    write(unit, "(a,i0)", "      atomic number = ", eg.z);
    write(unit, "(a,i0)", "      neighbors of this type = ", int(eg.members.size()));
    std::string line = "      atoms : ";
    for (std::size_t m = 0; m < eg.members.size(); ++m) {
      if (m > 0 && m % 6 == 0) {
        write_line(unit, line);
        line = std::string(14, ' ');
      }
      line += padded(nf.atom(eg.members[m]).label, 8) + " ";
    }
    write_line(unit, line);
  }
}

double member_distance(const NeighbourList& row, int atom) {
  for (std::size_t c = 0; c < row.atoms.size(); ++c) {
    if (row.atoms[c] == atom) return row.dist[c];
  }
  return 0.0;
}

// getnei over the atoms of pool (ascending), or over all atoms without one.
void candidates(Nefa& nf, int i, double rmax, int& disordered, const std::vector<int>* pool) {
  NeighbourList& neig = nf.neig;
  neig = NeighbourList{};
  disordered = 0;
  const Atom& ai = nf.atom(i);
  const double ri = nf.covrad.at(std::size_t(ai.z));
  const std::size_t n = pool ? pool->size() : std::size_t(nf.ncryst());
  for (std::size_t c = 0; c < n; ++c) {
    const int k = pool ? (*pool)[c] : int(c) + 1;
    if (k == i) continue;
    const Atom& ak = nf.atom(k);
    // Two disordered atoms of different occupancy belong to different parts.
    if (ai.occflag == -1 && ak.occflag == -1 && std::abs(ai.occ - ak.occ) > 0.01) continue;
    // Two disordered hydrogen atoms within a bond's reach are the positions
    // of one group in two orientations (an NH3 or CH3 group at 0.5 each,
    // 0.6 A apart), not a bond: each keeps its one bond to its parent, and
    // the frame of a hydrogen atom (Z along that bond) that its keys assume.
    if (rmax <= 0.0 && ai.occflag == -1 && ak.occflag == -1 && ai.z == 1 && ak.z == 1) continue;
    const double d = distance(ai.cart, ak.cart);
    const double limit = rmax > 0.0 ? rmax : nf.covrad.at(std::size_t(ak.z)) + ri + nf.opt.tols[0];
    if (d > limit || d < 0.5) continue;
    // One site entered twice (an image on another atom) is taken once.
    bool twice = false;
    for (const int c : neig.atoms) twice = twice || distance(ak.cart, nf.atom(c).cart) <= 0.01;
    if (twice) continue;
    if (neig.count() == max_candidates) {
      write_line(lu_log, "");
      write(lu_log, "(a,i8,2x,a)", " GetNei :: atom = ", i, padded(ai.label, 8));
      write(lu_log, "(a,f12.3)", "           rmax = ", rmax);
      write(lu_log, "(a,i6,a)", "           inei exceeds dimension maxnei ( ", max_candidates, " )");
      write_line(lu_log, "");
      fail("GetNei", "more than " + std::to_string(max_candidates) + " atoms found around atom " + trimmed(ai.label) +
                         " (maxnei, the program's limit)");
    }
    neig.atoms.push_back(k);
    neig.dist.push_back(d);
    if (ak.occflag == -1) disordered = 1;
  }
}

// Nearest first; equal distances keep increasing atom numbers.
void sort_by_distance(NeighbourList& neig) {
  std::vector<std::size_t> order(neig.atoms.size());
  for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return neig.dist[a] < neig.dist[b]; });
  NeighbourList sorted;
  for (const std::size_t c : order) {
    sorted.atoms.push_back(neig.atoms[c]);
    sorted.dist.push_back(neig.dist[c]);
  }
  neig = std::move(sorted);
}

void findnei_in(Nefa& nf, int i, double rmax, const std::vector<int>* pool);

}  // namespace

void getnei(Nefa& nf, int i, double rmax, int& disordered) {
  candidates(nf, i, rmax, disordered, nullptr);
  sort_by_distance(nf.neig);
}

void findnei(Nefa& nf, int i, double rmax) { findnei_in(nf, i, rmax, nullptr); }

namespace {

void findnei_in(Nefa& nf, int i, double rmax, const std::vector<int>* pool) {
  int disordered = 0;
  if (pool) {
    candidates(nf, i, rmax, disordered, pool);
    sort_by_distance(nf.neig);
  } else {
    getnei(nf, i, rmax, disordered);
  }
  NeighbourList& neig = nf.neig;
  const Atom& ai = nf.atom(i);
  if (nf.iprint == 1) {
    write_line(lu_log, "");
    if (rmax <= 0.0) {
      write(lu_log, "(a,a,a,i4)", " Covalently-bonded neighbors to ", trimmed(ai.label), " = ", neig.count());
    } else {
      write(lu_log, "(a,a,a,f7.3,a,i4)", " Neighbors of ", trimmed(ai.label), " within ", rmax, " Ang = ",
            neig.count());
    }
    write_line(lu_log, "");
    print_list(nf, lu_log, neig, false);
    if (disordered == 1) {
      write_line(lu_log, "");
      write_line(lu_log, "    Note : at least 1 neighbor is disordered");
    }
  }
  for (const int c : neig.atoms) {
    const int z = nf.atom(c).z;
    auto g = std::find_if(neig.groups.begin(), neig.groups.end(), [z](const ElementGroup& e) { return e.z == z; });
    if (g == neig.groups.end()) {
      neig.groups.push_back(ElementGroup{z, {c}});
    } else {
      g->members.push_back(c);
    }
  }
  std::stable_sort(neig.groups.begin(), neig.groups.end(),
                   [](const ElementGroup& a, const ElementGroup& b) { return a.z < b.z; });
  if (nf.iprint == 1) print_groups(nf, lu_log, neig, false);
}

}  // namespace

void findallneighbors(Nefa& nf) {
  nf.iprint = 0;
  write_line(lu_log, "");
  write_line(lu_log, " " + std::string(79, '-'));
  log_and_console("");
  log_and_console(" Identifying covalently-bonded neighbours for each atom");
  const int n = nf.ncryst();
  nf.neighbors.assign(std::size_t(n) + 1, NeighbourList{});
  // The atoms of the fragment in cubes of an edge no bond exceeds.
  CellGrid grid(2.0 * *std::max_element(nf.covrad.begin(), nf.covrad.end()) + nf.opt.tols[0]);
  for (int k = 1; k <= n; ++k) grid.add(k, nf.atom(k).cart);
  for (int j = 1; j <= n; ++j) {
    const std::vector<int> pool = grid.around(nf.atom(j).cart);
    // Every neighbour within the bond distance is kept, also beyond 20 (an
    // ion in a close packing: Li of Li2O has 22).
    findnei_in(nf, j, 0.0, &pool);
    nf.nei(j) = nf.neig;
  }

  write_line(lu_log, "");
  write_line(lu_log, " Printout of neighbors of all atoms sorted by ");
  write_line(lu_log, "    1) atomic number (descending)");
  write_line(lu_log, "    2) hybridization ( ascending)");
  write_line(lu_log, "    3) distance      ( ascending)");
  for (int j = 1; j <= n; ++j) {
    NeighbourList& row = nf.nei(j);
    write_line(lu_log, "");
    write(lu_log, "(a,i6,a,a,a)", " Atom # ", j, " = ", padded(nf.atom(j).label, 8), " :");
    for (std::size_t g = row.groups.size(); g-- > 0;) {
      std::vector<int>& members = row.groups[g].members;
      // Fewer own neighbours first, then the nearer; ties keep their order.
      std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
        const int na = nf.nei(a).count(), nb = nf.nei(b).count();
        return na < nb || (na == nb && member_distance(row, a) < member_distance(row, b));
      });
      for (const int m : members) {
        write(lu_log, "(5x,i4,i4,f11.3,i8,3x,a)", nf.atom(m).z, nf.nei(m).count(), member_distance(row, m), m,
              padded(nf.atom(m).label, 8));
      }
    }
  }
}

void sortnei(Nefa& nf, int k) {
  nf.isn.clear();
  const NeighbourList& row = nf.nei(k);
  for (std::size_t g = row.groups.size(); g-- > 0;) {
    for (const int m : row.groups[g].members) nf.isn.push_back(m);
  }
  if (int(nf.isn.size()) != row.count()) fail("SortNei", "l.ne.nnei(k)");
}

void prtatomnei(const Nefa& nf, int k, int unit) {
  const NeighbourList& row = nf.nei(k);
  write_line(unit, "");
  write(unit, "(a,a,a,i0)", " Covalently-bonded neighbors to ", trimmed(nf.atom(k).label), " = ", row.count());
  write_line(unit, "");
  print_list(nf, unit, row, true);
  print_groups(nf, unit, row, true);
}

double calcang(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  const Vec3 u{p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  const Vec3 v{p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (lu == 0.0 || lv == 0.0) return 0.0;  // a leg without length has no direction
  const double c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
  if (c < -1.0) return 179.99999499104382;
  if (c > 1.0) return 0.0;
  return std::acos(c) * 57.29577791868205;
}

void prtang(const Nefa& nf, int unit, int i, int j, int k, double angle) {
  write_line(unit, "");
  write(unit, "(a,a,a,a,a,a,a,f8.2,a)", " Angle   ", trimmed(nf.atom(i).label), " - ", trimmed(nf.atom(j).label), " - ",
        trimmed(nf.atom(k).label), " = ", angle, " deg.");
}

}  // namespace vq::nefa
