// The CIF route of the set-up engine: the operator list against the LATT and
// SYMM cards, labels and site multiplicities in-process; the structure CIF,
// its reflection sources and the multipole model through the built program.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "../../common/parfile_model.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "setup/engine/cifsym.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/rdcif.hpp"
#include "common/hklrecord.hpp"
#include "setup_fixture.hpp"

namespace {

using namespace vq::setup;

// ---------------------------------------------------------------- in-process

class CifSymmetry : public setuptest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    s = std::make_unique<SetupModel>();
  }
  // The operators of a list (x,y,z form, ';' between them), as the reader
  // adds them: the identity first, then the others in the order given.
  void list(const std::string& ops) {
    s = std::make_unique<SetupModel>();
    std::istringstream in(ops);
    for (std::string op; std::getline(in, op, ';');) {
      vq::common().ff.line = op;
      int ierr = 0;
      rdsym(*s, ierr);
      ASSERT_EQ(ierr, 0) << op;
    }
    s->npar.nopsx = s->npar.nops;
  }
  // The cards of the representatives, in the form the master file gets.
  std::vector<std::string> cards(bool centric) {
    const int lun = 40;
    vq::OpenOptions o;
    EXPECT_EQ(vq::units().open(lun, "cards.txt", o), 0);
    cif_symout(*s, s->npar.nopsx, centric, lun);
    vq::units().close(lun);
    return lines(get("cards.txt"));
  }
  // The operator list of a file of the Avogadro corpus, as the identification
  // test's reference gives it.
  static std::string corpus_ops(const std::string& file) {
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/engine/avogadro_symmetry.txt");
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(file + "|", 0) == 0) return l.substr(l.rfind('|') + 1);
    }
    ADD_FAILURE() << file;
    return {};
  }
  std::unique_ptr<SetupModel> s;
};

TEST_F(CifSymmetry, LatticeAndRepresentativesOfFullLists) {
  // P 1 21/c 1 in full: centrosymmetric, primitive, one card (x,1/2-y,1/2+z
  // is the inverted copy of -x,1/2+y,1/2-z).
  list("x,y,z;-x,-y,-z;-x,1/2+y,1/2-z;x,1/2-y,1/2+z");
  ListLattice l = getlatt(*s, s->npar.nopsx);
  EXPECT_EQ(l.centric, 'C');
  EXPECT_EQ(l.letter, 'P');
  EXPECT_EQ(cards(true), (std::vector<std::string>{"SYMM  - X, 1/2 + Y, 1/2 - Z"}));

  // C 1 2/c 1 with the centring copies next to their operators, as the
  // public files list them: the order does not matter.
  for (const char* ops : {"x,y,z;1/2+x,1/2+y,z;-x,y,1/2-z;1/2-x,1/2+y,1/2-z;-x,-y,-z;1/2-x,1/2-y,-z;x,-y,1/2+z;"
                          "1/2+x,1/2-y,1/2+z",
                          "1/2-x,1/2-y,-z;x,-y,1/2+z;1/2+x,1/2+y,z;-x,-y,-z;x,y,z;-x,y,1/2-z;1/2-x,1/2+y,1/2-z;"
                          "1/2+x,1/2-y,1/2+z"}) {
    list(ops);
    l = getlatt(*s, s->npar.nopsx);
    EXPECT_EQ(l.centric, 'C') << ops;
    EXPECT_EQ(l.letter, 'C') << ops;
    EXPECT_EQ(l.nlat, 2) << ops;
    EXPECT_EQ(s->sym.tlat[1], (vq::Vec3{0.5, 0.5, 0.0})) << ops;
    EXPECT_EQ(cif_representatives(*s, s->npar.nopsx, true).size(), 2u) << ops;
  }

  // F m -3 m of silver: 192 operators, 24 representatives; R -3 c of
  // calcite (obverse, hexagonal axes): 36 operators, 6 representatives.
  list(corpus_ops("elements/Ag-Silver.cif"));
  EXPECT_EQ(s->npar.nopsx, 192);
  l = getlatt(*s, 192);
  EXPECT_EQ(l.letter, 'F');
  EXPECT_EQ(l.centric, 'C');
  EXPECT_EQ(l.nlat, 4);
  EXPECT_EQ(cif_representatives(*s, 192, true).size(), 24u);
  list(corpus_ops("carbonates/CaCO3-Calcite.cif"));
  l = getlatt(*s, s->npar.nopsx);
  EXPECT_EQ(l.letter, 'R');
  EXPECT_EQ(cards(true).size(), 5u);

  // A translation that is no centring, and an operator given twice.
  list("x,y,z;1/4+x,y,z");
  EXPECT_THROW(getlatt(*s, s->npar.nopsx), vq::Error);
  list("x,y,z;-x,1/2+y,-z;-x,1/2+y,1-z");
  EXPECT_THROW(getlatt(*s, s->npar.nopsx), vq::Error);
}

TEST_F(CifSymmetry, OperatorRowsAsText) {
  struct Case {
    std::array<double, 3> coef;
    double t;
    std::string card, compact;
  };
  const std::vector<Case> cases = {
      {{-1, 0, 0}, 0.0, " - X", "-X"},
      {{0, 1, 0}, 0.5, " 1/2 + Y", "1/2+Y"},
      {{0, 0, -1}, -0.5, " 1/2 - Z", "1/2-Z"},  // brought into the cell
      {{2, 0, 0}, 0.0, " + 2.0X", "+2.0X"},
      {{1, -1, 0}, 2.0 / 3.0, " 2/3 + X - Y", "2/3+X-Y"},
      {{0, 0, 1}, 0.75, " 3/4 + Z", "3/4+Z"},
      {{0, 0, 1}, 1.0 / 6.0, " 1/6 + Z", "1/6+Z"},
      {{0, 0, 1}, 0.1234, " 0.123400 + Z", " 0.123400+Z"},  // no fraction of 2, 3, 4 or 6
  };
  for (const Case& c : cases) {
    std::string card, compact;
    scout(card, c.coef, c.t);
    opcif(compact, c.coef, c.t);
    EXPECT_EQ(card, c.card);
    EXPECT_EQ(compact, c.compact);
  }
  vq::SymOp op;
  op.rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  op.trans = {0, 0.5, 0.5};
  EXPECT_EQ(symline(op), "SYMM     -X,1/2+Y,1/2-Z");
}

TEST_F(CifSymmetry, LabelsAndSiteMultiplicity) {
  long serial = 0;
  struct Case {
    const char* label;
    const char* type;
    const char* adjusted;
  };
  for (const Case& c : std::vector<Case>{{"C1", "C", "C(1)"},
                                         {"C", "C", "C(1)"},
                                         {"Ca1", "C", "C(a1)"},
                                         {"O1", "O2-", "O(1)"},     // the element of an ion's symbol
                                         {"Fe3", "Fe3+", "Fe(3)"},
                                         {"T1", "Si", "Si(T1)"},    // a label without its element keeps it whole
                                         {"C(12)", "C", "C(12)"},
                                         {"C", "Cl", "Cl(1)"},      // no rest: the next serial number
                                         {"", "Cl", "Cl(2)"}}) {
    EXPECT_EQ(adjustlabel(c.label, c.type, serial), c.adjusted) << c.label << " " << c.type;
  }

  // P -1: the origin is a centre of symmetry; 0.0002 and 0.9998 are the
  // origin too (modulo whole cells).
  list("x,y,z;-x,-y,-z");
  EXPECT_EQ(sitemult(*s, {0, 0, 0}, 2), 2);
  EXPECT_EQ(sitemult(*s, {0.0002, 0.9998, 1.0}, 2), 2);
  EXPECT_EQ(sitemult(*s, {0.5, 0.5, -0.5}, 2), 2);
  EXPECT_EQ(sitemult(*s, {0.1, 0.2, 0.3}, 2), 1);
  EXPECT_EQ(sitemult(*s, {0.002, 0, 0}, 2), 1);
}

// ------------------------------------------------------------- whole program

// One atom-site loop row: label, type, x, y, z, occupancy, Uiso.
struct Site {
  std::string label, type, x, y, z, occ, u;
};

// A structure CIF in P -1 (cell 5 6 7 90 100 90) with the given sites and
// extra items.
std::string structure(const std::vector<Site>& sites, const std::string& extra = "",
                      const std::string& block = "t") {
  std::string t = "data_" + block + "\n" +
                  "_cell_length_a 5.0(1)\n_cell_length_b 6.0\n_cell_length_c 7.0\n"
                  "_cell_angle_alpha 90\n_cell_angle_beta 100\n_cell_angle_gamma 90\n"
                  "_diffrn_radiation_wavelength 0.71073\n" +
                  extra +
                  "loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x, -y, -z'\n"
                  "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                  "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n";
  for (const Site& s : sites) t += s.label + " " + s.type + " " + s.x + " " + s.y + " " + s.z + " " + s.occ + " " + s.u + "\n";
  return t;
}

// A reflection CIF with the given items and rows.
std::string reflections(const std::string& block, const std::string& items, const std::vector<std::string>& rows) {
  std::string t = "data_" + block + "\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n";
  std::istringstream in(items);
  for (std::string i; in >> i;) t += "_refln_" + i + "\n";
  for (const auto& r : rows) t += r + "\n";
  return t;
}

const std::vector<Site> two_sites = {{"C1", "C", "0.1", "0.2", "0.3", "1", "0.02"},
                                     {"O1", "O", "0", "0", "0", "1", "0.03"}};
const std::string four_fsq = reflections("t", "F_squared_meas F_squared_sigma",
                                         {"1 0 0 10 1", "0 1 0 20 2", "0 0 1 30 3", "1 1 1 40 4"});

class Cif : public setuptest::WorkDir {
public:
  int setup(const std::string& cif, const std::string& fcf, const std::vector<std::string>& args = {"t", "cif"}) {
    for (const auto& f : files()) std::filesystem::remove(f);
    put("vq.cif", cif);
    if (!fcf.empty()) put("vq.fcf", fcf);
    return run(args);
  }
  std::vector<std::string> hkl() { return lines(get("vq.hkl")); }
};

TEST_F(Cif, DataBlockChoice) {
  // The block named like the compound id (compared in upper case).
  ASSERT_EQ(setup(structure(two_sites, "", "other") + structure(two_sites, "", "MyCid"),
                  reflections("MyCid", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"}), {"mycid", "cif"}),
            0)
      << get("ERROR");
  EXPECT_EQ(get("WARNING"), "");
  EXPECT_TRUE(has_line(get("vq_set.out"), "        Accessing items in data block : MYCID"));

  // GLOBAL, then ABC: ABC is read, with a comment.
  ASSERT_EQ(setup("data_global\n_journal_year 2000\n" + structure(two_sites, "", "ABC"),
                  reflections("ABC", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"}), {"xyz", "cif"}),
            0)
      << get("ERROR");
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: no data block name matches CID <XYZ>"));

  // A GLOBAL block alone is read when it holds the structure, as some
  // databases write it; without atom sites it stops the run.
  ASSERT_EQ(setup(structure(two_sites, "", "global"), reflections("global", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"})),
            0)
      << get("ERROR");
  EXPECT_EQ(setup("data_global\n_journal_year 2000\n", ""), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * Only a GLOBAL data block found !"));
  EXPECT_EQ(setup("# no block\n", ""), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * No data_ statement found !"));
  EXPECT_FALSE(exists("vq.mas"));
}

TEST_F(Cif, RadiationCellAndCards) {
  ASSERT_EQ(setup(structure(two_sites, "_diffrn_radiation_type 'Mo K\\a'\n_exptl_crystal_size_max 0.4\n"
                                       "_exptl_crystal_size_min 0.2\n"),
                  reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"})),
            0)
      << get("ERROR");
  EXPECT_EQ(get("WARNING"), "");
  const std::string mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "CELL      5.0000    6.0000    7.0000   90.0000  100.0000   90.0000"));
  EXPECT_TRUE(has_line(mas, "CELLSD    0.1000    0.0000    0.0000    0.0000    0.0000    0.0000"));
  EXPECT_TRUE(has_line(mas, "WAVE     0.71073"));
  EXPECT_TRUE(has_line(mas, "LATT  C P"));
  EXPECT_EQ(mas.find("SYMM"), std::string::npos);  // P -1: the LATT card says it all
  EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP number: 2"));

  // Neutrons: the mean path length of reflections without one is 0.5.
  ASSERT_EQ(setup(structure(two_sites, "_diffrn_radiation_probe Neutron\n"),
                  reflections("t", "F_squared_meas F_squared_sigma wavelength", {"1 0 0 10 1 0"})),
            0)
      << get("ERROR");
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Monochromatic neutron data indicated in input files"));
  EXPECT_EQ(hkl()[1], "    1    0    0  1       10.000        1.000 0.500000  0.0000");

  // Another radiation: taken for X-rays, with a warning; no wavelength: Mo.
  std::string noway = structure(two_sites, "_diffrn_radiation_type electron\n");
  noway.erase(noway.find("_diffrn_radiation_wavelength 0.71073\n"), 37);
  ASSERT_EQ(setup(noway, reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"})), 0) << get("ERROR");
  const std::string w = get("WARNING");
  EXPECT_TRUE(has_line(w, " * * * WARNING: Radiation type given as : electron")) << w;
  EXPECT_TRUE(has_line(w, " * * * WARNING: Wavelength missing in CIF !!")) << w;
  EXPECT_TRUE(has_line(w, "       Assumed wavelength =   0.71073")) << w;
}

TEST_F(Cif, AtomSitesOccupanciesAndDummies) {
  const std::vector<Site> sites = {
      {"C1", "C", "0.1", "0.2", "0.3", "1", "0.02"},
      {"O1", "O", "0", "0", "0", "1", "0.03"},          // on the centre of symmetry
      {"O2", "O2-", "0.0002", "0.5", "0.9999", "1", "0.03"},  // on one too, given a little off
      {"N", "N", "0.3", "0.3", "0.1", "0.5", "0.04"},
      {"X1", "C", "0.4", "0.4", "0.4", "0", "0"},       // occupancy 0: a dummy atom
      {"C2", "C", "0.2", "0.1", "0.3", "1", "?"},
  };
  const std::string aniso = "loop_\n_atom_site_aniso_label\n_atom_site_aniso_B_11\n_atom_site_aniso_B_22\n"
                            "_atom_site_aniso_B_33\n_atom_site_aniso_B_12\n_atom_site_aniso_B_13\n_atom_site_aniso_B_23\n"
                            "C2 1.5791367 1.5791367 1.5791367 0 0 0.7895684\n";
  ASSERT_EQ(setup(structure(sites) + aniso, four_fsq, {"t", "cif", "nosort"}), 0) << get("ERROR");
  const vqtest::ParModel m = vqtest::read_parfile();
  ASSERT_EQ(m.atoms.size(), 5u);
  ASSERT_EQ(m.dummies.size(), 1u);
  EXPECT_EQ(m.dummies[0], (std::array<double, 3>{0.4, 0.4, 0.4}));
  const std::vector<std::string> labels = {"C(1)", "O(1)", "O(2)", "N(1)", "C(2)"};
  const std::vector<double> sof = {1.0, 0.5, 0.5, 0.5, 1.0};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(m.atoms[i].label, labels[i]);
    EXPECT_NEAR(m.atoms[i].occ, sof[i], 1e-9) << labels[i];
  }
  EXPECT_NEAR(m.atoms[2].xyz[0], 0.0002, 1e-9);
  // B values are U times 8 pi^2.
  EXPECT_EQ(m.atoms[4].tp(), 2);
  EXPECT_NEAR(m.atoms[4].u[0], 0.02, 1e-6);
  EXPECT_NEAR(m.atoms[4].u[5], 0.01, 1e-6);
  EXPECT_NEAR(m.atoms[1].u[0], 0.03, 1e-9);
  EXPECT_TRUE(has_line(get("vq.mas"), "X1        0.400000  0.400000  0.400000")) << get("vq.mas");
  // N is half occupied: it goes to disord.dat.
  EXPECT_TRUE(has_line(get("disord.dat"), "N(1)"));
}

TEST_F(Cif, ReflectionCif) {
  // F squared wins over F; scale groups 0, 2 and 5 are batches 1, 2 and 5
  // with five scale factors; the mean path length is given in mm.
  ASSERT_EQ(setup(structure(two_sites),
                  reflections("t", "F_meas F_sigma F_squared_meas F_squared_sigma scale_group_code mean_path_length_tbar",
                              {"1 0 0 3.2 0.1 10.0 1.0 0 0.3", "0 1 0 4.5 0.2 20.0 2.0 2 0.3",
                               "0 0 1 5.5 0.3 30.0 3.0 5 0.3"})),
            0)
      << get("ERROR");
  auto h = hkl();
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0], "t            F^2        NDAT    7");
  EXPECT_EQ(h[1], "    1    0    0  1       10.000        1.000 0.030000");
  EXPECT_EQ(h[2], "    0    1    0  2       20.000        2.000 0.030000");
  EXPECT_EQ(h[3], "    0    0    1  5       30.000        3.000 0.030000");
  EXPECT_EQ(vqtest::read_parfile().scale.size(), 5u);

  // F only; the crystal size gives the mean path length, the wavelength
  // column a time-of-flight layout.
  ASSERT_EQ(setup(structure(two_sites, "_exptl_crystal_size_rad 0.25\n"),
                  reflections("t", "F_meas F_sigma wavelength", {"1 0 0 3.2 0.1 1.1", "0 1 0 4.5 0.2 1.2"})),
            0)
      << get("ERROR");
  h = hkl();
  EXPECT_EQ(h[0], "t            F          NDAT    8");
  EXPECT_EQ(h[1], "    1    0    0  1        3.200        0.100 0.050000  1.1000");

  // Named by the keyword file, the data keep their kind.
  for (const auto& f : files()) std::filesystem::remove(f);
  put("vq.cif", structure(two_sites));
  put("vq.fcf", reflections("t", "F_meas F_sigma", {"1 0 0 3.2 0.1"}));
  put("vq_set.inp", "CIF\nEND\n");
  ASSERT_EQ(run({"t"}), 0) << get("ERROR");
  EXPECT_EQ(hkl()[0], "t            F          NDAT    6");

  // shelx.cif and shelx.fcf when there is no vq.cif, even beside a vq.fcf.
  for (const auto& f : files()) std::filesystem::remove(f);
  put("shelx.cif", structure(two_sites));
  put("shelx.fcf", reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1", "0 1 0 20 2"}));
  put("vq.fcf", four_fsq);
  ASSERT_EQ(run({"t", "cif"}), 0) << get("ERROR");
  EXPECT_EQ(hkl().size(), 3u);
}

// Values that fill their columns of vq.hkl (an index of -9999, an intensity
// of -1e7, 100 sigma below 0) are written in wider ones, so that every record splits on blanks
// as its readers take it.
TEST_F(Cif, ValuesThatFillTheirColumnsStayApart) {
  ASSERT_EQ(setup(structure(two_sites), reflections("t", "F_squared_meas F_squared_sigma",
                                                    {"-9999 0 0 10 1", "1 -9999 -9999 -9999999.5 99999", "0 0 1 30 3"})),
            0)
      << get("ERROR");
  const auto l = hkl();
  ASSERT_EQ(l.size(), 4u);
  std::array<int, 4> iv{};
  std::array<double, 10> rv{};
  ASSERT_TRUE(vq::parse_reflection(l[1], 0, iv, rv)) << l[1];
  EXPECT_EQ(iv[0], -9999);
  ASSERT_TRUE(vq::parse_reflection(l[2], 0, iv, rv)) << l[2];
  EXPECT_EQ(iv[2], -9999);
  EXPECT_DOUBLE_EQ(rv[0], -9999999.5);
  EXPECT_EQ(l[3], "    0    0    1  1       30.000        3.000");  // the usual columns
}

TEST_F(Cif, EmbeddedShelxReflections) {
  // 28-character lines (batch 1), a batch column, the closing 0 0 0 line;
  // HKLF 3 in the embedded instructions: F data.
  const std::string embedded = "_shelx_res_file\n;\nTITL t\nHKLF 3\nEND\n;\n_shelx_hkl_file\n;\n"
                               "   1   0   0   10.00    1.00\n"
                               "   0   1   0   20.00    2.00   3\n"
                               "\n"
                               "   0   0   1   30.00    3.00\n"
                               "   0   0   0    0.00    0.00\n"
                               ";\n";
  ASSERT_EQ(setup(structure(two_sites) + embedded, ""), 0) << get("ERROR");
  const auto h = hkl();
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0], "t            F          NDAT    6");
  EXPECT_EQ(h[1], "    1    0    0  1       10.000        1.000");
  EXPECT_EQ(h[2], "    0    1    0  3       20.000        2.000");
  EXPECT_EQ(vqtest::read_parfile().scale.size(), 3u);
  EXPECT_TRUE(has_line(get("vq_set.out"), "  ----- Reflection data read from vq.cif - from embedded SHELX reflection file"));

  // Without HKLF the data are F squared; twinned data (HKLF 5) are refused.
  std::string f2 = embedded;
  f2.replace(f2.find("HKLF 3"), 6, "REM x");
  ASSERT_EQ(setup(structure(two_sites) + f2, ""), 0) << get("ERROR");
  EXPECT_EQ(hkl()[0], "t            F^2        NDAT    6");
  std::string twin = embedded;
  twin.replace(twin.find("HKLF 3"), 6, "HKLF 5");
  EXPECT_EQ(setup(structure(two_sites) + twin, ""), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: vq.cif line 26: HKLF 5 data (twinned or of other kinds) cannot be "
                                     "set up; HKLF 3 (F) and 4 (F squared) can"))
      << get("ERROR");

  // A twinned refinement (an inversion twin: TWIN, BASF 0.44) is warned of
  // as the SHELX route warns of it (the CIF route said nothing); TWIN in a
  // remark or a comment line, or after HKLF, is none.
  for (const auto& [instructions, twinned] :
       {std::pair{"TITL t\nTWIN\nBASF 0.44\nHKLF 4\nEND\n", true},
        std::pair{"TITL t\nREM TWIN\n TWIN\nSADI C1 O1 =\n TWIN\nHKLF 4\nTWIN\nEND\n", false}}) {
    std::string text = embedded;
    text.replace(text.find("TITL t\nHKLF 3\nEND\n"), 18, instructions);
    ASSERT_EQ(setup(structure(two_sites) + text, ""), 0) << get("ERROR");
    const std::string w = get("WARNING");
    EXPECT_EQ(has_line(w, " * * * WARNING: vq.cif (its _shelx_res_file) is the result of a twinned refinement (TWIN): "
                          "the twin law and the twin fractions (BASF)"),
              twinned)
        << instructions << w;
  }
}

TEST_F(Cif, MultipoleModel) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/setup/";
  const std::string cif = get(dir + "mpole.cif");
  ASSERT_EQ(setup(cif, get(dir + "mpole.fcf"), {"mp", "cif"}), 0) << get("ERROR");
  const vqtest::ParModel m = vqtest::read_parfile();
  EXPECT_EQ(m.h.lmax(), 4);
  ASSERT_EQ(m.atoms.size(), 3u);
  // ints: AX1 AX2 ATOM0 ATOM1 ATOM2 TP TBL KAP LMX SITESYM CHEMCON
  const auto& o = m.atoms[0];
  EXPECT_EQ(o.label, "O(1)");
  EXPECT_EQ(o.ints, (std::array<int, 11>{-1, 2, 2, 1, 4, 2, 1, 1, 4, 81, 0}));  // X, -Y: left-handed; DUM1 is 4
  EXPECT_NEAR(o.pv, 6.1234, 1e-9);
  EXPECT_NEAR(o.plm[0], 0.0, 1e-9);
  EXPECT_NEAR(o.plm[3], 0.0130, 1e-9);  // P10
  EXPECT_NEAR(o.plm[24], 0.0490, 1e-9);  // P4-4
  EXPECT_NEAR(o.u[5], -0.003, 1e-9);
  const auto& c = m.atoms[1];
  EXPECT_EQ(c.ints[8], 3);
  EXPECT_NEAR(c.plm[15], -0.0770, 1e-9);  // P3-3
  EXPECT_NEAR(c.plm[16], 0.0, 1e-9);
  const auto& h = m.atoms[2];
  EXPECT_EQ(h.ints[8], 1);
  EXPECT_EQ(h.tp(), 1);
  EXPECT_EQ(m.kappas.size(), 3u);
  EXPECT_EQ(m.kappas[0].first, 1);
  EXPECT_EQ(m.kappas[0].second, (std::array<double, 6>{0.98, 1.02, 1.03, 1.04, 1.05, 1.06}));
  EXPECT_EQ(m.kappas[1].second, (std::array<double, 6>{0.99, 0.90, 0.91, 0.92, 0.93, 1.0}));
  // The Slater functions of O under its table.
  EXPECT_TRUE(has_line(get("vq.mas"), "   2    4.500   2    4.500   2    4.500   3    4.500   4    4.500"));
  // The batches 3 and 4 hold no reflection: their scale factors are not
  // refined (no reflection would determine them, and the refinement would
  // refuse them), with a word; the refinement takes the set-up as it is.
  EXPECT_TRUE(has_line(get("vq.mas"), "SCALE   11001"));
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Scale factor(s) 3-4 of 5 are not refined (0 on the SCALE row "
                                       "of vq.mas):"));
  EXPECT_TRUE(has_line(get("WARNING"), "       no reflection of vq.hkl is in their scale group(s)"));
  EXPECT_EQ(run_program("vqfit", {"mp"}), 0) << get("screen.txt");

  // An atom whose model lacks an item of its levels, or whose local axes
  // are incomplete: the run stops, naming the atom and the item.
  struct Bad {
    std::string from, to, message;
  };
  for (const Bad& b : std::vector<Bad>{
           {" 0.0210 -0.0220 0.0230 -0.0240 0.0250", " 0.0210 ? 0.0230 -0.0240 0.0250",
            " * * * FATAL: vq.cif line 93: atom O(1) has no value of _atom_rho_multipole_coeff_P21 (its multipoles go "
            "to level 4)"},
           {" 0.99 0.90 0.91 0.92 0.93 ?", " 0.99 0.90 0.91 0.92 ? ?",
            " * * * FATAL: vq.cif line 100: atom C(1) has no value of _atom_rho_multipole_kappa_prime3"},
           {"H(1) C(1) Z H(1) O(1) X", "H(1) ? Z H(1) O(1) X", " Local axis atom0 missing!"},
           {"H(1) C(1) Z H(1) O(1) X", "H(1) C(1) Q H(1) O(1) X", " ax1 Q not valid"},
           {"O(1) C(1) X O(1) DUM1 -Y", "O(1) C(1) X O(1) DUM2 -Y", " atom2 DUM2 not matched"},
           {"H(1) 0.8800(30) 0", "N(1) 0.8800(30) 0",
            " * * * FATAL: vq.cif: atom H(1) has no row in the loop of _atom_rho_multipole_atom_label (the CIF gives "
            "the multipole model of other atoms: N(1) at vq.cif line 107)"}}) {
    std::string text = cif;
    ASSERT_NE(text.find(b.from), std::string::npos) << b.from;
    text.replace(text.find(b.from), b.from.size(), b.to);
    EXPECT_EQ(setup(text, get(dir + "mpole.fcf"), {"mp", "cif"}), 1) << b.to;
    EXPECT_TRUE(has_line(get("ERROR"), b.message)) << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
    EXPECT_FALSE(exists("vq.inp"));
  }
}

}  // namespace
