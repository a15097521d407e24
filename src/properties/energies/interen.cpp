// Interaction energy between two fragments (INTEREN).
#include "properties/energies/interen.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "density/rho.hpp"
#include "properties/energies/fragments.hpp"
#include "properties/energies/laten.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/integration/quadrature.hpp"

namespace vq::energ {

namespace {

// Computes the interaction energy of two fragments, electrostatic and, when switched on, atom-atom
// terms. dcodeinteren gathers fragments from successive lines and calls interen on the method
// line. interen prepares mask, moments and centres, then takes either molecular multipoles in one
// step or a loop over atom pairs, each going to ep_pair for quadrature or to calcees for atomic
// multipoles. Electrostatics are summed in hartree and converted at the end, while the atom-atom
// terms are in kJ/mol from the start. The results go into st.energies, which also brings in the
// centre distance when lcall is not 0.
constexpr double kRhoAu = 6.7483330371041506;  // (1/a0)^3: e/A^3 per e/bohr^3
constexpr double kPotAu = 1.8897259885789233;  // 1/a0: e/A per e/bohr
// Hexadecapole, the highest rank that ElmTable has room for.
constexpr int kMaxRank = 4;

int verbose() { return vq::common().verbose; }

// The atom mask and the partition choice of the quadrature, put back when
// the computation ends.
class SavedState {
public:
  // Copies the mask and not just a reference to it, because setfragmask overwrites it several
  // times during a run. The model must outlive this object.
  explicit SavedState(density::Model& m) : m_(m), partition_(m.quadpar.partition) {
    const int n = std::max(m.atoms.natoms, 1);
    mask_.resize(std::size_t(n), 0);
    for (int i = 1; i <= m.atoms.natoms; ++i) mask_[std::size_t(i - 1)] = m.atoms.jmask(i);
  }
  ~SavedState() {
    m_.quadpar.partition = partition_;
    // Bounded by both the present atom count and the saved size, so neither array is overrun if
    // the count has changed.
    for (int i = 1; i <= m_.atoms.natoms && i <= int(mask_.size()); ++i) m_.atoms.jmask(i) = mask_[std::size_t(i - 1)];
  }
  // A copy would put the same state back a second time, at a moment of its own.
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

private:
  density::Model& m_;
  int partition_;
  std::vector<int> mask_;
};

using Vec3 = std::array<double, 3>;

// In Angstrom; callers divide by kBohr where they need bohr.
Vec3 position(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

// The integrand of the electron-electron term of an exact-potential pair a,
// b: at a point (bohr), the density of atom a (e/bohr^3) times the
// electronic potential of atom b less its value vb_a at a's nucleus
// (hartree), and the density itself, each times the two-centre Becke
// weight of the grid's own atom (A. D. Becke, J. Chem. Phys. 88 (1988)
// 2547).  The weights of the two grids add up to 1 everywhere, so the grid
// of b takes the region where b's potential has its core structure and the
// grid of a the region of a's cusp, where the difference vanishes: the
// long-range part of b's potential, N_a vb_a, is added exactly instead of
// riding on the radial error of a's core density.
integ::Integrand pair_integrand(int a, int b, double vb_a) {
  // Captures its three values by copy and reads the atoms from w, the model the quadrature hands
  // in, so the function stays valid after pair_integrand has returned.
  return [a, b, vb_a](density::Model& w, const integ::QuadAtom& centre, double x, double y, double z,
                      std::span<double> v) {
    // Both values must be set before the early return for a zero weight.
    std::fill(v.begin(), v.end(), 0.0);
    // The grid point comes in bohr, whereas the atom positions and the density and potential
    // routines work in Angstrom.
    const props::Point3 p{x * kBohr, y * kBohr, z * kBohr};
    const Vec3 pa = position(w, a), pb = position(w, b);
    const double ra = std::hypot(p[0] - pa[0], p[1] - pa[1], p[2] - pa[2]);
    const double rb = std::hypot(p[0] - pb[0], p[1] - pb[1], p[2] - pb[2]);
    const double rab = std::hypot(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]);
    // mu is -1 at the grid's own nucleus and +1 at the other one. The sign is swapped between the
    // two grids, so a point midway has mu = 0 in both and counts half in each. rab must not be
    // zero; interen stops on such pairs before any integration.
    double mu = (centre.atint == a ? ra - rb : rb - ra) / rab;
    const double weight = integ::sbecke(mu);
    if (weight == 0.0) return;
    double r = 0.0;
    const double rho = density::rhoj(w, a, p[0] - pa[0], p[1] - pa[1], p[2] - pa[2], w.atoms.iz(a), 3, r) / kRhoAu;
    props::Pfg vb{};
    props::psatelepfg(w, b, p, 1, vb);
    // The potential is that of negative charge and the electrons of a are negative too, hence the
    // minus sign that makes the repulsion positive.
    v[0] = -(vb[0] / kPotAu - vb_a) * rho * weight;
    // Integrates to the electron population of a, which ep_pair returns beside the energy.
    v[1] = rho * weight;
  };
}

// The electrons of atom a as its exact potential has them: -R V(R) far
// away, averaged over the six directions +-x, +-y, +-z, which cancels the
// dipole and octupole terms and, the quadrupole being traceless, the
// quadrupole term; what remains is of order R^-4.  The density routines
// normalise the shells a few parts in 1e8 otherwise (a single-precision
// 4 pi); with the count of the potential the far field of two neutral atoms
// cancels exactly, as it does in their nuclear-electron terms.
double electron_count(const density::Model& m, int a) {
  constexpr double kFar = 1e4;  // Angstrom
  const Vec3 pa = position(m, a);
  double sum = 0.0;
  for (int k = 0; k < 3; ++k)
    for (double s : {-1.0, 1.0}) {
      props::Point3 p = pa;
      p[std::size_t(k)] += s * kFar;
      props::Pfg v{};
      props::psatelepfg(m, a, p, 1, v);
      sum += v[0];
    }
  // N electrons seen from R give V = -N/R. For 8 electrons at 1e4 Angstrom each of the six values
  // is -8e-4, their sum is -4.8e-3, and the result is 8.
  return -sum / 6.0 * kFar;
}

// The potential of atom a's electrons at atom b's nucleus, hartree per unit
// charge (negative).
double electrons_at_nucleus(const density::Model& m, int a, int b) {
  props::Pfg v{};
  // The point is passed in Angstrom and the value comes back in e/A, which the division below
  // turns into hartree.
  props::psatelepfg(m, a, {m.atoms.xa(b), m.atoms.ya(b), m.atoms.za(b)}, 1, v);
  return v[0] / kPotAu;
}

}  // namespace

// ----------------------------------------------------------- pieces --

void checklmax(density::Model& m) {
  density::Multipoles& mp = m.multipoles;
  // Without an allocated pjlm this is -1, so the loop over l does not run and the atom is left
  // with rank 0.
  const int top_l = mp.pjlm.allocated() ? mp.pjlm.ubound(2) : -1;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    int top = 0;
    for (int l = 0; l <= std::min(mp.lmax(i), top_l); ++l)
      for (int mm = -l; mm <= l; ++mm)
        if (mp.pjlm(i, l, mm) != 0.0) top = l;
    // An atom with lmax 4 whose last nonzero coefficient is at l = 2 ends up with 2. This spares
    // the pair loop of interen ranks that would contribute nothing, as it takes its rank from
    // lmax.
    mp.lmax(i) = std::min(top, m.parms.lmax);
  }
}

// d runs from ia to ib in bohr and r2 is its square; the moments must be passed in that same
// order, because the sign of odd-rank terms depends on the direction.
ElmTable calcees(const density::Model& m, int ia, int ib, const std::array<double, 3>& d, double r2, int lmax) {
  return props::eesij(d, r2, lmax, props::copyatmom(m, ia), props::copyatmom(m, ib));
}

props::CartMoments getmolmom(const density::Model& m, int ks) {
  // ks picks a stored set of molecular moments. The model arrays count components from 1, those of
  // CartMoments from 0, hence the shifts below.
  const density::AllMoments& am = m.allmoments;
  props::CartMoments c;
  c.q = am.ch(ks);
  for (int i = 0; i < 3; ++i) {
    c.mu[std::size_t(i)] = am.d(ks, i + 1);
    for (int j = 0; j < 3; ++j) {
      props::at2(c.theta, i, j) = am.q(ks, i + 1, j + 1);
      for (int k = 0; k < 3; ++k) {
        props::at3(c.omega, i, j, k) = am.o(ks, i + 1, j + 1, k + 1);
        for (int l = 0; l < 3; ++l) props::at4(c.hex, i, j, k, l) = am.h(ks, i + 1, j + 1, k + 1, l + 1);
      }
    }
  }
  return c;
}

EpPair ep_pair(density::Model& m, int a, int b, double rab, int threads) {
  EpPair e;
  const double za = m.atoms.iz(a), zb = m.atoms.iz(b);
  // rab is in bohr, which gives hartree directly.
  e.enn = za * zb / rab;
  const double va_b = electrons_at_nucleus(m, a, b), vb_a = electrons_at_nucleus(m, b, a);
  // Each nucleus meets the other atom's electrons: zb goes with the potential of a's electrons at
  // b, and za with the reverse.
  e.ena = zb * va_b;
  e.enb = za * vb_a;
  std::vector<double> v;
  // Restricts the quadrature to the two atoms of the pair. These settings are not part of
  // SavedState, so they remain in the model after the call.
  m.integrateatoms.naint = 2;
  m.integrateatoms.ninta(1) = a;
  m.integrateatoms.ninta(2) = b;
  integ::quad3dint(m, pair_integrand(a, b, vb_a), 2, v, threads);
  // The constant vb_a, left out of the integrand, comes back here multiplied by the electron count
  // of a. For two well separated neutral atoms with one electron each, 10 bohr apart, the four
  // terms are about 0.1, -0.1, -0.1 and 0.1, so ees is a small difference of large numbers and
  // needs this careful treatment.
  e.eee = -electron_count(m, a) * vb_a + v[0];
  e.population = v[1];
  e.ees = e.enn + e.ena + e.enb + e.eee;
  return e;
}

// ------------------------------------------------------------ INTEREN --

void dcodeinteren(props::Eval& ev, EnergyState& st) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  vq::vqtextio(" Processing INTEREN instructions ...");
  // A FRAG line just stores data; the run waits for a method line, so any number of FRAG lines may
  // precede it.
  if (pl.word[1] == "FRAG") {
    // Rounded, so 1.2 names fragment 1. The comparison is made in double, and the conversion to
    // int further down then sees nothing but 1 or 2.
    const double f = std::round(pl.num[0]);
    if (f != 1.0 && f != 2.0)
      props::stop_on_line(m, pl.nnum == 0 ? std::string(" DCodeInterEn :: There can be only 2 fragments!!! The line "
                                                        "gives no fragment number (1 or 2) after FRAG")
                                          : " DCodeInterEn :: There can be only 2 fragments!!! The first number, " +
                                                props::number_text(pl.num[0]) + ", names fragment 1 or 2");
    const int n = int(f);
    // The first number is the fragment, the rest are atom entries. A line without entries can
    // still set NEUTRAL.
    if (pl.nnum > 1)
      add_fragment_atoms(m, n, std::span<const double>(pl.num.data() + 1, std::size_t(pl.nnum - 1)), "DCodeInterEn");
    // Sets a flag and nothing more; the rescaling happens in interen, once the atoms of the
    // fragment are complete.
    for (int w = 2; w < pl.nword; ++w)
      if (pl.star[std::size_t(w)] != 0 && pl.word[std::size_t(w)] == "NEUTRAL") m.for_frags[std::size_t(n - 1)] = 1;
    return;
  }
  if (!read_method_line(m, pl)) return;
  interen(ev, st, 0);
}

// With lcall 0 this is a full run that lists its results and derives centres and moments itself.
// Any other lcall is a quiet call: the centres must be in m.origin and st.xm, the distance in
// st.energies.r, and for molecular multipoles the moments in allmoments, with fragment 1 in set 1
// and fragment 2 in set lcall.
void interen(props::Eval& ev, EnergyState& st, int lcall, int threads) {
  density::Model& m = ev.model;
  density::InterEnPar& ip = m.interenpar;
  const bool listing = lcall == 0;
  const int io = m.io;
  const int imeth = ip.imeth;

  // Comes before any change to the model, so a bad atom number stops the run early.
  check_fragments(m);
  for (int f = 1; f <= 2; ++f)
    if (ip.natf[std::size_t(f - 1)] == 0)
      props::stop_on_line(m, vq::ff::format("(' INTEREN :: fragment ',i1,' holds no atoms (give them on an INTEREN "
                                            "frag ',i1,' line before the run line)')",
                                            f, f));

  // Has to be created before partition is set to 0, or the destructor would put back that 0.
  SavedState saved(m);
  m.quadpar.partition = 0;
  const bool au = vq::common().au.au_eval != 0;
  const std::string length_label = au ? "a.u." : "Ang.";
  const std::string moment_label = au ? "Atomic Units" : "Debye-Angstrom^(l-1)";
  // Used for printing alone; positions and zone radii stay in Angstrom throughout.
  const double lf = au ? 1.0 / kBohr : 1.0;  // printed lengths per Angstrom
  m.for_vqbas = 1;
  m.flags = 1;
  ev.opt.numdx = 0;

  Energies& en = st.energies;
  // The caller's distance is read before the reset wipes it, because the EPMM choice below depends
  // on it in a quiet call.
  const double r_caller = en.r;
  en = Energies{};
  en.r = listing ? 0.0 : r_caller;
  en.method = imeth;
  const PotentialForms forms = forms_of(m);
  const bool potentials = forms.largest != 0;
  int npairs = 0, nint = 0, napp = 0, maxrank = -1;
  std::array<double, 4> parts{};  // nuclei-nuclei, e(A)-n(B), e-e, e(B)-n(A); hartree
  double ees = 0.0;               // hartree

  auto frag_atoms = [&](int f) {
    std::vector<int> v;
    for (int j = 1; j <= ip.natf[std::size_t(f - 1)]; ++j) v.push_back(ip.nfrag(f, j));
    return v;
  };
  const std::vector<int> frag1 = frag_atoms(1), frag2 = frag_atoms(2);

  if (listing) {
    vq::write(io,
              "(//1x,79('*'),/,                                             1x,13('*'),52x,14('*'),/,"
              "                                         1x,13('*'),9x,                                                    "
              "'  INTERACTION ENERGY CALCULATION  ',9x,                          14('*'),/,1x,13('*'),52x,14('*'),/,"
              "1x,79('*'))");
    prteesmodel(io, imeth, ip.rcrit1, ip.rcrit2);
    for (int f = 1; f <= 2; ++f)
      vq::write(io, "(/' Fragment [',i1,']   atoms = ',i4,' : ',1000(/13i6))", f, ip.natf[std::size_t(f - 1)],
                f == 1 ? frag1 : frag2);
    for (int f = 1; f <= 2; ++f)
      if (m.for_frags[std::size_t(f - 1)] != 0)
        vq::write(io, "(/' Rescale Pv''s and charges in fragment ',i1,             ' to satisfy electroneutrality')", f);
    if (m.origin.option > 2) {
      vq::write(io,
                "(                                                           /' Note: INTEREN can only work with "
                "origin defined in',/,          '       GEOMETRIC CENTER, CENTER OF MASS or CENTER OF CHARGE.',/, '"
                "       INTEREN will reset origin to GEOMETRIC CENTER.')");
      // Resets the origin choice in the model itself, where it stays after the run.
      m.origin.option = 0;
    }
    if (verbose() > 2) {
      vq::write(io, "(/' XYZ''s of fragments written to PLATON file dimer.ang')");
      write_dimer_files(m);
    }
    // Fills the tables that calcvdw reads in the pair loop. A quiet call skips this step and
    // relies on tables filled earlier.
    if (potentials) definevdw(m, st.tables, io);
  }

  // Must precede the pair loop, which takes its multipole rank from lmax.
  checklmax(m);

  // Atomic moments are needed for multipole pairs, and a listing run also needs the charges for
  // the fragment sums. A quiet EP or mMM call uses neither and skips the work.
  if (listing || imeth == 2 || imeth == 4) {
    setfragmask(m, kBothFragments);
    const bool print = listing && verbose() > 1;
    if (print) vq::write(io, "(/100a)", " Atomic Cartesian Traceless Moments (", vq::trimmed(moment_label), ") :");
    props::calccartmom(m, print ? 1 : 0);
  }

  Vec3 c1{}, c2{};
  if (listing) {
    std::array<FragCharge, 2> charge{};
    for (int f = 1; f <= 2; ++f) {
      // The order inside this loop matters: the mask selects the atoms for fragelneut and
      // calcfragcharge, and the rescaling comes before the sums so that the charges listed are the
      // rescaled ones.
      setfragmask(m, f);
      // The centre is copied out at once, since the next pass overwrites m.origin.
      density::getorigin(m, 0, 0);
      (f == 1 ? c1 : c2) = {m.origin.x, m.origin.y, m.origin.z};
      if (m.for_frags[std::size_t(f - 1)] != 0) {
        if (verbose() > 1) vq::write(io, "(/' Rescaling Pv''s and charges in fragment ',i2,' : ')", f);
        fragelneut(m, verbose() > 1 ? 1 : 0);
      }
      charge[std::size_t(f - 1)] = calcfragcharge(m);
    }
    vq::write(io,
              "(/                                                             ' Number of electrons in fragment 1 = ',"
              "f12.5,/,                  ' Net charge of fragment 1          = ',f12.5,' electrons'/,      ' Number of "
              "electrons in fragment 2 = ',f12.5,/,                  ' Net charge of fragment 2          = ',f12.5,' "
              "electrons')",
              charge[0].electrons, charge[0].charge, charge[1].electrons, charge[1].charge);
    // In Angstrom, the same unit as rcrit2, with which it is compared below.
    en.r = density::rdistan(c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]);
    vq::write(io,
              "(/' Center of fragment 1 (',a,') = ',3f12.4,/,                      ' Center of fragment 2 (',a,') = ',"
              "3f12.4,//,                     ' Distance between centers    = ',f12.4,1x,a)",
              length_label, c1[0] * lf, c1[1] * lf, c1[2] * lf, length_label, c2[0] * lf, c2[1] * lf, c2[2] * lf,
              en.r * lf, length_label);
  } else {
    c1 = {m.origin.x, m.origin.y, m.origin.z};
    c2 = st.xm;
  }

  // Molecular multipoles alone: mMM, and EPMM beyond the outer radius.
  const bool molecular = imeth == 3 || (imeth == 4 && en.r > ip.rcrit2);
  // The comparison with rcrit2 is strict: with a radius of 20, centres 25 apart take this path,
  // while centres exactly 20 apart go through the atom pairs.
  if (molecular) {
    if (listing && imeth == 4) {
      const std::string text = " EPMM will use MOLECULAR MULTIPOLES for calculation";
      vq::write(io, "(/100a)", text);
      vq::vqtextio(" ");
      vq::vqtextio(text);
    }
    // The vector from centre 1 to centre 2 in bohr, as eesij expects it, with the moments passed
    // in the same order.
    const Vec3 d{(c2[0] - c1[0]) / kBohr, (c2[1] - c1[1]) / kBohr, (c2[2] - c1[2]) / kBohr};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Clamped so that the loops below stay within the five rows of elm.
    const int lmax = std::clamp(m.parms.lmax, 0, kMaxRank);
    props::CartMoments mol1, mol2;
    if (listing) {
      std::array<double, 6> dip{};
      // molmom is called once for each mask, so each result describes one fragment.
      setfragmask(m, kFragment1);
      props::molmom(m, 0, mol1, dip);
      setfragmask(m, kFragment2);
      props::molmom(m, 0, mol2, dip);
      for (int f = 1; f <= 2; ++f) {
        vq::write(io, "(/' Molecular moments of fragment ',i1,' (',a,') : ')", f, vq::trimmed(moment_label));
        props::prtmolmom(io, lmax, f == 1 ? mol1 : mol2);
      }
    } else {
      // The stored moments replace the calculation of a listing run, and the mask does not matter
      // here.
      mol1 = getmolmom(m, 1);
      mol2 = getmolmom(m, lcall);
    }
    const ElmTable e = props::eesij(d, r2, lmax, mol1, mol2);
    for (int l1 = 0; l1 <= lmax; ++l1)
      for (int l2 = l1; l2 <= lmax; ++l2) {
        en.elm[std::size_t(l1)][std::size_t(l2)] = e[std::size_t(l1)][std::size_t(l2)];
        // The sum over l1 <= l2 is the whole energy; for lmax = 2 it has six entries.
        ees += e[std::size_t(l1)][std::size_t(l2)];
      }
    maxrank = lmax;
    // Tells the caller that an EPMM run ended up with molecular multipoles.
    en.method = 3;
  }

  // Atom pairs: the electrostatics off the molecular path, the atom-atom
  // potentials whenever they are on.
  if (!molecular || potentials) {
    // The table heading is left out for mMM, whose pair loop runs for the atom-atom terms alone
    // and prints no pair lines.
    if (listing && imeth != 3)
      vq::write(io,
                "(//3x,'to atom',9x,'R',5x,'Method',5x,                      'Ees       Erep     Edisp      Eind',/,"
                "17x,                       '[',a,']',12x,'<--------------  kJ/mol ------------>')",
                length_label);
    // Resolved once before the loop, so every pair is integrated with the same number of threads.
    if (threads <= 0) threads = vq::default_threads();
    for (int a : frag1) {
      if (listing && !molecular)
        vq::write(io, "(/' from atom ',i5,3x,a,' : ')", a, vq::padded(m.labels.atlab(a), 8));
      const Vec3 pa = position(m, a);
      for (int b : frag2) {
        ++npairs;
        const Vec3 pb = position(m, b);
        const Vec3 d{(pb[0] - pa[0]) / kBohr, (pb[1] - pa[1]) / kBohr, (pb[2] - pa[2]) / kBohr};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Still in bohr here; comparisons with the radii and the printed distances multiply by
        // kBohr.
        const double rab = std::sqrt(r2);
        // The same atom in both fragments (or two atoms on one site) has
        // no interaction energy.
        if (rab < 1e-4)
          vq::vqexit(vq::ff::format("(' INTEREN :: atom ',i0,' (',a,') of fragment 1 and atom ',i0,' (',a,"
                                    "') of fragment 2 are on one site')",
                                    a, vq::trimmed(m.labels.atlab(a)), b, vq::trimmed(m.labels.atlab(b))));
        PairEnergy pe;
        // Placed before the molecular test, because these terms are sums over atoms whichever way
        // the electrostatics are obtained.
        if (potentials) {
          pe = calcvdw(m, st.tables, a, b, rab);
          en.erep += pe.rep;
          en.edisp += pe.disp;
          en.eind += pe.ind;
        }
        // ees already holds the molecular result, so adding pair energies would count it twice.
        if (molecular) continue;
        // The pair distance is brought to Angstrom for the comparison: 6 bohr is about 3.175
        // Angstrom, so with rcrit1 = 4 the pair is integrated. A pair exactly at the radius is
        // approximated.
        const bool exact = imeth == 1 || (imeth == 4 && rab * kBohr < ip.rcrit1);
        double eab = 0.0;
        if (exact) {
          ++nint;
          const EpPair p = ep_pair(m, a, b, rab, threads);
          eab = p.ees;
          // The indices follow the order prtencontrib expects, with the electrons of fragment 1 at
          // 1 and those of fragment 2 at 3.
          parts[0] += p.enn;
          parts[1] += p.ena;
          parts[2] += p.eee;
          parts[3] += p.enb;
        } else {
          ++napp;
          // The larger of the two ranks is taken so that no moment of the richer atom is dropped:
          // ranks 3 and 1 give 3.
          const int lab = std::min(std::max(m.multipoles.lmax(a), m.multipoles.lmax(b)), kMaxRank);
          maxrank = std::max(maxrank, lab);
          const ElmTable e = calcees(m, a, b, d, r2, lab);
          for (int l1 = 0; l1 <= lab; ++l1)
            for (int l2 = l1; l2 <= lab; ++l2) {
              eab += e[std::size_t(l1)][std::size_t(l2)];
              // Collected for pure aMM alone. In an EPMM run the integrated pairs have no split by
              // rank, so the table would not add up to ees.
              if (imeth == 2) en.elm[std::size_t(l1)][std::size_t(l2)] += e[std::size_t(l1)][std::size_t(l2)];
            }
        }
        ees += eab;
        if (!listing) continue;
        const std::string label = vq::padded(m.labels.atlab(b), 8);
        if (exact)
          vq::write(io, "(i5,1x,a8,f8.3,5x,'EP',2x,10f10.3)", b, label, rab * kBohr * lf, eab * kHartreeKJ, pe.rep,
                    pe.disp, pe.ind);
        else
          vq::write(io, "(i5,1x,a8,f8.3,4x,'aMM',2x,4f10.3)", b, label, rab * kBohr * lf, eab * kHartreeKJ, pe.rep,
                    pe.disp, pe.ind);
      }
    }
  }

  if (listing) {
    // On this path each pair was either integrated or approximated, so the last two counts add up
    // to the first.
    if (!molecular && imeth == 4) {
      vq::write(io, "(/1x,a,' = ',i8)", "Total interactions calculated", npairs);
      vq::write(io, "( 1x,a,' = ',i8)", "   interactions integrated   ", nint);
      vq::write(io, "( 1x,a,' = ',i8)", "   interactions approximated ", napp);
    }
    if (imeth == 1) {
      prtencontrib(vq::screen_unit, parts);
      prtencontrib(io, parts);
    }
    // Also covers EPMM beyond the outer radius, where elm was filled from the molecular moments.
    // The 1 passed to prtelm asks for kJ/mol.
    if (imeth == 2 || molecular) {
      vq::vqtextio(" ");
      vq::vqtextio(" Individual multipole contributions to Ees :");
      vq::write(io, "(/' Individual multipole contributions to Ees :')");
      prtelm(vq::screen_unit, en.elm, maxrank, 1);
      prtelm(io, en.elm, maxrank, 1);
    }
    prtenergy(io, " Electrostatic Interaction Energy between fragments :", ees);
    prtenergy(vq::screen_unit, " Electrostatic Interaction Energy between fragments :", ees);
  }

  // From here on ees is in kJ/mol like the atom-atom terms, so the total below adds like units.
  en.ees = ees * kHartreeKJ;
  en.etot = en.ees + (potentials ? en.erep + en.edisp + en.eind : 0.0);
  if (listing && potentials) {
    for (int unit : {vq::screen_unit, io})
      vq::write(unit, "(//' Total Intermolecular Interaction Energy :',/,                 1x,51('-'))");
    prttoten(vq::screen_unit, forms, en.ees, en.erep, en.edisp, en.eind, en.etot);
    prttoten(io, forms, en.ees, en.erep, en.edisp, en.eind, en.etot);
    // prtenergy takes hartree, hence the conversion back.
    prtenergy(io, " Total Interaction Energy between fragments :", en.etot / kHartreeKJ);
    prtenergy(vq::screen_unit, " Total Interaction Energy between fragments :", en.etot / kHartreeKJ);
  }

  en.npairs = npairs;
  en.integrated = nint;
  en.approximated = napp;
  if (listing) {
    // A listing run empties the fragments so that the next FRAG lines start afresh. A quiet call
    // leaves them, so it can be repeated with the same atoms.
    ip.natf = {0, 0};
    ip.nfrag.fill(0);
    vq::write(io, "(/1x,79('*'))");
    vq::vqtextio(" ");
  }
}

}  // namespace vq::energ
