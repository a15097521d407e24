// The data groups of the refinement: defaults, creation and release.
#include "refine/modules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

namespace {

// Runs the creation f; a memory failure stops the program with msg and what
// was asked for.
template <class F>
void creating(const char* msg, F&& f) {
  try {
    f();
  } catch (const std::bad_alloc& e) {
    // The size asked for is added to the message when it can be recovered from the exception; an
    // empty text leaves msg alone.
    const std::string asked = allocation_request(e);
    vqexit(asked.empty() ? std::string(msg) : std::string(msg) + ": " + asked);
  } catch (const std::length_error&) {
    // A length_error means that a container was asked for more than it can ever hold, and it is
    // reported without a size.
    vqexit(msg);
  }
}

template <class... A>
bool any_allocated(const A&... a) {
  // Creation routines use this test: a single array already present is enough to refuse, so no
  // data is silently replaced.
  return (a.allocated() || ...);
}
template <class... A>
bool all_allocated(const A&... a) {
  // Release routines use this test, so a group of which just a part exists is refused as well.
  return (a.allocated() && ...);
}
template <class... A>
void release_all(A&... a) {
  (a.deallocate(), ...);
}

// Without this, a negative limit converted to size_t would become an enormous length; here it
// gives an empty container.
int nonneg(int n) { return std::max(n, 0); }

}  // namespace

// The unit numbers must stay distinct, as each stands for a separate stream. nout is the listing
// that checkdim and printpar write to.
void Nparame::setunits() {
  lref = 3;
  molp = 4;
  ncif = 7;
  iwbn = 8;
  ltmp = 9;
  ninp = 11;
  nout = 12;
}

// ----------------------------------------------------------------- atoms --

void Atoms::allocateatoms(int nat, int ndum, int nzz) {
  constexpr const char* msg = "Atoms allocation error";
  // A flag records the state because an empty vector of labels cannot show whether it was created
  // with length 0 or not at all.
  if (allocated) vqexit(msg);
  creating(msg, [&] {
    // Labels of real atoms fill the first nat places and those of dummies follow: with nat = 100
    // and ndum = 10, dummy 1 is label 101.
    atom.assign(std::size_t(nonneg(nat) + nonneg(ndum)), std::string());
    for (auto* a : {&icor1, &icor2, &nax, &nay1, &nay2, &jtf, &itbl, &isfz, &npol, &isym, &ichcon, &npolup})
      a->allocate(ext(nat));
    ifz.allocate(ext(nzz));
    amu.allocate(ext(nat));
    d.allocate(ext(9), ext(nat));
    xyzd.allocate(ext(ndum), ext(3));
  });
  allocated = true;
}

void Atoms::deallocateatoms() {
  if (!allocated) vqexit("Atoms deallocation error");
  // Swapping with a temporary gives the memory back, whereas clearing the vector would keep its
  // capacity.
  std::vector<std::string>().swap(atom);
  release_all(icor1, icor2, nax, nay1, nay2, jtf, itbl, isfz, npol, isym, ichcon, npolup, ifz, amu, d, xyzd);
  allocated = false;
}

// Resets contents and leaves sizes alone, so the group must have been created before and stays
// usable afterwards.
void Atoms::clear() {
  std::fill(atom.begin(), atom.end(), std::string());
  for (auto* a : {&icor1, &icor2, &nax, &nay1, &nay2, &jtf, &itbl, &isfz, &npol, &isym, &ichcon, &npolup, &ifz})
    a->fill(0);
  amu.fill(0.0);
  d.fill(0.0);
  xyzd.fill(0.0);
}

// The index is 1-based and covers atoms and dummies together. A bad index throws Error, which a
// caller can catch, where the creation checks call vqexit.
std::string& Atoms::label(int i) {
  if (i < 1 || std::size_t(i) > atom.size())
    throw Error(ff::format("('Index ',i0,' of atoms::atom outside its limits 1 to ',i0)", i, int(atom.size())));
  return atom[std::size_t(i - 1)];
}

// ---------------------------------------------------------------- parame --

void Parame::allocateparame(int nat, int nzz, int /*nsc: fixed 99*/, int nov) {
  constexpr const char* msg = "Param allocation error";
  if (allocated) vqexit(msg);
  creating(msg, [&] {
    // Each value array has a code array of the same shape. The components per atom add up to 3 + 6
    // + 10 + 15 + 26 = 60, the width of par and kpar and the factor in the offsets of indexpar1.
    xyz.allocate(ext(nat), ext(3));
    kxyz.allocate(ext(nat), ext(3));
    b2.allocate(ext(nat), ext(6));
    kb2.allocate(ext(nat), ext(6));
    b3.allocate(ext(nat), ext(10));
    kb3.allocate(ext(nat), ext(10));
    b4.allocate(ext(nat), ext(15));
    kb4.allocate(ext(nat), ext(15));
    pa.allocate(ext(nat), ext(26));
    kpa.allocate(ext(nat), ext(26));
    z.allocate(ext(0, 5), ext(nzz));
    kz.allocate(ext(0, 5), ext(nzz));
    ivar.allocate(ext(nov));
  });
  allocated = true;
}

void Parame::deallocateparame() {
  if (!allocated) vqexit("Parame deallocation error");
  // par, kpar, par1 and kpar1 are not released here; they have their own routines and may come and
  // go while this group lives.
  release_all(xyz, kxyz, b2, kb2, b3, kb3, b4, kb4, pa, kpa, z, kz, ivar);
  allocated = false;
}

// For setpar1 and its partners, n must be at least 60*nat + 6*nzz + 8 + nsc, the length of the
// walk in each_parameter.
void Parame::allocate_par1(int n) {
  constexpr const char* msg = "Par1 allocation error";
  if (any_allocated(par1, kpar1)) vqexit(msg);
  creating(msg, [&] {
    par1.allocate(ext(n));
    kpar1.allocate(ext(n));
  });
}

void Parame::deallocate_par1() {
  if (!all_allocated(par1, kpar1)) vqexit("Par1 deallocation error");
  release_all(par1, kpar1);
}

void Parame::allocate_par(int n) {
  constexpr const char* msg = "Par allocation error";
  if (any_allocated(par, kpar)) vqexit(msg);
  creating(msg, [&] {
    par.allocate(ext(n), ext(60));
    kpar.allocate(ext(n), ext(60));
  });
}

void Parame::deallocate_par() {
  if (!all_allocated(par, kpar)) vqexit("Par deallocation error");
  release_all(par, kpar);
}

// Covers the values and codes of the model itself; the copies in par, kpar, par1 and kpar1 keep
// their contents.
void Parame::clear() {
  for (auto* a : {&xyz, &b2, &b3, &b4, &pa, &z}) a->fill(0.0);
  for (auto* a : {&kxyz, &kb2, &kb3, &kb4, &kpa, &kz}) a->fill(0);
  ivar.fill(0);
  ec.fill(0.0);
  kec.fill(0);
  to = 0.0;
  kto = 0;
  sc.fill(0.0);
  ksc.fill(0);
}

// Computes the first position of each block in the flat vector, in the order that each_parameter
// walks; a change in one needs the same change in the other. For nat = 2 and nzz = 1 the starts
// are 1, 7, 19, 39, 69 and 121, then jec = 127, jto = 134 and jsc = 135.
void Parame::indexpar1(int nat, int nzz) {
  jparxyz = 1;
  jparb2 = 3 * nat + 1;
  jparb3 = 9 * nat + 1;
  jparb4 = 19 * nat + 1;
  jparpa = 34 * nat + 1;
  jparz = 60 * nat + 1;
  jec = 60 * nat + 6 * nzz + 1;
  jto = jec + 7;
  jsc = jec + 8;
}

namespace {

// Walks the flat vector in its order: f(position, value, code) for every
// parameter of the limits nat, nzz.
template <class P, class F>
void each_parameter(P& p, int nat, int nzz, F&& f) {
  // The callback gets references to value and code, so the same walk serves both directions of
  // copying and the order is fixed in one place.
  int pos = 1;
  auto block = [&](auto& val, auto& code, int ncomp) {
    // The atom index runs fastest, so component c of atom i lies (c - 1)*nat + i - 1 places after
    // the start of its block.
    for (int c = 1; c <= ncomp; ++c)
      for (int i = 1; i <= nat; ++i) f(pos++, val(i, c), code(i, c));
  };
  block(p.xyz, p.kxyz, 3);
  block(p.b2, p.kb2, 6);
  block(p.b3, p.kb3, 10);
  block(p.b4, p.kb4, 15);
  block(p.pa, p.kpa, 26);
  for (int k = 1; k <= nzz; ++k)
    for (int j = 0; j <= 5; ++j) f(pos++, p.z(j, k), p.kz(j, k));
  // The seven extinction entries, the single to and the nsc scales close the vector, whose length
  // therefore does not depend on how many scales are in use.
  for (int e = 0; e < 7; ++e) f(pos++, p.ec[std::size_t(e)], p.kec[std::size_t(e)]);
  f(pos++, p.to, p.kto);
  for (int q = 0; q < nsc; ++q) f(pos++, p.sc[std::size_t(q)], p.ksc[std::size_t(q)]);
}

}  // namespace

// Gathers values and codes into par1 and kpar1, which allocate_par1 must have created. nat and nzz
// have to be the same in the later copy back, or positions would point to other parameters.
void Parame::setpar1(int nat, int nzz) {
  each_parameter(*this, nat, nzz, [&](int pos, double& v, int& k) {
    par1(pos) = v;
    kpar1(pos) = k;
  });
}

// Scatters the values back and leaves the codes as they are, so changed parameters can return
// without touching the variable map.
void Parame::setvar1(int nat, int nzz) {
  each_parameter(*this, nat, nzz, [&](int pos, double& v, int&) { v = par1(pos); });
}

void Parame::setkpar1(int nat, int nzz) {
  each_parameter(*this, nat, nzz, [&](int pos, double&, int& k) { kpar1(pos) = k; });
}

// The reverse of setkpar1: codes go from the flat vector to the model and no value is changed.
void Parame::setkpa(int nat, int nzz) {
  each_parameter(*this, nat, nzz, [&](int pos, double&, int& k) { k = kpar1(pos); });
}

// ------------------------------------------------------------------- lab --

void Lab::initialize_lab() {
  // The order is shared with the flat parameter vector and printpar: slots 1 to 60 are the atomic
  // components, 61 to 66 the kappa entries, 67 to 73 extinction, then OVTHP and SCALE. Inserting a
  // name would shift every slot behind it.
  static constexpr std::array<const char*, 75> names = {
      "X",     "Y",     "Z",     "U11",   "U22",   "U33",   "U12",   "U13",   "U23",   "C111",  "C222",
      "C333",  "C112",  "C122",  "C113",  "C133",  "C223",  "C233",  "C123",  "D1111", "D2222", "D3333",
      "D1112", "D1222", "D1113", "D1333", "D2223", "D2333", "D1122", "D1133", "D2233", "D1123", "D1223",
      "D1233", "M1",    "M2",    "D1+",   "D1-",   "D0",    "Q0",    "Q1+",   "Q1-",   "Q2+",   "Q2-",
      "O0",    "O1+",   "O1-",   "O2+",   "O2-",   "O3+",   "O3-",   "H0",    "H1+",   "H1-",   "H2+",
      "H2-",   "H3+",   "H3-",   "H4+",   "H4-",   "KS",    "K0",    "K1",    "K2",    "K3",    "K4",
      "EXT11", "EXT22", "EXT33", "EXT12", "EXT13", "EXT23", "RHOEX", "OVTHP", "SCALE"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    label[i] = names[i];
    label[i].resize(5, ' ');
  }
}

// Cuts or pads the name to five characters, as the table is stored, so U11 is compared as U11 with
// two blanks and gives 4. Characters past the fifth are ignored, case matters, and 0 means not
// found.
int Lab::find(std::string_view name) const {
  std::string key(name.substr(0, 5));
  key.resize(5, ' ');
  for (std::size_t i = 0; i < label.size(); ++i)
    if (label[i] == key) return int(i) + 1;
  return 0;
}

// ------------------------------------------------------ smaller groups --

void Eparameter::allocateeparameter(int nat, int nzz) {
  constexpr const char* msg = "AllocateEparameter: allocation error";
  if (any_allocated(epar, ez)) vqexit(msg);
  creating(msg, [&] {
    epar.allocate(ext(nat), ext(60));
    ez.allocate(ext(0, 5), ext(nzz));
  });
}

void Eparameter::deallocateeparameter() {
  if (!all_allocated(epar, ez)) vqexit("DeAllocateEparameter: allocation error");
  release_all(epar, ez);
  // ucov is emptied with the arrays but is not part of the test above, so it may be empty or
  // filled at this point.
  ucov.clear();
}

void Key::allocate_key(int nat, int nzz) {
  constexpr const char* msg = "key allocation error";
  if (any_allocated(kp, kzz)) vqexit(msg);
  creating(msg, [&] {
    kp.allocate(ext(nat), ext(11));
    kzz.allocate(ext(nzz));
  });
}

void Key::deallocate_key() {
  if (!all_allocated(kp, kzz)) vqexit("key deallocation error");
  release_all(kp, kzz);
}

void Ato123::allocateato123(int nat) {
  constexpr const char* msg = "Ato123 allocation error";
  if (allocated) vqexit(msg);
  creating(msg, [&] {
    for (auto* a : {&ato0, &ato1, &ato2, &atoc, &spelled}) a->assign(std::size_t(nonneg(nat)), std::string());
  });
  allocated = true;
}

void Ato123::deallocateato123() {
  if (!allocated) vqexit("Ato123 deallocation error");
  // As for the atom labels, the swap is what frees the strings.
  for (auto* a : {&ato0, &ato1, &ato2, &atoc, &spelled}) std::vector<std::string>().swap(*a);
  allocated = false;
}

void Zdummy::allocatedummy(int ndum) {
  constexpr const char* msg = "Allocate Dummy: allocation error";
  if (dumcoo.allocated()) vqexit(msg);
  creating(msg, [&] { dumcoo.allocate(ext(ndum), ext(3)); });
}

void Zdummy::deallocatedummy() {
  if (!dumcoo.allocated()) vqexit("DeAllocateDummy: allocation error");
  dumcoo.deallocate();
  // zdum goes together with dumcoo, but dumcoo alone decides whether the release is allowed.
  zdum.deallocate();
}

void Modmpol::allocatempol(int nat) {
  constexpr const char* msg = "Mpol,Mtf allocation error";
  if (any_allocated(mpol, mtf)) vqexit(msg);
  creating(msg, [&] {
    mpol.allocate(ext(nat));
    mtf.allocate(ext(nat));
  });
}

void Modmpol::deallocatempol() {
  if (!all_allocated(mpol, mtf)) vqexit("Mpol,Mtf deallocation error");
  release_all(mpol, mtf);
}

void Modnfz::allocatenfz(int nzz) {
  constexpr const char* msg = "ModNfz allocation error";
  if (nfz.allocated()) vqexit(msg);
  creating(msg, [&] { nfz.allocate(ext(nzz)); });
}

void Modnfz::deallocatenfz() {
  if (!nfz.allocated()) vqexit("Nfz deallocation error");
  nfz.deallocate();
}

void Con0::initialize_con0(int nov_) {
  constexpr const char* msg = "AllocateCon0: allocation error";
  if (any_allocated(ico, inc, indxc, zco)) vqexit(msg);
  creating(msg, [&] {
    ico.allocate(ext(nov_));
    zco.allocate(ext(nov_));
    inc.allocate(ext(nov_));
    indxc.allocate(ext(nov_));
    // icop and sqm start with length 0 so that deallocatecon0 finds them allocated even when
    // createsparse was never called.
    icop.allocate(ext(0));
    sqm.allocate(ext(0));
  });
  nov = nov_;
  nco = 0;
  cards.clear();
  links.clear();
}

void Con0::createami(int n) {
  constexpr const char* msg = "AllocateCon0: allocation error";
  // ami is created separately and on demand, which is why deallocatecon0 releases it without
  // asking for it in its test.
  if (ami.allocated()) vqexit(msg);
  creating(msg, [&] { ami.allocate(ext(nonneg(n)), ext(nonneg(n))); });
}

void Con0::createsparse(std::size_t n) {
  constexpr const char* msg = "AllocateCon0: allocation error";
  // Positions in the sparse store are int, so more than 2147483647 entries could not be addressed;
  // this must be tested before the conversion to int below.
  if (n > std::size_t(std::numeric_limits<int>::max()))
    vqexit(std::string(msg) + ": the sparse store of the constraints: " + std::to_string(n) +
           " entries, more than an index of 4 bytes reaches");
  creating(msg, [&] {
    // Dropping the old arrays first allows repeated calls with new sizes; earlier contents are
    // lost.
    icop.deallocate();
    sqm.deallocate();
    icop.allocate(ext(int(n)));
    sqm.allocate(ext(int(n)));
  });
}

void Con0::deallocatecon0() {
  if (!all_allocated(ico, icop, inc, indxc, sqm, zco)) vqexit("DeAllocateCon0: allocation error");
  release_all(ico, icop, inc, indxc, sqm, zco, ami);
  cards.clear();
  links.clear();
}

// Searches all terms of all rows. A term with coefficient 0 does not count, so a variable listed
// just that way is reported as unconstrained.
bool Con0::constrains(int v) const {
  for (const ConstraintRow& r : rows)
    for (const auto& [var, coef] : r.terms)
      if (var == v && coef != 0.0) return true;
  return false;
}

void Con1::initialize_con1(int nat, int nzz, int ngp) {
  constexpr const char* msg = "AllocateCon1: allocation error";
  if (any_allocated(ngr, ncgrp, nrgrp, nsgrp, iconz)) vqexit(msg);
  creating(msg, [&] {
    // The second index starts at 0, but setmember accepts members from 1 to nat, and netchar also
    // begins at 1.
    ngr.allocate(ext(ngp), ext(0, nat));
    ncgrp.allocate(ext(ngp));
    nrgrp.allocate(ext(ngp));
    nsgrp.allocate(ext(ngp));
    iconz.allocate(ext(nzz));
  });
  ngrm = 1;
  ncgm = nrgm = nsgm = 0;
}

void Con1::deallocatecon1() {
  if (!all_allocated(ngr, ncgrp, nrgrp, nsgrp, iconz)) vqexit("DeAllocateCon1: allocation error");
  release_all(ngr, ncgrp, nrgrp, nsgrp, iconz);
}

void Con1::setmember(int n, int k, int atom) {
  // The limits are read from the array itself, so the check follows whatever size initialize_con1
  // was given.
  const int ngp = ngr.size(1), nat = ngr.ubound(2);
  if (n < 1 || n > ngp)
    throw Error(ff::format("('Group ',i0,' exceeds the group limit NGP = ',i0,' (SIZE NGP)')", n, ngp));
  if (k < 1 || k > nat)
    throw Error(ff::format("('Group ',i0,': member ',i0,' exceeds the atom limit NAT = ',i0)", n, k, nat));
  ngr(n, k) = atom;
}

void Con1::keepkappa(int set) {
  if (set < 1 || set > iconz.size(1))
    throw Error(ff::format("('KEEP KAPPA: kappa set ',i0,' outside the kappa sets 1 to ',i0)", set, iconz.size(1)));
  iconz(set) = 1;
}

void Con1::addgroup(Array1<int>& list, int& count, int g) {
  // The test comes before the count changes, so a refused group leaves list and count as they
  // were. With room for 10, a count of 9 still accepts one group and a count of 10 throws.
  // Repeated groups are not filtered out.
  if (count + 1 > list.size(1))
    throw Error(ff::format("('KEEP: more than ',i0,' groups listed; the group limit is NGP = ',i0,' (SIZE NGP)')",
                           list.size(1), list.size(1)));
  list(++count) = g;
}

void Group::allocategrch(int ngp) {
  constexpr const char* msg = "GROUP: allocation error";
  if (grch.allocated()) vqexit(msg);
  // Index 0 is extra: netchar puts the sum over all atoms there and the groups at 1 to ngp.
  creating(msg, [&] { grch.allocate(ext(0, ngp)); });
}

void Group::deallocategrch() {
  if (!grch.allocated()) vqexit("GROUP: deallocation error");
  grch.deallocate();
}

void Resetb::allocateresetb(int nresetbond) {
  constexpr const char* msg = "ResetB allocation error";
  if (any_allocated(irat1, irat2, resb)) vqexit(msg);
  creating(msg, [&] {
    irat1.allocate(ext(nresetbond));
    irat2.allocate(ext(nresetbond));
    resb.allocate(ext(nresetbond));
  });
}

// Assigning a fresh Npar first returns every other member to its initial value; mode has to be set
// afterwards or it would be overwritten. The twelve codes are three groups of four, read by
// wrmodel.
void Npar::initialize_npar() { *this = Npar{}; mode = {0, 0, 0, 0, 4, 2, 0, 0, -1, 2, 0, 0}; }

void Log::initializelog(int ntb) {
  constexpr const char* msg = "Ansc allocation error";
  // There is no separate flag, so a non-empty ansc marks the group as created; with ntb = 0 the
  // routine can run again.
  if (!ansc.empty()) vqexit(msg);
  creating(msg, [&] { ansc.assign(std::size_t(nonneg(ntb)), false); });
  test = f2 = fcal = neu = cu = cod = con = false;
  charge = rigid = intra = shape = kap = chem = false;
  lsav.fill(false);
  lexp.fill(false);
  lfour = msd = false;
  cent = true;
}

void Misc::initialize_misc() {
  // f of the weighting scheme is the single-precision 0.333333 widened.
  wght = {-2.0, 0.0, 0.0, 0.0, 0.0, double(0.333333f)};
  skip.fill(0.0);
  // The single entries must follow the fill, which would otherwise wipe them.
  skip[1] = 3.0;
  skip[10] = 1e10;
  skip[11] = 1e10;
  skip[12] = 2.0;
  warnings.fill(0);
}

void Ch2::initialize_ch2() {
  chskip = {"OBS", "SIGOBS", "SINTHL", "", "", "", "", "", "", ""};
  chscan = {"R1", "R2", "RW1", "Rw2", "HKL", "GOF"};
}

void Xprnt::initializexprnt() {
  chprint = {"SINTHL", "OBS", "DELTA", "DEL%", "EXTCN"};
  lprint.fill(false);
  prt.fill(0.0);
  nprt = 0;
  labssc = false;
}

void Const::setconst() {
  pi = 3.141592653589793;
  tpi = 6.283185307179586;
  fpi = 12.566370614359172;
  // Despite the names, tpisq is 2*pi^2 and eps is 8*pi^2, not a small tolerance; rad is pi/180,
  // which turns degrees into radians.
  tpisq = 19.739208802178716;
  eps = 78.95683520871486;
  rad = 0.017453292519943295;
  // Single-precision literals widened to double, as the program has always used them.
  // The Bohr radius the refinement has always used: 0.5291772 in single precision.
  conv = double(0.5291772f);
  // The widened value differs from the double 0.71073 by up to about 3e-8, so dropping the f
  // suffix would slightly change computed results.
  wave = double(0.71073f);
  cmin = 0.6;
  cmax = 1.0;
  dampkappa = 1.0;
  damplsq = 1.0;
  ecut = 1e-12;
  convergence = 0.0;
  rmdmin = double(1.1f);
  rmdmax = double(1.8f);
  ss1 = double(5.8186f);
  ss2 = double(3.2825f);
  gamma = 0.0;
}

Keywords::Keywords() {
  static constexpr std::array<const char*, 31> words = {
      "ATOM",  "CHFW", "CON",   "CSZD", "DMSDA", "DUM",  "END",  "EXPORT", "EXTCN", "FOUR",  "GROUP",
      "KAPPA", "KEEP", "KEY",   "MODEL", "OVTHP", "PRINT", "RDSD", "RDTB",  "RESET", "SAVE",  "SELECT",
      "SET",   "SCALE", "SCAN", "SCAT", "SKIP",  "SIZE", "SOLVE", "SWAT",  "WEIGHT"};
  // Entries of the table beyond these words are left alone; available_keywords skips those that
  // are empty.
  for (std::size_t i = 0; i < words.size(); ++i) table[i] = words[i];
}

void available_keywords(const Keywords& kw, int unit) {
  static constexpr std::string_view head = "List of available keywords for Module VQFIT:";
  // Each line goes to the unit and to the screen alike, padded to 20 characters.
  write_line(unit, head);
  vqtextio(head);
  for (const auto& w : kw.table) {
    if (w.empty()) continue;
    std::string line = w;
    line.resize(20, ' ');
    write_line(unit, line);
    vqtextio(line);
  }
}

// ---------------------------------------------- scattering-table groups --

void Ch0::allocatech0(int norb_, int ntb) {
  constexpr const char* msg = "AllocateCh0: allocation error";
  if (allocated) vqexit(msg);
  static constexpr std::array<const char*, norb> labels = {"1S", "2S", "3S", "4S", "2P", "3P", "4P", "3D", "4D",
                                                           "4F", "5S", "5P", "6S", "6P", "5D", "7S", "6D", "5F"};
  (void)norb_;
  creating(msg, [&] {
    for (auto* a : {&elem, &typc, &typv, &typd}) a->assign(std::size_t(nonneg(ntb)), std::string());
  });
  // The orbital labels come from the fixed list of norb names and not from the argument, so their
  // number cannot vary with the call.
  for (std::size_t i = 0; i < labels.size(); ++i) orbt[i] = labels[i];
  allocated = true;
}

void Ch0::deallocatech0() {
  if (!allocated) vqexit("DeAllocateCh0: allocation error");
  for (auto* a : {&elem, &typc, &typv, &typd}) std::vector<std::string>().swap(*a);
  allocated = false;
}

void Wavefunction::allocatewavefunction(int norb_, int nfunc, int ntb, int lmax_) {
  constexpr const char* msg = "WaveFunction allocation error";
  if (any_allocated(nbf, nr, bx, bc, ioc, ncor, nval, zel, rcv, ndop, idop1, idop2)) vqexit(msg);
  creating(msg, [&] {
    // The scattering table is the last index throughout, so the data of one table lie together in
    // memory. netchar reads zel and ncor by the table number of an atom.
    nbf.allocate(ext(norb_), ext(ntb));
    nr.allocate(ext(norb_), ext(nfunc), ext(ntb));
    bx.allocate(ext(norb_), ext(nfunc), ext(ntb));
    bc.allocate(ext(norb_), ext(nfunc), ext(ntb));
    ioc.allocate(ext(norb_), ext(ntb));
    ncor.allocate(ext(ntb));
    nval.allocate(ext(ntb));
    zel.allocate(ext(ntb));
    rcv.allocate(ext(ntb));
    ndop.allocate(ext(0, lmax_), ext(ntb));
    idop1.allocate(ext(0, lmax_), ext(norb_), ext(ntb));
    idop2.allocate(ext(0, lmax_), ext(norb_), ext(ntb));
  });
}

void Wavefunction::deallocatewavefunction() {
  if (!all_allocated(nbf, nr, bx, bc, ioc, ncor, nval, zel, rcv, ndop, idop1, idop2))
    vqexit("WaveFunction deallocation error");
  release_all(nbf, nr, bx, bc, ioc, ncor, nval, zel, rcv, ndop, idop1, idop2);
}

void Factor::allocatefactor(int ntb, int lmax_, int nzz) {
  constexpr const char* msg = "AllocateFactor: allocation error";
  if (any_allocated(fct, fz, zeta, nxr, delfp, delfpp, sctl, sph, fi, dfdzz)) vqexit(msg);
  creating(msg, [&] {
    fct.allocate(ext(200), ext(ntb));
    fz.allocate(ext(200), ext(lmax_ + 2), ext(ntb));
    zeta.allocate(ext(0, lmax_), ext(ntb));
    nxr.allocate(ext(0, lmax_), ext(ntb));
    delfp.allocate(ext(ntb));
    delfpp.allocate(ext(ntb));
    sctl.allocate(ext(ntb));
    sph.allocate(ext(13), ext(ntb));
    // fi and dfdzz are counted by kappa set, unlike the other arrays of this group, which are
    // counted by scattering table.
    fi.allocate(ext(lmax_ + 3), ext(nzz));
    dfdzz.allocate(ext(lmax_ + 3), ext(nzz));
  });
}

void Factor::deallocatefactor() {
  if (!all_allocated(fct, fz, zeta, nxr, delfp, delfpp, sctl, sph, fi, dfdzz))
    vqexit("AllocateFactor: deallocation error");
  release_all(fct, fz, zeta, nxr, delfp, delfpp, sctl, sph, fi, dfdzz);
}

void Pr::allocatepr(int ntb) {
  constexpr const char* msg = "Pr allocation error";
  if (any_allocated(fac1, fac2, coef)) vqexit(msg);
  creating(msg, [&] {
    fac1.allocate(ext(0, 21));
    fac2.allocate(ext(0, 21));
    coef.allocate(ext(10), ext(0, lmax), ext(ntb));
  });
}

void Pr::deallocatepr() {
  if (!all_allocated(fac1, fac2, coef)) vqexit("Pr deallocation error");
  release_all(fac1, fac2, coef);
}

void Radialn::allocatern(int nfunc) {
  constexpr const char* msg = "Rn allocation error";
  if (rn.allocated()) vqexit(msg);
  creating(msg, [&] { rn.allocate(ext(2), ext(nfunc)); });
}

void Radialn::deallocatern() {
  if (!rn.allocated()) vqexit("Rn deallocation error");
  rn.deallocate();
}

void Hklpro::set_sphr() {
  sphr = {4.0, -2.598076, -9.424778, -3.076923, -4.025424, -12.566371,
          -5.333333, 0.872326, 5.956491, 4.154333, 15.707963, 5.890486};
}

void Deriv::allocatederiv(int nov_) {
  constexpr const char* msg = "AllocateDeriv: allocation error";
  if (any_allocated(v, dv, dera, derb, deras)) vqexit(msg);
  creating(msg, [&] {
    v.allocate(ext(nov_));
    dv.allocate(ext(nov_));
    dera.allocate(ext(nov_));
    derb.allocate(ext(nov_));
    deras.allocate(ext(nov_));
  });
  nov = nov_;
}

void Deriv::creatematrix(int n, int nat, int nzz) {
  constexpr const char* msg = "AllocateDeriv: allocation error";
  if (any_allocated(am, amtmp)) vqexit(msg);
  // deriv.nov is set by allocatederiv, so that routine has to come first; an order above it throws
  // Error and leaves the matrices uncreated.
  if (n > nov)
    throw Error(ff::format("('Normal matrix of order ',i0,' exceeds the variable limit NOV = ',i0)", n, nov));
  creating(msg, [&] {
    const long long nn = (long long)nonneg(n) * nonneg(n);
    // am gets the larger of n*n and nzz + 12*nat + 74 places. For n = 5, nat = 10 and nzz = 2 that
    // is 196 and not 25, so a small problem still has the minimum room.
    am.allocate(ext(int(std::max<long long>(nn, nonneg(nzz + 12 * nat + 74)))));
    amtmp.allocate(ext(n), ext(n));
  });
  nmat = n;
}

void Deriv::deallocatederiv() {
  if (!all_allocated(v, dv, dera, derb)) vqexit("DeAllocateDeriv: allocation error");
  amtmp.deallocate();
}

void DerivMat::allocatederivmat(int nv) {
  constexpr const char* msg = "Allocate derivmat: allocation error";
  // Releasing first makes repeated calls valid: create calls this with 0 variables, and it can be
  // called again once the real number is known.
  release_all(dera_1, dv1, dsqrtw_1, wdy_1);
  nov1 = nonneg(nv);
  // A block size given by the user wins; otherwise the number of variables picks the large-model
  // block or 35.
  const int block = block_given > 0 ? block_given : nov1 >= large_model_variables ? large_model_block : 35;
  // The block never exceeds the number of reflections and never falls below 1: a block of 35 with
  // nref = 20 gives 20, and nref = 0 gives 1.
  iref_1 = std::max(std::min(nref, block), 1);
  creating(msg, [&] {
    dera_1.allocate(ext(nov1), ext(iref_1));
    dv1.allocate(ext(nov1), ext(iref_1));
    dsqrtw_1.allocate(ext(iref_1));
    wdy_1.allocate(ext(iref_1));
  });
}

void DerivMat::deallocatederivmat() {
  if (!all_allocated(dera_1, dv1, dsqrtw_1, wdy_1)) vqexit("DeAllocateDerivmat: allocation error");
  release_all(dera_1, dv1, dsqrtw_1, wdy_1);
}

void Solvetrtq::allocatesolvetrtq(int nov) {
  constexpr const char* msg = "Solvetrtq allocation error";
  if (any_allocated(dtr, etr)) vqexit(msg);
  creating(msg, [&] {
    dtr.allocate(ext(nov));
    etr.allocate(ext(nov));
  });
}

void Solvetrtq::deallocatesolvetrtq() {
  if (!all_allocated(dtr, etr)) vqexit("Solvetrtq deallocation error");
  release_all(dtr, etr);
}

void DerivFocd::allocatefocd(int nov, int nref) {
  // The normal matrix must hold at least six entries per reflection.
  if ((long long)nov * nov < 6LL * nref) {
    // Adding 1 rounds the truncated root up: nref = 1000 needs 6000 entries, the root is 77.46,
    // and the message asks for 78, whose square is 6084.
    const int need = int(std::sqrt(float(6.0 * nref))) + 1;
    vqexit(ff::format("(a,i10)", "Parameter nov should be at least", need));
  }
  constexpr const char* msg = "AllocateFocd: allocation error";
  if (any_allocated(focd, ph, am1, bm1, am2, bm2)) vqexit(msg);
  creating(msg, [&] {
    for (auto* a : {&focd, &ph, &am1, &bm1, &am2, &bm2}) a->allocate(ext(nref));
  });
}

void DerivFocd::deallocatefocd() {
  if (!all_allocated(focd, ph, am1, bm1, am2, bm2)) vqexit("DeAllocateFocd: allocation error");
  release_all(focd, ph, am1, bm1, am2, bm2);
}

// Clears the sums and leaves the reflection counters alone; iref, kref, jref and lpref are reset
// in setdefaults.
void Rfactors::rfac2zero() {
  r1num0 = r1den0 = r2num0 = r2den0 = 0.0;
  r1num = r1den = r2num = r2den = 0.0;
  r1wnum = r1wden = r2wnum = r2wden = 0.0;
  sig = sig0 = 0.0;
}

void Printout::allocateprintout(int nat) {
  constexpr const char* msg = "Printout allocation error";
  if (allocated) vqexit(msg);
  creating(msg, [&] {
    // col has a fixed number of lines, whatever the model size, while stsym has one entry per
    // atom.
    col.assign(max_section_lines, std::string());
    stsym.assign(std::size_t(nonneg(nat)), std::string());
  });
  allocated = true;
}

void Printout::deallocateprintout() {
  if (!allocated) vqexit("Printout deallocation error");
  std::vector<std::string>().swap(col);
  std::vector<std::string>().swap(stsym);
  allocated = false;
}

// ----------------------------------------------------------------- model --

void Model::setdefaults() {
  // Nothing in this routine depends on a size limit, so it can run before create.
  rfactors.iref = rfactors.kref = 0;
  rfactors.jref.fill(0);
  rfactors.lpref.fill(0);
  cnst.setconst();
  ch2.initialize_ch2();
  npar.initialize_npar();
  misc.initialize_misc();
  lab.initialize_lab();
  hklpro.set_sphr();
  nparame.setunits();
}

void Model::create(const Limits& lim) {
  // The count is reset even when no reset bonds are allowed; in that case the arrays of the group
  // are not created at all.
  resetb.iresb = 0;
  if (lim.nresetbond > 0) resetb.allocateresetb(lim.nresetbond);

  nparame.newnat = lim.nat;
  nparame.newndum = lim.ndum;
  nparame.newnfunc = lim.nfunc;
  nparame.newngp = lim.ngp;
  nparame.newncst = lim.ncst;
  nparame.newnov = lim.nov;
  nparame.newnzz = lim.nzz;
  nparame.newntb = lim.ntb;
  nparame.newnresetbond = lim.nresetbond;
  nparame.newnref = lim.nref;
  // nref and block_given must be set before allocatederivmat runs further down, as it picks its
  // block size from them. A block_given of 0 means that it may choose for itself.
  deriv_mat.nref = lim.nref;
  deriv_mat.block_given = lim.iref_1_default ? 0 : lim.iref_1;

  const int nat = lim.nat, nzz = lim.nzz, ntb = lim.ntb, nov = lim.nov;
  // The groups refuse to be created twice, so a second create needs a release in between.
  group.allocategrch(lim.ngp);
  log.initializelog(ntb);
  con1.initialize_con1(nat, nzz, lim.ngp);
  modnfz.allocatenfz(nzz);
  parame.allocateparame(nat, nzz, nsc, nov);
  atoms.allocateatoms(nat, lim.ndum, nzz);
  wavefunction.allocatewavefunction(norb, lim.nfunc, ntb, lmax);
  factor.allocatefactor(ntb, lmax, nzz);
  con0.initialize_con0(nov);
  deriv.allocatederiv(nov);
  eparameter.allocateeparameter(nat, nzz);
  zdummy.allocatedummy(lim.ndum);
  eparameter.epar.fill(0.0);
  eparameter.ez.fill(0.0);
  eparameter.eec.fill(0.0);
  // With 0 variables this gives empty arrays, yet leaves the group in an allocated state.
  deriv_mat.allocatederivmat(0);
  solvetrtq.allocatesolvetrtq(nov);
  modmpol.allocatempol(nat);
  pr.allocatepr(ntb);
  ch0.allocatech0(norb, ntb);
  radialn.allocatern(lim.nfunc);
  xprnt.initializexprnt();
}

void Model::vqfit_init() {
  // Fills arrays that create has allocated, so it has to run after it; sizes and limits stay as
  // they are.
  atoms.clear();
  parame.clear();
  factor.fct.fill(0.0);
  factor.fz.fill(0.0);
  factor.zeta.fill(0.0);
  factor.nxr.fill(0);
  factor.delfp.fill(0.0);
  factor.delfpp.fill(0.0);
  factor.sctl.fill(0.0);
  factor.sph.fill(0.0);
  factor.fi.fill(0.0);
  factor.dfdzz.fill(0.0);
  pr.fac1.fill(0.0);
  pr.fac2.fill(0.0);
  pr.coef.fill(0.0);
  wavefunction.nbf.fill(0);
  wavefunction.nr.fill(0);
  wavefunction.bx.fill(0.0);
  wavefunction.bc.fill(0.0);
  wavefunction.ioc.fill(0);
  wavefunction.nval.fill(0);
  wavefunction.rcv.fill(0.0);
  wavefunction.ndop.fill(0);
  wavefunction.idop1.fill(0);
  wavefunction.idop2.fill(0);
  swat = Swat{};
  spem.spemax = 0.0;
}

void Model::grow_dummies(int n) {
  const int old = nparame.newndum;
  // The dummy store never shrinks; a request within the present limit changes nothing.
  if (n <= old) return;
  const int nat = nparame.newnat;
  creating("Atoms allocation error", [&] {
    // Dummy labels sit behind the atoms, so extending the end keeps all old positions: nat = 50
    // and n = 25 give 75 places, of which the first 60 keep their labels if newndum was 10.
    atoms.atom.resize(std::size_t(nonneg(nat) + n));
    auto grow = [&](Array2<double>& a) {
      Array2<double> b(a.name());
      b.allocate(ext(n), ext(3));
      // The array is column-major with the dummy as first index, so a longer first dimension moves
      // the elements, and they must be copied one by one.
      for (int h = 1; h <= old; ++h)
        for (int c = 1; c <= 3; ++c) b(h, c) = a(h, c);
      a = std::move(b);
    };
    grow(atoms.xyzd);
    grow(zdummy.dumcoo);
  });
  // Updated last, because the old limit controls how many rows are copied above.
  nparame.newndum = n;
}

namespace {

// a cut (or grown) to n entries, the first ones kept.
template <class T>
void keep_first(Array1<T>& a, int n) {
  // An array that was not created stays that way, and one that already has the right length is not
  // copied.
  if (!a.allocated() || a.size(1) == n) return;
  Array1<T> b(a.name());
  b.allocate(ext(n));
  for (int i = 1; i <= std::min(n, a.size(1)); ++i) b(i) = a(i);
  a = std::move(b);
}

}  // namespace

void Model::size_for_variables(int n) {
  // At least one entry is kept, so the arrays do not end up empty in a run without variables.
  n = std::max(n, 1);
  creating("AllocateDeriv: allocation error", [&] {
    for (auto* a : {&deriv.v, &deriv.dv, &deriv.dera, &deriv.derb, &deriv.deras, &solvetrtq.dtr, &solvetrtq.etr,
                    &con0.zco})
      keep_first(*a, n);
    // The integer arrays need a loop of their own because a braced list of pointers must have a
    // single type. The limits in nparame and deriv are not changed by the resizing.
    for (auto* a : {&con0.ico, &con0.inc, &con0.indxc, &parame.ivar}) keep_first(*a, n);
  });
}

void Model::release() {
  atoms.deallocateatoms();
  wavefunction.deallocatewavefunction();
  // This group is not made by create and may be absent, and deallocatefocd would end the program
  // in that case. The other groups are released without asking, so release expects a completed
  // create.
  if (deriv_focd.focd.allocated()) deriv_focd.deallocatefocd();
  modnfz.deallocatenfz();
  parame.deallocateparame();
  factor.deallocatefactor();
  deriv.deallocatederiv();
  eparameter.deallocateeparameter();
  zdummy.deallocatedummy();
  modmpol.deallocatempol();
  pr.deallocatepr();
  ch0.deallocatech0();
  con0.deallocatecon0();
  con1.deallocatecon1();
  radialn.deallocatern();
  group.deallocategrch();
}

}  // namespace vq::refine
