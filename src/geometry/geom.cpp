// The geometry step: switches, cell, covariances and the tables.
#include "geometry/geom.hpp"

#include <cmath>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "geometry/covariance.hpp"
#include "geometry/format.hpp"
#include "geometry/pubs.hpp"
#include "geometry/search.hpp"
#include "geometry/torsion.hpp"

namespace vq::geom {

namespace {

// Two atoms on one site (closer than the suite's one_site_distance) are a
// disorder model when their occupancies (site multiplicity times occupancy
// factor) sum to at most 1 (thpp's N(3) and C(3), 0.5 each); clearly more
// is two atoms where there is room for one, and stops the run.  The
// parameter file is a refined one, so its limit stands above the set-up's
// site_occupancy_limit: refined occupancies that drift a little pass.
constexpr double refined_site_occupancy_limit = 1.1;

void check_shared_sites(const Dist& m) {
  std::vector<Vec3> x;
  for (const Atom& a : m.atoms) x.push_back(a.x);
  for (const SitePair& p : atoms_on_one_site(x, m.ops, m.b, one_site_distance)) {
    const Atom& a = m.atoms[p.i];
    const Atom& b = m.atoms[p.j];
    const double oa = sgmult(m.ops, a.x) * a.sof, ob = sgmult(m.ops, b.x) * b.sof;
    if (oa + ob <= refined_site_occupancy_limit) continue;
    const std::string pair = "the atoms " + trimmed(a.label) + " and " + trimmed(b.label) + " stand " +
                             ff::format("(f5.3)", p.distance) + " A apart, on one site, with occupancies " +
                             number_text(oa) + " and " + number_text(ob);
    // The message goes to the listing before the throw, so the listing also names the pair.
    write_line(m.nout, " * * * " + m.parfile + ": " + pair + ": two atoms where there is room for one");
    throw Error(m.parfile + ": " + pair + ": two atoms where there is room for one (a disorder model has occupancies "
                "that sum to at most 1)");
  }
}

constexpr double deg = 57.295780181884766;  // 180/pi in single precision
constexpr double molecule_scale = 0.10000000149011612;

// Same order as the cell parameters, since unused_su_notes uses one index for both.
constexpr std::array<const char*, 6> cell_names = {"a", "b", "c", "alpha", "beta", "gamma"};

// The dispatcher of one table: the limits are copies, so every table starts
// from the values of the SELECT line.
void jane(Dist& m, double amax, double rmax, double rmin, const Vec3& rl, int mode, std::vector<BondPair>& pairs) {
  // A negative mode, such as -1 for CON and -2 for NON, searches out to the larger of rmax and
  // amax; the other modes stop at rmax. amax stays 0 unless CON or NON was given.
  const double dm = rmax > amax || mode >= 0 ? rmax : amax;
  if (mode <= 0) {
    write(m.nout, "(/' Equivalent positions')");
    symprt(m, m.nout);
  }
  symm(m, dm, rmax, rmin, rl, mode, pairs);
}

}  // namespace

// Expects cosines, not angles, in c[3] to c[5]. The columns are the cell edges in Cartesian axes:
// a lies along x, b in the xy plane, and c takes what is left. With all three cosines 0 the matrix
// is simply diag(a, b, c).
Mat3 orthogonalisation(const std::array<double, 6>& c) {
  const double sg = std::sqrt(std::max(1.0 - c[5] * c[5], 0.0));
  const double sb2 = 1.0 - c[4] * c[4];
  // The y part of the unit vector along c, chosen so that its scalar product with b gives
  // cos(alpha).
  const double w = (c[3] - c[4] * c[5]) / sg;
  Mat3 b{};
  b[0] = Vec3{c[0], c[1] * c[5], c[2] * c[4]};
  b[1] = Vec3{0.0, c[1] * sg, c[2] * w};
  // The z part makes the third column as long as c; the max keeps rounding from putting a negative
  // number under the root.
  b[2] = Vec3{0.0, 0.0, c[2] * std::sqrt(std::max(sb2 - w * w, 0.0))};
  return b;
}

// Compares the s.u. given for each cell parameter with the one the symmetry ties leave in the
// covariance, and returns one sentence for each value that has no effect. Free parameters and
// those without a positive s.u. give no note.
std::vector<std::string> unused_su_notes(const CellTies& ties, const CellParams& su) {
  std::vector<std::string> out;
  const CellCovariance c = ties.covariance(su);
  for (int p = 0; p < 6; ++p) {
    const std::size_t i = std::size_t(p);
    if (ties.is_free(p) || !(su[i] > 0.0)) continue;
    const std::string name = cell_names[i];
    if (ties.fixed(p)) {
      std::string at = ff::format("(f8.3)", ties.lattice[i]);
      at.erase(0, at.find_first_not_of(' '));
      out.push_back(" The symmetry fixes " + name + " at " + at + " degrees: the s.u. " + number_text(su[i]) +
                    " that CELLSD gives it is not used");
      continue;
    }
    const double taken = std::sqrt(c[i][i]);
    // A tied parameter whose own s.u. agrees with the one taken over, to one part in a million,
    // loses nothing and needs no note.
    if (std::fabs(taken - su[i]) <= 1.0e-6 * std::max(taken, su[i])) continue;
    std::string to;
    for (int f : ties.follows(p)) to += (to.empty() ? "" : " and ") + std::string(cell_names[std::size_t(f)]);
    out.push_back(" The symmetry ties " + name + " to " + to + ": the s.u. " + number_text(su[i]) +
                  " that CELLSD gives " + name + " is not used; " + name + " has the s.u. " +
                  number_text(float(taken)) + " of " + to);
  }
  return out;
}

// Runs the whole step in a fixed order: covariance file, cell, words, orthogonalisation, site
// check, atom covariances, tables. rmin and rmax are references, so the changes made for CON and
// NON reach the caller; ato returns 1 when the ATO output was written.
void geom(Dist& m, double& rmin, double& rmax, const Options& words, const ParHeader& header, int& ato) {
  const int nout = m.nout;
  ato = 0;
  // Limits that leave no range mean that bonds are judged by covalent radii instead of by
  // distance.
  m.irad = rmax <= rmin ? 1 : 0;
  // Set before orffeb, which resets it to 0 when there is no covariance file.
  m.icorr = 1;
  m.sppos = 0;

  orffeb(m);

  // A molecule given in Angstrom in a cell of 1 A edges: a 10 A cell.
  auto& cell = m.cell;
  // The Cartesian positions do not change: a coordinate of 1.5 in a 1 A cell becomes 0.15 in a 10
  // A cell. coord_scale records the factor for later use, and the scaling has to come before the
  // matrix and the tables that use the cell.
  if (cell[0] + cell[1] + cell[2] <= 3.0) {
    cell[0] = cell[1] = cell[2] = 10.0;
    for (Atom& a : m.atoms)
      for (double& x : a.x) x *= molecule_scale;
    m.coord_scale = molecule_scale;
  }
  check_cell(cell);

  int bon = 0, ang = 0, loc = 0, tor = 0, interl = 0, want_ato = 0;
  double amax = 0.0;
  for (const std::string& w : words) {
    if (w == "BON") {
      bon = 1;
    } else if (w == "ANG") {
      ang = 1;
    } else if (w == "LOC") {
      loc = 1;
    } else if (w == "TOR") {
      tor = 1;
    } else if (w == "COR") {
      m.icorr = 1;
    } else if (w == "ATO") {
      want_ato = 1;
    } else if (w == "ASY") {
      m.sppos = 1;
    } else if (w == "CON" || w == "NON") {
      interl = w == "CON" ? -1 : -2;
      // The limits given are those of the contacts, so they move up one place. Limits of 2.0 and
      // 4.0 become amax = 4.0 as the contact limit and rmax = 2.0 as the bond limit, while rmin
      // falls back to its default. irad is worked out again from the limits as given, before rmax
      // is overwritten.
      amax = rmax;
      m.irad = amax <= rmin ? 1 : 0;
      rmax = rmin;
      rmin = rmin_default;
    }
  }

  const auto& e = m.ecell;
  std::array<double, 3> ang_deg{}, ang_su{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double c = cell[3 + k];
    // The cell holds cosines; the clamp keeps a value rounded just beyond 1 from making acos
    // return NaN.
    ang_deg[k] = std::acos(std::clamp(c, -1.0, 1.0)) * deg;
    const double s = std::sqrt(std::max(1.0 - c * c, 0.0));
    // The s.u. of a cosine is divided by the sine to give that of the angle: at 90 degrees 0.0001
    // becomes about 0.0057 degrees. A zero sine gives 0 instead of a division by zero.
    ang_su[k] = s > 0.0 ? deg * e[3 + k] / s : 0.0;
  }
  write(nout,
        "(/' a =',f8.4,'(',f7.4,')   b =',f8.4,'(',f7.4,')    c =',         f8.4,'(',f7.4,')'/' alpha =',f8.3,'(',"
        "f6.3,') beta =',            f8.3,'(',f6.3,') gamma =',f8.3,'(',f6.3,')')",
        cell[0], e[0], cell[1], e[1], cell[2], e[2], ang_deg[0], ang_su[0], ang_deg[1], ang_su[1], ang_deg[2],
        ang_su[2]);
  for (const std::string& note : unused_su_notes(m.cell_ties, m.ecelld)) write_line(nout, note);

  m.b = orthogonalisation(cell);
  check_shared_sites(m);
  // Only tested against zero: NON adds 2 although it is one table. ATO is not counted, so ATO
  // alone prints neither the matrix nor the notes on limits.
  const int ntables = bon + ang + loc + tor + std::abs(interl);
  if (ntables != 0) {
    std::vector<double> rows;
    for (const Vec3& r : m.b) rows.insert(rows.end(), r.begin(), r.end());
    write(nout,
          "(/                                                         ' Orthogonalisation matrix for Cartesian "
          "system defined by a',    ' and b*'/3(3f12.5/))",
          rows);
  }
  double v = 0.0, sv = 0.0;
  cell_volume(cell, m.cell_ties.covariance(m.ecelld), deg_to_rad, v, sv);
  // An s.u. too wide for its two decimals is written whole.
  if (sv < 99.995)
    write(nout, "(' Cell volume =',f9.2,'(',f5.2,') A**3'/)", v, sv);
  else
    write(nout, "(' Cell volume =',f9.2,'(',i0,') A**3'/)", v, std::lround(sv));
  // Reciprocal cell lengths, such as a* = b c sin(alpha) / V; a cubic cell of 10 A gives 100 /
  // 1000 = 0.1. They need the volume computed just above.
  const Vec3 rl{cell[1] * cell[2] * std::sqrt(std::max(1.0 - cell[3] * cell[3], 0.0)) / v,
                cell[0] * cell[2] * std::sqrt(std::max(1.0 - cell[4] * cell[4], 0.0)) / v,
                cell[0] * cell[1] * std::sqrt(std::max(1.0 - cell[5] * cell[5], 0.0)) / v};

  // Fractional covariance from the coordinate s.u. with the cell cosines as
  // correlation coefficients, then T = B S B^t.
  for (Atom& a : m.atoms) {
    const Vec3& s = a.sx;
    Mat3 sf{};
    sf[0][0] = s[0] * s[0];
    sf[1][1] = s[1] * s[1];
    sf[2][2] = s[2] * s[2];
    // The minus sign makes an obtuse angle give a positive covariance: gamma = 120 degrees has
    // cosine -0.5 and gives 0.5 s[0] s[1].
    sf[0][1] = sf[1][0] = -cell[5] * s[0] * s[1];
    sf[0][2] = sf[2][0] = -cell[4] * s[0] * s[2];
    sf[1][2] = sf[2][1] = -cell[3] * s[1] * s[2];
    const Mat3 t = trm(sf, m.b);
    // Stored as xx, yy, zz, xy, xz, yz; the matrix is symmetric, so six elements are enough.
    a.xig = {t[0][0], t[1][1], t[2][2], t[0][1], t[0][2], t[1][2]};
  }

  if (ntables != 0) {
    if (m.irad == 0 && rmax > 0.0) {
      write(nout, "(' Bonds from',f6.2,' to ',f6.2,' Angstroms'/)", rmin, rmax);
    } else {
      write(nout, "(' Bonding distances are sums of covalent radii')");
      write_tolerance(nout);
    }
    if (m.icorr == 1)
      write(nout, "(' Variance-covariance matrix will be used')");
    else
      write(nout, "(                                                            ' Cell cosines will be used as "
                  "correlation coefficients')");
    if (!m.have_cov)
      write(nout, "(a/a)", " No covariance file: the standard uncertainties of distances, angles and torsion",
            " angles are those of the cell alone (CELLSD)");
    if (m.sppos == 1)
      write(nout, "(' ASYMMETRIC FLAG IS SET - SYMMETRY OPERATIONS WILL BE'/          ' APPLIED ONLY FOR NON-BONDED "
                  "DISTANCES AND CONTACTS')");
  }

  std::vector<BondPair> pairs;
  if (want_ato != 0) {
    pubs(m, rl, header);
    ato = 1;
  }
  // The tables come in this order whatever the order of the words, and each call gets its own copy
  // of the limits.
  if (bon != 0) jane(m, amax, rmax, rmin, rl, mode_bonds, pairs);
  if (ang != 0) jane(m, amax, rmax, rmin, rl, mode_angles, pairs);
  if (loc != 0) jane(m, amax, rmax, rmin, rl, mode_local, pairs);
  if (interl != 0) jane(m, amax, rmax, rmin, rl, interl, pairs);
  if (tor != 0) {
    // The torsion angles are built from the bond pairs, so this search has to run before torsn.
    jane(m, amax, rmax, rmin, rl, mode_pairs, pairs);
    torsn(m, pairs);
  }
  write(nout, "(/' VQDIST completed'/)");
}

}  // namespace vq::geom
