// Torsion angles A-B-C-D from the bond-pair table.
#include "geometry/torsion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "geometry/format.hpp"
#include "geometry/propagate.hpp"

namespace vq::geom {

namespace {

// This is 180/pi rounded to single precision, so acos(-1) converts to 180.000002 degrees.
constexpr double rad_to_deg = 57.295780181884766;
constexpr double min_cif_torsion = 0.0010000000474974513;  // 0.001 degree in single precision

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 neg(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }

using Quad = std::array<Partner, 4>;

// Partners ordered for the set of torsions already written.
struct QuadLess {
  // Position and atom both count: the same atom under another operator or lattice translation is a
  // different partner.
  static auto key(const Partner& p) { return std::tuple(p.atom, p.op, p.t[0], p.t[1], p.t[2]); }
  bool operator()(const Quad& a, const Quad& b) const {
    // The first position that differs decides. Equal quads compare false both ways, which std::set
    // needs to recognise a duplicate.
    for (std::size_t k = 0; k < 4; ++k) {
      if (key(a[k]) < key(b[k])) return true;
      if (key(b[k]) < key(a[k])) return false;
    }
    return false;
  }
};

double mean_variance(const Atom& a) { return (a.xig[0] + a.xig[1] + a.xig[2]) / 3.0; }

}  // namespace

// The torsion is the angle between the normals of planes A-B-C and B-C-D. With w1 = (0,1,0), w2 =
// (1,0,0) and w4 = (0,1,0) both normals are (0,0,-1), giving 0 degrees (cis); w4 = (0,0,1) gives
// +90.
Torsion torsion_angle(const Vec3& w1, const Vec3& w2, const Vec3& w4, double ua, double ub, double uc, double ud) {
  const Vec3 w3 = neg(w2);
  const Vec3 n1 = cross(w1, w2), n2 = cross(w3, w4);
  Torsion r;
  const double l1 = norm(n1), l2 = norm(n2);
  // The test is relative: it compares the sine of each bond angle with 1e-9, whatever the bond
  // lengths. A zero-length vector also ends here, before the division by l1 * l2.
  if (l1 <= 1.0e-9 * norm(w1) * norm(w2) || l2 <= 1.0e-9 * norm(w2) * norm(w4)) return r;
  r.defined = true;
  // Rounding can take the cosine just past 1, where acos would return NaN.
  const double ct = std::clamp(dot(n1, n2) / (l1 * l2), -1.0, 1.0);
  r.tau = std::acos(ct) * rad_to_deg;
  // acos gives only 0 to 180; the side of the plane on which D lies gives the sign. A product of
  // exactly zero keeps the angle positive.
  if (dot(w2, cross(n1, n2)) < 0.0) r.tau = -r.tau;

  const double dab = norm(w1), dbc = norm(w2), dcd = norm(w4);
  const double cb = dot(w1, w2) / (dab * dbc);   // angle A-B-C
  const double cc = dot(w3, w4) / (dbc * dcd);   // angle B-C-D
  const double sb2 = std::max(1.0 - cb * cb, 0.0), sc2 = std::max(1.0 - cc * cc, 0.0);
  const double sb = std::sqrt(sb2), sc = std::sqrt(sc2);
  // An angle can pass the 1e-9 test and still have a squared cosine that rounds to 1. The torsion
  // then stays defined, with an s.u. of 0.
  if (sb == 0.0 || sc == 0.0) return r;
  const double cot2b = cb * cb / sb2, cot2c = cc * cc / sc2;
  const double cotb = std::sqrt(cot2b), cotc = std::sqrt(cot2c);
  const double zb = (dbc - dab * cb) / (dab * sb), zc = (dbc - dcd * cc) / (dcd * sc);
  // The four atoms' shares are added as independent, in square radians. An end atom's share is its
  // variance over its squared distance from the B-C axis: ua = 0.0001 A^2 at 1.5 A and a right
  // angle gives 0.0000444, alone an s.u. of 0.38 degrees.
  const double var = ua / (dab * dab * sb2) + (ub / (dbc * dbc)) * (zb * zb - 2.0 * zb * cotc * ct + cot2c) +
                     (uc / (dbc * dbc)) * (zc * zc - 2.0 * zc * cotb * ct + cot2b) + ud / (dcd * dcd * sc2);
  r.su = var > 0.0 ? rad_to_deg * std::sqrt(var) : 0.0;
  return r;
}

// Each entry b supplies A-B-C around its owner B; an entry e of another atom D that has the same C
// among its partners completes the chain. B and D both stand at their identity positions, so C
// must match as a partner, not just as an atom.
void torsn(Dist& m, const std::vector<BondPair>& pairs) {
  cif::pcmnt_(" ");
  for (const char* n :
       {"_geom_torsion_atom_site_label_1", "_geom_torsion_atom_site_label_2", "_geom_torsion_atom_site_label_3",
        "_geom_torsion_atom_site_label_4", "_geom_torsion", "_geom_torsion_site_symmetry_1",
        "_geom_torsion_site_symmetry_2", "_geom_torsion_site_symmetry_3", "_geom_torsion_site_symmetry_4",
        "_geom_torsion_publ_flag"})
    cif::ploop_(n);
  write(m.nout, "(/' Torsion angles')");

  std::set<Quad, QuadLess> written;
  int rows = 0;
  const std::size_t n = pairs.size();
  for (std::size_t bi = 0; bi < n; ++bi) {
    const BondPair& b = pairs[bi];
    const Partner pb = identity_of(b.owner);
    std::size_t l = 0;
    while (l < n) {
      const BondPair& e = pairs[l];
      if (e.owner == b.owner) {
        ++l;
        continue;
      }
      bool second_matched = false;
      // Either partner of B can be the shared atom C, the other then being A, so both assignments
      // are tried.
      for (int c = 1; c <= 2; ++c) {
        const Partner& pc = c == 1 ? b.p1 : b.p2;
        const Partner& pa = c == 1 ? b.p2 : b.p1;
        const Vec3& vc = c == 1 ? b.v1 : b.v2;  // X_B - X_C
        const Vec3& va = c == 1 ? b.v2 : b.v1;  // X_B - X_A
        // An entry lacking a partner cannot give A-B-C, but it can still serve as e, where D needs
        // only its bond to C.
        if (!pa.present() || !pc.present()) continue;
        const Vec3* vd = nullptr;                // X_D - X_C
        if (e.p1 == pc)
          vd = &e.v1;
        else if (e.p2.present() && e.p2 == pc)
          vd = &e.v2;
        if (vd == nullptr) continue;
        if (c == 2) second_matched = true;
        const Partner pd = identity_of(e.owner);
        const Quad q{pa, pb, pc, pd}, r{pd, pc, pb, pa};
        // D-C-B-A has the same angle and sign as A-B-C-D, so finding either order suppresses the
        // second.
        if (written.count(q) != 0 || written.count(r) != 0) continue;
        written.insert(q);

        const Atom &aa = m.atom(pa.atom), &ab = m.atom(b.owner), &ac = m.atom(pc.atom), &ad = m.atom(e.owner);
        // The table's vectors run from partner to owner. Those of B are reversed to start at B,
        // while D's already is X_D - X_C.
        Torsion t = torsion_angle(neg(va), neg(vc), *vd, mean_variance(aa), mean_variance(ab), mean_variance(ac),
                                  mean_variance(ad));
        // A D on the line B-C (or on B itself) leaves no plane: no torsion.
        if (!t.defined) continue;
        if (m.icorr == 1) {
          // The approximate s.u. from torsion_angle stays in place when ng is not zero.
          const Evaluation ev = propagate(m, Function::torsion, {pa, pb, pc, pd});
          if (ev.ng == 0) t.su = ev.e;
        } else {
          t.su = add_cell_su(m, Function::torsion, {pa, pb, pc, pd}, t.su);
        }
        const int digits = torsion_su_digits(t.su);
        write(m.nout, "(1x,32A1,f7.1,13A1)",
              chars(ctable(m.label(pa.atom), true, 8) + ctable(m.label(b.owner), true, 8) +
                    ctable(m.label(pc.atom), true, 8) + ctable(m.label(e.owner), false, 8)),
              t.tau, chars(table(digits, 13)));
        // Torsions within 0.001 degree of zero appear in the listing but get no CIF row and are
        // not counted in rows.
        if (std::fabs(t.tau) > min_cif_torsion) {
          // The ten values must follow the order of the names declared for the loop above.
          cif::pchar_(" ", m.cif_label(pa.atom));
          cif::pchar_(" ", m.cif_label(b.owner));
          cif::pchar_(" ", m.cif_label(pc.atom));
          cif::pchar_(" ", m.cif_label(e.owner));
          cif::pnumd_(" ", cif_value(t.tau, t.su, 2), t.su);
          cif::pchar_(" ", site_code(pa));
          cif::pchar_(" ", ff::format("(I1,'_555')", 1));
          cif::pchar_(" ", site_code(pc));
          cif::pchar_(" ", ff::format("(I1,'_555')", 1));
          cif::pchar_(" ", "yes");
          ++rows;
        }
      }
      if (second_matched) {
        // D's other entries give the same torsions again: on to the next atom.
        const int d = e.owner;
        while (l < n && pairs[l].owner == d) ++l;
      } else {
        ++l;
      }
    }
  }
  // A CIF loop needs at least one row, so ten unknown values, one for each name, fill it when no
  // torsion was written there.
  if (rows == 0)
    for (int k = 0; k < 10; ++k) cif::pchar_(" ", "?");
}

}  // namespace vq::geom
