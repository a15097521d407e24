// Chemical equivalence of two atoms, ring membership, the list of an atom
// and its neighbours, and the dummy atoms that define local axes where no
// atom lies.
#pragma once

#include <string>
#include <vector>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// 1 when atoms a and b are chemically equivalent: same element and number of
// neighbours; with the full model (simple 0) the same neighbour composition;
// on request the same pseudo site symmetry and functional group.
int sameatoms(const Nefa& nf, int a, int b, int compare_symmetry, int compare_groups, int simple);

// The neighbours of i nearest first, then i itself.
std::vector<int> collectnei(const Nefa& nf, int i);

struct RingStatus {
  int onring = 0;        // member of at least one ring
  int inplanar = 0;      // member of exactly one ring, and that ring is planar
  int ring = 0;          // the number of that ring
};
RingStatus isitcyclic(const Nefa& nf, int i);

// "DUM" followed by n, blank-padded to 6 characters; n above 999 fails.
std::string dummylab(int n);

// The dummy atom at point (Cartesian with flag 0, fractional with flag 1):
// an existing one less than 0.1 Angstrom away, else a new one.
int adddummyatom(Nefa& nf, int flag, const Vec3& point);

// An axis-defining point that coincides with a fragment image is replaced by
// a new dummy atom at that place (label1/label2 become the dummy's label).
void checksymeq(Nefa& nf, const Vec3& p1, const Vec3& p2, std::string& label1, std::string& label2,
                const std::string& axis1, const std::string& axis2);

}  // namespace vq::nefa
