// Interaction tensors (derivatives of 1/R up to order 8), the potential,
// field and field gradient of one atom's Cartesian traceless moments at a
// point, the distance-switched sum over atoms that EPFG selects, and the
// electrostatic energy of two atoms' moments term by term.
//
// Moments are those of Buckingham (Adv. Chem. Phys. 12, 107 (1967)): with
// them V = q/R + mu.R/R^3 + theta_ij R_i R_j/R^5 + omega_ijk R_i R_j R_k/R^7
// + phi_ijkl R_i R_j R_k R_l/R^9.  Atomic units throughout (e bohr^l,
// bohr, hartree) except smartpfg, which works in Angstrom and e/A^n.
#pragma once

#include <array>

#include "density/model.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/moments.hpp"

namespace vq::props {

inline constexpr int kMaxTensorOrder = 8;

// T^(k), k = 0..order, of a separation vector R: the k-th derivatives of
// 1/R, symmetric, each element held once under its index counts.
class InterTens {
public:
  int order() const { return order_; }
  // The element whose indices hold nx x's, ny y's and nz z's.
  double counts(int nx, int ny, int nz) const { return t_[std::size_t(nx)][std::size_t(ny)][std::size_t(nz)]; }
  // The element T_{i1..ik}, indices 0..2.
  template <class... I>
  double operator()(I... idx) const {
    int c[3] = {0, 0, 0};
    (++c[idx], ...);
    return counts(c[0], c[1], c[2]);
  }

private:
  friend void intertens(const Point3& r, double r2, int n, InterTens& t);
  int order_ = -1;
  std::array<std::array<std::array<double, 9>, 9>, 9> t_{};
};

// Fills t with T^(0)..T^(n); n above 8 stops the program once the orders to
// 8 are filled.
void intertens(const Point3& r, double r2, int n, InterTens& t);

// Potential, field and field gradient at `point` of the moments (orders up
// to L) of an atom at `atom` (bohr, atomic units).  A level outside 1..3
// stops the program.
void multpfg(const Point3& atom, const Point3& point, int L, const CartMoments& mom, int ipar, Pfg& out);

// The Cartesian moments of one atom from the module cartesianmoments, and
// back (charge and the four tensors; the population stays).
CartMoments copyatmom(const density::Model& m, int atom);
void storeatmom(density::Model& m, int atom, const CartMoments& c);

// Sum over the active atoms at `point` (Angstrom) by the EPFG method:
// exact (EP), by atomic moments (aMM) or exact within the first zone radius
// and by moments beyond (EPMM); another method stops the program
// (pointwise_epfg).  An atom whose nucleus lies within the nuclear cut-off
// RNCRIT of the point is taken exactly whatever the method, as the exact
// method takes it there: its own nucleus left out, its electrons' potential
// in full.  first 1 rebuilds the atomic moments first.  Result in e/A,
// e/A^2, e/A^3.
void smartpfg(density::Model& m, const Point3& point, int first, int ipar, Pfg& out);

// Stops, naming the EPFG line and the current instruction line, when the
// EPFG method is one smartpfg cannot use: the molecular moments (mMM) stand
// for the molecule outside it, not at its nuclei or among its atoms.
void pointwise_epfg(const density::Model& m);

// Energy terms E(la, lb) of two atoms' moments, R from the first to the
// second (bohr), orders up to L; entry (la, lb), la < lb, holds E(la, lb) +
// E(lb, la), entry (la, la) E(la, la).  Hartree.
using EnMoment = std::array<std::array<double, 5>, 5>;
EnMoment eesij(const Point3& r, double r2, int L, const CartMoments& a, const CartMoments& b);

// Debugging comparison of exactpfg and multpfg for atom 1 at a point read
// from the terminal.
void test_multpfg(density::Model& m);

}  // namespace vq::props
