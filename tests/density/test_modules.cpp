// Model, result and work modules: normalisation tables, allocation state,
// initial values, byte counts and failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "density/modules.hpp"
#include "density/result_modules.hpp"

namespace {

using namespace vq::density;

// Turns the outcome of a call into a string, so that a stop and a normal return can be compared in
// the same way. Exceptions other than vq::Error pass through and fail the test.
std::string stop_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const vq::Error& e) {
    return e.what();
  }
  return "<no stop>";
}

double at(const NormalizationFactors::Table& t, int l, int m) { return NormalizationFactors::at(t, l, m); }

// Works in double because the largest argument used below is l + m = 12, and 12! = 479001600 is
// still exact there.
double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

TEST(Normalization, StoredValues) {
  NormalizationFactors nf;
  nf.initializenormalizationfactors();
  // The stored numbers are compared bit for bit. This one lies slightly below 1/sqrt(4 pi) =
  // 0.2820947918, so replacing the table by values computed from the formula would break the test.
  EXPECT_EQ(at(nf.mlm, 0, 0), 0.2820947860837355);
  EXPECT_EQ(at(nf.mlm, 2, 2), 1.0925484153906144);
  EXPECT_EQ(at(nf.mlm, 2, -2), 1.0925484153906144);
  EXPECT_EQ(at(nf.flm, 0, 0), 1.0000000000000002);
  EXPECT_EQ(at(nf.flm, 1, 1), 1.3333332917214411);
  EXPECT_EQ(at(nf.llm, 6, -6), 0.546875);
  EXPECT_EQ(at(nf.llm, 2, 3), 0.0);
  EXPECT_EQ(at(nf.clm, 2, 2), 6.0);
  for (int l = 0; l <= 6; ++l)
    for (int m = -6; m <= 6; ++m) {
      // Two rules hold for all four tables: the sign of m does not matter, and cells with |m| > l,
      // which exist because the table is rectangular, are zero.
      for (const auto* t : {&nf.llm, &nf.mlm, &nf.flm, &nf.clm}) {
        EXPECT_EQ(at(*t, l, m), at(*t, l, -m)) << l << " " << m;
        if (std::abs(m) > l) {
          EXPECT_EQ(at(*t, l, m), 0.0) << l << " " << m;
        }
      }
    }
  // A second fill gives the same tables.
  NormalizationFactors again = nf;
  // Refilling a copy that is already filled shows that the routine sets the values and does not
  // add to them or scale them again.
  again.initializenormalizationfactors();
  EXPECT_EQ(again.llm, nf.llm);
  EXPECT_EQ(again.flm, nf.flm);
  // The same address twice: callers share one table, which is already filled on first use.
  EXPECT_EQ(&normalizationfactors(), &normalizationfactors());
  EXPECT_EQ(normalizationfactors().mlm, nf.mlm);
}

TEST(Normalization, WavefunctionNormFollowsTheClosedForm) {
  // M(l, m) = (2 - d(m,0)) (2l + 1) (l - m)! / ((l + m)! 4 pi) clm^2, the
  // stored values being smaller by a few parts in 10^8.
  const auto& nf = normalizationfactors();
  for (int l = 0; l <= 6; ++l)
    for (int m = 0; m <= l; ++m) {
      const double c = at(nf.clm, l, m);
      // Example for l = m = 2 with clm = 6: 2 x 5 x 0! x 36 / (4! x 4 pi) = 1.19366, whose root
      // 1.09255 is the stored value to the digits shown.
      const double M = (m == 0 ? 1.0 : 2.0) * (2 * l + 1) * factorial(l - m) / (factorial(l + m) * 4 * M_PI) * c * c;
      // The table holds the norm itself and the closed form gives its square.
      const double stored = at(nf.mlm, l, m) * at(nf.mlm, l, m);
      EXPECT_NEAR(stored / M, 1.0, 5e-8) << l << " " << m;
      // The deviation goes one way only: a stored value may be too small by the tolerance above,
      // but may exceed the closed form by no more than rounding.
      EXPECT_LE(stored, M * (1 + 1e-15)) << l << " " << m;
    }
}

TEST(Modules, SizeIsZeroUntilAllocatedAndAfterRelease) {
  Atoms a;
  EXPECT_EQ(a.sizeatoms(), 0.0f);
  // The size follows the state of the arrays, not a stored number, so it is positive only between
  // allocation and release.
  a.allocateatoms(3);
  EXPECT_GT(a.sizeatoms(), 0.0f);
  a.deallocateatoms();
  EXPECT_EQ(a.sizeatoms(), 0.0f);
  CPgeom c;
  EXPECT_EQ(c.sizecpgeom(), 0.0f);
  Radii r;
  EXPECT_EQ(r.sizeradii(), 0.0f);
}

TEST(Modules, DoubleAllocationAndReleaseStopWithTheModuleName) {
  struct Case {
    // The functions capture the modules by reference, so each module has to be declared before the
    // table of cases and outlive it.
    std::function<void()> allocate, release;
    const char* alloc_msg;
    // The messages are compared in full and do not always use the name of the type: Plocal reports
    // Pilm and SphericalMoments reports Olmp.
    const char* dealloc_msg;
  };
  Atoms atoms;
  Labels labels;
  Multipoles mp;
  Plocal pl;
  LocalAxes ax;
  Axbuf ab;
  Tables tb;
  Occupancies oc;
  FractionalXYZ fx;
  Xfvq xv;
  Vqaply1 va;
  SymApply sa;
  Factr fa;
  DensityMatrix dm;
  NewDensityMatrix nd;
  VarCov vc;
  CPgeom cp;
  RingCP rc;
  CartesianMoments cm;
  AllMoments am;
  SphericalMoments sm;
  XCar xc;
  BetaSpheres bs;
  AtomDist ad;
  GridProp gp;
  IntegrateAtoms ia;
  InterEnPar ie;
  MolecularCenters mc;
  Molecules mo;
  PolarHydrogens ph;
  Radii ra;
  SelectAtoms se;
  Vpts vp;
  RadFun rf;
  // These two take part of their shape from a member, which has to be set first: RadFun accepts
  // only 1 or 2 here and would stop with a different message, and VarCov is sized by nparms.
  rf.inrf = 2;
  vc.nparms = 2;
  const Case cases[] = {
      {[&] { atoms.allocateatoms(2); }, [&] { atoms.deallocateatoms(); }, "Atoms allocation error", "Atoms deallocation error"},
      {[&] { labels.allocatelabels(2); }, [&] { labels.deallocatelabels(); }, "Labels allocation error", "Labels deallocation error"},
      {[&] { mp.allocatemultipoles(2, 6, 1); }, [&] { mp.deallocatemultipoles(); }, "Multipoles allocation error", "Multipoles deallocation error"},
      {[&] { pl.allocateplocal(2, 6); }, [&] { pl.deallocateplocal(); }, "Pilm allocation error", "Pilm deallocation error"},
      {[&] { ax.allocatelocalaxes(2); }, [&] { ax.deallocatelocalaxes(); }, "LocalAxes allocation error", "LocalAxes deallocation error"},
      {[&] { ab.allocateaxbuf(2); }, [&] { ab.deallocateaxbuf(); }, "AXBUF allocation error", "AXBUF deallocation error"},
      {[&] { tb.allocatetables(2); }, [&] { tb.deallocatetables(); }, "Tables allocation error", "Tables deallocation error"},
      {[&] { oc.allocateocc(2); }, [&] { oc.deallocateocc(); }, "Occupancies allocation error", "Occupancies deallocation error"},
      {[&] { fx.allocatefractionalxyz(2); }, [&] { fx.deallocatefractionalxyz(); }, "FractionalXYZ allocation error", "FractionalXYZ deallocation error"},
      {[&] { xv.allocatexfvq(2); }, [&] { xv.deallocatexfvq(); }, "XFVQ allocation error", "XFVQ deallocation error"},
      {[&] { va.allocatevqaply1(2); }, [&] { va.deallocatevqaply1(); }, "VQaply1 allocation error", "VQaply1 deallocation error"},
      {[&] { sa.allocatesymapply(2, 3); }, [&] { sa.deallocatesymapply(); }, "SymApply allocation error", "SymApply deallocation error"},
      {[&] { fa.allocatefactr(40, 1, 1, 6); }, [&] { fa.deallocatefactr(); }, "FACTR allocation error", "FACTR deallocation error"},
      {[&] { dm.allocatedensitymatrix(1, 3); }, [&] { dm.deallocatedensitymatrix(); }, "DensityMatrix allocation error", "DensityMatrix deallocation error"},
      {[&] { nd.allocatenewdensitymatrix(1, 3, 6); }, [&] { nd.deallocatenewdensitymatrix(); }, "NewDensityMatrix allocation error", "NewDensityMatrix deallocation error"},
      {[&] { rf.allocateradfun(2, 6, 3); }, [&] { rf.deallocateradfun(); }, "RadFun allocation error", "RadFun deallocation error"},
      {[&] { vc.allocatevarcov(); }, [&] { vc.deallocatevarcov(); }, "VarCov allocation error", "VarCov deallocation error"},
      {[&] { cp.allocatecpgeom(2); }, [&] { cp.deallocatecpgeom(); }, "CPgeom allocation error", "CPgeom deallocation error"},
      {[&] { rc.allocateringcp(2); }, [&] { rc.deallocateringcp(); }, "RingCP allocation error", "RingCP deallocation error"},
      {[&] { cm.allocatecartesianmoments(2); }, [&] { cm.deallocatecartesianmoments(); }, "Cart. moments allocation error", "Cart. moments deallocation error"},
      {[&] { am.allocateallmoments(2); }, [&] { am.deallocateallmoments(); }, "Memory allocation error in AllocateAllMoments", "AllMoments deallocation error"},
      {[&] { sm.allocatesphericalmoments(2); }, [&] { sm.deallocatesphericalmoments(); }, "Olmp allocation error", "Olmp deallocation error"},
      {[&] { xc.allocatexcar(2); }, [&] { xc.deallocatexcar(); }, "XCar allocation error", "XCar deallocation error"},
      {[&] { bs.allocatebetaspheres(2); }, [&] { bs.deallocatebetaspheres(); }, "BetaSpheres allocation error", "BetaSpheres deallocation error"},
      {[&] { ad.allocateatomdist(2); }, [&] { ad.deallocateatomdist(); }, "AtomDist allocation error", "AtomsDist deallocation error"},
      {[&] { gp.allocategridprop(2); }, [&] { gp.deallocategridprop(); }, "GridProp allocation error", "GridProp deallocation error"},
      {[&] { ia.allocateintegrateatoms(2); }, [&] { ia.deallocateintegrateatoms(); }, "IntegrateAtoms allocation error", "IntegrateAtoms deallocation error"},
      {[&] { ie.allocateinterenpar(2); }, [&] { ie.deallocateinterenpar(); }, "InterEnPar allocation error", "InterEnPar deallocation error"},
      {[&] { mc.allocatemolecularcenters(2); }, [&] { mc.deallocatemolecularcenters(); }, "MolecularCenters allocation error", "MolecularCenters deallocation error"},
      {[&] { mo.allocatemolecules(2); }, [&] { mo.deallocatemolecules(); }, "Molecules allocation error", "Molecules deallocation error"},
      {[&] { ph.allocatepolarhydrogens(2); }, [&] { ph.deallocatepolarhydrogens(); }, "PolarHydrogens allocation error", "PolarHydrogens deallocation error"},
      {[&] { ra.allocateradii(2); }, [&] { ra.deallocateradii(); }, "Radii allocation error", "Radii deallocation error"},
      {[&] { se.allocateselectatoms(2); }, [&] { se.deallocateselectatoms(); }, "SelectAtoms allocation error", "SelectAtoms deallocation error"},
      {[&] { vp.allocatevpts(2); }, [&] { vp.deallocatevpts(); }, "Vpts allocation error", "Vpts deallocation error"},
  };
  for (const auto& c : cases) {
    // Each module goes through the same sequence, and the order matters: release while empty
    // stops, allocate works, allocate again stops.
    EXPECT_EQ(stop_text(c.release), c.dealloc_msg);
    EXPECT_EQ(stop_text(c.allocate), "<no stop>") << c.alloc_msg;
    EXPECT_EQ(stop_text(c.allocate), c.alloc_msg);
    // The release succeeds after the refused second allocation, which shows that the refusal left
    // the first allocation in place.
    EXPECT_EQ(stop_text(c.release), "<no stop>") << c.dealloc_msg;
    EXPECT_EQ(stop_text(c.release), c.dealloc_msg);
    EXPECT_EQ(stop_text(c.allocate), "<no stop>") << c.alloc_msg;  // usable again after release
  }
}

TEST(Modules, OutOfMemoryNamesTheModule) {
  // The two requests fail in different ways. The first one's 2^61 values of 8 bytes make 2^64
  // bytes, one more than a 64-bit count can hold; in the second the number of values itself no
  // longer fits. The message has to give the true figures in both cases.
  DensityMatrix dm;
  // The message names what was asked for: 2^20 x 2^20 x 2^20 x 2 = 2^61 values of 8 bytes.
  EXPECT_EQ(stop_text([&] { dm.allocatedensitymatrix(1 << 20, 1 << 20); }),
            "DensityMatrix allocation error: the array densitymatrix::pij: 2305843009213693952 values of 8 bytes "
            "(18446744073710 MB) cannot be allocated");
  // After a failure the array counts as not allocated, so a smaller request could follow without a
  // release.
  EXPECT_FALSE(dm.pij.allocated());
  // 2^22 x 2^21 x 2^21 x 2 = 2^65 elements wrap around 2^64 bytes: still a failure, of 2^65 values.
  EXPECT_EQ(stop_text([&] { dm.allocatedensitymatrix(1 << 22, 1 << 21); }),
            "DensityMatrix allocation error: the array densitymatrix::pij: 36893488147419103232 values of 8 bytes "
            "(295147905179353 MB) cannot be allocated");
  EXPECT_FALSE(dm.pij.allocated());
}

TEST(Modules, InitialValuesSetByAllocation) {
  Atoms a;
  a.allocateatoms(4);
  EXPECT_EQ(a.natoms, 4);
  for (int i = 1; i <= 4; ++i) {
    // Atoms begin as active: idef and jmask are 1, while the atomic number and the coordinates are
    // 0 until the model is read.
    EXPECT_EQ(a.idef(i), 1);
    EXPECT_EQ(a.jmask(i), 1);
    EXPECT_EQ(a.iz(i), 0);
    EXPECT_EQ(a.xa(i), 0.0);
  }
  Occupancies o;
  o.allocateocc(4);
  for (double v : o.occ) EXPECT_EQ(v, 1.0);
  Axbuf b;
  b.allocateaxbuf(4);
  // Zero marks a local frame that has not been computed yet.
  for (auto f : b.dset) EXPECT_EQ(f, 0);
  Multipoles m;
  m.allocatemultipoles(2, 6, 1);
  // The second index is the order l from 0 and the third is m from -6 to 6, so an element is
  // addressed by its quantum numbers without an offset.
  EXPECT_EQ(m.pjlm.lbound(2), 0);
  EXPECT_EQ(m.pjlm.lbound(3), -6);
  EXPECT_EQ(m.pjlm(2, 6, -6), 0.0);
  EXPECT_EQ(m.kappa.extent(2), 8u);
  CPgeom c;
  c.allocatecpgeom(5);
  // The 5 is a capacity; the number of critical points found so far starts at 0.
  EXPECT_EQ(c.ncp, 0);
  EXPECT_TRUE(c.lmolg);
  SelectAtoms s;
  s.allocateselectatoms(3);
  EXPECT_EQ(s.nsel, 3);
  // A new selection holds each atom under its own number, 1 to n.
  EXPECT_EQ(s.nselat(3), 3);
  // The 7 is a marker that shows whether a later call touches the list: a count of 0 resets nsel
  // only, while a count of 2 writes the list again from 1.
  s.nselat(1) = 7;
  s.iniselectatoms(0);  // leaves the list alone
  EXPECT_EQ(s.nsel, 0);
  EXPECT_EQ(s.nselat(1), 7);
  s.iniselectatoms(2);
  EXPECT_EQ(s.nselat(1), 1);
  // The list was allocated for 3 atoms, so 4 is refused instead of being written past its end.
  EXPECT_THROW(s.iniselectatoms(4), vq::Error);
}

TEST(Modules, ByteCounts) {
  Multipoles m;
  m.allocatemultipoles(10, 6, 3);
  // The byte count is checked twice, once through megabytes() and once as a decimal number, so an
  // error in the conversion itself would show as well.
  EXPECT_EQ(m.sizemultipoles(), megabytes(8412));
  EXPECT_FLOAT_EQ(m.sizemultipoles(), 0.008412f);

  Labels lb;
  lb.allocatelabels(0);  // only entry 0
  EXPECT_EQ(lb.atlab.size(), 1u);
  // Entry 0 takes 8 bytes and the fixed part 352, together 360 bytes.
  EXPECT_FLOAT_EQ(lb.sizelabels(), 0.00036f);

  CPgeom c;
  c.allocatecpgeom(1000);
  EXPECT_FLOAT_EQ(c.sizecpgeom(), 0.16f);

  Radii r;
  r.allocateradii(0);
  // With no atoms only the fixed table is left: 111 radii of 8 bytes are 888 bytes.
  EXPECT_FLOAT_EQ(r.sizeradii(), 888e-6f);
  for (int z = 1; z <= 111; ++z) {
    // The table is indexed from 0 by atomic number less one, and only hydrogen, carbon, nitrogen
    // and oxygen have a radius after allocation.
    const double expect = z == 1 ? 1.2 : z == 6 ? 1.7 : z == 7 ? 1.5 : z == 8 ? 1.6 : 0.0;
    EXPECT_EQ(r.rvw[z - 1], expect) << z;
  }

  Atoms a;
  a.allocateatoms(0);
  // A size of 0 does not prove that a module is free. Here it is allocated with no atoms and has
  // to be released before it can be allocated for 5.
  EXPECT_EQ(a.sizeatoms(), 0.0f);  // allocated but empty
  a.deallocateatoms();
  a.allocateatoms(5);
  // Four doubles and four integers for each atom: 48 x 5 = 240 bytes.
  EXPECT_FLOAT_EQ(a.sizeatoms(), (8 * 4 * 5 + 4 * 4 * 5) / 1e6f);

  SymApply sa;
  sa.allocatesymapply(5, 4);
  EXPECT_EQ(sa.napl, 4);
  // 4 x 5 = 20 integers for the table, 5 for the counts and one for napl: 104 bytes.
  EXPECT_FLOAT_EQ(sa.sizesymapply(), (4 * (20 + 5) + 4) / 1e6f);

  InterEnPar ie;
  ie.allocateinterenpar(5);
  EXPECT_FLOAT_EQ(ie.sizeinterenpar(), (4 * 10 + 28) / 1e6f);

  VarCov v;
  v.nparms = 3;
  v.allocatevarcov();
  // A 3 x 3 matrix and three lists of 3, each value 4 bytes, and 8 bytes for the fixed part: 4 x
  // 18 + 8 = 80.
  EXPECT_FLOAT_EQ(v.sizevarcov(), (4 * (9 + 3 * 3) + 8) / 1e6f);
}

TEST(Modules, RadFunExtentFollowsTheKindOfExpansion) {
  RadFun f;
  f.inrf = 2;
  f.allocateradfun(3, 4, 5);
  // Kind 2 needs one value where kind 1 keeps one for each m: with l up to 4 that is 2 x 4 + 1 = 9
  // entries, numbered -4 to 4.
  EXPECT_EQ(f.ns.extent(3), 1u);
  EXPECT_EQ(f.nj.extent(4), 5u);
  // The kind decides the shape only at allocation, so the module is released before inrf changes.
  f.deallocateradfun();
  f.inrf = 1;
  f.allocateradfun(3, 4, 5);
  EXPECT_EQ(f.ns.extent(3), 9u);
  EXPECT_EQ(f.ns.lbound(3), -4);
  f.deallocateradfun();
  for (int bad : {0, 3}) {
    f.inrf = bad;
    // a list-directed record: its own leading blank, then the text and the number
    EXPECT_EQ(stop_text([&] { f.allocateradfun(3, 4, 5); }), "  Unsupported iNRF =            " + std::to_string(bad));
    // The kind is checked before anything is allocated, so the second bad value meets the same
    // message and not an allocation error.
    EXPECT_FALSE(f.lnew.allocated());
  }
}

}  // namespace
