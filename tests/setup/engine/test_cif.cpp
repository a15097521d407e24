// The CIF route of the set-up engine: the operator list against the LATT and
// SYMM cards, labels and site multiplicities in-process; the structure CIF,
// its reflection sources and the multipole model through the built program,
// the model's density through vqeval against a Hansen-Coppens evaluation of
// the CIF's own model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "../../common/bad_input_table.hpp"
#include "common/populations.hpp"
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

  // A structure CIF without a wavelength beside a reflection CIF that gives
  // one (Ag radiation): that one is taken, and said; a reflection CIF's
  // wavelength that is no wavelength stops the run naming that file.
  ASSERT_EQ(setup(noway, "data_t\n_diffrn_radiation_wavelength 0.56083\n" +
                             reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"}).substr(7)),
            0)
      << get("ERROR");
  EXPECT_TRUE(has_line(get("vq.mas"), "WAVE     0.56083")) << get("vq.mas");
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: vq.cif gives no wavelength: that of vq.fcf, 0.56083 A, is taken"))
      << get("WARNING");
  EXPECT_EQ(get("WARNING").find("Wavelength missing"), std::string::npos);
  EXPECT_EQ(setup(noway, "data_t\n_diffrn_radiation_wavelength -1\n" +
                             reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"}).substr(7)),
            1);
  EXPECT_NE(get("ERROR").find("vq.fcf: _diffrn_radiation_wavelength"), std::string::npos) << get("ERROR");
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
  // vqfit takes a dummy atom by its label, DUM and more.
  EXPECT_TRUE(has_line(get("vq.mas"), "DUM1      0.400000  0.400000  0.400000")) << get("vq.mas");
  EXPECT_TRUE(has_line(get("WARNING"), "       X1 -> DUM1")) << get("WARNING");
  // N is half occupied: it goes to disord.dat.
  EXPECT_TRUE(has_line(get("disord.dat"), "N(1)"));
}

// The dispersion terms and neutron lengths a CIF gives for its atom types
// are replaced by the set-up's, and each that differs is named with what is
// taken instead (a measured f' near an edge was lost without a word); those
// that agree pass.  X-ray data compare f' and f'', neutron data the length.
TEST_F(Cif, GivenScatteringIsNamed) {
  const std::string types = "loop_\n_atom_type_symbol\n_atom_type_scat_dispersion_real\n_atom_type_scat_dispersion_imag\n"
                            "_atom_type_scat_length_neutron\nC -6.5 0.5 6.646\nO 0.0079 0.0061 9.0\n";
  struct Case {
    std::string what, radiation;
    std::vector<std::string> warning;
  };
  const std::vector<Case> cases = {
      {"X-rays", "",
       {" * * * WARNING: vq.cif line 28: _atom_type_scat_dispersion of C is not carried over:",
        "       the set-up takes f' 0.0021 and f'' 0.0016 of C at 0.71073 A (the line gives -6.5000 and 0.5000)"}},
      {"neutrons", "_diffrn_radiation_probe neutron\n",
       {" * * * WARNING: vq.cif line 30: _atom_type_scat_length_neutron of O is not carried over:",
        "       the set-up takes the neutron scattering length 5.803 fm of O (Sears 1992; the line gives 9.000 fm)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(setup(structure(two_sites, c.radiation) + types,
                    reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"})),
              0)
        << get("ERROR");
    const std::string w = get("WARNING");
    for (const std::string& l : c.warning) {
      EXPECT_TRUE(has_line(w, l)) << w;
      EXPECT_TRUE(has_line(get("vq_set.out"), l));
    }
    std::size_t n = 0;
    for (std::size_t p = 0; (p = w.find("is not carried over", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 1u) << w;
  }
  // A CIF of f' alone names that one.
  ASSERT_EQ(setup(structure(two_sites) + "loop_\n_atom_type_symbol\n_atom_type_scat_dispersion_real\nC -6.5\nO 0.0079\n",
                  reflections("t", "F_squared_meas F_squared_sigma", {"1 0 0 10 1"})),
            0)
      << get("ERROR");
  EXPECT_TRUE(has_line(get("WARNING"), "       the set-up takes f' 0.0021 and f'' 0.0016 of C at 0.71073 A (the line "
                                       "gives f' -6.5000)"))
      << get("WARNING");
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
  // X along O(1) -> C(1), -Y: Y along DUM1 -> O(1) (DUM1 is 4), right-handed.
  EXPECT_EQ(o.ints, (std::array<int, 11>{1, 2, 2, 4, 1, 2, 1, 1, 4, 81, 0}));
  EXPECT_TRUE(has_line(get("vq.mas"), "O(1)     C(1)      X  DUM1     O(1)     Y   R   2  1   1   4  NO")) << get("vq.mas");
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
            "the multipole model of other atoms: N(1) at vq.cif line 107)"},
           // Items the model would be read without, an item in both its
           // forms, axes that make no frame.
           {"loop_\n_atom_local_axes_atom_label", "_atom_rho_multipole_coeff_P50 0.01\nloop_\n_atom_local_axes_atom_label",
            " * * * FATAL: vq.cif: items of the multipole model that the set-up does not take: "
            "_atom_rho_multipole_coeff_P50 (the model would be read without them)"},
           {"loop_\n_atom_local_axes_atom_label", "_atom_rho_multipole_coeff.Pv 6\nloop_\n_atom_local_axes_atom_label",
            " * * * FATAL: vq.cif: _atom_rho_multipole_coeff_Pv and _atom_rho_multipole_coeff.Pv are one item of the "
            "dictionary in its two forms: which value is meant?"},
           {"C(1) O(1) Z C(1) H(1) Y", "C(1) O(1) Z C(1) H(1) -Z",
            " * * * FATAL: vq.cif line 122: the local axes of atom C(1) define no frame: ax1 and ax2 name one axis"},
           {"C(1) O(1) Z C(1) H(1) Y", "C(1) O(1) Z H(1) H(1) Y",
            " * * * FATAL: vq.cif line 122: the local axes of atom C(1) define no frame: atom1 and atom2 are one atom "
            "(the second axis has no direction)"},
           // Values no program can use: two directions on one line, a
           // kappa the parameter file shows as 0, a label vqfit cannot
           // match.
           {"C(1) O(1) Z C(1) H(1) Y", "C(1) O(1) Z C(1) O(1) Y",
            " * * * FATAL: vq.cif line 122: the local axes of atom C(1) define no frame: the directions to atom0 and "
            "from atom1 to atom2 lie on one line (the second axis has no direction normal to the first)"},
           {" 0.99 0.90 0.91 0.92 0.93 ?", " 1e-300 0.90 0.91 0.92 0.93 ?",
            " * * * FATAL: vq.cif line 100: atom C(1): the kappa 1e-300 is no value above 0 that the parameter file "
            "holds (F10.6)"},
           {"H(1) H 0.2500(4)", "H(1\xc3\xa9) H 0.2500(4)",
            " * * * FATAL: vq.cif line 32: the atom label H(1\xc3\xa9) holds a letter that is no ASCII letter: vq.mas "
            "and vq.inp take labels of ASCII letters, digits and signs; rename the atom"}}) {
    std::string text = cif;
    ASSERT_NE(text.find(b.from), std::string::npos) << b.from;
    text.replace(text.find(b.from), b.from.size(), b.to);
    EXPECT_EQ(setup(text, get(dir + "mpole.fcf"), {"mp", "cif"}), 1) << b.to;
    EXPECT_TRUE(has_line(get("ERROR"), b.message)) << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
    EXPECT_FALSE(exists("vq.inp"));
  }
}

// ------------------------------------------ the multipole model of cif_rho

// One pseudoatom as a cif_rho CIF gives it: the populations of the whole
// atom, kappa and kappa' of l = 0..4, Slater functions (n, zeta in 1/bohr)
// and the local axes (atom0 ax1 atom1 atom2 ax2).  Populations not named are
// 0 up to the highest level named and absent ('?') beyond it.
struct RhoAtom {
  std::string label, type;
  vq::Vec3 x{};
  double occ = 1.0;
  std::map<std::string, double> p;
  std::array<double, 6> kappa{1, 1, 1, 1, 1, 1};
  std::array<int, 5> n{2, 2, 2, 3, 4};
  std::array<double, 5> zeta{4.5, 4.5, 4.5, 4.5, 4.5};
  std::array<std::string, 5> axes;
};

// Such atoms in an orthogonal cell, with the dummy atoms of their axes as
// atom sites of occupancy 0 (as cif_rho has them) and the multipole items
// in their DDL1 names (one loop) or their DDLm ones (a loop per category).
struct RhoModel {
  vq::Vec3 cell{9.0, 10.0, 11.0};
  std::vector<std::string> ops{"x, y, z"};
  std::vector<RhoAtom> atoms;
  std::vector<std::pair<std::string, vq::Vec3>> dummies;
  bool ddlm = false;
  // DDL1 names of negative m in the DDLm form (_P1_1, aliases of the
  // dictionary); and DDLm s.u. columns and the core population Pc beside
  // the model (no part of it).
  bool alias = false, extras = false;
};

const std::array<std::string, 26> rho_p = {"Pv",  "P00", "P11", "P1-1", "P10", "P20", "P21",  "P2-1", "P22",
                                           "P2-2", "P30", "P31", "P3-1", "P32", "P3-2", "P33",  "P3-3", "P40",
                                           "P41", "P4-1", "P42", "P4-2", "P43", "P4-3", "P44", "P4-4"};

std::string rho_cif(const RhoModel& m) {
  std::ostringstream t;
  t << "data_rho\n_cell_length_a " << m.cell[0] << "\n_cell_length_b " << m.cell[1] << "\n_cell_length_c " << m.cell[2]
    << "\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n_diffrn_radiation_wavelength 0.71073\n"
    << "loop_\n_space_group_symop_operation_xyz\n";
  for (const auto& op : m.ops) t << "'" << op << "'\n";
  t << "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
       "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n";
  for (const RhoAtom& a : m.atoms)
    t << a.label << " " << a.type << " " << a.x[0] << " " << a.x[1] << " " << a.x[2] << " 0.02 " << a.occ << "\n";
  for (const auto& [label, x] : m.dummies) t << label << " . " << x[0] << " " << x[1] << " " << x[2] << " 0 0\n";

  const std::string rho = "_atom_rho_multipole", sep = m.ddlm ? "." : "_";
  std::vector<std::string> coeff, kappa, radial;
  // The dictionary writes a negative m with an underscore in its DDLm names
  // (.P1_1) and their aliases.
  for (std::string p : rho_p) {
    if (m.ddlm || m.alias) std::replace(p.begin(), p.end(), '-', '_');
    coeff.push_back(rho + "_coeff" + sep + p);
  }
  kappa.push_back(m.ddlm ? rho + "_kappa.base" : rho + "_kappa");
  for (int l = 0; l <= 4; ++l) kappa.push_back(rho + "_kappa" + sep + "prime" + std::to_string(l));
  for (int l = 0; l <= 4; ++l)
    for (const char* v : {"n", "zeta"}) radial.push_back(rho + "_radial_slater" + sep + v + std::to_string(l));
  auto values = [&](const RhoAtom& a, int part) {
    if (part == 0) {
      int level = 0;
      for (const auto& [name, v] : a.p) level = std::max(level, name == "Pv" ? 0 : name[1] - '0');
      for (std::size_t k = 0; k < 26; ++k) {
        const auto it = a.p.find(rho_p[k]);
        if (it != a.p.end()) t << " " << it->second;
        else t << (k <= std::size_t((level + 1) * (level + 1)) ? " 0" : " ?");
      }
      if (m.extras) t << " 0.05 2";  // s.u. of Pv, Pc
    } else if (part == 1) {
      for (const double v : a.kappa) t << " " << v;
      if (m.extras) t << " 0.01";  // s.u. of kappa
    } else {
      for (std::size_t l = 0; l < 5; ++l) t << " " << a.n[l] << " " << a.zeta[l];
    }
  };
  auto loop = [&](const std::string& label, const std::vector<std::vector<std::string>*>& items,
                  const std::vector<int>& parts) {
    t << "loop_\n" << label << "\n";
    for (const auto* i : items)
      for (const auto& name : *i) t << name << "\n";
    for (const RhoAtom& a : m.atoms) {
      t << a.label;
      for (const int part : parts) values(a, part);
      t << "\n";
    }
  };
  if (m.extras) {
    coeff.push_back(rho + "_coeff" + sep + (m.ddlm ? "Pv_su" : "Pv_su"));
    coeff.push_back(rho + "_coeff" + sep + "Pc");
    kappa.push_back(m.ddlm ? rho + "_kappa.base_su" : rho + "_kappa_su");
  }
  if (m.ddlm) {
    loop(rho + "_coeff.atom_label", {&coeff}, {0});
    loop(rho + "_kappa.atom_label", {&kappa}, {1});
    loop(rho + "_radial_slater.atom_label", {&radial}, {2});
  } else {
    loop(rho + "_atom_label", {&coeff, &kappa, &radial}, {0, 1, 2});
  }
  t << "loop_\n" << (m.ddlm ? "_atom_local_axes.atom_label" : "_atom_local_axes_atom_label") << "\n";
  for (const char* item : {"atom0", "ax1", "atom1", "atom2", "ax2"}) t << "_atom_local_axes" << sep << item << "\n";
  for (const RhoAtom& a : m.atoms) {
    t << a.label;
    for (const auto& w : a.axes) t << " " << w;
    t << "\n";
  }
  return t.str();
}

// The density-normalised real spherical harmonic d_lm at cos(theta) c and
// phi: L P_l^|m|(c) cos(m phi) (m >= 0) or sin(|m| phi), P without the
// Condon-Shortley phase, L such that |d_lm| integrates to 2 over the sphere
// (l >= 1) and d_00 = 1/(4 pi).  The integral over cos(theta) by the
// midpoint rule.
double dlm(int l, int m, double c, double phi) {
  const unsigned ul = unsigned(l), um = unsigned(std::abs(m));
  static std::map<std::pair<int, int>, double> norm;
  auto& L = norm[{l, std::abs(m)}];
  if (L == 0.0) {
    if (l == 0) {
      L = 1.0 / (4.0 * M_PI);
    } else {
      constexpr int steps = 200000;
      double integral = 0.0;
      for (int k = 0; k < steps; ++k) integral += std::abs(std::assoc_legendre(ul, um, -1.0 + (k + 0.5) * 2.0 / steps));
      integral *= 2.0 / steps;
      L = 2.0 / (integral * (m == 0 ? 2.0 * M_PI : 4.0));
    }
  }
  const double trig = m > 0 ? std::cos(m * phi) : m < 0 ? std::sin(-m * phi) : 1.0;
  return L * std::assoc_legendre(ul, um, c) * trig;
}

// The rule of the CIF writers for a left-handed frame: the populations odd
// in the reversed axis change sign.  Against the harmonics dlm themselves
// at a point and at its mirror image, for every (l, m) to l = 4.  With the
// site factor as the parameter file holds it (four decimals).
TEST(CifFrame, PopulationsOddInTheReversedAxis) {
  const vq::Vec3 p{0.31, -0.47, 0.83};
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (int axis = 1; axis <= 3; ++axis) {
    vq::Vec3 q = p;
    q[std::size_t(axis - 1)] = -q[std::size_t(axis - 1)];
    for (int l = 0; l <= 4; ++l)
      for (int m = -l; m <= l; ++m) {
        const double a = dlm(l, m, p[2] / r, std::atan2(p[1], p[0])), b = dlm(l, m, q[2] / r, std::atan2(q[1], q[0]));
        EXPECT_NEAR(b, vq::parity_in_axis(axis, l, m) * a, 1e-12) << axis << " " << l << " " << m;
      }
  }
  EXPECT_EQ(vq::cif_frame(3, true).ax1, -3);
  EXPECT_EQ(vq::cif_frame(-1, true).ax1, 1);
  EXPECT_EQ(vq::cif_frame(-1, true).flip, 1);
  EXPECT_EQ(vq::cif_frame(-2, false).flip, 0);
  EXPECT_EQ(vq::parfile_site_factor(1.0 / 48.0), 0.0208);
  EXPECT_EQ(vq::parfile_site_factor(1.0 / 24.0), 0.0417);
  EXPECT_EQ(vq::parfile_site_factor(0.5), 0.5);
}

// The deformation density (e/A^3) of the multipole terms of the atoms at a
// point (Cartesian, A; x along a, y along b, z along c), after Hansen and
// Coppens, Acta Cryst. A34 (1978) 909: per atom within 3 A, the sum over l
// of kappa'_l^3 R_l(kappa'_l r) sum_m P_lm d_lm in the atom's local frame,
// R_l = zeta^(n+3)/(n+2)! r^n exp(-zeta r) with r in bohr.  The local frame
// as cif_rho defines it: ax1 from the atom to atom0 (reversed by a sign),
// ax2 from atom1 to atom2 (reversed: from atom2 to atom1) made normal to
// ax1, the third axis completing a right-handed set.
double hc_deformation(const RhoModel& m, const vq::Vec3& point) {
  constexpr double bohr = 0.529177249;
  auto cart = [&](const std::string& label) {
    vq::Vec3 f{};
    for (const RhoAtom& a : m.atoms)
      if (a.label == label) f = a.x;
    for (const auto& [l, x] : m.dummies)
      if (l == label) f = x;
    return vq::Vec3{f[0] * m.cell[0], f[1] * m.cell[1], f[2] * m.cell[2]};
  };
  auto minus = [](const vq::Vec3& u, const vq::Vec3& v) { return vq::Vec3{u[0] - v[0], u[1] - v[1], u[2] - v[2]}; };
  auto dot = [](const vq::Vec3& u, const vq::Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  auto scaled = [](const vq::Vec3& u, double s) { return vq::Vec3{u[0] * s, u[1] * s, u[2] * s}; };
  auto cross = [](const vq::Vec3& u, const vq::Vec3& v) {
    return vq::Vec3{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  double rho = 0.0;
  for (const RhoAtom& a : m.atoms) {
    const vq::Vec3 r = cart(a.label);
    const vq::Vec3 d = minus(point, r);
    const double dist = std::sqrt(dot(d, d));
    if (dist > 3.0 || dist == 0.0) continue;
    auto letter = [](const std::string& w) { return w.back() - 'X'; };
    const double s1 = a.axes[1][0] == '-' ? -1.0 : 1.0, s2 = a.axes[4][0] == '-' ? -1.0 : 1.0;
    const int k1 = letter(a.axes[1]), k2 = letter(a.axes[4]), k3 = 3 - k1 - k2;
    vq::Vec3 e1 = scaled(minus(cart(a.axes[0]), r), s1);
    e1 = scaled(e1, 1.0 / std::sqrt(dot(e1, e1)));
    vq::Vec3 v = scaled(minus(cart(a.axes[3]), cart(a.axes[2])), s2);
    v = minus(v, scaled(e1, dot(v, e1)));
    const vq::Vec3 e2 = scaled(v, 1.0 / std::sqrt(dot(v, v)));
    std::array<vq::Vec3, 3> axis;
    axis[std::size_t(k1)] = e1;
    axis[std::size_t(k2)] = e2;
    axis[std::size_t(k3)] = (k2 - k1 + 3) % 3 == 1 ? cross(e1, e2) : cross(e2, e1);
    const double x = dot(d, axis[0]), y = dot(d, axis[1]), z = dot(d, axis[2]);
    for (std::size_t k = 1; k < 26; ++k) {
      const auto it = a.p.find(rho_p[k]);
      if (it == a.p.end()) continue;
      const int l = rho_p[k][1] - '0';
      const int mm = rho_p[k].size() == 3 ? rho_p[k][2] - '0' : -(rho_p[k][3] - '0');
      const double kp = a.kappa[std::size_t(l + 1)];
      const int n = a.n[std::size_t(l)];
      const double zeta = a.zeta[std::size_t(l)], rb = kp * dist / bohr;
      double fact = 1.0;
      for (int f = 2; f <= n + 2; ++f) fact *= f;
      const double radial = kp * kp * kp * std::pow(zeta, n + 3) / fact * std::pow(rb, n) * std::exp(-zeta * rb);
      rho += it->second * radial / (bohr * bohr * bohr) * dlm(l, mm, z / dist, std::atan2(y, x));
    }
  }
  return rho;
}

// vq.mas with its VQEVAL section replaced by lines.
std::string eval_section(const std::string& mas, const std::vector<std::string>& lines) {
  const std::size_t begin = mas.find("   MODULE VQEVAL\n"), end = mas.find("   END VQEVAL\n");
  std::string section = "   MODULE VQEVAL\n";
  for (const auto& l : lines) section += l + "\n";
  return mas.substr(0, begin) + section + mas.substr(end);
}

// vq.mas set to refine the scale alone for one cycle of the multipole
// model: the ties of the template (KEEP kappa) act on fixed values.
std::string scale_cycle(const std::string& mas) {
  std::string out;
  bool keys = false;
  for (std::string l : vqtest::lines(mas)) {
    if (l.rfind("SELECT  *model", 0) == 0) l = "SELECT  *model  4 2 1 0 based_on F test verbose 1";
    if (l.rfind("SELECT  cycle -10", 0) == 0) l.replace(0, 17, "SELECT  cycle 1");
    if (l.rfind("END KEY", 0) == 0) keys = false;
    if (keys && l.rfind("SCALE", 0) != 0) std::replace(l.begin() + 8, l.end(), '1', '0');
    if (l.rfind("KEY     XYZ", 0) == 0) keys = true;
    out += l + "\n";
  }
  return out;
}

class CifRho : public Cif {
public:
  // 0.6 A from every atom along +-x, +-y and +-z, and two points off the
  // axes (Cartesian, A).
  static std::vector<vq::Vec3> points(const RhoModel& m) {
    std::vector<vq::Vec3> p;
    for (const RhoAtom& a : m.atoms) {
      const vq::Vec3 c{a.x[0] * m.cell[0], a.x[1] * m.cell[1], a.x[2] * m.cell[2]};
      for (const vq::Vec3& d : std::vector<vq::Vec3>{{0.6, 0, 0}, {-0.6, 0, 0}, {0, 0.6, 0}, {0, -0.6, 0}, {0, 0, 0.6},
                                                    {0, 0, -0.6}, {0.31, -0.42, 0.53}, {-0.47, 0.22, -0.36}})
        p.push_back({c[0] + d[0], c[1] + d[1], c[2] + d[2]});
    }
    return p;
  }
  // vqeval's deformation density at the points (of vq.res where there is
  // one, else of vq.inp).
  std::vector<double> deformation(const std::vector<vq::Vec3>& pts) {
    std::vector<std::string> section = {"PROPERTY *defden"};
    for (const vq::Vec3& p : pts) section.push_back(ff_point(p));
    put("vq.mas", eval_section(get("vq.mas"), section));
    EXPECT_EQ(run_program("vqeval", {"rho"}), 0) << get("screen.txt");
    std::vector<double> v;
    for (const std::string& l : lines(get("vq_eval.out")))
      if (l.rfind(" Property       :", 0) == 0) v.push_back(std::stod(l.substr(17)));
    return v;
  }
  static std::string ff_point(const vq::Vec3& p) {
    char b[80];
    std::snprintf(b, sizeof b, "POINT    %.6f %.6f %.6f", p[0], p[1], p[2]);
    return b;
  }
};

// Multipole items the reader cannot take into the model stop it, naming
// them: DDLm items it does not know, a model of DDLm items without
// populations, a category whose items have no atom label in their loop.
TEST_F(CifRho, ModelItemsTheReaderCannotTake) {
  RhoAtom n{"N1", "N", {0.5, 0.5, 0.5}};
  n.p = {{"Pv", 5}, {"P10", 0.05}};
  n.axes = {"DUM1", "Z", "N1", "DUM2", "X"};
  RhoModel m;
  m.atoms = {n};
  m.dummies = {{"DUM1", {0.5, 0.5, 0.6}}, {"DUM2", {0.6, 0.5, 0.5}}};
  m.ddlm = true;
  const std::string cif = rho_cif(m);
  const std::string coeff = cif.substr(cif.find("loop_\n_atom_rho_multipole_coeff.atom_label"),
                                       cif.find("loop_\n_atom_rho_multipole_kappa.atom_label") -
                                           cif.find("loop_\n_atom_rho_multipole_coeff.atom_label"));
  const std::string fcf = reflections("rho", "F_squared_meas F_squared_sigma", {"1 0 0 10 1", "0 1 0 20 2"});
  ASSERT_EQ(setup(cif, fcf, {"rho", "cif"}), 0) << get("ERROR");
  struct Bad {
    std::string from, to, message;
  };
  for (const Bad& b : std::vector<Bad>{
           {"loop_\n_atom_rho_multipole_kappa.atom_label",
            "_atom_rho_multipole_coeff.P50 0.01\nloop_\n_atom_rho_multipole_kappa.atom_label",
            " * * * FATAL: vq.cif: items of the multipole model that the set-up does not take: "
            "_atom_rho_multipole_coeff.P50 (the model would be read without them)"},
           {coeff, "",
            " * * * FATAL: vq.cif: items of a multipole model without its populations (_atom_rho_multipole_coeff_Pv, ...): "
            "_atom_rho_multipole_kappa.atom_label, _atom_rho_multipole_kappa.base, _atom_rho_multipole_kappa.prime0, "
            "_atom_rho_multipole_kappa.prime1, ... (18 items)"},
           {"_atom_rho_multipole_kappa.atom_label", "_atom_rho_multipole.configuration",
            " * * * FATAL: vq.cif: _atom_rho_multipole_kappa.base has no atom label in its loop "
            "(_atom_rho_multipole_atom_label, _atom_rho_multipole_label, _atom_rho_multipole_kappa.atom_label, "
            "_atom_rho_multipole.atom_label)"}}) {
    SCOPED_TRACE(b.to);
    EXPECT_EQ(setup(vqtest::replaced(cif, b.from, b.to), fcf, {"rho", "cif"}), 1);
    EXPECT_TRUE(has_line(get("ERROR"), b.message)) << get("ERROR");
  }
  // A local-axes item the reader does not know stops it beside a model; the
  // axes alone are no model, are not read, and stop nothing.
  const std::string weighed = vqtest::replaced(
      vqtest::replaced(cif, "_atom_local_axes.ax2\n", "_atom_local_axes.ax2\n_atom_local_axes.weight\n"),
      "N1 DUM1 Z N1 DUM2 X\n", "N1 DUM1 Z N1 DUM2 X 1\n");
  EXPECT_EQ(setup(weighed, fcf, {"rho", "cif"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: vq.cif: items of the multipole model that the set-up does not take: "
                                     "_atom_local_axes.weight (the model would be read without them)"))
      << get("ERROR");
  const std::string axes_alone = weighed.substr(0, weighed.find("loop_\n_atom_rho_multipole_coeff.atom_label")) +
                                 weighed.substr(weighed.find("loop_\n_atom_local_axes.atom_label"));
  EXPECT_EQ(setup(axes_alone, fcf, {"rho", "cif"}), 0) << get("ERROR");
}

// Models read from cif_rho CIFs, one case a few atoms at most, each set up
// with the engine alone (vqset's -nomod): vqeval's deformation density of
// the set-up at points on each side of every atom against hc_deformation of
// the CIF's model; then vqfit must take the set-up as it is, and after a
// cycle of the multipole model with only the scale refined (so the template's
// ties act, and the frames come from vq.mas) vqeval gives the same density
// again.  Every atom has the valence population of the neutral atom and
// kappa 1, so that the spherical valence density cancels in the deformation
// density.  Also the model of vq.inp: one scattering table per element and
// set of Slater functions, kappa sets within one table each, KEEP kappa for
// exactly the sets whose kappa' are one value.
TEST_F(CifRho, DeformationDensityOfTheDictionarysModel) {
  const std::vector<std::pair<std::string, vq::Vec3>> dummies = {
      {"DUM1", {0.62, 0.53, 0.48}}, {"DUM2", {0.45, 0.66, 0.41}}, {"DUM3", {0.52, 0.47, 0.61}}};
  // A nitrogen atom with dipoles, quadrupoles and an octupole, its frame
  // made by the dummy atoms.
  auto nitrogen = [&](const std::string& ax1, const std::string& ax2) {
    RhoAtom a{"N1", "N", {0.5, 0.5, 0.5}};
    a.p = {{"Pv", 5}, {"P00", 0.05}, {"P11", 0.11}, {"P1-1", -0.07}, {"P10", 0.05}, {"P21", 0.06}, {"P2-2", -0.04},
           {"P22", 0.03}, {"P33", 0.02}};
    a.n = {2, 2, 2, 3, 4};
    a.zeta = {3.84, 3.84, 3.84, 3.84, 3.84};
    a.axes = {"DUM1", ax1, "DUM2", "DUM3", ax2};
    RhoModel m;
    m.atoms = {a};
    m.dummies = dummies;
    return m;
  };
  struct Case {
    std::string what;
    RhoModel model;
    bool chain = false;  // vqset's whole chain, too, must give a set-up vqfit takes
    bool site = false;   // vqsite's axes of the atom on a special position: one frame in both files
  };
  std::vector<Case> cases;
  for (const auto& [ax1, ax2] : std::vector<std::pair<std::string, std::string>>{
           {"X", "Y"}, {"-X", "Y"}, {"X", "-Y"}, {"-X", "-Y"}, {"Z", "-X"}, {"-Y", "-Z"}})
    cases.push_back({"axes " + ax1 + " " + ax2, nitrogen(ax1, ax2)});
  {
    // Dummy atoms as cif_rho names them, freely (vq.mas names them DUMn).
    RhoModel m = nitrogen("-Z", "Y");
    m.dummies = {{"DA", dummies[0].second}, {"X2", dummies[1].second}, {"Q", dummies[2].second}};
    m.atoms[0].axes = {"DA", "-Z", "X2", "Q", "Y"};
    cases.push_back({"dummy atoms named freely", m});
  }
  {
    RhoModel m = nitrogen("X", "-Y");
    m.ddlm = true;
    m.atoms[0].kappa = {1.0, 0.97, 1.04, 1.08, 1.1, 1.12};
    cases.push_back({"DDLm names", m});
    // The s.u. columns of the DDLm names, the core population and the
    // signed axis words of the dictionary's enumeration.
    m.extras = true;
    m.atoms[0].axes = {"DUM1", "+X", "DUM2", "DUM3", "-Y"};
    cases.push_back({"DDLm s.u. columns, Pc and +X", m});
    m = nitrogen("-Z", "+Y");
    m.alias = true;
    cases.push_back({"DDL1 aliases of negative m (_P1_1)", m});
  }
  {
    // On the inversion centre of P -1 (site occupation factor 1/2).
    RhoAtom ni{"Ni1", "Ni", {0, 0, 0}};
    ni.p = {{"Pv", 10}, {"P20", 0.1}, {"P22", -0.05}, {"P2-1", 0.04}, {"P40", 0.08}, {"P44", 0.06}, {"P4-2", -0.03}};
    ni.n = {4, 4, 4, 4, 4};
    ni.zeta = {8.0, 8.0, 8.0, 8.0, 8.0};
    ni.axes = {"DUM1", "-Z", "Ni1", "DUM2", "X"};
    RhoModel m;
    m.ops = {"x, y, z", "-x, -y, -z"};
    m.atoms = {ni};
    m.dummies = {{"DUM1", {0.05, 0.1, 0.2}}, {"DUM2", {0.2, 0.05, 0.03}}};
    cases.push_back({"a site of order 2", m, false, true});
  }
  {
    // A chemical occupancy of 1/2.
    RhoModel m = nitrogen("Z", "X");
    m.atoms[0].occ = 0.5;
    cases.push_back({"occupancy 0.5", m});
  }
  {
    // Two oxygen atoms with Slater functions of their own.
    RhoAtom o1{"O1", "O", {0.2, 0.2, 0.2}}, o2{"O2", "O", {0.8, 0.8, 0.8}};
    o1.p = o2.p = {{"Pv", 6}, {"P10", 0.1}, {"P20", 0.05}};
    o2.zeta = {4.9, 4.9, 4.9, 4.9, 4.9};
    o1.axes = {"DUM1", "Z", "O1", "DUM2", "X"};
    o2.axes = {"DUM3", "Z", "O2", "DUM4", "X"};
    RhoModel m;
    m.atoms = {o1, o2};
    m.dummies = {{"DUM1", {0.2, 0.2, 0.3}}, {"DUM2", {0.3, 0.2, 0.2}}, {"DUM3", {0.8, 0.9, 0.8}},
                 {"DUM4", {0.8, 0.8, 0.9}}};
    cases.push_back({"two radial sets", m, true});
  }
  {
    // C, N and O with all kappa values 1 (kappa not refined); then kappa'
    // of its own at each level (O), one kappa' for all levels (C), and
    // kappa' 1.2 for the levels a hydrogen atom uses.
    RhoAtom c{"C1", "C", {0.2, 0.2, 0.2}}, n{"N1", "N", {0.8, 0.2, 0.2}}, o{"O1", "O", {0.2, 0.8, 0.8}},
        h{"H1", "H", {0.8, 0.8, 0.8}};
    c.p = {{"Pv", 4}, {"P10", 0.1}};
    n.p = {{"Pv", 5}, {"P10", 0.12}};
    o.p = {{"Pv", 6}, {"P10", 0.08}};
    h.p = {{"Pv", 1}, {"P10", 0.1}};
    h.n = {0, 1, 2, 3, 4};
    h.zeta = {2.0, 2.0, 2.0, 2.0, 2.0};
    std::vector<std::pair<std::string, vq::Vec3>> d;
    int k = 0;
    for (RhoAtom* a : {&c, &n, &o, &h}) {
      const std::string d1 = "DUM" + std::to_string(++k), d2 = "DUM" + std::to_string(++k);
      a->axes = {d1, "Z", a->label, d2, "X"};
      d.push_back({d1, {a->x[0] + 0.02, a->x[1] + 0.01, a->x[2] + 0.1}});
      d.push_back({d2, {a->x[0] + 0.1, a->x[1], a->x[2] + 0.01}});
    }
    RhoModel m;
    m.cell = {20, 20, 20};
    m.atoms = {c, n, o};
    m.dummies = {d.begin(), d.begin() + 6};
    cases.push_back({"kappa 1 for C, N and O", m});
    m.atoms[0].kappa = {1.0, 0.95, 0.95, 0.95, 0.95, 0.95};
    m.atoms[2].kappa = {1.0, 1.02, 1.03, 1.04, 1.05, 1.06};
    m.atoms.push_back(h);
    m.atoms[3].kappa = {1.0, 1.2, 1.2, 1.0, 1.0, 1.0};
    m.dummies = d;
    cases.push_back({"kappa' by level", m});
  }

  const std::string fcf = reflections("rho", "F_squared_meas F_squared_sigma",
                                      {"1 0 0 10 1", "0 1 0 20 2", "0 0 1 30 3", "1 1 0 40 4", "1 0 1 50 5",
                                       "0 1 1 60 6", "1 1 1 70 7", "2 0 0 80 8"});
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(setup(rho_cif(c.model), fcf, {"rho", "cif"}), 0) << get("ERROR") << rho_cif(c.model);
    const vqtest::ParModel par = vqtest::read_parfile();
    const std::string mas = get("vq.mas");
    if (c.model.extras)
      EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: vq.cif: _atom_rho_multipole_coeff.Pc is not read: the core "
                                           "of an atom is that of the databank's table"))
          << get("WARNING");
    if (c.site) {
      // vqsite's own axes, Z towards a dummy atom, replace the reversed Z.
      EXPECT_NE(mas.find("Ni(1)    DUM1     -Z  Ni(1)"), std::string::npos) << mas;
      EXPECT_EQ(par.atoms[0].ints[0], -3);
      ASSERT_EQ(run_program("vqsite", {}), 0) << get("screen.txt");
      EXPECT_NE(get("vq_site.mas").find("\nNi(1)    DUM1      Z  Ni(1)    DUM2     Y   R "), std::string::npos)
          << get("vq_site.mas");
      EXPECT_NE(get("vq_site.inp").find("\nNi(1)     3 2"), std::string::npos) << get("vq_site.inp");
    }

    // One table per element and radial set; a kappa set within one table;
    // KEEP kappa on the sets whose kappa' are one value.
    std::set<std::pair<std::string, double>> radial;
    for (const RhoAtom& a : c.model.atoms) radial.insert({a.type, a.zeta[0]});
    int tables = 0;
    for (const std::string& l : lines(mas)) tables += l.find(" CHFW CHFW ") == 4 ? 1 : 0;
    EXPECT_EQ(tables, int(radial.size())) << mas;
    std::vector<int> tied;
    for (std::size_t k = 0; k < par.kappas.size(); ++k) {
      const auto& kv = par.kappas[k].second;
      if (std::all_of(kv.begin() + 2, kv.end(), [&](double v) { return v == kv[1]; })) tied.push_back(int(k) + 1);
      for (const vq::ParAtom& a : par.atoms)
        if (a.ints[7] == int(k) + 1) EXPECT_EQ(a.ints[6], par.kappas[k].first) << a.label;
    }
    std::string keep = "KEEP     kappa";
    for (const int k : tied) keep += " " + std::to_string(k);
    EXPECT_TRUE(has_line(mas, keep)) << mas;

    const std::vector<vq::Vec3> pts = points(c.model);
    auto compare = [&](const char* from) {
      const std::vector<double> got = deformation(pts);
      ASSERT_EQ(got.size(), pts.size()) << from << "\n" << get("vq_eval.out");
      for (std::size_t k = 0; k < pts.size(); ++k) {
        const double want = hc_deformation(c.model, pts[k]);
        EXPECT_NEAR(got[k], want, 1e-6 + 1e-6 * std::abs(want)) << from << ": " << ff_point(pts[k]);
      }
    };
    compare("vq.inp");
    const std::string evaluated = get("vq.mas");
    EXPECT_EQ(run_program("vqfit", {"rho"}), 0) << get("screen.txt");
    put("vq.mas", scale_cycle(evaluated));
    ASSERT_EQ(run_program("vqfit", {"rho"}), 0) << get("screen.txt");
    const vqtest::ParModel res = vqtest::read_parfile(true);
    ASSERT_EQ(res.kappas.size(), par.kappas.size());
    for (std::size_t k = 0; k < par.kappas.size(); ++k) EXPECT_EQ(res.kappas[k].second, par.kappas[k].second) << k + 1;
    compare("vq.res");
    if (c.chain) {
      for (const auto& f : files()) std::filesystem::remove(f);
      put("vq.cif", rho_cif(c.model));
      put("vq.fcf", fcf);
      EXPECT_EQ(run_program("vqset", {"rho", "cif"}), 0) << get("screen.txt");
      EXPECT_EQ(run_program("vqfit", {"rho"}), 0) << get("screen.txt");
    }
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
