// Start-up checks of the refinement, run on the model the input stage has
// just read: electroneutrality of the asymmetric unit after RESET PARAMETERS,
// no two atoms where one can be, and equal site occupancies of atoms tied by a chemical-equivalence
// (CHEMCON) constraint, which copies every parameter but the occupancy.
#include "refine/startchecks.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/symtools.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "refine/modules.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"

namespace vq::refine {

void doresetmonopoles(Model& m) {
  if (!(m.resetkappa.lresetparameters && m.log.charge)) return;
  const int na = m.npar.na;
  netchar(m, na, 1);
  const double q = m.group.grch(0);
  // Only a small residue from rounded populations is corrected; a larger
  // charge is the user's model.
  if (std::abs(q) > 0.005 || std::abs(q) < 1e-6) return;

  int ncell = m.npar.ns * m.npar.nt;  // asymmetric units in the cell
  if (m.npar.latt > 0) ncell *= 2;
  double sm = 0.0, so = 0.0;
  for (int i = 1; i <= na; ++i) {
    sm += m.parame.pa(i, 1) + m.parame.pa(i, 2);
    so += m.atoms.amu(i);
  }
  // Without occupancy there is nothing to spread the charge over.
  if (so == 0.0) return;
  const long nideal = std::lround(sm * ncell);
  const double si = double(float(nideal) / float(ncell));
  const double cell_sum = ncell * sm, cell_occ = ncell * so;

  vqtextio(" ");
  vqtextio(ff::format("(' Resetting electroneutrality of ASU ...')"));
  vqtextio(ff::format("(' Overall ASU charge from input populations  = ',f12.6)", q));
  vqtextio(ff::format("(' Sum of the monopole population in ASU      = ',f12.6)", sm));
  vqtextio(ff::format("(' Idealised monopole population for ASU   = ',f12.6)", si));
  vqtextio(ff::format("(' Discrepancy between populations in ASU  = ',f12.6)", sm - si));
  vqtextio(ff::format("(' Sum of monopole population in unit cell    = ',f12.6,     ' (',f9.6,')')", cell_sum,
                      cell_sum - double(std::lround(cell_sum))));
  vqtextio(" ");
  vqtextio(ff::format("(' Sum of atomic occupancies in ASU        = ',f12.6)", so));
  vqtextio(ff::format("(' Sum of atomic occupancies in unit cell  = ',f12.6,        ' (',f9.6,')')", cell_occ,
                      cell_occ - double(std::lround(cell_occ))));

  double total = 0.0;
  for (int i = 1; i <= na; ++i) {
    const double add = m.atoms.amu(i) * q / so;
    m.parame.pa(i, 1) += add;
    total += add;
  }
  vqtextio(ff::format("(' Total adjustment to ASU monopole pops.  = ',f12.6)", total));

  netchar(m, na, 1);
  const double q1 = m.group.grch(0);
  vqtextio(ff::format("(' Reset ASU charge used in VQFIT          = ',f12.6)", q1));
  vqtextio(ff::format("(' Difference between initial & modified charge = ',e15.6)", std::abs(q - q1)));
}

void checksites(Model& m) {
  const int na = m.npar.na;
  // The operators of the cell: the SYMM cards with the centrings, and their
  // inverses in a centrosymmetric structure.
  std::vector<SymOp> ops;
  for (int s = 0; s < std::max(m.npar.ns, 1); ++s)
    for (int t = 0; t < std::max(m.npar.nt, 1); ++t)
      for (const double sign : {1.0, -1.0}) {
        if (sign < 0.0 && !m.log.cent) continue;
        SymOp op;
        for (std::size_t j = 0; j < 3; ++j) {
          for (std::size_t k = 0; k < 3; ++k) op.rot[j][k] = sign * m.sym.rot[std::size_t(s)][j][k];
          op.trans[j] = sign * m.sym.trans[std::size_t(s)][j] + m.sym.centring[std::size_t(t)][j];
        }
        ops.push_back(op);
      }
  const Metric& c = m.metric;
  const Mat3 ortho = Cell::from_constants(c(1), c(2), c(3), c(7), c(8), c(9)).m;
  std::vector<Vec3> x;
  std::vector<double> occupancy;
  std::vector<std::string> labels;
  for (int i = 1; i <= na; ++i) {
    const Vec3 p{m.parame.xyz(i, 1), m.parame.xyz(i, 2), m.parame.xyz(i, 3)};
    // The occupancy for the site: the occupation factor times the order of
    // the site's symmetry (the operators that leave the atom where it is).
    int order = 0;
    for (const SymOp& op : ops) {
      Vec3 d = vq::apply(op, p);
      for (std::size_t k = 0; k < 3; ++k) d[k] -= p[k] + std::round(d[k] - p[k]);
      const Vec3 r = mul(ortho, d);
      order += r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < 0.01;
    }
    x.push_back(p);
    occupancy.push_back(m.atoms.amu(i) * std::max(order, 1));
    labels.push_back(trimmed(m.atoms.atom[std::size_t(i - 1)]));
  }
  std::string text;
  for (const SharedSite& site : shared_sites(x, occupancy, ops, ortho))
    if (site.crowded()) text += "\n       " + shared_site_text(site, labels, occupancy);
  if (text.empty()) return;
  // The refinement would move the two atoms apart, or diverge.
  fatal(m, " * * * FATAL: " + (m.parfile.empty() ? std::string("the parameter file") : m.parfile) + ": atoms on one site whose occupancies add up to more than 1 (two atoms "
           "where one can be):" + text + "\n       give each atom its own position, or the occupancies of a split site");
}

void checkchemcon(Model& m) {
  const int na = m.npar.na;
  const auto& amu = m.atoms.amu;
  int npairs = 0;
  for (int i = 1; i <= na; ++i)
    for (int j = 1; j <= na; ++j) {
      if (m.atoms.ichcon(j) != i || !(std::abs(amu(i) - amu(j)) > 0.0)) continue;
      vqtextio(ff::format("(' WARNING: Atoms ',a,' and ',a,' are linked by',            ' a CHEMCON constraint')",
                          trimmed(m.atoms.atom[std::size_t(i - 1)]), trimmed(m.atoms.atom[std::size_t(j - 1)])));
      vqtextio(ff::format("(' but have different site occupancies : ',f7.4,             ' and ',f7.4)", amu(i),
                          amu(j)));
      ++npairs;
    }
  if (npairs == 0) return;
  vqtextio(" ");
  vqtextio(ff::format("(' VQFIT stops : Please remove the CHEMCON',                ' constraints for these atoms')"));
  vqtextio(ff::format("(' To apply chemical constraints for these atoms,',         ' use explicit CON instructions instead')"));
  // A run with these constraints would refine a wrong model: a fatal stop.
  throw Stop{1};
}

}  // namespace vq::refine
