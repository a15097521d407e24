// Model reading: master-file general cards, parameter file, frames and
// populations, databank tables; the input the reading refuses.
#include "density_support.hpp"

#include <cmath>
#include <regex>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "density/rho.hpp"

namespace {

using namespace dens_test;

// The source copy stays untouched: tests change only the copies that copy_fixture puts in the
// working directory.
const std::filesystem::path kWater = std::filesystem::path(VQ_FIXTURES_DIR) / "density" / "water";

// Fixture for tests that read a whole model from files. A test copies the water input, may change
// one piece of text with edit, calls read, then checks the Model, the listing or the captured
// screen output.
class ReadModel : public InTempDir {
protected:
  // The targets are relative paths, and copy_file throws if a target already exists, so a test
  // that copies twice must remove the files in between.
  void copy_fixture() {
    for (const char* f : {"vq.mas", "vq.inp"}) std::filesystem::copy_file(kWater / f, f);
  }
  // Replaces the first occurrence of the text only. A failed ASSERT here leaves edit but not the
  // calling test, which then goes on with the unchanged file.
  static void edit(const std::string& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The whole text is already in memory; the input is closed before the same file is reopened,
    // which truncates it.
    in.close();
    std::ofstream(file) << text;
  }
  // The program body's part: channels, start-up, then the reading.
  void read(Model& m) {
    // The listing unit is set and opened before the start-up routines run.
    m.io = 8;
    m.files = {51, 0};
    m.zprog = "V Q E V A L";
    vq::OpenOptions o;
    ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
    // Googletest allows one stdout capture at a time, so it must be ended on the throwing path
    // too. That path also keeps the text in screen, where tests look for the error message after
    // the exception.
    testing::internal::CaptureStdout();
    try {
      vqinit(m);
      init(m);
    } catch (...) {
      screen = testing::internal::GetCapturedStdout();
      throw;
    }
    screen = testing::internal::GetCapturedStdout();
  }
  std::string screen;
};

TEST_F(ReadModel, ReadsTheWaterModel) {
  copy_fixture();
  Model m;
  read(m);
  EXPECT_EQ(m.atoms.natoms, 3);
  EXPECT_EQ(m.vqaply1.nasym, 3);
  EXPECT_EQ(m.xfvq.ndum, 1);
  EXPECT_EQ(m.parms.lmax, 4);
  EXPECT_EQ(m.wavef.ntab, 2);
  EXPECT_EQ(m.varcov.nparms, 12);
  EXPECT_EQ(m.labels.atlab(2), "H(1)    ");
  // findatom ignores case but needs the whole label: "h(2)" gives atom 3, while the bare "H" below
  // gives 0.
  EXPECT_EQ(findatom(m, "h(2)"), 3);
  EXPECT_EQ(findat(m, "H(1)X", 2), 2);  // the first label beginning with "H("
  EXPECT_EQ(findatom(m, "H"), 0);
  EXPECT_DOUBLE_EQ(m.cell.a, 10.0);
  EXPECT_DOUBLE_EQ(m.cell.alpha, 90.0);
  EXPECT_NEAR(m.cell.volume, 1000.0, 1e-9);
  EXPECT_EQ(m.vqsymm.ops.size(), 4u);  // with the centre of symmetry
  EXPECT_EQ(m.labels.title, vq::padded("WATER TEST OF THE DENSITY MODEL", 80));  // the rest of the TITLE line
  EXPECT_NE(m.labels.bnkfil.find("vq.bnk_RHF_CR"), std::string::npos);

  // Coordinates: atoms, then the dummy atom behind them.
  EXPECT_DOUBLE_EQ(m.atoms.xa(2), 0.95);
  EXPECT_DOUBLE_EQ(m.atoms.ya(4), 1.0);
  EXPECT_DOUBLE_EQ(m.atoms.za(4), 0.5);

  // Tables, kappas, elements from the databank.
  EXPECT_EQ(m.tables.isftb(1), 1);
  EXPECT_EQ(m.tables.isftb(3), 2);
  EXPECT_EQ(m.atoms.iz(1), 8);
  EXPECT_EQ(m.atoms.iz(2), 1);
  EXPECT_EQ(m.multipoles.pc(1), 2);
  EXPECT_EQ(m.multipoles.pc(2), 0);
  EXPECT_DOUBLE_EQ(m.multipoles.kappa(1, 1), 0.99);
  EXPECT_DOUBLE_EQ(m.multipoles.kappa(1, 6), 1.05);  // kappa' of order 4
  // The second index is 1 for the valence kappa and l + 2 for order l, so 3 is order 1 here and 6
  // above is order 4.
  EXPECT_DOUBLE_EQ(m.multipoles.kappa(2, 3), 1.2);
  EXPECT_GT(m.multipoles.zeta(0, 1), 0.0);
  EXPECT_EQ(m.wavef.nvalel(1), 6);

  // Populations in the order of the file: P00; P11+ P11- P10; P20 P21+ P21- P22+ P22-; ...
  EXPECT_DOUBLE_EQ(m.multipoles.pv(1), 6.1);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 0, 0), 0.01);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 1, 1), 0.02);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 1, -1), -0.03);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 1, 0), 0.1);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 2, 0), 0.05);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 2, -2), 0.01);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(1, 4, -4), 0.014);
  // Occupancy 0.5: the full atom is held.
  EXPECT_DOUBLE_EQ(m.multipoles.pv(2), 1.0);
  // The file holds 0.05, and 0.05 / 0.5 = 0.1; the valence population goes the same way, 0.5 / 0.5
  // = 1.0.
  EXPECT_DOUBLE_EQ(m.plocal.pilm(2, 0, 0), 0.1);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(2, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(2, 1, 0), 0.12);
  EXPECT_DOUBLE_EQ(m.multipoles.pv(3), 0.9);

  // The global-frame populations describe the same density as the local ones,
  // also for the left-handed frame of H(2).
  for (int i = 1; i <= 3; ++i)
    for (const auto& d : {std::array<double, 3>{0.3, -0.2, 0.25}, {-0.1, 0.4, -0.3}}) {
      // rhoi evaluates in the local frame and rhoj in the global one, both with code 3, the total
      // density. The tolerance is relative to b, so b has to be positive.
      double r1 = 0, r2 = 0;
      const double a = rhoi(m, i, d[0], d[1], d[2], 3, r1), b = rhoj(m, i, d[0], d[1], d[2], m.atoms.iz(i), 3, r2);
      EXPECT_NEAR(a, b, 1e-10 * b) << i;
    }

  const std::string out = listing();
  EXPECT_NE(out.find(" WATER"), std::string::npos);
  // The degree sign is expected as the single byte B0, not as a UTF-8 pair.
  EXPECT_NE(out.find("  Unit cell parameters:    10.000  10.000  10.000  90.000  90.000  90.000 (Ang., \xB0)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("              ** VQEVAL analysis for model   4  2  1 **"), std::string::npos);
  // The fractional 0.0950 times the 10 Angstrom cell edge gives the Cartesian 0.95 checked above.
  EXPECT_NE(out.find("     2 H(1)        0.0950  0.0000  0.0000      0.9500000   0.0000000   0.0000000"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  O(1)            R"), std::string::npos) << out;
  EXPECT_NE(out.find("    H(2)         L converted to R in the global frame"), std::string::npos) << out;
  EXPECT_NE(out.find(" Wavefunction read from databank file :"), std::string::npos);
  EXPECT_NE(out.find(" Element type: H   "), std::string::npos);
}

// With both files present, only vq.res is changed, so a population of 5.9 instead of 6.1 shows
// which one was read.
TEST_F(ReadModel, TheResultFileIsPreferred) {
  copy_fixture();
  std::filesystem::copy_file("vq.inp", "vq.res");
  edit("vq.res", "  6.1000", "  5.9000");
  Model m;
  read(m);
  EXPECT_DOUBLE_EQ(m.multipoles.pv(1), 5.9);
}

TEST_F(ReadModel, ZeroOccupancyDividesNothing) {
  copy_fixture();
  edit("vq.inp", "0.000000 0.5000", "0.000000 0.0000");
  Model m;
  read(m);
  // With occupancy 0 the populations stay as the file gives them, 0.5 and 0.05, where occupancy
  // 0.5 doubles them to 1.0 and 0.1.
  EXPECT_DOUBLE_EQ(m.occupancies.occ(2), 0.0);
  EXPECT_DOUBLE_EQ(m.multipoles.pv(2), 0.5);
  EXPECT_DOUBLE_EQ(m.plocal.pilm(2, 0, 0), 0.05);
}

TEST_F(ReadModel, RefusedInput) {
  // One replacement in one input file, with a piece of the screen message it must cause. An empty
  // message marks a change that the reading has to accept.
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* message;
  };
  const Case cases[] = {
      {"vq.inp", "USAGE      3   2  4", "USAGE      3   2  7", "RDPAR :: L =   7 is not supported"},
      {"vq.inp", "H(2)      1 2  -1   1   2", "H(2)      1 2  -1   1   5", "Non existent atom !"},
      {"vq.mas", "CELL 10.0", "!CELL 10.0", "No CELL card"},
      {"vq.mas", "TITLE WATER", "!TITLE", "No TITLE card"},
      {"vq.mas", "O    CHFW CHFW CSZD", "O    RDTB RDTB RDTB", "Cannot use RDTB option"},
      {"vq.mas", "H    CHFW CHFW CSZD  -1", "HE   CHFW CHFW CSZD  -2", ""},  // table 2 still read as H
      {"vq.inp", "H(1)      3 1", "Q(1)      3 1", "Atom not found in databank"},
      {"vq.mas", "BANK CR", "BANK no_such_bank", "open error on databank file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    copy_fixture();
    edit(c.file, c.from, c.to);
    Model m;
    if (*c.message == 0) {
      read(m);
    } else {
      EXPECT_THROW(read(m), vq::Stop);
      // read has stored the captured output before rethrowing, so screen belongs to this case.
      EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    }
    reset();
    // Without this the next copy_fixture would throw on the existing files, and each case must
    // start from unedited input.
    for (const char* f : {"vq.mas", "vq.inp"}) std::filesystem::remove(f);
  }
}

TEST_F(ReadModel, AReferenceOutsideTheAtomsIsNamed) {
  copy_fixture();
  // The model has three atoms and one dummy atom, so 5 is the first index beyond them all.
  edit("vq.inp", "H(2)      1 2  -1   1   2", "H(2)      1 2  -1   1   5");
  Model m;
  EXPECT_THROW(read(m), vq::Stop);
  EXPECT_NE(screen.find("  *** Error:  Reference to non-existent atom in local system definition "), std::string::npos)
      << screen;
  // The message must give the atom by number, H(2) being atom 3, and the offending parameter with
  // its value.
  EXPECT_NE(screen.find("for atom      3 ( parameter NAY2 =      5 ) "), std::string::npos) << screen;
}

}  // namespace
