// The point evaluator of the topology program.
#include "topology/evaluator.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "density/misc.hpp"
#include "density/rho.hpp"
#include "properties/eval/elpot.hpp"
#include "topology/crystal.hpp"
#include "topology/grid.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// a0^(3+k), e/A^(3+k) -> e/bohr^(3+k), k = 0..4.
constexpr std::array<double, 5> kToAu = {0.14818474347690475, 0.07841599489687913, 0.041495960457128535,
                                         0.02195871819931606, 0.011620054088280306};
constexpr std::array<int, 5> kBlockSize = {1, 4, 10, 20, 35};

struct Entry {
  int a, b, c;
};

std::vector<Entry> make_layout(int order) {
  std::vector<Entry> l;
  for (int a = order; a >= 0; --a)
    for (int b = order - a; b >= 0; --b)
      for (int c = order - a - b; c >= 0; --c) l.push_back({a, b, c});
  return l;
}

const std::vector<Entry>& layout(int order) {
  static const std::array<std::vector<Entry>, 5> all = {make_layout(0), make_layout(1), make_layout(2),
                                                        make_layout(3), make_layout(4)};
  return all[std::size_t(order)];
}

// The atom-density property code of a first or second derivative.
int derivative_code(int a, int b, int c) {
  if (a + b + c == 1) return a == 1 ? 5 : b == 1 ? 6 : 7;
  if (a == 2) return 9;
  if (b == 2) return 10;
  if (c == 2) return 11;
  if (c == 0) return 12;
  return b == 0 ? 13 : 14;
}

// Central differences of f(-3..3) (f[s + 3]) with step h.
double difference(int q, const std::array<double, 7>& f, double h) {
  auto F = [&](int s) { return f[std::size_t(s + 3)]; };
  switch (q) {
    case 2: return (16.0 * F(1) - F(2) - 30.0 * F(0) + 16.0 * F(-1) - F(-2)) / (12.0 * h * h);
    case 3: return (8.0 * F(2) - F(3) - 13.0 * F(1) + 13.0 * F(-1) - 8.0 * F(-2) + F(-3)) / (8.0 * h * h * h);
    case 4:
      return (12.0 * F(2) - F(3) - 39.0 * F(1) + 56.0 * F(0) - 39.0 * F(-1) + 12.0 * F(-2) - F(-3)) /
             (6.0 * h * h * h * h);
    default: return (8.0 * F(1) - F(2) - 8.0 * F(-1) + F(-2)) / (12.0 * h);
  }
}

double distance_between(const Vec3& a, const Vec3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The sum of one property over a list of atoms at p (Angstrom).
double atom_sum(density::Model& m, const std::vector<int>& atoms, const Vec3& p, int code) {
  double s = 0.0;
  for (const int j : atoms) {
    double r = 0.0;
    s += density::rhoj(m, j, p[0] - m.atoms.xa(j), p[1] - m.atoms.ya(j), p[2] - m.atoms.za(j), m.atoms.iz(j), code, r);
  }
  return s;
}

// The masked atoms of the model, in order.
std::vector<int> masked(const density::Model& m) {
  std::vector<int> list;
  for (int j = 1; j <= m.atoms.natoms; ++j)
    if (m.atoms.jmask(j) != 0) list.push_back(j);
  return list;
}

// Value, gradient and (nder 2) second derivatives summed over the listed
// atoms at p (Angstrom), in the Derivs10 order of the atom routine.
density::Derivs10 derivative_sums(density::Model& m, const std::vector<int>& atoms, const Vec3& p, int nder) {
  density::Derivs10 s{}, a{};
  for (const int j : atoms) {
    density::rhoj_derivs(m, j, p[0] - m.atoms.xa(j), p[1] - m.atoms.ya(j), p[2] - m.atoms.za(j), m.atoms.iz(j), nder, a);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] += a[k];
  }
  return s;
}

// Position in a Derivs10 of a first or second derivative: value, x, y, z,
// xx, yy, zz, xy, xz, yz.
std::size_t derivs10_slot(int a, int b, int c) {
  static constexpr std::size_t kSlot[] = {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 7, 8, 9};
  return a + b + c == 0 ? 0 : kSlot[std::size_t(derivative_code(a, b, c))];
}

// The density and its derivatives at p (Angstrom) over the listed atoms, in
// e/A^(3+k), into the block layout of `order`.  Orders 3 and 4 difference
// the second derivatives at p moved by -2h..2h along each axis; every sum is
// formed once.
void density_block(density::Model& m, double h, const std::vector<int>& atoms, const Vec3& p, int order,
                   double* out) {
  const std::vector<Entry>& l = layout(order);
  if (order == 0) {
    out[0] = atom_sum(m, atoms, p, 3) * kToAu[0];
    return;
  }
  const density::Derivs10 at_p = derivative_sums(m, atoms, p, std::min(order, 2));
  // Sums at p + s h along an axis: moved[axis][s + 2], s = -2..2 (s = 0 is p).
  std::array<std::array<density::Derivs10, 5>, 3> moved{};
  std::array<std::array<bool, 5>, 3> have{};
  auto second = [&](int axis, std::size_t slot, int s) -> double {
    if (s == 0) return at_p[slot];
    if (!have[std::size_t(axis)][std::size_t(s + 2)]) {
      Vec3 q = p;
      q[std::size_t(axis)] += s * h;
      moved[std::size_t(axis)][std::size_t(s + 2)] = derivative_sums(m, atoms, q, 2);
      have[std::size_t(axis)][std::size_t(s + 2)] = true;
    }
    return moved[std::size_t(axis)][std::size_t(s + 2)][slot];
  };
  for (std::size_t k = 0; k < l.size(); ++k) {
    const Entry e = l[k];
    const int total = e.a + e.b + e.c;
    double value = 0.0;
    if (total <= 2) {
      value = at_p[derivs10_slot(e.a, e.b, e.c)];
    } else {
      // Third: d/dx of the rest along the first axis present; fourth: d2/dx2
      // along the first axis present at least twice.
      int n[3] = {e.a, e.b, e.c};
      int axis = 0;
      const int need = total == 3 ? 1 : 2;
      while (n[axis] < need) ++axis;
      n[axis] -= need;
      const std::size_t slot = derivs10_slot(n[0], n[1], n[2]);
      std::array<double, 7> f{};
      for (int s = -2; s <= 2; ++s)
        if (s != 0 || total == 4) f[std::size_t(s + 3)] = second(axis, slot, s);
      value = difference(need, f, h);
    }
    out[k] = value * kToAu[std::size_t(total)];
  }
}

double distance(const density::Model& m, int j, const Vec3& p) {
  const double dx = p[0] - m.atoms.xa(j), dy = p[1] - m.atoms.ya(j), dz = p[2] - m.atoms.za(j);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// e.atoms: the atoms within dmax of p (Angstrom), ascending, marked in the
// model's mask.
void cutoff_atoms(density::Model& m, double dmax, const Vec3& p, PointEval& e) {
  e.atoms.clear();
  const bool anchored = e.follow && !e.near.empty() && distance_between(e.anchor, p) <= PointEval::kMargin;
  if (anchored) {
    for (const int j : e.near) {
      const bool in = distance(m, j, p) < dmax;
      m.atoms.jmask(j) = in ? 1 : 0;
      if (in) e.atoms.push_back(j);
    }
    return;
  }
  if (e.follow) {
    e.anchor = p;
    e.near.clear();
  }
  for (int j = 1; j <= m.atoms.natoms; ++j) {
    const double d = distance(m, j, p);
    const bool in = d < dmax;
    m.atoms.jmask(j) = in ? 1 : 0;
    if (in) e.atoms.push_back(j);
    if (e.follow && d < dmax + 2.0 * PointEval::kMargin) e.near.push_back(j);
  }
  // A point with no atom near it gets no anchor: the next point tests every atom again.
}

void debug_point(int io, int i, int first, const Vec3& given, const Vec3& frac, const Vec3& reduced, const Vec3& p) {
  vq::write(io, "(' DBG',/,' DBG  Point=',i4,3x,'ivs=',i5)", i, first);
  vq::write(io, "(' DBG   xyz ',a,' = ',3f12.4)", std::string(" before fra"), given);
  vq::write(io, "(' DBG   xyz ',a,' = ',3f12.4)", std::string("  after fra"), frac);
  vq::write(io, "(' DBG   xyz ',a,' = ',3f12.4)", std::string("reduced fra"), reduced);
  vq::write(io, "(' DBG   xyz ',a,' = ',3f12.4)", std::string("  car (Ang)"), p);
}

// The low-order lines of the debug output, values back in e/A^n: the value,
// then the gradient and the diagonal second derivatives (the caller writes
// the mixed ones).
void debug_values(int io, const double* out, int order, const char* unit0, const char* unit1, const char* unit2,
                  const std::array<double, 3>& factor) {
  const int s = block_size(order) - 1;
  vq::write(io, std::string("(' DBG   ") + unit0 + "', f15.4)", out[s] / factor[0]);
  if (order >= 1) {
    const Vec3 g{out[block_slot(order, 1, 0, 0)] / factor[1], out[block_slot(order, 0, 1, 0)] / factor[1],
                 out[block_slot(order, 0, 0, 1)] / factor[1]};
    vq::write(io, std::string("(' DBG   ") + unit1 + "',3f15.4)", g);
  }
  if (order == 2) {
    const Vec3 d{out[0] / factor[2], out[4] / factor[2], out[7] / factor[2]};
    vq::write(io, std::string("(' DBG   ") + unit2 + "',3f15.4)", d);
  }
}

}  // namespace

int block_size(int order) { return kBlockSize.at(std::size_t(order)); }

int block_slot(int order, int a, int b, int c) {
  // slot[order][a][b][c], -1 where the block holds no such derivative.
  static const auto slots = [] {
    std::array<std::array<std::array<std::array<int, 5>, 5>, 5>, 5> t{};
    for (auto& o : t)
      for (auto& x : o)
        for (auto& y : x) y.fill(-1);
    for (int n = 0; n <= 4; ++n) {
      const std::vector<Entry>& l = layout(n);
      for (std::size_t k = 0; k < l.size(); ++k)
        t[std::size_t(n)][std::size_t(l[k].a)][std::size_t(l[k].b)][std::size_t(l[k].c)] = int(k);
    }
    return t;
  }();
  if (order >= 0 && order <= 4 && a >= 0 && b >= 0 && c >= 0 && a + b + c <= order)
    return slots[std::size_t(order)][std::size_t(a)][std::size_t(b)][std::size_t(c)];
  throw vq::Error("block_slot: no derivative (" + std::to_string(a) + "," + std::to_string(b) + "," +
                  std::to_string(c) + ") in a block of order " + std::to_string(order));
}

double xyzrho(Vqbas& v, double x, double y, double z, int code) {
  return atom_sum(v.model, masked(v.model), {x, y, z}, code);
}

double gradrho(Vqbas& v, int q, double x, double y, double z, int dir, int code) {
  if (q < 1 || q > 4) q = 1;
  const double h = v.par.deltax;
  const std::vector<int> atoms = masked(v.model);
  std::array<double, 7> f{};
  const int reach = q <= 2 ? 2 : 3;
  for (int s = -reach; s <= reach; ++s) {
    if (s == 0 && (q == 1 || q == 3)) continue;
    Vec3 p{x, y, z};
    if (dir >= 1 && dir <= 3) p[std::size_t(dir - 1)] += s * h;
    f[std::size_t(s + 3)] = atom_sum(v.model, atoms, p, code);
  }
  return difference(q, f, h);
}

void echgravq(Vqbas& v, std::span<double> values, std::span<const Vec3> points) {
  PointEval e(v.model);
  echgravq(v, e, values, points);
  v.evaluations += e.evaluations;
}

void echgravq(Vqbas& v, PointEval& state, std::span<double> values, std::span<const Vec3> points) {
  density::Model& m = *state.model;
  const int n = v.dergr;
  const int io = kListing;
  const bool debug = v.par.debug != 0;
  if (debug) {
    vq::write(io, "(/' DBG EchgraVQ: ider=',i3,'  npoints=',i6,' lusegrd=',l2)", n, int(points.size()),
              v.lusegrd != 0);
  }
  if (n < 0 || n > 4) erra(0, "ECHGRAVQ", vq::ff::format("(a,i4)", "INVALID REQUESTED DERIVATIVE ORDER = ", n));
  const bool esp = v.par.lesp != 0;
  const bool grid = !esp && v.lusegrd != 0;
  if (esp && n > 2) erra(0, "ECHGRAVQ", vq::ff::format("(a,i4)", "UNSUPPORTED DERIVATIVE OF ESP = ", n));
  if (grid && n > 2) erra(0, "ECHGRAVQ", vq::ff::format("('DERIVATIVE OF ORDER ',i1,' IS NOT AVAILABLE ON THE GRID')", n));
  if (!esp && !grid && n >= 3 && !(v.par.deltax > 0.0))
    erra(0, "ECHGRAVQ", "THIRD AND FOURTH DERIVATIVES NEED A POSITIVE DIFFERENTIATION STEP (MPAR)");
  const int size = block_size(n);
  if (values.size() < points.size() * std::size_t(size))
    throw vq::Error("echgravq: room for " + std::to_string(values.size()) + " values, " +
                    std::to_string(points.size() * std::size_t(size)) + " needed");

  state.evaluations += long(points.size());
  std::vector<int>& atoms = state.atoms;
  for (std::size_t i = 0; i < points.size(); ++i) {
    double* out = values.data() + i * std::size_t(size);
    const Vec3 frac = tofra(v.crystal, points[i]);
    // Into [0, 1): -1.0 and 1.0 both become 0.0.
    Vec3 reduced = frac;
    for (double& u : reduced) {
      if (u < 0.0) u += std::abs(std::trunc(u)) + 1.0;
      if (u >= 1.0) u -= std::trunc(u);
    }
    Vec3 p{};
    density::rabs(m.cell, reduced[0], reduced[1], reduced[2], p[0], p[1], p[2]);
    if (debug) debug_point(io, int(i) + 1, int(i) * size + 1, points[i], frac, reduced, p);

    if (esp) {
      props::Pfg e{};
      props::exactpfg(m, p, n + 1, e);
      out[size - 1] = kBohr * e[0];
      if (n >= 1) {
        out[block_slot(n, 1, 0, 0)] = -kBohr * kBohr * e[1];
        out[block_slot(n, 0, 1, 0)] = -kBohr * kBohr * e[2];
        out[block_slot(n, 0, 0, 1)] = -kBohr * kBohr * e[3];
      }
      if (n == 2) {
        // Field gradient order xx, xy, xz, yy, yz, zz; the block's xx, xy, xz, yy, yz, zz slots.
        static constexpr int kSlots[6] = {0, 1, 2, 4, 5, 7};
        for (int k = 0; k < 6; ++k) out[kSlots[k]] = -kBohr * kBohr * kBohr * e[std::size_t(4 + k)];
      }
      if (debug) {
        if (n == 2) {
          vq::write(io, "(a,4f12.4)", std::string(" DBG   ElPar = "), e[0], e[1], e[2], e[3]);
          vq::write(io, "(a,6f12.4)", std::string(" DBG   ElPar = "), e[4], e[5], e[6], e[7], e[8], e[9]);
        }
        debug_values(io, out, n, "esp           (e/Ang  ) = ", "dx,dy,dz      (e/Ang^2) = ",
                     "dx2,dy2,dz2   (e/Ang^3) = ", {kBohr, kBohr * kBohr, kBohr * kBohr * kBohr});
        if (n == 2) {
          const double f3 = kBohr * kBohr * kBohr;
          vq::write(io, "(' DBG   dxdy,dxdz,dydz(e/Ang^3) = ',3f15.4)", out[1] / f3, out[2] / f3, out[5] / f3);
        }
      }
      continue;
    }
    if (grid) {
      std::array<double, 10> r{};
      grid_rho(v, {p[0] / kBohr, p[1] / kBohr, p[2] / kBohr}, n, r);
      out[size - 1] = r[0];
      if (n >= 1) {
        out[block_slot(n, 1, 0, 0)] = r[1];
        out[block_slot(n, 0, 1, 0)] = r[2];
        out[block_slot(n, 0, 0, 1)] = r[3];
      }
      if (n == 2) {
        out[0] = r[4];
        out[4] = r[5];
        out[7] = r[6];
        out[1] = r[7];
        out[2] = r[8];
        out[5] = r[9];
      }
      continue;
    }

    // The model density: the atoms within dmax of the point.
    cutoff_atoms(m, v.par.dmax, p, state);
    density_block(m, v.par.deltax, atoms, p, n, out);
    if (debug && n <= 2) {
      debug_values(io, out, n, "density       (e/Ang^3) = ", "dx,dy,dz      (e/Ang^4) = ",
                   "dx2,dy2,dz2   (e/Ang^5) = ", {kToAu[0], kToAu[1], kToAu[2]});
      if (n == 2)
        vq::write(io, "(' DBG   dxdy,dxdz,dydz(e/Ang^5) = ',3f15.4)", out[1] / kToAu[2], out[2] / kToAu[2],
                  out[5] / kToAu[2]);
    }
  }
}

}  // namespace vq::topology
