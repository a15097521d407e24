// DFTENERG: the energy-density integrand and the instruction.
#include "properties/energies/dftenerg.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "density/instructions.hpp"
#include "density/rhoxyz.hpp"
#include "properties/energies/functionals.hpp"
#include "properties/eval/atom_sites.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/multmom.hpp"

namespace vq::energ {

namespace {

// Integrates density functionals and electrostatic terms over the molecule and reports the
// energies. dftenergy checks the instruction line, sums the nuclear repulsion, and has quad3dint
// integrate rhoen first for the multipole model and then, after do_model has replaced it, for the
// neutral atoms; prnten prints each result and their difference. The functions share one numbering
// of components, 1 to 19 for the energies and 54 for the density, so labels, combinations and the
// slots filled by rhoen must change together.
constexpr double kBohrA = 0.529177249;
constexpr double kRhoAu = 6.7483330371041506;     // e/A^3 per e/bohr^3
constexpr double kGrad2Au = 12.752500319801449;   // e/A^4 per e/bohr^4 (1/a0^4)
// The three factors are the third, fourth and first powers of 1 / kBohrA; rhoen divides by them to
// reach atomic units.
constexpr double kPotAu = 1.8897259885789233;     // e/A per e/bohr

// Entry k - 1 names component k, which rhoen stores in values[k - 1].
const char* const kLabels[19] = {
    "Slater-Dirac LDA (a=2/3) exchange   ", "Vosko-Wilk-Nusair V LDA correlation", "Perdew-Zunger81 LDA correlation     ",
    "Perdew-Wang86 GGA exchange          ", "Becke88 GGA exchange                ", "Perdew-Wang91 GGA exchange          ",
    "Perdew-Burke-Ernzerhof GGA exchange ", "Perdew86 GGA correlation            ", "Lee-Yang-Parr GGA correlation       ",
    "Perdew-Burke-Ernzerhof correlation  ", "Perdew-Wang91 GGA correlation       ", "Gill96 GGA echange                  ",
    "Thomas-Fermi Ts0 kinetic            ", "von Wezsacker kinetic               ", "Kirzhnits/Perdew (eq.9) Ts2 kinetic ",
    "Perdew (eq. 10) kinetic             ", "Lee-Lee-Parr kinetic                ", "Electron-Nuclear attraction         ",
    "Electron-Electron repulsion         "};
const char* const kCombo[4] = {"SVWN5 ", "PBE   ", "PW91  ", "BLYP  "};
// Component numbers counted from 1, in the order of kCombo: PBE adds exchange 7 and correlation
// 10.
const int kComboX[4] = {1, 7, 6, 5}, kComboC[4] = {2, 10, 11, 9};
// The number of the DFTENERG line: the distance (Angstrom) below which two
// atoms' nuclear terms are left out.
constexpr vq::NumberRule kDftNumbers[] = {{.position = 1, .name = "DFTENERG rCrit (A)", .lo = 0, .hi = 1000}};

using Sums = std::vector<double>;  // 1-based view: s[k - 1]

double at(const Sums& e, int k) { return e[std::size_t(k - 1)]; }

// p is the number of electrons the density should integrate to, and enn the nuclear repulsion in
// hartree. The same routine prints differences, where both arguments are differences too.
void prnten(int io, const Sums& e, double p, double enn) {
  vq::write(io, "(/' Integral over electron density   = ',f18.9,' electrons')", at(e, 54));
  vq::write(io, "( ' Sum of monopole+core populations = ',f18.9,' electrons')", p);
  vq::write(io, "( ' Estimated error of integration   = ',1pe18.5,                ' electrons')", std::abs(p - at(e, 54)));
  auto block = [&](const char* what, std::initializer_list<int> ks) {
    vq::write(io, "(/' Integrated ',a,' energies [Hartree] :')", what);
    for (int k : ks) vq::write(io, "(3x,a,' =',f17.8)", kLabels[k - 1], at(e, k));
  };
  block("EXCHANGE", {1, 4, 5, 6, 7, 12});
  block("CORRELATION", {2, 3, 8, 9, 10, 11});
  vq::write(io, "(/a)", " Most common combinations of XC functionals :");
  vq::write(io, "(2x,'functional',8x,'exchange   +',6x,'correlation  ',      '=',8x,'total_XC')");
  double xc[4];
  for (int i = 0; i < 4; ++i) {
    xc[i] = at(e, kComboX[i]) + at(e, kComboC[i]);
    vq::write(io, "(3x,a,4x,f16.7,'  + ',f16.7,'  = ',f16.7)", kCombo[i], at(e, kComboX[i]), at(e, kComboC[i]), xc[i]);
  }
  block("KINETIC", {13, 14, 15, 16, 17});
  // Components 18 and 19 already carry their signs, so the electrostatic energy is a plain sum.
  const double ees = enn + at(e, 18) + at(e, 19);
  vq::write(io, "(/' Integrated ',a,' energies [Hartree] :')", "ELECTROSTATIC");
  vq::write(io, "(3x,a,' =',f17.8)", kLabels[17], at(e, 18));
  vq::write(io, "(3x,a,' =',f17.8)", kLabels[18], at(e, 19));
  vq::write(io, "(3x,a,' =',f17.8)", "Nuclear-Nuclear repulsion (exact)   ", enn);
  vq::write(io, "(3x,a,' =',f17.8)", "E(e-e) + E(e-n) + E(n-n) [no XC]    ", ees);
  vq::write(io, "(/' Potential energies [Hartree] : ')");
  vq::write(io, "(2x,'XC_functional',3x,'Eee+Een+Enn',4x,                    'Exchange-Correlation',6x,'Potential')");
  double v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = ees + xc[i];
    vq::write(io, "(3x,a,4x,f16.7,'  + ',f16.7,'  = ',f16.7)", kCombo[i], ees, xc[i], v[i]);
  }
  // Of the five kinetic functionals printed above, only component 16 enters the first table of
  // total energies.
  const double t = at(e, 16);
  const std::string title = vq::trimmed(kLabels[15]) + " energy";
  vq::write(io, "(//12x,'TOTAL MOLECULAR ENERGIES [Hartree]',/,                6x,'calculated with ',a/)", title);
  vq::write(io, "(2x,'XC_functional ',6x,'Total_Energy',13x,' -V/T')");
  for (int i = 0; i < 4; ++i)
    vq::write(io, "(3x,a,7x,f18.7,3x,f18.7)", kCombo[i], v[i] + t, t != 0.0 ? -v[i] / t : 0.0);
  vq::write(io, "(//12x,'TOTAL MOLECULAR ENERGIES [Hartree]',/,                6x,'calculated with ',a/)",
            "true Virial Coefficient -V/T = 2");
  vq::write(io, "(2x,'XC_functional ',6x,'Total_Energy',13x,' -V/T')");
  // If -V/T is 2, then T = -V/2 and the total is V/2: a potential energy of -150 gives -75. No
  // integrated kinetic energy is used here, and the ratio column is the constant 2.
  for (int i = 0; i < 4; ++i) vq::write(io, "(3x,a,7x,f18.7,3x,f18.7)", kCombo[i], v[i] - 0.5 * v[i], double(2.0f));
}

// The nuclear repulsion of the model takes every pair of atoms but the
// alternatives of a disordered or mixed site (atoms closer than any two
// nuclei of one structure whose occupancies add up to at most 1: the
// crystal holds one of them there, never both).  Two other atoms on one
// site would make it infinite and stop the program; other close atoms are
// warned about.  Returns the pairs left out.
std::vector<props::ClosePair> nuclear_pairs_left_out(const density::Model& m) {
  std::vector<props::ClosePair> out;
  for (const props::ClosePair& p : props::close_atom_pairs(m)) {
    if (p.alternatives) {
      // Alternatives are tested first, so two of them at the same position are left out of the
      // repulsion and do not stop the program.
      out.push_back(p);
    } else if (p.distance < props::kOneSite) {
      props::stop_on_line(m, " DFTENERG :: " + props::close_pair_text(m, p) +
                                 ": two nuclei on one site, whose occupancies add up to more than 1, repel each "
                                 "other infinitely");
    }
  }
  props::warn_close_atoms(m, "DFTENERG");
  return out;
}

// The electrons of the model's active atoms, as the integral over its
// density should give them.
double sumpop(const density::Model& m) {
  double pop = 0.0;
  // Atoms with a zero jmask are skipped here, as in the repulsion sum and the distance test of
  // rhoen, so that these agree on which atoms count.
  for (int j = 1; j <= m.atoms.natoms; ++j)
    if (m.atoms.jmask(j) != 0) pop += props::electron_population(m, j);
  return pop;
}

}  // namespace

// The point comes in bohr and is converted to Angstrom for the model; density, gradient and
// potentials are converted back, so that the functionals see atomic units only. Each value is an
// energy per unit volume at this point, except the density itself in values[53].
void rhoen(density::Model& m, double rcrit, double x, double y, double z, std::span<double> values) {
  // Cleared first, because the early return below leaves the slots as they are.
  std::fill(values.begin(), values.end(), 0.0);
  m.for_vqbas = 1;
  const std::array<double, 3> p{x * kBohrA, y * kBohrA, z * kBohrA};
  double r = 0.0;
  std::array<double, 3> g{};
  std::array<double, 9> h{};
  density::value(m, p, 1, r, g, h, 3, 1);
  // Below this density, in e/A^3, the point contributes nothing, not even to the electron count;
  // it also keeps the functionals away from a zero density.
  if (r <= 1e-9) return;
  const double rho = r / kRhoAu;
  const double gx = g[0] / kGrad2Au, gy = g[1] / kGrad2Au, gz = g[2] / kGrad2Au;
  // The gradient-corrected functionals take the squared length of the density gradient, not the
  // length.
  const double sigma = gx * gx + gy * gy + gz * gz;
  double vel = 0.0, vnuc = 0.0;
  bool near = false;
  // Compares the grid point with each active nucleus in Angstrom. Within rcrit both potentials
  // stay 0, so components 18 and 19 get nothing from this point while the density and the
  // functionals still count. With rcrit = 0 no distance is smaller, and the potentials are
  // evaluated at each point that gets this far.
  for (int a = 1; a <= m.atoms.natoms && !near; ++a)
    if (m.atoms.jmask(a) != 0 &&
        std::hypot(p[0] - m.atoms.xa(a), p[1] - m.atoms.ya(a), p[2] - m.atoms.za(a)) < rcrit)
      near = true;
  if (!near) {
    props::Pfg out{};
    props::exactelepfg(m, p, 1, out);
    vel = out[0] / kPotAu;
    // The same array serves both potentials, so the electronic result is cleared before the
    // nuclear one is computed.
    out = {};
    props::exactnucpfg(m, p, 1, out);
    vnuc = out[0] / kPotAu;
  }
  values[53] = rho;
  values[0] = x_rks_s(rho);
  values[1] = c_rks_vwn5(rho);
  values[2] = c_rks_pz81(rho);
  values[4] = x_rks_b88(rho, sigma);
  values[8] = c_rks_lyp(rho, sigma);
  // One call yields five components, which land in slots 3, 5, 6, 9 and 10.
  const PerdewTerms pt = x_rks_perdew(rho, sigma);
  values[3] = pt.pw86x;
  values[6] = pt.pbex;
  values[9] = pt.pbec;
  values[5] = pt.pw91x;
  values[10] = pt.pw91c;
  values[7] = c_rks_p86(rho, sigma);
  values[11] = x_rks_g96(rho, sigma);
  const KineticTerms k = ts(rho, sigma);
  values[12] = k.tf;
  values[13] = k.vw;
  values[14] = k.t2;
  values[15] = k.perdew;
  values[16] = k.llp;
  values[17] = -rho * vnuc;
  // The half counts each pair of electrons once, since the density appears both as the charge and
  // as the source of the potential.
  values[18] = -0.5 * rho * vel;
}

// The order matters: do_model turns the model in ev into the neutral-atom one, so whatever belongs
// to the multipole model must be computed before that call. The model is not turned back
// afterwards.
void dftenergy(props::Eval& ev, int& iam, int threads) {
  density::Model& m = ev.model;
  ParsedLine& pl = vq::common().ff;
  if (pl.star[1] == 0) {
    props::warn_on_line(m, "DFTENERG does nothing: its second word is not starred (*run)");
    return;
  }
  const int io = m.io;
  props::check_numbers(m, kDftNumbers);
  const double rcrit = pl.num[0];
  // Done before any integration, so that two nuclei on one site stop the run before time is spent
  // on the grid.
  const std::vector<props::ClosePair> alternatives = nuclear_pairs_left_out(m);
  m.for_vqbas = 1;
  vq::vqtextio(" Processing DFTENERG instructions ...");
  vq::vqtextio(" ");
  vq::vqtextio(" Integrating ALL atoms ...");
  vq::vqtextio(" ");
  vq::write(io, "(///1x,69('*'),//,'  Integration of DFT Energies using ',   'Functionals of Electron Density',//)");
  for (int k = 1; k <= 19; ++k) {
    const std::string line = vq::ff::format("(' Integrate ',a,3x,'[iProp=',i3,']')", kLabels[k - 1], k);
    vq::write_line(io, line);
    vq::vqtextio(line);
  }
  vq::vqtextio(" ");
  vq::vqtextio(" Integrating ALL atoms ...");
  vq::vqtextio(" ");
  vq::write(io, "(/a)", " Electron density will also be integrated");
  vq::write(io, "(/' Min. distance to nucleus at which to calculate potential (Ang) = ',1pe12.3)", rcrit);
  if (m.quadpar.partition == 0) {
    vq::write(io, "(/' Warning!!!! No space partitioning is specified!!!!',/,          ' Using Becke''s partition "
                  "function by default...')");
    // The choice is stored in the model, so it holds for both integrations and remains set
    // afterwards.
    m.quadpar.partition = 1;
  }
  // Selects the atoms 1 to natoms for the integration, whatever was selected before.
  m.integrateatoms.naint = m.atoms.natoms;
  for (int i = 1; i <= m.atoms.natoms; ++i) m.integrateatoms.ninta(i) = i;

  for (const props::ClosePair& p : alternatives)
    vq::write(io, "(/' Nuclear-nuclear repulsion: ',a,': alternatives of one site, not a pair of nuclei')",
              props::close_pair_text(m, p));
  double enn = 0.0;
  for (int j = 1; j <= m.atoms.natoms; ++j) {
    if (m.atoms.jmask(j) == 0) continue;
    // Starting at j + 1 takes each pair once and keeps an atom from being paired with itself.
    for (int k = j + 1; k <= m.atoms.natoms; ++k) {
      if (m.atoms.jmask(k) == 0) continue;
      // This matches only pairs listed with the lower atom number in a, because j is always below
      // k here.
      if (std::any_of(alternatives.begin(), alternatives.end(),
                      [&](const props::ClosePair& p) { return p.a == j && p.b == k; }))
        continue;
      const double r = std::hypot(m.atoms.xa(j) - m.atoms.xa(k), m.atoms.ya(j) - m.atoms.ya(k),
                                  m.atoms.za(j) - m.atoms.za(k)) / kBohrA;
      // Charges 8 and 1 at 0.96 A are 1.814 bohr apart and add 8 / 1.814 = 4.41 hartree.
      enn += double(m.atoms.iz(j)) * m.atoms.iz(k) / r;
    }
  }
  ev.opt.numdx = 0;
  // rhoen works on the model passed to the integrand, not on m, so it follows whichever model the
  // integrator supplies to the call.
  const integ::Integrand f = [rcrit](density::Model& w, const integ::QuadAtom&, double x, double y, double z,
                                     std::span<double> v) { rhoen(w, rcrit, x, y, z, v); };
  if (threads <= 0) threads = vq::default_threads();

  vq::write(io, "(//a/)", " INTEGRATED ENERGIES FROM MULTIPOLAR MODEL :");
  // Each block compares its integral with the electrons of its own model:
  // those of the multipole model, of the neutral atoms, and their difference.
  const double pm = sumpop(m);
  Sums em;
  integ::quad3dint(m, f, kDftComponents, em, threads);
  prnten(io, em, pm, enn);
  vq::write(io, "(/1x,66('*'))");

  vq::write(io, "(//a/)", " INTEGRATED ENERGIES FROM IAM MODEL :");
  // Rewrites the second word of the current instruction as a starred IAM before do_model is
  // called. This overwrites the word tested at the top of the function, so that test cannot be
  // moved below this point.
  pl.word[1] = "IAM";
  pl.star[1] = 1;
  if (pl.nword < 2) pl.nword = 2;
  density::do_model(m, iam);
  const double pi = sumpop(m);
  Sums ei;
  integ::quad3dint(m, f, kDftComponents, ei, threads);
  // The nuclear repulsion is reused, not summed again, so it is the same number in both blocks.
  prnten(io, ei, pi, enn);
  vq::write(io, "(/1x,66('*'))");

  Sums d(em.size());
  // Multipole minus neutral atoms, component by component, including the density in slot 53.
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = em[k] - ei[k];
  vq::write(io, "(//a/)", " DIFFERENCE ENERGIES :");
  // The common nuclear repulsion cancels in the difference, hence 0; the expected electron count
  // is the difference of the two populations.
  prnten(io, d, pm - pi, 0.0);
  vq::write(io, "(/1x,66('*'))");
}

}  // namespace vq::energ
