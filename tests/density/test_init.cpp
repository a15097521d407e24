// Model start-up: pre-pass kind, allocation, defaults, labels and the memory report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/size.hpp"
#include "common/units.hpp"
#include "density/init.hpp"

namespace {

using namespace vq::density;

// Stands in for the pre-pass that would read the input files: it hands back the same sizes on each
// call and notes the kind it was asked for. The function from fn() keeps a pointer to this object,
// so the object has to stay alive and in place for as long as vqinit may call it.
struct FakePrePass {
  PrePass sizes;
  std::vector<int> kinds;
  PrePassFn fn() {
    return [this](int kind) {
      kinds.push_back(kind);
      return sizes;
    };
  }
};

// The sizes are all different from one another, so a capacity that ends up in the wrong dimension
// shows in the extents checked later.
PrePass small_sizes() {
  PrePass p;
  p.nat = 2000;
  p.napl = 4;
  p.nzz = 2;
  p.ntb = 3;
  p.nov = 500;
  p.eval = {1000, 50};
  return p;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  // std::getline drops the newline and gives no extra entry after a final one, while an empty line
  // in the middle is kept as "". The line count of the memory report relies on both.
  for (std::string l; std::getline(is, l);) out.push_back(l);
  return out;
}

TEST(Init, AsksThePrePassForTheProgramsSection) {
  for (int for_vqbas : {0, 1}) {
    Model m;
    m.for_vqbas = for_vqbas;
    FakePrePass pp{small_sizes(), {}};
    vqinit(m, pp.fn());
    // One call is the rule: the sizes of a single pre-pass have to serve all the allocations. The
    // kind is 2 for for_vqbas 0 and 3 for for_vqbas 1.
    ASSERT_EQ(pp.kinds.size(), 1u);
    EXPECT_EQ(pp.kinds[0], for_vqbas == 0 ? 2 : 3);
  }
}

TEST(Init, AllocatesOnceWithTheCapacitiesAndSetsTheDefaults) {
  Model m;
  // These two are set to values other than the defaults, so the checks for 1e-9 and 4 below show
  // that vqinit overwrites what the model held before.
  m.rmin = 0.5;
  m.epfg.method = 1;
  FakePrePass pp{small_sizes(), {}};
  vqinit(m, pp.fn());

  EXPECT_EQ(m.inputdimensions.nat, 2000);
  EXPECT_EQ(m.inputdimensions.nzz, 2);
  EXPECT_EQ(m.inputdimensions.nov, 500);
  EXPECT_EQ(m.atoms.natoms, 2000);
  // The critical-point capacity is the first number of eval, 1000, and not the 50 beside it.
  EXPECT_EQ(m.cpgeom.xcp.size(), 1000u);
  EXPECT_EQ(m.multipoles.zeta.extent(2), 3u);
  EXPECT_EQ(m.factr.fct.extent(1), 40u);
  EXPECT_EQ(m.factr.fi.extent(2), 2u);
  EXPECT_EQ(m.plocal.pilm.ubound(2), 6);
  EXPECT_FALSE(m.densitymatrix.pij.allocated());  // waits for the databank

  EXPECT_EQ(m.symapply.napl, 4);
  // Each atom starts with itself as its only entry: for atom 7 the count is 1, the first slot
  // holds 7, and the slots up to napl = 4 hold 0.
  EXPECT_EQ(m.symapply.nsym(7), 1);
  EXPECT_EQ(m.symapply.jsym(7, 1), 7);
  EXPECT_EQ(m.symapply.jsym(7, 4), 0);

  EXPECT_EQ(m.rmin, 1e-9);
  EXPECT_EQ(m.epfg.method, 4);
  EXPECT_EQ(m.epfg.router, 15.0);
  EXPECT_EQ(m.clim.lim[2][0], -0.5);
  EXPECT_EQ(m.vplot.vscale, 5e-4);
  EXPECT_EQ(m.vplot.ilabel, 1);
  EXPECT_EQ(m.quadpar.angular_points, 194);
  EXPECT_EQ(m.export_.lmax, 6);
  EXPECT_EQ(m.origin.option, 1);
  EXPECT_EQ(m.interenpar.imeth, 4);
  EXPECT_EQ(m.interenpar.rcrit2, 20.0);
  // One leading blank and 79 stars make a full line of 80 characters.
  EXPECT_EQ(m.lines.stars, " " + std::string(79, '*'));
  EXPECT_EQ(m.lines.dashes.size(), 80u);
  EXPECT_EQ(m.radfun.inrf, 0);
  EXPECT_EQ(m.selectatoms.nsel, 2000);

  // The labels start at index 0, so 2000 atoms give 2001 entries of eight blanks. ASSERT ends the
  // test at the first wrong one instead of reporting up to 2001 failures.
  for (int i = 0; i <= 2000; ++i) ASSERT_EQ(m.labels.atlab(i), "        ") << i;
  EXPECT_EQ(m.labels.title, std::string(80, ' '));

  EXPECT_EQ(m.wavef.nqfun.extent(3), 3u);
  EXPECT_EQ(m.orbitals.cbas.extent(2), 540u);
  EXPECT_EQ(m.orbitals.nbas(3), 0);

  EXPECT_EQ(m.prplab(1), "   Core  ");
  EXPECT_EQ(m.prplab(12), "d2RhodXdY");
  EXPECT_EQ(m.prplab(45), "  SRHO   ");
  EXPECT_EQ(m.prplab(58), " (3,+3)  ");
  // The codes 28 to 34 have no text, yet their labels are nine blanks and not empty strings, which
  // keeps the fixed width checked on the next line.
  for (int code = 28; code <= 34; ++code) EXPECT_EQ(m.prplab(code), "         ");
  for (int code = 1; code <= 58; ++code) EXPECT_EQ(m.prplab(code).size(), 9u);

  // Start-up runs once: a second one finds the modules allocated.
  try {
    // The message caught below names Atoms, so that is the module at which a repeated start-up
    // stops.
    vqinit(m, pp.fn());
    FAIL();
  } catch (const vq::Error& e) {
    EXPECT_STREQ(e.what(), "Atoms allocation error");
  }
}

TEST(Init, MemoryReport) {
  Model m;
  FakePrePass pp{small_sizes(), {}};
  vqinit(m, pp.fn());
  // The report goes to the unit in m.io; only with the screen unit does it reach the standard
  // output captured here. vqinit runs before the capture, so its own output cannot shift the line
  // numbers.
  m.io = vq::screen_unit;
  testing::internal::CaptureStdout();
  analyzememoryusage(m);
  const auto lines = lines_of(testing::internal::GetCapturedStdout());
  // 27 lines: a blank one, 24 modules at indices 1 to 24, another blank one and the total.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Module AtomDist             allocated       0.0000 megabytes");
  EXPECT_EQ(lines[2], " Module Atoms                allocated       0.0960 megabytes");  // 48 bytes x 2000
  // 160 bytes for each of the 1000 critical points, which is 160000 bytes or 0.16 megabytes with a
  // megabyte of 10^6 bytes.
  EXPECT_EQ(lines[4], " Module CPgeom               allocated       0.1600 megabytes");
  EXPECT_EQ(lines[5], " Module DensityMatrix        allocated       0.0000 megabytes");
  EXPECT_EQ(lines[10], " Module Labels               allocated       0.0164 megabytes");  // 8 x 2001 + 352
  EXPECT_EQ(lines[14], " Module NewDensityMatrix     allocated       0.0000 megabytes");
  EXPECT_EQ(lines[18], " Module Radii                allocated       0.0089 megabytes");  // 4 x 2000 + 888
  EXPECT_EQ(lines[24], " Module XFVQ                 allocated       0.0480 megabytes");
  EXPECT_EQ(lines[25], "");
  // The total is the single-precision sum of the 24 sizes.
  float total = 0;
  // The sizes are added in single precision, where the order of the terms can change the last
  // digits, so keep this list in the order of the report and extend it with any module added
  // there.
  for (float mb : {m.atomdist.sizeatomdist(), m.atoms.sizeatoms(), m.axbuf.sizeaxbuf(), m.cpgeom.sizecpgeom(),
                   m.densitymatrix.sizedensitymatrix(), m.factr.sizefactr(), m.fractionalxyz.sizefractionalxyz(),
                   m.integrateatoms.sizeintegrateatoms(), m.interenpar.sizeinterenpar(), m.labels.sizelabels(),
                   m.localaxes.sizelocalaxes(), m.molecules.sizemolecules(), m.multipoles.sizemultipoles(),
                   m.newdensitymatrix.sizenewdensitymatrix(), m.occupancies.sizeoccupancies(),
                   m.plocal.sizeplocal(), m.polarhydrogens.sizepolarhydrogens(), m.radii.sizeradii(),
                   m.ringcp.sizeringcp(), m.selectatoms.sizeselectatoms(), m.symapply.sizesymapply(),
                   m.tables.sizetables(), m.vqaply1.sizevqaply1(), m.xfvq.sizexfvq()})
    total += mb;
  // Without this check two sums of zero would also agree in the comparison that follows.
  EXPECT_GT(total, 1.0f);
  EXPECT_EQ(lines[26], vq::ff::format("(' Memory currently allocated in modules ',f12.4,' megabytes')", total));
  // The fixed text is compared once more as a literal, so this check does not depend on the format
  // function used to build the expected line.
  EXPECT_EQ(lines[26].substr(0, 39), " Memory currently allocated in modules ");
}

}  // namespace

namespace {

using namespace vq::density;

// Runs a test in a fresh temporary working directory holding the given files.
class InitWithFiles : public ::testing::Test {
protected:
  // The units and the common data belong to the whole process and outlive a test, so both are
  // reset here; otherwise sizes or open files of an earlier test would reach this one. The old
  // directory is stored before the change, since TearDown has to return to it.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqdens.XXXXXX").string();
    // mkdtemp replaces the six X characters inside the buffer it is given, so tmpl holds the real
    // directory name only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    vq::units().close_all();
    vq::Common& c = vq::common();
    c.mf = {};
    c.oc = {};
    c.file = {};
    c.au = {};
    c.ff = {};
    c.pario = {};
    c.fit_size = {};
    c.eval_size = {};
    c.verbose = 0;
  }
  void TearDown() override {
    // Units are closed before their files are removed, and the process leaves the directory before
    // it is deleted.
    vq::units().close_all();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The name is relative and lands in the temporary directory. The stream is a temporary object,
  // closed at the end of the statement, so the text is on disk when put returns.
  static void put(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

  // A version-2 parameter-file header of an empty model.
  static std::string parfile() {
    return "VQPARFILE VERSION  2\n   X MODEL 1 0 0 0\nLIMITS nat 0\nUSAGE 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
           " 0 0 0 0 0 0 0 0\n 0 0 0 0 0 0\n";
  }

  std::filesystem::path old_, dir_;
};

TEST_F(InitWithFiles, WithoutASizeLineThePrePassDefaultsAreAllocated) {
  put("vq.mas", "TITLE test\nCELL 5 5 5 90 90 90\nMODULE *VQEVAL\nEND VQEVAL\n");
  put("vq.inp", parfile());
  Model m;
  testing::internal::CaptureStdout();
  // With no function passed, the sizes come from the files in the working directory. The VQEVAL
  // section holds no SIZE line, hence the defaults.
  vqinit(m);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.inputdimensions.nat, 10000);
  EXPECT_EQ(m.atoms.natoms, 10000);
  EXPECT_EQ(m.symapply.napl, 192);
  EXPECT_EQ(m.inputdimensions.nzz, 100);
  EXPECT_EQ(m.cpgeom.xcp.size(), std::size_t(vq::size_max_ncp));
  EXPECT_EQ(vq::common().eval_size.maxncp, vq::size_max_ncp);
}

TEST_F(InitWithFiles, TheTopologyProgramReadsTheSizeLineOfItsOwnSection) {
  // The two sections ask for different sizes, 20 and 30 against 40 and 50, so reading the wrong
  // one cannot go unnoticed.
  put("vq.mas",
      "TITLE test\nCELL 5 5 5 90 90 90\n"
      "MODULE *VQEVAL\nSIZE NAT 20 MAXNCP 30\nEND VQEVAL\n"
      "MODULE *VQBAS\nSIZE NAT 40 MAXNCP 50\nEND VQBAS\n");
  put("vq.inp", parfile());
  for (int for_vqbas : {0, 1}) {
    // A new model for each round, because vqinit stops on one that is already allocated.
    Model m;
    m.for_vqbas = for_vqbas;
    testing::internal::CaptureStdout();
    vqinit(m);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.atoms.natoms, for_vqbas ? 40 : 20);
    EXPECT_EQ(m.cpgeom.xcp.size(), for_vqbas ? 50u : 30u);
    // Leaves no unit open, so the second round starts from the same state as the first.
    vq::units().close_all();
  }
}

}  // namespace
