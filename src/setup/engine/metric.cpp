// Cell metric (reciprocal cell, metric tensors, orthogonalisation) and the
// SYMM and LATT cards.
#include "setup/engine/metric.hpp"

#include <algorithm>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/getsym.hpp"
#include "common/symtools.hpp"
#include "common/geometry.hpp"

namespace vq::setup {


// Each b[i][j] is first the cofactor of a[j][i], so the transposing is already done here. With a
// zero determinant the cofactors come back undivided, so det tells the caller which of the two it
// holds.
Mat3 smi3d(const Mat3& a, double& det) {
  Mat3 b{};
  b[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  b[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  b[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  b[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  b[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  b[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  b[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  b[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  b[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  // Expands along the first row of A with the first column of B, which works only while B is still
  // undivided.
  det = a[0][0] * b[0][0] + a[0][1] * b[1][0] + a[0][2] * b[2][0];
  if (det != 0.0) {
    for (auto& row : b)
      for (double& x : row) x /= det;
  }
  return b;
}

// Everything follows from the six cell values: lengths and cosines give the metric tensor, its
// inverse gives the reciprocal lengths and cosines, and its determinant is the volume squared. The
// default cell 10, 10, 10, 90, 90, 90 gives a determinant near 1e6, a volume near 1000 and a* near
// 0.1. The lengths must be non-zero and the angles must form a real cell, or the roots and
// quotients below fail.
void celm(SetupModel& s, int lgc) {
  Metric& m = s.metric;
  const double rad = s.cnst.rad;
  const double a = m.cell[0], b = m.cell[1], c = m.cell[2];
  for (int i = 0; i < 3; ++i) {
    m.ang[i] = m.cell[std::size_t(3 + i)];
    m.cosang[i] = std::cos(m.ang[i] * rad);
  }
  const double ca = m.cosang[0], cb = m.cosang[1], cg = m.cosang[2];

  m.g = {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
  double det = 0.0;
  m.gr = smi3d(m.g, det);

  for (int i = 0; i < 3; ++i) m.rabc[i] = std::sqrt(m.gr[i][i]);
  const double as = m.rabc[0], bs = m.rabc[1], cs = m.rabc[2];
  for (int i = 0; i < 3; ++i) s.prt[std::size_t(i)] = s.cnst.pi * m.rabc[i];

  // The index names the angle, not the pair of axes: gamma* lies between a* and b*, so element (0,
  // 1) goes to slot 2.
  m.rcos[2] = m.gr[0][1] / (as * bs);
  m.rcos[1] = m.gr[0][2] / (as * cs);
  m.rcos[0] = m.gr[1][2] / (bs * cs);
  for (int i = 0; i < 3; ++i) m.rang[i] = arccos(m.rcos[i], rad);
  m.vol = std::sqrt(det);

  const double sg = std::sin(m.ang[2] * rad);
  // The columns are the cell axes in Cartesian coordinates: a along x, b in the xy plane, and c
  // with the height that makes the product of the diagonal equal the volume.
  m.m = {{{a, b * cg, c * cb}, {0.0, b * sg, c * (ca - cb * cg) / sg}, {0.0, 0.0, m.vol / (a * b * sg)}}};
  m.d = {{{as, 0.0, 0.0}, {0.0, bs, 0.0}, {0.0, 0.0, cs}}};
  m.md = double_(m.m, m.d);

  // Order hh, kk, ll, hk, hl, kl. The mixed entries hold their product once, so a full sum over
  // the indices must count them twice; tf below already includes that 2.
  m.stl = {as * as / 4, bs * bs / 4, cs * cs / 4, as * bs * m.rcos[2] / 4, as * cs * m.rcos[1] / 4,
           bs * cs * m.rcos[0] / 4};
  const double tp2 = s.cnst.twopi2;
  m.tf = {tp2 * as * as, tp2 * bs * bs, tp2 * cs * cs, 2 * tp2 * as * bs, 2 * tp2 * as * cs, 2 * tp2 * bs * cs};

  if (lgc < 2) return;
  auto& p = s.prt;
  prod(std::span<double>(p), lgc);
  // Order 2: squares doubled, mixed products times 4.
  for (int i = 3; i < 6; ++i) p[std::size_t(i)] *= 2.0;
  // With p[0] = pi a*, these factors give 2 pi^2 a*^2 and 4 pi^2 a* b*, matching tf.
  for (int i = 6; i < 9; ++i) p[std::size_t(i)] *= 4.0;
  if (lgc >= 3) {
    // The float literal is widened to double, so dropping the f suffix would change the later
    // digits of the results.
    const double c3 = double(0.00133333f);
    for (int i = 9; i < 19; ++i) p[std::size_t(i)] *= c3;
    // Weights count the orderings of the indices: 1 for a cube, 3 for a square times another axis,
    // and 3 * 2 = 6 for the single product of all three axes in p[18].
    for (int i = 12; i < 19; ++i) p[std::size_t(i)] *= 3.0;
    p[18] *= 2.0;
  }
  if (lgc == 4) {
    const double c4 = double(0.0000666667f);
    for (int i = 19; i < 34; ++i) p[std::size_t(i)] *= c4;
    // Again the number of index orderings: 1 for fourth powers, 4 for a cube times another axis, 6
    // for two squares, 12 for a square times both other axes.
    for (int i = 22; i < 28; ++i) p[std::size_t(i)] *= 4.0;
    for (int i = 28; i < 31; ++i) p[std::size_t(i)] *= 6.0;
    for (int i = 31; i < 34; ++i) p[std::size_t(i)] *= 12.0;
  }
}

void ensure_identity(SetupModel& s) {
  if (s.npar.nops != 0) return;
  // Slot 0 is a filler that keeps operator numbers 1-based.
  s.sym.ops.assign(2, SymOp{});
  s.sym.ops[1] = SymOp::identity();
  s.sym.source.assign(2, std::string());
  s.npar.nops = 1;
}

void note_source(SetupModel& s, int from, const std::string& where) {
  std::vector<std::string>& src = s.sym.source;
  // Sized from nops, so the caller must raise nops before calling.
  src.resize(std::size_t(s.npar.nops) + 1);
  for (int k = std::max(from, 1); k <= s.npar.nops; ++k) src[std::size_t(k)] = where;
}

void rdsym(SetupModel& s, int& ierr, std::string* fault, const std::string& where) {
  ierr = 0;
  // Done before parsing, so the identity is present even when the card is refused.
  ensure_identity(s);
  std::vector<SymOp> card;
  const std::string& line = common().ff.line;
  const std::size_t first = line.find_first_not_of(' ');
  std::string why;
  if (symcrd(first == std::string::npos ? std::string_view() : std::string_view(line).substr(first), card, why) != 0) {
    ierr = 1;
    if (fault) *fault = why;
    return;
  }
  // Tested before anything is stored: 190 held plus 2 new just fits, plus 3 returns ierr 2.
  if (s.npar.nops + int(card.size()) > max_symops) {
    ierr = 2;
    return;
  }
  // Cuts off entries beyond nops, so the first pushed operator gets number nops + 1.
  s.sym.ops.resize(std::size_t(s.npar.nops) + 1);
  for (const SymOp& op : card) s.sym.ops.push_back(op);
  const int from = s.npar.nops + 1;
  s.npar.nops += int(card.size());
  note_source(s, from, where);
}

void lattinp(SetupModel& s, int latt) {
  SymRecord& y = s.sym;
  // Clearing first keeps the vectors of an earlier, richer lattice from surviving, and leaves
  // tlat[0] as the null vector.
  y.tlat = {};
  const double h = 0.5, t1 = 1.0 / 3.0, t2 = 2.0 / 3.0;
  // The sign is dropped, so 7 and -7 both give C centring; codes without a case count as
  // primitive.
  switch (std::abs(latt)) {
    case 2: y.nlt = 2; y.tlat[1] = {h, h, h}; break;
    case 3: y.nlt = 3; y.tlat[1] = {t1, t2, t2}; y.tlat[2] = {t2, t1, t1}; break;
    case 4: y.nlt = 4; y.tlat[1] = {h, h, 0}; y.tlat[2] = {h, 0, h}; y.tlat[3] = {0, h, h}; break;
    case 5: y.nlt = 2; y.tlat[1] = {0, h, h}; break;
    case 6: y.nlt = 2; y.tlat[1] = {h, 0, h}; break;
    case 7: y.nlt = 2; y.tlat[1] = {h, h, 0}; break;
    default: y.nlt = 1; break;
  }
}

namespace {

// The first card of a kind that vq.mas holds once: "" and first_at = at;
// for a second one the text of the stop.
std::string note_once(std::string& first_at, const std::string& at, const std::string& card, const std::string& what,
                      const std::string& question) {
  // An empty string means no card so far, so at must not be empty or a repeat would go unnoticed.
  if (first_at.empty()) {
    first_at = at;
    return "";
  }
  return " * * * FATAL: " + at + ": the card \"" + card + "\" gives " + what + " a second time (first at " + first_at +
         "): " + question;
}

}  // namespace

std::string note_lattice(SetupModel& s, const std::string& at, const std::string& card) {
  return note_once(s.sym.lattice_at, at, card, "the lattice", "which lattice is meant?");
}

std::string note_cell(SetupModel& s, const std::string& at, const std::string& card) {
  return note_once(s.metric.cell_at, at, card, "the cell", "which cell is meant?");
}

std::string note_cell_su(SetupModel& s, const std::string& at, const std::string& card) {
  return note_once(s.metric.cellsd_at, at, card, "the s.u. of the cell", "which s.u. are meant?");
}

std::string space_group_fault(const SetupModel& s, const std::vector<SymOp>& reps, bool centric, std::size_t& at) {
  Lattice lat;
  lat.centric = centric ? 1 : 0;
  // The cap keeps the copy loop within lat.vec.
  lat.nlat = std::min(s.sym.nlt, int(lat.vec.size()));
  for (int k = 0; k < lat.nlat; ++k) lat.vec[std::size_t(k)] = s.sym.tlat[std::size_t(k)];
  return group_fault(reps, lat, at);
}

}  // namespace vq::setup

