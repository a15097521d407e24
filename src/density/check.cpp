// Model listing and density checks.
#include "density/check.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/defSZ.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "density/rho.hpp"
#include "density/rhoxyz.hpp"

namespace vq::density {

namespace {

// Lists the model on channel m.io and checks its atomic densities numerically. check goes through
// the asymmetric unit for radial parameters and electron configurations, then through the whole
// atom list for the populations, and last hands a scratch buffer to pcheck, which integrates the
// core and valence shells. Element data are reached through the table number isftb(i), so tables
// and wavefunctions must be filled beforehand. Exponents are held per angstrom; the factor kBohr
// turns them into the Bohr^-1 of the listing.
constexpr double kBohr = 0.529177249;

std::string label5(const std::string& s) {
  std::string r = s.substr(0, std::min<std::size_t>(5, s.size()));
  r.resize(5, ' ');
  return r;
}

}  // namespace

void check(Model& m) {
  const int io = m.io;
  const Multipoles& mp = m.multipoles;
  vq::write(io, "(/'                 ----  Pseudoatom parameterization  ---- '/)");
  vq::write(io, "(/' exponents are tabulated in Bohr^-1 '/)");
  vq::write(io, "(' Atom no.  label  kappaHF           ',                   'l=0    l=1    l=2    l=3    l=4    "
                "l=5    l=6')");
  for (int i = 1; i <= m.vqaply1.nasym; ++i) {
    const int t = m.tables.isftb(i);
    const int lmax = std::min(mp.lmax(i), kLmaxModel);
    std::vector<double> kap;
    // Index 1 of kappa is the value printed as kappaHF and order l sits at l + 2, so lmax = 4
    // collects indices 2 to 6, five values.
    for (int c = 2; c <= lmax + 2; ++c) kap.push_back(mp.kappa(i, c));
    vq::write(io, "(3x,i3,5x,a5,f7.3,' kappa(l): ',100f7.3)", i, label5(m.labels.atlab(i)), mp.kappa(i, 1), kap);
    std::vector<std::string> nl, zl, kl;
    for (int l = 0; l <= lmax; ++l) {
      // chfw is indexed table first, while nxr, zeta and iprod1 take the order first. A CHFW
      // function is built from orbital products, so these stand in place of n and zeta, in cells
      // seven characters wide to fit the a7 columns.
      if (m.wavef.chfw(t, l) != 0) {
        nl.push_back("  CHFW ");
        if (m.wavef.iprod1(l, 2, t) != 0) {
          zl.push_back("orbsum ");
        } else {
          const int a = m.wavef.iprod1(l, 1, t), b = m.wavef.iprod2(l, 1, t);
          auto name = [](int k) {
            return k >= 1 && k <= 18 ? std::string(vq::orbital_labels[std::size_t(k - 1)]) : std::string("  ");
          };
          zl.push_back(vq::ff::format("(3a2,a1)", "(", name(a), name(b), ")"));
        }
        kl.push_back(std::string(7, ' '));
      } else {
        nl.push_back(vq::ff::format("(i7)", mp.nxr(l, t)));
        zl.push_back(vq::ff::format("(f7.3)", mp.zeta(l, t) * kBohr));
        kl.push_back(vq::ff::format("(f7.3)", mp.kappa(i, l + 2) * mp.zeta(l, t) * kBohr));
      }
    }
    vq::write(io, "('                           n(l)   ',100a7)", nl);
    vq::write(io, "('                        zeta(l)   ',100a7)", zl);
    vq::write(io, "('               kappa(l)*zeta(l)   ',100a7)", kl);
    std::vector<int> rel;
    for (int k = 2; k <= m.symapply.nsym(i); ++k) rel.push_back(m.symapply.jsym(i, k));
    vq::write(io, "(' No. of sym. related atoms: ',i3,' Seq. no.s: ',10i3)", m.symapply.nsym(i) - 1, rel);
    std::string conf;
    for (int k = 1; k <= 18; ++k) {
      // The sign only marks the shell, negative for valence, so the number of electrons is the
      // absolute value.
      const int occ = m.wavef.orbocc(k, t);
      if (occ == 0) continue;
      std::string cell = vq::ff::format("(a2,i2)", std::string(vq::orbital_labels[std::size_t(k - 1)]), std::abs(occ));
      cell.resize(6, ' ');
      conf += cell;
    }
    vq::write(io, "(a,a)", "CONFIGURATION: ", conf);
  }
  vq::write_list(io);
  vq::write(io, "(/'   Populations of pseudoatoms in global frame: '/)");
  // One format per order l = 0 to 6: 8(6 - l) blanks put the 2l + 1 values under their m headings.
  // For l = 2 that is 32 blanks and five values.
  static const char* rows[7] = {"(48x,  f8.4)", "(40x, 3f8.4)", "(32x, 5f8.4)", "(24x, 7f8.4)",
                                "(16x, 9f8.4)", "( 8x,11f8.4)", "(    13f8.4)"};
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    vq::write(io, "(/3x,a8,' kappa1: ',f8.4,'  kappa2: ',f8.4,' Pc: ',i2,      '  Pv: ',f8.4/)", m.labels.atlab(i),
              mp.kappa(i, 1), mp.kappa(i, 2), mp.pc(i), mp.pv(i));
    vq::write(io, "(2x,'m=-6',4x,'m=-5',4x'm=-4',4x,'m=-3',4x,'m=-2',           4x,'m=-1',4x,'m= 0',              "
                  "                                4x,'m=+1',4x,'m=+2',4x,'m=+3',4x,'m=+4',4x,'m=+5',4x,'m=+6')");
    for (int l = 0; l <= std::min(mp.lmax(i), kLmaxModel); ++l) {
      std::vector<double> row;
      for (int mm = -l; mm <= l; ++mm) row.push_back(mp.pjlm(i, l, mm));
      vq::write(io, rows[l], row);
    }
  }
  // An odd number of points gives Simpson's rule an even number of intervals, here 1000. pcheck
  // writes npts values, so the buffer must be at least that long.
  std::vector<double> work(1001);
  pcheck(m, work, 1001, m.wavef.ntotel);
  if (vq::common().verbose <= 1) vq::common().verbose = 2;
}

void pcheck(Model& m, std::span<double> f, int npts, const FArray<int, 1>& ntotel) {
  std::vector<int> reps;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    bool seen = false;
    // The first atom with a given nuclear charge and electron count stands for the others; an ion
    // is integrated separately because its ntotel differs.
    for (int r : reps)
      if (m.atoms.iz(r) == m.atoms.iz(i) && ntotel(m.tables.isftb(r)) == ntotel(m.tables.isftb(i))) seen = true;
    if (!seen) reps.push_back(i);
  }
  m.rhopi[1] = 0;
  vq::write(m.io, "(/' Numerical integration checks of atomic densities ...     '/)");
  vq::write(m.io, "('  Atom     Z    Core electrons    Valence electrons'/)");
  const double s3 = std::sqrt(3.0);
  // Integrates 4 pi r^2 rho(r) over r from h to npts * h; the origin is left out. Each call
  // overwrites f.
  auto integrate = [&](int a, int shell, double h) {
    for (int k = 1; k <= npts; ++k) {
      const double r = k * h;
      // The point lies on the (1,1,1) diagonal at distance r, hence r / s3 on each axis. One
      // direction can stand for the whole sphere only if the shell density is spherical.
      f[std::size_t(k - 1)] = r * r * rhowfn(m, 3, shell, a, 1.0, r / s3, r / s3, r / s3);
    }
    return 12.566370614359172 * simpsn(f.data(), npts, h);
  };
  for (int a : reps) {
    const int t = m.tables.isftb(a);
    // Hydrogen gets no core integral. With 1001 points the core grid ends near 5 and the valence
    // grid near 10: finer steps for the compact core, a longer range for the valence tail.
    const double core = m.atoms.iz(a) == 1 ? 0.0 : integrate(a, 1, 0.004999999888241291);
    const double val = integrate(a, 2, 0.009999999776482582);
    vq::write(m.io, "(2x,a8,i2,5x,f4.1,16x,f4.1)", m.labels.atlab(a), ntotel(t), core, val);
    if (std::abs(core + val - ntotel(t)) > 0.25)
      vq::write(m.io, "(2x,'WARNING: for element ',a8,' total electrons:',        f4.1,'; expected electrons:',i4/)",
                m.labels.atlab(a), core + val, ntotel(t));
  }
}

void printnormalizationfactors(const Model& m) {
  const int io = m.io;
  const NormalizationFactors& nf = normalizationfactors();
  vq::write_line(io, "");
  vq::write_line(io, " --------------- Normalization factors ---------------");
  vq::write_line(io, "");
  vq::write_line(io, " Definitions of the factors after Paturle and Coppens,");
  vq::write_line(io, " Acta Cryst. A44 (1988) 6-7; the misprints of their");
  vq::write_line(io, " published table are corrected here.");
  vq::write(io, "(/'  lm            Clm           Mlm            Llm')");
  using NF = NormalizationFactors;
  // m = 0 takes one line and each higher m a + and a - line, the latter looked up with negative m,
  // so order l fills 2l + 1 lines.
  for (int l = 0; l <= 6; ++l) {
    vq::write(io, "(/1x,i2,i1,   3x,f15.5,2f15.7)", l, 0, NF::at(nf.clm, l, 0), NF::at(nf.mlm, l, 0),
              NF::at(nf.llm, l, 0));
    for (int mm = 1; mm <= l; ++mm) {
      vq::write(io, "( 1x,i2,i1,a1,2x,f15.5,2f15.7)", l, mm, "+", NF::at(nf.clm, l, mm), NF::at(nf.mlm, l, mm),
                NF::at(nf.llm, l, mm));
      vq::write(io, "( 1x,i2,i1,a1,2x,f15.5,2f15.7)", l, mm, "-", NF::at(nf.clm, l, -mm), NF::at(nf.mlm, l, -mm),
                NF::at(nf.llm, l, -mm));
    }
  }
  vq::write(io, "(/a/)", " ----------- End of Normalization factors -----------");
}

}  // namespace vq::density
