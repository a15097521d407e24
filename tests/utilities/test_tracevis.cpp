// tracevis: settings, element radii, the basin scene of the thpp C(1) ray
// file, small ray files (mesh, cut-off, units, no header, limits) and the
// renderer started from an argument vector.
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "../common/env_guard.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "utilities/elements.hpp"
#include "utilities/tracevis.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;
using vq::util::TraceSettings;

TEST(TraceSettings, Keys) {
  TraceSettings s;
  for (const char* l : {"AtomColor= Red", "labelatoms=only", "runpovray=no", "bondtol=-0.1", "bondtol=0.35",
                        "ZOOMFACTOR=2", "showintersections=YES", "minimumbond=0"}) {
    vq::util::apply_setting(l, s);
  }
  EXPECT_EQ(s.atomcolor, " Red");        // as typed after the '='
  EXPECT_TRUE(s.labelatoms);             // "only" holds a y
  EXPECT_FALSE(s.runpovray);
  EXPECT_EQ(s.bondtol, 0.35f);
  EXPECT_EQ(s.zoomfactor, 2.0f);
  EXPECT_TRUE(s.showintersections);
  EXPECT_EQ(s.minimumbond, 0.0f);

  // A number that does not read, or one no scene can use, is refused with
  // the setting named; the value stays as it was.
  for (const char* l : {"rcutoff=abc", "cp_radius=nan", "pointradius=-1", "atomradius=0", "zoomfactor=0",
                        "textscale=-2", "minimumbond=-0.5", "x_rotation=1e39", "bondtol=", "atomcolor=",
                        "cp_texture=   ", " bondcolor=Green", "maximumbond 2.0", "runpovray =no", "runpovry=no"}) {
    TraceSettings t;
    try {
      vq::util::apply_setting(l, t);
      ADD_FAILURE() << l << " accepted";
    } catch (const vq::Error& e) {
      const std::string m = e.what();
      EXPECT_TRUE(m.starts_with(vq::trimmed(l)) || m.starts_with("\"" + vq::trimmed(l) + "\": no setting")) << m;
    }
    EXPECT_EQ(t.cp_radius, 0.1f);
    EXPECT_EQ(t.rcutoff, 3.0f);
  }
}

TEST(Elements, LookupAndRadii) {
  using vq::util::RadiusTable;
  const auto basin = [](const char* n) { return vq::util::element(n, RadiusTable::basin); };
  EXPECT_EQ(basin("C").index, 6);
  EXPECT_EQ(basin("  cl").index, 17);
  EXPECT_EQ(basin("J").index, 53);        // J reads as iodine
  EXPECT_EQ(basin("D").index, 1);         // deuterium
  EXPECT_FLOAT_EQ(basin("D").radius, 0.32f);
  EXPECT_EQ(basin("Q").index, 6);         // dummy carbon
  EXPECT_EQ(basin("C1").index, 0);
  EXPECT_EQ(basin("Xx").index, 0);
  EXPECT_FLOAT_EQ(basin("B").radius, 0.82f);
  EXPECT_FLOAT_EQ(vq::util::element("B", RadiusTable::source).radius, 0.88f);
  EXPECT_FLOAT_EQ(basin("Ne").radius, 1.50f);
  EXPECT_FLOAT_EQ(vq::util::element("Ne", RadiusTable::source).radius, 0.0f);
  EXPECT_EQ(vq::util::element_symbol(105), "Ha");

  EXPECT_FLOAT_EQ(vq::util::assign_rad("C1"), 0.77f);
  EXPECT_FLOAT_EQ(vq::util::assign_rad("C(2)"), 0.77f);
  EXPECT_FLOAT_EQ(vq::util::assign_rad("CL1"), 0.99f);
  EXPECT_FLOAT_EQ(vq::util::assign_rad("CA"), 1.97f);  // read as calcium
  EXPECT_FLOAT_EQ(vq::util::assign_rad("X1"), 0.7f);
}

// The symbols are the elements of atomic numbers 1 to 103 (gemmi's names,
// tests/utilities/element_symbols.txt).
TEST(Elements, SymbolsAreTheAtomicNumbers) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/utilities/element_symbols.txt");
  int z = 0;
  for (std::string sym; in >> sym;) {
    ++z;
    EXPECT_EQ(vq::trimmed(vq::util::element_symbol(z)), sym) << z;
  }
  EXPECT_EQ(z, 103);
}

class TraceVis : public UtilDir {
protected:
  static void settings(const std::string& text) { put("tracevis.ini", text); }

  // Ray file of a grid of ntheta x nphi rays: header and the rays' lines.
  static std::string rays(int ntheta, int nphi, const std::function<double(int, int)>& length) {
    std::string s = " Serial number of ATOM/NNA =     1\n Ray lengths in atomic units\n";
    s += vq::ff::format("(' I, theta(i), J, phi(j), raylength(i,j)  : ntheta=',i4,' nphi=',i4)", ntheta, nphi) + "\n";
    for (int i = 1; i <= ntheta; ++i)
      for (int j = 1; j <= nphi; ++j)
        s += vq::ff::format("(1x,i6,1x,f18.10,1x,i6,1x,f18.10,2x,f18.10)", i, 0.3 + 0.5 * (i - 1), j, 0.7 * (j - 1),
                            length(i, j)) +
             "\n";
    return s;
  }
  static std::string atom(double x, double y, double z, const std::string& label) {
    return vq::ff::format("('atom',4x,4f15.8,2x,a8,i4)", x, y, z, 0.0, vq::padded(label, 8), 1) + "\n";
  }
  static std::string scene(const std::string& name = "vq_ias.pov") { return get(name); }
};

// The basin of C(1) in thpp (tests/fixtures/utilities/make_rays.py): every
// ray end a sphere, two triangles per quadrangle of the ray grid, the atoms
// moved to C(1), bonds by covalent radii, and the camera distance from the
// widest point.
TEST_F(TraceVis, ThppBasin) {
  fixture("C1_vqbas.rays");
  settings("runpovray=no\n");
  const auto r = run("tracevis", {"C1_vqbas.rays"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Pov-Ray settings read from : tracevis.ini")) << r.out;
  EXPECT_TRUE(contains(r.out, " Number of points read  =    648\n Number of theta planes =     18\n"
                              " Number of phi planes   =     36\n Number of atoms read   =     10\n"))
      << r.out;
  const std::string pov = scene();
  EXPECT_EQ(count(pov, "triangle  {"), 2 * 36 * 17);
  EXPECT_EQ(count(pov, "sphere  { < 0.0, 0.0, 0.0 >, Point_Radius }"), 648);
  EXPECT_EQ(count(pov, "sphere  { < 0.0, 0.0, 0.0 >, Atom_Radius }"), 10);
  EXPECT_FALSE(contains(pov, "CP_"));
  EXPECT_FALSE(contains(pov, "Text_"));

  // The independent reading: atoms (Angstrom) and the widest ray end.
  std::vector<std::pair<std::string, std::array<double, 3>>> atoms;
  double rmax = 0.0;
  std::istringstream in(get("C1_vqbas.rays"));
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    if (l.starts_with("atom")) {
      std::string w, label;
      std::array<double, 3> x{};
      double d = 0;
      s >> w >> x[0] >> x[1] >> x[2] >> d >> label;
      atoms.push_back({label, x});
    } else {
      int i = 0, j = 0;
      double theta = 0, phi = 0, len = 0;
      if (s >> i >> theta >> j >> phi >> len) {
        const double rr = std::min(len, 3.0) * 0.529177;
        rmax = std::max({rmax, std::abs(rr * std::sin(theta) * std::cos(phi)), std::abs(rr * std::sin(theta) * std::sin(phi))});
      }
    }
  }
  ASSERT_EQ(atoms.size(), 10u);
  EXPECT_TRUE(contains(pov, vq::ff::format("('#declare ',a15,'  = ',f7.3,';')", "View_Distance", rmax / 0.13))) << rmax;
  const std::map<char, double> radius{{'C', 0.77}, {'N', 0.70}, {'F', 0.64}};
  int bonds = 0;
  for (std::size_t m = 0; m < atoms.size(); ++m) {
    for (std::size_t n = m + 1; n < atoms.size(); ++n) {
      const auto& a = atoms[m].second;
      const auto& b = atoms[n].second;
      const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      if (d >= 0.8 && d <= radius.at(atoms[m].first[0]) + radius.at(atoms[n].first[0]) + 0.2) {
        ++bonds;
        const auto& o = atoms[0].second;
        const std::array<double, 3> am{a[0] - o[0], a[1] - o[1], a[2] - o[2]};
        const std::array<double, 3> bn{b[0] - o[0], b[1] - o[1], b[2] - o[2]};
        EXPECT_TRUE(contains(pov, vq::ff::format("(5x,'cylinder {< ',f10.4,',',f10.4,',',f10.4,' >'/15x,'< ',f10.4,',',f10.4,',',f10.4,' > Bond_Radius')",
                                                 am, bn)))
            << atoms[m].first << " " << atoms[n].first;
      }
    }
  }
  EXPECT_GE(bonds, 3);
  EXPECT_EQ(count(pov, "cylinder {"), bonds);
}

// A 3 x 4 grid: 16 triangles, the last phi plane joined to the first; a
// ray beyond the cut-off ends on it; the header comment and the closing.
TEST_F(TraceVis, MeshCutOffAndLayout) {
  settings("runpovray=no\nx_rotation=90\nz_translation=-1.5\n");
  put("rays.dat", rays(3, 4, [](int i, int j) { return i == 1 && j == 4 ? 4.0 : 1.0 + 0.1 * i + 0.01 * j; }) +
                      " \ngeometry    angstrom\n" + atom(1, 1, 1, "C(1)") + atom(1, 1, 1.75, "C(2)") +
                      atom(1, 1, 2.5, "O1"));
  const auto r = run("tracevis");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string pov = scene();
  EXPECT_EQ(count(pov, "triangle  {"), 16);
  // Point (1, 4), cut at 3 bohr, and the corners of the first triangle
  // that closes the phi circle: P(1, 4), P(1, 1), P(2, 1).
  const auto point = [](int i, int j, double len) {
    const float th = float(0.3 + 0.5 * (i - 1)), ph = float(0.7 * (j - 1));
    const float r = float(len) * 0.529177f;
    return std::array<float, 3>{r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)};
  };
  const auto corner = [](const std::array<float, 3>& p) {
    return vq::ff::format("(10x,'<',f10.6,' , ',f10.6,' , ',f10.6)", p);
  };
  const std::string closing = corner(point(1, 4, 3.0)) + ">,\n" + corner(point(1, 1, 1.11)) + ">,\n" +
                              corner(point(2, 1, 1.21)) + ">\n";
  EXPECT_TRUE(contains(pov, closing)) << closing;
  // 0.75 Angstrom is below the shortest bond; O1 is oxygen.
  EXPECT_EQ(count(pov, "cylinder {"), 1);
  EXPECT_TRUE(contains(pov, "               <     0.0000,    0.0000,    1.5000 > Bond_Radius"));
  const auto l = lines_of(pov);
  EXPECT_EQ(l[2], "               T R A C E V I S (Version 1.01)");
  EXPECT_EQ(l[8], " Input file    : rays.dat" + std::string(247, ' '));
  EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()),
            (std::vector<std::string>{"  rotate    <    90.0000,    0.0000,    0.0000 >",
                                      "  translate <     0.0000,    0.0000,   -1.5000 >", "}"}));
}

// Settings that switch parts of the scene; units of the atom lines; bond
// critical points; a camera distance too wide for its field.
TEST_F(TraceVis, SwitchesUnitsAndCriticalPoints) {
  settings("runpovray=no\nshowintersections=no\nlabelatoms=y\nzoomfactor=1000\ntextcolor= Red \n");
  put("rays.dat", rays(2, 2, [](int, int) { return 2.0; }) + "\ngeometry\n" + atom(0, 0, 0, "N(1)") +
                      atom(0, 0, 2.0, "H(1)") + "bcp 0.0 0.0 1.0\n");
  const auto r = run("tracevis");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string pov = scene();
  EXPECT_FALSE(contains(pov, "Point_"));
  const char* decl = "('#declare ',a15,'  = ',f7.3,';')";
  EXPECT_TRUE(contains(pov, vq::ff::format("('#declare ',a15,'  = ',a,';')", "Text_Colour", " Red") + "\n" +
                                vq::ff::format(decl, "Text_Width", 0.1) + "\n" + vq::ff::format(decl, "Text_Scale", 0.2) +
                                "\n" + vq::ff::format(decl, "Atom_Radius", 0.15)))
      << pov;
  EXPECT_TRUE(contains(pov, "#declare CP_Texture       = texture {\n                            pigment {color Red }"));
  EXPECT_TRUE(contains(pov, vq::ff::format(decl, "CP_Radius", 0.1)));
  // Atom lines without "angstrom" are in bohr.
  EXPECT_TRUE(contains(pov, "translate <     0.0000,    0.0000,    1.0584 >")) << pov;
  EXPECT_TRUE(contains(pov, "translate <     0.0000,    0.0000,    0.5292 >")) << pov;
  EXPECT_TRUE(contains(pov, "/* Label for atom H(1)     */\n  object { text { ttf \"timrom.ttf\" \"H(1)    \" Text_Width , 0")) << pov;
  // A label as the scene language reads it back: a quote and a backslash
  // escaped in the string, a comment's opening or end broken in the comment.
  put("rays.dat", rays(2, 2, [](int, int) { return 2.0; }) + "\ngeometry\n" + atom(0, 0, 0, "N\"1)\\*/") +
                      atom(0, 0, 2.0, "H/*1"));
  ASSERT_EQ(run("tracevis").status, 0);
  const std::string quoted = scene();
  EXPECT_TRUE(contains(quoted, "/* Label for atom N\"1)\\* /  */\n  object { text { ttf \"timrom.ttf\" \"N\\\"1)\\\\*/ \""))
      << quoted;
  EXPECT_TRUE(contains(quoted, "/* Label for atom H/ *1     */\n  object { text { ttf \"timrom.ttf\" \"H/*1    \""));

  // 2 bohr rays: |x| up to 1.058 sin(0.8); View_Distance over 1000.
  const std::string vd = pov.substr(pov.find("View_Distance  ="), 40);
  EXPECT_EQ(vd.find('*'), std::string::npos) << vd;
  const float rmax = 2.0f * 0.529177f * std::sin(0.8f);
  EXPECT_NEAR(std::stod(vd.substr(16)), rmax / 0.13f * 1000.0f, 0.01);
}

// Ray files without a header, with too many rays, from the properties
// program, missing, or without a ray that reads.
TEST_F(TraceVis, HeaderlessAndRefusedFiles) {
  settings("runpovray=no\n");
  put("rays.dat", "basin of N(1)\n 1 0.5 1 0.0 1.0\n 1 0.5 2 1.0 1.0\n bad line\n 2 1.0 1 0.0 1.0\n 2 1.0 2 1.0 1.0\n\n" +
                      atom(0, 0, 0, "N(1)"));
  auto r = run("tracevis");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Number of points read  =      4\n Number of theta planes =      2\n"
                              " Number of phi planes   =      2\n Number of atoms read   =      0"))
      << r.out;
  EXPECT_EQ(count(scene(), "triangle  {"), 4);

  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {" I, theta(i), J, phi(j), raylength(i,j)  : ntheta= 100 nphi= 401\n", " Too many grid points: 40100 rays, at most 40000"},
      {"rays of atom 1\n ray lengths in angstrom as a function of xo, yo, zo\n", " TRACEVIS cannot process RAYS.DAT from RUREDA"},
      {"title\n 1 0.5 1 0.0 1.0\n 3 1.0 3 0.0 1.0\n", "The last ray of rays.dat is on theta plane 3 and phi plane 3, but only 2 rays were read"},
      {"title\nno ray\n", "No surface points in rays.dat: no scene written"},
  };
  for (const Case& c : cases) {
    fs::remove("vq_ias.pov");
    put("rays.dat", c.file);
    r = run("tracevis");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(fs::exists("vq_ias.pov"));
  }
  r = run("tracevis", {"none.rays"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " Cannot open : none.rays")) << r.out;
}

// The renderer is started from an argument vector, in the background: a
// scene name with blanks and a semicolon reaches it as one argument.
TEST_F(TraceVis, RendererStartedFromArgumentVector) {
  fs::create_directory("bin");
  put("bin/povray", "#!/bin/sh\nPATH=/usr/bin:/bin\nsleep 0.2\nprintf '%s\\n' \"$@\" > args.tmp\nmv args.tmp args.txt\n");
  fs::permissions("bin/povray", fs::perms::owner_all);
  const vqtest::EnvGuard path("PATH", (dir_ / "bin").c_str());
  put("rays.dat", rays(2, 2, [](int, int) { return 1.0; }));
  auto r = run("tracevis", {"rays.dat", "my scene;1.pov"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists("my scene;1.pov"));
  for (int i = 0; i < 100 && !fs::exists("args.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get("args.txt"), "my scene;1.pov\n+w800\n+h600\n+p\n+d\n+a0.3\n");

  // Asked not to, or unable to: no renderer, the scene all the same.
  fs::remove("args.txt");
  settings("runpovray=no\n");
  r = run("tracevis");
  ASSERT_EQ(r.status, 0) << r.out;
  fs::remove("tracevis.ini");
  fs::remove("bin/povray");
  r = run("tracevis");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Cannot start the renderer povray: cannot start: No such file or directory")) << r.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists("args.txt"));
}

// Damaged variants of the thpp ray file of C(1) (18 x 36 rays, then the
// atoms) and of the settings: each stops with status 1 and a message naming
// the file and the line, and the scene of the run before it stays as it
// was.
TEST_F(TraceVis, DamagedInputsKeepTheOlderScene) {
  using vqtest::replaced;
  const std::string rays = fixture_text("C1_vqbas.rays");
  const auto l = lines_of(rays);
  // The file with line n (1-based) replaced by the text, or left out.
  const auto with_line = [&](std::size_t n, const std::optional<std::string>& text) {
    std::string out;
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i + 1 != n) out += l[i] + "\n";
      else if (text) out += *text + "\n";
    }
    return out;
  };
  const auto first_lines = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += l[i] + "\n";
    return out;
  };
  const std::size_t c2 = 655;  // the atom line of C(2)
  ASSERT_TRUE(contains(l[c2 - 1], "C(2)")) << l[c2 - 1];
  const std::string ray10 = l[9];
  const vqtest::ProgramRun p("tracevis", {}, {{"rays.dat", rays}, {"tracevis.ini", "runpovray=no\n"}}, {}, {});
  vqtest::expect_refused(
      p,
      {
          {"300 of the 648 rays", {{"rays.dat", first_lines(3 + 300)}}, {},
           {" rays.dat ends after 300 of the 648 rays its header announces (ntheta= 18 nphi= 36)"}},
          {"a negative number of theta planes", {{"rays.dat", replaced(rays, "ntheta=  18", "ntheta= -18")}}, {},
           {" rays.dat, line 3: ntheta= is not followed by a number of planes above 0"}},
          {"no number of phi planes", {{"rays.dat", replaced(rays, "nphi=  36", "nphi=  xx")}}, {},
           {" rays.dat, line 3: nphi= is not followed by a number of planes above 0"}},
          {"a header without nphi=", {{"rays.dat", replaced(rays, "nphi=  36", "")}}, {},
           {" rays.dat: the header gives ntheta= but no nphi="}},
          {"a header that contradicts the ray columns",
           {{"rays.dat", replaced(rays, "ntheta=  18 nphi=  36", "ntheta=  36 nphi=  18")}}, {},
           {" rays.dat, line 22: the ray of theta plane 1 and phi plane 19 stands where the header (ntheta= 36 nphi= 18)"
            " puts the one of theta plane 2 and phi plane 1"}},
          {"more rays than the header says", {{"rays.dat", replaced(rays, "ntheta=  18", "ntheta=  17")}}, {},
           {" rays.dat, line 616: a ray after the 612 rays (ntheta= 17 nphi= 36) of the header"}},
          {"a ray whose length is no number",
           {{"rays.dat", with_line(10, ray10.substr(0, ray10.rfind(' ') + 1) + "NaN")}}, {},
           {" rays.dat, line 10: the ray's length has no finite value"}},
          {"a ray of negative length", {{"rays.dat", with_line(10, replaced(ray10, "   1.69", "  -1.69"))}}, {},
           {" rays.dat, line 10: the ray's length -1.69"}},
          {"a line that is no ray", {{"rays.dat", with_line(10, "      1       0.0872664626")}}, {},
           {" rays.dat, line 10: no ray (theta plane, theta, phi plane, phi, length) in: 1       0.0872664626"}},
          {"an atom position that is no number", {{"rays.dat", with_line(c2, replaced(l[c2 - 1], "5.88171550", "       NaN"))}},
           {}, {" rays.dat, line 655: the atom's position has no finite value"}},
          {"an atom line cut short", {{"rays.dat", with_line(c2, l[c2 - 1].substr(0, 60))}}, {},
           {" rays.dat, line 655: the atom line has no label (columns 71 to 78): it is cut short"}},
          {"an atom line cut in its coordinates", {{"rays.dat", with_line(c2, l[c2 - 1].substr(0, 30))}}, {},
           {" rays.dat, line 655: the atom line gives no z (columns 39 to 53)"}},
          {"a bond critical point that is no number", {{"rays.dat", rays + "bcp 0.5 NaN 0.5\n"}}, {},
           {" rays.dat, line 664: the critical point's position has no finite value"}},
          {"rays without a header out of order",
           {{"rays.dat", "title\n 1 0.5 1 0.0 1.0\n 1 0.5 2 1.0 1.0\n 2 1.0 2 1.0 1.0\n 2 1.0 1 0.0 1.0\n"}}, {},
           {" rays.dat, line 3: the ray of theta plane 1 and phi plane 2 stands where the last ray (on theta plane 2 "
            "and phi plane 1) puts the one of theta plane 2 and phi plane 1"}},
          {"rays without a header, one of them no number", {{"rays.dat", "title\n 1 0.5 1 0.0 1.0\n 1 0.5 2 1.0 NaN\n"}},
           {}, {" rays.dat, line 3: the ray's length has no finite value"}},
          {"binary bytes", {{"rays.dat", vqtest::binary(3000)}}, {}, {"No surface points in rays.dat"}},
          {"a negative radius", {{"tracevis.ini", "runpovray=no\npointradius=-1\n"}}, {},
           {" tracevis.ini, line 2: pointradius=-1: the value must be above 0"}},
          // Passed over, the setting would keep its default: the renderer would start.
          {"a blank before the '='", {{"tracevis.ini", "runpovray =no\n"}}, {},
           {" tracevis.ini, line 1: \"runpovray =no\": no setting of that name"}},
          {"a setting that does not read", {{"tracevis.ini", "runpovray=no\n# cut-off\nrcutoff=3,0.5\nbondtol=abc\n"}}, {},
           {" tracevis.ini, line 4: bondtol=abc: no finite number after the '='"}},
          {"a zoom beyond the range of the camera distance", {{"tracevis.ini", "runpovray=no\nzoomfactor=3e38\n"}}, {},
           {" The camera distance (the basin's extent ", " x zoomfactor= 3e+38 of tracevis.ini) has no finite value"}},
      });
}

// More atoms or critical points than the scene holds: a note names the
// line, the first ones are drawn, and the scene holds only numbers that
// read back.
TEST_F(TraceVis, MoreAtomsThanTheSceneHolds) {
  settings("runpovray=no\nzoomfactor=1e30\n");
  std::string extra;
  for (int k = 0; k < 95; ++k) extra += atom(20.0 + k, 0, 0, "H" + std::to_string(k));
  for (int k = 0; k < 21; ++k) extra += "bcp 0.5 0.5 " + std::to_string(k) + "\n";
  put("rays.dat", fixture_text("C1_vqbas.rays") + extra);
  const auto r = run("tracevis");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " rays.dat, line 754: more than 100 atoms: the atoms from here on are left out")) << r.out;
  EXPECT_TRUE(contains(r.out, " rays.dat, line 779: more than 20 bond critical points")) << r.out;
  EXPECT_TRUE(contains(r.out, " Number of atoms read   =    100\n Number of bcp's read   =     20")) << r.out;
  EXPECT_EQ(vqtest::unreadable_value(scene()), "");
}

}  // namespace
