// The Encapsulated PostScript driver of the trajectory plots.
#include "properties/topo/psdriv.hpp"

#include <algorithm>
#include <cmath>

#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtime.hpp"

namespace vq::topo {

// Turns drawing calls in user coordinates into PostScript text written to a numbered unit. A plot
// starts with psinit, or with ps_begin once the caller has set the scale and offsets. After that,
// ps_page turns coordinates into whole page units, and psdraw builds paths. Pen 3 writes a gsave,
// which psflushpath must balance with its grestore. The PsDriver carries the unit, scale, colours
// and drawn extents between calls. ps_end, also reached through psclose, closes the file and sets
// the error flag that turns later drawing calls into no-ops.
const std::array<Rgb, 9> kPsColours = {{{1.0f, 1.0f, 1.0f},
                                        {0.0f, 0.0f, 0.0f},
                                        {1.0f, 0.0f, 0.0f},
                                        {0.0f, 0.8235f, 0.0f},
                                        {0.0f, 0.0f, 1.0f},
                                        {0.4441f, 0.0f, 0.0f},
                                        {1.0f, 0.0f, 1.0f},
                                        {0.0f, 1.0f, 1.0f},
                                        {1.0f, 0.6078f, 0.0f}}};

namespace {

bool off(const PsDriver& ps) { return ps.error != 0; }

void line(const PsDriver& ps, const std::string& text) { vq::write_line(ps.unit, text); }

int nint(double v) { return int(std::lround(v)); }

// A length in user units as page units.
int page_length(const PsDriver& ps, double r) {
  // No offset is added, because this is a length. A plot 10 wide has scale 0.775, so a radius of
  // 0.08 gives 0.08 * 0.775 * 720 = 44.64, rounded to 45.
  return nint(r * double(ps.scale) * 72.0 / double(ps.unitfac));
}

}  // namespace

std::string ps_escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    // An unescaped closing parenthesis would end the PostScript string early: C(1) has to go out
    // as C\(1\).
    if (c == '\\' || c == '(' || c == ')') s += '\\';
    s += c;
  }
  return s;
}

int ps_page(const PsDriver& ps, double offset, double v) {
  // The offset is in user units and is scaled with the coordinate. As psinit sets it to 0.25 /
  // scale, coordinate 0 lands on 180 page units at every scale.
  return nint((offset + v) * double(ps.scale) * 72.0 / double(ps.unitfac));
}

void psinit(PsDriver& ps, int unit, const std::array<double, 2>& xlim, const std::array<double, 2>& ylim,
            const std::string& name) {
  ps.width = float(xlim[1] - xlim[0]);
  ps.height = float(ylim[1] - ylim[0]);
  // Inches per user unit, taken from the width alone. Both axes share it, so circles stay round
  // and the page height follows from ylim. The width must not be zero.
  ps.scale = 7.75f / ps.width;
  ps.offx = ps.offy = 0.25f / ps.scale;
  ps_begin(ps, unit, vq::trimmed(name) + ".ps",
           {"(Trajplt routine in VQEVL)", "Gradient Vector Trajectories from VQEVAL", "0 setgray 1 setlinecap 1 sl"},
           0.0f, ps.width, 0.0f, ps.height);
}

void ps_begin(PsDriver& ps, int unit, const std::string& file, const PsHeader& header, float xlo, float xhi,
              float ylo, float yhi) {
  ps.error = 0;
  ps.orientation = 1;
  ps.unit = unit;
  ps.linestyle = 0;
  // The extents start inside out, so the first point drawn within +-1000 sets both the minimum and
  // the maximum.
  ps.xmin = ps.ymin = 1000.0f;
  ps.xmax = ps.ymax = -1000.0f;
  ps.unitfac = 0.1f;
  ps.file = file;
  std::string name = ps.file;
  int u = unit;
  // ofile gets copies of the unit and the name, so ps.unit and ps.file keep the caller's values
  // whatever it does with them.
  ps.open_error = vq::ofile(u, "", "", "", "", 0, name, "UNKNOWN,REPLACE");
  if (ps.open_error != 0) {
    ps.error = 1;
    return;
  }
  // The corners of the page area in page units, in single precision.
  const float f = 72.0f / ps.unitfac;
  // For a plot 10 wide opened by psinit, x0 is 180 and x1 is 0.775 * 10.3226 * 720 = 5760.
  const int x0 = nint(ps.scale * (ps.offx + xlo) * f), y0 = nint(ps.scale * (ps.offy + ylo) * f);
  const int x1 = nint(ps.scale * (ps.offx + xhi) * f), y1 = nint((ps.offy + yhi) * ps.scale * f);
  line(ps, "%!PS-Adobe-3.0 EPSF-3.0");
  line(ps, "%%Creator: " + header.creator);
  vq::write(unit, "('%%CreationDate: (',a,')')", vq::getdate() + " " + vq::gettime());
  vq::write(unit, "('%%Title: ',a)", vq::padded(header.title, 60));
  // The bounding box is in points while the page unit is a tenth of one:
  // the corners, outwards, the lower-left one down, the upper-right one up.
  auto down = [](int v) { return int(std::floor(v / 10.0)); };
  auto up = [](int v) { return int(std::ceil(v / 10.0)); };
  // The corners move out by 10 page units, one point, before rounding: 180 gives 17 and 5760 gives
  // 577.
  vq::write(unit, "('%%BoundingBox: ',4i5)", down(x0 - 10), down(y0 - 10), up(x1 + 10), up(y1 + 10));
  for (const char* l : {"%%Pages: 1", "%%Orientation: Portrait", "%%BeginProlog", "/m {moveto} def",
                        "/l {lineto} def", "/r {rmoveto} def", "/s {stroke} def", "/sc {setrgbcolor} def",
                        "/sl {setlinewidth} def", "%%EndProlog", "%%Page: 1 1", "%%BeginPageSetup"})
    line(ps, l);
  // From here on one unit in the file is a tenth of a point. All later integers rely on this
  // scaling.
  vq::write(unit, "(2f6.3,' scale')", ps.unitfac, ps.unitfac);
  vq::write(unit, "(i6,1x,i6,' translate')", 0, 0);
  line(ps, header.setup);
  // The clip path lies 2 units outside the page area and holds for the whole page, so curves
  // traced past the edge are cut there.
  vq::write(unit, "(' newpath'/i6,1x,i6,' m')", x0 - 2, y0 - 2);
  vq::write(unit, "(i6,1x,i6,' l')", x1 + 2, y0 - 2);
  vq::write(unit, "(i6,1x,i6,' l')", x1 + 2, y1 + 2);
  vq::write(unit, "(i6,1x,i6,' l')", x0 - 2, y1 + 2);
  line(ps, "closepath clip");
  line(ps, "%%EndPageSetup");
}

void psdraw(PsDriver& ps, int pen, double x, double y) {
  if (off(ps)) return;
  // The extent is kept in user units and grows only here; text, discs and psdrawi leave it as it
  // is.
  ps.xmin = std::min(ps.xmin, float(x));
  ps.xmax = std::max(ps.xmax, float(x));
  ps.ymin = std::min(ps.ymin, float(y));
  ps.ymax = std::max(ps.ymax, float(y));
  const int ix = ps_page(ps, ps.offx, x), iy = ps_page(ps, ps.offy, y);
  if (pen == 3) {
    line(ps, "gsave newpath");
    vq::write(ps.unit, "(i6,1x,i6,' m')", ix, iy);
  } else if (pen == 2) {
    vq::write(ps.unit, "(i6,1x,i6,' l')", ix, iy);
  }
}

// Follows the pen rule of psdraw, but takes finished page units and so skips the scaling.
void psdrawi(PsDriver& ps, int pen, int ix, int iy) {
  if (off(ps)) return;
  if (pen == 2) {
    vq::write(ps.unit, "(i6,1x,i6,1x,'l ')", ix, iy);
  } else if (pen == 3) {
    line(ps, "gsave newpath");
    vq::write(ps.unit, "(i6,1x,i6,1x,'m')", ix, iy);
  }
}

void psflushpath(PsDriver& ps) {
  if (off(ps)) return;
  // The grestore also undoes colour, width or dash changes written since pen 3, so these must be
  // set before the path starts.
  line(ps, "s grestore");
}

void pssetlinestyle(PsDriver& ps, int style) {
  if (off(ps)) return;
  if (style == 1 && ps.linestyle != 1) line(ps, "[] 0 setdash");
  // The dash length follows the scale: 5 * 0.775 / 0.1 = 38.75 is written as 39 page units.
  if (style == 2 && ps.linestyle != 2)
    vq::write(ps.unit, "('[',i4,'] 1 setdash')", nint(5.0f * ps.scale / ps.unitfac));
  ps.linestyle = style;
}

void pssetlinecolor(PsDriver& ps, int index) {
  if (off(ps) || index < 0 || index > 8) return;
  ps.line = kPsColours[std::size_t(index)];
  vq::write(ps.unit, "(3f6.3,a)", ps.line, " sc");
}

void pssetfillcolor(PsDriver& ps, int index) {
  if (off(ps) || index < 0 || index > 8) return;
  // Nothing is written yet; pscircle puts the fill colour out with each disc.
  ps.fill = kPsColours[std::size_t(index)];
}

void pssettextcolor(PsDriver& ps, int index) {
  if (off(ps) || index < 0 || index > 8) return;
  ps.text = kPsColours[std::size_t(index)];
  if (ps.text != ps.line) vq::write(ps.unit, "(3f6.3,a)", ps.text, " sc");
}

void pssetlinewidth(PsDriver& ps, double width) {
  if (off(ps)) return;
  // One width unit is 5 page units, half a point, so 2.0 gives 10. Zero, negative and NaN widths
  // all fall back to 5.
  float w = float(5.0 * width);
  if (!(w > 0.0f)) w = 5.0f;
  vq::write(ps.unit, "(f10.2,1x,'sl')", w);
}

void psinitfont(PsDriver& ps, const std::string& font) {
  if (off(ps)) return;
  vq::write(ps.unit, "('/',a,' findfont')", font);
  vq::write(ps.unit, "(i6,' scalefont setfont')", nint(15.0f * ps.scale / ps.unitfac));
}

void pstext(PsDriver& ps, double x, double y, const std::string& text) {
  if (off(ps)) return;
  vq::write(ps.unit, "(i6,1x,i6,1x,'m'/'(',a,') show')", ps_page(ps, ps.offx, x), ps_page(ps, ps.offy, y),
            ps_escaped(text));
}

void pscircle(PsDriver& ps, double x, double y, double r) {
  if (off(ps)) return;
  // The inner gsave and grestore confine the clip and the fill colour. The circle path survives
  // them, so the closing stroke still outlines it in the line colour.
  vq::write(ps.unit, "('gsave newpath'/3i6,' 0 360 arc closepath gsave clip'/3f8.4,' sc fill grestore ')",
            ps_page(ps, ps.offx, x), ps_page(ps, ps.offy, y), page_length(ps, r), ps.fill);
  line(ps, "s grestore");
}

void pscirclefill(PsDriver& ps, double x, double y, double r) {
  if (off(ps)) return;
  // The fill uses the current colour, so pssetlinecolor chooses it and pssetfillcolor has no
  // effect here.
  vq::write(ps.unit, "('gsave newpath'/3i6,' 0 360 arc closepath fill'/'grestore')", ps_page(ps, ps.offx, x),
            ps_page(ps, ps.offy, y), page_length(ps, r));
}

void pscomment(PsDriver& ps, const std::string& text) {
  if (off(ps)) return;
  vq::write(ps.unit, "('% ',a50)", vq::padded(text, 50));
}

void psclose(PsDriver& ps) {
  if (off(ps)) return;
  line(ps, "s");
  pssetlinecolor(ps, 1);
  pssetlinestyle(ps, 1);
  // Drawing the frame through psdraw brings the corners of the plot area into the extents that
  // ps_end prints.
  psdraw(ps, 3, 0.0, 0.0);
  psdraw(ps, 2, ps.width, 0.0);
  psdraw(ps, 2, ps.width, ps.height);
  psdraw(ps, 2, 0.0, ps.height);
  psdraw(ps, 2, 0.0, 0.0);
  line(ps, "s grestore");
  ps_end(ps);
}

void ps_end(PsDriver& ps) {
  if (off(ps)) return;
  line(ps, "showpage");
  vq::write(ps.unit, "('% Plot Extrema (user units) ',4(f8.3,1x)/'%%PageTrailer')", ps.xmin, ps.ymin, ps.xmax,
            ps.ymax);
  line(ps, "%%Trailer");
  line(ps, "%%EOF");
  // The result of the close replaces the open code, so a caller can still see a failure after the
  // driver is off.
  ps.open_error = vq::cfile(ps.unit);
  ps.error = 1;
}

}  // namespace vq::topo
