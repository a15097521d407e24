// Lattice energy (LATEN): the copies of fragment 1, the pair loop with its
// shell statistics, the lattice fields and the PLATON files.
#include "properties/energies/laten.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "properties/energies/fragments.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/eval/options.hpp"

namespace vq::energ {

namespace {

// calcpf and laten divide by this factor and the next: exactpfg and smartpfg return e/A and e/A^2,
// while the field table is summed in e/bohr and e/bohr^2. A potential of 1.89 e/A thus enters the
// table as about 1 e/bohr.
constexpr double kPotToAu = 1.8897259853;    // e/A per e/bohr (1/a0)
constexpr double kFieldToAu = 3.5710643126;  // e/A^2 per e/bohr^2 (1/a0^2)
// Limits the cells on either side of the origin along one axis, so the scan may run from -900 to
// 900. laten tests it once the axis has been listed.
constexpr int kMaxCells = 900;
constexpr double kMaxRadius = 10000.0;  // Angstrom: the listing shows the radii in f9.3
// The cell and operator combinations one scan may visit, and the copies one
// run may sum (each an interaction-energy calculation).
constexpr double kMaxScan = 2e8;
constexpr int kMaxCopies = 10000000;
constexpr int kPlatonUnit = 46;
// Serves both as the tolerance for coinciding centres and as the box edge in generatesymequiv. The
// search there covers one neighbouring box on each side, which is enough only while the edge is
// not smaller than the tolerance.
constexpr double kSameCentre = 0.001;  // Angstrom

int verbose() { return vq::common().verbose; }
bool atomic_units() { return vq::common().au.au_eval != 0; }

// Mat3 is stored by columns: element (i, j) lies at i + 3j, so row 0, column 1 is entry 3. The
// code here that fills a Mat3 uses the same index, and mixing the orders would transpose a
// rotation.
double at(const density::Mat3& a, int i, int j) { return a[std::size_t(i + 3 * j)]; }

density::Mat3 mul(const density::Mat3& a, const density::Mat3& b) {
  density::Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += at(a, i, k) * at(b, k, j);
      c[std::size_t(i + 3 * j)] = s;
    }
  return c;
}

Vec3d apply(const density::Mat3& a, const Vec3d& v) {
  Vec3d out{};
  props::m_2_v(a, v, out);
  return out;
}

double distance(const Vec3d& a, const Vec3d& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Returns the atom numbers (from 1) as a copy, so a list taken earlier does not change when nfrag
// is rewritten. Its order is also the row order of the field table.
std::vector<int> fragment(const density::Model& m, int f) {
  std::vector<int> v;
  for (int j = 1; j <= m.interenpar.natf[std::size_t(f - 1)]; ++j) v.push_back(m.interenpar.nfrag(f, j));
  return v;
}

// The parsed line as the image generation reads it: operator, cell, ALL.
void apply_line(int ks, int kx, int ky, int kz) {
  // do_apply takes its operator and cell from the shared parsed line, not from arguments. This
  // overwrites the user's line, so check_site_symm and laten each keep a copy and put it back when
  // they are done.
  ParsedLine& pl = vq::common().ff;
  pl.num[0] = ks;
  pl.num[1] = kx;
  pl.num[2] = ky;
  pl.num[3] = kz;
  // Words from index 3 on are cleared so that nothing of the LATEN line remains beside ALL. The
  // first three words stay as they are.
  for (int w = 3; w < ParsedLine::max_items; ++w) pl.word[std::size_t(w)].clear();
  pl.word[3] = "ALL";
}

// The model's atom mask and nasym, put back however the calculation ends.
class KeepMask {
public:
  explicit KeepMask(density::Model& m) : m_(m), nasym_(m.vqaply1.nasym), natoms_(m.atoms.natoms) {
    for (int i = 1; i <= natoms_; ++i) mask_.push_back(m.atoms.jmask(i));
  }
  // The second bound on i keeps the restore inside the current atom list should the model hold
  // fewer atoms by then than when the mask was saved.
  ~KeepMask() {
    m_.vqaply1.nasym = nasym_;
    for (int i = 1; i <= natoms_ && i <= m_.atoms.natoms; ++i) m_.atoms.jmask(i) = mask_[std::size_t(i - 1)];
  }
  // Copying is ruled out because each copy would write the saved mask back at its own destruction,
  // possibly over a mask set in the meantime.
  KeepMask(const KeepMask&) = delete;
  KeepMask& operator=(const KeepMask&) = delete;

private:
  density::Model& m_;
  int nasym_, natoms_;
  std::vector<int> mask_;
};

// The order is that of the five-element arrays in laten (total, half and the shell sums), not that
// of the fields of Energies, where induction comes first. prtenconv picks a name with a number
// from 1 to 5.
const char* const kComponent[5] = {"Electrostatic", "Exchange-Repulsion", "Dispersion", "Induction", "Total"};

}  // namespace

// ------------------------------------------- symmetry-equivalent copies --

std::vector<density::Mat3> calcrotall(const density::Model& m) {
  // Turns each operator's rotation, given for fractional coordinates, into a Cartesian one as M R
  // M^-1: to fractional, through the operator, back to Cartesian. Operator ks is found at index ks
  // - 1, and its translation is left to calctrans.
  std::vector<density::Mat3> rot;
  for (const vq::SymOp& op : m.vqsymm.ops) {
    density::Mat3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[std::size_t(i + 3 * j)] = op.rot[std::size_t(i)][std::size_t(j)];
    rot.push_back(mul(mul(m.cell.m, r), m.cell.minv));
  }
  return rot;
}

Vec3d calctrans(const density::Model& m, int kx, int ky, int kz, int ks) {
  const int nslat = int(m.vqsymm.ops.size());
  if (ks < 1 || ks > nslat) vq::vqexit(" CalcTrans ::ks < 0 or ks > nslat");
  const auto& t = m.vqsymm.ops[std::size_t(ks - 1)].trans;
  return apply(m.cell.m, {kx + t[0], ky + t[1], kz + t[2]});
}

CopyScan generatesymequiv(const density::Model& m, int mode, const std::vector<density::Mat3>& rot,
                          const Vec3d& centre) {
  // Mode 0 only counts copies and finds their distance range; mode 1 also lists them and, with
  // lsymg set, drops those whose centres coincide. The count of mode 0 can therefore exceed that
  // of mode 1 but not fall below it, which lets laten use it for limits and shell bounds before
  // building the list.
  const density::LatenPar& lp = m.latenpar;
  const int nslat = int(m.vqsymm.ops.size());
  CopyScan sc;
  // Centres held for the duplicate test, as 4-byte reals; the first is
  // fragment 1's own, so that no copy lying on the molecule itself (centre
  // distance 0, possible with Rmin = 0) counts as a partner.
  std::vector<std::array<float, 3>> held{{float(centre[0]), float(centre[1]), float(centre[2])}};
  auto near = [&](const Vec3d& c, std::size_t h) {
    return std::hypot(c[0] - double(held[h][0]), c[1] - double(held[h][1]), c[2] - double(held[h][2])) < kSameCentre;
  };
  // The held centres by boxes of kSameCentre, so that a copy is compared with
  // the centres of its own and the neighbouring boxes only, not with all.
  using Box = std::array<long long, 3>;
  // floor keeps the boxes equally wide on both sides of zero: -0.0004 falls in box -1 and 0.0004
  // in box 0, where truncation would put both in 0.
  auto box_of = [](const std::array<double, 3>& c) {
    return Box{static_cast<long long>(std::floor(c[0] / kSameCentre)),
               static_cast<long long>(std::floor(c[1] / kSameCentre)),
               static_cast<long long>(std::floor(c[2] / kSameCentre))};
  };
  // Holds indices into held. Fragment 1's own centre, index 0, is not entered here; it is tested
  // separately by near(c, 0), which applies in both modes.
  std::map<Box, std::vector<std::size_t>> boxes;
  auto hold = [&](const Vec3d& c) {
    held.push_back({float(c[0]), float(c[1]), float(c[2])});
    // The box is worked out from the rounded 4-byte centre, the same values that near compares
    // with, so the box and the distance test agree about where a held centre lies.
    const auto& h = held.back();
    boxes[box_of({double(h[0]), double(h[1]), double(h[2])})].push_back(held.size() - 1);
  };
  auto near_any = [&](const Vec3d& c) {
    // Two centres closer than the tolerance differ by less than one box edge along each axis, so
    // 27 boxes suffice. For example, x = 0.0009 lies in box 0 and x = 0.0012 in box 1; they are
    // 0.0003 apart and are found through the neighbour.
    const Box b = box_of(c);
    for (long long i = -1; i <= 1; ++i)
      for (long long j = -1; j <= 1; ++j)
        for (long long k = -1; k <= 1; ++k) {
          // find is used because indexing the map would create an empty box for every place looked
          // at.
          const auto it = boxes.find(Box{b[0] + i, b[1] + j, b[2] + k});
          if (it == boxes.end()) continue;
          for (const std::size_t h : it->second)
            if (near(c, h)) return true;
        }
    return false;
  };
  for (int kx = -lp.ncel[0]; kx <= lp.ncel[0]; ++kx)
    for (int ky = -lp.ncel[1]; ky <= lp.ncel[1]; ++ky)
      for (int kz = -lp.ncel[2]; kz <= lp.ncel[2]; ++kz)
        for (int ks = 1; ks <= nslat; ++ks) {
          ++sc.estimated;
          // Operator 1 in cell (0, 0, 0) stands for the reference molecule itself and is no
          // partner.
          if (kx == 0 && ky == 0 && kz == 0 && ks == 1) {
            ++sc.skipped;
            continue;
          }
          const Vec3d t = calctrans(m, kx, ky, kz, ks);
          Vec3d c = apply(rot[std::size_t(ks - 1)], centre);
          for (int i = 0; i < 3; ++i) c[std::size_t(i)] += t[std::size_t(i)];
          const double d = distance(c, centre);
          // Both limits are inclusive: a copy exactly at Rmin or Rmax is kept. The distance is
          // between centres, so single atoms of a kept copy may lie outside the range.
          if (d > lp.rad[1] || d < lp.rad[0]) {
            ++sc.skipped;
            continue;
          }
          const bool all_held = lp.lsymg == 1 && mode == 1;
          // A molecule on a symmetry element, or one completed by APPLY, is mapped onto the same
          // place by several operators. Without this test each of them would add the same pair
          // energy again. Rejected copies also count as skipped.
          if (near(c, 0) || (all_held && near_any(c))) {
            ++sc.skipped;
            ++sc.rejected;
            continue;
          }
          if (all_held) hold(c);
          ++sc.n;
          sc.dmin = std::min(sc.dmin, d);
          sc.dmax = std::max(sc.dmax, d);
          // The distance is kept as a 4-byte real and serves for sorting; laten works it out again
          // in double precision from the cell and operator.
          if (mode == 1) sc.copies.push_back({kx, ky, kz, ks, float(d)});
        }
  // Includes fragment 1's own centre, so it is one more than the copies accepted under the
  // duplicate test, and 1 when that test is off.
  sc.held = int(held.size());
  if (verbose() > 2) {
    const int io = m.io;
    // Each combination is either skipped or accepted, so the last number printed should be 0.
    vq::write(io, "(/3x,'estimated, skipped, accepted, check  = ',4i10)", sc.estimated, sc.skipped, sc.n,
              sc.estimated - sc.skipped - sc.n);
    if (lp.lsymg == 1 && mode == 1)
      vq::write(io, "( 3x,'rejected / accepted fragments  = ',2i10)", sc.rejected, sc.held);
    vq::write(io, "( 3x,'Rmin, Rmax = ', 2f12.6,/,                                     3x,'accepted sym.-equiv. fragments = ',i10)",
              sc.n > 0 ? sc.dmin : 0.0, sc.n > 0 ? sc.dmax : 0.0, sc.n);
  }
  return sc;
}

SavedAtomInfo saveatominfo(const density::Model& m) {
  // Records what do_apply may change. The dummy atoms sit directly behind the real ones, from
  // natoms + 1 on, which is where the images are placed, so their coordinates, fractional and
  // Cartesian, have to be saved as well.
  SavedAtomInfo s;
  s.natoms = m.atoms.natoms;
  s.ndum = m.xfvq.ndum;
  for (int i = 1; i <= s.natoms; ++i) {
    s.nsym.push_back(m.symapply.nsym(i));
    s.xaxis.push_back(m.localaxes.xaxis(i));
    s.yaxis1.push_back(m.localaxes.yaxis(i, 1));
    s.yaxis2.push_back(m.localaxes.yaxis(i, 2));
  }
  const auto& f = m.fractionalxyz;
  for (int i = s.natoms + 1; i <= s.natoms + s.ndum; ++i)
    s.dummies.push_back({f.xf(i), f.yf(i), f.zf(i), m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i)});
  return s;
}

void recoveratominfo(density::Model& m, const SavedAtomInfo& s) {
  // Setting natoms back drops the images, and the dummies then return to the places behind the
  // last atom. The atom mask, nasym and the parsed line are not covered here; the callers look
  // after those.
  m.atoms.natoms = s.natoms;
  m.xfvq.ndum = s.ndum;
  for (int i = 1; i <= s.natoms; ++i) {
    m.symapply.nsym(i) = s.nsym[std::size_t(i - 1)];
    m.localaxes.xaxis(i) = s.xaxis[std::size_t(i - 1)];
    m.localaxes.yaxis(i, 1) = s.yaxis1[std::size_t(i - 1)];
    m.localaxes.yaxis(i, 2) = s.yaxis2[std::size_t(i - 1)];
  }
  auto& f = m.fractionalxyz;
  for (int d = 0; d < s.ndum; ++d) {
    const int i = s.natoms + 1 + d;
    const auto& v = s.dummies[std::size_t(d)];
    f.xf(i) = v[0];
    f.yf(i) = v[1];
    f.zf(i) = v[2];
    m.atoms.xa(i) = v[3];
    m.atoms.ya(i) = v[4];
    m.atoms.za(i) = v[5];
  }
}

int check_site_symm(density::Model& m) {
  // Returns 1 when some operator, in a cell from -1 to 1 along each axis, maps part of the
  // molecule onto itself, else 0. Each trial generates the images, compares atom counts and undoes
  // the change, so the model leaves as it came in.
  const SavedAtomInfo saved = saveatominfo(m);
  const int nasym = m.vqaply1.nasym;
  const ParsedLine line = vq::common().ff;
  // The test against twice the atom count needs an image of every atom, so the whole list is
  // treated as the asymmetric unit during the trials.
  m.vqaply1.nasym = m.atoms.natoms;
  const int nslat = int(m.vqsymm.ops.size());
  int found = 0;
  for (int tx = -1; tx <= 1 && found == 0; ++tx)
    for (int ty = -1; ty <= 1 && found == 0; ++ty)
      for (int tz = -1; tz <= 1 && found == 0; ++tz)
        for (int s = 1; s <= nslat; ++s) {
          if (s == 1 && tx == 0 && ty == 0 && tz == 0) continue;
          apply_line(s, tx, ty, tz);
          density::do_apply(m);
          // An image that falls on its own source is not added. Ten atoms in a general position
          // grow to 20; with one of them on an inversion centre only 19 result, and 19 < 20 marks
          // the operator.
          const bool special = m.atoms.natoms < 2 * saved.natoms;
          // Done before the result is acted on, so that the break below also leaves a restored
          // model.
          recoveratominfo(m, saved);
          if (special) {
            found = s;
            break;
          }
        }
  m.vqaply1.nasym = nasym;
  vq::common().ff = line;
  if (found == 0) return 0;
  vq::vqtextio(" The molecule is on a symmetry operation");
  vq::write(m.io, "(/a)", " The molecule is on a symmetry operation");
  const std::string text = vq::ff::format("(' Symmetry operation ',i4,' has been recognized')", found);
  vq::vqtextio(text);
  vq::write_line(m.io, text);
  return 1;
}

void rotateallmoments(density::Model& m, const std::vector<density::Mat3>& rot, const props::CartMoments& mol) {
  density::AllMoments& am = m.allmoments;
  // An earlier set is released first, because its size follows the number of operators then in
  // force.
  if (am.ch.allocated()) am.deallocateallmoments();
  const int n = int(rot.size());
  am.allocateallmoments(std::max(n, 1));
  for (int s = 1; s <= n; ++s) {
    // Every operator starts from a fresh copy of the unrotated moments, so rotations do not build
    // up. The moments are taken about the molecule's centre, so the operator's translation and the
    // cell leave them unchanged, and one set per operator serves all cells.
    props::CartMoments j = mol;
    props::rotmom(j, rot[std::size_t(s - 1)]);
    am.ch(s) = j.q;
    for (int a = 0; a < 3; ++a) {
      am.d(s, a + 1) = j.mu[std::size_t(a)];
      for (int b = 0; b < 3; ++b) {
        am.q(s, a + 1, b + 1) = props::at2(j.theta, a, b);
        for (int c = 0; c < 3; ++c) {
          am.o(s, a + 1, b + 1, c + 1) = props::at3(j.omega, a, b, c);
          for (int d = 0; d < 3; ++d) am.h(s, a + 1, b + 1, c + 1, d + 1) = props::at4(j.hex, a, b, c, d);
        }
      }
    }
  }
}

// ----------------------------------------------------- fields and files --

std::string platon_label(const std::string& label) {
  // Keeps what follows the first underscore, so X_C1 becomes C1; a label without one is used
  // whole.
  const std::size_t u = label.find('_');
  return vq::padded(u == std::string::npos ? label : label.substr(u + 1), 8);
}

void calcpf(density::Model& m, EnergyState& st, FieldTable& table, int ks) {
  // Adds the potential and field of the current copy to the table, row k belonging to the k-th
  // atom of fragment 1. It relies on laten's state for this copy: xm and r in st, and the images
  // still listed as fragment 2, hence the call between interen and recoveratominfo.
  const std::vector<int> frag1 = fragment(m, 1);
  const density::Epfg& e = m.epfg;
  if (e.method == 3 || (e.method == 4 && st.energies.r > e.router)) {
    // This branch works in bohr, so the result is already in atomic units and is added without a
    // factor. The branch below passes Angstrom and has to convert.
    const props::Point3 xm{st.xm[0] / kBohr, st.xm[1] / kBohr, st.xm[2] / kBohr};
    const props::CartMoments mol = getmolmom(m, ks);
    const int lmax = std::clamp(m.parms.lmax, 0, 4);
    for (std::size_t k = 0; k < frag1.size(); ++k) {
      const int a = frag1[k];
      const props::Point3 p{m.atoms.xa(a) / kBohr, m.atoms.ya(a) / kBohr, m.atoms.za(a) / kBohr};
      props::Pfg out{};
      props::multpfg(xm, p, lmax, mol, 2, out);
      for (int c = 0; c < 4; ++c) table[k][std::size_t(c)] += out[std::size_t(c)];
    }
    return;
  }
  // Restricts the sources to the copy's atoms; otherwise the molecule's own charges would enter
  // the external field.
  setfragmask(m, kFragment2);
  const int imeth = m.interenpar.imeth;
  // The EP and mMM energy methods work without atomic multipole moments, so under them the images'
  // moments are worked out here before smartpfg uses them. The exact field needs none.
  if (e.method != 1 && (imeth == 1 || imeth == 3)) props::calccartmom(m, 0);
  for (std::size_t k = 0; k < frag1.size(); ++k) {
    const int a = frag1[k];
    const props::Point3 p{m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)};
    props::Pfg out{};
    if (e.method == 1)
      props::exactpfg(m, p, 2, out);
    else
      props::smartpfg(m, p, 0, 2, out);
    table[k][0] += out[0] / kPotToAu;
    for (int c = 1; c < 4; ++c) table[k][std::size_t(c)] += out[std::size_t(c)] / kFieldToAu;
  }
}

namespace {

// All plot files share one unit, so a file has to be closed with close_platon before the next is
// opened. An existing file of that name is replaced.
void open_platon(const density::Model& m, const std::string& name) {
  vq::OpenOptions o;
  o.replace = true;
  if (const int ierr = vq::units().open(kPlatonUnit, name, o); ierr != 0)
    vq::vqexit(vq::ff::format("(' LATEN :: cannot open ',a,' (error ',i0,')')", name, ierr));
  vq::write(kPlatonUnit, "(a6,a8)", "TITLE ", vq::padded(m.labels.cid, 8));
}

void atom_record(const std::string& label, const Vec3d& p) {
  vq::write(kPlatonUnit, "('ATOM ',a8,3x,3f12.4)", vq::padded(label, 8), p[0], p[1], p[2]);
}

void close_platon(std::initializer_list<const char*> commands) {
  for (const char* c : commands) vq::write_line(kPlatonUnit, c);
  vq::units().close(kPlatonUnit);
}

Vec3d position(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

}  // namespace

void writeepf(density::Model& m, const std::string& name, FieldTable& table, double scale) {
  const int io = m.io;
  const std::vector<int> frag1 = fragment(m, 1);
  vq::write(io, "(/3x,'N  Atom',7x,'Potential     EF(x)     EF(y)     EF(z)',        7x,'|EF|',/)");
  open_platon(m, name);
  // Changes the caller's table in place, from atomic units to e/A and e/A^2. It must therefore run
  // once per filled table: a second call would divide again. As kBohr is 0.529 A, 1 e/bohr becomes
  // about 1.89 e/A.
  if (!atomic_units())
    for (auto& row : table) {
      row[0] /= kBohr;
      for (int c = 1; c < 4; ++c) row[std::size_t(c)] /= kBohr * kBohr;
    }
  // The normalising maximum in the unit the rows are written in, so that
  // the longest vector is `scale` long in either unit.
  double efmax = 0.0;
  for (std::size_t k = 0; k < frag1.size(); ++k)
    efmax = std::max(efmax, std::hypot(table[k][1], table[k][2], table[k][3]));
  // With no field at all the divisor becomes 1, which avoids 0/0; each vector then ends on its own
  // atom.
  if (efmax == 0.0) efmax = 1.0;
  for (std::size_t k = 0; k < frag1.size(); ++k) {
    const int a = frag1[k];
    const auto& r = table[k];
    vq::write(io, "(i4,2x,a,1x,f10.4,1x,3f10.4,2x,f10.4)", a, vq::padded(m.labels.atlab(a), 8), r[0], r[1], r[2],
              r[3], std::hypot(r[1], r[2], r[3]));
    const Vec3d p = position(m, a);
    // Vectors are drawn relative to the strongest field. With a scale of 2, the atom with the
    // largest field gets a vector 2 A long and one with half that field a vector 1 A long.
    const Vec3d tip{p[0] + r[1] * scale / efmax, p[1] + r[2] * scale / efmax, p[2] + r[3] * scale / efmax};
    atom_record(platon_label(m.labels.atlab(a)), p);
    // The end point is named after the atom number with the blanks of the i3 field removed: atom 7
    // gives X7.
    std::string x = vq::ff::format("(a,i3)", "X", a);
    vq::rmblanks(x);
    atom_record(x, tip);
  }
  close_platon({"JOIN RADII  C 0.77 H 0.40 N 0.75 O 0.73 X 0.2", "SOLID COLOR", "COLOR TYPE X GREEN",
                "RADII ATOMS ALL 0.15", "RADII ATOMS X 0.01", "RADII BONDS ALL 0.05 100", "RADII BONDS TO X 0.01 1",
                "DETACH X X", "LABEL ON", "LABEL H", "UNLABEL X", "PLOT"});
  vq::write(io, "(/3a)", " To visualize EF vectors in PLATON, type : ", "platon -p ", name);
}

void plotdipole(density::Model& m, const Vec3d& centre, const Vec3d& dipole, double scale) {
  open_platon(m, "Dipole.spf");
  for (int a : fragment(m, 1)) atom_record(platon_label(m.labels.atlab(a)), position(m, a));
  const double len = std::hypot(dipole[0], dipole[1], dipole[2]);
  // Half the drawn length lies on each side of the centre, whatever the size of the dipole. For a
  // dipole (0, 0, 2) and a scale of 3, f is 0.75 and the ends lie 1.5 A above and below. A zero
  // dipole puts both ends on the centre.
  const double f = len > 0.0 ? scale / (2.0 * len) : scale / 2.0;
  atom_record("Y1", {centre[0] - f * dipole[0], centre[1] - f * dipole[1], centre[2] - f * dipole[2]});
  atom_record("Y2", {centre[0] + f * dipole[0], centre[1] + f * dipole[1], centre[2] + f * dipole[2]});
  close_platon({"JOIN RADII  C 0.77 H 0.40 N 0.75 O 0.73 Y 0.1", "SOLID COLOR", "COLOR TYPE Y YELLOW",
                "RADII ATOMS ALL 0.15", "RADII ATOMS Y 0.01", "RADII BONDS ALL 0.05 100", "RADII BONDS TO Y 0.01 1",
                "DETACH Y H", "DETACH Y C", "DETACH Y N", "DETACH Y O", "JOIN Y1 Y2", "LABEL ON", "LABEL H", "PLOT"});
}

void prtenconv(int unit, int comp, const ShellTable& shells) {
  const bool au = atomic_units();
  vq::write(unit,
            "(/                                                            ' Convergence of ',a,' energy in R-shells "
            "(',a,') :',/,              2x,'Shell',4x,'Rmin',13x,'Rmax',9x,'Eshell',9x,                        "
            "'Etot',6x,'Nint')",
            kComponent[comp - 1], au ? "a.u." : "Ang.");
  const double lf = au ? 1.0 / kBohr : 1.0;
  // The running total is rebuilt from the shell sums: shells of -20 and -5 kJ/mol show totals of
  // -20 and -25. Its levelling off towards the last shells shows whether Rmax is large enough.
  double total = 0.0;
  for (std::size_t s = 0; s < shells.lo.size(); ++s) {
    const double e = shells.sums[s][std::size_t(comp - 1)];
    total += e;
    vq::write(unit, "(i6,f9.3,' <= R < ',f9.3,2x,2f13.4,i10)", int(s) + 1, double(shells.lo[s]) * lf,
              double(shells.hi[s]) * lf, e, total, shells.nint[s]);
  }
}

// ------------------------------------------------------------- LATEN --

void dcodelaten(props::Eval& ev, EnergyState& st) {
  // Fragment and radius lines only store their settings in the model; a line that read_method_line
  // accepts starts the calculation with whatever has been stored so far. The fragment and the
  // radii must therefore come before the run line.
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  vq::vqtextio(" Processing LATEN instructions ...");
  const std::string& w2 = pl.word[1];
  if (w2 == "FRAG" || w2 == "FRAG1") {
    // A fragment line without numbers is accepted and can still carry the starred NEUTRAL; the
    // same word without the star has no effect.
    if (pl.nnum > 0)
      add_fragment_atoms(m, 1, std::span<const double>(pl.num.data(), std::size_t(pl.nnum)), "DCodeLaten");
    for (int w = 2; w < pl.nword; ++w)
      if (pl.star[std::size_t(w)] != 0 && pl.word[std::size_t(w)] == "NEUTRAL") m.latenpar.lneut = 1;
    return;
  }
  if (w2 == "RADII") {
    const double rmin = pl.num[0], rmax = pl.num[1];
    props::value_in_range(m, rmin, "LATEN radii Rmin (A)", 0.0, kMaxRadius);
    props::value_in_range(m, rmax, "LATEN radii Rmax (A)", 0.0, kMaxRadius);
    // Equal radii pass this test, since the scan includes both limits.
    if (rmin > rmax)
      props::stop_on_line(m, " LATEN radii: Rmin = " + props::number_text(rmin) + " A lies above Rmax = " +
                                 props::number_text(rmax) + " A");
    m.latenpar.rad = {rmin, rmax};
    return;
  }
  if (!read_method_line(m, pl)) return;
  laten(ev, st);
}

LatticeSums laten(props::Eval& ev, EnergyState& st) {
  // Sums half of each pair energy between fragment 1 and its copies in the crystal. It first fixes
  // the centre and moments of fragment 1 and rotates the moments for every operator; a prescan
  // then sizes the shells, and a full scan lists the copies. For each copy, nearest first, it
  // generates the images as fragment 2, calls interen and calcpf, and restores the atom list. The
  // totals, shell tables and fields are written after the loop.
  density::Model& m = ev.model;
  density::LatenPar& lp = m.latenpar;
  density::InterEnPar& ip = m.interenpar;
  const int io = m.io;
  // A copy, not a reference: apply_line rewrites the shared line for every lattice copy.
  const ParsedLine line = vq::common().ff;
  KeepMask keep(m);

  // Set-up.
  m.for_vqbas = verbose() <= 3 ? 1 : 0;
  lp.lsymg = 0;
  const bool au = atomic_units();
  const std::string length_label = au ? "a.u." : "Ang.";
  const std::string moment_label = au ? "Atomic Units" : "Debye-Angstrom^(l-1)";
  const double lf = au ? 1.0 / kBohr : 1.0;
  m.quadpar.partition = 0;
  ElmTable elm_sum{};
  std::array<double, 5> total{};  // Ees, Erep, Edisp, Eind, Etot
  const PotentialForms forms = forms_of(m);

  // Listing head.
  vq::write(io, "(a)", "");
  vq::write(io, "(/1x,79('*'))");
  vq::write(io,
            "(1x,13('*'),52x,14('*'),/,                                   1x,13('*'),7x,                              "
            "                      '  CRYSTAL BINDING ENERGY CALCULATION  ',7x,                      14('*'),/,1x,13("
            "'*'),52x,14('*'),/,1x,79('*'))");
  prteesmodel(io, ip.imeth, ip.rcrit1, ip.rcrit2);
  check_fragments(m);
  const std::vector<int> frag1 = fragment(m, 1);
  if (frag1.empty())
    props::stop_on_line(m, " LATEN :: fragment 1 holds no atoms (give them on a LATEN frag1 line before the run "
                           "line)");
  std::vector<std::string> labels;
  for (int a : frag1) labels.push_back(vq::padded(m.labels.atlab(a), 8));
  vq::write(io, "(/' Fragment atoms ( ',i4,' ) : ',1000(/7(2x,i4,4x)))", int(frag1.size()), frag1);
  vq::write(io, "(/' Fragment atoms ( ',i4,' ) : ',1000(/7(2x,a8)))", int(frag1.size()), labels);
  vq::write(io, "(/' Spherical summation range = ',f9.3,' - ',f9.3,2x,a)", lp.rad[0] * lf, lp.rad[1] * lf,
            length_label);

  // Copies that coincide must be recognised when the molecule lies on a
  // symmetry element or was completed by APPLY.
  lp.lsymg = check_site_symm(m);
  if (m.vqaply1.nasym != m.atoms.natoms) lp.lsymg = 1;
  if (lp.lsymg == 1) {
    const char* fmt = "(' Program recognized that fragment was generated ',               'using APPLY instruction(s)')";
    vq::write(io, "(a)", "");
    vq::write(io, fmt);
    vq::vqtextio(vq::ff::format(fmt));
  }

  // Centre of fragment 1.
  if (m.origin.option > 2) {
    vq::write(io,
              "(                                                            ' Note: LATEN can only work with origin "
              "defined in',/,            '       GEOMETRIC CENTER, CENTER OF MASS or CENTER OF CHARGE.',/, '       "
              "LATEN will reset origin to GEOMETRIC CENTER.')");
    m.origin.option = 0;
  }
  // getorigin is to see fragment 1 alone. The centre found is kept in a local variable, because
  // the model's origin is shared and is set again for each copy.
  setfragmask(m, kFragment1);
  density::getorigin(m, 0, 0);
  const Vec3d centre{m.origin.x, m.origin.y, m.origin.z};
  vq::write(io, "(/' Center of fragment ',i1,' (',a,') = ',3f12.4)", 1, length_label, centre[0] * lf,
            centre[1] * lf, centre[2] * lf);

  // Moments of fragment 1.
  if (verbose() > 1) {
    vq::write(io, "(/100a)", " ATOMIC moments in fragment 1 (", vq::trimmed(moment_label), ") : ");
    props::calccartmom(m, 1);
  } else {
    props::calccartmom(m, 0);
  }
  // Has to stand between calccartmom and molmom: it adjusts the atomic moments just computed, and
  // only then do the molecular moments, and the rotated sets made from them, describe the neutral
  // fragment.
  if (lp.lneut == 1) {
    vq::write(io, "(/' Making selected fragment electroneutral :')");
    fragelneut(m, 1);
  }
  props::CartMoments mol;
  std::array<double, 6> dip{};
  props::molmom(m, 0, mol, dip);
  m.origin.x = centre[0];
  m.origin.y = centre[1];
  m.origin.z = centre[2];
  vq::write(io, "(/' MOLECULAR moments of fragment ',i1,' (',a,') : ')", 1, vq::trimmed(moment_label));
  props::prtmolmom(io, std::clamp(m.parms.lmax, 0, 4), mol);

  if (forms.largest != 0) definevdw(m, st.tables, io);

  const std::vector<density::Mat3> rot = calcrotall(m);
  if (verbose() > 2) vq::write(io, "(a)", " Precalculating all molecular moments in the unit cell...");
  rotateallmoments(m, rot, mol);

  // Cells per axis.
  vq::write(io, "(/100a)", " Number of the unit cells to be ", "generated along crystal axes :");
  vq::write(io, "(/4x,'Axis    Rmax(',a,')    Cell.param.  Ncells')", length_label);
  const double edges[3] = {m.cell.a, m.cell.b, m.cell.c};
  for (int i = 0; i < 3; ++i) {
    // Written as a negated comparison so that a NaN edge is stopped along with zero and negative
    // ones.
    if (!(edges[i] > 0.0)) vq::vqexit(vq::ff::format("(' LATEN :: cell edge ',i1,' is ',g12.4)", i + 1, edges[i]));
    // One cell more than fits into Rmax is taken on each side: Rmax = 20 and an edge of 8 give
    // floor(2.5) + 1 = 3, so cells -3 to 3 are scanned.
    const double cells = std::floor(lp.rad[1] / edges[i]) + 1.0;
    // The clamp comes before the conversion because turning a double beyond the range of int into
    // an int is undefined.
    lp.ncel[std::size_t(i)] = int(std::clamp(cells, -1e9, 1e9));
    vq::write(io, "(i7,f14.4,2x,f12.4,i8)", i + 1, lp.rad[1] * lf, edges[i] * lf, lp.ncel[std::size_t(i)]);
    if (lp.ncel[std::size_t(i)] > kMaxCells) vq::vqexit(" LATEN :: Ncells > 900 ");
  }
  // Held as a double because the product can exceed an int: three axes at the 900 limit already
  // give 1801^3, about 5.8e9. With 4 operators and 3 cells per axis it is 4 * 7^3 = 1372.
  double scan_size = double(rot.size());
  for (const int n : lp.ncel) scan_size *= 2.0 * n + 1.0;
  if (scan_size > kMaxScan)
    props::stop_on_line(m, " LATEN :: Rmax " + props::number_text(lp.rad[1]) + " A asks for " +
                               props::number_text(scan_size) + " cell and operator combinations; at most " +
                               props::number_text(kMaxScan) + " (LATEN radii)");

  // Prescan; no copy in range stops the run before anything is sized.
  if (verbose() > 2) vq::write(io, "(a)", " Prescanning specified unit cell range :");
  const CopyScan prescan = generatesymequiv(m, 0, rot, centre);
  if (verbose() > 2)
    vq::write(io, "(/3x,'Rcent estim. mem. usage = ',f12.4,' mb',/,                    3x,'Vcent estim. mem. usage = ',f12.4,' mb')",
              4.0 * prescan.n / 1e6, 8.0 * prescan.n / 1e6);
  if (prescan.n < 1)
    props::stop_on_line(m, " SPSORT :: N < 1: no copy of fragment 1 has its centre between Rmin = " +
                               props::number_text(lp.rad[0]) + " and Rmax = " + props::number_text(lp.rad[1]) +
                               " A of its own (LATEN radii)");
  // The prescan does not remove duplicates, so with lsymg set this compares an upper bound of the
  // number of copies with the limit.
  if (prescan.n > kMaxCopies)
    props::stop_on_line(m, " LATEN :: " + props::number_text(prescan.n) + " copies of fragment 1 lie between Rmin = " +
                               props::number_text(lp.rad[0]) + " and Rmax = " + props::number_text(lp.rad[1]) +
                               " A; at most " + props::number_text(kMaxCopies) + " (LATEN radii)");

  // Shells of 10 Angstrom.
  const int ilo = int(prescan.dmin / 10.0), ihi = int(prescan.dmax / 10.0) + 1;
  const int nshell = ihi - ilo;
  ShellTable shells;
  shells.lo.assign(std::size_t(nshell), 0.0f);
  shells.hi.assign(std::size_t(nshell), 0.0f);
  shells.sums.assign(std::size_t(nshell), {});
  shells.nint.assign(std::size_t(nshell), 0);
  shells.lo[0] = float(10 * ilo);
  shells.hi[0] = shells.lo[0] + 10.0f;
  for (int s = 1; s < nshell; ++s) {
    // Each lower bound is taken from the upper bound before it, so neighbouring shells meet
    // without a gap or an overlap.
    shells.lo[std::size_t(s)] = shells.hi[std::size_t(s - 1)];
    shells.hi[std::size_t(s)] = shells.hi[std::size_t(s - 1)] + 10.0f;
  }
  if (verbose() > 2) {
    vq::write(io, "(a)", " Allocating arrays for shell statistics :");
    vq::write(io, "(a)", "   Memory allocation Ok");
    vq::write(io, "(/a,2f12.4,i8)", " Rmin, Rmax, Nshells = ", double(shells.lo[0]), double(shells.hi.back()), nshell);
    vq::write(io, "(a)", "    Nshell        Rmin                Rmax");
    for (int s = 0; s < nshell; ++s)
      vq::write(io, "(i8,2f20.10)", s + 1, double(shells.lo[std::size_t(s)]), double(shells.hi[std::size_t(s)]));
    vq::write(io, "(a)", " Generating symmetry-equavalent centers :");
  }
  shells.lo[0] = float(double(shells.lo[0]) - 1e-7);

  // The copies in order of increasing centre distance (ties in scan order).
  CopyScan scan = generatesymequiv(m, 1, rot, centre);
  std::stable_sort(scan.copies.begin(), scan.copies.end(),
                   [](const LatticeCopy& a, const LatticeCopy& b) { return a.r < b.r; });
  const int n = int(scan.copies.size());
  if (n < 1) vq::vqexit(" SPSORT :: N < 1");

  // The state every copy starts from; it is put back at the end of each pass of the loop.
  const SavedAtomInfo saved = saveatominfo(m);
  const int natoms = m.atoms.natoms;
  m.vqaply1.nasym = natoms;
  // Fragment 2 has as many atoms as fragment 1. The numbers entered here assume that every atom of
  // the model gets an image; the loop replaces them with the actual ones.
  ip.natf[1] = ip.natf[0];
  for (std::size_t j = 0; j < frag1.size(); ++j) ip.nfrag(2, int(j) + 1) = frag1[j] + natoms;

  if (verbose() > 1) {
    vq::write(io, "(/' All energies are in kJ/mol unless specified otherwise')");
    std::string head = vq::trimmed(vq::ff::format("(4x,'Nint  tX tY tZ Sym  R(',a,') Meth.')", length_label));
    auto add = [&](const char* a, const char* b) { head += vq::ff::format("( 2(1x,a) )", a, b); };
    add("    Ees", " TotEes");
    if (forms.rep != 0) add("    Rep", " TotRep");
    if (forms.disp != 0) add("   Disp", "TotDisp");
    if (forms.ind != 0) add("    Ind", " TotInd");
    if (forms.largest != 0) add("Tot.M-M", "  Total");
    vq::write(io, "(/100a)", head);
  }
  const char* calc_fmt = "(' Calculating shell ',i4,3x,f14.6,' <= R < ',f14.6)";
  vq::vqtextio(vq::ff::format(calc_fmt, 1, double(shells.lo[0]), double(shells.hi[0])));

  FieldTable table(frag1.size(), std::array<double, 4>{});
  const int lmax = std::clamp(m.parms.lmax, 0, 4);
  int previous = 0;
  for (int j = 1; j <= n; ++j) {
    const LatticeCopy& cp = scan.copies[std::size_t(j - 1)];
    const Vec3d t = calctrans(m, cp.kx, cp.ky, cp.kz, cp.ks);
    // The same steps as in generatesymequiv, so r matches the distance that passed the range test
    // there.
    Vec3d xm = apply(rot[std::size_t(cp.ks - 1)], centre);
    for (int i = 0; i < 3; ++i) xm[std::size_t(i)] += t[std::size_t(i)];
    const double r = distance(xm, centre);
    st.xm = xm;
    // Set before the call because interen in silent mode takes the distance from here, and calcpf
    // later compares it with its own radius.
    st.energies.r = r;
    m.origin.x = centre[0];
    m.origin.y = centre[1];
    m.origin.z = centre[2];

    apply_line(cp.ks, cp.kx, cp.ky, cp.kz);
    density::do_apply(m);
    // Fragment 2: the images of fragment 1's atoms.  An image that fell on
    // its own source atom is not made, and the copy then overlaps the
    // molecule.
    std::vector<int> image(std::size_t(natoms) + 1, 0);
    // Maps each source atom to its image. Image numbers cannot be had by adding natoms: in a model
    // of 10 atoms where atom 3 gets no image, that of atom 4 may be 13 instead of 14.
    for (int k = natoms + 1; k <= m.atoms.natoms; ++k) image[std::size_t(m.vqaply1.isj(k, 1))] = k;
    for (std::size_t q = 0; q < frag1.size(); ++q) {
      const int k = image[std::size_t(frag1[q])];
      if (k == 0)
        vq::vqexit(vq::ff::format("(' LATEN :: atom ',i0,' (',a,') lies on its own image under operator ',i0,"
                                  "' and cell ',3i4)",
                                  frag1[q], vq::trimmed(m.labels.atlab(frag1[q])), cp.ks, cp.kx, cp.ky, cp.kz));
      ip.nfrag(2, int(q) + 1) = k;
    }

    interen(ev, st, cp.ks);
    Energies& e = st.energies;
    // A pair energy belongs to two molecules, so this one is given half: a pair at -30 kJ/mol adds
    // -15 to the binding energy.
    const std::array<double, 5> half{0.5 * e.ees, 0.5 * e.erep, 0.5 * e.edisp, 0.5 * e.eind, 0.5 * e.etot};
    // Only these two methods give the energy by rank pair. The sum fills the part with l2 >= l1
    // and stays in hartree, unlike the kJ/mol totals.
    if (ip.imeth == 2 || ip.imeth == 3)
      for (int l1 = 0; l1 <= lmax; ++l1)
        for (int l2 = l1; l2 <= lmax; ++l2)
          elm_sum[std::size_t(l1)][std::size_t(l2)] += 0.5 * e.elm[std::size_t(l1)][std::size_t(l2)];
    for (int c = 0; c < 5; ++c) total[std::size_t(c)] += half[std::size_t(c)];

    if (verbose() > 1) {
      static const char* kMeth[4] = {"    EP", "   aMM", "   mMM", "EP/aMM"};
      // interen reports the method it used, so an EPMM run can show mMM for distant copies and
      // EP/aMM for near ones. The range test keeps the index inside the table.
      const std::string meth = e.method >= 1 && e.method <= 4 ? kMeth[e.method - 1] : "  ????";
      // Cell indices beyond two digits and a sign take a wider field.
      const bool wide = std::max({std::abs(cp.kx), std::abs(cp.ky), std::abs(cp.kz)}) > 99;
      std::string text = vq::trimmed(vq::ff::format(wide ? "(i8,1x,3i5,1x,i3,f8.3,1x,a,2f8.1)"
                                                         : "(i8,1x,3i3,1x,i3,f8.3,1x,a,2f8.1)",
                                                    j, cp.kx, cp.ky, cp.kz, cp.ks, r * lf, meth, half[0], total[0]));
      auto add = [&](int c) { text += vq::ff::format("(2f8.1)", half[std::size_t(c)], total[std::size_t(c)]); };
      if (forms.rep != 0) add(1);
      if (forms.disp != 0) add(2);
      if (forms.ind != 0) add(3);
      if (forms.largest != 0) add(4);
      vq::write(io, "( 100a)", text);
    }

    calcpf(m, st, table, cp.ks);
    // Without this the next do_apply would start from a list that still holds this copy's images.
    // It has to wait for calcpf, which reads them.
    recoveratominfo(m, saved);

    int s = -1;
    // Finds the shell with lo <= r < hi, so a copy at exactly 10 A counts in the shell from 10 to
    // 20.
    for (int q = 0; q < nshell && s < 0; ++q)
      if (double(shells.lo[std::size_t(q)]) <= r && r < double(shells.hi[std::size_t(q)])) s = q;
    if (s < 0) vq::vqexit(vq::ff::format("(a,f12.4,a)", " LATEN :: r12 value out of range (", r, ")"));
    for (int c = 0; c < 5; ++c) shells.sums[std::size_t(s)][std::size_t(c)] += float(half[std::size_t(c)]);
    ++shells.nint[std::size_t(s)];
    // The progress messages rely on the copies being sorted by distance: a shell number other than
    // the previous one is taken as the sign that shell s - 1 is finished, and its sum and count
    // are shown.
    if (s != previous) {
      const std::size_t b = std::size_t(s - 1);
      vq::vqtextio(vq::ff::format("(22x,'Ees = ',f14.8,' kJ/mol,  Nint = ',i10)", double(shells.sums[b][0]),
                                  shells.nint[b]));
      vq::vqtextio(vq::ff::format(calc_fmt, s + 1, double(shells.lo[std::size_t(s)]), double(shells.hi[std::size_t(s)])));
      previous = s;
    }
  }
  vq::common().ff = line;

  if (verbose() > 1) {
    std::string text = vq::trimmed(vq::ff::format("(3x,'TOTAL OVER *ALL* INTERACTIONS    =')"));
    auto add = [&](int c) { text += vq::ff::format("(8x,f8.1)", total[std::size_t(c)]); };
    add(0);
    if (forms.rep != 0) add(1);
    if (forms.disp != 0) add(2);
    if (forms.ind != 0) add(3);
    if (forms.largest != 0) add(4);
    vq::write(io, "(/100a)", text);
  }
  const std::string count = vq::ff::format("(' Molecule-molecule interactions calculated = ',i10)", n);
  vq::vqtextio(" ");
  vq::vqtextio(count);
  vq::write(io, "(/100a)", count);
  if (ip.imeth == 2 || ip.imeth == 3) {
    vq::write(io, "(/' Individual multipole contributions to Ees :')");
    prtelm(io, elm_sum, lmax, 1);
  }
  // prtenergy is given hartree, so the kJ/mol total is converted back; prttoten below receives the
  // totals in kJ/mol as they stand.
  prtenergy(io, " Electrostatic Crystal Binding Energy :", total[0] / kHartreeKJ);
  prtenergy(vq::screen_unit, " Electrostatic Crystal Binding Energy :", total[0] / kHartreeKJ);
  vq::vqtextio(" ");
  vq::vqtextio(" Total Crystal Binding Energy :");
  vq::vqtextio(vq::ff::format("(1x,51('-'))"));
  vq::write(io, "(/' Total Crystal Binding Energy :',/,                             1x,51('-'))");
  prttoten(vq::screen_unit, forms, total[0], total[1], total[2], total[3], total[4]);
  prttoten(io, forms, total[0], total[1], total[2], total[3], total[4]);

  prtenconv(io, 1, shells);
  if (forms.rep != 0) prtenconv(io, 2, shells);
  if (forms.disp != 0) prtenconv(io, 3, shells);
  if (forms.ind != 0) prtenconv(io, 4, shells);
  if (forms.largest != 0) prtenconv(io, 5, shells);

  props::prtepfg(m);
  const std::string field_label = au ? "Atomic Units" : "Electrons and Angstroms";
  vq::write(io,
            "(/1x,                                                       'External electrostatic potential and "
            "electric field (',a,')',    /,14x,'at nuclei of the original fragment')",
            field_label);
  // The PLATON files are written once the sum is complete, so that a run
  // that stops keeps the files of an earlier one.
  plotdipole(m, centre, mol.mu);
  writeepf(m, "extEF.spf", table);
  // The table is copied at this point because writeepf has just put it into the listing's unit and
  // the next step clears it for the molecule's own field.
  LatticeSums result{total, n, shells, table};

  // The molecule's own potential and field at its nuclei.
  for (auto& row : table) row = {};
  // The mask moves to fragment 1, so the same table now receives the field of the molecule itself.
  // It is computed with exactpfg whatever method served for the copies.
  setfragmask(m, kFragment1);
  for (std::size_t k = 0; k < frag1.size(); ++k) {
    props::Pfg out{};
    props::exactpfg(m, position(m, frag1[k]), 2, out);
    table[k] = {out[0] / kPotToAu, out[1] / kFieldToAu, out[2] / kFieldToAu, out[3] / kFieldToAu};
  }
  vq::write(io,
            "(/1x,                                                       'Intramolecular electrostatic potential and "
            "electric field (',     a,')',/,14x,'at nuclei of the original fragment')",
            field_label);
  writeepf(m, "intEF.spf", table);

  const double t = vq::vqtime(1);
  vq::write(io, "(/' Calculation time = ',f14.2,' s :: ',f10.2,' m ::  ',                                  f10.2,' h')",
            t, t / 60.0, t / 3600.0);
  m.allmoments.deallocateallmoments();
  vq::write(io, "(/1x,79('*'))");
  return result;
}

}  // namespace vq::energ

namespace vq::energ {

std::string lab2plat(const std::string& label) {
  // Drops parentheses and blanks from the part after the underscore and marks such labels with a
  // final a: X_C(1) becomes C1a, while C(1) becomes C1.
  const std::string l = vq::padded(label, 8);
  const std::size_t u = l.find('_');
  // An underscore in the eighth and last place leaves nothing after it, so the mark alone is
  // returned.
  if (u == 7) return "a";
  std::string out;
  for (char c : u == std::string::npos ? l : l.substr(u + 1))
    if (c != '(' && c != ')' && c != ' ') out.push_back(c);
  if (u != std::string::npos && out.size() < 8) out.push_back('a');
  return out;
}

void write_dimer_files(const density::Model& m) {
  // Fragment 1 comes first in both files, followed by fragment 2, each in the order of its own
  // list.
  std::vector<int> atoms = fragment(m, 1);
  for (int a : fragment(m, 2)) atoms.push_back(a);
  auto open = [](const char* name) {
    vq::OpenOptions o;
    o.replace = true;
    if (const int ierr = vq::units().open(kPlatonUnit, name, o); ierr != 0)
      vq::vqexit(vq::ff::format("(' INTEREN :: cannot open ',a,' (error ',i0,')')", name, ierr));
  };
  open("dimer.ang");
  vq::write_line(kPlatonUnit, "ANGSTROM");
  for (int a : atoms)
    vq::write(kPlatonUnit, "('ATOM ',a,3x,3f12.4)", lab2plat(m.labels.atlab(a)), m.atoms.xa(a), m.atoms.ya(a),
              m.atoms.za(a));
  vq::units().close(kPlatonUnit);

  open("dimer_.shelx");
  // The orthogonal cell with edges of 100 A turns Cartesian positions into fractional ones by a
  // division by 100: x = 5 A is written as 0.05. LATT -1 declares a primitive lattice without an
  // inversion centre, so no further atoms are generated from the dimer.
  for (const char* r : {"TITL junk", "CELL 0.71  100. 100. 100.  90. 90. 90.", "LATT -1", "SFAC", "UNIT"})
    vq::write_line(kPlatonUnit, r);
  for (int a : atoms)
    vq::write(kPlatonUnit, "(a4,1x,i4,2x,3f14.6,3x,'11.000 0.05')", vq::padded(lab2plat(m.labels.atlab(a)), 4),
              m.tables.isftb(a), m.atoms.xa(a) / 100.0, m.atoms.ya(a) / 100.0, m.atoms.za(a) / 100.0);
  vq::write_line(kPlatonUnit, "HKLF 4");
  vq::write_line(kPlatonUnit, "END");
  vq::units().close(kPlatonUnit);
}

}  // namespace vq::energ
