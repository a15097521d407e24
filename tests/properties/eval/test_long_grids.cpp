// thpp's refined model through the grid instructions of the master-file
// template (MAP, CUBE, VECPLOT with the field, SOURCE REFPOINT, LINE and
// CUBE, and CUBE HIRSHF on IAM grids of the molecule and of its crystal
// neighbourhood), and the source function of a bond critical point
// integrated over all space.  The fast tests of the same behaviour are in
// test_grids.cpp.
#include "eval_support.hpp"

#include <filesystem>
#include <functional>

#include "common/gridio.hpp"
#include "common/fileio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/source.hpp"

namespace {

using namespace evaltest;
using Vec3 = std::array<double, 3>;

class LongGrids : public EvalDir {
protected:
  // The (3,-1) point of the C(1)-C(2) bond as refpoint.data gives it.
  std::string bond_refpoint() {
    setup("thpp", "PROPERTY *RHO\nCPSEARCH BOND C(1) C(2)\n");
    EXPECT_EQ(vqeval().status, 0);
    const auto lines = lines_of(get("refpoint.data"));
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines[0];
  }
};

TEST_F(LongGrids, TemplateSectionWritesAllFiles) {
  const std::string ref = bond_refpoint();
  const auto rv = numbers(ref, 16);
  ASSERT_EQ(rv.size(), 4u) << ref;
  const std::string grid = "CUBE C(1) C(2) npts 20 stepsize 0.1\n";
  // IAM grids of the molecule and of the molecule with neighbours.
  setup("thpp", "SIZE NAT 80\nMODEL *IAM\nPROPERTY *RHO\n" + grid);
  ASSERT_EQ(vqeval().status, 0);
  fs::rename("vq_rho.grd", "vq_iam_mol.grd");
  setup("thpp", "SIZE NAT 80\nMODEL *IAM\nAPPLY 2 0 0 0 ALL\nAPPLY 1 1 0 0 ALL\nAPPLY 1 -1 0 0 ALL\nPROPERTY *RHO\n" + grid);
  ASSERT_EQ(vqeval().status, 0);
  fs::rename("vq_rho.grd", "vq_iam_cry.grd");

  setup("thpp",
        "PROPERTY *rho\nMAP      atoms C(1) C(2) N(3) npts 50 stepsize 0.1\n" + grid +
            "CUBE     hirshf vq_iam_mol.grd vq_iam_cry.grd\n"
            "PROPERTY *ef\nVECPLOT  *labels *zcut 1.2 omitrad 0.2 *vcut 0.8  vscale 1. xytol 0.4\n"
            "MAP      atoms C(1) C(2) N(3) npts 50 stepsize 0.1\n"
            "PROPERTY *rho\n" + ref + "\nSOURCE   line  C(1) C(2)  npts 50\n"
            "SOURCE   cube C(1) C(2) N(3) npts 20 stepsize 0.1\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"vq_rho.grd", "vq_rho.cube", "vqgrid_2D_RHO.matrix", "vqgrid_3D_RHO.matrix", "vq_hrsh.grd",
                        "vq_ef.dat", "vq_ef.grd", "vq_ef.cube", "vqgrid_2D_EF.matrix", "vq_xy.dat", "vq_source.grd",
                        "vq_source.cube", "vqgrid_3D_SOU.matrix"})
    EXPECT_TRUE(fs::exists(f)) << f;

  // The crystal holds the molecule: weights within [0, 1], none listed.
  EXPECT_FALSE(fs::exists("vq_hrsh.out"));
  EXPECT_NE(r.out.find(" Number of points in gridfile1 is 20 x 20 x 20"), std::string::npos);
  const vq::GridFile w = read_grid_file("vq_hrsh.grd");
  double wmax = 0;
  for (double v : w.values) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0 + 1e-9);
    wmax = std::max(wmax, v);
  }
  EXPECT_GT(wmax, 0.99);
  EXPECT_EQ(w.objects.size(), 18u);

  // The reference point echo holds the density of the critical point.
  const auto echo = grep("SOURCE refpoint");
  ASSERT_EQ(echo.size(), 1u);
  const auto ev = numbers(echo[0], echo[0].find("refpoint") + 8);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_NEAR(ev[3], rv[3], 1e-4);
  EXPECT_EQ(lines_of(get("vq_xy.dat"))[3].substr(0, 25), "    50 source dist x y z ");
  const vq::GridFile s = read_grid_file("vq_source.grd");
  EXPECT_EQ(s.nx, 20);
  EXPECT_TRUE(has(" Cube of   source over a grid written to : "));
  EXPECT_TRUE(has("   Vector map is written to Plotmtv MTV file vq_ef.dat"));
}

// The local source of the density at the C(1)-C(2) bond critical point,
// integrated over all space, is the density there (to the accuracy of the
// quadrature): atom by atom, each on spherical coordinates about its
// nucleus with the polar axis towards the reference point and radial rules
// inside and outside it.
TEST_F(LongGrids, SourceOfABondCriticalPointIntegratesToItsDensity) {
  const auto rv = numbers(bond_refpoint(), 16);
  ASSERT_EQ(rv.size(), 4u);
  const Vec3 r0{rv[0], rv[1], rv[2]};
  setup("thpp", "");
  vq::props::Eval ev;
  load(ev);
  auto& m = ev.model;
  m.parms.rcut = 40.0;  // whole atoms: the identity holds for the whole density
  ev.sf.nref = 1;
  m.sourcefunction.ref[0] = r0;
  const double rho0 = vq::density::rhoxyz(m, r0[0], r0[1], r0[2], 3);

  std::vector<int> mask(std::size_t(m.atoms.natoms));
  for (int a = 1; a <= m.atoms.natoms; ++a) mask[std::size_t(a - 1)] = m.atoms.jmask(a);
  double total = 0, split = 0;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    for (int b = 1; b <= m.atoms.natoms; ++b) m.atoms.jmask(b) = b == a ? mask[std::size_t(a - 1)] : 0;
    total += integrate_about({m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}, r0, 0.5, 64, [&](const Vec3& p) {
      vq::props::localsourcefunction(ev, p, 3);
      const auto& ls = ev.sf.source[0];
      split = std::max(split, std::abs(ls[1] + ls[2] - ls[0]) / (std::abs(ls[1]) + std::abs(ls[2]) + 1e-300));
      return ls[0];
    });
  }
  EXPECT_NEAR(total / rho0, 1.0, 1e-5) << total << " " << rho0;
  EXPECT_LT(split, 1e-10);  // core and valence parts add up to the whole at every point
  EXPECT_NEAR(rho0, rv[3], 1e-3);  // the cut-off radius (3 A) hardly matters at the bond
}

}  // namespace
