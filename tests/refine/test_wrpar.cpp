// The result parameter file: what the refinement writes must read back through
// the suite's own readers (the common record readers and the refinement's
// rdpar) with the values it holds, to the precision of each record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/parmio.hpp"
#include "../common/parfile_model.hpp"
#include "model_fixture.hpp"
#include "refine/lsinp.hpp"
#include "refine/wrpar.hpp"

using namespace vq::refine;

namespace {

void create(Model& m, int nat, int ndum, int nzz) {
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim;
  lim.nat = nat;
  lim.ndum = ndum;
  lim.nzz = nzz;
  lim.ntb = 2;
  lim.nfunc = 4;
  lim.nov = 100;
  lim.ncst = 4;
  lim.ngp = 4;
  lim.nresetbond = 2;
  m.create(lim);
  m.vqfit_init();
  // The section parser creates these before it reads the parameter file.
  m.ato123.allocateato123(nat);
  m.key.allocate_key(nat, nzz);
}

// A model of na atoms (jtf cycling 2, 3, 4), nad dummy atoms, nz kappa sets
// and two scale factors, every value drawn from a fixed seed.
void fill(Model& m, int na, int nad, int nz, int npolmax) {
  std::mt19937 gen(20261216);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Npar& np = m.npar;
  np.na = na;
  np.nad = nad;
  np.nz = nz;
  np.npolmax = npolmax;
  np.nq = 2;
  np.ntmx = 4;
  np.nto = 1;
  np.next = 0;
  np.ncon = 3;
  np.ntbl = 2;
  np.ns = 4;
  np.nv = 57;
  np.nqq = 1;
  np.nc = 5;
  np.mode = {4, 2, 13, 3};
  m.ch3.cid = "TEST";
  m.ch3.datu = "16-Dec-26";
  m.rfactors.r10 = 0.031;
  m.rfactors.r20 = 0.052;
  m.rfactors.r1 = 0.0305;
  m.rfactors.r2 = 0.0511;
  m.rfactors.r1w = 0.0402;
  m.rfactors.r2w = 0.0603;
  m.rfactors.errwt = 1.0234;
  m.rfactors.sig = 12345.678;
  m.misc.wght = {0.1, 0.0, 0.0, 0.0, 0.0, 0.3333333};
  Atoms& a = m.atoms;
  Parame& p = m.parame;
  const int npp = npolmax * (npolmax + 2) + 2;
  for (int i = 1; i <= na; ++i) {
    a.atom[std::size_t(i - 1)] = i % 2 ? "C(" + std::to_string(i) + ")" : "H" + std::to_string(i);
    a.icor1(i) = 1;
    a.icor2(i) = 2;
    a.nax(i) = i;
    a.nay1(i) = i % 7 + 1;
    a.nay2(i) = i % 5 + 1;
    a.jtf(i) = 2 + (i - 1) % 3;
    a.itbl(i) = 1 + i % 2;
    a.isfz(i) = 1 + i % std::max(nz, 1);
    a.npol(i) = std::max(npolmax, 0);  // a spherical model keeps order 0
    a.isym(i) = 3;
    a.ichcon(i) = i > 2 ? 1 : 0;
    for (int c = 1; c <= 3; ++c) p.xyz(i, c) = 0.5 + 0.4 * u(gen);
    a.amu(i) = 0.75 + 0.2 * u(gen);
    for (int c = 1; c <= 6; ++c) p.b2(i, c) = 0.02 + 0.01 * u(gen);
    for (int c = 1; c <= 10; ++c) p.b3(i, c) = 1e-4 * u(gen);
    for (int c = 1; c <= 15; ++c) p.b4(i, c) = 1e-5 * u(gen);
    for (int c = 1; c <= npp; ++c) p.pa(i, c) = c == 1 ? 4.0 + u(gen) : 0.3 * u(gen);
  }
  for (int d = 1; d <= nad; ++d)
    for (int c = 1; c <= 3; ++c) a.xyzd(d, c) = 0.5 * u(gen);
  for (int k = 1; k <= nz; ++k) {
    a.ifz(k) = k;
    for (int c = 0; c <= 5; ++c) p.z(c, k) = 1.0 + 0.1 * u(gen);
  }
  for (double& e : p.ec) e = 1e-3 * (1.5 + u(gen));
  p.to = 0.0123456;
  p.sc = {};
  p.sc[0] = 1.23456789;
  p.sc[1] = 0.98765432;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) v.push_back(s);
  return v;
}

class Wrpar : public vqtest::ModelDir {};

// The model of vq.inp (and parameters.dat with reset) as the refinement's
// reader of the next run takes it into r.
void reread(Model& r, int nat, int ndum, int nzz, bool reset, std::array<int, 14>& usage) {
  create(r, nat, ndum, nzz);
  r.ch3.cid = "TEST";
  r.resetkappa.lresetparameters = reset;
  std::array<double, 8> rv{};
  rdpar(r, usage, rv);
}

}  // namespace

// Every record through the common readers: header, dummy atoms, atoms with
// jtf 2, 3 and 4, kappa sets and the tail, each to the precision written.
TEST_F(Wrpar, RoundTripThroughCommonReaders) {
  make(5, 2, 3, 2);
  fill(m, 5, 2, 3, 4);
  wrpar(m);
  ASSERT_TRUE(std::filesystem::exists("vq.res"));
  const std::vector<std::string> text = lines(get("vq.res"));

  // Header 9 lines, 2 dummies, per atom 1 + 1 + (2) + (3) + 3 lines, 3 kappas, tail 3.
  int expect = 9 + 2 + 3 + 3;
  for (int i = 1; i <= 5; ++i) expect += 2 + (m.atoms.jtf(i) > 2 ? 2 : 0) + (m.atoms.jtf(i) > 3 ? 3 : 0) + 3;
  EXPECT_EQ(int(text.size()), expect);
  EXPECT_EQ(text[3], "VQPARFILE VERSION  2");
  EXPECT_EQ(text[9].size(), 45u) << "a dummy atom line holds three values";

  int unit = 0, version = 0, ierr = 0;
  vq::opar(m.nparame.nout, unit, "TEST", "", "OLD", 1, version, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(version, 2);
  vq::ParHeader h;
  vq::rparh(0, unit, h);
  EXPECT_EQ(h.cid, "TEST");
  EXPECT_EQ(h.model, (std::array<int, 4>{4, 2, 13, 1}));  // a positive fourth number is written as 1
  EXPECT_EQ(h.limits, (std::array<int, 8>{5, 31, 4, 3, 1, 99, 2, 100}));
  EXPECT_EQ(h.usage, (std::array<int, 14>{5, 4, 4, 3, 1, 2, 0, 3, 2, 4, 57, 1, 5, 2}));
  const std::array<double, 7> rv{0.031, 0.052, 0.0305, 0.0511, 0.0402, 0.0603, 1.0234};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(h.rvalues[i], rv[i], 5e-7);
  EXPECT_NEAR(h.rvalues[7], 12345.678, 50.0);  // E10.3: three digits
  EXPECT_NEAR(h.weights[5], 0.333333, 5e-7);

  for (int d = 1; d <= 2; ++d) {
    std::array<double, 3> x{};
    vq::rpard(0, unit, x);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(x[std::size_t(c - 1)], m.atoms.xyzd(d, c), 5e-11);
  }
  const Parame& p = m.parame;
  for (int i = 1; i <= 5; ++i) {
    vq::ParAtom a;
    vq::rpara(0, unit, 4, a);
    SCOPED_TRACE(a.label);
    EXPECT_EQ(a.label, m.atoms.atom[std::size_t(i - 1)]);
    const std::array<int, 11> ints{1, 2, i, i % 7 + 1, i % 5 + 1, m.atoms.jtf(i), 1 + i % 2, 1 + i % 3, 4, 3,
                                   i > 2 ? 1 : 0};
    EXPECT_EQ(a.ints, ints);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(a.xyz[std::size_t(c - 1)], p.xyz(i, c), 5e-7);
    EXPECT_NEAR(a.occ, m.atoms.amu(i), 5e-5);
    for (int c = 1; c <= 6; ++c) EXPECT_NEAR(a.u[std::size_t(c - 1)], p.b2(i, c), 5e-7);
    // Third- and fourth-order terms only where jtf asks for them.
    for (int c = 1; c <= 10; ++c) EXPECT_NEAR(a.u[std::size_t(c + 5)], m.atoms.jtf(i) > 2 ? p.b3(i, c) : 0.0, 5e-11);
    for (int c = 1; c <= 15; ++c) EXPECT_NEAR(a.u[std::size_t(c + 15)], m.atoms.jtf(i) > 3 ? p.b4(i, c) : 0.0, 5e-11);
    EXPECT_NEAR(a.pv, p.pa(i, 1), 5e-7);
    for (int c = 2; c <= 26; ++c) EXPECT_NEAR(a.plm[std::size_t(c - 2)], p.pa(i, c), 5e-7);
  }
  for (int k = 1; k <= 3; ++k) {
    int itab = 0;
    std::array<double, 6> z{};
    vq::rpark(0, unit, itab, z);
    EXPECT_EQ(itab, k);
    for (int c = 0; c <= 5; ++c) EXPECT_NEAR(z[std::size_t(c)], p.z(c, k), 5e-7);
  }
  std::array<double, 7> ec{};
  double t0 = 0;
  std::array<double, 99> sc{};
  vq::rpart(0, unit, ec, t0, 2, sc);
  for (std::size_t e = 0; e < 7; ++e) EXPECT_NEAR(ec[e], p.ec[e], 5e-4 * std::abs(p.ec[e]));  // four digits
  EXPECT_NEAR(t0, 0.0123456, 5e-6);
  EXPECT_NEAR(sc[0], 1.23456789, 5e-6);  // six digits
  EXPECT_NEAR(sc[1], 0.98765432, 5e-6);
  EXPECT_FALSE(std::filesystem::exists("parameters.dat"));
}

// More than 999 atoms: the wide atom line, read back; a spherical-atom model
// (npolmax = -1) writes one population per atom.
TEST_F(Wrpar, WideAtomFormatAndSphericalModel) {
  make(1000, 0, 1, 2);
  fill(m, 1000, 0, 1, -1);
  wrpar(m);
  const std::vector<std::string> text = lines(get("vq.res"));
  ASSERT_GT(text.size(), 9u);
  const std::string& line = text[9];  // atom 1000 numbers its own atom in 6 columns
  EXPECT_EQ(line.size(), 8u + 1 + 4 + 18 + 2 + 6 + 2 + 4 + 6 + 30 + 7);
  int unit = 0, version = 0, ierr = 0;
  vq::opar(0, unit, "TEST", "", "OLD", 1, version, ierr);
  vq::ParHeader h;
  vq::rparh(0, unit, h);
  EXPECT_EQ(h.usage[0], 1000);
  EXPECT_EQ(h.usage[2], -1);
  for (int i = 1; i <= 1000; ++i) {
    vq::ParAtom a;
    vq::rpara(0, unit, h.lmax(), a);
    ASSERT_EQ(a.ints[2], i);
    ASSERT_NEAR(a.xyz[0], m.parame.xyz(i, 1), 5e-7);
    ASSERT_NEAR(a.pv, m.parame.pa(i, 1), 5e-7);
  }
  // Atom 1: jtf 2 (no anharmonic lines), then one line holding Pv alone.
  EXPECT_EQ(text[11].size(), 10u) << text[11];
}

// The write-cycle number names the file; an older file of that name is
// replaced and no temporary file is left.
TEST_F(Wrpar, CycleNumberNamesTheFile) {
  make(3, 0, 1, 2);
  fill(m, 3, 0, 1, 4);
  put("vq.res.07", "older\n");
  vq::common().file.cycle_write = 7;
  wrpar(m);
  EXPECT_EQ(listing(), "");
  EXPECT_EQ(files(), (std::vector<std::string>{"listing.out", "vq.res.07"}));
  EXPECT_EQ(lines(get("vq.res.07"))[3], "VQPARFILE VERSION  2");
}

// A file that cannot be opened stops with status 1 after the listing and
// screen lines; a write that fails half-way keeps the older file.
TEST_F(Wrpar, FailuresKeepTheOlderFile) {
  make(3, 0, 1, 2);
  fill(m, 3, 0, 1, 4);
  put("vq.res", "older\n");
  vq::common().oc.isopen[std::size_t(m.nparame.molp)] = 1;  // channel taken
  try {
    wrpar(m);
    FAIL() << "no stop";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  vq::common().oc.isopen[std::size_t(m.nparame.molp)] = 0;
  EXPECT_EQ(listing(), " *** Open error on file (vq.res):  1003\n");
  EXPECT_EQ(get("vq.res"), "older\n");

  m.npar.nq = 100;  // more scale factors than the model holds: found after the header is written
  EXPECT_THROW(wrpar(m), vq::Error);
  EXPECT_EQ(get("vq.res"), "older\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"listing.out", "vq.res"}));
  EXPECT_FALSE(vq::units().is_open(m.nparame.molp));
}

// RESET PARAMETERS: parameters.dat carries every value at full precision, and
// the refinement's reader of the next run restores them exactly from it; the
// parameter file alone gives them to its written precision.
TEST_F(Wrpar, ParametersDatRestoresFullPrecision) {
  make(4, 1, 2, 2);
  fill(m, 4, 1, 2, 4);
  m.resetkappa.lresetparameters = true;
  wrpar(m);
  ASSERT_TRUE(std::filesystem::exists("parameters.dat"));
  EXPECT_EQ(lines(get("parameters.dat"))[0],
            "     4     4     4     2     1     2     0     3     2     4    57     1     5     1");
  std::filesystem::copy_file("vq.res", "vq.inp");

  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "with parameters.dat" : "vq.inp alone");
    Model r;
    std::array<int, 14> usage{};
    reread(r, 4, 1, 2, reset, usage);
    EXPECT_EQ(usage[0], 4);
    const double tol = reset ? 0.0 : 5e-5;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(r.key.kp(i, 6), m.atoms.jtf(i));
      for (int c = 1; c <= 3; ++c) EXPECT_NEAR(r.parame.xyz(i, c), m.parame.xyz(i, c), tol);
      EXPECT_NEAR(r.atoms.amu(i), m.atoms.amu(i), tol);
      for (int c = 1; c <= 6; ++c) EXPECT_NEAR(r.parame.b2(i, c), m.parame.b2(i, c), tol);
      if (m.atoms.jtf(i) > 2) {
        for (int c = 1; c <= 10; ++c) EXPECT_NEAR(r.parame.b3(i, c), m.parame.b3(i, c), tol);
      }
      if (m.atoms.jtf(i) > 3) {
        for (int c = 1; c <= 15; ++c) EXPECT_NEAR(r.parame.b4(i, c), m.parame.b4(i, c), tol);
      }
      for (int c = 1; c <= 26; ++c) EXPECT_NEAR(r.parame.pa(i, c), m.parame.pa(i, c), tol);
    }
    for (int k = 1; k <= 2; ++k)
      for (int c = 0; c <= 5; ++c) EXPECT_NEAR(r.parame.z(c, k), m.parame.z(c, k), tol);
    for (std::size_t e = 0; e < 7; ++e) EXPECT_NEAR(r.parame.ec[e], m.parame.ec[e], reset ? 0.0 : 1e-6);
    EXPECT_NEAR(r.parame.to, m.parame.to, reset ? 0.0 : 1e-5);
    for (std::size_t q = 0; q < 2; ++q) EXPECT_NEAR(r.parame.sc[q], m.parame.sc[q], reset ? 0.0 : 1e-5);
    vq::units().close_all();
    vq::common().oc = {};
  }
}

// A negative value in every field: vq.res reads back through the common
// readers, parameters.dat through the refinement's reader of the next run.
TEST_F(Wrpar, NegativeValuesReadBack) {
  const vqtest::ParModel want = vqtest::negative_model();
  make(2, 1, 2, 2);
  fill(m, 2, 1, 2, 4);
  Npar& np = m.npar;
  np.nq = int(want.scale.size());
  Atoms& a = m.atoms;
  Parame& p = m.parame;
  for (int i = 1; i <= 2; ++i) {
    const vq::ParAtom& w = want.atoms[std::size_t(i - 1)];
    a.atom[std::size_t(i - 1)] = w.label;
    a.icor1(i) = w.ints[0];
    a.icor2(i) = w.ints[1];
    a.nax(i) = w.ints[2];
    a.nay1(i) = w.ints[3];
    a.nay2(i) = w.ints[4];
    a.jtf(i) = w.ints[5];
    a.itbl(i) = w.ints[6];
    a.isfz(i) = w.ints[7];
    a.npol(i) = w.ints[8];
    a.isym(i) = w.ints[9];
    a.ichcon(i) = w.ints[10];
    for (int c = 1; c <= 3; ++c) p.xyz(i, c) = w.xyz[std::size_t(c - 1)];
    a.amu(i) = w.occ;
    for (int c = 1; c <= 6; ++c) p.b2(i, c) = w.u[std::size_t(c - 1)];
    for (int c = 1; c <= 10; ++c) p.b3(i, c) = w.u[std::size_t(c + 5)];
    for (int c = 1; c <= 15; ++c) p.b4(i, c) = w.u[std::size_t(c + 15)];
    p.pa(i, 1) = w.pv;
    for (int c = 2; c <= 26; ++c) p.pa(i, c) = w.plm[std::size_t(c - 2)];
  }
  for (int c = 1; c <= 3; ++c) a.xyzd(1, c) = want.dummies[0][std::size_t(c - 1)];
  for (int k = 1; k <= 2; ++k) {
    a.ifz(k) = want.kappas[std::size_t(k - 1)].first;
    for (int c = 0; c <= 5; ++c) p.z(c, k) = want.kappas[std::size_t(k - 1)].second[std::size_t(c)];
  }
  std::copy(want.ext.begin(), want.ext.end(), p.ec.begin());
  p.to = want.t0;
  p.sc = {};
  std::copy(want.scale.begin(), want.scale.end(), p.sc.begin());
  m.resetkappa.lresetparameters = true;
  wrpar(m);
  vqtest::expect_values_apart(get("vq.res"));
  vqtest::expect_same_model(vqtest::read_parfile(true), want);
  vq::units().close_all();
  vq::common().oc = {};

  std::filesystem::copy_file("vq.res", "vq.inp");
  Model r;
  std::array<int, 14> usage{};
  reread(r, 2, 1, 2, true, usage);
  for (int i = 1; i <= 2; ++i) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(r.parame.xyz(i, c), p.xyz(i, c));
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(r.parame.b2(i, c), p.b2(i, c));
    for (int c = 1; c <= 26; ++c) EXPECT_EQ(r.parame.pa(i, c), p.pa(i, c));
  }
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(r.parame.b3(1, c), p.b3(1, c));
  for (int c = 1; c <= 15; ++c) EXPECT_EQ(r.parame.b4(1, c), p.b4(1, c));
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(r.parame.z(c, 2), p.z(c, 2));
  EXPECT_EQ(r.parame.ec, p.ec);
  EXPECT_EQ(r.parame.to, p.to);
  for (std::size_t q = 0; q < 3; ++q) EXPECT_EQ(r.parame.sc[q], p.sc[q]);
}

// The file as a Fortran runtime writes the same model with the layout's edit
// descriptors (tests/fixtures/refine/wrpar/make_expected.f90, gfortran),
// byte for byte: one dummy atom, atoms with jtf 3 and 4, two kappa sets.
TEST_F(Wrpar, LayoutAsAFortranRuntimeWritesIt) {
  make(3, 1, 2, 2);
  Npar& np = m.npar;
  np.na = 2;
  np.nad = 1;
  np.nz = 2;
  np.npolmax = 4;
  np.nq = 2;
  np.ntmx = 4;
  np.nto = 1;
  np.next = 1;
  np.ncon = 0;
  np.ntbl = 2;
  np.ns = 4;
  np.nv = 57;
  np.nqq = 1;
  np.nc = 5;
  np.mode = {4, 2, 13, 7};
  m.ch3.cid = "TEST";
  m.ch3.datu = "16-Dec-26";
  Rfactors& rf = m.rfactors;
  rf.r10 = 0.0312;
  rf.r20 = 0.0523;
  rf.r1 = 0.0311;
  rf.r2 = 0.0521;
  rf.r1w = 0.0405;
  rf.r2w = 0.0607;
  rf.errwt = 1.0234;
  rf.sig = 12345.678;
  m.misc.wght = {0.1, 0.0, 0.0, 0.0, 0.0, 0.3333333};
  Atoms& a = m.atoms;
  Parame& p = m.parame;
  a.xyzd(1, 1) = 0.125;
  a.xyzd(1, 2) = -0.25;
  a.xyzd(1, 3) = 0.3333333333333;
  const std::array<std::array<int, 11>, 2> ints{
      {{1, 2, 2, 1, 3, 3, 1, 1, 4, 1, 0}, {1, 2, 1, 2, 3, 4, 2, 2, 1, 1, 0}}};
  const std::array<std::array<double, 3>, 2> xyz{{{0.1234567, 0.25, -0.0312}, {0.2109876, 0.3125, 0.0625}}};
  a.atom[0] = "O(1)";
  a.atom[1] = "H(1A)";
  for (int i = 1; i <= 2; ++i) {
    const auto& n = ints[std::size_t(i - 1)];
    a.icor1(i) = n[0];
    a.icor2(i) = n[1];
    a.nax(i) = n[2];
    a.nay1(i) = n[3];
    a.nay2(i) = n[4];
    a.jtf(i) = n[5];
    a.itbl(i) = n[6];
    a.isfz(i) = n[7];
    a.npol(i) = n[8];
    a.isym(i) = n[9];
    a.ichcon(i) = n[10];
    for (int c = 1; c <= 3; ++c) p.xyz(i, c) = xyz[std::size_t(i - 1)][std::size_t(c - 1)];
    a.amu(i) = i == 1 ? 1.0 : 0.5;
    for (int k = 1; k <= 6; ++k) p.b2(i, k) = 0.01 * i + 0.001 * k;
    for (int k = 1; k <= 10; ++k) p.b3(i, k) = 1e-4 * k - 3e-4 * i;
    for (int k = 1; k <= 15; ++k) p.b4(i, k) = 1e-5 * k - 7e-5 * i;
    p.pa(i, 1) = 6.1 - 5.0 * (i - 1);
    for (int k = 2; k <= 26; ++k) p.pa(i, k) = 0.01 * k - 0.1 * i;
  }
  const std::array<std::array<double, 6>, 2> z{{{0.98765, 0.9, 0.91, 0.92, 0.93, 0.94}, {1.1, 1.2, 1.2, 1.2, 1.2, 1.2}}};
  for (int k = 1; k <= 2; ++k) {
    a.ifz(k) = k;
    for (int c = 0; c <= 5; ++c) p.z(c, k) = z[std::size_t(k - 1)][std::size_t(c)];
  }
  p.ec = {1.234e-3, 2.5e-3, 3.75e-4, -1.5e-4, 2.0e-5, 6.0e-5, 0.125};
  p.to = 0.0123;
  p.sc = {};
  p.sc[0] = 1.23456789;
  p.sc[1] = 0.98765432;
  wrpar(m);
  EXPECT_EQ(get("vq.res"), get(std::string(VQ_FIXTURES_DIR) + "/refine/wrpar/expected.res"));
}
