// Model start-up.
#include "density/init.hpp"

#include "common/readmf.hpp"
#include "common/size.hpp"

namespace vq::density {

PrePass common_prepass(int kind) {
  vq::editmas();
  PrePass p;
  vq::vq_size(p.nat, p.napl, p.nzz, p.ntb, p.nov, kind, vq::vq_scratch_unit);
  p.eval = vq::common().eval_size;
  return p;
}

void vqinit(Model& m, const PrePassFn& prepass) {
  const int kind = m.for_vqbas == 0 ? 2 : 3;
  const PrePass sizes = prepass(kind);
  m.inputdimensions.nat = sizes.nat;
  m.inputdimensions.nzz = sizes.nzz;
  m.inputdimensions.nov = sizes.nov;
  m.symapply.napl = sizes.napl;
  m.ntab_prepass = sizes.ntb;

  // The tables are process-wide constants; this makes sure they are filled
  // before any module exists.
  (void)normalizationfactors();

  const int nat = sizes.nat;
  const int ntb = sizes.ntb;
  constexpr int L = kLmaxModel;
  m.atoms.allocateatoms(nat);
  m.axbuf.allocateaxbuf(nat);
  m.cpgeom.allocatecpgeom(sizes.eval.maxncp);
  m.factr.allocatefactr(40, ntb, sizes.nzz, L);
  m.fractionalxyz.allocatefractionalxyz(nat);
  m.integrateatoms.allocateintegrateatoms(nat);
  m.interenpar.allocateinterenpar(nat);
  m.labels.allocatelabels(nat);
  m.localaxes.allocatelocalaxes(nat);
  m.molecules.allocatemolecules(nat);
  m.multipoles.allocatemultipoles(nat, L, ntb);
  m.occupancies.allocateocc(nat);
  m.polarhydrogens.allocatepolarhydrogens(nat);
  m.plocal.allocateplocal(nat, L);
  m.radii.allocateradii(nat);
  m.ringcp.allocateringcp(nat);
  m.selectatoms.allocateselectatoms(nat);
  m.tables.allocatetables(nat);
  m.vqaply1.allocatevqaply1(nat);
  m.xfvq.allocatexfvq(nat);
  symmalloc(m.symapply, nat);

  // Defaults of the instruction records, every run.
  m.epfg = Epfg{};
  m.odesolv = Odesolv{};
  m.clim = Clim{};
  m.vplot = Vplot{};
  m.crystal = 0;
  m.propcent = 0;
  m.interenpar.imeth = 4;
  m.interenpar.natf = {0, 0};
  m.interenpar.nfrag.fill(0);
  m.interenpar.rcrit1 = 4.0;
  m.interenpar.rcrit2 = 20.0;
  m.rpf = Rpf{};
  m.polarhydrogens.npolar = 0;
  m.polarhydrogens.ihpolar.fill(0);
  m.totale.fill(0);
  m.hbond = Hbond{};
  m.lines = Lines{};
  m.quadpar = Quadpar{};
  m.for_frags = {0, 0};
  m.latenpar.lneut = 0;
  m.latenpar.lsymg = 0;
  m.radfun.inrf = 0;
  m.origin = Origin{};
  m.export_ = ExportSettings{};
  m.rmin = 1e-9;
  m.labels.atlab.fill(std::string(8, ' '));
  m.labels.cid = std::string(8, ' ');
  m.labels.mid = std::string(8, ' ');
  m.labels.title = std::string(80, ' ');
  m.vqaply1.nasym = 0;
  m.vqaply1.isj.fill(0);

  // Databank and orbital tables, cleared for the tables of the pre-pass.
  m.wavef.clear(ntb);
  m.orbitals.clear(ntb);

  m.prplab.fill();
}

}  // namespace vq::density
