// The files a properties run writes at its end: the critical-point summary
// (listing), the critical-point list file (vq_<property>.cps, read back by
// CPSEARCH START and the source-function scene program), refpoint.data
// (SOURCE REFPOINT lines), the path file and the bond-path profiles.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/conversion.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/misc.hpp"
#include "properties/eval/point.hpp"
#include "properties/eval/vqeval.hpp"

namespace vq::props {

namespace {

constexpr int kCpsUnit = 28;
constexpr int kPathUnit = 25;
// A critical point: number, type, the two atoms (labels of up to eight
// characters, joined by the hyphen in column 27), property, x, y, z, the
// property's value, the three curvatures, the distance to the nearer atom,
// type and property codes.  The readers (CPSEARCH START, srcvis) find the
// columns by that hyphen and still read files with five-character labels.
// The numbers go through fixed_or_e: a value too wide for its F field
// (the curvatures of a heavy atom's inner shell) takes the E form of the
// same width, so that the columns stay and every field reads back.
constexpr const char* kCpLine = "(i6,2x,a9,1x,a8,'-',a8,2x,a9,3f11.6,1x,5f15.5,2i3)";
constexpr const char* kCpLabels = "(i6,2x,a9,1x,a8,'-',a8,2x,a9)";
constexpr std::size_t kLabelWidth = 8;

// Values in fields of w columns with d decimals (fixed_or_e).
std::string fields(std::initializer_list<double> values, int w, int d) {
  std::string s;
  for (const double v : values) s += vq::ff::fixed_or_e(v, w, d);
  return s;
}

// Label of atom a cut to n characters; blank for a number that names no atom.
std::string atom_label(const density::Model& m, int a, std::size_t n) {
  if (a < 1 || a > m.atoms.natoms) return std::string(n, ' ');
  return vq::padded(m.labels.atlab(a), n);
}

std::string property_label(const density::Model& m, int code) {
  return code >= 1 && code <= 58 ? m.prplab(code) : std::string(9, ' ');
}

// A result file of a fixed name on a free channel, in place of an older one
// once complete.
int open_replacing(const std::string& file) {
  int unit = 0;
  std::string name = file;
  if (const int rc = vq::ofile(unit, "", "", "", "", 0, name, "UNKNOWN,REPLACE"); rc != 0)
    vq::vqexit(vq::ff::format("(' * * * open error on ', A, ' file:', I6)", file, rc));
  return unit;
}

// Closes a result file, which puts it in place of an older one; a file
// that cannot be completed stops the run.
void close_result(int unit, const std::string& name) {
  if (const int rc = vq::cfile(unit); rc != 0)
    vq::vqexit(vq::ff::format("(' * * * cannot complete the file ', a, ' (error ', i0, ')')", name, rc));
}

// For each critical point the first earlier one of its type and property
// that an operator of the crystal (with a lattice translation) takes onto
// it, within the 0.005 A in which two searches find one point; 0 for a
// point that is no image of an earlier one.  After CRYSTAL a search over
// the block finds every bond of the asymmetric unit many times over.
std::vector<int> images_of_earlier(const density::Model& m) {
  constexpr double kSamePoint = 0.005;  // Angstrom
  const density::CPgeom& cp = m.cpgeom;
  std::vector<vq::Vec3> frac(std::size_t(cp.ncp) + 1);
  for (int i = 1; i <= cp.ncp; ++i) {
    vq::Vec3& f = frac[std::size_t(i)];
    density::car2fra(m.cell, cp.xcp(i), cp.ycp(i), cp.zcp(i), f[0], f[1], f[2]);
  }
  std::vector<int> image(std::size_t(cp.ncp) + 1, 0);
  for (int i = 2; i <= cp.ncp; ++i)
    for (int j = 1; j < i && image[std::size_t(i)] == 0; ++j) {
      if (cp.itypcp(j) != cp.itypcp(i) || cp.iprpcp(j) != cp.iprpcp(i) || image[std::size_t(j)] != 0) continue;
      for (const vq::SymOp& op : m.vqsymm.ops) {
        const vq::Vec3& fi = frac[std::size_t(i)];
        vq::Vec3 d = vq::apply(op, frac[std::size_t(j)]);
        for (std::size_t c = 0; c < 3; ++c) d[c] = fi[c] - d[c] - std::round(fi[c] - d[c]);
        double x = 0, y = 0, z = 0;
        density::rabs(m.cell, d[0], d[1], d[2], x, y, z);
        if (std::sqrt(x * x + y * y + z * z) < kSamePoint) {
          image[std::size_t(i)] = j;
          break;
        }
      }
    }
  return image;
}

void write_cp_table(Run& run) {
  density::Model& m = run.ev.model;
  const density::CPgeom& cp = m.cpgeom;
  const int io = m.io;
  int cps = kCpsUnit;
  std::string name;
  const int ierr = vq::ofile(cps, m.labels.cid, m.labels.mid, vq::trimmed(run.prop.name), "cps", 0, name,
                             "ANYWAY,REPLACE");
  // The list is read back by CPSEARCH START and the scene program: a run
  // that cannot write it has not done its work.
  if (ierr != 0) vq::vqexit(vq::ff::format("(' Open error on CPS file (', A, '):', I6)", vq::trimmed(name), ierr));

  vq::write(io, "(/a)", " Note: Ellipticities of non-(3,-1) CPs are set to zero");
  const std::vector<int> image = images_of_earlier(m);
  const int unique = int(std::count(image.begin() + 1, image.end(), 0));
  vq::write(io, "(/' Summary of CPs: '/)");
  vq::write(io, "('    CP     CP      Bond or')");
  if (unique == cp.ncp)
    vq::write(io, "('  number  type   nearest atom          CP in',7x,'x',10x,'y',10x,'z')");
  else
    vq::write(io, "('  number  type   nearest atom          CP in',7x,'x',10x,'y',10x,'z',5x,'image of')");

  const int refunit = open_replacing("refpoint.data");
  const bool au = vq::common().au.au_eval != 0;
  for (int i = 1; i <= cp.ncp; ++i) {
    const double x = cp.xcp(i), y = cp.ycp(i), z = cp.zcp(i);
    std::array<double, 3> shown{x, y, z};
    if (au) {
      std::string unit;
      for (double& v : shown) vq::unit_convert(v, v, -1, unit, 1, "dist");
    }
    const std::string type = property_label(m, cp.itypcp(i) + 54);
    const std::string a = atom_label(m, cp.iatcp(i), kLabelWidth), b = atom_label(m, cp.jatcp(i), kLabelWidth);
    const std::string prop = property_label(m, cp.iprpcp(i));
    const std::string line = vq::ff::format(kCpLine, i, type, a, b, prop, shown);
    vq::write_line(io, image[std::size_t(i)] == 0 ? line : line + vq::ff::format("(i11)", image[std::size_t(i)]));
    vq::write_line(cps, vq::ff::format(kCpLabels, i, type, a, b, prop) + fields({x, y, z}, 11, 6) + " " +
                            fields({cp.prcp(i), cp.evalcp(i, 1), cp.evalcp(i, 2), cp.evalcp(i, 3), cp.dcp(i)}, 15, 5) +
                            vq::ff::format("(2i3)", cp.itypcp(i), cp.iprpcp(i)));
    vq::write_line(refunit, "SOURCE refpoint " + fields({x, y, z}, 12, 6) + fields({cp.prcp(i)}, 9, 4) + " " + type);
  }
  close_result(refunit, "refpoint.data");
  if (unique < cp.ncp)
    vq::write(io,
              "(/1x,i0,' critical points, ',i0,' of them unique: each of the others is the image of an earlier one',"
              "/' under an operator of the crystal (its number under image of)')",
              cp.ncp, unique);
  vq::write_line(cps, "");
  for (int i = 1; i <= cp.ncp; ++i) {
    const int t = cp.itypcp(i);
    if (t != 2 && t != 3) continue;
    auto end = [&](int k) {
      return std::array<double, 3>{cp.xcp(i) + cp.eveccp(i, 1, k), cp.ycp(i) + cp.eveccp(i, 2, k),
                                   cp.zcp(i) + cp.eveccp(i, 3, k)};
    };
    // (3,-1): the two curvatures across the bond, then along it; (3,+1):
    // the two positive ones, then the one across the ring.
    const std::array<int, 3> order = t == 2 ? std::array<int, 3>{1, 2, 3} : std::array<int, 3>{2, 3, 1};
    const std::array<const char*, 3> words =
        t == 2 ? std::array<const char*, 3>{"minor ", "major ", "bond  "} : std::array<const char*, 3>{"major ", "bond  ", "ring  "};
    auto ends = [&](int k) {
      const auto p = end(k);
      return fields({p[0], p[1], p[2]}, 11, 6);
    };
    vq::write_line(cps, vq::ff::format("(i6,3x,a11,20x,a6)", i, "Eigenvector", words[0]) + ends(order[0]));
    vq::write_line(cps, vq::ff::format("(40x,a6)", words[1]) + ends(order[1]));
    vq::write_line(cps, vq::ff::format("(40x,a6)", words[2]) + ends(order[2]));
  }
  close_result(cps, vq::trimmed(name));
}

void write_paths(Run& run) {
  density::Model& m = run.ev.model;
  topo::CurveBuffers& pb = run.paths;
  for (int k = 1; k <= m.atoms.natoms; ++k)
    pb.objects.push_back({vq::padded(m.labels.atlab(k), 8), {m.atoms.xa(k), m.atoms.ya(k), m.atoms.za(k)}, "ATOM",
                          "(+3,+3) ", "RHO"});
  std::size_t maxpts = 1;
  for (const auto& c : pb.curves) maxpts = std::max(maxpts, c.points.size());
  std::vector<double> points(pb.curves.size() * maxpts * 3, 0.0);
  std::vector<int> npts, cpnum;
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < pb.curves.size(); ++i) {
    const auto& c = pb.curves[i];
    for (std::size_t j = 0; j < c.points.size(); ++j)
      for (std::size_t k = 0; k < 3; ++k) points[(i * maxpts + j) * 3 + k] = c.points[j][k];
    npts.push_back(int(c.points.size()));
    cpnum.push_back(c.cp);
    kinds.push_back(c.kind);
  }
  int unit = kPathUnit, ierr = 0;
  vq::wpath(unit, m.labels.cid, m.labels.mid, m.labels.title, {0, 0, 0}, {1, 1, 1}, int(maxpts), points,
            pb.ncurve(), npts, cpnum, kinds, pb.objects, {}, ierr);
  if (ierr == 0) ierr = vq::cfile(unit);
  if (ierr != 0) vq::write_list(m.io, "Writing of bond path file failed");
}

void write_profiles(Run& run) {
  density::Model& m = run.ev.model;
  const topo::CurveBuffers& pb = run.paths;
  const std::string file = vq::vq_default_name(m.labels.cid, m.labels.mid, "profile", "dat", 0);
  const int prof = open_replacing(file);
  const int npaths = pb.ncurve() / 2;
  const int print = vq::common().verbose > 1 ? 1 : 0;
  for (int p = 1; p <= npaths; ++p) {
    // The atoms of the bond critical point the path was traced from.
    const int row = pb.curves[std::size_t(2 * p - 2)].cp;
    const bool known = row >= 1 && row <= m.cpgeom.ncp;
    const std::string a = known ? vq::trimmed(atom_label(m, m.cpgeom.iatcp(row), 8)) : "";
    const std::string b = known ? vq::trimmed(atom_label(m, m.cpgeom.jatcp(row), 8)) : "";
    vq::write(prof, "(A,/,A,I0,4A,/,A)", "#", "# bond path ", p, " between atoms ", a, " and ", b, "#");
    vq::write(prof, "(2A)", "#     r (A)       ellip     rho (e/A^3)", "   Laplacian (e/A^5)");
    for (int k = 0; k < 2; ++k) {
      const auto& pts = pb.curves[std::size_t(2 * p - 2 + k)].points;
      if (pts.size() < 2) continue;
      const Vec3 ref = pts[0];
      for (std::size_t j = 0; j + 1 < pts.size(); ++j)
        do_point(run.ev, run.prop.code, k + 1, pts[j], ref, print, prof);
    }
  }
  close_result(prof, file);
  const std::string stars = " " + std::string(53, '*');
  vq::write(m.io, "(//,A,/,A,/,A,/,A,/,A,/,A,/,A,/)", stars, "  Data file \"" + std::string(file) + "\" was created,",
            "  where the first column stands for a distance from", "  the bond critical point (in A) and the others stand",
            "  for various properties at a point (charge density,", "  Laplacian, ellipticity).", stars);
}

}  // namespace

void write_results(Run& run) {
  if (run.ev.model.cpgeom.ncp > 0) write_cp_table(run);
  if (run.paths.ncurve() > 0) {
    write_paths(run);
    if (run.profile > 0) write_profiles(run);
  }
}

}  // namespace vq::props
