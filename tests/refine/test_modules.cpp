// The refinement data groups: the flat parameter vector, the widened
// constants, defaults, creation and the memory they take.
#include <gtest/gtest.h>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "refine/modules.hpp"

using namespace vq::refine;

namespace {

Model::Limits small_limits(int nat, int nzz) {
  Model::Limits lim;
  lim.nat = nat;
  lim.nzz = nzz;
  lim.ntb = 2;
  lim.nfunc = 30;
  lim.nov = 11500;  // the default when the master file has no KEY table
  lim.nref = 1000;
  return lim;
}

}  // namespace

TEST(RefineModules, FlatVectorPositions) {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  m.create(small_limits(10, 2));
  m.vqfit_init();
  Parame& p = m.parame;
  p.indexpar1(10, 2);
  EXPECT_EQ(p.jparxyz, 1);
  EXPECT_EQ(p.jparb2, 31);
  EXPECT_EQ(p.jparz, 601);
  EXPECT_EQ(p.jec, 613);
  EXPECT_EQ(p.jto, 620);
  EXPECT_EQ(p.jsc, 621);
  EXPECT_EQ(npar1_size(10, 2), 719);

  // Distinct values in the slots the numbering names, found where it says.
  p.b2(3, 1) = 33.0;   // U11 of atom 3
  p.z(0, 2) = 607.0;   // KS of kappa set 2
  p.ec[0] = 613.0;
  p.to = 620.0;
  p.sc[0] = 621.0;
  p.sc[98] = 719.0;
  p.pa(10, 26) = 600.0;
  p.kb2(3, 1) = 1;
  p.allocate_par1(npar1_size(10, 2));
  p.setpar1(10, 2);
  for (int pos : {33, 607, 613, 620, 621, 719, 600}) EXPECT_EQ(p.par1(pos), double(pos)) << pos;
  EXPECT_EQ(p.kpar1(33), 1);

  // And back.
  p.par1(33) = -1.0;
  p.kpar1(607) = 1;
  p.setvar1(10, 2);
  p.setkpa(10, 2);
  EXPECT_EQ(p.b2(3, 1), -1.0);
  EXPECT_EQ(p.kz(0, 2), 1);
  p.deallocate_par1();
}

TEST(RefineModules, WidenedSinglePrecisionConstants) {
  Model m;
  m.setdefaults();
  EXPECT_EQ(m.cnst.wave, 0.7107300162315369);
  EXPECT_EQ(m.cnst.conv, 0.529177188873291);
  EXPECT_EQ(m.cnst.rmdmin, 1.100000023841858);
  EXPECT_EQ(m.cnst.rmdmax, 1.7999999523162842);
  EXPECT_EQ(m.cnst.ss1, 5.818600177764893);
  EXPECT_EQ(m.cnst.ss2, 3.2825000286102295);
  EXPECT_EQ(m.misc.wght[5], 0.33333298563957214);
  EXPECT_EQ(m.misc.wght[0], -2.0);
  EXPECT_EQ(m.misc.skip[1], 3.0);
  EXPECT_EQ(m.misc.skip[10], 1e10);
  EXPECT_EQ(m.misc.skip[12], 2.0);
  EXPECT_EQ(m.npar.mode, (std::array<int, 12>{0, 0, 0, 0, 4, 2, 0, 0, -1, 2, 0, 0}));
  EXPECT_EQ(m.hklpro.sphr[1], -2.598076);
  EXPECT_EQ(m.lab.label[36], "D1+  ");
  EXPECT_EQ(m.lab.find("SCALE"), 75);
  EXPECT_EQ(m.lab.find("D0"), 39);
  EXPECT_EQ(m.lab.find("XX"), 0);
}

TEST(RefineModules, CreationSizesAndEdgeCases) {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim = small_limits(20, 3);
  lim.ndum = 0;
  lim.nresetbond = 0;
  m.create(lim);
  EXPECT_EQ(m.atoms.atom.size(), 20u);
  EXPECT_EQ(m.atoms.xyzd.size(), 0u);
  EXPECT_EQ(m.zdummy.dumcoo.size(), 0u);
  EXPECT_FALSE(m.resetb.irat1.allocated());
  EXPECT_EQ(m.deriv_mat.iref_1, 35);
  // The arrays sized by the variables refined wait for the variable list:
  // nov (every key of the KEY table) sizes none of them.
  EXPECT_EQ(m.deriv_mat.dera_1.size(), 0u);
  EXPECT_EQ(m.con0.sqm.size(), 0u);
  EXPECT_FALSE(m.deriv.am.allocated());
  EXPECT_FALSE(m.deriv.amtmp.allocated());
  EXPECT_FALSE(m.con0.ami.allocated());
  m.deriv.creatematrix(0, 20, 3);
  EXPECT_EQ(m.deriv.am.size(), std::size_t(3 + 12 * 20 + 74));  // nov = 0 still holds the work entries
  EXPECT_THROW(m.deriv.creatematrix(5, 20, 3), vq::Stop);      // already created

  // A group created twice stops with its own message.
  testing::internal::CaptureStdout();
  vq::common().verbose = 0;
  EXPECT_THROW(m.atoms.allocateatoms(20, 0, 3), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Atoms allocation error"), std::string::npos);
  vq::common().verbose = -1;
  m.release();
  EXPECT_THROW(m.group.deallocategrch(), vq::Stop);
}

TEST(RefineModules, ZeroAndNegativeDimensionsGiveEmptyArrays) {
  Model m;
  m.setdefaults();
  Model::Limits lim;
  lim.nat = 0;
  lim.nzz = -1;
  lim.ntb = 0;
  lim.nov = 0;
  lim.nref = 0;
  m.create(lim);
  EXPECT_EQ(m.parame.xyz.size(), 0u);
  EXPECT_EQ(m.parame.z.size(), 0u);
  EXPECT_EQ(m.deriv_mat.dera_1.size(), 0u);
}

TEST(RefineModules, IndicesOutsideTheirArraysAreRefused) {
  Model m;
  m.setdefaults();
  m.create(small_limits(4, 1));
  try {
    m.parame.xyz(5, 1) = 1.0;
    FAIL();
  } catch (const vq::Error& e) {
    EXPECT_STREQ(e.what(), "Index 5 of parame::xyz (dimension 1) outside its limits 1 to 4");
  }
  EXPECT_THROW(m.parame.z(6, 1), vq::Error);
  EXPECT_THROW(m.con1.ngr(2, 0), vq::Error);  // ngp = 1
  EXPECT_NO_THROW(m.con1.ngr(1, 0));
  EXPECT_THROW(m.atoms.label(5), vq::Error);

}

TEST(RefineModules, GroupAndKeepStoresNameTheirLimits) {
  Model m;
  m.setdefaults();
  Model::Limits lim = small_limits(4, 2);
  lim.ngp = 2;
  m.create(lim);
  m.con1.setmember(2, 4, 3);
  EXPECT_EQ(m.con1.ngr(2, 4), 3);
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const vq::Error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message([&] { m.con1.setmember(3, 1, 1); }), "Group 3 exceeds the group limit NGP = 2 (SIZE NGP)");
  EXPECT_EQ(message([&] { m.con1.setmember(1, 5, 1); }), "Group 1: member 5 exceeds the atom limit NAT = 4");
  EXPECT_EQ(message([&] { m.con1.keepkappa(3); }), "KEEP KAPPA: kappa set 3 outside the kappa sets 1 to 2");
  m.con1.keepkappa(2);
  EXPECT_EQ(m.con1.iconz(2), 1);
  m.con1.addgroup(m.con1.ncgrp, m.con1.ncgm, 1);
  m.con1.addgroup(m.con1.ncgrp, m.con1.ncgm, 2);
  EXPECT_EQ(message([&] { m.con1.addgroup(m.con1.ncgrp, m.con1.ncgm, 2); }),
            "KEEP: more than 2 groups listed; the group limit is NGP = 2 (SIZE NGP)");
}

// The reflection block of the normal equations is made for the variables
// refined: rows of 35, of 512 from 512 variables on, or of SIZE IREF_1.  An
// allocation that cannot be made names what was asked for.
TEST(RefineModules, BlocksForTheVariablesRefined) {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim = small_limits(4, 1);
  lim.iref_1_default = true;
  m.create(lim);
  for (auto [nv, rows] : {std::pair{1, 35}, {511, 35}, {512, 512}}) {
    m.deriv_mat.allocatederivmat(nv);
    EXPECT_EQ(m.deriv_mat.nov1, nv);
    EXPECT_EQ(m.deriv_mat.iref_1, rows) << nv;
    EXPECT_EQ(m.deriv_mat.dera_1.size(), std::size_t(nv) * std::size_t(rows));
  }
  m.deriv_mat.block_given = 8;
  m.deriv_mat.allocatederivmat(600);
  EXPECT_EQ(m.deriv_mat.iref_1, 8);

  // A matrix no address space holds (its bytes pass 2^64) is refused before
  // it is asked for, in every build, sanitizers included.
  try {
    m.con0.createami(2000000000);
    FAIL();
  } catch (const vq::Stop&) {
    EXPECT_EQ(vq::common().stop_text,
              "AllocateCon0: allocation error: the array con0::ami: 4000000000000000000 values of 8 bytes "
              "(32000000000000 MB) cannot be allocated");
  }
}

TEST(RefineModules, FocdSizeTest) {
  vq::common().verbose = 0;
  for (auto [nov, nref, ok] : {std::tuple{245, 10000, true}, {244, 10000, false}, {6, 6, true}, {6, 7, false}}) {
    DerivFocd f;
    testing::internal::CaptureStdout();
    if (ok) {
      EXPECT_NO_THROW(f.allocatefocd(nov, nref));
    } else {
      EXPECT_THROW(f.allocatefocd(nov, nref), vq::Stop);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (nov == 244) {
      EXPECT_NE(out.find("Parameter nov should be at least       245"), std::string::npos) << out;
    }
  }
}
