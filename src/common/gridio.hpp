// Grid and path files: a property on a 1-, 2- or 3-dimensional grid, or a set
// of curves, each with marker objects (atoms, critical points) and their
// connections.  Read by the graphics program vqplots and by the grid tools.
//
// Grid file: "1DGRDFIL"/"2DGRDFIL"/"3DGRDFIL" and 0; compound id and the first
// three characters of the program tag; title; "! Gridpoints, Origin, Physical
// Dimensions"; nx ny nz (3I15); origin and dimensions (3G15.5 each): the
// centre of the nodes in the frame the objects are given in, and the
// distance from the first node to the last along each axis ((n - 1) steps);
// "! Objects", their count and one line each; "! Connections", their count and
// one line each; "! Values", then for each z plane and each y row one record
// of the nx values of the row (6E18.10, the row going on over further lines).
// A count of 0 points along y or z stands for one.
// Path file: "PATHFILE" and 0, the compound id and "NON", the title, the same
// sections with grid points 0 0 0, then "! Curves", their count, and for each
// curve its type, point count and label (2I5, 1X, A4) and its points (3E13.5).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// The most points one grid, map or grid of start points of a run may hold:
// a request beyond it is a slip of the input, not a calculation to start.
inline constexpr double max_grid_points = 1e7;

// Result codes of the writers.
inline constexpr int vq_err_grid_dims = 1011;  // grid or data file dimensions out of range
inline constexpr int vq_err_curves = 1012;     // number of curves out of range

// A marker object of a grid or path file.
struct GridObject {
  std::string label;            // 8 characters; blanks inside become '_' in the file
  std::array<double, 3> pos{};
  std::string type;             // 4 characters; "CP  " for critical points
  std::string cpword;           // critical points of path files: 8 characters
  std::string cpcode;           // and 3 characters
};

// A connection: the numbers (1-based) of two objects.
using GridConnection = std::array<int, 2>;

// wgrid: plane 0 writes the header and all nz planes and closes the file;
// plane 1 opens the file, writes the header and the first plane (values then
// hold that plane only) and leaves it open; plane k >= 2 appends plane k to
// the open file.  The file is closed after plane nz.  unit 0 takes the grd
// channel and receives it.  The file (default name with cid, mid, tag, .grd)
// replaces an older one when it is closed.  values: x fastest, then y, then z.
// ierr: 0, the file layer's open code, or 1011 (nothing written).
void wgrid(int& unit, std::string_view cid, std::string_view mid, std::string_view title, std::string_view tag,
           std::span<const double> values, int plane, int nx, int ny, int nz, const std::array<double, 3>& origin,
           const std::array<double, 3>& dims, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, int& ierr);

// wpath: points holds for each curve a block of maxpts x 3 values (x, y, z per
// point), of which the first npts[i] points are written.  The file (vq.pth
// with the ids) is left open; the caller closes it (cfile), which puts it in
// place of an older one.  ierr: 0, the open code, or 1012 (nothing written).
void wpath(int& unit, std::string_view cid, std::string_view mid, std::string_view title,
           const std::array<double, 3>& origin, const std::array<double, 3>& dims, int maxpts,
           std::span<const double> points, int ncurve, std::span<const int> npts, std::span<const int> ctype,
           std::span<const std::string> clabel, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, int& ierr);

// The sections from the first line to the connections.  cp_fields: write the
// two further fields of critical points from the objects (path files) or
// blank (grid files).
void whead(int unit, std::string_view first_word, int number, std::string_view cid, std::string_view tag,
           std::string_view title, int nx, int ny, int nz, const std::array<double, 3>& origin,
           const std::array<double, 3>& dims, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, bool cp_fields);

// One curve: npts points, x y z each.
void wonep(int unit, std::span<const double> points, int npts, int ctype, std::string_view clabel);

// A grid or path file as read back.
struct GridCurve {
  int type = 0;
  std::string label;
  std::vector<std::array<double, 3>> points;
};

struct GridFile {
  std::string first_word;  // 1DGRDFIL, 2DGRDFIL, 3DGRDFIL or PATHFILE
  int number = 0;
  std::string cid, tag, title;
  int nx = 0, ny = 0, nz = 0;
  std::array<double, 3> origin{}, dims{};
  std::vector<GridObject> objects;
  std::vector<GridConnection> connections;
  std::vector<double> values;     // grid files: x fastest, then y, then z
  std::vector<GridCurve> curves;  // path files

  bool is_path() const { return first_word == "PATHFILE"; }
  // Value at 1-based grid indices.
  double at(int i, int j, int k) const {
    const std::size_t nyr = std::size_t(ny > 1 ? ny : 1);
    return values[(std::size_t(k - 1) * nyr + std::size_t(j - 1)) * std::size_t(nx) + std::size_t(i - 1)];
  }
};

// Reads a grid or path file from a channel open on it: every grid file the
// suite writes, whatever the columns of its header's numbers and objects and
// however its values are laid in lines (rows, planes or one run; any field
// width).  The header's numbers are read by their words (blanks or tabs
// between them).  A count of 0 points along y or z counts one.  Grid
// dimensions outside the writers' limits, counts that do not match (rows
// that do not hold nx values, values after the last point), unreadable
// fields, numbers without a finite value, object positions that do not fit
// their field, connections to objects that do not exist and a file whose
// last line has no line end (a file cut short) are errors naming the file
// and the line.
GridFile rgrid(int unit);

// The suite's writers end every line of a grid file, the last one too: a
// file whose last line has no line end was cut short (within its last
// number, perhaps, which would read as another number).  Throws an error
// naming the file and that line; nothing for a file that ends as the
// writers end it, or that cannot be opened (its reader says so).
void check_grid_complete(const std::string& name);

}  // namespace vq
