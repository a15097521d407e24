// MODEL, GROUP, APPLY, ORIGIN, OMIT and EXPORT on the water model.
#include "density_support.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/freefm.hpp"
#include "density/instructions.hpp"
#include "density/rho.hpp"
#include "density/rhoxyz.hpp"

namespace {

using namespace dens_test;

// Gives each test its own water model: atom 1 is the oxygen, 2 and 3 are the hydrogens, and one
// dummy atom is stored behind them as number 4. GoogleTest builds a new fixture object for each
// test, so changes to m do not carry over. The base SetUp has to run before the model is loaded.
class Instructions : public InTempDir {
protected:
  void SetUp() override {
    InTempDir::SetUp();
    load_water(m);
  }
  // The instructions take their words from the shared free-format record and not from an argument.
  // Set the text and split it with freefm immediately before each call, or the instruction works
  // on the words of the previous line.
  void line(const std::string& text) {
    vq::common().ff.line = text;
    vq::freefm(vq::common().ff);
  }
  // Runs one APPLY with its screen output swallowed. The capture has to end on the error path too,
  // because GoogleTest allows only one capture of standard output at a time; the exception is then
  // passed on so that EXPECT_THROW can see it.
  void apply(const std::string& text) {
    line(text);
    testing::internal::CaptureStdout();
    try {
      do_apply(m);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
  }
  // Density of atom i at the displacement d from its centre, by way of rhoj. Its counterpart
  // local() goes through rhoi, which uses the local-frame populations, so comparing the two shows
  // whether both sets of populations describe the same atom.
  double at(int i, const std::array<double, 3>& d, int code = 3) {
    double r = 0;
    return rhoj(m, i, d[0], d[1], d[2], m.atoms.iz(i), code, r);
  }
  double local(int i, const std::array<double, 3>& d) {
    double r = 0;
    return rhoi(m, i, d[0], d[1], d[2], 3, r);
  }
  Model m;
};

// No coordinate is zero, and x and y differ in size at each point, so a wrong sign or a swap of x
// and y moves the point and changes the density.
const std::array<std::array<double, 3>, 3> kPoints{{{0.3, -0.2, 0.25}, {-0.1, 0.4, -0.3}, {0.2, 0.1, 0.5}}};

TEST_F(Instructions, ModelIamMakesNeutralSphericalAtoms) {
  int iam = 0;
  // Without the star the word is no switch: iam stays 0 and the multipoles keep lmax = 4.
  line("MODEL IAM");
  do_model(m, iam);
  EXPECT_EQ(iam, 0);
  EXPECT_EQ(m.multipoles.lmax(1), 4);
  // Naming the switch twice still gives 1, so it is set and not toggled or counted.
  line("MODEL *IAM *IAM");
  do_model(m, iam);
  EXPECT_EQ(iam, 1);
  // The valence population of a neutral atom is its nuclear charge less the core population, 8 - 2
  // = 6. A hydrogen has no core and keeps 1.
  EXPECT_DOUBLE_EQ(m.multipoles.pv(1), 6.0);  // Z = 8, Pc = 2
  EXPECT_DOUBLE_EQ(m.multipoles.pv(2), 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(m.multipoles.lmax(i), 0);
    EXPECT_EQ(m.multipoles.kappa(i, 1), 1.0);
    EXPECT_EQ(m.multipoles.pjlm(i, 0, 0), 0.0);
    EXPECT_EQ(m.plocal.pilm(i, 1, 0), 0.0);
  }
  EXPECT_EQ(m.multipoles.kappa(1, 6), 1.0);
  // The oxygen is now the spherical neutral atom: no deformation density.
  EXPECT_NEAR(at(1, kPoints[0], 4), 0.0, 1e-12);
  EXPECT_NE(listing().find(" IAM  has been reset to     .TRUE."), std::string::npos);
}

TEST_F(Instructions, GroupMasksAndItsCount) {
  // NOT starts from all atoms and takes out those named. Lower case matches as well, and a name
  // that fits no atom is passed over without an error.
  line("GROUP NOT o(1) NOBODY");
  do_group(m, 0, 3, 0);
  EXPECT_EQ((std::array<int, 3>{m.atoms.jmask(1), m.atoms.jmask(2), m.atoms.jmask(3)}), (std::array<int, 3>{0, 1, 1}));
  EXPECT_EQ(m.group_count, 2);
  line("GROUP O(1)");
  // With 1 as the first number the named atoms join the present group: 2 and 3 were active, atom 1
  // is added, and the count goes from 2 to 3.
  do_group(m, 1, 2, 1);
  EXPECT_EQ(m.atoms.jmask(1), 1);
  EXPECT_EQ(m.group_count, 3);
  line("GROUP NOT ALL");
  do_group(m, 0, 3, 0);
  EXPECT_EQ(m.group_count, 0);
  EXPECT_EQ(m.atoms.jmask(2), 0);
  line("GROUP ALL");
  do_group(m, 0, 2, 1);
  EXPECT_EQ(m.group_count, 3);
  line("GROUP H(2)");
  // With 0 in that place the group is built anew, so naming H(2) alone reduces the count from 3 to
  // 1 and switches the oxygen off.
  do_group(m, 0, 2, 1);
  EXPECT_EQ(m.group_count, 1);
  EXPECT_EQ(m.atoms.jmask(1), 0);
  EXPECT_NE(listing().find(" Number of atoms in active Group is now     1"), std::string::npos);
}

// The fixture's operators: 1 x,y,z; 2 -x,-y,z; then the inversions.
int inversion(const Model& m) {
  for (std::size_t k = 0; k < m.vqsymm.ops.size(); ++k) {
    const auto& r = m.vqsymm.ops[k].rot;
    // The diagonal is enough: a crystallographic rotation part with trace -3 can only be the
    // inversion. The result counts from 1, as APPLY does, which leaves 0 free to mean that there
    // is no such operator; callers check for it.
    if (r[0][0] == -1 && r[1][1] == -1 && r[2][2] == -1) return int(k) + 1;
  }
  return 0;
}

TEST_F(Instructions, ApplyInversionFlipsOddOrdersAndCarriesTheDensity) {
  const int inv = inversion(m);
  ASSERT_GT(inv, 0);
  // The images are appended behind the three atoms in the order of their parents: O(1) gives atom
  // 4 and H(2), which is atom 3, gives atom 5. The first column of isj holds the parent.
  apply("APPLY SYMM " + std::to_string(inv) + " TRANS 1 1 1 O(1) H(2)");
  ASSERT_EQ(m.atoms.natoms, 5);
  EXPECT_EQ(m.vqaply1.isj(4, 1), 1);
  EXPECT_EQ(m.vqaply1.isj(5, 1), 3);
  for (int l = 0; l <= 4; ++l)
    for (int mm = -l; mm <= l; ++mm)
      EXPECT_DOUBLE_EQ(m.multipoles.pjlm(4, l, mm), (l % 2 ? -1 : 1) * m.multipoles.pjlm(1, l, mm)) << l << mm;
  for (const auto& [k, p] : {std::pair{4, 1}, std::pair{5, 3}})
    for (const auto& d : kPoints) {
      // An inverted atom has at d the density its parent has at -d. For the populations this means
      // a factor (-1)^l: orders 1 and 3 change sign, while 0, 2 and 4 stay.
      const double want = at(p, {-d[0], -d[1], -d[2]});
      EXPECT_NEAR(at(k, d), want, 1e-12 * want);
      EXPECT_NEAR(local(k, d), want, 1e-10 * want) << k;  // local-frame populations agree
    }
  EXPECT_NE(listing().find(" Symmetry-generated atoms list"), std::string::npos);
}

// A disordered or mixed site: two atoms share one position. Each keeps its
// image there; only a second image of the same atom is a repeat.
TEST_F(Instructions, ApplyKeepsImagesOfAtomsSharingASite) {
  const int inv = inversion(m);
  ASSERT_GT(inv, 0);
  // Puts H(2) on the site of H(1). A search for repeats by position alone would now drop the
  // second image and leave 4 atoms instead of 5.
  m.fractionalxyz.xf(3) = m.fractionalxyz.xf(2);
  m.fractionalxyz.yf(3) = m.fractionalxyz.yf(2);
  m.fractionalxyz.zf(3) = m.fractionalxyz.zf(2);
  apply("APPLY SYMM " + std::to_string(inv) + " TRANS 1 1 1 H(1) H(2)");
  ASSERT_EQ(m.atoms.natoms, 5);
  EXPECT_EQ(m.vqaply1.isj(4, 1), 2);
  EXPECT_EQ(m.vqaply1.isj(5, 1), 3);
  // The same operator and translation for H(2) again: this image exists already, so the count
  // stays at 5.
  apply("APPLY SYMM " + std::to_string(inv) + " TRANS 1 1 1 H(2)");
  EXPECT_EQ(m.atoms.natoms, 5);
}

TEST_F(Instructions, ApplyGeneralRotationsProperAndImproper) {
  // A fourfold axis along z and a diagonal mirror: not diagonal, so the
  // populations go through the rotated frames.
  vq::SymOp four{}, mirror{};
  four.rot = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  mirror.rot = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
  m.vqsymm.ops.push_back(four);
  m.vqsymm.ops.push_back(mirror);
  // Operators are numbered from 1 and both were added at the end. If the list held 4 before, it
  // now has 6 entries, the fourfold axis is number 5 and the mirror number 6.
  const int n4 = int(m.vqsymm.ops.size()) - 1, nm = n4 + 1;
  apply("APPLY SYMM " + std::to_string(n4) + " TRANS 0 0 0 ALL");
  apply("APPLY SYMM " + std::to_string(nm) + " TRANS 0 0 1 ALL");
  // The count is 3 + 2 + 3: two images from the first call and three from the second.
  ASSERT_EQ(m.atoms.natoms, 8);  // O(1) sits on the fourfold axis: no image there
  for (int k = 4; k <= 8; ++k) {
    const int p = m.vqaply1.isj(k, 1);
    // The second column of isj holds the number of the operator, which tells the images of the two
    // calls apart.
    const bool is4 = m.vqaply1.isj(k, 2) == n4;
    // The fourfold operator takes (x, y, z) to (-y, x, z), so its inverse takes d to (d1, -d0,
    // d2): (0.3, -0.2, 0.25) goes back to (-0.2, -0.3, 0.25), and rotating that gives the first
    // point again. The mirror swaps x and y and is its own inverse.
    for (const auto& d : kPoints) {
      // Parent's density at R^-1 d.
      const std::array<double, 3> back = is4 ? std::array<double, 3>{d[1], -d[0], d[2]}
                                             : std::array<double, 3>{d[1], d[0], d[2]};
      // (The rotation functions take a zero half-angle sine as 1e-10.)
      const double want = at(p, back);
      EXPECT_NEAR(at(k, d), want, 1e-8 * want) << k;
      EXPECT_NEAR(local(k, d), want, 1e-8 * want) << k;
    }
  }
}

TEST_F(Instructions, ApplyMovesTheDummyAtomsAndTheirReferences) {
  // Dummy atoms sit directly behind the real ones. Two new images take the places 4 and 5, so the
  // dummy atom moves from 4 to 6 and each axis reference to 4 has to become 6.
  ASSERT_EQ(m.xfvq.ndum, 1);
  const std::array<double, 3> dummy{m.atoms.xa(4), m.atoms.ya(4), m.atoms.za(4)};
  ASSERT_EQ(m.localaxes.yaxis(2, 2), 4);  // H(1) refers to the dummy atom
  std::array<double, 3> before{};
  // Taken before any reference is changed, as the values that the frames have to reproduce after
  // APPLY.
  for (int i = 1; i <= 3; ++i) before[std::size_t(i - 1)] = at(i, kPoints[1]);
  m.localaxes.xaxis(3) = -4;  // a left-handed mark naming the dummy atom
  apply("APPLY SYMM 1 TRANS 1 0 0 O(1) H(1)");
  ASSERT_EQ(m.atoms.natoms, 5);
  EXPECT_EQ(m.localaxes.yaxis(2, 2), 6);
  // The sign carries a meaning of its own, so only the magnitude is renumbered: -4 becomes -6.
  EXPECT_EQ(m.localaxes.xaxis(3), -6);
  EXPECT_EQ(m.localaxes.yaxis(5, 2), 6);  // the image of H(1) follows too
  EXPECT_EQ((std::array<double, 3>{m.atoms.xa(6), m.atoms.ya(6), m.atoms.za(6)}), dummy);
  // Place 4 now holds the image of the oxygen, moved by one cell edge of 10 along x.
  EXPECT_DOUBLE_EQ(m.atoms.xa(4), m.atoms.xa(1) + 10.0);
  // Frames computed after APPLY see the dummy atom where it was.
  m.localaxes.xaxis(3) = -1;
  // Clears the marks of frames already computed, so that local() has to build them from the
  // renumbered references instead of using stored ones.
  m.axbuf.dset.fill(0);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(local(i, kPoints[1]), before[std::size_t(i - 1)], 1e-10) << i;
  // A pure translation copies the populations.
  for (int l = 0; l <= 4; ++l)
    for (int mm = -l; mm <= l; ++mm) EXPECT_EQ(m.multipoles.pjlm(4, l, mm), m.multipoles.pjlm(1, l, mm));
  // The model holds 10 atoms and dummy atoms.
  EXPECT_THROW(
      {
        for (int k = 0; k < 3; ++k) apply("APPLY SYMM 1 TRANS 0 " + std::to_string(k + 1) + " 0 ALL");
      },
      vq::Stop);
}

TEST_F(Instructions, ApplyTakesSphericalAtomsWhoseFramesAreUndefined) {
  // H(2)'s frame names two atoms at one site (a mixed site): no frame, yet a
  // spherical atom needs none.
  const int h = 3;
  // With lmax 0 only the spherical term is left, and that has no direction.
  m.multipoles.lmax(h) = 0;
  // The y axis now names the same atom twice, the one that also defines x, so the two directions
  // span no plane and no frame can be built. APPLY must not ask for one here.
  m.localaxes.yaxis(h, 1) = m.localaxes.xaxis(h);
  m.localaxes.yaxis(h, 2) = m.localaxes.xaxis(h);
  const int inv = inversion(m);
  ASSERT_GT(inv, 0);
  apply("APPLY SYMM " + std::to_string(inv) + " TRANS 0 0 0 H(2)");
  ASSERT_EQ(m.atoms.natoms, 4);
  // The monopole is the same in any frame, so the local value equals the global one without a
  // rotation.
  EXPECT_EQ(m.plocal.pilm(4, 0, 0), m.multipoles.pjlm(h, 0, 0));
  for (const auto& d : kPoints) EXPECT_DOUBLE_EQ(at(4, d), at(h, {-d[0], -d[1], -d[2]}));
}

TEST_F(Instructions, OriginChoices) {
  // The option is the place of the word in this list counted from 0: GEOM 0, MASS 1, CHARGE 2,
  // UCELL 3.
  const std::array<std::string, 4> names{"GEOM", "MASS", "CHARGE", "UCELL"};
  line("ORIGIN *UCELL");
  do_origin(m, names);
  EXPECT_EQ(m.origin.option, 3);
  EXPECT_EQ(m.origin.x, 0.0);
  line("ORIGIN GEOM");  // unstarred: unchanged
  do_origin(m, names);
  EXPECT_EQ(m.origin.option, 3);
  line("ORIGIN *GEOM");
  do_origin(m, names);
  // The plain mean is over the three real atoms; the dummy atom does not count.
  EXPECT_NEAR(m.origin.x, (m.atoms.xa(1) + m.atoms.xa(2) + m.atoms.xa(3)) / 3, 1e-14);
  line("ORIGIN *CHARGE");
  do_origin(m, names);
  // The weights are the nuclear charges 8, 1 and 1, which add up to 10.
  EXPECT_NEAR(m.origin.y, (8 * m.atoms.ya(1) + m.atoms.ya(2) + m.atoms.ya(3)) / 10, 1e-14);
  // An option outside the list is not an error in do_origin: it writes a warning and goes over to
  // 1, the centre of mass.
  m.origin.option = 7;
  line("ORIGIN");
  do_origin(m, names);
  EXPECT_EQ(m.origin.option, 1);
  EXPECT_GT(m.atoms.amass(1), 15.0);
  EXPECT_NEAR(m.origin.x,
              (m.atoms.amass(1) * m.atoms.xa(1) + m.atoms.amass(2) * m.atoms.xa(2) + m.atoms.amass(3) * m.atoms.xa(3)) /
                  (m.atoms.amass(1) + m.atoms.amass(2) + m.atoms.amass(3)),
              1e-12);
  m.origin.option = 0;
  // With no active atom there is nothing to take a mean over, so the calculation stops instead of
  // dividing by zero.
  m.atoms.jmask.fill(0);
  EXPECT_THROW(getorigin(m, 0, 0), vq::Stop);
  m.origin.option = 9;
  EXPECT_THROW(getorigin(m, 2, 0), vq::Stop);
  const std::string out = listing();
  EXPECT_NE(out.find(" Origin of the coordinate system : ORIGIN OF THE UNIT CELL"), std::string::npos);
  EXPECT_NE(out.find(" Coordinates of origin =      0.00000     0.00000     0.00000 Ang."), std::string::npos);
  EXPECT_NE(out.find(" *** WARNING: Unrecognized ORIGIN option ! \n              Switching to default option : "
                     "CENTER OF MASS"),
            std::string::npos);
}

TEST_F(Instructions, OmitNumbersAndRanges) {
  // A negative number ends a range that begins at the number before it. Here the end, 2, lies
  // below the start, 3, so the range is empty and only the 3 itself counts.
  line("OMIT 3 -2");  // only atom 3
  do_omit(m);
  EXPECT_EQ((std::array<int, 3>{m.atoms.jmask(1), m.atoms.jmask(2), m.atoms.jmask(3)}), (std::array<int, 3>{1, 1, 0}));
  // OMIT adds to what is already left out: atom 3 stays off from the instruction before, and the
  // listing names 1, 2 and 3.
  line("OMIT 1 -2");
  do_omit(m);
  EXPECT_EQ(m.atoms.jmask(2), 0);
  // A range end needs a start. There is none at the beginning of the line, nor after another range
  // end as in the next case.
  line("OMIT -4");
  EXPECT_THROW(do_omit(m), vq::Stop);
  line("OMIT 1 -2 -3");
  EXPECT_THROW(do_omit(m), vq::Stop);
  // The model has three real atoms. Place 4 holds the dummy atom, which cannot be omitted by its
  // number.
  line("OMIT 4");
  EXPECT_THROW(do_omit(m), vq::Error);
  const std::string out = listing();
  EXPECT_NE(out.find(" Atoms to be omitted from calculations ( total =      2 ) : \n         1       2       3"),
            std::string::npos);
}

TEST_F(Instructions, ExportSwitchesAndMolecules) {
  // The numbers are lmax = 4, then 2 molecules, then their atom counts 1 and 2, which together
  // cover the three atoms. They are stored even though no switch is starred.
  line("EXPORT 4 2 1 2");
  do_export(m, 0);
  EXPECT_EQ(m.export_.lmax, 4);
  EXPECT_EQ(m.molecules.imol, 2);
  EXPECT_EQ(listing().find("EXPORT"), std::string::npos);  // no switch: nothing written
  vq::OpenOptions o;
  ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
  line("EXPORT *ORIENT 4 2 1 2");
  do_export(m, 0);
  EXPECT_EQ(m.export_.orient, 1);
  EXPECT_EQ(m.molecules.nmol(2), 2);
  // With 0 molecules the whole model is taken as a single one, so imol becomes 1 and its atom
  // count 3.
  line("EXPORT *MIN16 6 0");
  do_export(m, 0);
  EXPECT_EQ(m.export_.orient, 1);  // never cleared
  EXPECT_EQ(m.export_.min16, 1);
  EXPECT_EQ(m.molecules.imol, 1);
  EXPECT_EQ(m.molecules.nmol(1), 3);
  const std::string out = listing();
  EXPECT_NE(out.find(" EXPORT option will be applied to any command that calculates atomic moments,\n"
                     "   i.e. MULTMOM, STOCKMOM and RUREDA : \n"
                     "   Export spherical tensor atomic moments (a.u.) to ORIENT input file orient.inp\n"
                     "   truncate expansion at lmax =    4\n   number of molecules =    2\n"
                     "     number of atoms in molecule    1 =    1\n     number of atoms in molecule    2 =    2"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("to  MIN16 input file  min16.inp"), std::string::npos);
}

}  // namespace

namespace {

// The uncertainty of the density counts a population once for its atom and
// once for each image, the image's share taken through its operator.
TEST_F(Instructions, UncertaintyFollowsPopulationsIntoRotatedImages) {
  const std::array<double, 3> pt{0.35, 0.6, 0.15};
  // Builds a complete model whose H(1) population is shifted by dp. The shift has to come before
  // APPLY, so that the image inherits it; changed afterwards, it would act on the parent alone and
  // the derivative would lack the share of the image.
  auto density = [&](double dp) {
    Model w;
    load_water(w);
    w.plocal.pilm(2, 1, 0) += dp;  // P10 of H(1)
    fixlr(w, w.io);
    vq::SymOp four{};
    four.rot = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    w.vqsymm.ops.push_back(four);
    vq::common().ff.line = "APPLY SYMM " + std::to_string(w.vqsymm.ops.size()) + " TRANS 0 0 0 H(1)";
    vq::freefm(vq::common().ff);
    testing::internal::CaptureStdout();
    do_apply(w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(w.atoms.natoms, 4);
    return w;
  };
  // This local m hides the model of the fixture; the rest of the test works on the one built here.
  Model m = density(0.0);
  const double h = 1e-4;
  Model a = density(h), b = density(-h);
  // Central difference: the change of the total density between +h and -h, divided by 2h = 2e-4,
  // is its derivative with respect to the population, parent and image together.
  const double d = (rhoxyz(a, pt[0], pt[1], pt[2], 3) - rhoxyz(b, pt[0], pt[1], pt[2], 3)) / (2 * h);
  // The number of parameters is set before the allocation, which takes its size from it. With one
  // parameter of variance 1 the uncertainty is sqrt(d x 1 x d) = |d|, so sigma can be compared
  // directly with the numerical derivative.
  m.varcov.nparms = 1;
  m.varcov.allocatevarcov();
  m.varcov.itype(1) = 39;
  m.varcov.iatom(1) = 2;
  m.varcov.mmu(1, 1) = 1.0f;
  EXPECT_NEAR(*sigma(m, pt[0], pt[1], pt[2], 26), std::abs(d), 1e-6 * std::abs(d));
  // An image left out of the model (OMIT) takes its share out with it.
  for (Model* w : {&m, &a, &b}) w->atoms.jmask(4) = 0;
  const double d0 = (rhoxyz(a, pt[0], pt[1], pt[2], 3) - rhoxyz(b, pt[0], pt[1], pt[2], 3)) / (2 * h);
  // The image has to contribute more than one percent here; otherwise the last check would pass
  // whether or not its share was removed.
  EXPECT_GT(std::abs(d - d0), 1e-2 * std::abs(d));
  EXPECT_NEAR(*sigma(m, pt[0], pt[1], pt[2], 26), std::abs(d0), 1e-6 * std::abs(d0));
}

}  // namespace

namespace {

TEST_F(InTempDir, OmitRangesOverManyAtoms) {
  Model m;
  std::vector<std::array<double, 3>> pos;
  for (int i = 0; i < 11; ++i) pos.push_back({double(i), 0, 0});
  hydrogens(m, pos);
  // 3 stands alone and 7 -10 is a range with both ends included, so 1 + 4 = 5 atoms are left out.
  vq::common().ff.line = "OMIT 3 7 -10";
  vq::freefm(vq::common().ff);
  do_omit(m);
  std::vector<int> off;
  for (int i = 1; i <= 11; ++i)
    if (m.atoms.jmask(i) == 0) off.push_back(i);
  EXPECT_EQ(off, (std::vector<int>{3, 7, 8, 9, 10}));
  EXPECT_NE(listing().find("( total =      5 ) : \n         3       7       8       9      10\n"), std::string::npos);
}

}  // namespace
