// Per atom and symmetry operator: transformed indices, displacement factors
// (harmonic and Gram-Charlier) and the reciprocal-space angular functions of
// the multipoles in the atom's local axes.
//
// Monomial order of a 34-vector whose first three entries are (a, b, c):
// 4-9 a2 b2 c2 ab ac bc; 10-19 a3 b3 c3 a2b ab2 a2c ac2 b2c bc2 abc;
// 20-34 a4 b4 c4 a3b ab3 a3c ac3 b3c bc3 a2b2 a2c2 b2c2 a2bc ab2c abc2.
// It is also the order of U_ij, C_ijk and D_ijkl.
#pragma once

#include <array>
#include <span>

#include "common/geometry.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

using vq::prod;  // the monomials of a 34-vector (common/geometry.hpp)

// A 34-vector in monomial order (the records prh and prt), index k-1 for
// position k.
using Monomials = std::array<double, 34>;

// Monomials of v[0..2] up to order (2, 3 or 4) by prod; below 2 nothing changes.
void monomials(Monomials& v, int order);

// h' (h transformed by the rotation of operator j, 1-based) into v[0..2], and
// ht = h . t(j).
void hkltrans(const Sym& sym, int j, const std::array<int, 3>& h, Monomials& v, double& ht);

// Displacement factor of atom i of temperature type 2, 3 or 4 for the
// transformed indices in prh[0..2]: T = exp(-sum q_k U_k) and, for types 3
// and 4, Tr = T (1 + sum d_k D_k), Ti = -T sum c_k C_k (both 0 for type 2).
// prt holds the cell scale factors of the monomials (set with the cell); prh is left holding the
// scaled monomials q_k, c_k, d_k (zero beyond the type's order).
void temp(const Parame& parame, const Prt& prt, int i, int type, Monomials& prh, double& T, double& Tr,
          double& Ti);

// The 24 angular functions of atom i (orders 1 up to atoms::npol(i)) for the
// transformed indices v[0..2], into hklpro.anglm.
void angular(const Atoms& atoms, Hklpro& hklpro, int i, const Monomials& v);

// Valence sums of atom i: w = Pv F(1) + P00 F(2) + even orders, e += odd
// orders (F indexed 0..6 as F(0..6): F(1) valence monopole, F(l+2) order l).
void mulpol(const Atoms& atoms, const Parame& parame, Hklpro& hklpro, int i, const Monomials& v,
            const std::array<double, 7>& F, double& w, double& e);

}  // namespace vq::refine
