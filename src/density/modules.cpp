// Allocate, deallocate and size routines of the pseudoatom model modules, and
// the normalisation tables of the real spherical harmonics.
#include "density/modules.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "density/module_support.hpp"

namespace vq::density {

using detail::allocating;
using detail::entries;
using detail::release;
using detail::require_unallocated;

// Megabytes are decimal, so 2,500,000 bytes give 2.5. The division is done in double and only the
// result is rounded to single precision.
float megabytes(std::size_t bytes) { return static_cast<float>(static_cast<double>(bytes) / 1.0e6); }

// ---------------------------------------------------------------- atoms
void Atoms::allocateatoms(int n) {
  const char* msg = "Atoms allocation error";
  // Checked before anything is allocated, so a second call without deallocation fails and leaves
  // the existing arrays as they were.
  require_unallocated(msg, xa, ya, za, amass, iz, idef, jmask, ichem);
  allocating(msg, [&] {
    // Two loops because the list of pointers needs one element type: the first holds the real
    // arrays, the second the integer ones.
    for (auto* a : {&xa, &ya, &za, &amass}) a->allocate(n);
    for (auto* a : {&iz, &idef, &jmask, &ichem}) a->allocate(n);
  });
  // Only idef and jmask get a start value here; the caller has to set the other arrays.
  idef.fill(1);
  jmask.fill(1);
  // Set last, so a failed allocation leaves the old count. Deallocation does not reset it.
  natoms = n;
}

void Atoms::deallocateatoms() {
  // Calling this on a module that is not allocated is an error, not a no-op.
  release("Atoms deallocation error", xa, ya, za, amass, iz, idef, jmask, ichem);
}

float Atoms::sizeatoms() const {
  // xa stands for the whole module, since its arrays are allocated and released together. The
  // other size routines test their first array in the same way.
  if (!xa.allocated()) return 0;
  // Reals count 8 bytes and integers 4: 100 atoms give 8 x 400 + 4 x 400 = 4800 bytes, or 0.0048
  // megabytes.
  return megabytes(8 * entries(xa, ya, za, amass) + 4 * entries(iz, idef, jmask, ichem));
}

// ---------------------------------------------------------------- labels
void Labels::allocatelabels(int n) {
  const char* msg = "Labels allocation error";
  require_unallocated(msg, atlab);
  // Labels run from 0 to n, one entry more than the number asked for.
  allocating(msg, [&] { atlab.allocate(Range(0, n)); });
}

void Labels::deallocatelabels() { release("Labels deallocation error", atlab); }

float Labels::sizelabels() const {
  if (!atlab.allocated()) return 0;
  // Each label counts as 8 bytes, and a fixed 352 bytes are added whatever the size: n = 99 gives
  // 800 + 352 = 1152 bytes.
  return megabytes(8 * atlab.size() + 8 + 8 + 80 + 256);
}

// ---------------------------------------------------------------- multipoles
void Multipoles::allocatemultipoles(int n, int L, int t) {
  const char* msg = "Multipoles allocation error";
  require_unallocated(msg, pv, pc, q, lmax, kappa, pjlm, zeta, nxr);
  allocating(msg, [&] {
    pv.allocate(n);
    pc.allocate(n);
    q.allocate(n);
    lmax.allocate(n);
    kappa.allocate(n, L + 2);
    // The m range is the same for every l, so the block is rectangular: L = 4 stores 5 x 9 = 45
    // values per atom, of which the 25 with |m| <= l belong to a harmonic.
    pjlm.allocate(n, Range(0, L), Range(-L, L));
    // zeta and nxr are dimensioned per scattering table t, not per atom.
    zeta.allocate(Range(0, L), t);
    nxr.allocate(Range(0, L), t);
  });
}

void Multipoles::deallocatemultipoles() {
  release("Multipoles deallocation error", pv, pc, q, lmax, kappa, pjlm, zeta, nxr);
}

float Multipoles::sizemultipoles() const {
  if (!pv.allocated()) return 0;
  return megabytes(8 * entries(zeta, pjlm, pv, kappa, q) + 4 * entries(pc, nxr, lmax));
}

// ---------------------------------------------------------------- plocal
void Plocal::allocateplocal(int n, int L) {
  const char* msg = "Pilm allocation error";
  require_unallocated(msg, pilm);
  // Same shape as pjlm of the multipoles, so both can be addressed with the same (atom, l, m).
  allocating(msg, [&] { pilm.allocate(n, Range(0, L), Range(-L, L)); });
}

void Plocal::deallocateplocal() { release("Pilm deallocation error", pilm); }

float Plocal::sizeplocal() const { return pilm.allocated() ? megabytes(8 * pilm.size()) : 0; }

// ---------------------------------------------------------------- localaxes
void LocalAxes::allocatelocalaxes(int n) {
  const char* msg = "LocalAxes allocation error";
  require_unallocated(msg, xaxis, yaxis, nlab);
  allocating(msg, [&] {
    xaxis.allocate(n);
    yaxis.allocate(n, 2);
    nlab.allocate(n, 2);
  });
}

void LocalAxes::deallocatelocalaxes() { release("LocalAxes deallocation error", xaxis, yaxis, nlab); }

float LocalAxes::sizelocalaxes() const {
  return xaxis.allocated() ? megabytes(4 * entries(xaxis, yaxis, nlab)) : 0;
}

// ---------------------------------------------------------------- axbuf
void Axbuf::allocateaxbuf(int n) {
  const char* msg = "AXBUF allocation error";
  require_unallocated(msg, dts, dtsi, dset);
  allocating(msg, [&] {
    // One 3 x 3 matrix per atom in each of dts and dtsi, with the atom as the last index.
    dts.allocate(3, 3, n);
    dtsi.allocate(3, 3, n);
    dset.allocate(n);
  });
  // Clears the per-atom marks; the matrices themselves get no start value here.
  dset.fill(0);
}

void Axbuf::deallocateaxbuf() { release("AXBUF deallocation error", dts, dtsi, dset); }

float Axbuf::sizeaxbuf() const {
  return dts.allocated() ? megabytes(8 * entries(dts, dtsi) + 4 * dset.size()) : 0;
}

// ---------------------------------------------------------------- tables
void Tables::allocatetables(int n) {
  const char* msg = "Tables allocation error";
  require_unallocated(msg, isftb, icortb, ikaptb);
  allocating(msg, [&] {
    isftb.allocate(n);
    icortb.allocate(n);
    ikaptb.allocate(n);
  });
}

void Tables::deallocatetables() { release("Tables deallocation error", isftb, icortb, ikaptb); }

float Tables::sizetables() const {
  return isftb.allocated() ? megabytes(4 * entries(isftb, icortb, ikaptb)) : 0;
}

// ---------------------------------------------------------------- occupancies
void Occupancies::allocateocc(int n) {
  const char* msg = "Occupancies allocation error";
  require_unallocated(msg, occ);
  allocating(msg, [&] { occ.allocate(n); });
  // Every atom starts fully occupied, so a caller needs to set only the partial occupancies.
  occ.fill(1.0);
}

void Occupancies::deallocateocc() { release("Occupancies deallocation error", occ); }

float Occupancies::sizeoccupancies() const { return occ.allocated() ? megabytes(8 * occ.size()) : 0; }

// ---------------------------------------------------------------- fractionalxyz
void FractionalXYZ::allocatefractionalxyz(int n) {
  const char* msg = "FractionalXYZ allocation error";
  require_unallocated(msg, xf, yf, zf);
  allocating(msg, [&] {
    xf.allocate(n);
    yf.allocate(n);
    zf.allocate(n);
  });
}

void FractionalXYZ::deallocatefractionalxyz() { release("FractionalXYZ deallocation error", xf, yf, zf); }

float FractionalXYZ::sizefractionalxyz() const {
  return xf.allocated() ? megabytes(8 * entries(xf, yf, zf)) : 0;
}

// ---------------------------------------------------------------- xfvq
void Xfvq::allocatexfvq(int n) {
  const char* msg = "XFVQ allocation error";
  require_unallocated(msg, xd, yd, zd);
  allocating(msg, [&] {
    xd.allocate(n);
    yd.allocate(n);
    zd.allocate(n);
  });
}

void Xfvq::deallocatexfvq() { release("XFVQ deallocation error", xd, yd, zd); }

float Xfvq::sizexfvq() const { return xd.allocated() ? megabytes(8 * entries(xd, yd, zd)) : 0; }

// ---------------------------------------------------------------- vqaply1
void Vqaply1::allocatevqaply1(int n) {
  const char* msg = "VQaply1 allocation error";
  require_unallocated(msg, isj);
  allocating(msg, [&] { isj.allocate(n, 2); });
}

void Vqaply1::deallocatevqaply1() { release("VQaply1 deallocation error", isj); }

// The extra 4 bytes are a fixed addition for one more integer-sized item.
float Vqaply1::sizevqaply1() const { return isj.allocated() ? megabytes(4 * isj.size() + 4) : 0; }

// ---------------------------------------------------------------- symapply
void SymApply::allocatesymapply(int n, int images) {
  const char* msg = "SymApply allocation error";
  require_unallocated(msg, nsym, jsym);
  allocating(msg, [&] {
    nsym.allocate(n);
    jsym.allocate(n, images);
  });
  // Recorded once the lists exist; symmalloc reads it to give a new allocation the same number of
  // image columns.
  napl = images;
}

void SymApply::deallocatesymapply() { release("SymApply deallocation error", nsym, jsym); }

float SymApply::sizesymapply() const {
  return nsym.allocated() ? megabytes(4 * entries(jsym, nsym) + 4) : 0;
}

// ---------------------------------------------------------------- factr
void Factr::allocatefactr(int k, int t, int z, int L) {
  const char* msg = "FACTR allocation error";
  require_unallocated(msg, fct, fz, fi, dfdzz, delfp, delfpp, sph);
  allocating(msg, [&] {
    fct.allocate(k, t);
    // The second dimension grows with the highest order L, here to L + 2 and for fi and dfdzz to L
    // + 3. A change of L therefore needs a new allocation.
    fz.allocate(k, L + 2, t);
    fi.allocate(L + 3, z);
    dfdzz.allocate(L + 3, z);
    delfp.allocate(t);
    delfpp.allocate(t);
    sph.allocate(13, t);
  });
}

void Factr::deallocatefactr() {
  release("FACTR deallocation error", fct, fz, fi, dfdzz, delfp, delfpp, sph);
}

float Factr::sizefactr() const {
  return fct.allocated() ? megabytes(8 * entries(fct, fz, fi, dfdzz, delfp, delfpp, sph)) : 0;
}

// ---------------------------------------------------------------- densitymatrix
void DensityMatrix::allocatedensitymatrix(int t, int nb) {
  const char* msg = "DensityMatrix allocation error";
  require_unallocated(msg, pij);
  allocating(msg, [&] { pij.allocate(t, nb, nb, 2); });
}

void DensityMatrix::growdensitymatrix(int nb) {
  // Tables only ever grow: a request that fits already, or one made before the allocation, changes
  // nothing.
  if (!pij.allocated() || nb <= int(pij.extent(2))) return;
  const char* msg = "DensityMatrix allocation error";
  FArray<double, 4> wider{"densitymatrix::pij"};
  const int nt = int(pij.extent(1)), old = int(pij.extent(2));
  // The old table stays in place until the copy is done, so a failed allocation leaves pij intact.
  // For a moment both tables take up memory.
  allocating(msg, [&] { wider.allocate(nt, nb, nb, 2); });
  // Only the old block is copied. Growing from 10 to 14 orbitals carries over 100 of the 196
  // products of each matrix; those with i or j above 10 keep what the allocation gave them.
  for (int s = 1; s <= 2; ++s)
    for (int j = 1; j <= old; ++j)
      for (int i = 1; i <= old; ++i)
        for (int t = 1; t <= nt; ++t) wider(t, i, j, s) = pij(t, i, j, s);
  pij = std::move(wider);
}

void DensityMatrix::deallocatedensitymatrix() { release("DensityMatrix deallocation error", pij); }

float DensityMatrix::sizedensitymatrix() const { return pij.allocated() ? megabytes(8 * pij.size()) : 0; }

// ---------------------------------------------------------------- newdensitymatrix
void NewDensityMatrix::allocatenewdensitymatrix(int t, int nb, int L) {
  const char* msg = "NewDensityMatrix allocation error";
  require_unallocated(msg, newpij);
  // One matrix per order l = 0..L for each table, so the last index starts at 0, unlike that of
  // pij.
  allocating(msg, [&] { newpij.allocate(t, nb, nb, Range(0, L)); });
}

void NewDensityMatrix::deallocatenewdensitymatrix() {
  release("NewDensityMatrix deallocation error", newpij);
}

float NewDensityMatrix::sizenewdensitymatrix() const {
  return newpij.allocated() ? megabytes(8 * newpij.size()) : 0;
}

// ---------------------------------------------------------------- radfun
void RadFun::allocateradfun(int n, int L, int nt) {
  // The m-range depends on the kind of expansion: one radial function per
  // (l, m), or one per l.
  Range mrange(1, 1);
  // inrf must be set before the call. With L = 4, kind 1 gives nine m slots per l, while kind 2
  // gives the single slot m = 1, which callers must then use for every m.
  if (inrf == 1) {
    mrange = Range(-L, L);
  } else if (inrf != 2) {
    // Thrown before any array is touched, so the module stays as it was.
    throw vq::Error(vq::ff::list(" Unsupported iNRF = ", inrf));
  }
  const char* msg = "RadFun allocation error";
  require_unallocated(msg, lnew, ns, nj, aj, cj);
  allocating(msg, [&] {
    lnew.allocate(n);
    ns.allocate(n, Range(0, L), mrange);
    // Each radial function has up to nt terms, held in nj, aj and cj; ns has no term index and
    // holds one value per function.
    nj.allocate(n, Range(0, L), mrange, nt);
    aj.allocate(n, Range(0, L), mrange, nt);
    cj.allocate(n, Range(0, L), mrange, nt);
  });
}

void RadFun::deallocateradfun() { release("RadFun deallocation error", lnew, ns, nj, aj, cj); }

// ---------------------------------------------------------------- varcov
void VarCov::allocatevarcov() {
  const char* msg = "VarCov allocation error";
  require_unallocated(msg, mmu, itype, iatom, ikapp);
  allocating(msg, [&] {
    // nparms must be set before the call. The matrix is stored in full, so its size grows with the
    // square of the number of parameters.
    mmu.allocate(nparms, nparms);
    itype.allocate(nparms);
    iatom.allocate(nparms);
    ikapp.allocate(nparms);
  });
  gof = 0;
}

void VarCov::deallocatevarcov() { release("VarCov deallocation error", mmu, itype, iatom, ikapp); }

float VarCov::sizevarcov() const {
  // The matrix counts 4 bytes per entry, like the integer lists: 1000 parameters give 4 x
  // 1,003,000 + 8 = 4,012,008 bytes, about 4.01 megabytes.
  return mmu.allocated() ? megabytes(4 * entries(mmu, itype, iatom, ikapp) + 8) : 0;
}

// ---------------------------------------------------------------- normalisation tables
namespace {

// Rows l, m = 0..l: density-normalisation factor llm, the wavefunction norm
// M(l, m) before its square root, and the numeric factor clm of the
// polynomial form.  These are the values the model was refined with; several
// carry single-precision (or seven-digit) accuracy and are kept as they are,
// since the stored populations were fitted with them.
struct NormRow {
  // Only m >= 0 is listed; the negative orders are filled in by symmetry when the tables are
  // built.
  int l, m;
  double llm, M, clm;
};

// All 28 pairs up to l = 6 must be present: a missing row would leave its norm at 0 and make the
// later division 0 / 0.
constexpr NormRow kNormRows[] = {
    {0, 0, 0.07957746833562851, 0.07957746833562851, 1},
    {1, 0, 0.31830987334251404, 0.23873241245746613, 1},
    {1, 1, 0.31830987334251404, 0.23873241245746613, 1},
    {2, 0, 0.2067483215759219, 0.09947183666437856, 0.5},
    {2, 1, 0.75, 1.1936620399725426, 3},
    {2, 2, 0.75, 1.1936620399725426, 6},
    {3, 0, 0.24485375178923952, 0.13926057133012998, 0.5},
    {3, 1, 0.3203330868268599, 0.20889085699519497, 1.5},
    {3, 2, 1.0, 2.0889085699519496, 15},
    {3, 3, 0.42441317439079285, 0.3481514283253249, 15},
    {4, 0, 0.06941750645637512, 0.011190581624742587, 0.125},
    {4, 1, 0.4740025188689623, 0.4476232649897035, 2.5},
    {4, 2, 0.3305913422894057, 0.22381163249485175, 7.5},
    {4, 3, 1.25, 3.1333628549279244, 105},
    {4, 4, 0.46875, 0.39167035686599055, 105},
    {5, 0, 0.0767395, 0.013677377541352051, 0.125},
    {5, 1, 0.3229812, 0.20516066312028078, 1.875},
    {5, 2, 1.6875, 5.744498567367861, 52.5},
    {5, 3, 0.3451455, 0.23935410697366089, 52.5},
    {5, 4, 1.5, 4.308373925525896, 945},
    {5, 5, 0.5092958, 0.4308373925525896, 945},
    {6, 0, 0.0417084, 0.004041043364490379, 0.0625},
    {6, 1, 0.4172128, 0.3394476426171918, 2.625},
    {6, 2, 0.3261107, 0.2121547766357449, 13.125},
    {6, 3, 0.6513219, 0.8486191065429796, 157.5},
    {6, 4, 0.3610405, 0.25458573196289386, 472.5},
    {6, 5, 1.75, 5.600886103183665, 10395},
    {6, 6, 0.546875, 0.46674050859863875, 10395},
};

}  // namespace

void NormalizationFactors::initializenormalizationfactors() {
  // Entries with |m| > l are never set afterwards and stay 0.
  for (Table* t : {&llm, &mlm, &flm, &clm})
    for (auto& row : *t) row.fill(0.0);
  // Column m + 6 maps m = -6..6 to 0..12. Both signs of m get the same value; for m = 0 the same
  // entry is written twice.
  auto set = [](Table& t, int l, int m, double v) {
    t[l][m + 6] = v;
    t[l][-m + 6] = v;
  };
  for (const NormRow& r : kNormRows) {
    set(llm, r.l, r.m, r.llm);
    set(mlm, r.l, r.m, std::sqrt(r.M));
    set(clm, r.l, r.m, r.clm);
  }
  // Needs llm and mlm complete. mlm holds the square root of M, so squaring it gives back llm / M:
  // for l = 1, m = 0 this is 0.31831 / 0.23873 = 4/3.
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) flm[l][m + 6] = llm[l][m + 6] / (mlm[l][m + 6] * mlm[l][m + 6]);
}

const NormalizationFactors& normalizationfactors() {
  // Built on the first call and shared from then on. The language guarantees that threads arriving
  // together wait for one construction, and the const reference keeps callers from changing the
  // values.
  static const NormalizationFactors tables = [] {
    NormalizationFactors t;
    t.initializenormalizationfactors();
    return t;
  }();
  return tables;
}

}  // namespace vq::density

namespace vq::density {

// Gives n atoms fresh image lists in which each atom is its own and only image, replacing any
// earlier lists. s.napl must already hold the number of image columns wanted.
void symmalloc(SymApply& s, int n) {
  // Needed because allocatesymapply refuses arrays that are already allocated.
  if (s.nsym.allocated()) s.deallocatesymapply();
  s.allocatesymapply(n, s.napl);
  for (int i = 1; i <= n; ++i) {
    s.nsym(i) = 1;
    // With napl = 0 there is no first column to write to, though the count above is still 1.
    if (s.napl >= 1) s.jsym(i, 1) = i;
  }
}

}  // namespace vq::density
