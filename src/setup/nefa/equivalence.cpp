// Chemical equivalence and dummy atoms of vqnefa.
#include "setup/nefa/equivalence.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::nefa {

namespace {

// The reason two atoms differ, or "" when they are equivalent.
std::string difference(const Nefa& nf, int a, int b, int compare_symmetry, int compare_groups, int simple) {
  const Atom& x = nf.atom(a);
  const Atom& y = nf.atom(b);
  if (x.z != y.z) return " Diff. atomic numbers";
  const NeighbourList& nx = nf.nei(a);
  const NeighbourList& ny = nf.nei(b);
  if (nx.count() != ny.count()) return " Diff. number of neighbors";
  // Groups are compared position by position, so both lists must hold their elements in the same
  // order. Neighbours C, C, H against C, H, H agree in number (3) and in number of groups (2), but
  // differ in the size of a group.
  if (simple == 0) {
    if (nx.groups.size() != ny.groups.size()) return " Diff. number of neighbor types";
    for (std::size_t t = 0; t < nx.groups.size(); ++t) {
      if (nx.groups[t].z != ny.groups[t].z) return ff::format("(a,i2,a)", " Diff. atomic numbers of ", int(t) + 1, "-th type");
      if (nx.groups[t].members.size() != ny.groups[t].members.size()) {
        return ff::format("(a,i2,a)", " Diff. num. of nei. of ", int(t) + 1, "-th type");
      }
    }
  }
  // Padding both sides to one width keeps a difference in trailing blanks from counting.
  if (compare_symmetry == 1 && padded(x.pseudo, 5) != padded(y.pseudo, 5)) return " Diff. local symmetry";
  if (compare_groups == 1 && padded(x.group, 40) != padded(y.group, 40)) return " Diff. functional groups";
  return {};
}

}  // namespace

// The result rests on the reason text alone: an empty one gives 1. The verbosity changes only what
// is logged.
int sameatoms(const Nefa& nf, int a, int b, int compare_symmetry, int compare_groups, int simple) {
  const std::string reason = difference(nf, a, b, compare_symmetry, compare_groups, simple);
  if (nf.opt.verbosity >= 3) {
    write_line(lu_log, "");
    write_line(lu_log, " Checking if atoms " + trimmed(nf.atom(a).label) + " and " + trimmed(nf.atom(b).label) +
                           " are chemically equivalent:");
    write_line(lu_log, reason.empty() ? "   YES, these atoms are chemically equivalent !"
                                      : "   atoms are NOT chemically equivalent : " + padded(reason, 40));
  }
  return reason.empty() ? 1 : 0;
}

// Works on a copy, so the stored neighbour list of i does not gain i itself.
std::vector<int> collectnei(const Nefa& nf, int i) {
  std::vector<int> list = nf.nei(i).atoms;
  list.push_back(i);
  return list;
}

RingStatus isitcyclic(const Nefa& nf, int i) {
  RingStatus st;
  int count = 0;
  int first = 0;
  for (int r = 1; r <= nf.nrings(); ++r) {
    for (const int m : nf.rings[std::size_t(r)].members) {
      if (m != i) continue;
      ++count;
      if (first == 0) first = r;
    }
  }
  st.onring = count > 0 ? 1 : 0;
  // An atom shared by two fused rings has count 2, so inplanar and ring stay 0 even if both rings
  // are planar, while onring is 1.
  if (count == 1 && nf.rings[std::size_t(first)].planar == 1) {
    st.inplanar = 1;
    st.ring = first;
  }
  return st;
}

std::string dummylab(int n) {
  if (n < 0 || n > max_dummies) {
    fail("DummyLab", "DUMMY label exceeds format... (dummy atom " + std::to_string(n) + "; at most " +
                         std::to_string(max_dummies) + ")");
  }
  return padded("DUM" + std::to_string(n), 6);
}

namespace {

// The label is made before either list grows, so a number beyond the limit fails with both
// unchanged. The two lists grow together, which lets one number index position and label.
int new_dummy(Nefa& nf, const Vec3& frac) {
  const int n = nf.ndummy() + 1;
  const std::string label = dummylab(n);
  nf.dummy.push_back(frac);
  nf.dummyc.push_back(label);
  return n;
}

}  // namespace

int adddummyatom(Nefa& nf, int flag, const Vec3& point) {
  // Dummies are stored as fractions, but the 0.1 Angstrom test needs lengths, so both sides are
  // compared in Cartesian form. The first dummy within range is returned, not the nearest.
  const Vec3 frac = flag == 0 ? rabs(nf, 1, point) : point;
  const Vec3 cart = rabs(nf, 0, frac);
  for (int d = 1; d <= nf.ndummy(); ++d) {
    if (distance(rabs(nf, 0, nf.dummy[std::size_t(d)]), cart) < 0.1) return d;
  }
  return new_dummy(nf, frac);
}

void checksymeq(Nefa& nf, const Vec3& p1, const Vec3& p2, std::string& label1, std::string& label2,
                const std::string& axis1, const std::string& axis2) {
  auto replace = [&](int k, std::string& label, const std::string& axis) {
    const int n = new_dummy(nf, nf.atom(k).frac);
    write_line(lu_log, "");
    write(lu_log, "(a,a,a,a,a,a,i4)", " Atom ", trimmed(label), " used in definition of ", axis, "-axis is",
          " symmetry-generated; replace with dummy ", n);
    label = padded(nf.dummyc[std::size_t(n)], 8);
  };
  // Only the images behind the atoms read are scanned. An image carries the label of its parent,
  // so an axis defined by that label would point to the parent's place instead.
  for (int k = nf.natom + 1; k <= nf.ncryst(); ++k) {
    if (distance(nf.atom(k).cart, p1) <= 0.001) replace(k, label1, axis1);
    if (distance(nf.atom(k).cart, p2) <= 0.001) replace(k, label2, axis2);
  }
}

}  // namespace vq::nefa
