// Standard uncertainties of the refined thpp model from its covariance
// file and its cell's s.u.: distances, angles and torsion angles by numerical
// propagation against cctbx and a numpy Jacobian with the whole covariance
// matrix (make_su_reference.py), in the model's cell and in a triclinic one
// with larger cell s.u., with and without the covariance file; the analytic
// distance s.u. against linear propagation, U_eq and its s.u. against cctbx's
// adptbx, and the value(s.u.) texts against cctbx's rule of 19.
#include "dist_fixture.hpp"

#include <fstream>
#include <regex>

#include "ciftbx/ciftbx.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "geometry/format.hpp"
#include "geometry/propagate.hpp"
#include "geometry/pubs.hpp"
#include "geometry/search.hpp"
#include "geometry/vqdist.hpp"

namespace disttest {
namespace {

struct Item {
  std::string kind;
  std::vector<std::pair<std::string, vq::geom::Partner>> sites;  // label, partner (atom filled later)
  double value = 0, su_cctbx = 0, su_numpy = 0;
  double cell_cctbx = 0, cell_numpy = 0;  // the triclinic cell's lines: the cell's part alone
};

std::vector<std::string> lines_of(const std::string& kind) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/geometry/su_reference.txt");
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
  return out;
}

// "DIST i j op t t t v s s", "ANGLE a op t t t i b op t t t v s s",
// "TORSION a op t t t b c op t t t d v s s"; with prefix "V" the lines of
// the triclinic cell, which end in the cell's part alone (two more numbers).
std::vector<Item> items(const std::string& prefix = "") {
  std::vector<Item> out;
  for (const char* name : {"DIST", "ANGLE", "TORSION"})
    for (const auto& l : lines_of(prefix + name)) {
      std::istringstream is(l);
      Item it;
      is >> it.kind;
      it.kind = name;
      auto plain = [&] {
        std::string lab;
        is >> lab;
        it.sites.push_back({lab, vq::geom::Partner{0, 1, {0, 0, 0}}});
      };
      auto coded = [&] {
        std::string lab;
        vq::geom::Partner p;
        is >> lab >> p.op >> p.t[0] >> p.t[1] >> p.t[2];
        it.sites.push_back({lab, p});
      };
      if (it.kind == "DIST") {
        plain();
        coded();
      } else if (it.kind == "ANGLE") {
        coded();
        plain();
        coded();
      } else {
        coded();
        plain();
        coded();
        plain();
      }
      is >> it.value >> it.su_cctbx >> it.su_numpy;
      if (!prefix.empty()) is >> it.cell_cctbx >> it.cell_numpy;
      out.push_back(it);
    }
  return out;
}

vq::geom::Function function_of(const Item& it) {
  return it.kind == "DIST"    ? vq::geom::Function::distance
         : it.kind == "ANGLE" ? vq::geom::Function::angle
                              : vq::geom::Function::torsion;
}

// The thpp model read by the program in this process, with its covariance file.
class RefinedThpp : public Vqdist {
public:
  void SetUp() override {
    Vqdist::SetUp();
    model("thpp", true);
    prepare();
    vq::common().verbose = -1;
    const char* argv[] = {"vqdist", "THPP"};
    vq::set_command_line(2, argv);
    ASSERT_EQ(vq::geom::run_vqdist(m), 0);
    vq::units().close_all();
  }
  int atom_number(const std::string& label) const {
    for (int i = 1; i <= m.natom; ++i)
      if (vq::trimmed(m.atom(i).label) == label) return i;
    ADD_FAILURE() << "no atom " << label;
    return 1;
  }
  std::vector<vq::geom::Partner> sites_of(const Item& it, std::string& what) const {
    std::vector<vq::geom::Partner> sites;
    what = it.kind;
    for (const auto& [label, p] : it.sites) {
      vq::geom::Partner q = p;
      q.atom = atom_number(label);
      sites.push_back(q);
      what += " " + label;
    }
    return sites;
  }
  // The functions of the reference lines with the prefix ("" or "V")
  // against the program: the value, the propagated s.u. and, on the lines of
  // the triclinic cell, the cell's part alone; the number of lines.
  int expect_reference(const std::string& prefix) const {
    int n = 0;
    for (const Item& it : items(prefix)) {
      std::string what;
      const std::vector<vq::geom::Partner> sites = sites_of(it, what);
      const vq::geom::Evaluation ev = vq::geom::propagate(m, function_of(it), sites);
      EXPECT_EQ(ev.ng, 0) << what;
      EXPECT_NEAR(ev.f, it.value, it.kind == "DIST" ? 1e-6 : 2e-4) << what;
      EXPECT_NEAR(ev.e, it.su_numpy, 0.01 * it.su_numpy) << what;
      // cctbx's dihedral gradient is not usable (see make_su_reference.py).
      const bool cctbx = it.kind != "TORSION";
      if (cctbx) {
        EXPECT_NEAR(ev.e, it.su_cctbx, 0.01 * it.su_cctbx) << what;
      }
      if (!prefix.empty()) {
        const double cell = vq::geom::add_cell_su(m, function_of(it), sites, 0.0);
        EXPECT_NEAR(cell, it.cell_numpy, 1e-3 * it.cell_numpy) << what;
        if (cctbx) {
          EXPECT_NEAR(cell, it.cell_cctbx, 1e-3 * it.cell_cctbx) << what;
        }
      }
      ++n;
    }
    return n;
  }
  vq::geom::Dist m;

protected:
  virtual void prepare() {}
};

// The CELL and CELLSD cards of the triclinic variant of the reference
// (VCELL), in P-1: the SYMM card goes.
void triclinic_cell() {
  const auto l = lines_of("VCELL");
  ASSERT_EQ(l.size(), 1u);
  std::istringstream is(l[0]);
  std::string kind;
  std::array<double, 12> v{};
  is >> kind;
  for (double& x : v) is >> x;
  auto card = [&](const char* name, std::size_t from) {
    std::string t = name;
    for (std::size_t k = from; k < from + 6; ++k) t += " " + vq::number_text(v[k]);
    return t;
  };
  std::string mas = vqtest::ScratchDir::get("vq.mas");
  mas = std::regex_replace(mas, std::regex("\nCELL .*\n"), "\n" + card("CELL", 0) + "\n");
  mas = std::regex_replace(mas, std::regex("\nCELLSD .*\n"), "\n" + card("CELLSD", 6) + "\n");
  mas = std::regex_replace(mas, std::regex("\nSYMM .*\n"), "\n");
  vqtest::ScratchDir::put("vq.mas", mas);
}

class TriclinicThpp : public RefinedThpp {
protected:
  void prepare() override { triclinic_cell(); }
};

TEST_F(RefinedThpp, DistancesAnglesTorsionsAgainstCctbxAndNumpy) {
  ASSERT_TRUE(m.have_cov);
  EXPECT_EQ(expect_reference(""), 20 + 32 + 96);
}

// thpp's monoclinic cell with s.u. on the CELLSD card for alpha and gamma,
// which its twofold axis along b fixes at 90 degrees.
class ThppFixedAnglesWithSu : public RefinedThpp {
protected:
  void prepare() override {
    std::string mas = vqtest::ScratchDir::get("vq.mas");
    mas = std::regex_replace(mas, std::regex("\nCELLSD .*\n"),
                             "\nCELLSD    0.0001    0.0002    0.0001     0.050     0.001     0.050\n");
    vqtest::ScratchDir::put("vq.mas", mas);
  }
};

// The s.u. are those of the reference, made with zeros for alpha and gamma;
// the listing names the two s.u. it does not use.
TEST_F(ThppFixedAnglesWithSu, AnglesTheLatticeFixesAreExact) {
  EXPECT_DOUBLE_EQ(m.ecelld[3], 0.05);
  EXPECT_EQ(expect_reference(""), 20 + 32 + 96);
  const std::string out = vqtest::ScratchDir::get("vq_dis.out");
  for (const char* angle : {"alpha", "gamma"})
    EXPECT_NE(out.find(std::string(" The symmetry fixes ") + angle +
                       " at 90.000 degrees: the s.u. 0.05 that CELLSD gives it is not used"),
              std::string::npos)
        << angle;
  EXPECT_EQ(out.find("The symmetry fixes beta"), std::string::npos);
}

// In a triclinic cell with s.u. of 0.004 to 0.006 A and 0.03 to 0.05
// degrees, the cell's part is a third of a distance's s.u. and most of an
// angle's or torsion's without the covariance file: with the file, the
// propagated s.u. hold both parts; without it, the cell's part alone.
TEST_F(TriclinicThpp, CellStandardUncertaintiesEnterEveryFunction) {
  ASSERT_TRUE(m.have_cov);
  EXPECT_DOUBLE_EQ(m.ecelld[5], 0.05);
  EXPECT_EQ(expect_reference("V"), 20 + 32 + 96);
}

// Without the covariance file the tables carry the cell's part: the bonds
// and angles of the environment listing against the reference, and a torsion
// s.u. in the CIF.
TEST_F(Vqdist, WithoutCovarianceFileTheCellsStandardUncertainties) {
  model("thpp");
  triclinic_cell();
  select("SELECT   *rmin 0.5 *rmax 1.7  *loc *tor");
  ASSERT_EQ(run({"THPP"}).status, 0);
  const std::string out = get("vq_dis.out");
  EXPECT_NE(out.find(" angles are those of the cell alone (CELLSD)"), std::string::npos);
  const std::vector<Item> dist = items("V");
  int bonds = 0, angles = 0;
  for (const Pair& p : listing_pairs(out).bonds) {
    bool found = false;
    for (const Item& it : dist) {
      if (it.kind != "DIST" || std::fabs(it.value - p.d) > 6e-5) continue;
      const std::string a = vq::upper_case(it.sites[0].first), b = vq::upper_case(it.sites[1].first);
      if (!((a == p.li && b == p.lj) || (a == p.lj && b == p.li))) continue;
      EXPECT_NEAR(p.e, it.cell_numpy, 6e-5) << p.li << "-" << p.lj;
      found = true;
    }
    EXPECT_TRUE(found) << p.li << "-" << p.lj << " " << p.d;
    ++bonds;
  }
  // Angle lines: (1x,2(a8,'-  '),a8,f8.2,f9.2)
  std::istringstream listing(out);
  for (std::string l; std::getline(listing, l);) {
    if (l.size() != 48 || l.substr(9, 3) != "-  " || l.substr(20, 3) != "-  ") continue;
    auto label = [&](std::size_t at) {
      std::string t = vq::trimmed(l.substr(at, 8));
      return t.substr(t.find_first_not_of(' '));
    };
    const std::string a = label(1), i = label(12), b = label(23);
    const double angle = std::stod(l.substr(31, 8)), e = std::stod(l.substr(39, 9));
    bool found = false;
    for (const Item& it : dist) {
      if (it.kind != "ANGLE" || std::fabs(it.value - angle) > 0.006 || vq::upper_case(it.sites[1].first) != i)
        continue;
      const std::string x = vq::upper_case(it.sites[0].first), y = vq::upper_case(it.sites[2].first);
      if (!((x == a && y == b) || (x == b && y == a))) continue;
      EXPECT_NEAR(e, it.cell_numpy, 0.006) << a << "-" << i << "-" << b;
      found = true;
    }
    EXPECT_TRUE(found) << l;
    ++angles;
  }
  EXPECT_EQ(bonds, 40);
  EXPECT_EQ(angles, 32);
  const std::string cif = get("vq_dis.cif");
  const auto loop = cif.find("_geom_torsion_publ_flag");
  ASSERT_NE(loop, std::string::npos);
  EXPECT_TRUE(std::regex_search(cif.substr(loop), std::regex(R"( -?\d+\.\d+\(\d+\) )")));
}

// Without correlations between atoms, the analytic s.u. of a distance is
// linear propagation of each atom's fractional covariance (the coordinate
// s.u. with the cell cosines as correlation coefficients).
TEST_F(RefinedThpp, AnalyticDistanceSuIsLinearPropagation) {
  const auto& c = m.cell;  // a, b, c and the cosines the program holds
  int n = 0;
  for (const auto& l : lines_of("DIST")) {
    std::istringstream is(l);
    std::string kind, li, lj;
    is >> kind >> li >> lj;
    const vq::geom::Atom &a = m.atom(atom_number(li)), &b = m.atom(atom_number(lj));
    const vq::Vec3 g = m.orth_cart({a.x[0] - b.x[0], a.x[1] - b.x[1], a.x[2] - b.x[2]});
    const double d = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // dd/dx_a = M^t g / d, dd/dx_b = -M^t g / d
    vq::Vec3 grad{};
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t r = 0; r < 3; ++r) grad[k] += m.b[r][k] * g[r] / d;
    double var = 0.0;
    for (const vq::geom::Atom* at : {&a, &b}) {
      const vq::Vec3& s = at->sx;
      const double cs[3][3] = {{1.0, -c[5], -c[4]}, {-c[5], 1.0, -c[3]}, {-c[4], -c[3], 1.0}};
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t r = 0; r < 3; ++r) var += grad[k] * cs[k][r] * s[k] * s[r] * grad[r];
    }
    EXPECT_NEAR(vq::geom::distance_su(g, a, b), std::sqrt(var), 1e-12 * std::sqrt(var)) << li << "-" << lj;
    ++n;
  }
  EXPECT_EQ(n, 20);
}

TEST_F(RefinedThpp, UeqAndItsSuAgainstAdptbx) {
  const auto& c = m.cell;
  const vq::Cell cell = vq::Cell::from_constants(c[0], c[1], c[2], m.celld[3], m.celld[4], m.celld[5]);
  int n = 0;
  for (const auto& l : lines_of("UEQ")) {
    std::istringstream is(l);
    std::string kind, label;
    double ueq = 0, su = 0;
    is >> kind >> label >> ueq >> su;
    double u = 0, s = 0;
    vq::geom::ueq(m, {cell.ar, cell.br, cell.cr}, atom_number(label), u, s);
    EXPECT_NEAR(u, ueq, 1e-6 * ueq) << label;  // the cosines of the program are single-precision ones
    EXPECT_NEAR(s, su, 1e-4 * su) << label;
    ++n;
  }
  EXPECT_EQ(n, 16);
}

// The decimals and digits of the listing and the CIF follow the rule of 19
// as cctbx's format_float_with_standard_uncertainty applies it.
TEST(Format, RuleOfNineteenAgainstCctbx) {
  const auto lines = lines_of("FORMAT");
  ASSERT_FALSE(lines.empty());
  vq::cif::ciftbx_init();
  vq::cif::init_(9, 7, 10, 6);
  vq::cif::set_plzero_(true);  // as vqdist sets it
  const std::string dir = std::filesystem::temp_directory_path() / "vqdist_rule19.cif";
  vq::cif::pfile_(dir);
  vq::cif::pdata_("rule");
  vq::cif::ploop_("_value");
  std::vector<std::string> expected;
  for (const auto& l : lines) {
    std::istringstream is(l);
    std::string kind, text;
    double v = 0, su = 0;
    is >> kind >> v >> su >> text;
    int k = 0;
    std::string fspec;
    vq::geom::precis(su, k, fspec);
    const int n = fspec[15] - '0';
    const std::string listing = vq::ff::format("(f20." + std::to_string(n) + ")", v);
    EXPECT_EQ(vq::trimmed(listing.substr(listing.find_first_not_of(' '))) + vq::trimmed(vq::geom::table(k, 13)), text)
        << v << " " << su;
    vq::cif::pnumd_(" ", v, su);
    expected.push_back(text);
  }
  vq::cif::close_();
  std::ifstream in(dir);
  std::vector<std::string> written;
  for (std::string w; in >> w;) written.push_back(w);
  std::filesystem::remove(dir);
  ASSERT_EQ(written.size(), expected.size() + 3);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(written[k + 3], expected[k]);
}

}  // namespace
}  // namespace disttest
