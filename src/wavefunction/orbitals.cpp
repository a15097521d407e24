// The density of a molecular wavefunction at a point.
#include "wavefunction/orbitals.hpp"

#include <cmath>
#include <map>

#include "common/error.hpp"
#include "common/fortran_format.hpp"

namespace vq::wave {

namespace {

// x^k for a small non-negative integer power; a power of 0 gives 1 without
// looking at x.
double ipow(double x, int k) {
  double v = 1.0;
  for (int i = 0; i < k; ++i) v *= x;
  return v;
}

// The angular factor of every primitive of type code `code` in the block
// [first, last) times its radial exponential.
template <class Angular>
void block(OrbitalStore& s, int first, int last, Angular ang) {
  // The exponentials in pair_exp must already belong to the current point. An empty range, first
  // equal to last, leaves chi untouched.
  for (int i = first; i < last; ++i) {
    const auto c = std::size_t(s.ict[std::size_t(i)]);
    s.chi[std::size_t(i)] = ang(s.dx[c], s.dy[c], s.dz[c]) * s.pair_exp[std::size_t(s.radial_of[std::size_t(i)])];
  }
}

// Beyond this exponent a Gaussian adds less than 1e-26 of its coefficient:
// nothing a double sum of orbital values can hold beside the values that
// matter.
constexpr double negligible_exponent = 60.0;

// Fills chi in three steps: one exponential for each distinct centre and exponent, then the
// angular factor type by type, then the list of non-zero values. It reads dx, dy, dz and r2, so
// rloc must have run for the point first.
void achi_gaussian(OrbitalStore& s) {
  for (std::size_t u = 0; u < s.pair_exp.size(); ++u) {
    // For a Gaussian store r2 is the squared distance. An exponent of 2 at distance 6 gives t =
    // 72, which is above the limit, so the exponential becomes exactly 0.
    const double t = s.pair_exponent[u] * s.r2[std::size_t(s.pair_centre[u])];
    s.pair_exp[u] = t > negligible_exponent ? 0.0 : std::exp(-t);
  }
  const auto& t = s.itp;
  // Type codes count from 1 and t holds the block boundaries, so code 5 covers the primitives from
  // t[4] up to but not including t[5]. This works only because make_store has put the primitives
  // in type order.
  auto range = [&](int code, auto ang) { block(s, t[std::size_t(code - 1)], t[std::size_t(code)], ang); };
  range(1, [](double, double, double) { return 1.0; });
  range(2, [](double x, double, double) { return x; });
  range(3, [](double, double y, double) { return y; });
  range(4, [](double, double, double z) { return z; });
  range(5, [](double x, double, double) { return x * x; });
  range(6, [](double, double y, double) { return y * y; });
  range(7, [](double, double, double z) { return z * z; });
  range(8, [](double x, double y, double) { return x * y; });
  range(9, [](double x, double, double z) { return x * z; });
  range(10, [](double, double y, double z) { return y * z; });
  range(11, [](double x, double, double) { return x * x * x; });
  range(12, [](double, double y, double) { return y * y * y; });
  range(13, [](double, double, double z) { return z * z * z; });
  range(14, [](double x, double y, double) { return x * x * y; });
  range(15, [](double x, double, double z) { return x * x * z; });
  range(16, [](double, double y, double z) { return y * y * z; });
  range(17, [](double x, double y, double) { return x * y * y; });
  range(18, [](double x, double, double z) { return x * z * z; });
  range(19, [](double, double y, double z) { return y * z * z; });
  range(20, [](double x, double y, double z) { return x * y * z; });
  // A value is exactly 0 when its exponential was cut off or its angular factor vanishes, as for x
  // on the plane through the centre. Later sums run over live alone, so it has to be rebuilt
  // whenever chi changes.
  s.live.clear();
  for (std::size_t i = 0; i < s.chi.size(); ++i) {
    if (s.chi[i] != 0.0) s.live.push_back(int(i));
  }
}

// The values of the occupied orbitals, primitive by primitive over the
// primitives that are not negligible here.
void occupied_values(OrbitalStore& s) {
  const std::size_t m = s.occupied.size();
  std::fill(s.psi_occ.begin(), s.psi_occ.end(), 0.0);
  // Row i of cop holds the coefficients of primitive i in all m occupied orbitals side by side, so
  // the inner loop walks contiguous memory and one chi value updates every orbital.
  double* const psi = s.psi_occ.data();
  for (const int i : s.live) {
    const double c = s.chi[std::size_t(i)];
    const double* row = s.cop.data() + std::size_t(i) * m;
    for (std::size_t k = 0; k < m; ++k) psi[k] += c * row[k];
  }
}

// In a Slater store r2 holds the plain distance, not its square, so it serves both the exponential
// and the power of r. The live list is not filled here; orbital_value goes through each orbital's
// own pairs instead.
void achi_slater(OrbitalStore& s) {
  for (std::size_t i = 0; i < s.sto.size(); ++i) {
    const SlaterFunction& f = s.sto[i];
    const auto c = std::size_t(f.centre - 1);
    const double r = s.r2[c];
    s.chi[i] = f.n * std::exp(-f.zeta * r) * ipow(s.dx[c], f.kx) * ipow(s.dy[c], f.ky) * ipow(s.dz[c], f.kz) *
               ipow(r, f.kr);
  }
}

// psi of orbital k (0-based) from the basis values.
double orbital_value(const OrbitalStore& s, std::size_t k) {
  double v = 0.0;
  if (s.lgto) {
    const double* c = s.coo.data() + k * s.exx.size();
    for (const int i : s.live) v += c[i] * s.chi[std::size_t(i)];
  } else {
    // The function numbers j in the pairs count from 1, while chi counts from 0.
    for (const auto& [j, cf] : s.pairs[k]) v += cf * s.chi[std::size_t(j - 1)];
  }
  return v;
}

// Turns a 1-based orbital number into an index and throws if it is out of range; code serves only
// the message.
std::size_t orbital_index(const OrbitalStore& s, int number, int code) {
  if (number < 1 || number > s.nmo())
    throw Error(ff::format("(a,i0,a,i0,a,i0)", "property code ", code, " asks for orbital ", number,
                           " of a wavefunction with NMO = ", s.nmo()));
  return std::size_t(number - 1);
}

}  // namespace

// Builds everything that does not depend on the point and sizes the work arrays that rloc, achi
// and prop overwrite on each evaluation. One store therefore holds the state of one point at a
// time.
OrbitalStore make_store(const Wavefunction& w) {
  OrbitalStore s;
  s.lgto = w.form == WfnForm::gaussian;
  s.file = w.file;
  s.centres = w.centres;
  const std::size_t nmo = w.orbitals.size();
  for (const Orbital& o : w.orbitals) {
    s.po.push_back(o.occupation);
    s.eorb.push_back(o.energy);
  }
  if (s.lgto) {
    const TypeBlocks b = regroup_by_type(w);
    s.itp = b.itp;
    const std::size_t n = b.order.size();
    std::map<std::pair<int, double>, int> pair_number;
    for (const int i : b.order) {
      const Primitive& q = w.prims[std::size_t(i)];
      s.exx.push_back(q.exponent);
      s.ict.push_back(q.centre - 1);
      // Primitives with the same centre and exactly equal exponent share one number. An s and
      // three p functions of one shell thus need one exponential instead of four, and radial_of
      // leads each back to it.
      const auto [it, added] = pair_number.try_emplace({q.centre - 1, q.exponent}, int(s.pair_centre.size()));
      if (added) {
        s.pair_centre.push_back(q.centre - 1);
        s.pair_exponent.push_back(q.exponent);
      }
      s.radial_of.push_back(it->second);
    }
    s.coo.resize(nmo * n);
    for (std::size_t k = 0; k < nmo; ++k) {
      // b.order[i] is the original index of the primitive now in place i. The coefficients must
      // follow the same reordering as exx, ict and radial_of.
      for (std::size_t i = 0; i < n; ++i) s.coo[k * n + i] = w.orbitals[k].coef[std::size_t(b.order[i])];
    }
    s.pair_exp.resize(s.pair_centre.size());
    for (std::size_t k = 0; k < nmo; ++k) {
      if (s.po[k] != 0.0) s.occupied.push_back(int(k));
    }
    const std::size_t m = s.occupied.size();
    // The occupied part of coo transposed: coo runs orbital by orbital, cop primitive by
    // primitive, as occupied_values reads it.
    s.cop.resize(n * m);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t q = 0; q < m; ++q) s.cop[i * m + q] = s.coo[std::size_t(s.occupied[q]) * n + i];
    }
    s.psi_occ.resize(m);
  } else {
    s.sto = w.sto;
    for (const Orbital& o : w.orbitals) s.pairs.push_back(o.pairs);
  }
  const auto nc = std::size_t(s.ncent());
  s.dx.resize(nc);
  s.dy.resize(nc);
  s.dz.resize(nc);
  s.r2.resize(nc);
  s.rho1.resize(nc);
  s.chi.resize(std::size_t(s.nprims()));
  s.psi.resize(nmo);
  return s;
}

// Must be called for a point before achi or prop, which take the position only from the arrays set
// here.
void rloc(OrbitalStore& s, const Vec3& p) {
  for (std::size_t c = 0; c < s.centres.size(); ++c) {
    const Centre& a = s.centres[c];
    s.dx[c] = p[0] - a.x;
    s.dy[c] = p[1] - a.y;
    s.dz[c] = p[2] - a.z;
    const double d2 = s.dx[c] * s.dx[c] + s.dy[c] * s.dy[c] + s.dz[c] * s.dz[c];
    s.r2[c] = s.lgto ? d2 : std::sqrt(d2);
  }
}

void achi(OrbitalStore& s) {
  if (s.lgto) {
    achi_gaussian(s);
  } else {
    achi_slater(s);
  }
}

// The code picks the result: -k gives the value of orbital k, 10 + k its occupation times its
// square (13 means orbital 3), 1 to 10 the total density, and 0 a one-centre quantity for centre
// n. The single-orbital codes update just one entry of psi; the others keep what an earlier call
// left.
double prop(OrbitalStore& s, int code, int n) {
  achi(s);
  s.rho = 0.0;
  if (code <= -1) {
    const std::size_t k = orbital_index(s, -code, code);
    s.psi[k] = orbital_value(s, k);
    s.rho = s.psi[k];
  } else if (code >= 11) {
    const std::size_t k = orbital_index(s, code - 10, code);
    s.psi[k] = orbital_value(s, k);
    s.rho = s.po[k] * s.psi[k] * s.psi[k];
  } else {
    // Orbitals without occupation add nothing to the density.
    if (s.lgto) {
      occupied_values(s);
      // occupied_values works in the compact numbering of the occupied list, so its results are
      // scattered back to full orbital numbers, with zeros for the rest.
      std::fill(s.psi.begin(), s.psi.end(), 0.0);
      for (std::size_t m = 0; m < s.occupied.size(); ++m) s.psi[std::size_t(s.occupied[m])] = s.psi_occ[m];
    } else {
      for (std::size_t k = 0; k < s.po.size(); ++k) s.psi[k] = s.po[k] == 0.0 ? 0.0 : orbital_value(s, k);
    }
    for (std::size_t k = 0; k < s.po.size(); ++k) s.rho += s.po[k] * s.psi[k] * s.psi[k];
  }
  // Code 0 goes on from here with the total density already in rho, which the final formula needs.
  if (code != 0) return s.rho;

  if (!s.lgto) throw Error("property code 0 (one-centre density) needs a Gaussian-type wavefunction");
  if (n < 1 || n > s.ncent())
    throw Error(ff::format("(a,i0,a,i0)", "property code 0 asks for centre ", n, " of a wavefunction with NCENT = ",
                           s.ncent()));
  // rho1(c): the density of the products of two primitives of centre c, the
  // sum over orbitals of po (sum over the primitives of c of coo chi)^2.
  const std::size_t np = s.exx.size();
  std::fill(s.rho1.begin(), s.rho1.end(), 0.0);
  std::vector<double> part(s.rho1.size());
  for (std::size_t k = 0; k < s.po.size(); ++k) {
    if (s.po[k] == 0.0) continue;
    std::fill(part.begin(), part.end(), 0.0);
    const double* c = s.coo.data() + k * np;
    // Sums each orbital's contributions separately by centre before squaring, so products of
    // primitives on two different centres never enter rho1.
    for (const int i : s.live) part[std::size_t(s.ict[std::size_t(i)])] += c[i] * s.chi[std::size_t(i)];
    for (std::size_t a = 0; a < part.size(); ++a) s.rho1[a] += s.po[k] * part[a] * part[a];
  }
  // The total density is shared out in proportion to rho1, and the centre's own part is then
  // subtracted. With rho = 0.5, own = 0.3 and sum = 0.4 the result is 0.375 - 0.3 = 0.075; it can
  // also be negative.
  double sum = 0.0;
  for (const double v : s.rho1) sum += v;
  const double own = s.rho1[std::size_t(n - 1)];
  // Where no centre holds density the share is 0.
  s.rho = sum == 0.0 ? 0.0 : s.rho * own / sum - own;
  return s.rho;
}

}  // namespace vq::wave
