// Vector plots in the Plotmtv data format and the VECPLOT options.
#include "properties/eval/vecplot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"

namespace vq::props {

namespace {

// Debye per atomic unit of dipole moment.
constexpr double kDebye = 2.54175;

// Each component is the dot product of v with one grid axis and no origin is subtracted, so this
// suits directions such as field vectors; positions go through g.local instead.
Vec3 rotate(const GridFrame& g, const Vec3& v) {
  Vec3 r{};
  for (std::size_t q = 0; q < 3; ++q)
    r[q] = g.axis[q][0] * v[0] + g.axis[q][1] * v[1] + g.axis[q][2] * v[2];
  return r;
}

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// An "@ point" label line of the plot file.
std::string point_label(int dim, const Vec3& x, const std::string& label) {
  // In 2D the third coordinate is dropped from the label, so x[2] matters only for dim 3.
  std::string l = dim == 2 ? vq::ff::format("(a,f8.3,a,f8.3)", "@ point x1=", x[0], " y1=", x[1])
                           : vq::ff::format("(a,f8.2,a,f8.2,a,f8.2)", "@ point x1=", x[0], " y1=", x[1], " z1=", x[2]);
  return l + " label=\"" + vq::trimmed(label) + "\" fn=20 mt=0";
}

// The molecular dipole of the asymmetric unit as an arrow through the
// moment origin, appended to the open plot file.
void dipolevectorplot(density::Model& m, int unit, const GridFrame& g, int dim) {
  // jmask is borrowed for the molmom call: atoms 1..nasym get 1 and the rest 0. The old values are
  // kept here because the selection belongs to the caller and has to be put back afterwards.
  std::vector<int> saved;
  try {
    saved.resize(std::size_t(m.atoms.natoms));
  } catch (const std::bad_alloc&) {
    vq::vqexit(" DipoleVectorPlot :: memory allocation error");
  }
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    saved[std::size_t(a - 1)] = m.atoms.jmask(a);
    m.atoms.jmask(a) = a <= m.vqaply1.nasym ? 1 : 0;
  }
  CartMoments mol;
  std::array<double, 6> halves{};
  molmom(m, 0, mol, halves);
  for (int a = 1; a <= m.atoms.natoms; ++a) m.atoms.jmask(a) = saved[std::size_t(a - 1)];

  Vec3 d{};
  for (std::size_t q = 0; q < 3; ++q) d[q] = mol.mu[q] * kDebye;
  const double dl = length(d);
  // Written as a negated test so that a NaN length is caught along with zero. Returning here
  // avoids the division by dl below, and nothing has gone to the plot unit yet, so the caller can
  // carry on with the atoms.
  if (!(dl > 0.0)) {
    vq::write(m.io, "(/a)", " The dipole moment is zero: no dipole vector is drawn");
    return;
  }
  Vec3 a{}, s{};
  const Vec3 origin{m.origin.x, m.origin.y, m.origin.z};
  for (std::size_t q = 0; q < 3; ++q) {
    // The arrow has length dscale whatever the size of the dipole, which only the label tells.
    // Starting half an arrow back centres it on the moment origin: with dscale 2 and d = (0,0,4),
    // a is (0,0,2) and s lies 1 below the origin.
    a[q] = m.vplot.dscale * d[q] / dl;
    s[q] = origin[q] - 0.5 * a[q];
  }
  Vec3 gs = g.local(s), w = rotate(g, a);
  // A 2D plot shows the projection onto the plane, so an arrow pointing partly out of it is drawn
  // shorter than dscale.
  if (dim == 2) gs[2] = w[2] = 0.0;
  std::string label = vq::ff::format("(a,f8.1,a)", "|DM|=", dl, "Debye");
  // The f8.1 field pads the number with blanks; without them the label reads like |DM|=3.2Debye.
  vq::rmblanks(label);
  vq::write(unit, "(/a)", "$DATA=VECTOR");
  vq::write_line(unit, "");
  vq::write_line(unit, point_label(2, gs, label));
  vq::write_line(unit, "");
  // The dipole is a data set of its own with scale 1, so the vscale chosen for the grid vectors
  // does not stretch it.
  vq::write(unit, "(a,f14.6)", " %vscale=", 1.0);
  vq::write(unit, "(' %linewidth=',i2,/,                                              ' %linecolor=',i2)", 2, 0);
  vq::write(unit, "(3f12.4,3x,3f16.6)", gs, w);
}

}  // namespace

// Flags carry over from one VECPLOT line to the next: a star switches an option on and its absence
// does not switch it off. Labels work the other way, as a missing star on word 2 turns them off
// and nothing here turns them on again. The cutoffs zcut, rnuc, vcut and xytol are overwritten by
// every line, starred or not.
void dcodevecplot(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::Vplot& v = m.vplot;
  // Words count from 1 here while num counts from 0, and the two run apart: word 3 goes with
  // num[0], word 7 with num[4], word 8 with num[5].
  auto star = [&](int w) { return pl.star[std::size_t(w - 1)] != 0; };
  if (!star(2)) v.ilabel = 0;
  if (star(3)) v.izcut = 1;
  v.zcut = pl.num[0];
  if (star(4)) v.inuc = 1;
  v.rnuc = pl.num[1];
  if (star(5)) v.ivcut = 1;
  v.vcut = pl.num[2];
  // Zero means no value was given and keeps the present scale; dscale below follows the same rule.
  if (pl.num[3] != 0.0) v.vscale = pl.num[3];
  if (star(7)) v.ixytol = 1;
  v.xytol = pl.num[4];
  if (star(8)) {
    v.idipole = 1;
    if (pl.num[5] != 0.0) v.dscale = pl.num[5];
  }
}

// Options are listed and the property checked first, then one pass over the grid fills values and
// collects the vectors to draw. The plot file is written after that pass as consecutive data sets:
// vectors, the dipole if asked for, then atom labels and bonds.
GridRange vectorplot(density::Model& m, const GridFrame& g, std::span<const Vec3> coord, int code,
                     const std::string& name, const std::string& lname, std::span<double> values) {
  const int io = m.io;
  density::Vplot& vp = m.vplot;
  // Both limits are compared with magnitudes further down, so a negative input counts as its
  // absolute value. The change stays in the model.
  vp.zcut = std::abs(vp.zcut);
  vp.vcut = std::abs(vp.vcut);
  std::string tag = lname;
  vq::rmblanks(tag);
  std::string file = vq::vq_default_name(m.labels.cid, m.labels.mid, vq::trimmed(tag), "dat", 0);
  GridRange range;

  vq::write(io, "(/' Vector function plot: ',//,                             3x,'Property to plot = ',a,' ( iProp = ',i2,' )',/,               3x,'Plot file in MTV data format = ',a,/,                         3x,'Label atoms = ',l1,/,                                         3x,'Omit out-of-plane atoms = ',l1,3x,'( zcut =',f12.4,')',/,     3x,'Use tolerance in x-/y-directions = ',l1,3x,                                                          '( xytol =',f12.5,')',/,   3x,'Omit points around nuclei = ',l1,3x,'( radius =',f12.4,' )',/,3x,'Use vector cutoff = ',l1,4x,'( max magnitude =',f12.4,' )',/, 3x,'Vector scale = ',f14.6,/,                                     5x,'can be changed using %vscale option in ',a,' file')",
            name, code, file, vp.ilabel != 0, vp.izcut != 0, vp.zcut, vp.ixytol != 0, vp.xytol, vp.inuc != 0, vp.rnuc,
            vp.ivcut != 0, vp.vcut, vp.vscale, file);
  if (vp.idipole == 1) vq::write(io, "(/3x,a,f8.2,a)", "Plot dipole vector ( scale = ", vp.dscale, " )");
  // The grid loop relies on this check: there, whatever is not 36 is treated as the density
  // gradient.
  if (code != 36 && code != 43) vq::vqexit("VectorPlot :: Property not supported");

  // A grid with a single layer along its third axis is drawn as a plane.
  const int dim = g.n[2] > 1 ? 3 : 2;
  vq::write(io, "(/3x,a,i2)", "Dimensions of the plot = ", dim);
  if (code == 36) {
    pointwise_epfg(m);  // before the plot file is opened
    calccartmom(m, vq::common().verbose > 2 ? 1 : 0);
    vq::write(io, "(/3x,a)", "Atomic moments have been precalculated");
  }
  int unit = 0;
  if (const int ierr = vq::ofile(unit, "", "", "", "", 0, file, "UNKNOWN,REPLACE"); ierr != 0) {
    const std::string text = vq::ff::format("(' *** Open error on vector plot file (', A, '):', I6)", file, ierr);
    vq::write(io, "(/a)", text);
    vq::vqexit(text);
  }

  // The vectors of the grid points drawn: grid-frame position and vector.
  std::vector<std::array<double, 6>> records;
  double wmax = 0.0;
  int used = 0;
  for (int k = 1; k <= g.n[2]; ++k)
    for (int j = 1; j <= g.n[1]; ++j)
      for (int i = 1; i <= g.n[0]; ++i) {
        const Vec3 p = g.point(i, j, k);
        const std::size_t e = g.index(i, j, k);
        // Set before the nucleus test, so a point skipped there leaves 0 in values and does not
        // enter the range.
        values[e] = 0.0;
        // Only atoms with a nonzero jmask blank out their surroundings, and the search stops at
        // the first one closer than rnuc.
        if (vp.inuc == 1) {
          bool near = false;
          for (int a = 1; a <= m.atoms.natoms && !near; ++a)
            near = m.atoms.jmask(a) != 0 &&
                   density::rdistan(p[0], p[1], p[2], m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)) < vp.rnuc;
          if (near) continue;
        }
        Vec3 v{};
        if (code == 36) {
          Pfg out{};
          smartpfg(m, p, 0, 2, out);
          v = {out[1], out[2], out[3]};
        } else {
          for (int c = 0; c < 3; ++c) v[std::size_t(c)] = density::rhoxyz(m, p[0], p[1], p[2], 5 + c);
        }
        const double len = length(v);
        values[e] = len;
        range.vmin = std::min(range.vmin, len);
        range.vmax = std::max(range.vmax, len);
        // The cutoff only keeps the vector out of the drawing; its length is already in values and
        // in the range. It tests the full 3D length, before any flattening.
        if (vp.ivcut == 1 && len > vp.vcut) continue;
        Vec3 gp = g.local(p), w = rotate(g, v);
        if (dim == 2) gp[2] = w[2] = 0.0;
        // wmax is taken after flattening and over drawn points only, so it can be below
        // range.vmax. A vector with grid components (3,4,12) has length 13 in values but counts as
        // 5 here in a 2D plot.
        wmax = used == 0 ? length(w) : std::max(wmax, length(w));
        ++used;
        records.push_back({gp[0], gp[1], gp[2], w[0], w[1], w[2]});
      }
  vq::write(io, "(/3x,'Number of used grid points = ',i8,/,                          3x,'Maximum vector length = ',f16.6)",
            used, wmax);

  std::array<double, 3> half{};
  // The plot range is centred on zero: a side of 6 gives limits -3 and 3.
  for (std::size_t q = 0; q < 3; ++q) half[q] = 0.5 * g.length(int(q));
  range.minmax = {-half[0], half[0], -half[1], half[1], -half[2], half[2]};
  vq::write(unit, "(a)", "$DATA=VECTOR");
  vq::write_line(unit, std::string(" %toplabel = \"") + (code == 36 ? "Electric Field" : "Gradient of density") + "\"");
  vq::write_line(unit, " %xyratio=1");
  vq::write_line(unit, " %xlabel=\"X (Angstroms)\"");
  vq::write_line(unit, " %ylabel=\"Y (Angstroms)\"");
  vq::write(unit, "(' %xmin=',f12.4,/,' %xmax=',f12.4,/,                              ' %ymin=',f12.4,/,' %ymax=',f12.4,/,                              ' %zmin=',f12.4,/,' %zmax=',f12.4)",
            range.minmax);
  vq::write(unit, "(a,f14.6)", " %vscale=", vp.vscale);
  vq::write(unit, "(' %linewidth=',i2,/,                                              ' %linecolor=',i2)", 1, 4);
  for (const auto& r : records) vq::write(unit, "(3f12.4,3x,3f16.6)", r);
  if (vp.idipole == 1) {
    vq::write(io, "(/a)", " Plotting dipole moment vector..");
    dipolevectorplot(m, unit, g, dim);
  }
  vq::write(unit, "(/a)", dim == 3 ? "$DATA=CURVE3D" : "$DATA=CURVE2D");
  vq::write_line(unit, "");

  // The atoms in the plot range (with the margin xytol in x and y).
  const double t = vp.ixytol == 1 ? vp.xytol : 0.0;
  std::vector<Vec3> xyz;
  std::vector<int> iptr;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    // A copy, since z may be set to zero below and the caller's coordinates must stay as they are.
    Vec3 c = coord[std::size_t(a - 1)];
    if (c[0] < range.minmax[0] - t || c[0] > range.minmax[1] + t) continue;
    if (c[1] < range.minmax[2] - t || c[1] > range.minmax[3] + t) continue;
    if (dim == 3) {
      // The margin t is not applied along z.
      if (c[2] < range.minmax[4] || c[2] > range.minmax[5]) continue;
    } else {
      // The height has to be tested before it is zeroed. Without izcut, atoms at any height are
      // projected onto the plane.
      if (vp.izcut == 1 && std::abs(c[2]) > vp.zcut) continue;
      c[2] = 0.0;
    }
    xyz.push_back(c);
    // iptr runs parallel to xyz and leads back to the atom number, which labels and bonds need.
    iptr.push_back(a);
  }
  vq::write(io, "(/3x,a,i6)", "Number of atoms in plot range = ", int(xyz.size()));
  if (vp.ilabel == 1) {
    for (std::size_t i = 0; i < xyz.size(); ++i) vq::write_line(unit, point_label(dim, xyz[i], m.labels.atlab(iptr[i])));
    vq::write_line(unit, "");
  }
  // Each pair is visited once, and a bond is drawn only if both its atoms are in the plot range.
  for (std::size_t i = 0; i < xyz.size(); ++i)
    for (std::size_t j = i + 1; j < xyz.size(); ++j) {
      const int a = iptr[i], b = iptr[j];
      // Distances come from the model's coordinates, not from the flattened ones, so atoms that
      // merely overlap in projection are not joined.
      const double d = density::rdistan(m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a), m.atoms.xa(b), m.atoms.ya(b),
                                        m.atoms.za(b));
      // The limit is the sum of the two atompar values plus 0.2: with 0.8 and 0.7 it is 1.7, so a
      // pair at 1.5 is joined and one at 1.8 is not.
      if (d > m.wavef.atompar(m.tables.isftb(a)) + m.wavef.atompar(m.tables.isftb(b)) + 0.2) continue;
      vq::write(unit, "(' %linewidth=',i2,/,                                              ' %linecolor=',i2)", 3, 0);
      vq::write(unit, "(' %markertype=',i2,/,                                             ' %markersize=',i2,/,                                             ' %markercolor=',i2)", 13, 4, 0);
      // Only dim coordinates are written, two for CURVE2D and three for CURVE3D.
      vq::write(unit, "(3f14.6)", std::span<const double>(xyz[i].data(), std::size_t(dim)));
      vq::write(unit, "(3f14.6)", std::span<const double>(xyz[j].data(), std::size_t(dim)));
      vq::write_line(unit, "");
    }
  vq::write(unit, "(a)", "$END");
  // A failed close stops the run before the listing reports the map as written.
  if (const int ierr = vq::cfile(unit); ierr != 0) {
    const std::string text = vq::ff::format("(' *** Write error on vector plot file (', A, '):', I6)", file, ierr);
    vq::write(io, "(/a)", text);
    vq::vqexit(text);
  }
  vq::write_line(io, "");
  vq::write_line(io, "   Vector map is written to Plotmtv MTV file " + file);
  vq::write_line(io, "");
  vq::write_line(io, "   To visualize plot use command:");
  vq::write_line(io, "");
  vq::write_line(io, "          plotmtv -colorps -plotall " + file);
  return range;
}

}  // namespace vq::props
