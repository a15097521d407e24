// Moment tensors of integrated atoms and of the fragment they form: the
// integrated moment vector stored as an atom's population and unabridged
// moments, the fragment totals about a common origin in the global frame
// and in the principal-axes frame of the nuclear charges (origin at their
// centre, axes along the principal axes of their inertia tensor, the frame
// quantum-chemistry programs orient molecules in), the spherical-tensor
// components, and the listings of the stockholder and basin integrations.
//
// Atoms of the fragment: module selectatoms; their positions relative to the
// origin of the totals: module xcar (Angstrom).  Moments in atomic units.
#pragma once

#include <array>
#include <span>
#include <string>

#include "density/misc.hpp"
#include "properties/eval/eval.hpp"
#include "properties/eval/moments.hpp"

namespace vq::integ {

using density::Mat3;
using props::CartMoments;

// Totals of the selected fragment in two frames: 0 the global frame about
// the moment origin, 1 the principal-axes frame about xm.
struct FragmentMoments {
  struct Frame {
    std::array<double, 3> dip{}, charge_part{}, atom_part{};
    density::Tensor2 quad{};
    density::Tensor3 oct{};
    density::Tensor4 hex{};
  };
  std::array<Frame, 2> frame;
  std::array<double, 3> xm{};  // centre of nuclear charge, Angstrom
};

// Population and unabridged moments of atom a from an integrated moment
// vector: v[0] population, v[1..3] dipole, v[4..9], v[10..19], v[20..34]
// the distinct components of ranks 2, 3, 4 (sorted index tuples in
// lexicographic order).  The charge is left alone.
void cpmom(density::Model& m, int a, const std::array<double, 35>& v);
// The 35 moment integrands of a density value rho (atomic units) at the
// displacement r (bohr) from a nucleus: f[0] rho, then -rho times the
// products of r up to rank 4 in the order cpmom reads them.
void moment_integrands(double rho, const std::array<double, 3>& r, std::span<double> f);

// Atom a's charge and tensors into jmom, and back.
void defmom(const density::Model& m, int a, CartMoments& jmom);
void momdef(density::Model& m, int a, const CartMoments& jmom);

// Fragment totals (unabridged: no 2/3, 2/5, 8/35 weights) into frame f;
// calc1mom lists the atomic contributions to the dipole.
void calc1mom(const density::Model& m, FragmentMoments& t, int f, int io);
void calc2mom(const density::Model& m, density::Tensor2& q);
void calc3mom(const density::Model& m, density::Tensor3& o);
void calc4mom(const density::Model& m, density::Tensor4& h);

// Spherical components of jmom (left traceless); listed when print is not
// 0, stored into row a of sphericalmoments when a is not 0 (ranks up to the
// export truncation).
void tospherical(density::Model& m, CartMoments& jmom, int io, int print, int a);

// The principal-axes frame of the selected atoms: sets t.xm and returns R
// with x' = R (x - xm).  No selected atom, or no nuclear charge, stops the
// program.
Mat3 gettog9x(const density::Model& m, FragmentMoments& t, int io);
// The selected atoms' positions (xcar) and moments (cartesianmoments) in
// that frame.
void momtog9x(density::Model& m, const FragmentMoments& t, const Mat3& r, int io);
// Makes the axes (columns of a) right-handed; b gets the unit axes as
// columns (new to old), a its inverse (old to new).  Both are listed.
void mattran(Mat3& a, Mat3& b, int io);

double pythag(double a, double b);

// The 35 labels of the Cartesian components ("      0", "------X", ...).
std::array<std::string, 35> inichar();

// Listings.
void wrhead(int io);
void prtmominfo(int io);
void wrcar(int io, const CartMoments& jmom);
void prtcarmom(int io, const FragmentMoments& t, int kind);
void totspher(int io, const FragmentMoments& t);
// The dipole totals with their two parts; ranks 2 to 4 are written by
// props::write2mom .. write4mom.
void write1mom(int io, const FragmentMoments::Frame& f);

// Small 3 x 3 tools.
std::array<double, 3> vmult(const std::array<double, 3>& a, const std::array<double, 3>& b);
Mat3 dotproduct(const Mat3& a, const Mat3& b);  // a b
Mat3 transp(const Mat3& a);
double qtrace(const Mat3& a);
void otrace(int, int, int& k);
void htrace(int, int, int& k);

}  // namespace vq::integ
