// Model summary listing, parameter / variable map and dimension checks of
// the refinement, and the small model routines they use.
#include "refine/prlim.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

namespace {

// Guards the problem size, sums atomic charges and prints the model and its parameter codes.
// Everything works on the shared Model: checkdim compares counts with the limits in nparame and
// ends the run through dim_stop, netchar stores its sums in group.grch, and wrmodel and printpar
// just write. The row labels of printpar come from Lab, so initialize_lab must have run before it,
// and its slot numbers must follow the order of that table.
const char* const dashes = "(80('-'))";

// A checkdim message: listing first, then the same lines on the screen.
[[noreturn]] void dim_stop(Model& m, const std::vector<std::string>& lines) {
  // The listing may not be open yet when a limit fails, so it is tested for each line; the screen
  // gets the text in any case.
  for (const auto& l : lines)
    if (units().is_open(m.nparame.nout)) write_line(m.nparame.nout, l);
  for (const auto& l : lines) vqtextio(l);
  throw Stop{1};
}

}  // namespace

// Stops at the first limit exceeded, so later ones go unreported until a new run. A count equal to
// its limit passes: with newnat = 100, 100 atoms are accepted and 101 are not.
void checkdim(Model& m, int ntbl, int na, int nz, int nq, int nv, int ncon) {
  const auto& s = m.nparame;
  if (ncon > s.newnov)
    dim_stop(m, {ff::format("(3x,'* * * NCON = ',i3,' > NOV = ',i3,' * * *')", ncon, s.newnov),
                 ff::format("(3x,'* * * Too many input constraints !!! Parameter NOV ',   'should be increased * * *')")});
  if (na > s.newnat)
    dim_stop(m, {ff::format("(3x,'* * * NA = ',i3,' > NAT = ',i3,' * * *')", na, s.newnat),
                 ff::format("(3x,'* * * Too many atoms !!! Parameter NAT ',               'should be increased * * *')")});
  if (nz > s.newnzz) dim_stop(m, {ff::format("(3x,'* * * NZ = ',i3,' > NZZ = ',i3,' * * *')", nz, s.newnzz)});
  if (nq > nsc) dim_stop(m, {ff::format("(3x,'* * * NQ = ',i3,' > NSC = ',i3,' * * *')", nq, nsc)});
  if (nv > s.newnov)
    dim_stop(m, {ff::format("(3x,'* * * NV = ',i3,' > NOV = ',i3,' * * *')", nv, s.newnov),
                 ff::format("(3x,'* * * Too many variables !!! Parameter NOV',            ' should be increased * * *')")});
  if (ntbl > s.newntb)
    dim_stop(m, {ff::format("(3x,'* * * NTBL = ',i3,' > NTB = ',i3,' * * *')", ntbl, s.newntb),
                 ff::format("(3x,'* * * Too many SCAT tables !!! Parameter NTB',          ' should be increased * * *')")});
}

std::string extstr(int iext, int itypex, int idistr, int imosaic) {
  std::string t = iext <= 1 ? "Isotropic" : "Anisotropic";
  t += " Extinction Type_";
  t += itypex <= 1 ? "1" : itypex == 2 ? "2" : "G";
  t += " ";
  t += idistr <= 1 ? "Gaussian" : "Lorentzian";
  t += " Distribution Mosaic Spread_";
  t += imosaic <= 0 ? "0" : "1";
  // The longest text has 69 characters, so padding to 70 never cuts anything.
  t.resize(70, ' ');
  return t;
}

void netchar(Model& m, int na, int ifac) {
  auto charge = [&](int i) {
    const int t = m.atoms.itbl(i);
    // With zel = 8, ncor = 2, amu = 1, ifac = 1 and populations 6.2 and 0.1, the charge is 6 - 6.3
    // = -0.3. ifac and amu scale just the first term.
    return ifac * (m.wavefunction.zel(t) - m.wavefunction.ncor(t)) * m.atoms.amu(i) - m.parame.pa(i, 1) -
           m.parame.pa(i, 2);
  };
  double sum = 0.0;
  for (int i = 1; i <= na; ++i) sum += charge(i);
  m.group.grch(0) = sum;
  const auto& c1 = m.con1;
  for (int g = 1; g <= c1.ncgm; ++g) {
    const int k = c1.ncgrp(g);
    // A zero group number ends the list, even if ncgm is larger.
    if (k == 0) break;
    double q = 0.0;
    for (int j = 1; j <= std::min(na, c1.ngr.ubound(2)); ++j) {
      const int a = c1.ngr(k, j);
      // Zero member slots are skipped, so a group may have gaps; an atom entered twice counts
      // twice.
      if (a != 0) q += charge(a);
    }
    m.group.grch(k) = q;
  }
}

void wrmodel(Model& m, int unit, int k) {
  // mode holds groups of four codes and k counts them from 0. With the values of initialize_npar,
  // k = 1 reads 4, 2, 0, 0: multipoles up to 4, anisotropic, no dispersion, no extinction.
  const int* md = &m.npar.mode[std::size_t(4 * k)];
  const int m1 = md[0], m2 = md[1], m3 = md[2], m4 = md[3];
  if (m1 >= 0)
    write(unit, "(1X, I4,' - Multipole model up to Lmax = ', I1)", m1, m1);
  else if (m1 == -1)
    write(unit, "(1X, I4,' - Spherical, neutral atom model (HF)')", m1);
  else if (m1 == -2)
    write(unit, "(1X, I4,' - Spherical, neutral atom model (RHF)')", m1);
  else if (m1 == -3)
    write(unit, "(1X, I4,' - Core scattering (HF)')", m1);
  else if (m1 == -4)
    write(unit, "(1X, I4,' - Neutron scattering')", m1);
  if (m2 == 0)
    write(unit, "(1X, I4,' - Static')", m2);
  else if (m2 == 1)
    write(unit, "(1X, I4,' - Isotropic displacement parameters')", m2);
  else if (m2 == 2)
    write(unit, "(1X, I4,' - Anisotropic displacement parameters')", m2);
  else if (m2 >= 3)
    write(unit, "(1X, I4,' - Gram-Charlier expansion up to ', I1)", m2, m2);
  if (m3 == 0)
    write(unit, "(1X, I4,' - Anomalous dispersion excluded')", m3);
  else if (m3 == 1)
    write(unit, "(1X, I4,' - Anomalous dispersion included')", m3);
  if (m4 == 0) {
    write(unit, "(1X, I4,' - No extinction model')", m4);
  } else {
    // Unlike the lines above, this one prints a fixed 1 in front and puts the actual code in
    // brackets.
    write(unit, "(1X, I4,' - Extinction included (', I3, ')')", 1, m4);
    write(unit, "(8X, A)", extstr(m.npar.iext, m.npar.itypex, m.npar.idistr, m.npar.imosaic));
  }
}

void printpar(Model& m) {
  const int nout = m.nparame.nout;
  const auto& p = m.parame;
  const auto& lab = m.lab.label;
  const int na = m.npar.na;
  write(nout, dashes);
  write(nout, "(/20x,'Parameter / Variable Map'/)");
  // Atoms are split into blocks of equal size and the last block takes the remainder: na = 25
  // gives nb = 3 and per = 8, so atoms 1-8, 9-16 and 17-25. Without atoms nb is 0, and the test on
  // the next line avoids dividing by it.
  const int nb = (na + 10) / 11;
  const int per = nb > 0 ? na / nb : 0;
  auto row = [&](int slot, int i0, int i1, auto&& key) {
    ff::ItemList items;
    items.add(lab[std::size_t(slot - 1)]);
    for (int i = i0; i <= i1; ++i) items.add(key(i));
    for (const auto& r : ff::records("(1x,a5,2x,20(1x,i4,1x))", items)) write_line(nout, r);
  };
  for (int b = 0; b < nb; ++b) {
    const int i0 = b * per + 1;
    const int i1 = b == nb - 1 ? na : i0 + per - 1;
    std::vector<std::string> odd, even;
    // A name field is 12 characters wide but a code column just 6, so names alternate between two
    // lines, the second shifted by one column.
    for (int i = i0; i <= i1; ++i) ((i - i0) % 2 == 0 ? odd : even).push_back(padded(m.atoms.label(i), 8));
    write(nout, "(8x,10(2x,a8,2x))", odd);
    write(nout, "(14x,9(2x,a8,2x)/)", even);
    write(nout, dashes);
    for (int s = 1; s <= 3; ++s) row(s, i0, i1, [&](int i) { return p.kxyz(i, s); });
    write(nout, dashes);
    for (int s = 1; s <= 6; ++s) row(3 + s, i0, i1, [&](int i) { return p.kb2(i, s); });
    write(nout, dashes);
    // ntmx = 2 leaves out the third- and fourth-order rows, ntmx = 3 just the fourth-order ones;
    // the slot offsets stay fixed either way.
    if (m.npar.ntmx != 2) {
      for (int s = 1; s <= 10; ++s) row(9 + s, i0, i1, [&](int i) { return p.kb3(i, s); });
      write(nout, dashes);
    }
    if (m.npar.ntmx != 2 && m.npar.ntmx != 3) {
      for (int s = 1; s <= 15; ++s) row(19 + s, i0, i1, [&](int i) { return p.kb4(i, s); });
      write(nout, dashes);
    }
    for (int s = 1; s <= 26; ++s) row(34 + s, i0, i1, [&](int i) { return p.kpa(i, s); });
    write(nout, dashes);
  }
  if (m.npar.mode[0] >= 0) {
    // Entries 60 to 65 of the 0-based table are KS and K0 to K4, in the order of components 0 to 5
    // of kz.
    write(nout, "(' KAPPA    ',6(1x,a5))", std::vector<std::string>(lab.begin() + 60, lab.begin() + 66));
    for (int s = 1; s <= m.npar.nz; ++s) {
      std::vector<int> k;
      for (int c = 0; c <= 5; ++c) k.push_back(p.kz(c, s));
      write(nout, "(i3,5x,6(1x,i4,1x))", m.atoms.ifz(s), k);
    }
    write(nout, dashes);
  }
  write(nout, "(1x,a5,2x,20(1x,i4,1x))", std::string("EXTCN"), p.kec);
  write(nout, "(1x,a5,2x,20(1x,i4,1x))", std::string("OVTHP"), p.kto);
  // The clamp keeps the copied range inside ksc, also when nq is negative or above nsc.
  write(nout, "(1x,a5,2x,20(1x,i4,1x))", std::string("SCALE"),
        std::vector<int>(p.ksc.begin(), p.ksc.begin() + std::clamp(m.npar.nq, 0, nsc)));
  write(nout, dashes);
}

}  // namespace vq::refine
