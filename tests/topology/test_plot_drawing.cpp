// The drawing side of the plane-map plots: the HP-GL and EPS primitives,
// the contour levels and the contour tracer (on Gaussians, whose level
// curves are circles of known radius).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "../common/text_lines.hpp"
#include "common/error.hpp"
#include "common/units.hpp"
#include "topology/contour.hpp"
#include "topology/plotprim.hpp"

namespace {

using vq::topology::Plotter;

struct Point {
  double x, y;
};
using Polyline = std::vector<Point>;

class Drawing : public vqtest::ScratchDir {
protected:
  Plotter p;

  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_EQ(vq::units().open(p.unit, "t.hpg", vq::OpenOptions{}), 0);
    vq::topology::psinit(p, 98, "t.ps", 0.0, 10.0, 0.0, 10.0, 10.0, 10.0);
    ASSERT_EQ(p.ps.error, 0);
  }

  // Closes both files; the HP-GL records.
  std::vector<std::string> finish() {
    vq::topology::psclose(p);
    vq::units().close(p.unit);
    return vqtest::lines(get("t.hpg"));
  }

  // The pen movements of HP-GL records: PU starts a line, PD extends it.
  static std::vector<Polyline> polylines(const std::vector<std::string>& hpgl) {
    std::vector<Polyline> out;
    for (const std::string& r : hpgl) {
      if (r.size() < 3 || (r.rfind("PU", 0) != 0 && r.rfind("PD", 0) != 0)) continue;
      Point q{};
      char comma = 0;
      std::istringstream(r.substr(2)) >> q.x >> comma >> q.y;
      if (r[1] == 'U') out.push_back({q});
      else if (!out.empty()) out.back().push_back(q);
    }
    return out;
  }
};

TEST_F(Drawing, PenWidthsColoursAndLabels) {
  vq::topology::pthick(p, 0.1);
  vq::topology::pthick(p, 2.0);
  vq::topology::newpen(p, 2);
  vq::topology::newpen(p, 10);  // no colour 10: the page keeps blue
  EXPECT_EQ(p.ps.line, (vq::topology::kPenColours[1]));
  const std::string text(90, 'x');
  vq::topology::letter(p, 90, 0.27, 0.2052, 90.0, 1.0, 2.0, text);
  const auto hpgl = finish();
  const auto ps = get("t.ps");
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "PW  0.100;"), hpgl.end());
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "PW  2.000;"), hpgl.end());
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "SP   10;"), hpgl.end());
  EXPECT_NE(ps.find("      5.00 sl"), std::string::npos);
  EXPECT_NE(ps.find("     30.00 sl"), std::string::npos);
  EXPECT_NE(ps.find(" 0.000 0.000 1.000 sc"), std::string::npos);
  // The label: 76 characters in HP-GL, the whole text on the page, turned.
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "LB " + std::string(76, 'x') + "\3;"), hpgl.end());
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "DI  0.000000,  1.000000;"), hpgl.end());
  EXPECT_NE(ps.find("(" + text + ") show"), std::string::npos);
  EXPECT_NE(ps.find("  90 rotate"), std::string::npos);
}

TEST_F(Drawing, PlotterAreaOfTheWindow) {
  // 10.2 x 7.9 cm on A4: whole centimetres 11 x 8, a square area of 8 cm.
  double fx = 0, fy = 0;
  vq::topology::ocarea(p, 0.0, 10.2, 0.0, 7.9, 2, fx, fy);
  // Taller than wide on A3: the plotter turns the paper first.
  vq::topology::ocarea(p, 0.0, 3.5, 0.0, 12.0, 1, fx, fy);
  const auto hpgl = finish();
  ASSERT_GE(hpgl.size(), 3u);
  EXPECT_EQ(hpgl[0], "IP  1000   500  4200  3700;SC      0.      8.      0.      8.;");
  EXPECT_EQ(hpgl[1], "RO90;IP;");
  EXPECT_EQ(hpgl[2], "IP  1750   750  6550  5550;SC      0.     12.      0.     12.;");
  EXPECT_NEAR(fx, 0.0025 / (4.0 / 4800.0), 1e-6);
}

TEST_F(Drawing, PenThicknessOfFiveStops) {
  testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    vq::topology::pthick(p, 5.0);
  } catch (const vq::Stop& s) {
    stopped = s.status == 1;
  }
  EXPECT_TRUE(stopped);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("STOP: DECREASE PEN THICKNESS"), std::string::npos);
}

TEST_F(Drawing, PageWithoutFileLeavesThePlotterFile) {
  Plotter q;
  q.unit = 97;
  ASSERT_EQ(vq::units().open(q.unit, "only.hpg", vq::OpenOptions{}), 0);
  vq::topology::psinit(q, 96, "missing/dir/only.ps", 0.0, 5.0, 0.0, 5.0, 5.0, 5.0);
  EXPECT_NE(q.ps.error, 0);
  vq::topology::plot(q, 1.0, 1.0, 3);
  vq::topology::plot(q, 2.0, 1.0, 2);
  vq::topology::psclose(q);
  vq::units().close(q.unit);
  EXPECT_EQ(vqtest::lines(get("only.hpg")), (std::vector<std::string>{"PU 1.000, 1.000;", "PD 2.000, 1.000;"}));
}

// The level tables follow the 2-4-8 ladder of each decade.
TEST(ContourLevels, TablesOfThePlotTypes) {
  std::vector<double> ladder;  // 0.0002 ... 8
  for (int e = -4; e <= 0; ++e)
    for (const double m : {2.0, 4.0, 8.0}) ladder.push_back(m * std::pow(10.0, e));
  auto as_float = [](const std::vector<double>& v) {
    std::vector<float> f;
    for (const double x : v) f.push_back(float(x));
    return f;
  };
  std::vector<double> positive(ladder.begin() + 3, ladder.end()), signed_levels, difference{0.0}, shifted{0.0}, unit;
  positive.push_back(20.0);
  for (auto it = ladder.begin() + 3; it != ladder.end(); ++it) {
    signed_levels.push_back(-*it);
    signed_levels.push_back(*it);
  }
  for (const double x : ladder) {
    difference.push_back(x);
    difference.push_back(-x);
  }
  for (int k = 1; k <= 9; ++k) {
    shifted.push_back(-0.05 * k);
    shifted.push_back(0.05 * k);
  }
  shifted.push_back(-0.5);
  for (int k = 20; k >= 0; --k) unit.push_back(0.05 * k);
  for (int k = 20; k >= 1; --k) unit.push_back(-0.05 * k);
  const struct {
    int code;
    std::vector<double> levels;
    int twofile;
  } cases[] = {{1, positive, 0},   {3, positive, 0},   {6, positive, 0},   {12, positive, 0},    {2, signed_levels, 0},
               {5, signed_levels, 0}, {7, signed_levels, 0}, {13, signed_levels, 0}, {4, shifted, 0},
               {11, unit, 1},      {8, difference, 0}, {9, difference, 1}, {10, difference, 1}, {14, {}, 0}};
  for (const auto& c : cases) {
    int twofile = -1;
    EXPECT_EQ(vq::topology::setcont(c.code, twofile), as_float(c.levels)) << c.code;
    EXPECT_EQ(twofile, c.twofile) << c.code;
  }
}

// A Gaussian of height 1 and width sigma centred in a w x h cm grid of n x m
// nodes, minus `offset`.
std::vector<double> gaussian(int n, int m, double w, double h, double cx, double cy, double sigma, double offset) {
  std::vector<double> g;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = i * w / (n - 1), y = j * h / (m - 1);
      g.push_back(std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma)) - offset);
    }
  return g;
}

TEST_F(Drawing, GaussianContoursAreCirclesOfTheLevelRadius) {
  // 8 x 6 cm, nodes 0.05 cm apart, the peak off the nodes.
  std::vector<double> g = gaussian(161, 121, 8.0, 6.0, 4.013, 2.987, 1.1, 0.0);
  const std::vector<float> levels{0.1f, 0.3f, 0.6f, 0.9f};
  vq::topology::contour(p, g, 161, 121, 8.0, 6.0, levels);
  const auto lines = polylines(finish());
  ASSERT_EQ(lines.size(), levels.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double r = 1.1 * std::sqrt(-2.0 * std::log(double(levels[k])));
    const Polyline& l = lines[k];
    ASSERT_GT(l.size(), 20u);
    double turn = 0.0;
    for (std::size_t q = 0; q < l.size(); ++q) {
      EXPECT_NEAR(std::hypot(l[q].x - 4.013, l[q].y - 2.987), r, 2e-3) << k;
      if (q > 0)
        turn += std::remainder(std::atan2(l[q].y - 2.987, l[q].x - 4.013) - std::atan2(l[q - 1].y - 2.987, l[q - 1].x - 4.013),
                               2 * M_PI);
    }
    // Closed: drawn back to its first point, once around the centre.
    EXPECT_DOUBLE_EQ(l.front().x, l.back().x);
    EXPECT_DOUBLE_EQ(l.front().y, l.back().y);
    EXPECT_NEAR(std::abs(turn), 2 * M_PI, 1e-9);
  }
}

TEST_F(Drawing, OpenLineThroughNodesOnTheLevel) {
  // f = y - x on 4 x 4 cm: the level 2 enters at the top and leaves at the
  // left edge, and is not closed.  It passes through nodes that hold the
  // level exactly; they are moved off it and the line still runs through.
  std::vector<double> g;
  for (int j = 0; j <= 40; ++j)
    for (int i = 0; i <= 40; ++i) g.push_back((j - i) * 0.1);
  vq::topology::contour(p, g, 41, 41, 4.0, 4.0, {2.0f});
  const auto lines = polylines(finish());
  ASSERT_EQ(lines.size(), 1u);
  const Polyline& l = lines[0];
  EXPECT_NEAR(l.front().y, 4.0, 1e-9);
  EXPECT_NEAR(l.front().x, 2.0, 1e-3);
  EXPECT_NEAR(l.back().x, 0.0, 1e-9);
  EXPECT_NEAR(l.back().y, 2.0, 1e-3);
  for (const Point& q : l) EXPECT_NEAR(q.y - q.x, 2.0, 2e-3);
}

TEST_F(Drawing, NegativeLevelsAreDashed) {
  // The level -0.3 of (Gaussian - 0.5): a circle where the Gaussian is 0.2,
  // in 0.1 cm dashes and gaps, pen 2.
  std::vector<double> g = gaussian(161, 121, 8.0, 6.0, 4.0, 3.0, 1.0, 0.5);
  vq::topology::contour(p, g, 161, 121, 8.0, 6.0, {-0.3f});
  const auto hpgl = finish();
  const auto pieces = polylines(hpgl);
  const double r = std::sqrt(-2.0 * std::log(0.2));
  double drawn = 0.0;
  int full = 0;
  for (const Polyline& l : pieces) {
    double length = 0.0;
    for (std::size_t q = 1; q < l.size(); ++q) length += std::hypot(l[q].x - l[q - 1].x, l[q].y - l[q - 1].y);
    EXPECT_LE(length, 0.1 + 2e-3);
    full += length > 0.1 - 2e-3 ? 1 : 0;
    drawn += length;
  }
  // Dashes and gaps alternate over the whole circumference.
  const double circumference = 2 * M_PI * r;
  EXPECT_NEAR(drawn, circumference / 2, 0.12);
  EXPECT_GE(full, int(circumference / 0.2) - 2);
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "SP    2;"), hpgl.end());
  EXPECT_NE(get("t.ps").find(" 0.000 0.000 1.000 sc"), std::string::npos);
}

TEST_F(Drawing, NoLevelsDrawNothing) {
  std::vector<double> g = gaussian(11, 11, 1.0, 1.0, 0.5, 0.5, 0.2, 0.0);
  vq::topology::contour(p, g, 11, 11, 1.0, 1.0, {});
  EXPECT_TRUE(polylines(finish()).empty());
}

}  // namespace
