// Report of the topological atoms.
#include "properties/integration/basin_report.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "properties/eval/source.hpp"
#include "properties/integration/integrated_atoms.hpp"
#include "properties/integration/rays.hpp"

namespace vq::integ {

namespace {

// Turns one atom's integrated basin vector into a printed report. basin_report runs once for an
// atom: it reads the vector by slot number, hands the first 35 values to cpmom, adds the atom to
// the running totals, converts from atomic units for printing and lists the moments in three
// frames, while source integrals collect in ev.sf. basin_fragment_report works on those totals,
// source tables and stored moments, so it has to follow the last atom. The flag au_eval picks the
// units for both.
constexpr double kDebye = 2.54175;  // debye per electron-bohr

bool atomic_units() { return vq::common().au.au_eval != 0; }

// The unit label and divisor of the integrated source function.
struct SourceUnit {
  std::string label;
  double divisor;
};
// A density is divided by the power of kA0 where a volume or length is multiplied by it: with
// 0.529 Angstrom to the bohr, 1 electron/bohr^3 becomes 1 / 0.148 = 6.75 electrons/Angstrom^3.
// Property 35 is a charge over one length, so the first power serves.
SourceUnit source_unit(int prop) {
  if (atomic_units()) return {"Atomic Units", 1.0};
  if (prop == 35) return {"Electrons/Angstrom", kA0};
  return {"Electrons/Angstrom^3", kA03};
}

void head(int io, const std::string& text) { vq::write(io, "(/a)", text); }
void fixed(int io, const char* label, double v) { vq::write(io, "(9x,a6,f24.12)", label, v); }
void sci(int io, const char* label, double v) { vq::write(io, "(9x,a6,1pe24.14)", label, v); }

// I(s), slot s of the basin integrand table (1-based).
struct Slots {
  std::span<const double> v;
  // s must lie in 1..v.size(); nothing checks it here.
  double operator()(int s) const { return v[std::size_t(s - 1)]; }
};

void list_source(props::Eval& ev, int k, int prop, const Slots& I) {
  const int io = ev.model.io;
  props::SourceFunction& sf = ev.sf;
  const int n = sf.nref;
  const SourceUnit u = source_unit(prop);
  vq::write_line(io, "");
  vq::write(io, "(3a)", " Source Function (", u.label, ") :");
  vq::write(io, "(2a)", " NOTE : percentages are calculated relative to exact", " density at ref. point");
  // The first atom sizes the tables for the whole selection, so the call with k = 1 has to come
  // before the others.
  if (k == 1) props::allocatesource(sf, ev.model.selectatoms.nsel, n);
  sf.theintlagr(k) = I(36);
  for (int r = 1; r <= n; ++r) {
    // Three blocks of n slots follow slot 100: total, core, valence. With n = 10, point 2 is read
    // from slots 102, 112 and 122. The last slot read is 100 + 3n, so a vector of 400 values has
    // room for 100 points.
    const double t = I(100 + r) / u.divisor, c = I(100 + n + r) / u.divisor, v = I(100 + 2 * n + r) / u.divisor;
    const double ref = sf.ref_rho[std::size_t(r - 1)] / u.divisor;
    // The tables keep values already in the listing's unit; the fragment summary must therefore
    // take its label from source_unit with the same prop.
    sf.theintsf(k, r, 1) = t;
    sf.theintsf(k, r, 2) = c;
    sf.theintsf(k, r, 3) = v;
    sf.theintsf(k, r, 4) = ref;
    vq::write(io, "(/3x,'Integrated source at reference point no. ',i3,3f9.4)", r,
              ev.model.sourcefunction.ref[std::size_t(r - 1)]);
    // The divisor is in both t and ref and cancels, so the percentages do not depend on the unit.
    vq::write(io, "(3x,'Total :',f16.10,f9.2,'%')", t, 100.0 * t / ref);
    vq::write(io, "(3x,'Core  :',f16.10,f9.2,'%   Valence :',f16.10,f9.2,'%')", c, 100.0 * c / ref, v,
              100.0 * v / ref);
  }
  vq::write_line(io, "");
}

}  // namespace

void basin_report(props::Eval& ev, int a, int k, int prop, std::span<const double> v, const Mat3& rot,
                  double ray_seconds, BasinTotals& totals) {
  density::Model& m = ev.model;
  const int io = m.io;
  const Slots I{v};

  std::array<double, 35> moments{};
  std::copy(v.begin(), v.begin() + 35, moments.begin());
  // Has to run before list_atom_frames, which lists the moments from the atom's records in the
  // model.
  cpmom(m, a, moments);
  const double n = I(1);
  const double za = double(float(m.atoms.iz(a)));
  const double q = za - n;
  // Written after cpmom, so q is what the record holds from here on.
  m.cartesianmoments.ch(a) = q;
  totals.population += n;
  totals.charge += q;

  const std::array<double, 3> dip{I(2), I(3), I(4)};
  // The dipole carries the negative sign of the electron, so the mean electron position relative
  // to the nucleus is -dip / n: a component of 0.5 with n = 8 gives -0.0625 bohr. n must not be
  // zero.
  const std::array<double, 3> shift{-dip[0] / n, -dip[1] / n, -dip[2] / n};
  // The nuclear coordinates are in Angstrom and go to bohr first, so that the one factor fl
  // converts shift and centroid alike.
  const std::array<double, 3> centroid{m.atoms.xa(a) / kA0 + shift[0], m.atoms.ya(a) / kA0 + shift[1],
                                       m.atoms.za(a) / kA0 + shift[2]};
  // Entropy of the density scaled to one electron: the integral of -(rho/n) ln(rho/n) equals I(54)
  // / n + ln n. It needs n > 0.
  const double ino = I(54) / n + std::log(n);

  const bool au = atomic_units();
  const double fd = au ? 1.0 : kDebye, fl = au ? 1.0 : kA0, fv = au ? 1.0 : kA03;
  auto unit = [&](const char* text) { return std::string(au ? "Atomic Units" : text); };

  head(io, " Atomic populations (Electrons) :");
  fixed(io, "     N", n);
  fixed(io, "     Q", q);
  head(io, " Atomic energies (Atomic Units) :");
  sci(io, "     L", I(36));
  sci(io, "  VNEO", I(37));
  sci(io, "  VNET", I(41));
  head(io, " Atomic forces (Atomic Units) : ");
  sci(io, "  FAXA", I(38));
  sci(io, "  FAYA", I(39));
  sci(io, "  FAZA", I(40));
  sci(io, "  FBXA", I(42));
  sci(io, "  FBYA", I(43));
  sci(io, "  FBZA", I(44));
  head(io, " Radial atomic expectation values (Atomic Units) :");
  const char* radial[9] = {" R(-1)", " R(+1)", " R(+2)", " R(+3)", " R(+4)", "GR(-1)", "GR( 0)", "GR(+1)", "GR(+2)"};
  // Slots 45 to 53 must stay in the order of the labels above; slot 54, next to them, is the
  // entropy.
  for (int s = 0; s < 9; ++s) sci(io, radial[s], I(45 + s));
  head(io, " Atomic dipole moment vector (" + unit("Debye") + ") :");
  fixed(io, "    DX", fd * dip[0]);
  fixed(io, "    DY", fd * dip[1]);
  fixed(io, "    DZ", fd * dip[2]);
  fixed(io, "    DM", fd * std::sqrt(dip[0] * dip[0] + dip[1] * dip[1] + dip[2] * dip[2]));
  head(io, " Atomic displacement vector (" + unit("Angstroms") + ") :");
  fixed(io, "   DCX", fl * shift[0]);
  fixed(io, "   DCY", fl * shift[1]);
  fixed(io, "   DCZ", fl * shift[2]);
  head(io, " Coordinates of the centroid of negative charge (" + unit("Angstroms") + ") :");
  fixed(io, "    CX", fl * centroid[0]);
  fixed(io, "    CY", fl * centroid[1]);
  fixed(io, "    CZ", fl * centroid[2]);
  head(io, " Atomic Shannon information entropy (Atomic Units) :");
  sci(io, "   IUN", I(54));
  sci(io, "   INO", ino);
  head(io, " Atomic volumes and related properties (" + unit("Angstroms^3") + ") :");
  // In the vector the population comes before its volume (96 and 97, 98 and 99), the reverse of
  // the printed order. The R lines are the share of the atom's own population, N001 / N and N002 /
  // N.
  fixed(io, "  V001", fv * I(97));
  fixed(io, "  N001", I(96));
  fixed(io, "  R001", I(96) / n);
  fixed(io, "  V002", fv * I(99));
  fixed(io, "  N002", I(98));
  fixed(io, "  R002", I(98) / n);
  fixed(io, "  VTOT", fv * I(55));

  if (ev.sf.nref > 0) list_source(ev, k, prop, I);

  vq::vqtextio(vq::ff::format("(4x,'iZ =',i5,3x,'N =',f11.6,3x,'Q =',f11.6,3x,'L =',1pe9.1)", m.atoms.iz(a), n, q,
                              I(36)));

  list_atom_frames(m, a, rot, io);

  // The lap is read after the tables above, so the time spent writing them counts as integration.
  // Both times are in seconds: 90 s prints as 1.50 m.
  const double integration_seconds = vq::vqtime(2);
  vq::wrvqtime(integration_seconds, 0);
  vq::write_line(io, "");
  vq::write(io, "(a,f10.2,a)", " CPU times for ray length determination = ", ray_seconds / 60.0, " m");
  vq::write(io, "(a,f10.2,a)", "               atomic basin integration = ", integration_seconds / 60.0, " m");
  vq::write(io, "(a,f10.2,a)", "                                  total = ",
            (ray_seconds + integration_seconds) / 60.0, " m");
}

void basin_fragment_report(props::Eval& ev, int prop, const BasinTotals& totals, FragmentMoments& moments,
                           const Mat3& rot) {
  density::Model& m = ev.model;
  const int io = m.io;
  list_fragment_sums(m, totals.population, totals.charge, io);
  if (ev.sf.nref > 0) props::sourcesummary(ev, io, vq::padded(source_unit(prop).label, 20));
  list_fragment_moments(m, moments, rot, io);
  vq::write(io, "(/a/)", m.lines.stars);
}

}  // namespace vq::integ
