// Potential-derived charges (QFIT).
#include "properties/energies/qfit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::energ {

namespace {

constexpr double kBohrA = 0.529177249;
// The code handed to rhoxyz; the value that comes back is fitted as the potential.
constexpr int kEspCode = 35;
// The largest grid (8 million nodes, each a potential of the model) and box
// or envelope (Angstrom; the listing shows them in f8.4).
constexpr int kMaxGrid = 200;
constexpr double kMaxLength = 1000.0;
// The numbers of the QFIT line: the grid's points per edge, the box and the
// width of the envelope.
constexpr vq::NumberRule kQfitNumbers[] = {
    {.position = 1, .name = "QFIT grid (points per edge)", .lo = 2, .hi = kMaxGrid, .kind = vq::NumberRule::count},
    {.position = 2, .name = "QFIT length (A)", .lo = 0, .hi = kMaxLength, .above_lo = true},
    {.position = 3, .name = "QFIT width (A)", .lo = 0, .hi = kMaxLength, .above_lo = true}};

// A grid point kept for the fit: its position in Angstrom, the model's potential v there and its
// weight w.
struct Point {
  double x, y, z, v, w;
};

// Solves A q = b (row-major, n x n) by Gaussian elimination with partial
// pivoting; a zero pivot (a singular system) stops the program.
std::vector<double> solve(std::vector<double> a, std::vector<double> b, int n) {
  // Both the matrix and the right side are taken by value, so the elimination works on copies and
  // the caller's arrays stay as they were.
  auto A = [&](int i, int j) -> double& { return a[std::size_t(i * n + j)]; };
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(A(i, k)) > std::abs(A(p, k))) p = i;
    if (p != k) {
      // Columns left of k are already eliminated in both rows, so the exchange can start at k. The
      // right side must be exchanged along with the rows.
      for (int j = k; j < n; ++j) std::swap(A(k, j), A(p, j));
      std::swap(b[std::size_t(k)], b[std::size_t(p)]);
    }
    // The pivot is the largest entry left in its column, so a zero here means that the whole rest
    // of the column is zero and no row exchange could help.
    if (A(k, k) == 0.0)
      vq::vqexit(" Qfit :: the normal equations are singular (the points do not determine the charges)");
    for (int i = k + 1; i < n; ++i) {
      const double f = A(i, k) / A(k, k);
      for (int j = k; j < n; ++j) A(i, j) -= f * A(k, j);
      b[std::size_t(i)] -= f * b[std::size_t(k)];
    }
  }
  std::vector<double> q(std::size_t(n), 0.0);
  // Back substitution from the last unknown upwards: q[i] needs all the later values, which are
  // known by then.
  for (int i = n - 1; i >= 0; --i) {
    double s = b[std::size_t(i)];
    for (int j = i + 1; j < n; ++j) s -= A(i, j) * q[std::size_t(j)];
    q[std::size_t(i)] = s / A(i, i);
  }
  return q;
}

}  // namespace

void do_qfit(props::Eval& ev) {
  density::Model& m = ev.model;
  const int io = m.io;
  ParsedLine& pl = vq::common().ff;
  vq::write(io,
            "(//1x,79('*'),/,                                            1x,24('*'),32x,23('*'),/,                    "
            "                     1x,24('*'),3x,'POTENTIAL-DERIVED CHARGES',                                   4x,23("
            "'*'),/,                                          1x,24('*'),32x,23('*'),/,1x,79('*'),/)");
  vq::vqtextio(" Processing QFIT instructions ...");
  // The grid and the envelope, checked before anything is computed.
  props::check_numbers(m, kQfitNumbers);
  // The three numbers are copied out now because readmf below puts the CONSTRAIN line into the
  // same shared buffer that pl refers to.
  const int n = int(std::round(pl.num[0]));
  const double length = pl.num[1], width = pl.num[2];
  const int natoms = m.atoms.natoms;
  // This flag on the QFIT line announces that a CONSTRAIN line follows. After the read, pl.word
  // and pl.num describe that new line.
  if (pl.word[5] == "TRUE") {
    int eof = 0;
    vq::readmf(io, m.files[0], eof);
    if (eof != 0 || pl.word[0] != "CONSTRAIN") {
      vq::write(io, "(/' Invalid line of constraints. Please check vq.mas '/)");
      vq::vqexit("QFIT - Invalid CONSTRAINT");
    }
    if (pl.nnum < natoms)
      vq::vqexit(vq::ff::format("(' QFIT :: the CONSTRAIN line gives ',i0,' charge numbers for ',i0,' atoms')",
                                pl.nnum, natoms));
    // Charge numbers: 1, 2, 3, ... in order of first appearance.
    int top = 0;
    for (int i = 1; i <= natoms; ++i) {
      const double k = std::round(pl.num[std::size_t(i - 1)]);
      // A number may repeat an earlier one or be the next new one. Thus 1, 1, 2, 3 passes, while
      // 1, 3 stops at the second atom, where 2 is the largest allowed. No number up to the highest
      // is then without an atom, which qfit relies on when it divides by group sizes.
      if (k < 1 || k > top + 1)
        props::stop_on_line(m, vq::ff::format("(' QFIT :: charge number ',a,' of atom ',i0,' (',a,') is not one of "
                                              "1..',i0,' (numbers go 1, 2, 3, ... in order of first appearance)')",
                                              props::number_text(pl.num[std::size_t(i - 1)]), i,
                                              vq::trimmed(m.labels.atlab(i)), top + 1));
      top = std::max(top, int(k));
      m.radii.ieq(i) = int(k);
    }
    std::vector<int> v;
    for (int i = 1; i <= natoms; ++i) v.push_back(m.radii.ieq(i));
    vq::write(io, "(/' Constraint vector:',20i3,/)", v);
  } else {
    // Without constraints each atom has a charge of its own.
    for (int i = 1; i <= natoms; ++i) m.radii.ieq(i) = i;
  }
  qfit(m, natoms, n, length, width);
}

QfitResult qfit(density::Model& m, int natoms, int n, double length, double width) {
  const int io = m.io;
  const bool au = vq::common().au.au_eval != 0;
  const std::string unit = au ? " a.u." : "Ang.";
  // Everything is computed in Angstrom and e/A, and these two factors act on printed values alone.
  // In atomic units 1 A prints as 1.8897 and 0.1 e/A as 0.0529.
  const double lf = au ? 1.0 / kBohrA : 1.0;  // printed lengths per Angstrom
  const double vf = au ? kBohrA : 1.0;        // printed potentials per e/A
  // The grid step divides by n - 1, so a single point per edge cannot be allowed.
  if (n < 2) vq::vqexit(vq::ff::format("(' Qfit :: the grid needs at least 2 points per edge (n = ',i0,')')", n));
  if (natoms < 1) vq::vqexit(" Qfit :: the model holds no atoms");

  // Two atoms on one site (a mixed or disordered site) with charges of their
  // own would make the normal equations singular.
  for (int i = 1; i <= natoms; ++i)
    for (int j = i + 1; j <= natoms; ++j)
      if (m.radii.ieq(i) != m.radii.ieq(j) &&
          std::hypot(m.atoms.xa(i) - m.atoms.xa(j), m.atoms.ya(i) - m.atoms.ya(j), m.atoms.za(i) - m.atoms.za(j)) < 1e-4)
        vq::vqexit(vq::ff::format("(' Qfit :: atoms ',i0,' (',a,') and ',i0,' (',a,') share one site: give them one "
                                  "charge number on a CONSTRAIN line')",
                                  i, vq::trimmed(m.labels.atlab(i)), j, vq::trimmed(m.labels.atlab(j))));

  // Charges in order of first appearance of their numbers.
  const int nq = [&] {
    // The charge numbers run from 1 without gaps, so the highest one is also how many charges
    // there are. The caller must have filled ieq for all atoms.
    int top = 0;
    for (int i = 1; i <= natoms; ++i) top = std::max(top, m.radii.ieq(i));
    return top;
  }();
  std::vector<std::vector<int>> members;
  members.resize(std::size_t(nq));
  // Charge c has its atoms in members[c - 1]; the size of that list is the multiplicity m_c used
  // in the neutrality condition.
  for (int i = 1; i <= natoms; ++i) members[std::size_t(m.radii.ieq(i) - 1)].push_back(i);

  if (vq::common().verbose > 2) {
    // Formed in double, so the product cannot overflow an int.
    const double points = double(n) * n * n;
    vq::write(io, "(' Module ',a20,' allocated ',f12.4,' megabytes')", "SizeVpts", 5.0 * 8.0 * points / 1e6);
    vq::write(io, "(' local arrays   allocated ',f12.4,' megabytes')", (8.0 * nq * nq + 8.0 * points) / 1e6);
  }
  vq::write(io, "('    Number of charges to be fitted: ',a)", props::wide_field(nq, 4));
  vq::write(io, "('    Number of grid points for V(r): ',a)", props::wide_field(n * n * n, 4));
  vq::write(io, "('                        Grid size : ',f8.4,2x,a)", length * lf, unit);
  vq::write(io, "('       Width of envelope of points: ',f8.4,2x,a)", width * lf, unit);
  vq::write(io, "( '                  Weighting scheme: ',a12)", "Unit Weights");

  // The plain mean of the positions, without weights, is the centre of the box.
  double g[3] = {0, 0, 0};
  for (int i = 1; i <= natoms; ++i) {
    g[0] += m.atoms.xa(i) / natoms;
    g[1] += m.atoms.ya(i) / natoms;
    g[2] += m.atoms.za(i) / natoms;
  }
  const double lo[3] = {g[0] - length / 2, g[1] - length / 2, g[2] - length / 2};
  const double hi[3] = {g[0] + length / 2, g[1] + length / 2, g[2] + length / 2};
  vq::write(io, "( '                       Centroid at: ',3f12.4,2x,a)", g[0] * lf, g[1] * lf, g[2] * lf, unit);
  vq::write(io, "(/' Grid limits ( ',a4,' ) : ',6f7.2,/)", unit.substr(0, 4), lo[0] * lf, hi[0] * lf, lo[1] * lf,
            hi[1] * lf, lo[2] * lf, hi[2] * lf);

  // The envelope: outside r_a = rvw(Z_a) + rvw(H) of every atom, within
  // r_b + W of some atom (both strict).
  auto radius = [&](int a) {
    // The radii are stored from index 0, so rvw[0] is that of hydrogen. An atomic number outside
    // 1..111 counts with radius 0 and leaves hydrogen's radius alone.
    const int z = m.atoms.iz(a);
    return (z >= 1 && z <= 111 ? m.radii.rvw[std::size_t(z - 1)] : 0.0) + m.radii.rvw[0];
  };
  // A row of n points has n - 1 steps, so both faces of the box carry points: a length of 10 with
  // 11 points gives steps of 1 A.
  const double h[3] = {(hi[0] - lo[0]) / (n - 1), (hi[1] - lo[1]) / (n - 1), (hi[2] - lo[2]) / (n - 1)};
  std::vector<Point> pts;
  double z = lo[2];
  for (int kz = 0; kz < n; ++kz, z += h[2]) {
    double y = lo[1];
    for (int ky = 0; ky < n; ++ky, y += h[1]) {
      double x = lo[0];
      for (int kx = 0; kx < n; ++kx, x += h[0]) {
        bool inside = false, near = false;
        // The search ends at the first atom whose inner sphere holds the point, as that alone
        // rejects it. A point found near one atom must still be tested against the rest.
        for (int a = 1; a <= natoms && !inside; ++a) {
          const double d = std::hypot(x - m.atoms.xa(a), y - m.atoms.ya(a), z - m.atoms.za(a));
          const double r = radius(a);
          // With r = 2.7 and a width of 1, a point at 2.6 is rejected, one at 3.0 counts as near
          // and one at 4.0 is too far for this atom.
          if (d < r) inside = true;
          if (d < r + width) near = true;
        }
        if (inside || !near) continue;
        // The potential is computed after the envelope test, so none is spent on points that are
        // dropped.
        pts.push_back({x, y, z, density::rhoxyz(m, x, y, z, kEspCode), 1.0});
      }
    }
  }
  const int k = int(pts.size());
  if (k == 0)
    vq::vqexit(vq::ff::format("(' Qfit :: no grid point lies in the envelope (grid ',i0,'^3, length ',f0.3,"
                              "', width ',f0.3,')')",
                              n, length, width));
  // Neutrality fixes one charge by the others, which leaves nq - 1 unknowns; seven charges need at
  // least six points.
  if (k < nq - 1)
    vq::vqexit(vq::ff::format("(' Qfit :: ',i0,' points cannot determine ',i0,' free charges')", k, nq - 1));

  // S_c(p): sum over the atoms of charge c of 1/|p - atom|.
  auto sums = [&](const Point& p) {
    std::vector<double> s(std::size_t(nq), 0.0);
    // Atoms with the same charge number add into one sum, which is how the constraint enters the
    // fit.
    for (int a = 1; a <= natoms; ++a)
      s[std::size_t(m.radii.ieq(a) - 1)] +=
          1.0 / std::hypot(p.x - m.atoms.xa(a), p.y - m.atoms.ya(a), p.z - m.atoms.za(a));
    return s;
  };
  // With a single charge the fit is skipped and the value stays 0, the one value that makes the
  // group neutral.
  std::vector<double> q(std::size_t(nq), 0.0);
  if (nq > 1) {
    // Neutrality: q_Nq = -(sum over c < Nq of m_c q_c) / m_Nq, so the model
    // potential is sum over c < Nq of q_c D_c with D_c = S_c - (m_c/m_Nq) S_Nq.
    const int nf = nq - 1;
    // The last charge is the one eliminated. For one atom of charge 1 and two of charge 2, D_1 =
    // S_1 - S_2 / 2, and a fitted q_1 of -0.8 gives q_2 = 0.4.
    const double mlast = double(members.back().size());
    std::vector<double> a(std::size_t(nf * nf), 0.0), b(std::size_t(nf), 0.0), d(std::size_t(nf), 0.0);
    // The normal equations are gathered point by point: the matrix from the products D_c D_e, the
    // right side from the potential times D_c.
    for (const Point& p : pts) {
      const std::vector<double> s = sums(p);
      for (int c = 0; c < nf; ++c) d[std::size_t(c)] = s[std::size_t(c)] - double(members[std::size_t(c)].size()) / mlast * s.back();
      for (int c = 0; c < nf; ++c) {
        b[std::size_t(c)] += p.w * p.v * d[std::size_t(c)];
        for (int e = 0; e < nf; ++e) a[std::size_t(c * nf + e)] += d[std::size_t(c)] * d[std::size_t(e)];
      }
    }
    const std::vector<double> x = solve(a, b, nf);
    double total = 0.0;
    for (int c = 0; c < nf; ++c) {
      q[std::size_t(c)] = x[std::size_t(c)];
      total += double(members[std::size_t(c)].size()) * x[std::size_t(c)];
    }
    // Recovers the eliminated charge from the neutrality condition. It must use the same
    // multiplicities as D_c above, or the charges would not be those that were fitted.
    q.back() = -total / mlast;
  }

  std::vector<double> fit;
  double ss = 0.0;
  for (const Point& p : pts) {
    // The potential is formed again from all nq charges, the recovered one included, so the
    // residual belongs to the charges that are listed.
    const std::vector<double> s = sums(p);
    double v = 0.0;
    for (int c = 0; c < nq; ++c) v += q[std::size_t(c)] * s[std::size_t(c)];
    fit.push_back(v);
    ss += p.w * (p.v - v) * (p.v - v);
  }
  QfitResult r;
  r.points = k;
  // The root of the mean square over the k points; the number of fitted charges is not subtracted
  // from k.
  r.rms = std::sqrt(ss / k);
  vq::write(io, "(/' Mean residual for fitted charges:  ',f12.7)", r.rms * vf);
  vq::write(io, "(/' The following ',a,' points were used in the fit: '      /)", props::wide_field(k, 4));
  vq::write(io, "('        x          y           z        V(x,y,z) ',        ' Vfit(x,y,z)'/)");
  for (int p = 0; p < k; ++p) {
    const Point& t = pts[std::size_t(p)];
    vq::write(io, "(5f12.6)", t.x * lf, t.y * lf, t.z * lf, t.v * vf, fit[std::size_t(p)] * vf);
  }
  vq::write(io, "(/' Fitted charges: '/)");
  vq::write(io, "(' Centre      charge'/)");
  double sum = 0.0;
  for (int i = 1; i <= natoms; ++i) {
    // The result has one entry per atom in atom order, so atoms that share a charge number repeat
    // the same value.
    const double c = q[std::size_t(m.radii.ieq(i) - 1)];
    r.charge.push_back(c);
    sum += c;
    vq::write(io, "(2x,a8,f12.6)", vq::padded(m.labels.atlab(i), 8), c);
  }
  // The neutrality condition makes this sum zero apart from rounding.
  vq::write(io, "(/' Sum of fitted charges for the selected group:  ',f12.7)", sum);
  return r;
}

}  // namespace vq::energ
