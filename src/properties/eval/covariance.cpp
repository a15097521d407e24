// Reading the covariance file.
#include "properties/eval/covariance.hpp"

#include <sstream>
#include <string>
#include <vector>

#include "common/covfile.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::props {

namespace {

constexpr int kCovUnit = 4;

}  // namespace

void rdcov(Eval& ev) {
  density::Model& m = ev.model;
  density::VarCov& vc = m.varcov;
  if (vc.mmu.allocated()) {
    vq::write(m.io, "(/' Covariance matrix already read in; this SELECT *ESD is ignored')");
    return;
  }
  ev.opt.esd = 1;
  int unit = kCovUnit;
  std::string name;
  if (const int ierr = vq::ofile(unit, m.labels.cid, m.labels.mid, "", "cov", 0, name, "OLD,unformatted"); ierr != 0)
    vq::vqexit(vq::ff::format("( ' * * * open error on cov file (', A, '):', I6)", vq::trimmed(name), ierr));

  // The file must be of the refinement of the parameter file: its count of
  // variables, its atoms (those of the file, not the images that APPLY
  // adds) and its kappa sets.
  const vq::CovarianceModel model{m.parfile, vc.nparms, m.vqaply1.nasym, m.nkappa};
  vq::CovarianceFile f = vq::read_covariance(unit, vq::trimmed(name), model);
  const int n = f.nvar;
  vc.nparms = n;
  vc.allocatevarcov();
  vc.gof = f.gof;
  std::size_t k = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) vc.mmu(i, j) = f.upper[k++];
  for (int i = 1; i <= n; ++i) {
    vc.iatom(i) = f.iatom[std::size_t(i - 1)];
    vc.itype(i) = f.itype[std::size_t(i - 1)];
    vc.ikapp(i) = f.ikapp[std::size_t(i - 1)];
  }

  vq::write(m.io, "(/' Covariance matrix read in for ',i3,                      ' refined parameters'/)", n);
  vq::write_list(m.io, "E.s.d.s will be computed, where available");
  vq::write(m.io, "(' Module ',a20,' allocated ',f12.4,' megabytes')", "VarCov", vc.sizevarcov());

  // The file's populations are those of the parameter file, times the
  // occupancy; the model holds those of the full atom, P / o, whose
  // covariances are C / (o_i o_j).  Populations of an atom of occupancy 0
  // are taken as they stand (as the model reads them), and the other
  // parameters (positions, displacements, kappas, global ones) as they are.
  auto occ = [&](int p) {
    const int a = vc.iatom(p);
    const bool population = vc.itype(p) >= 35 && vc.itype(p) <= 60;
    const double o = population && a >= 1 && a <= m.atoms.natoms ? m.occupancies.occ(a) : 1.0;
    return o != 0.0 ? o : 1.0;
  };
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) vc.mmu(i, j) = float(double(vc.mmu(i, j)) / (occ(i) * occ(j)));
}

void rbnkm(density::Model& m, int bank, int atom) {
  const std::string label = vq::trimmed(m.labels.atlab(atom));
  const std::string element = vq::upper_case(label.substr(0, label.find_first_of("_(")));
  const std::string key = vq::padded(element, 4);
  int line_no = 0;
  while (auto line = vq::units().read_line(bank)) {
    ++line_no;
    if (vq::upper_case(vq::padded(*line, 4)) != key) continue;
    const std::size_t colon = line->find(':');
    std::istringstream in(colon == std::string::npos ? std::string() : line->substr(colon + 1));
    int z = 0;
    double mass = 0.0;
    if (!(in >> z >> mass)) {
      vq::write(m.io, "(' Error in reading databank file line', I5,                     ' atom type', a4)",
                line_no, key);
      vq::vqexit("Error reading databank - see vq_eval.out");
    }
    m.atoms.iz(atom) = z;
    m.atoms.amass(atom) = mass;
    return;
  }
  vq::write(m.io, "(' Atom type ', A4,' not found in databank file')", key);
  vq::vqexit("Atom not found in databank");
}

}  // namespace vq::props
