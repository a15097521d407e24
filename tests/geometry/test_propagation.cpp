// Standard uncertainties of the refined thpp model from its covariance
// file: distances, angles and torsion angles by numerical propagation against
// cctbx and a numpy Jacobian with the whole covariance matrix
// (make_su_reference.py), the analytic distance s.u. against linear
// propagation, U_eq and its s.u. against cctbx's adptbx, and the value(s.u.)
// texts against cctbx's rule of 19.
#include "dist_fixture.hpp"

#include <fstream>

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
};

std::vector<std::string> lines_of(const std::string& kind) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/geometry/su_reference.txt");
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
  return out;
}

// "DIST i j op t t t v s s", "ANGLE a op t t t i b op t t t v s s",
// "TORSION a op t t t b c op t t t d v s s".
std::vector<Item> items() {
  std::vector<Item> out;
  for (const char* kind : {"DIST", "ANGLE", "TORSION"})
    for (const auto& l : lines_of(kind)) {
      std::istringstream is(l);
      Item it;
      is >> it.kind;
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
      out.push_back(it);
    }
  return out;
}

// The thpp model read by the program in this process, with its covariance file.
class RefinedThpp : public Vqdist {
public:
  void SetUp() override {
    Vqdist::SetUp();
    model("thpp", true);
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
  vq::geom::Dist m;
};

TEST_F(RefinedThpp, DistancesAnglesTorsionsAgainstCctbxAndNumpy) {
  ASSERT_TRUE(m.have_cov);
  int n = 0;
  for (const Item& it : items()) {
    std::vector<vq::geom::Partner> sites;
    std::string what = it.kind;
    for (const auto& [label, p] : it.sites) {
      vq::geom::Partner q = p;
      q.atom = atom_number(label);
      sites.push_back(q);
      what += " " + label;
    }
    const auto fn = it.kind == "DIST"    ? vq::geom::Function::distance
                    : it.kind == "ANGLE" ? vq::geom::Function::angle
                                         : vq::geom::Function::torsion;
    const vq::geom::Evaluation ev = vq::geom::propagate(m, fn, sites);
    ASSERT_EQ(ev.ng, 0) << what;
    EXPECT_NEAR(ev.f, it.value, it.kind == "DIST" ? 1e-6 : 2e-4) << what;
    EXPECT_NEAR(ev.e, it.su_numpy, 0.01 * it.su_numpy) << what;
    // cctbx's dihedral gradient is not usable (see make_su_reference.py).
    if (it.kind != "TORSION") {
      EXPECT_NEAR(ev.e, it.su_cctbx, 0.01 * it.su_cctbx) << what;
    }

    ++n;
  }
  EXPECT_EQ(n, 20 + 32 + 96);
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
