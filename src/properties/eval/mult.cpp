// Interaction tensors and moment-based electrostatics.
//
// A symmetric tensor of rank k depends only on how many of its indices are
// x, y and z; sums over all index tuples become sums over those counts
// weighted by the multinomial k!/(nx! ny! nz!).  The k-th derivative of 1/R
// for the counts (nx, ny, nz) is (Hobson's formula; e.g. Applequist,
// J. Phys. A 22, 4303 (1989))
//   sum over pairs p = (px, py, pz), m = px + py + pz, of
//   (-1)^(k-m) (2k-2m-1)!! R^-(2k-2m+1) prod_a n_a!/((n_a-2p_a)! p_a! 2^p_a) R_a^(n_a-2p_a).
#include "properties/eval/mult.hpp"

#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/misc.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/multmom.hpp"

namespace vq::props {

namespace {

// Evaluates electrostatics from traceless atomic moments through derivatives of 1/R. intertens
// tabulates the derivatives by index counts; multpfg contracts one atom's moments with them to get
// potential, field and field gradient at a point, and eesij contracts the moments of two atoms
// into energy terms. smartpfg walks the active atoms and picks, atom by atom, between multpfg and
// the exact density routines; it reads moments that calccartmom must have stored in the model
// beforehand. copyatmom and storeatmom carry one atom's moments between that storage and
// CartMoments.
constexpr double kFact[9] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320};
// (2j - 1)!! for j = 0..8.
constexpr double kDoubleFact[9] = {1, 1, 3, 15, 105, 945, 10395, 135135, 2027025};

struct Counts {
  int n[3];
};

// The count triples of rank k.
template <class F>
void for_counts(int k, F f) {
  // Visits (k+1)(k+2)/2 triples, 15 for rank 4, instead of 3^k index tuples. Rank 0 yields the
  // single triple (0,0,0), so a charge passes through the same loops as the higher moments.
  for (int nx = k; nx >= 0; --nx)
    for (int ny = k - nx; ny >= 0; --ny) f(Counts{{nx, ny, k - nx - ny}});
}

// Counts the index orderings that share one element: (2,1,0) gives 6/(2*1*1) = 3, for xxy, xyx and
// yxx. Without this weight a sum over counts would underweight the mixed elements.
double multinomial(const Counts& c) { return kFact[c.n[0] + c.n[1] + c.n[2]] / (kFact[c.n[0]] * kFact[c.n[1]] * kFact[c.n[2]]); }

// The element of moment rank k whose indices have the counts c.
double moment(const CartMoments& m, int k, const Counts& c) {
  // idx has four slots, so k must not exceed 4; the callers clamp their order to 0..4. Counts
  // (1,0,2) become the indices 0, 2, 2 and select the xzz element of omega.
  int idx[4] = {0, 0, 0, 0}, p = 0;
  for (int a = 0; a < 3; ++a)
    for (int r = 0; r < c.n[a]; ++r) idx[p++] = a;
  switch (k) {
    case 0: return m.q;
    case 1: return m.mu[std::size_t(idx[0])];
    case 2: return at2(m.theta, idx[0], idx[1]);
    case 3: return at3(m.omega, idx[0], idx[1], idx[2]);
    default: return at4(m.hex, idx[0], idx[1], idx[2], idx[3]);
  }
}

// c_k = (-1)^k / (2k-1)!!
double ck(int k) { return (k % 2 == 0 ? 1.0 : -1.0) / kDoubleFact[k]; }

}  // namespace

void intertens(const Point3& r, double r2, int n, InterTens& t) {
  // The whole table is cleared because t may be reused: counts beyond the requested order then
  // read as zero instead of values from an earlier separation.
  for (auto& a : t.t_)
    for (auto& b : a) b.fill(0.0);
  const int top = std::min(n, kMaxTensorOrder);
  t.order_ = std::max(top, 0);
  // r2 must be the squared length of r and greater than zero; coincident points make rinv infinite
  // and spoil every order.
  const double rinv = 1.0 / std::sqrt(r2);
  t.t_[0][0][0] = rinv;
  if (n >= 1) {
    // R^-(2j+1), j = 0..8.
    double rp[kMaxTensorOrder + 1];
    rp[0] = rinv;
    for (int j = 1; j <= kMaxTensorOrder; ++j) rp[j] = rp[j - 1] * rinv * rinv;
    // R_a^e for e = 0..8.
    double pw[3][kMaxTensorOrder + 1];
    for (int a = 0; a < 3; ++a) {
      pw[a][0] = 1.0;
      for (int e = 1; e <= kMaxTensorOrder; ++e) pw[a][e] = pw[a][e - 1] * r[std::size_t(a)];
    }
    // Ways to choose pa pairs among na equal indices: na = 4, pa = 1 gives 24/(2*1*2) = 6.
    auto pair_factor = [](int na, int pa) { return kFact[na] / (kFact[na - 2 * pa] * kFact[pa] * double(1 << pa)); };
    for (int k = 1; k <= top; ++k)
      for_counts(k, [&](const Counts& c) {
        double s = 0.0;
        // For the xx element, px = 0 contributes 3x^2/R^5 and px = 1 contributes -1/R^3, which
        // together are the second x derivative of 1/R.
        for (int px = 0; 2 * px <= c.n[0]; ++px)
          for (int py = 0; 2 * py <= c.n[1]; ++py)
            for (int pz = 0; 2 * pz <= c.n[2]; ++pz) {
              const int m = px + py + pz;
              const double sign = (k - m) % 2 == 0 ? 1.0 : -1.0;
              s += sign * kDoubleFact[k - m] * rp[k - m] * pair_factor(c.n[0], px) * pair_factor(c.n[1], py) *
                   pair_factor(c.n[2], pz) * pw[0][c.n[0] - 2 * px] * pw[1][c.n[1] - 2 * py] * pw[2][c.n[2] - 2 * pz];
            }
        t.t_[std::size_t(c.n[0])][std::size_t(c.n[1])][std::size_t(c.n[2])] = s;
      });
  }
  if (n > kMaxTensorOrder) vq::vqexit("Interaction Tensors of order 9 and up not available");
}

void multpfg(const Point3& atom, const Point3& point, int L, const CartMoments& mom, int ipar, Pfg& out) {
  if (ipar < 1 || ipar > 3) vq::vqexit(" MultPFG::  3 < iPar < 1 ");
  out.fill(0.0);
  // R runs from the atom to the point. Reversing it would flip the sign of each odd-order
  // derivative.
  const Point3 r{point[0] - atom[0], point[1] - atom[1], point[2] - atom[2]};
  const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  const int lmax = std::clamp(L, 0, 4);
  InterTens t;
  // The field needs one derivative more than the potential and the gradient two, so rank 4 at
  // level 3 asks for order 6, inside the limit of 8.
  intertens(r, r2, lmax + ipar - 1, t);
  // These pairs fix the layout of out[4] to out[9] as xx, xy, xz, yy, yz, zz; test_multpfg picks
  // its diagonal from 4, 7 and 9 accordingly.
  static constexpr int kPa[6] = {0, 0, 0, 1, 1, 2}, kPb[6] = {0, 1, 2, 1, 2, 2};
  for (int k = 0; k <= lmax; ++k)
    for_counts(k, [&](const Counts& c) {
      // ck cancels the sign and double factorial that the derivative brings. For a dipole, T_x =
      // -x/R^3 times c_1 = -1 gives +mu_x x/R^3. For theta the factor 1/3 cancels the 3 in
      // 3xy/R^5, and the 1/R^3 part drops out because theta is traceless.
      const double w = ck(k) * multinomial(c) * moment(mom, k, c);
      if (w == 0.0) return;
      const int x = c.n[0], y = c.n[1], z = c.n[2];
      out[0] += w * t.counts(x, y, z);
      // The field is minus the gradient of the potential, so each term raises one count and is
      // subtracted; the field gradient below raises two and keeps the same sign.
      if (ipar >= 2) {
        out[1] -= w * t.counts(x + 1, y, z);
        out[2] -= w * t.counts(x, y + 1, z);
        out[3] -= w * t.counts(x, y, z + 1);
      }
      if (ipar >= 3)
        for (int q = 0; q < 6; ++q) {
          int e[3] = {x, y, z};
          ++e[kPa[q]];
          ++e[kPb[q]];
          out[std::size_t(4 + q)] -= w * t.counts(e[0], e[1], e[2]);
        }
    });
}

CartMoments copyatmom(const density::Model& m, int atom) {
  const density::CartesianMoments& cm = m.cartesianmoments;
  CartMoments o;
  o.q = cm.ch(atom);
  // The model's arrays count atoms and axes from 1, the local tensors count axes from 0, hence the
  // + 1 on the axis indices here and in storeatmom.
  for (int i = 0; i < 3; ++i) {
    o.mu[std::size_t(i)] = cm.rmu(atom, i + 1);
    for (int j = 0; j < 3; ++j) {
      at2(o.theta, i, j) = cm.teta(atom, i + 1, j + 1);
      for (int k = 0; k < 3; ++k) {
        at3(o.omega, i, j, k) = cm.omega(atom, i + 1, j + 1, k + 1);
        for (int l = 0; l < 3; ++l) at4(o.hex, i, j, k, l) = cm.hex(atom, i + 1, j + 1, k + 1, l + 1);
      }
    }
  }
  return o;
}

void storeatmom(density::Model& m, int atom, const CartMoments& c) {
  density::CartesianMoments& cm = m.cartesianmoments;
  cm.ch(atom) = c.q;
  for (int i = 0; i < 3; ++i) {
    cm.rmu(atom, i + 1) = c.mu[std::size_t(i)];
    for (int j = 0; j < 3; ++j) {
      cm.teta(atom, i + 1, j + 1) = at2(c.theta, i, j);
      for (int k = 0; k < 3; ++k) {
        cm.omega(atom, i + 1, j + 1, k + 1) = at3(c.omega, i, j, k);
        for (int l = 0; l < 3; ++l) cm.hex(atom, i + 1, j + 1, k + 1, l + 1) = at4(c.hex, i, j, k, l);
      }
    }
  }
}

void pointwise_epfg(const density::Model& m) {
  if (m.epfg.method == 1 || m.epfg.method == 2 || m.epfg.method == 4) return;
  const ParsedLine& pl = vq::common().ff;
  const std::string instruction = pl.nword > 0 ? pl.word[0] : std::string("VQEVAL");
  if (m.epfg.method == 3)
    stop_on_line(m, " " + instruction + " :: the molecular moments of the line \"" + m.epfg.line +
                        "\" stand for the molecule outside it, not at its nuclei or among its atoms: the potential, "
                        "field and gradient at a point come from EPFG *EP, *AMM or *EPMM");
  vq::vqexit(vq::ff::format("(' SmartPFG :: unsupported value of iMPFG (',i4,')')", m.epfg.method));
}

void smartpfg(density::Model& m, const Point3& point, int first, int ipar, Pfg& out) {
  out.fill(0.0);
  // The method is checked before calccartmom, so an unusable one stops the run before the stored
  // moments are discarded and rebuilt.
  pointwise_epfg(m);
  // With any other value of first the stored moments are used as they stand. A series of points
  // needs the rebuild once, and again whenever the populations change.
  if (first == 1) calccartmom(m, 0);
  const int method = m.epfg.method;
  // (1/a0)^k: atomic units to e/A, e/A^2, e/A^3.
  constexpr double kPot = 1.8897259885789233, kField = 3.5710643119105887, kGrad = 6.748333037104149;
  // multpfg works in bohr, while the distance and the two cut-offs below are compared in Angstrom;
  // keep both sets of coordinates apart.
  const Point3 pb{point[0] / kBohr, point[1] / kBohr, point[2] / kBohr};
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    const double d = density::rdistan(point[0], point[1], point[2], m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i));
    // At its own nucleus an atom's moment expansion has no finite value (q/R,
    // mu.R/R^3, ... at R = 0); there the atom is taken exactly.
    const bool on_nucleus = d <= m.rpf.rncrit;
    const bool exact = method == 1 || on_nucleus || (method == 4 && d < m.epfg.rinner);
    Pfg a{};
    if (exact) {
      Pfg b{};
      psatelepfg(m, i, point, ipar, a);
      psatnucpfg(m, i, point, ipar, b);
      // The exact parts are added without conversion, unlike the moment results below, which must
      // be scaled from atomic units by power of length.
      for (std::size_t k = 0; k < a.size(); ++k) out[k] += a[k] + b[k];
      continue;
    }
    const Point3 ab{m.atoms.xa(i) / kBohr, m.atoms.ya(i) / kBohr, m.atoms.za(i) / kBohr};
    multpfg(ab, pb, m.multipoles.lmax(i), copyatmom(m, i), ipar, a);
    out[0] += a[0] * kPot;
    for (int k = 1; k <= 3; ++k) out[std::size_t(k)] += a[std::size_t(k)] * kField;
    for (int k = 4; k <= 9; ++k) out[std::size_t(k)] += a[std::size_t(k)] * kGrad;
  }
}

EnMoment eesij(const Point3& r, double r2, int L, const CartMoments& a, const CartMoments& b) {
  EnMoment e{};
  const int lmax = std::clamp(L, 0, 4);
  InterTens t;
  // Two moments of rank 4 couple through the derivative of order 8, exactly the highest one
  // intertens provides.
  intertens(r, r2, 2 * lmax, t);
  auto term = [&](const CartMoments& m1, int la, const CartMoments& m2, int lb) {
    double s = 0.0;
    for_counts(la, [&](const Counts& c1) {
      const double w1 = multinomial(c1) * moment(m1, la, c1);
      if (w1 == 0.0) return;
      for_counts(lb, [&](const Counts& c2) {
        s += w1 * multinomial(c2) * moment(m2, lb, c2) *
             t.counts(c1.n[0] + c2.n[0], c1.n[1] + c2.n[1], c1.n[2] + c2.n[2]);
      });
    });
    // The sign belongs to the first atom's rank because R points away from it. A charge on a and a
    // dipole on b give q mu_x T_x = -q mu_x x/R^3; with the roles exchanged the factor -1 makes it
    // positive.
    return (la % 2 == 0 ? 1.0 : -1.0) * s / (kDoubleFact[la] * kDoubleFact[lb]);
  };
  // Only the upper triangle is filled and the rest stays zero, so adding up the whole table counts
  // each pair of ranks once.
  for (int la = 0; la <= lmax; ++la)
    for (int lb = la; lb <= lmax; ++lb)
      e[std::size_t(la)][std::size_t(lb)] = la == lb ? term(a, la, b, lb) : term(a, la, b, lb) + term(a, lb, b, la);
  return e;
}

void test_multpfg(density::Model& m) {
  calccartmom(m, 1);
  vq::units().write_line(vq::screen_unit, " enter coodinates xp (ang) : ");
  const auto line = vq::units().read_line(vq::keyboard_unit);
  ParsedLine pl;
  pl.line = line.value_or("");
  vq::freefm(pl);
  const Point3 p{pl.num[0], pl.num[1], pl.num[2]};
  Pfg exa{}, mul{};
  exactpfg(m, p, 3, exa);
  const Point3 atom{m.atoms.xa(1) / kBohr, m.atoms.ya(1) / kBohr, m.atoms.za(1) / kBohr};
  multpfg(atom, {p[0] / kBohr, p[1] / kBohr, p[2] / kBohr}, m.multipoles.lmax(1), copyatmom(m, 1), 3, mul);
  // multpfg returned atomic units; dividing by one, two and three powers of the bohr radius makes
  // its numbers comparable with those of exactpfg.
  mul[0] /= kBohr;
  for (int k = 1; k <= 3; ++k) mul[std::size_t(k)] /= kBohr2;
  for (int k = 4; k <= 9; ++k) mul[std::size_t(k)] /= kBohr3;
  auto show = [](const char* text, double a, double b, double c, double d) {
    vq::vqtextio(vq::ff::format("(3x,a,4f16.8)", text, a, b, c, d));
  };
  auto show3 = [](const char* text, double a, double b, double c) {
    vq::vqtextio(vq::ff::format("(3x,a,4f16.8)", text, a, b, c));
  };
  show(" EXA pot. & field  = ", exa[0], exa[1], exa[2], exa[3]);
  show(" MUL pot. & field  = ", mul[0], mul[1], mul[2], mul[3]);
  show3(" EXA grad xx yy zz = ", exa[4], exa[7], exa[9]);
  show3(" MUL grad xx yy zz = ", mul[4], mul[7], mul[9]);
  show3(" EXA grad xy xz yz = ", exa[5], exa[6], exa[8]);
  show3(" MUL grad xy xz yz = ", mul[5], mul[6], mul[8]);
}

}  // namespace vq::props
