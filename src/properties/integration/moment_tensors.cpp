// Moment tensors of integrated atoms and fragments, their frames and
// listings.
#include "properties/integration/moment_tensors.hpp"

#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/eigen.hpp"
#include "density/misc.hpp"
#include "density/tensors.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/eval/spherical.hpp"

namespace vq::integ {

using props::at2;
using props::at3;
using props::at4;
using props::kBohr;
using props::kSorted2;
using props::kSorted3;
using props::kSorted4;

namespace {

int verbose() { return vq::common().verbose; }

// The selected atoms, each checked against the model.
std::vector<int> selected(const density::Model& m) {
  // nselat is indexed from 1. An unallocated list counts as capacity 0, so nsel = 0 gives an empty
  // result while a positive nsel stops the program. Duplicates are kept, so an atom listed twice
  // enters the fragment totals twice.
  const density::SelectAtoms& s = m.selectatoms;
  const int cap = s.nselat.allocated() ? s.nselat.size(1) : 0;
  if (s.nsel < 0 || s.nsel > cap)
    vq::vqexit(vq::ff::format("(' Selected atoms: ',i0,' entries, the list holds ',i0)", s.nsel, cap));
  std::vector<int> out;
  for (int k = 1; k <= s.nsel; ++k) {
    const int a = s.nselat(k);
    if (a < 1 || a > m.atoms.natoms)
      vq::vqexit(vq::ff::format("(' Selected atom ',i0,' outside the atoms 1..',i0)", a, m.atoms.natoms));
    out.push_back(a);
  }
  return out;
}

// The result is indexed from 0 although xcar is indexed from 1. Dividing by kBohr takes the
// Angstrom positions to the atomic units of the moments, so the products in calc1mom to calc4mom
// combine like units.
std::array<double, 3> offset_bohr(const density::Model& m, int a) {
  return {m.xcar.x(a, 1) / kBohr, m.xcar.x(a, 2) / kBohr, m.xcar.x(a, 3) / kBohr};
}

// l must lie in 1..4, because it indexes the table directly.
std::string rank_unit(int l) {
  static constexpr const char* kDebye[4] = {"Debye", "Debye-Angstrom", "Debye-Angstrom^2", "Debye-Angstrom^3"};
  return props::moment_unit_text(kDebye[l - 1]);
}

constexpr const char* kFrameName[2] = {"VQ Global Coordinate System :", "Gaussian9x-like Coordinate System :"};

constexpr const char* kSphLabels[4][9] = {
    {"     D10", "    D11c", "    D11s"},
    {"     Q20", "    Q21c", "    Q21s", "    Q22c", "    Q22s"},
    {"     O30", "    O31c", "    O31s", "    O32c", "    O32s", "    O33c", "    O33s"},
    {"     H40", "    H41c", "    H41s", "    H42c", "    H42s", "    H43c", "    H43s", "    H44c", "    H44s"}};

// Rank l has 2l + 1 components, so the range ends after that many entries: l = 2 takes five
// labels. The remaining entries of a shorter row are null pointers and must not be turned into
// strings.
std::vector<std::string> sph_labels(int l) { return {kSphLabels[l - 1], kSphLabels[l - 1] + 2 * l + 1}; }

// The spherical components of one frame's totals (already traceless).
std::vector<double> spherical(const FragmentMoments::Frame& f, int l) {
  CartMoments c;
  c.mu = f.dip;
  c.theta = f.quad;
  c.omega = f.oct;
  c.hex = f.hex;
  const props::SphericalSet s = props::to_spherical(c);
  if (l == 1) return {s.d.begin(), s.d.end()};
  if (l == 2) return {s.q.begin(), s.q.end()};
  if (l == 3) return {s.o.begin(), s.o.end()};
  return {s.h.begin(), s.h.end()};
}

}  // namespace

// Fills the sorted components of each rank from their slice of v, completes the tensors and stores
// the whole set through momdef. The slices start at 4, 10 and 20, matching the layout
// moment_integrands produces.
void cpmom(density::Model& m, int a, const std::array<double, 35>& v) {
  density::CartesianMoments& cm = m.cartesianmoments;
  cm.pop(a) = v[0];
  density::Tensor2 q{};
  density::Tensor3 o{};
  density::Tensor4 h{};
  for (int k = 0; k < 6; ++k) at2(q, kSorted2[k][0], kSorted2[k][1]) = v[std::size_t(4 + k)];
  for (int k = 0; k < 10; ++k) at3(o, kSorted3[k][0], kSorted3[k][1], kSorted3[k][2]) = v[std::size_t(10 + k)];
  for (int k = 0; k < 15; ++k)
    at4(h, kSorted4[k][0], kSorted4[k][1], kSorted4[k][2], kSorted4[k][3]) = v[std::size_t(20 + k)];
  density::comp2tens(q);
  density::comp3tens(o);
  density::comp4tens(h);
  CartMoments j;
  // momdef takes a complete set including the charge, so the atom's present charge is passed along
  // with the new tensors.
  j.q = cm.ch(a);
  j.mu = {v[1], v[2], v[3]};
  j.theta = q;
  j.omega = o;
  j.hex = h;
  momdef(m, a, j);
}

// The span must hold at least 35 values. The minus sign enters once, in the rank 1 products, and
// the higher ranks inherit it because each is built from the rank below.
void moment_integrands(double rho, const std::array<double, 3>& r, std::span<double> f) {
  f[0] = rho;
  // Each product extends the one of its first indices by the last index.
  double* f1 = &f[1];
  double* f2 = &f[4];
  double* f3 = &f[10];
  double* f4 = &f[20];
  for (int i = 0; i < 3; ++i) f1[i] = -rho * r[std::size_t(i)];
  int k2 = 0, k3 = 0, k4 = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      // The position is saved before k2 advances, because the inner loop needs this pair's
      // product. For i = 0, j = 1 it is 1, so f2[1] = -rho x y, and the inner k = 1 and k = 2
      // extend it to -rho x y y and -rho x y z.
      const int ij = k2;
      f2[k2++] = f1[i] * r[std::size_t(j)];
      for (int k = j; k < 3; ++k) {
        const int ijk = k3;
        f3[k3++] = f2[ij] * r[std::size_t(k)];
        for (int l = k; l < 3; ++l) f4[k4++] = f3[ijk] * r[std::size_t(l)];
      }
    }
}

void defmom(const density::Model& m, int a, CartMoments& jmom) { jmom = props::copyatmom(m, a); }

void momdef(density::Model& m, int a, const CartMoments& j) { props::storeatmom(m, a, j); }

// Sums two parts over the selected atoms: the charge times its offset from the origin, and the
// atom's own dipole. Sums are kept in atomic units and f1 is applied only to listed values. The
// offsets come from xcar, so positions and moments must already be in the frame that f names.
void calc1mom(const density::Model& m, FragmentMoments& t, int f, int io) {
  FragmentMoments::Frame& fr = t.frame[std::size_t(f)];
  // The parts accumulate below, so they are cleared first; otherwise a second call for the same
  // frame would add to the old totals.
  fr.dip = fr.charge_part = fr.atom_part = {};
  const double f1 = props::momconvfact(0)[0];
  vq::write(io, "(//a,//,1x,a)", m.lines.stars, vq::padded(kFrameName[f], 35));
  vq::write(io,
            "(/' Atomic contributions to the dipole moment of selected',         ' fragment (',a,'):')",
            rank_unit(1));
  vq::write(io, "(/' Atom        q        qx       qy       qz       ',          'px       py       pz  '/)");
  double qsum = 0.0;
  for (int a : selected(m)) {
    const double q = m.cartesianmoments.ch(a);
    const auto d = offset_bohr(m, a);
    std::array<double, 3> qd{}, mu{};
    for (int i = 0; i < 3; ++i) {
      qd[std::size_t(i)] = q * d[std::size_t(i)];
      mu[std::size_t(i)] = m.cartesianmoments.rmu(a, i + 1);
      fr.charge_part[std::size_t(i)] += qd[std::size_t(i)];
      fr.atom_part[std::size_t(i)] += mu[std::size_t(i)];
    }
    qsum += q;
    vq::write(io, "(1x,a8,7f9.4)", vq::padded(m.labels.atlab(a), 8), q, f1 * qd[0], f1 * qd[1], f1 * qd[2],
              f1 * mu[0], f1 * mu[1], f1 * mu[2]);
  }
  // The dipole is set from the finished sums. If the charges do not add up to zero, charge_part
  // and hence dip depend on the chosen origin.
  for (int i = 0; i < 3; ++i) fr.dip[std::size_t(i)] = fr.charge_part[std::size_t(i)] + fr.atom_part[std::size_t(i)];
  vq::write(io, "(/' Total   ',7f9.4)", qsum, f1 * fr.charge_part[0], f1 * fr.charge_part[1], f1 * fr.charge_part[2],
            f1 * fr.atom_part[0], f1 * fr.atom_part[1], f1 * fr.atom_part[2]);
}

// Shifts each atom's second moment to the common origin by expanding (d + r)_i (d + r)_j under the
// atom's charge distribution. With q = 1, d_x = 2 and mu_x = 0.5 the xx component gains 4 + 1 + 1
// = 6 plus the atom's own theta_xx. An empty selection adds nothing.
void calc2mom(const density::Model& m, density::Tensor2& out) {
  density::Tensor2 s{};
  for (int a : selected(m)) {
    const auto d = offset_bohr(m, a);
    const CartMoments c = props::copyatmom(m, a);
    for (const auto& ij : kSorted2) {
      const int i = ij[0], j = ij[1];
      at2(s, i, j) += c.q * d[i] * d[j] + c.mu[i] * d[j] + c.mu[j] * d[i] + at2(c.theta, i, j);
    }
  }
  // The loop fills only the sorted components, so the tensor is completed before it is handed out.
  density::comp2tens(s);
  out = s;
}

void calc3mom(const density::Model& m, density::Tensor3& out) {
  density::Tensor3 s{};
  for (int a : selected(m)) {
    const auto d = offset_bohr(m, a);
    const CartMoments c = props::copyatmom(m, a);
    for (const auto& t : kSorted3) {
      const int i = t[0], j = t[1], k = t[2];
      // The eight terms are the expansion of a triple product: one with the charge, three with the
      // dipole, three with the second moment and one with omega. With q = 1, d_x = 2 and mu_x =
      // 0.5 the charge and dipole terms of xxx give 8 + 3 * 2 = 14. The tensors must be
      // unabridged, since this expansion does not hold for traceless ones.
      at3(s, i, j, k) += c.q * d[i] * d[j] * d[k] + c.mu[i] * d[j] * d[k] + c.mu[j] * d[i] * d[k] +
                         c.mu[k] * d[i] * d[j] + at2(c.theta, i, j) * d[k] + at2(c.theta, i, k) * d[j] +
                         at2(c.theta, j, k) * d[i] + at3(c.omega, i, j, k);
    }
  }
  density::comp3tens(s);
  out = s;
}

void calc4mom(const density::Model& m, density::Tensor4& out) {
  density::Tensor4 s{};
  for (int a : selected(m)) {
    const auto d = offset_bohr(m, a);
    const CartMoments c = props::copyatmom(m, a);
    for (const auto& t : kSorted4) {
      const int i = t[0], j = t[1], k = t[2], l = t[3];
      const auto& th = c.theta;
      const auto& om = c.omega;
      // Same expansion at rank 4, with 1 + 4 + 6 + 4 + 1 = 16 terms. Each group must cover every
      // way of splitting i, j, k, l between the atom's tensor and the offset; a dropped term would
      // make the total depend wrongly on the origin.
      at4(s, i, j, k, l) +=
          c.q * d[i] * d[j] * d[k] * d[l] + c.mu[i] * d[j] * d[k] * d[l] + c.mu[j] * d[i] * d[k] * d[l] +
          c.mu[k] * d[i] * d[j] * d[l] + c.mu[l] * d[i] * d[j] * d[k] + at2(th, i, j) * d[k] * d[l] +
          at2(th, i, k) * d[j] * d[l] + at2(th, i, l) * d[j] * d[k] + at2(th, j, k) * d[i] * d[l] +
          at2(th, j, l) * d[i] * d[k] + at2(th, k, l) * d[i] * d[j] + at3(om, i, j, k) * d[l] +
          at3(om, i, j, l) * d[k] + at3(om, i, k, l) * d[j] + at3(om, j, k, l) * d[i] + at4(c.hex, i, j, k, l);
    }
  }
  density::comp4tens(s);
  out = s;
}

// Removes the traces in place, so the caller's j no longer holds unabridged moments afterwards. A
// caller that still needs those, for calc2mom to calc4mom for example, must keep its own copy.
void tospherical(density::Model& m, CartMoments& j, int io, int print, int a) {
  density::rm2trace(3, j.theta);
  density::rm3trace(3, j.omega);
  density::comp3tens(j.omega);
  density::rm4trace(3, j.hex);
  density::comp4tens(j.hex);
  // The conversion expects traceless tensors, so it has to follow the trace removal above.
  const props::SphericalSet s = props::to_spherical(j);
  const auto& d = s.d;
  const auto& q = s.q;
  const auto& o = s.o;
  const auto& h = s.h;
  if (print != 0) {
    const auto f = props::momconvfact(0);
    // The unit factors go into temporary copies for the listing, so the values stored further down
    // stay unscaled.
    auto scaled = [](double s, const auto& v) {
      std::vector<double> r;
      for (double x : v) r.push_back(s * x);
      return r;
    };
    vq::write(io, "(/' Spherical Tensor moments (',a,') :')", props::moment_unit_text("Debye-Angstrom^(l-1)"));
    vq::write(io, "('  l=1 : ',  3f12.7)", scaled(f[0], d));
    vq::write(io, "('  l=2 : ',  5f12.7)", scaled(f[1], q));
    vq::write(io, "('  l=3 : ',  6f12.7,/,8x,1f12.7)", scaled(f[2], o));
    vq::write(io, "('  l=4 : ',  6f12.7,/,8x,3f12.7)", scaled(f[3], h));
  }
  if (a == 0) return;
  density::SphericalMoments& sm = m.sphericalmoments;
  const int lmax = m.export_.lmax;
  // The monopole comes from the model's charge of atom a, not from j.q.
  sm.olmp(a, 0) = m.cartesianmoments.ch(a);
  auto put = [&](int l, const auto& v) {
    if (l > lmax) return;
    // Rank l starts at column l * l, after the 1 + 3 + ... + (2l - 1) components of the lower
    // ranks: rank 1 fills 1..3, rank 2 fills 4..8, rank 3 fills 9..15 and rank 4 fills 16..24.
    // Ranks above lmax are skipped and their columns are not written.
    for (std::size_t k = 0; k < v.size(); ++k) sm.olmp(a, l * l + int(k)) = v[k];
  };
  put(1, d);
  put(2, q);
  put(3, o);
  put(4, h);
}

// Finds the centre of nuclear charge, diagonalizes the charge-weighted inertia tensor about it and
// lets mattran turn the eigenvectors into a rotation. The model is const here: the new coordinates
// are only listed, and momtog9x must be called with the returned matrix and t to apply the frame.
Mat3 gettog9x(const density::Model& m, FragmentMoments& t, int io) {
  const std::vector<int> sel = selected(m);
  vq::write(io, "(/a,//,a)", m.lines.dashes, " Calculating transformation matrix to Gaussian9x-like system :");
  vq::write(io, "(/a)", " Atomic coordinates in VQ Global Coordinate System : ");
  const char* head = "(/4x,'NO. Atom',12x,'X(Ang)',8x,'Y(Ang)',8x,'Z(Ang)',               8x,'iZ')";
  vq::write(io, head);
  auto pos = [&](int a) { return std::array<double, 3>{m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; };
  for (std::size_t k = 0; k < sel.size(); ++k)
    vq::write(io, "(i6,2x,a8,1x,3f14.8,f10.2)", int(k + 1), vq::padded(m.labels.atlab(sel[k]), 8), pos(sel[k]),
              double(m.atoms.iz(sel[k])));
  double ztot = 0.0;
  for (int a : sel) ztot += m.atoms.iz(a);
  vq::write(io, "(/a,i4)", " Number of atoms in the fragment = ", int(sel.size()));
  vq::write(io, "( a,f17.5)", " Total number of electrons = ", ztot);
  // Checked before the division by ztot below. An empty selection also ends here, as its sum is
  // zero.
  if (ztot == 0.0) vq::vqexit(" GetTog9x :: the fragment has no nuclear charge; no centre of charge");
  t.xm = {};
  for (int a : sel)
    for (int i = 0; i < 3; ++i) t.xm[std::size_t(i)] += m.atoms.iz(a) * pos(a)[std::size_t(i)] / ztot;
  vq::write(io, "(a,3f14.7)", " Center of charge (Ang) : ", t.xm);

  Mat3 inertia{};
  for (int a : sel) {
    const double z = m.atoms.iz(a);
    std::array<double, 3> d{};
    for (int i = 0; i < 3; ++i) d[std::size_t(i)] = pos(a)[std::size_t(i)] - t.xm[std::size_t(i)];
    // Matrices are stored by columns, element (i, j) at i + 3j, so 0, 4 and 8 are the diagonal and
    // 3, 6 and 7 the upper triangle. A charge of 8 at d = (0, 0, 1) adds 8 to elements 0 and 4 and
    // nothing to 8.
    inertia[0] += z * (d[1] * d[1] + d[2] * d[2]);
    inertia[4] += z * (d[0] * d[0] + d[2] * d[2]);
    inertia[8] += z * (d[0] * d[0] + d[1] * d[1]);
    inertia[3] -= z * d[0] * d[1];
    inertia[6] -= z * d[0] * d[2];
    inertia[7] -= z * d[1] * d[2];
  }
  // Mirrors the upper triangle into the lower one, so the full symmetric matrix goes to the
  // diagonalization.
  inertia[1] = inertia[3];
  inertia[2] = inertia[6];
  inertia[5] = inertia[7];
  if (verbose() > 2) {
    vq::write(io, "(/a)", " 'Moment of inertia' tensor :");
    for (int i = 0; i < 3; ++i) vq::write(io, "(3e17.7)", inertia[i], inertia[i + 3], inertia[i + 6]);
  }
  // rho_trace works on this copy, which holds the eigenvectors as columns afterwards; inertia
  // itself is kept.
  Mat3 z = inertia;
  std::array<double, 3> ev{}, e{};
  const int ierr = density::rho_trace(z, ev, e, 3);
  if (ierr != 0 || verbose() > 2) {
    vq::write(io, "(/a,i10)", " iErr = ", ierr);
    vq::write(io, "(/a)", " Eigenvalues in ascending order:");
    vq::write(io, "(3(e15.5/))", ev);
    vq::write(io, "(a)", " Eigenvectors (n-th column corresponds to the n-th eigenvalue):");
    for (int i = 0; i < 3; ++i) vq::write(io, "(3e20.10)", z[i], z[i + 3], z[i + 6]);
    if (verbose() > 2) vq::write(io, "(/a)", " Checking column & row normalization of the eigenvector matrix:");
  }
  for (int n = 0; n < 3; ++n)
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 takes column n from three consecutive elements, pass 1 takes row n with a stride of
      // three. Both should have unit length, as the eigenvectors of a symmetric matrix form an
      // orthogonal one. A deviation of about 1e-4 or more gives a warning and the run goes on.
      const double len = pass == 0 ? std::sqrt(z[3 * n] * z[3 * n] + z[3 * n + 1] * z[3 * n + 1] + z[3 * n + 2] * z[3 * n + 2])
                                   : std::sqrt(z[n] * z[n] + z[n + 3] * z[n + 3] + z[n + 6] * z[n + 6]);
      if (verbose() > 2)
        vq::write(io, "(2x,a6,'=',i1,5x,' Sqrt(Sum of squares) = ',e20.10)", pass == 0 ? " Column" : " Row   ", n + 1,
                  len);
      if (std::abs(len - 1.0) >= 9.999999747378752e-05)
        vq::write(io, "(/' Warning!!!!! Column or Row is not properly normalized!!!!!!'/)");
    }
  Mat3 a{}, b{};
  // The axes are rounded to single precision here, so they are orthonormal only to about 1e-7.
  // mattran's tolerance of 1e-5 leaves room for that, and it normalizes the columns again.
  for (int k = 0; k < 9; ++k) a[std::size_t(k)] = double(float(z[std::size_t(k)]));
  // On return a holds the old to new rotation, no longer the eigenvector columns; b, the reverse
  // matrix, is not used further.
  mattran(a, b, io);
  vq::write(io, "(/a)", " Atomic coordinates in Gaussian9x-like Coordinate System : ");
  vq::write(io, head);
  for (std::size_t k = 0; k < sel.size(); ++k) {
    std::array<double, 3> d{}, x{};
    for (int i = 0; i < 3; ++i) d[std::size_t(i)] = pos(sel[k])[std::size_t(i)] - t.xm[std::size_t(i)];
    props::m_2_v(a, d, x);
    vq::write(io, "(i6,2x,a8,1x,3f14.8,f10.2)", int(k + 1), vq::padded(m.labels.atlab(sel[k]), 8), x,
              double(m.atoms.iz(sel[k])));
  }
  return a;
}

// Compares the first axis with the cross product of the other two. They agree in a right-handed
// orthonormal set and are opposite in a left-handed one. For columns (-1, 0, 0), (0, 1, 0), (0, 0,
// 1) the product is (1, 0, 0), so the first axis is replaced by it.
void mattran(Mat3& a, Mat3& b, int io) {
  // col reads a at each call, so the normalization loop below sees the replaced first axis, while
  // x keeps the original for the listing.
  auto col = [&](int n) { return std::array<double, 3>{a[3 * n], a[3 * n + 1], a[3 * n + 2]}; };
  const auto x = col(0), yz = vmult(col(1), col(2));
  bool left = false;
  for (int i = 0; i < 3; ++i) left = left || std::abs(yz[std::size_t(i)] - x[std::size_t(i)]) > 1e-5;
  if (left) {
    vq::write(io, "(/a)", " New coordinate system is Left-handed. Fixing vector X :");
    vq::write(io, "(3x,a,' : ',3f12.4)", "original X", x);
    for (int i = 0; i < 3; ++i) a[std::size_t(i)] = yz[std::size_t(i)];
    vq::write(io, "(3x,a,' : ',3f12.4)", "fixed    X", yz);
  }
  for (int n = 0; n < 3; ++n) {
    const auto c = col(n);
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // Each axis is divided by its own length, so a zero column is not allowed.
    for (int i = 0; i < 3; ++i) b[std::size_t(i + 3 * n)] = c[std::size_t(i)] / len;
  }
  props::wrmat(io, b, "TranMat from NEW to OLD coordinates:");
  // The inverse is written over a, so the axes the caller passed in remain only in b, in
  // normalized form.
  density::inverse(b, a);
  props::wrmat(io, a, "TranMat from OLD to NEW coordinates:");
}

// Overwrites xcar and the cartesianmoments of the selected atoms, so the global-frame totals must
// be computed before this call and the frame 1 totals after it. Positions are rebuilt from the
// atom coordinates, but moments are rotated from their stored values, so a second call would
// rotate them again.
void momtog9x(density::Model& m, const FragmentMoments& t, const Mat3& r, int io) {
  if (verbose() > 2) vq::write(io, "(/a/)", " Atomic coordinates in G9x-like system:");
  for (int a : selected(m)) {
    const std::array<double, 3> d{m.atoms.xa(a) - t.xm[0], m.atoms.ya(a) - t.xm[1], m.atoms.za(a) - t.xm[2]};
    std::array<double, 3> x{};
    props::m_2_v(r, d, x);
    // xcar now holds positions relative to xm, which makes the centre of nuclear charge the origin
    // of later totals.
    for (int i = 0; i < 3; ++i) m.xcar.x(a, i + 1) = x[std::size_t(i)];
    CartMoments j;
    // Read, rotate and store: the tensors are rotated in the local j and go back to the model
    // through momdef at the end of the loop.
    defmom(m, a, j);
    if (verbose() > 2) {
      vq::write(io, "(/i6,3x,3f12.4)", a, x);
      props::wrmat(io, r, "Rot matrix to Gaussian system");
      vq::write(io, "(/a)", " ->Global Coordinate System");
      wrcar(io, j);
    }
    props::rotmom(j, r, io);
    if (verbose() > 2) {
      vq::write(io, "(/a)", " ->Gaussian Coordinate System");
      wrcar(io, j);
    }
    momdef(m, a, j);
  }
}

// Computes sqrt(a^2 + b^2) with the larger magnitude factored out, so squaring cannot overflow
// when the result itself is representable. For 3 and 4, p = 4 and q = 0.75, giving 4 * 1.25 = 5.
double pythag(double a, double b) {
  const double p = std::max(std::abs(a), std::abs(b));
  // Both arguments are zero here, and the division below would be 0 / 0.
  if (p == 0.0) return 0.0;
  const double q = std::min(std::abs(a), std::abs(b)) / p;
  return p * std::sqrt(1.0 + q * q);
}

// Labels are appended in the order of the 35-element moment vector, so k passes 1, 4, 10 and 20 at
// the start of ranks 1 to 4. A change to the order of the kSorted tables changes labels and values
// together.
std::array<std::string, 35> inichar() {
  std::array<std::string, 35> lab;
  lab[0] = "      0";
  std::size_t k = 1;
  auto add = [&](std::initializer_list<int> idx) {
    // The dashes pad each label to seven characters: one index gives six dashes and a letter, four
    // indices give three dashes and four letters.
    std::string s(7 - idx.size(), '-');
    for (int i : idx) s += char('X' + i);
    lab[k++] = s;
  };
  for (int i = 0; i < 3; ++i) add({i});
  for (const auto& t : kSorted2) add({t[0], t[1]});
  for (const auto& t : kSorted3) add({t[0], t[1], t[2]});
  for (const auto& t : kSorted4) add({t[0], t[1], t[2], t[3]});
  return lab;
}

void wrhead(int io) {
  const auto lab = inichar();
  // Copies n labels starting at from; the offsets and counts used below are the rank slices of the
  // moment vector.
  auto part = [&](int from, int n) { return std::vector<std::string>(lab.begin() + from, lab.begin() + from + n); };
  vq::write(io, "(/a)", std::string(" ") + std::string(79, '-'));
  vq::write(io, "(/a)", " Atomic moments are written in the following format :");
  vq::write(io, "(/' Cartesian Unabridged moments : ')");
  vq::write(io, "( '  1st : ',3a12)", part(1, 3));
  vq::write(io, "( '  2nd : ',6a12)", part(4, 6));
  vq::write(io, "( '  3rd : ',6a12,/,8x,4a12)", part(10, 10));
  vq::write(io, "( '  4th : ',6a12,/,8x,6a12,/,8x,3a12)", part(20, 15));
  vq::write(io, "(/' Spherical Tensor moments : ')");
  vq::write(io, "( '  l=1 : ',3a12)", sph_labels(1));
  vq::write(io, "( '  l=2 : ',5a12)", sph_labels(2));
  vq::write(io, "( '  l=3 : ',6a12,/,8x,a12)", sph_labels(3));
  vq::write(io, "( '  l=4 : ',6a12,/,8x,3a12)", sph_labels(4));
}

void prtmominfo(int io) {
  vq::write(io,
            "(' Integration of Cartesian Unabridged moments',            ' will be done ',/,2x,'in VQ Global "
            "Coordinate System',/,         ' Spherical Tensor moments will be calculated from',              ' "
            "Unabridged Cartesian',/,2x,'moments')");
  vq::write(io,
            "(' Cartesian Unabridged moments defined according to ',     'formula 7.1 in ref.1',/,2x,'and formula 7 "
            "in ref.3',/,           ' Cartesian Traceless moments defined according to ',             'formula 7.3 "
            "in ref.1',/,2x,'and formula 17 in ref.3',/,          ' Spherical Tensor moments defined according to ',"
            "                'section 2.1.2, Appendix B',/,2x,'and Appendix E in ref.2')");
  vq::write(io, "(a)", " References : ");
  vq::write(io, "(3x,a)", "[1] P. Coppens, X-ray Charge Densities and Chemical Bonding, chapter 7 (1997)");
  vq::write(io, "(3x,a)", "[2] A. J. Stone, The Theory of Intermolecular Forces (1996)");
  vq::write(io, "(3x,a)", "[3] A. D. Buckingham, Q. Rev. Chem. Soc. 13, 183-214 (1959)");
}

void wrcar(int io, const CartMoments& j) {
  const auto f = props::momconvfact(0);
  std::vector<double> v2, v3, v4;
  // Components are gathered in kSorted order, the order in which wrhead announces their labels.
  // The rank l factor is f[l - 1], and j itself stays in atomic units.
  for (const auto& t : kSorted2) v2.push_back(f[1] * at2(j.theta, t[0], t[1]));
  for (const auto& t : kSorted3) v3.push_back(f[2] * at3(j.omega, t[0], t[1], t[2]));
  for (const auto& t : kSorted4) v4.push_back(f[3] * at4(j.hex, t[0], t[1], t[2], t[3]));
  vq::write(io, "(/' Cartesian Unabridged Moments (',a,') :')", props::moment_unit_text("Debye-Angstrom^(l-1)"));
  vq::write(io, "('  1st : ',  3f12.7)", f[0] * j.mu[0], f[0] * j.mu[1], f[0] * j.mu[2]);
  vq::write(io, "('  2nd : ',  6f12.7)", v2);
  vq::write(io, "('  3rd : ',  6f12.7,/,8x,4f12.7)", v3);
  vq::write(io, "('  4th : ',  6f12.7,/,8x,6f12.7,/,8x,3f12.7)", v4);
}

// The printed sum matches its two parts only if dip, atom_part and charge_part come from the same
// calc1mom call.
void write1mom(int io, const FragmentMoments::Frame& fr) {
  const double f1 = props::momconvfact(0)[0];
  props::write_dipole(io, fr.dip);
  vq::write(io, "(/4x,a/)", "Total Dipole moment components : ");
  static constexpr const char* kAxis[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i)
    vq::write(io, "(4x,a,'=',f11.4,'  :  Sum(D',a,')=',f11.4,'  +  Sum(',             a,'*q)=',f11.4)", kAxis[i],
              f1 * fr.dip[std::size_t(i)], kAxis[i], f1 * fr.atom_part[std::size_t(i)], kAxis[i],
              f1 * fr.charge_part[std::size_t(i)]);
}

namespace {

const std::string kStarRule = std::string(" ") + std::string(79, '*');
const std::string kDashRule = std::string(" ") + std::string(79, '-');

void rank_header(int io, const char* word, int l) {
  vq::write(io, "(/' ***** Total ',a,' moment of selected fragment (',a,')',         ' *****')", word, rank_unit(l));
}

}  // namespace

// kind selects only the headings: 0 for unabridged, any other value for traceless. The tensors are
// written as they stand in t, so the caller must have removed the traces before asking for the
// traceless listing.
void prtcarmom(int io, const FragmentMoments& t, int kind) {
  static constexpr const char* kUnabridged[4] = {"FIRST", "SECOND", "THIRD", "FOURTH"};
  static constexpr const char* kTraceless[4] = {"DIPOLE", "QUADRUPOLE", "OCTUPOLE", "HEXADECAPOLE"};
  vq::write(io, "(/5a)", kStarRule);
  vq::write(io, "(/7x,'TOTAL CARTESIAN',a,'MOMENTS OF SELECTED FRAGMENT')",
            kind == 0 ? "  U-N-A-B-R-I-D-G-E-D  " : "  T-R-A-C-E-L-E-S-S  ");
  vq::write(io, "(/5a)", kStarRule);
  for (int l = 1; l <= 4; ++l) {
    rank_header(io, kind == 0 ? kUnabridged[l - 1] : kTraceless[l - 1], l);
    for (int f = 0; f < 2; ++f) {
      vq::write(io, f == 0 ? "(/' VQ Global Coordinate System :'/)" : "(/' Gaussian9x-like Coordinate System :'/)");
      const auto& fr = t.frame[std::size_t(f)];
      if (l == 1) write1mom(io, fr);
      if (l == 2) props::write2mom(io, fr.quad);
      if (l == 3) props::write3mom(io, fr.oct);
      if (l == 4) props::write4mom(io, fr.hex);
    }
    vq::write(io, "(/5a)", kDashRule);
  }
}

// Derives the components from the Cartesian totals of both frames at each call, so t must already
// hold traceless tensors. Unit factors are applied to the returned copy and t is unchanged.
void totspher(int io, const FragmentMoments& t) {
  static constexpr const char* kWord[4] = {"DIPOLE", "QUADRUPOLE", "OCTUPOLE", "HEXADECAPOLE"};
  const auto f = props::momconvfact(0);
  vq::write(io, "(/5a)", kStarRule);
  vq::write(io, "(/12x,'TOTAL SPHERICAL TENSOR MOMENTS OF SELECTED FRAGMENT')");
  vq::write(io, "(/5a)", kStarRule);
  for (int l = 1; l <= 4; ++l) {
    rank_header(io, kWord[l - 1], l);
    vq::write(io, "(/3x,6a12  ,/,3x,3a12)", sph_labels(l));
    for (int fr = 0; fr < 2; ++fr) {
      vq::write(io, fr == 0 ? "(/' VQ Global Coordinate System :'/)" : "(/' Gaussian9x-like Coordinate System :'/)");
      std::vector<double> v = spherical(t.frame[std::size_t(fr)], l);
      for (double& x : v) x *= f[std::size_t(l - 1)];
      vq::write(io, "(3x,6f12.4,/,3x,3f12.4)", v);
    }
    vq::write(io, "(/5a)", kDashRule);
  }
}

// The right-handed cross product a x b: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). mattran relies on
// this sign to detect a left-handed set.
std::array<double, 3> vmult(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Mat3 dotproduct(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  // With column storage, c(i, j) sums a(i, k) b(k, j), so applying the result to a vector applies
  // b first and then a.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[std::size_t(i + 3 * j)] += a[std::size_t(i + 3 * k)] * b[std::size_t(k + 3 * j)];
  return c;
}

Mat3 transp(const Mat3& a) {
  // density::transpose works in place, so it gets a copy and the argument is preserved.
  Mat3 b = a;
  density::transpose(b);
  return b;
}

double qtrace(const Mat3& a) { return a[0] + a[4] + a[8]; }

void otrace(int, int, int& k) { k = 0; }
void htrace(int, int, int& k) { k = 0; }

}  // namespace vq::integ
