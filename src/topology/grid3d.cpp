// Three-dimensional grids and their plot files.
#include "topology/grid3d.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/crystal.hpp"
#include "topology/evaluator.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/plane_map.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

const char* const kName = "PL3DFI";
// Longest row along x that pl3dfi accepts.
constexpr int kMaxRow = 600;

// Characters 3 to 6 of the name, blank-filled: "ABCDEFG" gives "CDEF" and "ABC" gives "C" with
// three blanks. The min keeps substr from throwing on a name shorter than two characters.
std::string code_of(const std::string& file) { return padded(file.substr(std::min<std::size_t>(2, file.size())), 4).substr(0, 4); }

// Replaces an existing file. The name is trimmed because pl3dfi passes names padded with blanks.
void open_result(int unit, const std::string& file) {
  vq::OpenOptions o;
  o.replace = true;
  const std::string name = vq::trimmed(file);
  if (const int e = vq::units().open(unit, name, o); e != 0) erri(0, e, kName, "CANNOT OPEN FILE " + name + " , ERROR");
}

std::array<double, 3> ang(const std::array<double, 3>& b) { return {b[0] * kBohr, b[1] * kBohr, b[2] * kBohr}; }

}  // namespace

// header is the caller's state for this one file: it starts at something other than 1, the first
// call opens the unit and sets it to 1, and later calls append a row. The file carries no row
// indices, so rows must arrive in grid order, y running faster than z.
void fscian(const GridBox& box, std::span<const double> values, const std::string& file, int& header, int unit) {
  if (header != 1) {
    open_result(unit, file);
    vq::write(unit, "(3I4)", box.nxyz);
    for (std::size_t a = 0; a < 3; ++a)
      vq::write(unit, "(3(E15.8,1X))", box.blo[a] * kBohr, box.bhi[a] * kBohr, box.bstep[a] * kBohr);
    header = 1;
  }
  vq::write(unit, "(8(E15.8,1X))", values.subspan(0, std::size_t(box.nxyz[0])));
}

// Follows the same header protocol as fscian, but describes the grid by keyword lines and gives
// the bounds without the step, as lower and upper pairs in Angstrom.
void fscian_stf(const GridBox& box, std::span<const double> values, const std::string& file, int& header, int unit) {
  if (header != 1) {
    open_result(unit, file);
    vq::write(unit, "(a,a)", std::string("NAME "), code_of(file));
    for (const char* l : {"SCALAR", "RANK 3", "ORDER COLUMN"}) vq::write(unit, "(a)", std::string(l));
    vq::write(unit, "(a,3i5)", std::string("DIMENSIONS "), box.nxyz);
    const auto lo = ang(box.blo), hi = ang(box.bhi);
    vq::write(unit, "(a,6f12.6)", std::string("BOUNDS "), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    vq::write(unit, "(a)", std::string("DATA"));
    header = 1;
  }
  vq::write(unit, "(8(E15.8,1X))", values.subspan(0, std::size_t(box.nxyz[0])));
}

void fvqplots(Vqbas& v, const GridBox& box, std::span<const double> values, const std::string& file, int& header,
              int unit) {
  if (header != 1) {
    open_result(unit, file);
    vq::write(unit, "(a)", std::string("3DGRDFIL  0"));
    vq::write(unit, "(a,a,1x)", std::string("CREATED_BY_VQBAS  "), code_of(file));
    vq::write(unit, "(a)", std::string("   "));
    vq::write(unit, "(a)", std::string("! Gridpoints, Origin, Physical Dimensions   "));
    vq::write(unit, "(3i15)", box.nxyz);
    // The origin is written as zero and the next line holds the edge lengths, so the position of
    // the box in the crystal is not in the header. The atoms match this by being given relative to
    // the box centre.
    vq::write(unit, "(3f15.4)", 0.0, 0.0, 0.0);
    vq::write(unit, "(3f15.4)", (box.bhi[0] - box.blo[0]) * kBohr, (box.bhi[1] - box.blo[1]) * kBohr,
              (box.bhi[2] - box.blo[2]) * kBohr);
    vq::write(unit, "(a)", std::string("! Objects"));
    // write_atoms takes the upper bound before the lower one on each axis; swapped arguments would
    // leave the box without atoms.
    write_atoms(v, unit, box.bhi[0], box.blo[0], box.bhi[1], box.blo[1], box.bhi[2], box.blo[2]);
    vq::write(unit, "(a)", std::string("! Connections"));
    vq::write(unit, "(a)", std::string("         0"));
    vq::write(unit, "(a)", std::string("! Values"));
    header = 1;
  }
  vq::write(unit, "(6e13.5)", values.subspan(0, std::size_t(box.nxyz[0])));
}

void write_atoms(const Vqbas& v, int unit, double xu, double xl, double yu, double yl, double zu, double zl) {
  const density::Model& m = v.model;
  // The corners come in bohr while the model's atoms are compared in Angstrom, so the corners are
  // converted first.
  const std::array<double, 3> lo{xl * kBohr, yl * kBohr, zl * kBohr}, hi{xu * kBohr, yu * kBohr, zu * kBohr};
  std::array<double, 3> centre{};
  // For a box from 0 to 4 Angstrom the centre is 4 - 4 / 2 = 2, and an atom at 3 is written as 1.
  for (std::size_t a = 0; a < 3; ++a) centre[a] = hi[a] - (hi[a] - lo[a]) / 2.0;
  // The count precedes the atoms in the file, so they are collected before anything is written.
  std::vector<int> inside;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const std::array<double, 3> p{m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i)};
    bool in = true;
    for (std::size_t a = 0; a < 3; ++a) in = in && lo[a] <= p[a] && p[a] <= hi[a];
    if (in) inside.push_back(i);
  }
  vq::write(unit, "(6x,i4)", int(inside.size()));
  for (const int i : inside)
    vq::write(unit, "(a8,3f10.5,' ATOM')", padded(m.labels.atlab(i), 8), m.atoms.xa(i) - centre[0],
              m.atoms.ya(i) - centre[1], m.atoms.za(i) - centre[2]);
}

// Handles one plot request: it sets up the box, checks its size, names the files of the chosen
// functions, then evaluates the grid one x row at a time and appends that row to each open file.
// The listing and the closing of the files come last.
void pl3dfi(Vqbas& v) {
  const Pl3dRequest& q = v.plots.pl3d;
  const Crystal& c = v.crystal;
  GridBox box;
  if (q.icoord == 0) {
    v.plots.cartesian_run = true;
    box.blo = q.g3lo;
    box.bhi = q.g3hi;
    box.bstep = q.g3step;
  } else {
    v.plots.cartesian_run = false;
    box.blo = tocar(c, q.g3lo);
    box.bhi = tocar(c, q.g3hi);
    box.bstep = tocar(c, q.g3step);
  }
  const bool cartesian = v.plots.cartesian_run;
  for (std::size_t a = 0; a < 3; ++a) {
    // The extra 0.1 absorbs rounding in the division: from 0 to 1 by 0.1 gives 11.1, hence 11
    // nodes. An upper corner of 0.95 gives 10.6, so 10 nodes ending at 0.9; 0.995 gives 11.05, so
    // 11 nodes ending at 1.0.
    const double n = (q.g3hi[a] - q.g3lo[a]) / q.g3step[a] + 1.1;
    // A zero step makes the quotient infinite or NaN, which this test turns away before n is
    // converted to int.
    if (!(q.g3step[a] > 0.0 && q.g3hi[a] >= q.g3lo[a] && n < 2e9))
      erra(0, kName, "THE GRID NEEDS LOWER <= UPPER CORNER AND POSITIVE STEPS ON EVERY AXIS");
    box.nxyz[a] = int(n);
  }
  // The files place the nodes by the box: it ends on the last node, n - 1
  // steps from the first, which the count's rounding puts short of the
  // upper corner asked for or up to a tenth of a step beyond it.  A header
  // with the corner asked for would stretch the grid.
  Vec3 last{};
  for (std::size_t a = 0; a < 3; ++a) last[a] = q.g3lo[a] + (box.nxyz[a] - 1) * q.g3step[a];
  box.bhi = q.icoord == 1 ? tocar(c, last) : last;
  // Each point is a density evaluation and a line in each file written.
  const double points = double(box.nxyz[0]) * box.nxyz[1] * box.nxyz[2];
  // The product is taken in double, where three large counts cannot overflow, and is tested before
  // a file is opened.
  if (points > kMaxGridPoints)
    erra(0, kName, vq::ff::format("('THE GRID HOLDS ',1P,E9.2,' POINTS, MORE THAN',E9.2,': USE LARGER STEPS')", points,
                                kMaxGridPoints));

  // The files of the switched-on slots.
  std::vector<int> slots;
  // These lists run parallel to slots: entry s of each belongs to slot slots[s].
  std::vector<std::string> sy, grd, stf;
  const std::string stem = padded(q.gridfile, 24);
  for (int s = 1; s <= 9; ++s) {
    if (q.imap3[std::size_t(s - 1)] != 1) continue;
    slots.push_back(s);
    const std::string code = kGridSlots[std::size_t(s - 1)].code;
    sy.push_back(code + stem + "  ");
    grd.push_back(padded(code + vq::trimmed(stem) + ".grd", 36));
    stf.push_back(padded(code + vq::trimmed(stem) + ".stf", 36));
  }
  const int nx = box.nxyz[0];
  if (nx > kMaxRow) erri(0, nx, kName, "TOO MANY NX GRID POINTS.INCREASE LOCAL PARAMETER NPMAX");

  // Header flags of the SY, 3D grid and STF file of each slot, all zero at first, so the first row
  // opens the file.
  std::vector<std::array<int, 3>> headers(slots.size());
  std::vector<Vec3> row(static_cast<std::size_t>(nx));
  std::vector<double> block, values(static_cast<std::size_t>(nx));
  // Order 2 gives 10 values per point, from the xx derivative at position 0 to the function itself
  // at position 9.
  const int m = block_size(2);
  const auto& cv = v.par.convert;
  for (int k = 0; k < box.nxyz[2]; ++k)
    for (int j = 0; j < box.nxyz[1]; ++j) {
      for (int i = 0; i < nx; ++i) {
        const Vec3 u{q.g3lo[0] + i * q.g3step[0], q.g3lo[1] + j * q.g3step[1], q.g3lo[2] + k * q.g3step[2]};
        row[std::size_t(i)] = q.icoord == 1 ? tocar(c, u) : u;
      }
      if (slots.empty()) continue;
      // One evaluation of the row serves all the chosen functions, since they are built from the
      // same ten values.
      evaluate_points(v, 2, row, block);
      for (std::size_t s = 0; s < slots.size(); ++s) {
        for (int i = 0; i < nx; ++i) {
          const double* b = block.data() + std::size_t(i) * std::size_t(m);
          const double lap = b[block_slot(2, 2, 0, 0)] + b[block_slot(2, 0, 2, 0)] + b[block_slot(2, 0, 0, 2)];
          double x = 0.0;
          // Slots 3 and 4 differ in sign alone; a slot without a case of its own gets the gradient
          // magnitude. The convert factors go by order of derivative: 0 for the function, 1 for
          // the gradient, 2 for the Laplacian.
          switch (slots[s]) {
            case 1: x = b[block_slot(2, 0, 0, 0)] * cv[0]; break;
            case 3: x = lap * cv[2]; break;
            case 4: x = -lap * cv[2]; break;
            default: {
              const double gx = b[block_slot(2, 1, 0, 0)], gy = b[block_slot(2, 0, 1, 0)], gz = b[block_slot(2, 0, 0, 1)];
              x = std::sqrt(gx * gx + gy * gy + gz * gz) * cv[1];
            }
          }
          values[std::size_t(i)] = x;
        }
        const int sl = slots[s];
        fscian(box, values, sy[s], headers[s][0], 20 + sl);
        // For a box in fractions these two writers are skipped and their flags stay 0, which later
        // tells the closing loop that there is nothing to close. Slots 1 to 9 take units 21 to 29,
        // 31 to 39 and 41 to 49, so files do not collide.
        if (cartesian) {
          fvqplots(v, box, values, grd[s], headers[s][1], 30 + sl);
          fscian_stf(box, values, stf[s], headers[s][2], 40 + sl);
        }
      }
    }

  const int io = kListing;
  vq::write(io, "(//1x,4(1H*),' T O P O L O G I C A L  A N A L Y S I S :',   ' P L O T 3 D   S E C T I O N  ',4(1H*)//)");
  vq::write(io, "(/1X,'*** PLOT INFORMATION ***'/)");
  static const char* const kAxes[3] = {" X AXIS RANGES AND INCREMENTS (ANG) :", " Y AXIS RANGES AND INCREMENTS (ANG) :",
                                       " Z AXIS RANGES AND INCREMENTS (ANG) :"};
  // The upper bound listed is the last node, not the corner asked for, because bhi was reset
  // above.
  for (std::size_t a = 0; a < 3; ++a)
    vq::write(io, "(a,3(1x,f12.4))", std::string(kAxes[a]), box.blo[a] * kBohr, box.bhi[a] * kBohr,
              box.bstep[a] * kBohr);
  // The label appears on the first line of a list; further entries get 37 blanks instead, which
  // keeps the names in one column.
  auto names = [&](const char* label, const std::vector<std::string>& list, const char* form) {
    for (std::size_t s = 0; s < list.size(); ++s)
      vq::write(io, form, s == 0 ? std::string(label) : std::string(37, ' '), list[s]);
  };
  std::vector<std::string> functions;
  for (const int s : slots) functions.push_back(padded(kGridSlots[std::size_t(s - 1)].name, 42));
  names(" PLOTTED FUNCTION(S)                :", functions, "(a,1X,A42)");
  names(" SciAn SY FILE (OBSOLETE)           :", sy, "(a,1X,A32)");
  if (cartesian) {
    names(" VQPLOTS 3D GRID FILE               :", grd, "(a,1x,a)");
    names(" SciAn STF FILE (RECOMMENDED)       :", stf, "(a,1x,a)");
  }

  // Each PLOT line's files are complete when it ends.
  for (std::size_t s = 0; s < slots.size(); ++s)
    for (int kind = 0; kind < 3; ++kind)
      if (headers[s][std::size_t(kind)] == 1) {
        const int unit = 20 + 10 * kind + slots[s];
        // The name is fetched while the unit is still open, so that a failed close can report it.
        const std::string name = vq::units().name(unit);
        if (vq::units().close(unit) != 0) erra(0, kName, "CANNOT COMPLETE FILE " + name);
      }
}

}  // namespace vq::topology
