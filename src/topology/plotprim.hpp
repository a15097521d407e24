// The plot primitives of the plane-map drawings: every primitive writes its
// HP-GL commands to the plotter file and passes the same operation to an
// Encapsulated PostScript page, so that the two files show one picture.
// Coordinates are centimetres on the plot, origin at the lower-left corner
// of the plot frame.  The PostScript page keeps its state in the shared
// driver records; its font selection and text are the shared driver's.
#pragma once

#include <array>
#include <string>

#include "properties/topo/psdriv.hpp"

namespace vq::topology {

// The colours of the pens 1 to 9 (red, green, blue).
extern const std::array<std::array<float, 3>, 9> kPenColours;

struct Plotter {
  int unit = 99;                  // the HP-GL file
  std::array<int, 4> ip{};        // plotter area P1x, P1y, P2x, P2y (0.025 mm)
  std::array<double, 4> sc{};     // user scale: x from, x to, y from, y to
  topo::PsDriver ps;              // the EPS page
  // EPS path state: a path is open after a move; the last device point.
  bool path_open = false;
  std::array<int, 2> last{};
  bool clipped = false;           // the frame clips what follows
};

// A move (pen other than 2) or a line (pen 2) to (x, y).
void plot(Plotter& p, double x, double y, int pen);
// Pen n: HP-GL SP n; the EPS colour of pens 1 to 9.
void newpen(Plotter& p, int n);
// Pen width w (cm); w >= 5 stops the program.
void pthick(Plotter& p, double w);
// The text (at most 76 characters in HP-GL) from (x, y) turned by angle
// degrees, characters height x width cm.
void letter(Plotter& p, int n, double height, double width, double angle, double x, double y, const std::string& text);
// Plotter area of the paper (1 A3, 2 A4) for the window, widened to whole
// cm; fx, fy: the HP-GL size factors.
void ocarea(Plotter& p, double xmin, double xmax, double ymin, double ymax, int paper, double& fx, double& fy);
// Clips the drawing to the window (HP-GL IW, and an EPS clip path).
void window(Plotter& p, double xmin, double xmax, double ymin, double ymax);
// A filled dot of radius r (cm) at the pen position (x, y).
void dot(Plotter& p, double x, double y, double r);

// The EPS page of a plot of width x height cm on unit: scaled so that the
// page area [xlo, xhi] x [ylo, yhi] (the plot and what stands beside it) is
// 7.75 inches wide.  A file that cannot be opened leaves the page off.
void psinit(Plotter& p, int unit, const std::string& file, double xlo, double xhi, double ylo, double yhi,
            double width, double height);
void psdraw(Plotter& p, double x, double y, int pen);
void psflushpath(Plotter& p);
// The border of the plot, the trailer; closes the file.
void psclose(Plotter& p);

}  // namespace vq::topology
