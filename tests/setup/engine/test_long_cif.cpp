// The CIF route on real data: the 510 structures of the Avogadro crystal
// corpus against gemmi's reading of them (avogadro_sites.txt, made by
// make_avogadro_sites.py), the elements of their labels without type
// symbols against gemmi's and cctbx's (avogadro_elements.txt, made by
// make_avogadro_elements.py), and the thpp refinement CIF set up again and
// refined to the same R value.
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "../../common/parfile_model.hpp"
#include "setup_fixture.hpp"
#include "../moved_origin.hpp"

namespace {

const std::string corpus = "/usr/share/avogadro2/crystals/";

struct Site {
  std::string label, type;
  std::array<double, 3> x{};
  double occ = 0, uiso = 0;
  int order = 1;
  std::vector<double> u;  // the six U_ij, empty when the file gives none
};

struct Reference {
  std::string note;  // "", "unreadable" or "no operators"
  std::vector<Site> sites;
};

std::map<std::string, Reference> reference() {
  std::map<std::string, Reference> r;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/engine/avogadro_sites.txt");
  Reference* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "FILE") {
      std::string file;
      w >> file;
      cur = &r[file];
      const std::size_t hash = line.find("# ");
      if (hash != std::string::npos) cur->note = line.substr(hash + 2);
    } else if (tag == "SITE" && cur != nullptr) {
      Site s;
      std::string t;
      w >> s.label >> s.type >> s.x[0] >> s.x[1] >> s.x[2] >> s.occ >> s.order >> s.uiso >> t;
      if (t != "-") {
        s.u.push_back(std::stod(t));
        for (int k = 1; k < 6; ++k) {
          w >> t;
          s.u.push_back(std::stod(t));
        }
      }
      cur->sites.push_back(s);
    }
  }
  return r;
}

// The elements gemmi and cctbx take from the labels of the files without
// type symbols (avogadro_elements.txt, made by make_avogadro_elements.py):
// per file and label, the element to expect, gemmi's where it reads one,
// else cctbx's (its charge dropped); the hydrogen isotopes scatter as H.
std::map<std::string, std::map<std::string, std::string>> label_elements() {
  std::map<std::string, std::map<std::string, std::string>> r;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/engine/avogadro_elements.txt");
  std::map<std::string, std::string>* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string tag, a, b, c;
    w >> tag >> a;
    if (tag == "FILE") cur = &r[a];
    if (tag != "SITE" || cur == nullptr) continue;
    w >> b >> c;
    std::string e = b != "X" ? b : c;
    e = e.substr(0, e.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    if (e == "D" || e == "T") e = "H";
    (*cur)[a] = e;
  }
  return r;
}

// The scattering table names of vq.mas, table 1 first.
std::vector<std::string> scat_tables(const std::string& mas) {
  std::vector<std::string> t;
  std::istringstream in(mas);
  bool inside = false;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("SCAT CORE", 0) == 0) inside = true;
    else if (l.rfind("END SCAT", 0) == 0) break;
    else if (inside && !l.empty() && l[0] != '!' && l[0] != ' ') t.push_back(l.substr(0, l.find(' ')));
  }
  return t;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class CifLong : public setuptest::WorkDir {};

// Every file is set up with "nosort" (atoms in file order) as vq.cif; as the
// files hold no reflections, a reflection CIF of four made-up reflections is
// written beside it for each of its data blocks.  A run ends with status 0,
// or 1 with the reason in ERROR naming vq.cif; the reasons are counted.
TEST_F(CifLong, AvogadroCorpusAgainstGemmi) {
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "libavogadro-data is not installed (" << corpus << ")";
  const auto ref = reference();
  ASSERT_EQ(ref.size(), 510u);
  const auto elements = label_elements();
  ASSERT_EQ(elements.size(), 278u);
  std::map<std::string, int> reasons;
  int atoms = 0, from_labels = 0;
  for (const auto& [file, r] : ref) {
    SCOPED_TRACE(file);
    for (const auto& f : files()) std::filesystem::remove(f);
    const std::string text = get(corpus + file);
    put("vq.cif", text);
    std::string fcf;
    std::istringstream lines_in(text);
    for (std::string l; std::getline(lines_in, l);) {
      if (l.rfind("data_", 0) != 0) continue;
      fcf += l + "\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
                 "_refln_F_squared_sigma\n1 0 0 10.0 1.0\n0 1 0 20.0 2.0\n0 0 1 30.0 3.0\n1 1 1 40.0 4.0\n";
    }
    put("vq.fcf", fcf);
    const int status = run({"x", "cif", "nosort"});
    ASSERT_TRUE(status == 0 || status == 1) << status;
    if (status == 1) {
      const std::string error = get("ERROR");
      EXPECT_NE(error.find("vq.cif"), std::string::npos) << error;
      EXPECT_FALSE(exists("vq.mas"));
      std::string reason = "other: " + error;
      if (error.find("CIFtbx syntax error") != std::string::npos) reason = "syntax error (the CIF is damaged)";
      if (error.find("lists no symmetry operators") != std::string::npos) reason = "no symmetry operators";
      // Structures that make no sense with their own operators, which gemmi
      // reads as they are: the sites of one atom listed again for its
      // symmetry images (or in another origin choice), a dummy site with an
      // occupancy of 3.
      if (error.find("atoms on one site") != std::string::npos) reason = "atoms on one site";
      if (error.find("the occupancy 3 lies outside 0 to 1") != std::string::npos) reason = "occupancy above 1";
      // Water oxygens labelled Wat1, which begins with W, in files whose
      // formula has no W (cctbx reads them as W, gemmi as no element).
      if (error.find("is none of the chemical formula's") != std::string::npos) reason = "label element not in formula";
      ++reasons[reason];
      if (reason == "label element not in formula") {
        EXPECT_TRUE(elements.count(file)) << error;
        EXPECT_NE(error.find(": W\n"), std::string::npos) << error;
        continue;
      }
      if (reason == "atoms on one site" || reason == "occupancy above 1") {
        EXPECT_EQ(r.note, "") << error;
        continue;
      }
      // gemmi refuses the same files, or finds no operators in them.
      EXPECT_EQ(r.note, reason[0] == 's' ? "unreadable" : "no operators") << error;
      continue;
    }
    ++reasons["set up"];
    EXPECT_EQ(r.note, "");
    const vqtest::ParModel m = vqtest::read_parfile();
    // A structure in an origin of its own, or with its inversion centre off
    // the origin, is set up in the origin of its space group's row.
    const std::array<double, 3> w = setuptest::moved_origin(get("vq_set.out"));
    if (w != std::array<double, 3>{}) ++reasons["origin moved"];
    // A label is written element(rest); an element alone is its atom 1; a
    // label that is equal to another in that form gets a number of its own.
    auto form = [](const std::string& label) {
      const std::string l = upper(label);
      return std::all_of(l.begin(), l.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })
                 ? l + "1"
                 : l;
    };
    std::vector<Site> sites;
    std::map<std::string, int> times;
    for (const Site& s : r.sites) {
      if (s.occ != 0.0) sites.push_back(s);  // occupancy 0: a dummy atom
      ++times[form(s.label)];
    }
    ASSERT_EQ(m.atoms.size(), sites.size());
    const std::vector<std::string> tables = scat_tables(get("vq.mas"));
    const auto labelled = elements.find(file);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      const Site& s = sites[i];
      const vq::ParAtom& a = m.atoms[i];
      ++atoms;
      const std::string el = a.label.substr(0, a.label.find('('));
      std::string plain = a.label;
      plain.erase(std::remove(plain.begin(), plain.end(), '('), plain.end());
      plain.erase(std::remove(plain.begin(), plain.end(), ')'), plain.end());
      const std::string l = upper(s.label);
      const bool same = upper(plain) == l || upper(plain) == l + "1" || upper(plain) == upper(el) + l;
      EXPECT_TRUE(same || times[form(s.label)] > 1) << a.label << " for " << s.label;
      EXPECT_TRUE(seen.insert(a.label).second) << a.label << " twice";
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a.xyz[k], s.x[k] - w[k], 1.1e-6) << s.label;
      EXPECT_NEAR(a.occ, s.occ / s.order, 5.1e-5) << s.label << " order " << s.order;
      if (labelled != elements.end() && labelled->second.count(s.label)) {
        const int t = a.ints[6];
        ASSERT_TRUE(t >= 1 && t <= int(tables.size())) << s.label;
        EXPECT_EQ(tables[std::size_t(t - 1)], labelled->second.at(s.label)) << s.label << " of " << file;
        ++from_labels;
      }
      if (s.u.empty()) {
        EXPECT_EQ(a.tp(), 1) << s.label;
        EXPECT_NEAR(a.u[0], s.uiso, 1.1e-6) << s.label;
      } else {
        for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(a.u[k], s.u[k], 1.1e-6) << s.label;
      }
    }
  }
  // The counts of the note: 481 set up (18 of them in a moved origin: 16
  // with the inversion off the origin, among them diamond, Si, Ge, alpha-Sn,
  // Cu2O, ice VII and beryl, the last in an origin of its own too, and GeO2
  // and PdO in origins of their own), 4 damaged files (gemmi refuses them
  // too), 12 files that name their space group only, 6 that list atoms on
  // one site (one of them a mixed site of Co 0.87, Fe 0.11 and Ni 0.13), 1
  // with an occupancy of 3 and 6 whose water oxygens are labelled Wat (ice
  // VI, which also lists two of them on one site, among them).
  EXPECT_EQ(reasons, (std::map<std::string, int>{{"set up", 481},
                                                 {"origin moved", 18},
                                                 {"syntax error (the CIF is damaged)", 4},
                                                 {"no symmetry operators", 12},
                                                 {"atoms on one site", 6},
                                                 {"occupancy above 1", 1},
                                                 {"label element not in formula", 6}}));
  EXPECT_GT(atoms, 3800);
  EXPECT_EQ(from_labels, 742);  // the atoms of the files without type symbols that are set up
}

// R{F} after the last cycle of a vqfit listing.
double final_r(const std::string& listing) {
  const std::size_t block = listing.rfind("Residuals after final cycle");
  const std::size_t at = listing.find("R{ F } =", block);
  if (block == std::string::npos || at == std::string::npos) return -1.0;
  return std::stod(listing.substr(at + 8, 16));
}

// thpp refined from its SHELX files, its refinement CIF with the cell and
// operators (which an archive takes from the set-up) and the reflections
// embedded, set up again: the refined model comes back, and a refinement of
// the scale alone gives the same R value.
TEST_F(CifLong, ThppRefinementCifRoundTrip) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/thpp/";
  std::filesystem::copy_file(dir + "thpp.ins", "shelx.ins");
  std::filesystem::copy_file(dir + "thpp.hkl", "shelx.hkl");
  ASSERT_EQ(run({"THPP", "shelx"}), 0) << get("ERROR");
  // Ten cycles of positions and displacements; N3 and C3 share one site.
  std::string mas = get("vq.mas");
  auto edit = [&](const std::string& what, const std::string& by) {
    const std::size_t at = mas.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    mas.replace(at, what.size(), by);
  };
  edit("cycle -10", "cycle 10");
  for (const char* atom : {"\nN(3) ", "\nC(3) "}) {
    const std::size_t at = mas.find(atom);
    ASSERT_NE(at, std::string::npos);
    const std::size_t tp = mas.find(" R   2  ", at);
    mas.replace(tp, 8, " R   1  ");
  }
  edit("KEEP     charge group1\n", "KEEP     charge group1\nCON 1 X/4 -1 X/18 = 0\nCON 1 Y/4 -1 Y/18 = 0\n"
                                   "CON 1 Z/4 -1 Z/18 = 0\nCON 1 U11/4 -1 U11/18 = 0\n");
  put("vq.mas", mas);
  ASSERT_EQ(run_program("vqfit", {"THPP"}), 0) << get("screen.txt");
  const double r_shelx = final_r(get("vq_fit.out"));
  ASSERT_GT(r_shelx, 0.0);
  const vqtest::ParModel refined = vqtest::read_parfile(true);
  std::string fit = get("vq_fit.cif");

  std::filesystem::create_directory("again");
  std::filesystem::current_path("again");
  put("vq.cif", "data_THPP\n"
                "_cell_length_a 6.9196(1)\n_cell_length_b 14.5749(2)\n_cell_length_c 9.7248(1)\n"
                "_cell_angle_alpha 90\n_cell_angle_beta 90.637(1)\n_cell_angle_gamma 90\n"
                "_diffrn_radiation_wavelength 0.71073\n_diffrn_radiation_type 'Mo K\\a'\n"
                "loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x+1/2, y+1/2, -z+1/2'\n'-x, -y, -z'\n"
                "'x-1/2, -y-1/2, z-1/2'\n" +
                    fit.substr(fit.find('\n') + 1) + "_shelx_hkl_file\n;\n" + get(dir + "thpp.hkl") + ";\n");
  ASSERT_EQ(run({"THPP", "cif", "nosort"}), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq.mas"), "SYMM  1/2 - X, 1/2 + Y, 1/2 - Z"));
  const vqtest::ParModel again = vqtest::read_parfile();
  ASSERT_EQ(again.atoms.size(), refined.atoms.size());
  for (std::size_t i = 0; i < refined.atoms.size(); ++i) {
    const vq::ParAtom& a = again.atoms[i];
    const vq::ParAtom& b = refined.atoms[i];
    EXPECT_EQ(a.label, b.label);
    // The CIF gives each value to the digit of its uncertainty (a few
    // thousandths for the minor disorder component C7B).
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a.xyz[k], b.xyz[k], 2e-3) << a.label;
    EXPECT_NEAR(a.occ, b.occ, 5e-5) << a.label;
    EXPECT_EQ(a.tp(), b.tp()) << a.label;
    for (std::size_t k = 0; k < (b.tp() == 1 ? 1u : 6u); ++k) EXPECT_NEAR(a.u[k], b.u[k], 2e-3) << a.label;
  }
  ASSERT_EQ(run_program("vqfit", {"THPP"}), 0) << get("screen.txt");
  EXPECT_NEAR(final_r(get("vq_fit.out")), r_shelx, 2e-4);
}

}  // namespace
