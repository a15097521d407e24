// Contour levels and contour tracing.
#include "topology/contour.hpp"

#include <cmath>

namespace vq::topology {

namespace {

// Edge bits of a node: the level crosses the edge to the left, lower, right
// or upper neighbour; the low three bits count the crossings not yet drawn.
constexpr int kLeft = 8, kLower = 16, kRight = 32, kUpper = 64;
constexpr int kCount = 7;

// The levels of the plot types, as single-precision numbers.
const std::vector<float> kSigned = {-0.002f, 0.002f, -0.004f, 0.004f, -0.008f, 0.008f, -0.02f, 0.02f,
                                    -0.04f,  0.04f,  -0.08f,  0.08f,  -0.2f,   0.2f,   -0.4f,  0.4f,
                                    -0.8f,   0.8f,   -2.0f,   2.0f,   -4.0f,   4.0f,   -8.0f,  8.0f};
const std::vector<float> kShifted = {0.0f,   -0.05f, 0.05f, -0.1f,  0.1f, -0.15f, 0.15f, -0.2f, 0.2f, -0.25f,
                                     0.25f,  -0.3f,  0.3f,  -0.35f, 0.35f, -0.4f, 0.4f,  -0.45f, 0.45f, -0.5f};
const std::vector<float> kUnit = {1.0f,  0.95f,  0.9f,  0.85f,  0.8f,  0.75f,  0.7f,  0.65f,  0.6f,  0.55f,  0.5f,
                                  0.45f, 0.4f,   0.35f, 0.3f,   0.25f, 0.2f,   0.15f, 0.1f,   0.05f, 0.0f,   -1.0f,
                                  -0.95f, -0.9f, -0.85f, -0.8f, -0.75f, -0.7f, -0.65f, -0.6f, -0.55f, -0.5f, -0.45f,
                                  -0.4f, -0.35f, -0.3f, -0.25f, -0.2f, -0.15f, -0.1f, -0.05f};
const std::vector<float> kDifference = {0.0f,   0.0002f, -0.0002f, 0.0004f, -0.0004f, 0.0008f, -0.0008f, 0.002f,
                                        -0.002f, 0.004f, -0.004f,  0.008f,  -0.008f,  0.02f,   -0.02f,   0.04f,
                                        -0.04f, 0.08f,   -0.08f,   0.2f,    -0.2f,    0.4f,    -0.4f,    0.8f,
                                        -0.8f,  2.0f,    -2.0f,    4.0f,    -4.0f,    8.0f,    -8.0f};
const std::vector<float> kPositive = {0.002f, 0.004f, 0.008f, 0.02f, 0.04f, 0.08f, 0.2f,
                                      0.4f,   0.8f,   2.0f,   4.0f,  8.0f,  20.0f};

struct Grid {
  std::span<const double> f;
  int nx, ny;
  double at(int i, int j) const { return f[std::size_t(j - 1) * std::size_t(nx) + std::size_t(i - 1)]; }
};

struct Node {
  int i = 0, j = 0;
};

Node beyond(Node n, int bit) {
  switch (bit) {
    case kLeft: return {n.i - 1, n.j};
    case kRight: return {n.i + 1, n.j};
    case kLower: return {n.i, n.j - 1};
    default: return {n.i, n.j + 1};
  }
}

int reverse(int bit) { return bit == kLeft ? kRight : bit == kRight ? kLeft : bit == kLower ? kUpper : kLower; }
bool along_row(int bit) { return bit == kLeft || bit == kRight; }

// Pen movements of one contour, solid or in 0.1 cm dashes and gaps that
// start with a gap and run on around corners.
class Liner {
public:
  Liner(Plotter& p, bool dashed) : p_(p), dashed_(dashed) {}

  void start(double x, double y) {
    plot(p_, x, y, 3);
    x_ = x;
    y_ = y;
    done_ = 0.0f;
    drawing_ = false;
  }

  void to(double x, double y) {
    if (!dashed_) {
      plot(p_, x, y, 2);
      return;
    }
    newpen(p_, 2);
    const double length = std::hypot(x - x_, y - y_);
    double at = 0.0;
    while (length > 0.0 && length - at >= double(kDash - done_)) {
      at += double(kDash - done_);
      done_ = 0.0f;
      const double px = x_ + (x - x_) * at / length, py = y_ + (y - y_) * at / length;
      if (drawing_) {
        plot(p_, px, py, 2);
        psflushpath(p_);
      } else {
        plot(p_, px, py, 3);
      }
      drawing_ = !drawing_;
    }
    done_ += float(length - at);
    if (drawing_ && length > at) plot(p_, x, y, 2);
    x_ = x;
    y_ = y;
  }

private:
  static constexpr float kDash = 0.1f;
  Plotter& p_;
  bool dashed_;
  double x_ = 0.0, y_ = 0.0;
  float done_ = 0.0f;  // length of the current dash or gap drawn so far
  bool drawing_ = false;
};

}  // namespace

std::vector<float> setcont(int code, int& twofile) {
  twofile = code == 9 || code == 10 || code == 11 ? 1 : 0;
  switch (code) {
    case 2: case 5: case 7: case 13: return kSigned;
    case 4: return kShifted;
    case 11: return kUnit;
    case 8: case 9: case 10: return kDifference;
    default: return code <= 13 ? kPositive : std::vector<float>{};
  }
}

void hunt(Plotter& p, std::span<const double> grid, int nx, int ny, double width, double height, bool dashed) {
  const Grid g{grid, nx, ny};
  std::vector<int> flags(std::size_t(nx) * std::size_t(ny), 0);
  auto flag = [&](Node n) -> int& { return flags[std::size_t(n.j - 1) * std::size_t(nx) + std::size_t(n.i - 1)]; };
  auto exists = [&](Node n) { return n.i >= 1 && n.i <= nx && n.j >= 1 && n.j <= ny; };
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const double f = g.at(i, j);
      int& fl = flag({i, j});
      for (const int bit : {kLeft, kRight, kLower, kUpper}) {
        const Node q = beyond({i, j}, bit);
        if (exists(q) && f * g.at(q.i, q.j) < 0.0) fl += bit + 1;
      }
    }
  const double sx = (nx - 1) / width, sy = (ny - 1) / height;
  const double tolx = double(1.01f) / sx, toly = double(1.01f) / sy;

  // The order in which starts are looked for: the boundary anticlockwise
  // from the lower-left corner, then the interior by columns.  Each node
  // comes with the kind of crossing that makes its contour an open one.
  std::vector<std::pair<Node, int>> order;
  const int rows = kLeft | kRight, columns = kLower | kUpper;
  for (int i = 1; i <= nx; ++i) order.push_back({{i, 1}, rows});
  for (int j = 1; j <= ny; ++j) order.push_back({{nx, j}, columns});
  for (int i = nx; i >= 1; --i) order.push_back({{i, ny}, rows});
  for (int j = ny; j >= 1; --j) order.push_back({{1, j}, columns});
  for (int i = 2; i <= nx - 1; ++i)
    for (int j = 2; j <= ny - 1; ++j) order.push_back({{i, j}, 0});

  Liner line(p, dashed);
  for (;;) {
    // A node with exactly one crossing left starts a contour.
    std::size_t k = 0;
    while (k < order.size() && (flag(order[k].first) & kCount) != 1) ++k;
    if (k == order.size()) break;
    Node at = order[k].first;
    int dir = 0;
    for (const int bit : {kLeft, kLower, kRight, kUpper})
      if (flag(at) & bit) dir = bit;
    const bool open = (dir & order[k].second) != 0;
    flag(at) &= 128 | 256;

    double x0 = 0.0, y0 = 0.0, x = 0.0, y = 0.0;
    bool first = true;
    int came = 0;  // side of the current edge the contour came from: +1 above or right, -1 below or left
    for (;;) {
      const Node q = beyond(at, dir);
      const double fp = g.at(at.i, at.j), fq = g.at(q.i, q.j);
      double gi = at.i, gj = at.j;
      if (along_row(dir)) gi = dir == kRight ? at.i + fp / (fp - fq) : at.i + fp / (fq - fp);
      else gj = dir == kUpper ? at.j + fp / (fp - fq) : at.j + fp / (fq - fp);
      x = (gi - 1.0) / sx;
      y = (gj - 1.0) / sy;
      if (first) {
        line.start(x, y);
        x0 = x;
        y0 = y;
      } else {
        line.to(x, y);
      }
      const int back = reverse(dir);
      if (flag(q) & back) flag(q) -= back + 1;

      // The next crossing, in the cell on the far side of this edge from
      // the cell the contour came through (at a saddle both cells hold
      // crossings): across an edge normal to this one at either end, else
      // the parallel edge of the neighbouring node.
      const bool row = along_row(dir);
      const std::array<int, 2> normal = row ? std::array<int, 2>{kUpper, kLower} : std::array<int, 2>{kRight, kLeft};
      auto side_of_bit = [](int bit) { return bit == kUpper || bit == kRight ? 1 : -1; };
      auto allowed = [&](int side) { return came == 0 || side != came; };
      int next = 0;
      Node owner = at;
      if (!first)
        for (const int bit : normal)
          if (next == 0 && (flag(at) & bit) && allowed(side_of_bit(bit))) next = bit;
      if (next == 0)
        for (const int bit : normal)
          if (next == 0 && (flag(q) & bit) && allowed(side_of_bit(bit))) {
            next = bit;
            owner = q;
          }
      if (next == 0) {
        const std::array<Node, 2> side = row ? std::array<Node, 2>{Node{at.i, at.j - 1}, Node{at.i, at.j + 1}}
                                             : std::array<Node, 2>{Node{at.i - 1, at.j}, Node{at.i + 1, at.j}};
        for (int k2 = 0; k2 < 2; ++k2)
          if (next == 0 && exists(side[std::size_t(k2)]) && (flag(side[std::size_t(k2)]) & dir) && allowed(2 * k2 - 1)) {
            next = dir;
            owner = side[std::size_t(k2)];
          }
      }
      first = false;
      if (next == 0) break;
      // The side of the new edge on which the edge just crossed lies.
      if (along_row(next)) came = std::max(at.j, q.j) > owner.j ? 1 : std::min(at.j, q.j) < owner.j ? -1 : 0;
      else came = std::max(at.i, q.i) > owner.i ? 1 : std::min(at.i, q.i) < owner.i ? -1 : 0;
      at = owner;
      dir = next;
      flag(at) -= dir + 1;
    }
    if (!open && std::abs(x - x0) <= tolx && std::abs(y - y0) <= toly) line.to(x0, y0);
  }
}

void contour(Plotter& p, std::span<double> grid, int nx, int ny, double width, double height,
             const std::vector<float>& levels) {
  if (levels.empty() || nx < 2 || ny < 2) return;
  float before = 0.0f;
  for (const float level : levels) {
    const double step = double(level - before);
    before = level;
    newpen(p, 1);
    for (double& f : grid) {
      f -= step;
      if (f == 0.0) f = 1e-10;
    }
    hunt(p, grid, nx, ny, width, height, level < 0.0f);
    psflushpath(p);
  }
}

}  // namespace vq::topology
