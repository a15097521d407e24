// Gradient paths: the Cash-Karp and Bulirsch-Stoer steppers on a field
// whose paths are circles, paths of one atom (radial) and of three (RK and
// BS alike), the path follower and the integrator settings; the PostScript
// driver; TRAJPLT on the H3 triangle with its PostScript and CGM files.
#include "topo_support.hpp"

#include <filesystem>
#include <fstream>

#include "common/error.hpp"
#include "common/freefm.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/topo/ode.hpp"
#include "properties/topo/psdriv.hpp"
#include "properties/topo/trajplt.hpp"

namespace {

using namespace topotest;
using vq::topo::Vec3;

// ------------------------------------------------------------ steppers --

// The tableau of the integrator is the one sympy finds to meet the order
// conditions (make_cashkarp_reference.py).
TEST(CashKarp, TableauMeetsTheOrderConditions) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/topo/cashkarp_reference.txt");
  const auto& ck = vq::topo::kCashKarp;
  int entries = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') {
      if (l.find("conditions met") != std::string::npos) {
        EXPECT_NE(l.find("17 of 17"), std::string::npos) << l;
      }
      continue;
    }
    std::istringstream s(l);
    std::string kind, frac;
    int i = 0, j = 0;
    s >> kind >> i;
    if (kind == "a") s >> j;
    s >> frac;
    const auto slash = frac.find('/');
    const double v = slash == std::string::npos ? std::stod(frac)
                                                : std::stod(frac.substr(0, slash)) / std::stod(frac.substr(slash + 1));
    const auto iu = std::size_t(i - 1);
    const double have = kind == "c"    ? ck.a[iu]
                        : kind == "a"  ? ck.b[iu][std::size_t(j - 1)]
                        : kind == "b5" ? ck.c5[iu]
                                       : ck.c4[iu];
    EXPECT_DOUBLE_EQ(have, v) << l;
    ++entries;
  }
  EXPECT_EQ(entries, 6 + 15 + 12);
}

// The unit field (-y, x, 0)/r, followed with sigma = -1: circles about the
// z axis, an arc s from (1, 0, 0) ends at (cos s, sin s, 0).
Vec3 tangent(const Vec3& p) {
  const double r = std::hypot(p[0], p[1]);
  return {-p[1] / r, p[0] / r, 0.0};
}
double off_circle(const Vec3& p, double s) { return std::hypot(p[0] - std::cos(s), p[1] - std::sin(s)) + std::abs(p[2]); }

TEST(Steppers, CashKarpOrderOnACircle) {
  // Local error O(h^6) of the fifth-order result, estimate O(h^5).
  std::array<double, 2> err{}, est{};
  for (int k = 0; k < 2; ++k) {
    const double h = 0.1 / (1 << k);
    Vec3 p{}, e{};
    vq::topo::rkck(tangent, -1.0, {1, 0, 0}, {0, 1, 0}, h, p, e);
    err[std::size_t(k)] = off_circle(p, h);
    est[std::size_t(k)] = std::hypot(e[0], e[1]);
  }
  EXPECT_NEAR(std::log2(err[0] / err[1]), 6.0, 0.3);
  EXPECT_NEAR(std::log2(est[0] / est[1]), 5.0, 0.3);
  // sigma = +1 runs the other way round.
  Vec3 p{}, e{};
  vq::topo::rkck(tangent, 1.0, {1, 0, 0}, {0, 1, 0}, 0.1, p, e);
  EXPECT_LT(off_circle(p, -0.1), 1e-8);
}

// Adaptive steps of both integrators along a whole turn and a half: the
// point stays on the circle at the arc length the steps add up to.
TEST(Steppers, AdaptiveStepsFollowTheCircle) {
  for (int integrator : {0, 1}) {
    vq::topo::BsState bs;
    Vec3 p{1, 0, 0};
    double s = 0.0, h = 0.01, next = 0.0, worst = 0.0;
    int steps = 0;
    while (s < 3 * 3.141592653589793) {
      const Vec3 g = tangent(p);
      const auto r = integrator == 0 ? vq::topo::rkqs(tangent, -1.0, 1e-9, p, g, 1.0, h)
                                     : vq::topo::bsstep(bs, tangent, -1.0, 1e-9, p, g, 1.0, h, next);
      s += r.done;
      next = r.next;
      h = std::min(r.next, 0.5);
      worst = std::max(worst, off_circle(p, s));
      ++steps;
    }
    EXPECT_LT(worst, 1e-7) << integrator;
    EXPECT_GT(steps, 18) << integrator;  // no step above 0.5
    if (integrator == 1) {
      EXPECT_EQ(bs.eps, 1e-9);
      EXPECT_FALSE(bs.first);
      EXPECT_GE(bs.kmax, 2);
      EXPECT_LE(bs.kmax, 8);
    }
  }
}

// The Bulirsch-Stoer tables: built for a new accuracy (which restarts the
// order control), kept for the same one.
TEST(Steppers, BulirschStoerTablesFollowTheAccuracy) {
  vq::topo::BsState bs;
  Vec3 p{1, 0, 0};
  auto r = vq::topo::bsstep(bs, tangent, -1.0, 1e-6, p, tangent(p), 1.0, 0.1, 0.1);
  EXPECT_EQ(bs.eps, 1e-6);
  const auto a = bs.a;
  EXPECT_EQ(a[1], 3.0);
  EXPECT_EQ(a[9], 91.0);
  const double alf = bs.alf[1][2];
  r = vq::topo::bsstep(bs, tangent, -1.0, 1e-6, p, tangent(p), 1.0, r.next, r.next);
  EXPECT_EQ(bs.alf[1][2], alf);
  vq::topo::bsstep(bs, tangent, -1.0, 1e-10, p, tangent(p), 1.0, r.next, r.next);
  EXPECT_EQ(bs.eps, 1e-10);
  EXPECT_NE(bs.alf[1][2], alf);
}

// ---------------------------------------------------- paths of a model --

class Paths : public EvalDir {
protected:
  void SetUp() override {
    EvalDir::SetUp();
    setup("h3", "");
    load(ev);
    vq::props::install_electrostatics(ev.model);
  }
  Vec3 atom(int a) const { return {ev.model.atoms.xa(a), ev.model.atoms.ya(a), ev.model.atoms.za(a)}; }
  vq::props::Eval ev;
  vq::topo::OdeState ode;
};

// One atom alone: every uphill step stays on the line to the nucleus, and
// the path's length is the distance.
TEST_F(Paths, OneAtomRunsRadially) {
  auto& m = ev.model;
  m.atoms.jmask(2) = m.atoms.jmask(3) = 0;
  const Vec3 h1 = atom(1), p0{h1[0] + 0.6, h1[1] + 0.3, h1[2] - 0.2};
  const double d0 = std::sqrt(0.49);
  for (int integrator : {0, 1}) {
    m.odesolv.integrator = integrator;
    ode.iznak = -1;
    Vec3 p = p0;
    double h = 0.01, next = 0.0, off = 0.0, d = 0.0;
    int atom = 0, steps = 0;
    while (atom == 0 && steps < 200) {
      double v = 0, len = 0;
      Vec3 g{};
      vq::topo::calcgrad(ev, 3, p, v, g, len);
      vq::topo::odestep(ev, ode, 3, p, g, len, h, next, atom, d, "unknown");
      const Vec3 r{p[0] - h1[0], p[1] - h1[1], p[2] - h1[2]};
      const Vec3 c{r[1] * -0.2 - r[2] * 0.3, r[2] * 0.6 - r[0] * -0.2, r[0] * 0.3 - r[1] * 0.6};
      off = std::max(off, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / d0);
      h = next;
      ++steps;
    }
    EXPECT_EQ(atom, 1) << integrator;
    EXPECT_LT(off, 1e-9) << integrator;
    double length = 0.0;
    EXPECT_EQ(vq::topo::pathint(ev, ode, p0, 3, length), 1);
    EXPECT_NEAR(length, d0, 1e-6) << integrator;
  }
}

// Three atoms: a path that bends on its way up to H(1) is the same for
// both integrators (its arc length, the sum of the steps and the last
// distance to the nucleus; the sum of the chords that pathint adds up
// depends on the steps taken).
TEST_F(Paths, RungeKuttaAndBulirschStoerAgree) {
  std::array<double, 2> arc{};
  std::array<int, 2> steps{};
  for (int integrator : {0, 1}) {
    ev.model.odesolv.integrator = integrator;
    ode.iznak = -1;
    Vec3 p{0.02, 0.05, 0.3};
    double h = 0.01, next = 0.0, d = 0.0, s = 0.0;
    int atom = 0;
    while (atom == 0 && steps[std::size_t(integrator)] < 100) {
      double v = 0, len = 0;
      Vec3 g{};
      vq::topo::calcgrad(ev, 3, p, v, g, len);
      s += vq::topo::odestep(ev, ode, 3, p, g, len, h, next, atom, d, "unknown");
      h = next;
      ++steps[std::size_t(integrator)];
    }
    EXPECT_EQ(atom, 1) << integrator;
    arc[std::size_t(integrator)] = s + d;
  }
  const Vec3 h1 = atom(1);
  const double straight = std::sqrt(0.02 * 0.02 + (0.05 - h1[1]) * (0.05 - h1[1]) + 0.09);
  EXPECT_GT(arc[0], straight + 0.02);  // it bends
  EXPECT_NEAR(arc[0], arc[1], 1e-4);
  EXPECT_LT(steps[1], steps[0]);  // with longer steps
}

// The path follower: zero gradient (beyond the cut-off radius), a beta
// sphere, a nucleus, and a path that goes on (downhill in the potential).
TEST_F(Paths, TracetrajEnds) {
  auto& m = ev.model;
  m.betaspheres.allocatebetaspheres(m.atoms.natoms);
  m.betaspheres.betas(1) = 0.3;
  m.propcent = 2;
  int n = -1;
  ode.iznak = -1;
  EXPECT_EQ(vq::topo::tracetraj(ev, ode, {20, 20, 20}, 3, n, {}), 0);
  EXPECT_EQ(n, 0);
  const Vec3 h1 = atom(1);
  const std::array<int, 1> list{1};
  EXPECT_EQ(vq::topo::tracetraj(ev, ode, {h1[0] + 0.5, h1[1] + 0.3, h1[2]}, 3, n, list), 1);
  EXPECT_GT(n, 0);
  EXPECT_EQ(vq::topo::tracetraj(ev, ode, {h1[0] + 0.5, h1[1] + 0.3, h1[2]}, 3, n, {}), 1);
  m.odesolv.integrator = 2;
  EXPECT_THROW(vq::topo::tracetraj(ev, ode, {1.5, 0, 0.5}, 3, n, {}), vq::Stop);
  double v = 0, len = 0;
  Vec3 g{};
  EXPECT_THROW(vq::topo::calcgrad(ev, 8, {0, 0, 0}, v, g, len), vq::Stop);

  // Down the potential of the charged iron atom, away from everything.
  vq::units().close_all();
  vq::common().oc = {};
  vq::props::Eval fe;
  setup("h2fe", "");
  load(fe);
  vq::props::install_electrostatics(fe.model);
  fe.model.propcent = 2;
  ode.iznak = 1;
  for (int integrator : {0, 1}) {
    fe.model.odesolv.integrator = integrator;
    EXPECT_EQ(vq::topo::tracetraj(fe, ode, {5.5, 5.2, 5.0}, 35, n, {}), -2) << integrator;
    EXPECT_EQ(n, 201);
  }
}

// INTEGR and ODESOLVE: starred words choose, the last wins; numbers set
// the accuracy and the first step; the listing in Angstrom or bohr.
TEST_F(Paths, IntegratorSettings) {
  auto& m = ev.model;
  struct Case {
    const char* line;
    bool au;
    const char* listed;
  };
  const Case cases[] = {
      {"INTEGR *BS *RK5 1e-6", false,
       " ODE Integrator = Runge-Kutta (5th order)\n Required accuracy of integration =     1.000000E-06\n"
       " Initial stepsize to be attempted =     0.01000000   Ang."},
      {"ODESOLVE *BS RK 2e-4 0.05", false,
       " ODE Integrator = Bulirsch-Stoer\n Required accuracy of integration =     2.000000E-04\n"
       " Initial stepsize to be attempted =     0.05000000   Ang."},
      {"INTEGRATOR RK BS", true,
       " ODE Integrator = Bulirsch-Stoer\n Required accuracy of integration =     2.000000E-04\n"
       " Initial stepsize to be attempted =     0.09448630   a.u."},
  };
  for (const Case& c : cases) {
    vq::common().ff.line = c.line;
    vq::freefm();
    vq::common().au.au_eval = c.au ? 1 : 0;
    vq::topo::do_integrator(m);
  }
  vq::common().au.au_eval = 0;
  vq::units().close(8);
  for (const Case& c : cases) EXPECT_TRUE(has(std::string("\n") + c.listed + "\n")) << c.line;
  m.odesolv.integrator = 3;
  EXPECT_THROW(vq::topo::prtintegrator(m, 6), vq::Stop);
}

// ---------------------------------------------------- PostScript driver --

class Ps : public vqtest::ScratchDir {};

TEST_F(Ps, PageAndDrawing) {
  vq::topo::PsDriver ps;
  vq::topo::psinit(ps, 41, {0, 10}, {0, 5}, "plot  ");
  ASSERT_EQ(ps.error, 0);
  EXPECT_FLOAT_EQ(ps.scale, 0.775f);
  vq::topo::psdraw(ps, 1, 12.0, -3.0);  // writes nothing, widens the extent
  vq::topo::pssetlinestyle(ps, 2);
  vq::topo::pssetlinestyle(ps, 2);
  vq::topo::pssetlinestyle(ps, 1);
  vq::topo::pssetlinecolor(ps, 4);
  vq::topo::pssettextcolor(ps, 4);  // the line colour already: nothing
  vq::topo::pssettextcolor(ps, 2);
  vq::topo::pssetlinecolor(ps, 9);  // out of the table: ignored
  vq::topo::pssetlinewidth(ps, 0.0);
  vq::topo::psinitfont(ps, "Helvetica-Bold");
  vq::topo::psdraw(ps, 3, 1.0, 2.0);
  vq::topo::psdraw(ps, 2, 3.0, 4.0);
  vq::topo::psflushpath(ps);
  vq::topo::pstext(ps, 1.0, 1.0, "C(1)");
  vq::topo::pscircle(ps, 5.0, 2.5, 0.1);
  vq::topo::pscirclefill(ps, 5.0, 2.5, 0.1);
  vq::topo::psclose(ps);
  const auto l = lines_of(get("plot.ps"));
  ASSERT_GT(l.size(), 40u);
  EXPECT_EQ(l[0], "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_EQ(l[4], "%%BoundingBox:    17   17  577  298");
  EXPECT_EQ(l[17], " 0.100 0.100 scale");
  EXPECT_EQ(l[20], " newpath");
  EXPECT_EQ(l[21], "   178    178 m");  // X0 - 2 = 180 - 2
  EXPECT_EQ(l[22], "  5762    178 l");  // X1 + 2 = 5760 + 2
  const std::string body = get("plot.ps");
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), std::ptrdiff_t(l.size()));
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = body.find(s); at != std::string::npos; at = body.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[  39] 1 setdash\n"), 1u);  // nint(5 * 0.775 / 0.1)
  EXPECT_EQ(count("[] 0 setdash\n"), 1u);      // psclose asks for solid again: no line
  EXPECT_EQ(count(" 0.000 0.000 1.000 sc\n"), 1u);
  EXPECT_EQ(count(" 1.000 0.000 0.000 sc\n"), 1u);
  EXPECT_EQ(count("      5.00 sl\n"), 1u);
  EXPECT_EQ(count("/Helvetica-Bold findfont\n   116 scalefont setfont\n"), 1u);
  EXPECT_EQ(count("gsave newpath\n   738   1296 m\n  1854   2412 l\ns grestore\n"), 1u);
  EXPECT_EQ(count("   738    738 m\n(C\\(1\\)) show\n"), 1u);
  EXPECT_EQ(count("gsave newpath\n  2970  1575    56 0 360 arc closepath gsave clip\n"), 1u);
  EXPECT_EQ(count("showpage\n% Plot Extrema (user units)    0.000   -3.000   12.000    5.000\n%%PageTrailer\n"
                  "%%Trailer\n%%EOF\n"),
            1u);

  // A file that cannot be opened: nothing written, every call a no-op.
  std::filesystem::create_directory("dir.ps");
  vq::topo::PsDriver bad;
  vq::topo::psinit(bad, 41, {0, 10}, {0, 5}, "dir/x");
  EXPECT_EQ(bad.error, 1);
  EXPECT_NE(bad.open_error, 0);
  vq::topo::psdraw(bad, 3, 1, 1);
  vq::topo::psclose(bad);
  EXPECT_FALSE(vq::units().is_open(41));
}

// ---------------------------------------------------------- TRAJPLT --

// The section of make_ps_reference.py.
const char* const kH3Plot =
    "PROPERTY *RHO\nTRAJPLT origin atom H(1)\nTRAJPLT xaxis atom H(2) -1.0 1.5\nTRAJPLT yaxis atom H(3) -0.5 1.5\n"
    "TRAJPLT params 0.1 0.05 0.08 0.3\nTRAJPLT *plot 4 *zcut 0.3\n";

TEST_F(Paths, TrajpltOnTheTriangle) {
  setup("h3", kH3Plot);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Processing TRAJPLT instructions..."), std::string::npos);
  EXPECT_NE(r.out.find(" atom H(1)      trajectory #   4"), std::string::npos);
  EXPECT_NE(r.out.find(" Bond Critical Point    1 connects atoms H(1) and H(3)"), std::string::npos);

  // Listing: the frame, the accepted atoms, three bond and one ring point.
  EXPECT_TRUE(has(" Origin = H(1)       X-point = H(2)       Y-point = H(3)    "));
  EXPECT_TRUE(has(" X-size, Y-size =      2.50000     2.00000"));
  EXPECT_TRUE(has("\n    1  H(1)           1.00000     0.50000     0.00000\n"));
  EXPECT_TRUE(has("\n    3  H(3)           1.50000     1.36603     0.00000\n"));
  EXPECT_TRUE(has(" Process ALL atoms"));
  int bonds = 0, rings = 0;
  for (const auto& l : grep("    (3,")) {
    bonds += l.find("(3,-1)") != std::string::npos;
    rings += l.find("(3,+1)") != std::string::npos;
  }
  EXPECT_EQ(bonds, 3);
  EXPECT_EQ(rings, 1);
  EXPECT_TRUE(has(" Trajectories have been written to PostScript file : rho_traj.ps"));
  EXPECT_TRUE(has("     ralcgm -d ps -oC < rho_traj.cgm > plot.ps"));

  // PostScript: the box of make_ps_reference.py, inside which Ghostscript
  // found the drawing.
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/properties/topo/ps_reference.txt");
  std::array<double, 4> declared{}, drawn{};
  for (std::string l; std::getline(ref, l);) {
    std::istringstream s(l);
    std::string k;
    s >> k;
    if (k == "DECLARED") s >> declared[0] >> declared[1] >> declared[2] >> declared[3];
    if (k == "DRAWN") s >> drawn[0] >> drawn[1] >> drawn[2] >> drawn[3];
  }
  EXPECT_GE(drawn[0], declared[0]);
  EXPECT_GE(drawn[1], declared[1]);
  EXPECT_LE(drawn[2], declared[2]);
  EXPECT_LE(drawn[3], declared[3]);
  const std::string ps = get("rho_traj.ps");
  EXPECT_NE(ps.find(vq::ff::format("('%%BoundingBox: ',4i5)", int(declared[0]), int(declared[1]), int(declared[2]),
                                   int(declared[3]))),
            std::string::npos);
  EXPECT_NE(ps.find("\nshowpage\n"), std::string::npos);
  EXPECT_EQ(ps.substr(ps.size() - 7), "\n%%EOF\n");

  // CGM: statements in order, the header and trailer pairs, four sections.
  const std::string cgm = get("rho_traj.cgm");
  const auto st = cgm_statements(cgm);
  ASSERT_GT(st.size(), 30u);
  EXPECT_EQ(st.front(), "BegMF");
  EXPECT_EQ(st.back(), "EndMF");
  auto index = [&](const char* w) {
    return std::size_t(std::find(st.begin(), st.end(), std::string(w)) - st.begin());
  };
  EXPECT_LT(index("BegMFDefaults"), index("EndMFDefaults"));
  EXPECT_LT(index("EndMFDefaults"), index("BegPic"));
  EXPECT_LT(index("BegPicBody"), index("ColrTable"));
  EXPECT_EQ(st[st.size() - 2], "EndPIC");
  const std::set<std::string> known{"BegMF", "MFVersion", "VDCType", "FontList", "BegMFDefaults", "vdcext",
                                    "EndMFDefaults", "BegPic", "ColrMode", "BackColr", "BegPicBody", "ColrTable",
                                    "LineType", "LineWidth", "LineColr", "Line", "EdgeVis", "IntStyle", "FillColr",
                                    "Circle", "EdgeWidth", "TextColr", "CharHeight", "CharExpan", "Text", "EndPIC",
                                    "EndMF"};
  for (const auto& w : st) EXPECT_EQ(known.count(w), 1u) << w;
  for (const char* s : {" % TRAJECTORIES OF ATOM H(1) %", " % SECTION BASINS AND/OR BOND PATHS %",
                        " % SECTION CRITICAL POINTS %", " % SECTION ATOMS  %"})
    EXPECT_NE(cgm.find(s), std::string::npos) << s;
  EXPECT_NE(cgm.find("              255 155   0;  %   8    orange  %"), std::string::npos);
  EXPECT_NE(cgm.find("\n %    CP    1 IS BETWEEN ATOMS H(1)     - H(3)     %\n"), std::string::npos);
  EXPECT_NE(cgm.find("   Text     1.1200,     0.6200 final \"H(1)\";"), std::string::npos);
  // Four paths from H(1) at (1, 0.5): up, right, down, left of it.
  std::vector<std::array<double, 2>> starts;
  for (const auto& l : lines_of(cgm))
    if (l.rfind("   Line (", 0) == 0 && l.find(';') == std::string::npos) {
      std::string t = l.substr(9);
      std::replace(t.begin(), t.end(), ',', ' ');
      const auto v = numbers(t);
      starts.push_back({v.at(0), v.at(1)});
    }
  ASSERT_GE(starts.size(), 4u);
  const double want[4][2] = {{1.0, 0.6}, {1.1, 0.5}, {1.0, 0.4}, {0.9, 0.5}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(starts[std::size_t(k)][0], want[k][0], 1e-5) << k;
    EXPECT_NEAR(starts[std::size_t(k)][1], want[k][1], 1e-5) << k;
  }
}

// A second plot from a stated origin starts from that origin again; atom
// labels are found whatever their case (Fe(1)); a CP grid spacing that is
// not positive is kept at its value; only RHO and ESP are plotted; a line
// the plots do not follow says so (MARK of older templates, a misspelt
// word), an unstarred PLOT draws nothing; frames without two directions
// stop.
TEST_F(Paths, TrajpltSettingsPersist) {
  setup("h2fe",
        "TRAJPLT origin 0 0 0\nTRAJPLT xaxis atom Fe(1) -0.5 1.5\nTRAJPLT yaxis 0 1 0 -0.5 1.0\n"
        "TRAJPLT  mark *atoms *labels *bonds *cps *basins *hbonds\nTRAJPLT parms 0.1\nTRAJPLT plot 2\n"
        "TRAJPLT params 0.1 0.05 0.08\nTRAJPLT *plot 2\nTRAJPLT *plot 2 plane\nPROPERTY *D2RHO\nTRAJPLT *plot 2\n");
  // A PostScript file that cannot be put in place is reported, not claimed.
  fs::create_directory("rho_traj.ps");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(grep(" * * * The PostScript file rho_traj.ps could not be written (error").size(), 2u);
  EXPECT_FALSE(has("Trajectories have been written to PostScript file"));
  EXPECT_TRUE(fs::exists("rho_traj.cgm"));
  EXPECT_NE(r.out.find(" TRAJPLT PARAMS: the CP grid spacing must be positive; kept at  0.3000"), std::string::npos);
  for (const char* note : {" TRAJPLT MARK is passed over: every plot marks the atoms with their labels, the critical"
                           " points, the bond paths and the traces of the interatomic surfaces",
                           " TRAJPLT parms is passed over: no TRAJPLT line of that name (ORIGIN, XAXIS, YAXIS, PARAMS,"
                           " *PLOT)"}) {
    EXPECT_NE(r.out.find(note), std::string::npos) << note;
    EXPECT_EQ(grep(note).size(), 1u) << note;
  }
  EXPECT_EQ(grep("is passed over").size(), 2u);
  EXPECT_NE(r.out.find(" TrajPlt :: Only RHO and ESP are supported !"), std::string::npos);
  const auto o = grep(" New origin = ");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0], o[1]);
  EXPECT_EQ(grep(" X-axis in global frame (Angs) : FE(1)    =     5.00000    5.00000    5.00000").size(), 2u);
  EXPECT_EQ(grep(" Force trajectories on the plane of the plot").size(), 1u);
  EXPECT_EQ(grep(" Do not force trajectories on the plane of the plot").size(), 1u);

  expect_fatal("h3", {{"TRAJPLT origin atom H(1)\nTRAJPLT xaxis atom H(1) 0 1\nTRAJPLT yaxis atom H(3) 0 1\n"
                       "TRAJPLT *plot 4\n",
                       " GetCoord :: X-vector is 0"},
                      {"TRAJPLT origin 0 0 0\nTRAJPLT xaxis 1 0 0 0 1\nTRAJPLT yaxis 2 0 0 0 1\nTRAJPLT *plot 4\n",
                       " GetCoord :: X- and Y-vectors are parallel"}});
}

}  // namespace
