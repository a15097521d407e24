// Allocation and start values of the site-symmetry program's working state.
#include "setup/site/model.hpp"

#include <new>

#include "common/error.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::site {

// Gives the shared Model its start values, sizes and releases its arrays, and ends the run on a
// fatal error. allocatemodel and allocatespecpos each release the old arrays before allocating and
// filling new ones, so either can be called again with another size. On lack of memory the first
// only sets success to 1, while the second stops through fatal. Both forms of fatal throw Stop, so
// control never returns to the caller.
void fatal(const std::string& message) {
  vqtextio(message);
  // A stop can come before ERROR is opened, so the channel is tested first.
  if (units().is_open(error_channel)) write_line(error_channel, message);
  throw Stop{1};
}

void fatal(const Model& m, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    if (units().is_open(m.out)) write_line(m.out, l);
    vqtextio(l);
    if (units().is_open(error_channel)) write_line(error_channel, l);
  }
  throw Stop{1};
}

// Touches no array and leaves nanharm and nconstr as they are; only the constraint list and the
// scalars below start afresh.
void Model::initialise() {
  cid.clear();
  modlmx = modtpmax = moddisp = modext = 0;
  parheader.clear();
  dtor = 0.017453292519943295;
  intol = 6;
  told = 0.001;
  tolu = 1.0e-6;
  ndisord = 0;
  occ_count = 0;
  constraint_list.clear();
}

void Model::allocatemodel(int natoms, int nscale, int nkappa, int ntables) {
  deallocatemodel();
  // A negative count becomes 0, giving empty tables.
  const int n = natoms > 0 ? natoms : 0;
  try {
    dxyz.allocate(2 * n, 3);
    dumn.allocate(2 * n);
    dumind.allocate(2 * n);
    atom.allocate(n);
    xyz.allocate(n, 3);
    amult.allocate(n);
    uij.allocate(n, 6);
    cijk.allocate(n, 10);
    dijkl.allocate(n, 15);
    plm.allocate(n, max_populations);
    for (Array1<int>* a : {&icor1, &icor2, &nax, &nay1, &nay2, &jtf, &itbl, &isfz, &lmax, &isym, &ichcon, &atosp})
      a->allocate(n);
    chmcn.allocate(n);
    rkey.allocate(n, 60);
    abscoef.allocate(ntables > 0 ? ntables : 0);
    sc.allocate(nscale > 0 ? nscale : 0);
    ifz.allocate(nkappa > 0 ? nkappa : 0);
    zz.allocate(nkappa > 0 ? nkappa : 0, max_kappa_values);
    success = 0;
  } catch (const std::bad_alloc&) {
    // Some arrays may be allocated by now, but none is filled, so the caller must test success
    // before using the tables.
    success = 1;
  }
  if (success == 0) initialisemodel();
}

void Model::initialisemodel() {
  for (auto* a : {&dxyz, &xyz, &uij, &cijk, &dijkl, &plm, &zz}) a->fill(0.0);
  for (auto* a : {&amult, &abscoef, &sc}) a->fill(0.0);
  dumn.fill("");
  atom.fill("");
  chmcn.fill("");
  for (Array1<int>* a : {&dumind, &icor1, &icor2, &nax, &nay1, &nay2, &jtf, &itbl, &isfz, &lmax, &ichcon, &atosp, &ifz})
    a->fill(0);
  isym.fill(1);
  // Every key counts as on until updaterkeys reads the KEY rows; without a KEY table,
  // checksiteconstraints therefore writes all nine CON lines for a shared site.
  rkey.fill(1);
  na = 0;
  nad = 0;
  error = 0;
  // The master-file image is emptied too, so the file must be read after allocatemodel, not
  // before.
  masheaders.clear();
  for (auto& s : sections) s.clear();
}

void Model::deallocatemodel() {
  for (auto* a : {&dxyz, &xyz, &uij, &cijk, &dijkl, &plm, &zz}) a->deallocate();
  for (auto* a : {&amult, &abscoef, &sc}) a->deallocate();
  for (auto* a : {&dumn, &atom, &chmcn}) a->deallocate();
  for (Array1<int>* a : {&dumind, &icor1, &icor2, &nax, &nay1, &nay2, &jtf, &itbl, &isfz, &lmax, &isym, &ichcon, &atosp, &ifz})
    a->deallocate();
  rkey.deallocate();
}

void Model::allocatespecpos(int n) {
  deallocatespecpos();
  const int m = n > 0 ? n : 0;
  try {
    spkeys.allocate(m);
    spdumnam.allocate(m, 2);
    spatom.allocate(m, 3);
    spdummy.allocate(m, 2, 3);
    spaxes.allocate(m, 2);
    sprot.allocate(m, 2);
    spatno.allocate(m);
    spposnum.allocate(m);
    spmult.allocate(m, 2);
    spsitesymm.allocate(m);
    sptvec.allocate(m, 2, 3);
    sprmat.allocate(m, 3, 3);
    spbcode.allocate(m);
    spccode.allocate(m);
    spdcode.allocate(m);
  } catch (const std::bad_alloc&) {
    success = 1;
    fatal("No memory");
  }
  success = 0;
  if (m == 0) return;
  for (auto* a : {&spkeys, &spsitesymm, &spbcode, &spccode, &spdcode}) a->fill("");
  spdumnam.fill("");
  spatom.fill(0.0);
  spdummy.fill(0.0);
  for (auto* a : {&spaxes, &sprot, &spmult}) a->fill(0);
  spatno.fill(0);
  spposnum.fill(0);
  sptvec.fill(0);
  sprmat.fill(0.0);
  // Each rotation matrix starts as the identity, not as zeros.
  for (int k = 1; k <= m; ++k) {
    for (int i = 1; i <= 3; ++i) sprmat(k, i, i) = 1.0;
  }
}

void Model::deallocatespecpos() {
  for (auto* a : {&spkeys, &spsitesymm, &spbcode, &spccode, &spdcode}) a->deallocate();
  spdumnam.deallocate();
  spatom.deallocate();
  spdummy.deallocate();
  for (auto* a : {&spaxes, &sprot, &spmult}) a->deallocate();
  spatno.deallocate();
  spposnum.deallocate();
  sptvec.deallocate();
  sprmat.deallocate();
}

void Model::add_constraint(const std::string& line) {
  // Tested before the append: with 4999 lines held, one more is taken; with 5000, the run stops.
  if (nconlis() >= max_constraint_lines) {
    fatal(" * * * FATAL: more than " + std::to_string(max_constraint_lines) +
          " constraint lines for the master file - increase the limit of the constraint list");
  }
  constraint_list.push_back(line.substr(0, 80));
}

}  // namespace vq::site
