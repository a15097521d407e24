// Critical points of the negative Laplacian L = -Lap(rho) (TLAP) on
// hydrogen atoms, whose density e^(-2r)/pi gives L = 4 rho (1/r - 1) in
// closed form: its radial critical points lie on the sphere
// 2 r^2 - 2 r - 1 = 0, r = (1 + sqrt 3)/2 bohr.
#include "topology_support.hpp"

#include "topology/accessors.hpp"
#include "topology/cpsteps.hpp"
#include "topology/laplacian.hpp"

namespace {

using namespace topotest;
using namespace vq::topology;

double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

class Laplacian : public TopoDir {};

TEST_F(Laplacian, SearchStepsReachTheShellOfOneAtom) {
  hydrogens({}, {{0.5, 0.5, 0.5}}, "");
  Vqbas v;
  start(v);
  v.dergr = 4;
  const Vec3 c{5.0 / kA0, 5.0 / kA0, 5.0 / kA0};
  const double shell = (1 + std::sqrt(3.0)) / 2;
  for (const Vec3& dir : {Vec3{1, 0, 0}, Vec3{0.6, 0, 0.8}, Vec3{0.48, -0.6, 0.64}}) {
    Vec3 p{c[0] + 1.1 * dir[0], c[1] + 1.1 * dir[1], c[2] + 1.1 * dir[2]};
    int found = 0;
    testing::internal::CaptureStdout();
    veclap(v, p, found, 40, 1, 3, 0.1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, 1) << out;
    EXPECT_NEAR(dist(p, c), shell, 1e-6);
  }
}

}  // namespace

