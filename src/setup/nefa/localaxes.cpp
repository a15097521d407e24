// The local-axes pass of vqnefa.
//
// Every atom gets two axis-defining points (atoms or dummy atoms) with the
// letters of the two axes they define, right-handed: the refinement puts the
// first axis from the atom towards the first point and the second along the
// part of atom -> second point perpendicular to it.  The choice follows the
// number of covalent neighbours, the planarity of the atom with them, the
// pairs of chemically equivalent neighbours, rings and, for terminal and
// linear atoms, searches of the surroundings with angle windows.
#include "setup/nefa/localaxes.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/elements.hpp"
#include "setup/nefa/equivalence.hpp"
#include "setup/nefa/groups.hpp"
#include "setup/nefa/hydrogens.hpp"
#include "setup/nefa/keys.hpp"
#include "setup/nefa/neighbours.hpp"
#include "setup/nefa/newmaster.hpp"
#include "setup/nefa/planarity.hpp"

namespace vq::nefa {

namespace {

struct Point {
  std::string label;  // 8 characters
  std::string axis;   // X, Y or Z
  Vec3 pos{};         // Cartesian
  std::string kind;   // the element of an atom, or what a dummy atom stands for
};

struct Frame {
  Point first;
  Point second;
  const char* symmetry = "";  // one of the pseudo symmetries below
};

std::string element_of(const Nefa& nf, int k) {
  const int z = nf.atom(k).z;
  return z >= 1 && z <= n_elements ? nf.atsym[std::size_t(z)] : std::string("an atom of no known element");
}

Point atom_point(const Nefa& nf, int k, const char* axis) {
  return {padded(nf.atom(k).label, 8), axis, nf.atom(k).cart, element_of(nf, k)};
}

Point dummy_point(const Nefa& nf, int d, const char* axis, std::string kind) {
  return {padded(nf.dummyc[std::size_t(d)], 8), axis, rabs(nf, 0, nf.dummy[std::size_t(d)]), std::move(kind)};
}

// What a dummy atom between atoms stands for: "the midpoint of C-O", "the
// centroid of H,H,H" (elements in alphabetical order).
std::string between(const Nefa& nf, const char* what, std::vector<int> atoms, const char* sep) {
  std::vector<std::string> el;
  for (const int k : atoms) el.push_back(element_of(nf, k));
  std::sort(el.begin(), el.end());
  std::string text = what;
  for (std::size_t k = 0; k < el.size(); ++k) text += (k == 0 ? " " : sep) + el[k];
  return text;
}

void no_neighbours(const std::string& label, double r) {
  write_line(lu_log, "");
  write(lu_log, "(a,a,a,f10.2,a)", " No neighbours of atom ", trimmed(label), " were found within ", r, " Angstroms");
}

Point origin_dummy(Nefa& nf, const std::string& label, double r, const char* axis) {
  no_neighbours(label, r);
  write(lu_log, "(/' Will make dummy at 0,0,0')");
  return dummy_point(nf, adddummyatom(nf, 1, {0.0, 0.0, 0.0}), axis, "the point 0,0,0");
}

double angle(const Nefa& nf, int a, int b, int c) { return calcang(nf.atom(a).cart, nf.atom(b).cart, nf.atom(c).cart); }

// An isolated atom: the two nearest atoms within 5 to 20 A, else two dummy
// atoms.
void widening_search(Nefa& nf, int i, Frame& f) {
  f.symmetry = "1";
  for (int r = 5; r <= 20; ++r) {
    findnei(nf, i, double(r));
    if (nf.neig.count() >= 2) {
      f.first = atom_point(nf, nf.neig.atoms[0], "X");
      f.second = atom_point(nf, nf.neig.atoms[1], "Y");
      return;
    }
  }
  no_neighbours(nf.atom(i).label, 20.0);
  write(lu_log, "(/' Will make dummies at 0,0,0 and 0.5,0.5,0.5')");
  f.first = dummy_point(nf, adddummyatom(nf, 1, {0.0, 0.0, 0.0}), "X", "the point 0,0,0");
  f.second = dummy_point(nf, adddummyatom(nf, 1, {0.5, 0.5, 0.5}), "Y", "the point 1/2,1/2,1/2");
}

// The program's rule for a terminal atom whose only neighbour is disordered
// (the generic frame has no second neighbour): X towards that neighbour, Y
// towards the nearest atom within 5 to 20 A that is neither and lies off the
// line of the bond (angle at the atom in (10, 170) degrees), else towards a
// dummy atom at the origin.
Point off_bond_search(Nefa& nf, int i, int parent) {
  for (int r = 5; r <= 20; ++r) {
    findnei(nf, i, double(r));
    for (const int c : nf.neig.atoms) {
      if (c == parent) continue;
      const double t = angle(nf, parent, i, c);
      if (t > 10.0 && t < 170.0) {
        prtang(nf, lu_log, parent, i, c, t);
        return atom_point(nf, c, "Y");
      }
    }
  }
  return origin_dummy(nf, nf.atom(i).label, 20.0, "Y");
}

// The second point of the generic frame: the next neighbour in sorted order
// that does not lie on the line of the first one through the atom.  (Around
// an atom on an inversion centre the second neighbour is often the image of
// the first, opposite to it, and the two would define no plane.)
Point generic_second(const Nefa& nf, int i) {
  for (std::size_t k = 1; k < nf.isn.size(); ++k) {
    const double t = angle(nf, nf.isn[0], i, nf.isn[k]);
    if (t > 10.0 && t < 170.0) return atom_point(nf, nf.isn[k], "Y");
  }
  return atom_point(nf, nf.isn[1], "Y");
}

// Search T: a terminal atom other than hydrogen; a = its neighbour.
void search_t(Nefa& nf, int i, int a, Frame& f) {
  for (const int b : nf.nei(a).atoms) {
    if (b == i) continue;
    const double t = angle(nf, i, a, b);
    if (t <= 10.0) continue;
    if (t <= 160.0) {
      prtang(nf, lu_log, i, a, b, t);
      f.second = atom_point(nf, b, "Y");
      return;
    }
    f.first.axis = "Z";
    f.symmetry = "cyl";
  }
  // Nothing usable among the neighbours of a (or a has no other neighbour:
  // the program's rule is to search its surroundings all the same).
  const int last = nf.nei(a).atoms.empty() ? 0 : nf.nei(a).atoms.back();
  for (const double r : {4.0, 6.0, 8.0, 10.0, 12.0}) {
    findnei(nf, a, r);
    for (const int c : nf.neig.atoms) {
      if (c == i || c == last) continue;
      const double t = angle(nf, i, a, c);
      if (t > 10.0 && t <= 160.0) {
        prtang(nf, lu_log, i, a, c, t);
        f.second = atom_point(nf, c, "Y");
        return;
      }
    }
  }
  f.second = origin_dummy(nf, nf.atom(a).label, 12.0, "Y");
}

// Search H: a hydrogen atom; a = its parent.
void search_h(Nefa& nf, int i, int a, Frame& f) {
  const NeighbourList& pa = nf.nei(a);
  const int hcount = !pa.groups.empty() && pa.groups[0].z == 1 ? int(pa.groups[0].members.size()) : 0;
  nf.atom(i).forh = {pa.count(), nf.atom(a).z, hcount};
  write_line(lu_log, "");
  write(lu_log, "(a,i2,a,i2,a)", " Hydrogen connected to an atom with ", pa.count(), " bonds ( ", hcount,
        " - Hydrogen(s) )");
  bool found = false;
  if (pa.groups.size() == 1 && pa.count() >= 2) {
    for (const int b : pa.atoms) {
      if (b == i) continue;
      f.second = atom_point(nf, b, "Y");
      found = true;
      break;
    }
  } else {
    nf.iprint = 0;
    findnei(nf, a, 10.0);
    for (const int c : nf.neig.atoms) {
      if (nf.atom(c).z == 1 || c > nf.natom) continue;
      const double t = angle(nf, i, a, c);
      if (t > 170.0) continue;
      prtang(nf, lu_log, i, a, c, t);
      f.second = atom_point(nf, c, "Y");
      found = true;
      break;
    }
  }
  if (!found) f.second = origin_dummy(nf, nf.atom(a).label, 10.0, "Y");
  if (nf.opt.lfh == 1) extendh(nf, a, i);
}

// Search L: a linear two-connected atom; a = the atom its Z axis points to.
void search_l(Nefa& nf, int i, int a, Frame& f) {
  for (double r = 2.0; r <= 10.0 + 1e-9; r += 0.5) {
    findnei(nf, i, r);
    if (nf.neig.count() < 3) continue;
    for (std::size_t k = 2; k < nf.neig.atoms.size(); ++k) {
      const int c = nf.neig.atoms[k];
      const double t = angle(nf, a, i, c);
      if (t <= 160.0) {
        prtang(nf, lu_log, a, i, c, t);
        f.second = atom_point(nf, c, "X");
        return;
      }
    }
  }
  f.second = origin_dummy(nf, nf.atom(i).label, 10.0, "X");
}

Vec3 midpoint(const Nefa& nf, int a, int b) {
  const Vec3& p = nf.atom(a).cart;
  const Vec3& q = nf.atom(b).cart;
  return {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
}

int in_pairs(const std::vector<std::pair<int, int>>& pairs, int k) {
  return int(std::count_if(pairs.begin(), pairs.end(), [k](const auto& p) { return p.first == k || p.second == k; }));
}

// The case table over the number of neighbours (one to four).
void case_table(Nefa& nf, int i, int h, Frame& f) {
  const std::vector<int>& nb = nf.nei(i).atoms;
  const std::vector<int>& isn = nf.isn;
  const int n = int(nb.size());
  const bool planar = nf.lpg == 1;

  std::vector<std::pair<int, int>> pairs;
  for (int k1 = 0; k1 < n; ++k1) {
    for (int k2 = k1 + 1; k2 < n; ++k2) {
      const int a = nb[std::size_t(k1)], b = nb[std::size_t(k2)];
      if (sameatoms(nf, a, b, 0, 0, nf.opt.simple) == 1) {
        pairs.emplace_back(a, b);
        write(lu_log, "(/a,2i6)", " Same atoms : ", a, b);
      }
    }
  }
  const int p = int(pairs.size());
  write(lu_log, "(/a,i0)", " is = ", p);
  auto dummy_mid = [&](int a, int b, const char* axis) {
    return dummy_point(nf, adddummyatom(nf, 0, midpoint(nf, a, b)), axis, between(nf, "the midpoint of", {a, b}, "-"));
  };
  auto unpaired = [&](const std::vector<int>& order) {
    std::vector<int> u;
    for (const int k : order) {
      if (in_pairs(pairs, k) == 0) u.push_back(k);
    }
    return u;
  };

  if (n == 1) {
    const int a = nb[0];
    if (nf.atom(i).z == 1) {
      f.first = atom_point(nf, a, "Z");
      f.symmetry = "cyl";
      search_h(nf, i, a, f);
    } else {
      f.first = atom_point(nf, a, "X");
      f.symmetry = "m";
      search_t(nf, i, a, f);
    }
    return;
  }
  if (n == 2) {
    const int n1 = nb[0], n2 = nb[1];
    if (angle(nf, n1, i, n2) >= 170.0) {
      write(lu_log, "(/a)", " LINEAR conformation !");
      const int z = nf.atom(n2).z == 1 ? n1 : n2;
      f.first = atom_point(nf, z, "Z");
      f.symmetry = "cyl";
      search_l(nf, i, z, f);
      return;
    }
    write(lu_log, "(/a)", " BENT conformation !");
    if (p == 1) {
      f.first = dummy_mid(n1, n2, "Z");
      f.second = atom_point(nf, n1, "Y");
      f.symmetry = "mm2";
    } else {
      f.first = atom_point(nf, h == 1 ? n2 : n1, "X");
      f.second = atom_point(nf, h == 1 ? n1 : n2, "Y");
      f.symmetry = "m";
    }
    return;
  }
  if (n == 3) {
    const int label = (planar ? 300 : 310) + (p == 3 ? (planar ? 3 : 2) : p);
    write(lu_log, "(/' Label = ',i5)", label);
    if (p == 0) {
      f.first = atom_point(nf, isn[0], "X");
      f.second = atom_point(nf, isn[1], "Y");
      f.symmetry = planar ? "m" : "1";
    } else if (p == 1) {
      const int u = unpaired(nb)[0];
      const auto [a, b] = pairs[0];
      if (planar) {
        f.first = nf.atom(u).z == 1 ? dummy_mid(a, b, "Z") : atom_point(nf, u, "Z");
        f.second = atom_point(nf, a, "X");
        f.symmetry = "mm2";
      } else {
        f.first = dummy_mid(a, b, "X");
        f.second = atom_point(nf, u, "Y");
        f.symmetry = "m";
      }
    } else if (planar) {
      f.first = atom_point(nf, nb[0], "X");
      f.second = atom_point(nf, nb[1], "Y");
      f.symmetry = "3m";
    } else {
      Vec3 c{};
      for (int k = 0; k < 3; ++k) {
        for (std::size_t x = 0; x < 3; ++x) c[x] += nf.atom(nb[std::size_t(k)]).frac[x] / 3.0;
      }
      f.first = dummy_point(nf, adddummyatom(nf, 1, c), "Z", between(nf, "the centroid of", nb, ","));
      f.second = atom_point(nf, nb[0], "X");
      f.symmetry = "3m";
    }
    return;
  }
  // Four neighbours.
  if (p == 0) {
    f.first = atom_point(nf, isn[0], "X");
    f.second = atom_point(nf, isn[1], "Y");
    f.symmetry = "1";
  } else if (p == 1) {
    const std::vector<int> u = unpaired(isn);
    f.first = atom_point(nf, u[0], "X");
    f.second = atom_point(nf, u[1], "Y");
    f.symmetry = "m";
  } else if (p == 2) {
    const std::size_t first = nf.atom(pairs[0].first).z != 1 ? 0 : 1;
    f.first = dummy_mid(pairs[first].first, pairs[first].second, "Z");
    f.second = atom_point(nf, pairs[1 - first].first, "Y");
    f.symmetry = "mm2";
  } else if (p == 3) {
    f.first = atom_point(nf, unpaired(nb)[0], "Z");
    f.second = atom_point(nf, pairs[0].first, "X");
    f.symmetry = "3m";
  } else {
    f.first = dummy_mid(nb[0], nb[1], "Z");
    f.second = atom_point(nf, nb[2], "Y");
    f.symmetry = "-42m";
  }
}

// A new kappa set for atom i.
int new_kappa_set(Nefa& nf) {
  nf.kappaset_count += 1;
  write(lu_log, "(/a,i4)", " New kappa set = ", nf.kappaset_count);
  return nf.kappaset_count;
}

// Number of the atom (1..natom) or dummy atom (natom + n) of a point label; 0
// for none.  A later match replaces an earlier one.
int point_number(const Nefa& nf, const std::string& label) {
  int number = 0;
  for (int k = 1; k <= nf.natom; ++k) {
    if (padded(nf.atom(k).label, 8) == label) number = k;
  }
  for (int d = 1; d <= nf.ndummy(); ++d) {
    if (padded(nf.dummyc[std::size_t(d)], 8) == label) number = nf.natom + d;
  }
  return number;
}

int axis_code(const std::string& axis) { return int(std::string("XYZ").find(axis)) + 1; }

// The frame as the listing shows it: "X towards Fe, Y towards H".
std::string frame_text(const Atom& a) {
  return a.frame_axis[0] + " towards " + a.frame_kind[0] + ", " + a.frame_axis[1] + " towards " + a.frame_kind[1];
}

// Atoms tied by CHEMCON share their populations, which the refinement
// applies in each atom's own frame: both frames must put the same axis
// letter towards points of the same kind.  The populations of a cylindrical
// atom are those of rotations about its Z axis, so between two such atoms
// only the point of Z counts.
bool frames_alike(const Atom& a, const Atom& b) {
  if (a.frame_axis[0] != b.frame_axis[0] || a.frame_kind[0] != b.frame_kind[0]) return false;
  if (trimmed(a.pseudo) == "cyl" && trimmed(b.pseudo) == "cyl") return true;
  return a.frame_axis[1] == b.frame_axis[1] && a.frame_kind[1] == b.frame_kind[1];
}

}  // namespace

void defloc(Nefa& nf, int i) {
  Frame f;
  nf.forring = 0;
  nf.iprint = 1;
  prtatomnei(nf, i, lu_log);
  sortnei(nf, i);
  Atom& self = nf.atom(i);
  const NeighbourList& row = nf.nei(i);
  const int n = row.count();
  const bool self_disordered = self.occflag == -1;
  bool nei_disordered = false;
  if (n == 0) {
    nf.lpg = 1;
  } else {
    for (const int k : row.atoms) nei_disordered = nei_disordered || nf.atom(k).occflag == -1;
    nf.lpg = n < 4 ? 1 : 0;
  }
  const int h = !row.groups.empty() && row.groups[0].z == 1 ? int(row.groups[0].members.size()) : 0;
  write(lu_log, "(/a,i0)", " Number of covalently-bonded H-atoms = ", h);

  enum class Next { groups, iam, record } next = Next::groups;
  if (nf.opt.lsx == 1) {
    if (n >= 2) {
      f.first = atom_point(nf, nf.isn[0], "X");
      f.second = generic_second(nf, i);
      f.symmetry = "1";
    } else {
      widening_search(nf, i, f);
    }
    next = Next::record;
  } else if (n == 0) {
    widening_search(nf, i, f);
  } else if (n > 4 || (!self_disordered && nei_disordered)) {
    f.first = atom_point(nf, nf.isn[0], "X");
    f.second = n >= 2 ? generic_second(nf, i) : off_bond_search(nf, i, nf.isn[0]);
    f.symmetry = "1";
    if (!self_disordered && nei_disordered) next = Next::iam;
  } else {
    bool done = false;
    const RingStatus st = isitcyclic(nf, i);
    if (st.inplanar == 1) {
      write(lu_log, "(/a,i5,a)", " Atom belongs to only one planar ring ( # ", st.ring, " )");
      nf.forring = 1;
      if (nf.opt.ring_special == 1) {
        Ring& ring = nf.rings[std::size_t(st.ring)];
        if (ring.centre == 0) {
          Vec3 c{};
          for (const int m : ring.members) {
            for (std::size_t x = 0; x < 3; ++x) c[x] += nf.atom(m).frac[x] / double(ring.members.size());
          }
          ring.centre = adddummyatom(nf, 1, c);
        }
        write(lu_log, "(/' Dummy atom which defines the ring center = ',a)", nf.dummyc[std::size_t(ring.centre)]);
        f.first = dummy_point(nf, ring.centre, "X", "the centre of a ring");
        const auto y = std::find_if(nf.isn.begin(), nf.isn.end(), [&](int k) {
          return std::find(ring.members.begin(), ring.members.end(), k) != ring.members.end();
        });
        if (y == nf.isn.end()) fail("DefLoc", "Could not find atom to direct Y-axis");
        f.second = atom_point(nf, *y, "Y");
        f.symmetry = "m";
        done = true;
      }
    } else if (st.onring == 1) {
      write_line(lu_log, "");
      write_line(lu_log, " This atom belongs to a NON-PLANAR ring or it belongs to more than one ring");
      write_line(lu_log, " It will be treated as if it DOES NOT belong to a ring");
    }
    if (!done) {
      if (n >= 3) {
        nf.lpg = planarity(nf, nf.opt.verbosity >= 3 ? 1 : 0, collectnei(nf, i), 3);
        write(lu_log, "(/' Atomic group (',i2,' atoms) planarity (lPG) = .',l1,'.')", n + 1, nf.lpg == 1);
      }
      case_table(nf, i, h, f);
    }
  }
  nf.atom(i).pseudo = f.symmetry;
  nf.atom(i).frame_axis = {f.first.axis, f.second.axis};
  nf.atom(i).frame_kind = {f.first.kind, f.second.kind};

  // Axis points on fragment images become dummy atoms at the same places
  // (on every path: the label of an image is its parent's).
  if (nf.ncryst() != nf.natom) checksymeq(nf, f.first.pos, f.second.pos, f.first.label, f.second.label, f.first.axis, f.second.axis);

  int kset = 0;
  int equivalent = 0;
  if (next == Next::record) {
    kset = nf.atom(i).sft;
    nf.kappaset_count = std::max(nf.kappaset_count, kset);
  } else if (next == Next::groups) {
    write(lu_log, "(/a)", " Calling DetExcept...");
    detexcept(nf, i);
    Atom& a = nf.atom(i);
    a.group = upper_case(a.group);
    if (a.exflag == 1) {
      write_line(lu_log, "");
      write_line(lu_log, " Exception identified for " + trimmed(a.label) + " : Functional group = [" + trimmed(a.group) +
                             "]");
    }
    if (i == 1) {
      kset = new_kappa_set(nf);
    } else {
      write(lu_log, "(/a)", " Trying to determine the KAPPA SET : ");
      const bool hydrogen = a.z == 1;
      const bool allowed = hydrogen ? nf.opt.lchem[0] == 1 : nf.opt.lchem[1] == 1;
      int unlike = 0;  // the first equivalent atom whose frame differs
      for (int j = 1; j < i && allowed; ++j) {
        const Atom& b = nf.atom(j);
        // Equivalent atoms share their populations (CHEMCON): the refinement
        // takes that only for atoms of the same occupancy, and a kappa set
        // only for atoms of one scattering table (an element has several
        // where a CIF model gives its atoms radial functions of their own).
        if (std::abs(a.occ - b.occ) >= 0.00005 || b.sft != a.sft) continue;
        const bool match = hydrogen ? b.forh == a.forh && padded(b.group, 40) == padded(a.group, 40)
                                    : sameatoms(nf, i, j, 1, 1, 0) == 1;
        if (!match) continue;
        if (!frames_alike(a, b)) {
          write_line(lu_log, "");
          write_line(lu_log, " " + trimmed(a.label) + " is chemically equivalent to " + trimmed(b.label) +
                                 ", but its local axes differ (" + frame_text(a) + " against " + frame_text(b) +
                                 "): their populations are not tied");
          if (unlike == 0) unlike = j;
          continue;
        }
        kset = b.kset;
        equivalent = j;
        write(lu_log, "(/a,i0)", " Old kappa set = ", kset);
        break;
      }
      // Kappa is spherical: an equivalent atom in another frame still shares
      // its kappa set.
      if (equivalent == 0 && unlike != 0) {
        kset = nf.atom(unlike).kset;
        write(lu_log, "(/a,i0,a)", " Old kappa set = ", kset, " (" + trimmed(nf.atom(unlike).label) + ", populations not tied)");
      }
      if (equivalent == 0 && unlike == 0) kset = new_kappa_set(nf);
    }
  } else {
    for (int k = 1; k <= nf.nkap && kset == 0; ++k) {
      const KappaSet& ks = nf.kappas[std::size_t(k)];
      if (ks.sft == nf.atom(i).sft && std::abs(ks.kappa - 1.0) <= 1e-4 && std::abs(ks.kappa_prime - 1.0) <= 1e-4) {
        kset = k;
      }
    }
    if (kset != 0) {
      write(lu_log, "(/a,i4)", " Using old [IAM] kappa set = ", kset);
    } else {
      kset = new_kappa_set(nf);
    }
  }

  Atom& a = nf.atom(i);
  a.kset = kset;
  a.chemcon = equivalent != 0 ? 1 : 0;
  write(lu_log, "(/3a)", " Symmetry = [", trimmed(f.symmetry), "]");

  // An axis point with the atom's own label would make the axis undefined.
  const std::string own = padded(a.label, 8);
  if (f.first.label == own || f.second.label == own) {
    std::string other;
    for (int k = 1; k <= nf.natom && other.empty(); ++k) {
      const std::string l = padded(nf.atom(k).label, 8);
      if (l != own && l != f.first.label && l != f.second.label) other = l;
    }
    if (other.empty()) {  // no other atom: a dummy atom at the origin
      other = padded(nf.dummyc[std::size_t(adddummyatom(nf, 1, {0.0, 0.0, 0.0}))], 8);
    }
    if (f.first.label == own) f.first.label = other;
    if (f.second.label == own) f.second.label = other;
    write_line(lu_warning, " * * * WARNING - Bad assignment in DEFLOC. Check the local axis definition of atom " +
                               trimmed(a.label) + " carefully !!");
  }

  // The row keeps the columns of the ATOM table, which vqsite edits by
  // them: a table or kappa-set number wider than its column would run into
  // the number before it.
  if (a.sft > 999 || kset > 999) {
    fail("LocalDef", "atom " + trimmed(a.label) + ": scattering table " + std::to_string(a.sft) + ", kappa set " +
                         std::to_string(kset) + ": the ATOM table of the master file holds numbers up to 999");
  }
  ff::ItemList items;
  const std::string sym5 = padded(f.symmetry, 5);
  items.add(own);
  items.add(f.first.label);
  items.add(f.first.axis);
  items.add(own);
  items.add(f.second.label);
  items.add(f.second.axis);
  items.add(a.tp);
  items.add(a.sft);
  items.add(kset);
  items.add(a.lmax);
  items.add(sym5);
  const std::string chem = equivalent != 0 ? padded(nf.atom(equivalent).label, 8) : std::string();
  if (equivalent != 0) items.add(chem);
  const std::string line =
      trimmed(ff::format("(a,1x,a,2x,a,2x,a,1x,a,1x,a,3x,'R ',2i3,2i4,3x,a,3x,a)", items).substr(0, 80));
  write_line(lu_console, " " + line);
  write_line(lu_newmas, line);
  write(lu_log, "(/a/)", trimmed(" Local coordinate system definition :  " + line));

  // Each atom starts neutral for the density it is refined with: the valence
  // electrons of its scattering table (the element table only where the
  // master file's SCAT table does not say).
  const bool from_table = a.sft >= 1 && a.sft <= int(nf.scat.size()) && nf.scat[std::size_t(a.sft - 1)].valence;
  a.pv = (from_table ? double(*nf.scat[std::size_t(a.sft - 1)].valence) : pval(nf.opt.bank, a.z)) * a.occ;
  if (!from_table) {
    write(lu_log, "(/a,a,a,f8.4,a)", " Valence population of ", trimmed(a.label), " = ", a.pv,
          ": its scattering table gives no valence electrons, the element table of the databank key is used");
  }
  nf.nkap = std::max(nf.nkap, kset);
  if (int(nf.kappas.size()) <= kset) nf.kappas.resize(std::size_t(kset) + 1);
  nf.kappas[std::size_t(kset)] = KappaSet{1.0, 1.0, a.sft};
  write(lu_log, "(/' CKS :: Atom=',i0,2x,'kset=',i0,2x,'nsft=',i0)", i, kset, a.sft);

  a.rec = {axis_code(f.first.axis), axis_code(f.second.axis), point_number(nf, f.first.label), i,
           point_number(nf, f.second.label), a.tp, a.sft, kset, 4, 1, equivalent};
}

void localdef(Nefa& nf) {
  nf.dummy.assign(1, Vec3{});
  nf.dummyc.assign(1, std::string());

  // Labels are shown with a lower-case second letter (CL(1) as Cl(1)):
  // two atoms must not end up with the same label.
  auto lowered = [](std::string l) {
    if (l.size() > 1 && l[1] >= 'A' && l[1] <= 'Z') l[1] = char(l[1] - 'A' + 'a');
    return trimmed(l);
  };
  std::map<std::string, int> seen;
  for (int i = 1; i <= nf.natom; ++i) {
    const auto [it, fresh] = seen.emplace(lowered(nf.atom(i).label), i);
    if (!fresh) {
      fail("LocalDef", "atoms " + std::to_string(it->second) + " (" + trimmed(nf.atom(it->second).label) + ") and " +
                           std::to_string(i) + " (" + trimmed(nf.atom(i).label) + ") have the same label " +
                           it->first + ": the axes and constraints could not tell them apart");
    }
  }

  std::optional<OldMaster> old;
  if (nf.opt.ftype == 2) {
    old.emplace(nf.opt.vqold);
    old->copy_head();
  }
  write_line(lu_console, "");
  write_line(lu_console, " Modified ATOM table with the assigned pseudo-symmetries (SITESYM)");
  write_line(lu_console, "");
  write_line(lu_console, atom_table_head);
  write_line(lu_newmas, atom_table_head);

  for (int i = 1; i <= nf.natom; ++i) {
    write_line(lu_log, "");
    write_line(lu_log, " " + std::string(79, '-'));
    Atom& a = nf.atom(i);
    a.label = lowered(a.label);
    write(lu_log, "(/' Working with atom ',i0,' : [',a,']',5x,'occ =',f8.4)", i, padded(a.label, 8), a.occ);
    defloc(nf, i);
  }
  write_dummies(nf, lu_newmas);

  if (old) {
    old->skip_atom_table();
    old->copy_to_key(nf.kappaset_count);
  }
  write_line(lu_newmas, key_table_head);
  for (int i = 1; i <= nf.natom; ++i) {
    std::string key = getkey(nf, i);
    if (i == 1 && nf.centric == 0) {
      for (std::size_t c = 0; c < 3; ++c) key[c] = char('0' + nf.polax[c]);
    }
    write_line(lu_newmas, padded(nf.atom(i).label, 8) + key);
  }
  for (int k = 1; k <= nf.kappaset_count; ++k) write_line(lu_newmas, "KAPPA   000000");
  if (old) old->copy_tail();
}

}  // namespace vq::nefa
