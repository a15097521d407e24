// Neutron set-ups of urea by each route to one (a NEUTRON card of vq_set.inp
// beside SHELX files, SHELX's NEUT card, a CIF's _diffrn_radiation_probe),
// then vqfit as a user runs it: the scale alone, then everything.  The data
// are cctbx's structure factors of a known model (make_neutron_urea.py),
// the start model has the hydrogen atoms where an X-ray refinement puts
// them (N-H 0.90 A); the refinement must find them where the model that
// made the data has them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../../common/scratch_dir.hpp"
#include "../../refine/run_program.hpp"

namespace {

namespace fs = std::filesystem;

const std::string bin_dir = VQ_BIN_DIR;
const std::string neutron = std::string(VQ_FIXTURES_DIR) + "/setup/neutron/";
constexpr double a = 5.565, c = 4.684;  // the tetragonal cell of urea

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

using Row = std::array<double, 9>;  // x y z U11 U22 U33 U12 U13 U23

// label -> row, from the rows of reference.txt
std::map<std::string, Row> reference() {
  std::map<std::string, Row> m;
  std::ifstream in(neutron + "reference.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream w(l);
    std::string label;
    Row r{};
    w >> label;
    for (double& v : r) w >> v;
    m[label] = r;
  }
  return m;
}

// label -> row of a parameter file (vq.inp, vq.res): the atom record ends
// in x y z and the occupancy, the next record holds the six U.
std::map<std::string, Row> atoms(const std::string& text) {
  std::map<std::string, Row> m;
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    std::istringstream w(lines[k]);
    std::string label;
    w >> label;
    if (label.size() < 4 || label[1] != '(' || label.back() != ')') continue;
    std::vector<double> v;
    for (double x; w >> x;) v.push_back(x);
    std::istringstream u(lines[k + 1]);
    Row r{};
    if (v.size() < 4) continue;
    for (std::size_t i = 0; i < 3; ++i) r[i] = v[v.size() - 4 + i];
    for (std::size_t i = 3; i < 9; ++i) u >> r[i];
    m[label] = r;
  }
  return m;
}

double distance(const Row& p, const Row& q) {
  return std::hypot(a * (p[0] - q[0]), a * (p[1] - q[1]), c * (p[2] - q[2]));
}

// The last R{F^2} of vqfit's listing.
double r_f2(const std::string& listing) {
  double r = -1;
  std::istringstream in(listing);
  for (std::string l; std::getline(in, l);) {
    const std::size_t at = l.find("R{F^2} =");
    if (at != std::string::npos) r = std::stod(l.substr(at + 8));
  }
  return r;
}

class NeutronRefinement : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }

  // The template's scale run, then the same template refining every key.
  void refine() {
    auto r = vqtest::run_program(bin_dir + "/vqfit", {"UREA"});
    ASSERT_EQ(r.status, 0) << r.out;
    fs::copy_file("vq.res", "vq.inp", fs::copy_options::overwrite_existing);
    std::string mas = get("vq.mas");
    const std::size_t at = mas.find("SELECT  cycle -10");
    ASSERT_NE(at, std::string::npos);
    put("vq.mas", mas.replace(at, 17, "SELECT  cycle 20"));
    r = vqtest::run_program(bin_dir + "/vqfit", {"UREA"});
    ASSERT_EQ(r.status, 0) << r.out;
  }
};

TEST_F(NeutronRefinement, EveryRouteFindsTheHydrogenAtoms) {
  struct Route {
    const char* name;
    std::map<std::string, std::string> files;  // name in the work directory <- fixture
    std::string keywords;                        // vq_set.inp ("" none)
    std::vector<std::string> args;
    const char* h;       // the hydrogen isotope's letter
    double b;            // its scattering length in the SCAT row
    const char* mu;      // the linear absorption coefficient of the report
  };
  const Route routes[] = {
      {"NEUTRON beside SHELX files", {{"shelx.ins", "urea.ins"}, {"shelx.hkl", "urea.hkl"}}, "NEUTRON\n",
       {"UREA", "shelx"}, "H", -3.739, "0.004"},
      {"SHELX NEUT", {{"shelx.ins", "urea_neut.ins"}, {"shelx.hkl", "urea.hkl"}}, "", {"UREA", "shelx"}, "H", -3.739,
       "0.004"},
      {"CIF probe, deuterated", {{"vq.cif", "urea_d.cif"}, {"vq.fcf", "urea_d.fcf"}}, "", {"UREA", "cif"}, "D", 6.671,
       "0.003"},
  };
  const auto truth = reference();
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    for (const auto& f : files()) fs::remove_all(f);
    for (const auto& [as, fixture] : route.files) fs::copy_file(neutron + fixture, as);
    if (!route.keywords.empty()) put("vq_set.inp", route.keywords);
    const auto setup = vqtest::run_program(bin_dir + "/vqset", route.args);
    ASSERT_EQ(setup.status, 0) << setup.out;

    // The neutron template: no dispersion terms, the isotope's length, and
    // the hydrogen atoms neither moved nor tied to their parent.
    const std::string mas = get("vq.mas");
    EXPECT_TRUE(has(mas, "\nSELECT  *model -4 2 0 0 based_on F test verbose 1\n"));
    std::istringstream in(mas);
    for (std::string l; std::getline(in, l);) {
      EXPECT_FALSE(l.rfind("include riding.con", 0) == 0 || l.rfind("RESET", 0) == 0) << l;
      if (l.rfind("H    CHFW", 0) != 0) continue;
      std::istringstream w(l.substr(l.size() - 24));
      double fp = 1, fpp = 1, b = 0;
      w >> fp >> fpp >> b;
      EXPECT_EQ(fp, 0.0);
      EXPECT_EQ(fpp, 0.0);
      EXPECT_NEAR(b, route.b, 5e-4);
    }
    EXPECT_TRUE(has(setup.out, std::string(" * * * COMMENT: Linear absorption coefficient =   ") + route.mu + " mm-1"))
        << setup.out;
    const std::string h1 = std::string(route.h) + "(1)", h2 = std::string(route.h) + "(2)";
    const auto start = atoms(get("vq.inp"));
    ASSERT_EQ(start.size(), 5u) << get("vq.inp");
    for (const std::string& h : {h1, h2}) EXPECT_NEAR(distance(start.at("N(1)"), start.at(h)), 0.900, 5e-4) << h;

    ASSERT_NO_FATAL_FAILURE(refine());
    EXPECT_LT(r_f2(get("vq_fit.out")), 0.001);
    const auto refined = atoms(get("vq.res"));
    ASSERT_EQ(refined.size(), 5u);
    for (const auto& [label, row] : refined) {
      const Row& t = truth.at(label);
      EXPECT_LT(distance(row, t), 3e-4) << label;  // Angstrom
      for (std::size_t i = 3; i < 9; ++i) EXPECT_NEAR(row[i], t[i], 5e-5) << label << " U " << i - 2;
    }
  }
}

}  // namespace
