// HP-GL and EPS plot primitives.
#include "topology/plotprim.hpp"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/messages.hpp"

namespace vq::topology {

const std::array<std::array<float, 3>, 9> kPenColours = {{
    {1.0f, 0.0f, 0.0f},      // 1 red
    {0.0f, 0.0f, 1.0f},      // 2 blue
    {1.0f, 0.0f, 1.0f},      // 3 magenta
    {0.0f, 0.0f, 1.0f},      // 4 blue
    {0.0f, 0.0f, 0.0f},      // 5 black
    {0.0f, 0.0f, 0.0f},      // 6 black
    {0.0f, 1.0f, 1.0f},      // 7 cyan
    {1.0f, 0.6078f, 0.0f},   // 8 orange
    {0.4441f, 0.0f, 0.0f},   // 9 dark red
}};

namespace {

constexpr char kEtx = '\3';
constexpr double kRadian = 0.01745329238474369;  // the degree in single precision

bool off(const Plotter& p) { return p.ps.error != 0; }
void ps_line(const Plotter& p, const std::string& text) { vq::write_line(p.ps.unit, text); }

// A coordinate in the edit descriptor of the plotter commands; one that does
// not fit its width is written wider rather than as asterisks.
std::string number(const char* form, double x) {
  std::string s = vq::ff::format(form, x);
  if (s.find('*') != std::string::npos) s = vq::trimmed(vq::ff::format("(f20.3)", x));
  return s;
}

// A change of colour or width applies to what follows only: an open path is
// stroked first and started again at its last point.
template <class F>
void between_paths(Plotter& p, F&& change) {
  if (p.path_open) ps_line(p, "s");
  change();
  if (p.path_open) vq::write(p.ps.unit, "('newpath'/i6,1x,i6,' m')", p.last[0], p.last[1]);
}

void pen_colour(Plotter& p, int n) {
  if (off(p) || n < 1 || n > 9) return;
  p.ps.line = kPenColours[std::size_t(n - 1)];
  between_paths(p, [&] { vq::write(p.ps.unit, "(3f6.3,a)", p.ps.line, std::string(" sc")); });
}

}  // namespace

void plot(Plotter& p, double x, double y, int pen) {
  const char* cmd = pen == 2 ? "PD" : "PU";
  vq::write_line(p.unit, std::string(cmd) + number("(F6.3)", x) + "," + number("(F6.3)", y) + ";");
  psdraw(p, x, y, pen);
}

void newpen(Plotter& p, int n) {
  vq::write(p.unit, "(2HSP,I5,1H;)", n);
  pen_colour(p, n);
}

void pthick(Plotter& p, double w) {
  if (w >= 5.0) {
    vq::write_line(vq::screen_unit, "STOP: DECREASE PEN THICKNESS");
    stoppe();
  }
  vq::write(p.unit, "(2HPW,1H ,F6.3,1H;)", w);
  if (off(p)) return;
  const double width = std::clamp(50.0 * w, 5.0, 30.0);
  between_paths(p, [&] { vq::write(p.ps.unit, "(f10.2,1x,'sl')", width); });
}

void letter(Plotter& p, int, double height, double width, double angle, double x, double y, const std::string& text) {
  const int u = p.unit;
  vq::write_line(u, std::string("LB") + kEtx);
  vq::write(u, "(2HPU,F20.10,1H,,F20.10,1H;)", x, y);
  vq::write(u, "(2HSI,F10.5,1H,,F10.5,1H;)", width, height);
  vq::write(u, "(2HDI,F10.6,1H,,F10.6,1H;)", std::cos(angle * kRadian), std::sin(angle * kRadian));
  vq::write(u, "(3HLB ,A,A1,1H;)", text.substr(0, std::min<std::size_t>(76, text.size())), std::string(1, kEtx));
  if (off(p)) return;
  // The page's font (psinitfont) scaled so that capitals stand height cm
  // high and the characters are as much narrower than usual as in the
  // HP-GL label.
  psflushpath(p);
  const topo::PsDriver& ps = p.ps;
  const double em = std::lround(15.0f * ps.scale / ps.unitfac) / (double(ps.scale) * 72.0 / double(ps.unitfac));
  const double fy = height / 0.72 / em, fx = fy * width / (0.76 * height);
  vq::write(ps.unit, "('gsave',i7,1x,i6,' m',i4,' rotate',2f7.3,' scale'/'(',a,') show grestore')",
            topo::ps_page(ps, ps.offx, x), topo::ps_page(ps, ps.offy, y), int(std::lround(angle)), fx, fy,
            topo::ps_escaped(vq::trimmed(text)));
}

void ocarea(Plotter& p, double xmin, double xmax, double ymin, double ymax, int paper, double& fx, double& fy) {
  auto& ip = p.ip;
  ip = paper == 2 ? std::array<int, 4>{1000, 500, 10570, 7100} : std::array<int, 4>{1750, 750, 15520, 9960};
  if (std::abs(ymax - ymin) > std::abs(xmax - xmin)) {
    vq::write_line(p.unit, "RO90;IP;");
    ip[3] = ip[2];
  }
  // The window in whole centimetres.
  auto up = [](double v) { return std::trunc(v) + (v != std::trunc(v) ? 1.0 : 0.0); };
  const double x0 = std::trunc(xmin), y0 = std::trunc(ymin), x1 = up(xmax), y1 = up(ymax);
  const double dx = x1 - x0, dy = y1 - y0;
  const int ax = int(400.0 * dx), ay = int(400.0 * dy);
  if (double(ax) / double(ay) >= std::abs(dx) / std::abs(dy)) {
    ip[2] = ip[0] + ay;
    ip[3] = ip[1] + ay;
    p.sc = {x0, x0 + dy, y0, y1};
  } else {
    ip[2] = ip[0] + ax;
    ip[3] = ip[1] + ax;
    p.sc = {x0, x1, y0, y0 + dx};
  }
  vq::write(p.unit, "(2HIP,4(1X,I5),3H;SC,4F8.0,1H;)", ip, p.sc);
  const double unit = double(0.0025f);
  fx = unit / (dx / (ip[2] - ip[0]));
  fy = unit / (dy / (ip[3] - ip[1]));
}

void window(Plotter& p, double xmin, double xmax, double ymin, double ymax) {
  const auto& ip = p.ip;
  const auto& sc = p.sc;
  auto px = [&](double x) { return int(ip[0] + (ip[2] - ip[0]) * (x - sc[0]) / (sc[1] - sc[0])); };
  auto py = [&](double y) { return int(ip[1] + (ip[3] - ip[1]) * (y - sc[2]) / (sc[3] - sc[2])); };
  // The window is given in plotter units: with the user scale off, so that
  // plotters and viewers that read IW in current units agree.
  vq::write_line(p.unit, "SC;");
  vq::write(p.unit, "(2HIW,4(1X,I5),1H;)", px(xmin), py(ymin), px(xmax), py(ymax));
  vq::write(p.unit, "(2HSC,4F8.0,1H;)", sc);
  if (off(p)) return;
  psflushpath(p);
  const topo::PsDriver& ps = p.ps;
  const int x0 = topo::ps_page(ps, ps.offx, xmin), x1 = topo::ps_page(ps, ps.offx, xmax);
  const int y0 = topo::ps_page(ps, ps.offy, ymin), y1 = topo::ps_page(ps, ps.offy, ymax);
  if (p.clipped) ps_line(p, "grestore");
  vq::write(ps.unit, "('gsave newpath'/i6,1x,i6,' m')", x0, y0);
  vq::write(ps.unit, "(i6,1x,i6,' l')", x1, y0);
  vq::write(ps.unit, "(i6,1x,i6,' l')", x1, y1);
  vq::write(ps.unit, "(i6,1x,i6,' l')", x0, y1);
  ps_line(p, "closepath clip newpath");
  p.clipped = true;
}

void dot(Plotter& p, double x, double y, double r) {
  const int u = p.unit;
  vq::write_line(u, "PM;");
  vq::write(u, "(2HCI,F20.10,1H;)", r);
  vq::write_line(u, "PM2;");
  vq::write_line(u, "EP;");
  if (!off(p)) {
    psflushpath(p);
    topo::pscirclefill(p.ps, x, y, 1.5 * r);
  }
  newpen(p, 3);
  vq::write_line(u, "FP;");
  newpen(p, 1);
}

void psinit(Plotter& p, int unit, const std::string& file, double xlo, double xhi, double ylo, double yhi,
            double width, double height) {
  topo::PsDriver& ps = p.ps;
  ps.width = float(width);
  ps.height = float(height);
  ps.scale = 7.75f / float(xhi - xlo);
  ps.offx = 0.25f / ps.scale - float(xlo);
  ps.offy = 0.25f / ps.scale - float(ylo);
  p.path_open = false;
  p.clipped = false;
  topo::ps_begin(ps, unit, file, {"(2D plot routine in VQBAS)", "2D plots from VQBAS", "0 setgray 1 setlinecap 20 sl"},
                 float(xlo), float(xhi), float(ylo), float(yhi));
}

void psdraw(Plotter& p, double x, double y, int pen) {
  if (off(p)) return;
  topo::PsDriver& ps = p.ps;
  ps.xmin = std::min(ps.xmin, float(x));
  ps.xmax = std::max(ps.xmax, float(x));
  ps.ymin = std::min(ps.ymin, float(y));
  ps.ymax = std::max(ps.ymax, float(y));
  const int ix = topo::ps_page(ps, ps.offx, x), iy = topo::ps_page(ps, ps.offy, y);
  if (pen == 3 || (pen == 2 && !p.path_open)) {
    // A new path; the one before is stroked, not lost.
    if (p.path_open) ps_line(p, "s");
    ps_line(p, "newpath");
    vq::write(ps.unit, "(i6,1x,i6,' m')", ix, iy);
    p.path_open = true;
  } else if (pen == 2) {
    vq::write(ps.unit, "(i6,1x,i6,' l')", ix, iy);
  } else {
    return;
  }
  p.last = {ix, iy};
}

void psflushpath(Plotter& p) {
  if (off(p)) return;
  ps_line(p, "s");
  p.path_open = false;
}

void psclose(Plotter& p) {
  if (off(p)) return;
  psflushpath(p);
  if (p.clipped) ps_line(p, "grestore");
  p.clipped = false;
  pen_colour(p, 6);
  const float w = p.ps.width, h = p.ps.height;
  psdraw(p, 0.0, 0.0, 3);
  psdraw(p, w, 0.0, 2);
  psdraw(p, w, h, 2);
  psdraw(p, 0.0, h, 2);
  psdraw(p, 0.0, 0.0, 2);
  psflushpath(p);
  topo::ps_end(p.ps);
}

}  // namespace vq::topology
