// The scenes of tracevis and srcvis on the thpp fixtures, rendered by
// POV-Ray (Debian's povray): each parses and renders.  Skipped where the
// renderer is not installed.
#include "common/process.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;

class SceneRender : public UtilDir {
protected:
  void SetUp() override {
    UtilDir::SetUp();
    povray_ = vq::find_program("povray").value_or("");
    if (povray_.empty()) GTEST_SKIP() << "povray is not installed";
  }
  // Renders a scene at 320 x 240 without display: exit status 0, no parse
  // error, a PNG file.
  void render(const std::string& scene) {
    const std::string png = scene + ".png";
    const vq::ProcessStatus st =
        vq::run_process(povray_, {"-D", "+I" + scene, "+O" + png, "+W320", "+H240"}, {"", scene + ".log"});
    const std::string log = get(scene + ".log");
    EXPECT_EQ(st.status, 0) << scene << "\n" << log;
    EXPECT_FALSE(contains(log, "Parse Error")) << scene << "\n" << log;
    EXPECT_EQ(get(png).substr(0, 4), "\x89PNG") << scene;
  }
  std::string povray_;
};

TEST_F(SceneRender, BasinAndSourceScenes) {
  fixture("C1_vqbas.rays");
  put("tracevis.ini", "runpovray=no\nlabelatoms=yes\nx_rotation=-60\n");
  // Bond critical points added to the ray file, so that every part of the
  // scene is drawn.
  // Labels that end a string or a comment early unless escaped.
  std::string rays = get("C1_vqbas.rays");
  rays.replace(rays.find("C(2)    "), 8, "C\"2)/*\\");
  put("C1_vqbas.rays", rays + "bcp   1.37717600 6.28400900 -0.50862700\n");
  auto r = run("tracevis", {"C1_vqbas.rays", "c1.pov"});
  ASSERT_EQ(r.status, 0) << r.out;
  render("c1.pov");

  fixture("vq_eval.out");
  std::string listing = get("vq_eval.out");
  for (std::size_t at = listing.find("C(1)"); at != std::string::npos; at = listing.find("C(1)", at)) listing.replace(at, 4, "C(*/");
  put("vq_eval.out", listing);
  r = run("srcvis");
  ASSERT_EQ(r.status, 0) << r.out;
  render("srcvis.pov");
}

}  // namespace
