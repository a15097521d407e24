// A pen-plotter style driver that writes one Encapsulated PostScript page.
// The caller draws in user units (Angstrom in the plot plane) from the
// lower-left corner of the plot area; the page unit is a tenth of a point,
// the plot area 7.75 inches wide with its corner 0.25 inch from the page
// origin.  The driver keeps the extent of what was drawn and, at the end,
// draws the frame of the plot area.  A file that cannot be opened leaves
// the driver in an error state in which every call does nothing.
#pragma once

#include <array>
#include <string>

namespace vq::topo {

// Colours by index: 0 white, 1 black, 2 red, 3 green, 4 blue, 5 brown,
// 6 magenta, 7 cyan, 8 orange (the colour table of the CGM files).
using Rgb = std::array<float, 3>;
extern const std::array<Rgb, 9> kPsColours;

struct PsDriver {
  // ps_block1
  int error = 1;        // 1 while no file is open (every call does nothing)
  int orientation = 0;  // 1 portrait
  int unit = 0;
  int linestyle = 0;    // 0 after psinit, 1 solid, 2 dashed
  int open_error = 0;   // the open error of the last psinit
  std::string file;     // the file name of the last psinit
  // ps_block3 (single precision, as the page arithmetic has always used it)
  float scale = 0, unitfac = 0, offx = 0, offy = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  float width = 0, height = 0;
  Rgb line{}, fill{}, text{};
};

// Opens name + ".ps" on unit (replacing an older file) for the plot area
// xlim x ylim and writes the header and page set-up.
void psinit(PsDriver& ps, int unit, const std::array<double, 2>& xlim, const std::array<double, 2>& ylim,
            const std::string& name);

// The texts of a page header: the creator, the title and the line of the
// page set-up that sets the colour, the line cap and the first line width.
struct PsHeader {
  std::string creator, title, setup;
};
// Opens file on unit (replacing an older file; on failure the driver is left
// off) and writes the header and the page set-up for the page area x from
// xlo to xhi and y from ylo to yhi (user units).  The caller has set the
// scale and the offsets; the extents of what is drawn start empty.
void ps_begin(PsDriver& ps, int unit, const std::string& file, const PsHeader& header, float xlo, float xhi,
              float ylo, float yhi);
// pen 3 starts a path at the point, pen 2 draws to it; every pen widens the
// extent.
void psdraw(PsDriver& ps, int pen, double x, double y);
void psflushpath(PsDriver& ps);
void pssetlinestyle(PsDriver& ps, int style);
void pssetlinecolor(PsDriver& ps, int index);
void pssetfillcolor(PsDriver& ps, int index);
void pssettextcolor(PsDriver& ps, int index);
void pssetlinewidth(PsDriver& ps, double width);
void psinitfont(PsDriver& ps, const std::string& font);
void pstext(PsDriver& ps, double x, double y, const std::string& text);
// The text as a PostScript string body: backslashes and parentheses escaped.
std::string ps_escaped(const std::string& text);
// A disc in the fill colour outlined in the current colour; a disc in the
// current colour.
void pscircle(PsDriver& ps, double x, double y, double r);
void pscirclefill(PsDriver& ps, double x, double y, double r);
// Frame, trailer and close.
void psclose(PsDriver& ps);
// The end of the page: showpage, the extents drawn, the trailer; closes the
// file and leaves the driver off.
void ps_end(PsDriver& ps);
void pscomment(PsDriver& ps, const std::string& text);
void psdrawi(PsDriver& ps, int pen, int ix, int iy);

// Page point (page units) of a user coordinate, x or y.
int ps_page(const PsDriver& ps, double offset, double v);

}  // namespace vq::topo
