// Atom-site tables.
#include "geometry/pubs.hpp"

#include <cmath>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/figures.hpp"
#include "common/ueq.hpp"
#include "common/units.hpp"
#include "geometry/format.hpp"

namespace vq::geom {

namespace {

constexpr double no_su = 0.000001;  // an s.u. at most this is none
// The tolerance is in fractions of a cell edge, so its length grows with the cell: 0.001 along a
// 20 A edge is 0.02 A.
constexpr double site_tolerance = 0.001;

int nint(double x) { return int(std::lround(x)); }

// The shorter way round the cell: 0.9995 and 0.0003 differ by 0.9992 directly but by 0.0008 across
// the boundary, which counts as the same place. Both values must lie in one cell; more than 1
// apart they would give a negative difference that passes every tolerance.
double cell_difference(double p, double q) {
  const double d = std::fabs(p - q);
  return std::min(d, 1.0 - d);
}

void number_at(int decimal_column, double v, double su) {
  cif::set_pposdec_(decimal_column);
  cif::pnumd_(" ", v, su);
}

}  // namespace

// The callers divide nr() by this count, so the operator list has to contain the identity, which
// makes the count at least 1. An atom on a mirror plane is left in place by two operators and
// gives 2.
int sgmult(const std::vector<SymOp>& ops, const Vec3& x) {
  Vec3 p{};
  for (std::size_t k = 0; k < 3; ++k) p[k] = rnormx(x[k]);
  int count = 0;
  for (const SymOp& op : ops) {
    const Vec3 q = vq::apply(op, p);
    bool same = true;
    for (std::size_t k = 0; k < 3; ++k) same = same && cell_difference(rnormx(q[k]), p[k]) <= site_tolerance;
    if (same) ++count;
  }
  return count;
}

// The variance uses the covariances between the Uij as well as their variances, hence the double
// loop over the atom's parameters. An entry of upar pairs an index into the covariance matrix with
// the 1-based number of the Uij it refines.
void ueq(const Dist& m, const Vec3& rl, int i, double& u, double& su) {
  const Atom& a = m.atom(i);
  const Usix c = ueq_coefficients({m.cell[0], m.cell[1], m.cell[2]}, {m.cell[3], m.cell[4], m.cell[5]}, rl);
  // Zero entries stay for components without a refined parameter, and for the whole matrix when no
  // covariance was read.
  UCovariance cov{};
  if (m.have_cov)
    for (const auto& [j, k] : m.upar[std::size_t(i - 1)])
      for (const auto& [jj, kk] : m.upar[std::size_t(i - 1)])
        cov[std::size_t(k - 1)][std::size_t(kk - 1)] = m.cov.c(j, jj);
  const Ueq e = vq::ueq(c, a.u, cov);
  u = e.value;
  su = e.su;
}

// Each CIF loop is opened by its ploop_ names and then filled item by item, so every row must
// supply its values in the order and number of those names.
void pubs(Dist& m, const Vec3& rl, const ParHeader& header) {
  const int nout = m.nout;
  cif::pcmnt_(" ");
  for (const char* n : {"_atom_site_label", "_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z",
                        "_atom_site_occupancy", "_atom_site_symmetry_multiplicity", "_atom_site_U_iso_or_equiv"})
    cif::ploop_(n);
  write(nout, "(/' Coordinates and Uiso or Uequiv')");

  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    SitFormat fmt;
    // One number of decimals serves all three coordinates and is taken from the first that has an
    // s.u. The s.u. is then printed in units of the last decimal: with n = 4, 0.0003 becomes 3. A
    // coordinate without s.u. passes -1.
    int n = 4;
    for (std::size_t k = 0; k < 3; ++k)
      if (a.sx[k] > no_su) {
        setpre(a.sx[k], n, fmt, 0);
        break;
      }
    std::array<std::string, 3> texts;
    for (std::size_t k = 0; k < 3; ++k)
      texts[k] = table(a.sx[k] > no_su ? nint(std::pow(10.0, n) * a.sx[k]) : -1, 7);

    // U22 tells the two kinds of atom apart: an isotropic atom keeps its U in u[0] and has nothing
    // above no_su in u[1]. The Uij loop below selects its atoms by the same test.
    const bool aniso = a.u[1] > no_su;
    double u = a.u[0], su = a.su[0];
    if (aniso) ueq(m, rl, i, u, su);
    std::string utext = table(-1, 4);
    if (su > no_su) {
      int nu = 0;
      setpre(su, nu, fmt, 2);
      utext = table(nint(std::pow(10.0, nu) * su), 4);
    } else {
      su = 0.0;
    }

    const int mult = sgmult(m.ops, a.x);
    // The stored sof contains the site symmetry, which the product takes out again: 0.3333 on a
    // threefold axis gives 0.9999. Values within 0.005 of a whole number are then rounded, here to
    // 1, so that truncated fractions do not look like partial occupancy.
    double occ = mult * a.sof;
    const double frac = std::fabs(occ) - std::floor(std::fabs(occ));
    if (frac <= 0.005 || frac >= 0.995) occ = std::round(occ);

    cif::set_pposval_(1);
    cif::pchar_(" ", m.cif_label(i));
    number_at(10, a.x[0], a.sx[0] > no_su ? a.sx[0] : 0.0);
    number_at(25, a.x[1], a.sx[1] > no_su ? a.sx[1] : 0.0);
    number_at(40, a.x[2], a.sx[2] > no_su ? a.sx[2] : 0.0);
    number_at(55, occ, 0.0);
    // The number of equivalent positions in the cell: 8 operators of which 2 keep the site give 4.
    number_at(60, double(std::lround(double(m.nr()) / double(float(mult)))), 0.0);
    if (su > 0.0) {
      number_at(65, u, su);
    } else if (!aniso) {
      // An isotropic U is a parameter of the model and keeps the digits
      // of the parameter file, as the coordinates do (a reader sets the
      // model up from it); the U_eq of an anisotropic atom is a figure, at
      // three decimals.
      number_at(65, rounded_figure(u, 6), 0.0);
    } else {
      std::string t = figure_text(u, 8, 3);
      cif::set_pposval_(64);
      cif::pchar_(" ", t.substr(t.find_first_not_of(' ')));
    }
    // The listing shows sof as stored, whereas the CIF row above carries the occupancy freed of
    // the site symmetry.
    write(nout, fmt.text, chars(padded(a.label, 10)), a.x[0], chars(texts[0]), a.x[1], chars(texts[1]), a.x[2],
          chars(texts[2]), a.sof, u, chars(utext));
  }

  // The dummy atoms that local axes refer to are atom sites of occupancy 0:
  // every axis atom of the axes loop is then an atom-site label, as readers
  // of the loop (and the suite's set-up, which takes such a site for a
  // dummy atom) look it up.
  const int ndum = std::min(header.ndummy(), m.ndum);
  // A dummy row has to fill the same seven items as an atom row; its U is unknown and goes out as
  // a question mark.
  for (int k = 1; k <= ndum; ++k) {
    const Vec3& x = m.dummy[std::size_t(k - 1)];
    cif::set_pposval_(1);
    cif::pchar_(" ", trimmed(m.dummy_labels[std::size_t(k - 1)]));
    number_at(10, x[0], 0.0);
    number_at(25, x[1], 0.0);
    number_at(40, x[2], 0.0);
    number_at(55, 0.0, 0.0);
    number_at(60, double(std::lround(double(m.nr()) / double(sgmult(m.ops, x)))), 0.0);
    cif::set_pposval_(64);
    cif::pchar_(" ", "?");
  }

  cif::pcmnt_(" ");
  for (const char* n : {"_atom_site_aniso_label", "_atom_site_aniso_U_11", "_atom_site_aniso_U_22",
                        "_atom_site_aniso_U_33", "_atom_site_aniso_U_12", "_atom_site_aniso_U_13",
                        "_atom_site_aniso_U_23"})
    cif::ploop_(n);
  write(nout, "(/' Uij values  U11',9x,'U22',9x,'U33',9x,'U12',9x,'U13',          9x,'U23')");
  bool any = false;
  for (int i = 1; i <= m.natom; ++i) {
    const Atom& a = m.atom(i);
    if (a.u[1] <= no_su) continue;
    any = true;
    SitFormat fmt;
    // This format stands when none of the six Uij has an s.u., because setpre is then not called.
    fmt.text = ff::format("('( 1x,8a1,f6.4,4a1,5(f8.4,4a1))')");
    int n = 4;
    for (double s : a.su)
      if (s > no_su) {
        setpre(s, n, fmt, 1);
        break;
      }
    // The texts outlive the item list that refers to them.
    const std::vector<std::string> label = chars(padded(a.label, 8));
    std::array<std::vector<std::string>, 6> texts;
    ff::ItemList items;
    items.add(label);
    cif::pchar_(" ", m.cif_label(i));
    for (std::size_t k = 0; k < 6; ++k) {
      const double s = a.su[k] > no_su ? a.su[k] : 0.0;
      cif::pnumd_(" ", a.u[k], s);
      texts[k] = chars(table(s > 0.0 ? nint(std::pow(10.0, n) * s) : -1, 4));
      items.add(a.u[k]);
      items.add(texts[k]);
    }
    for (const auto& r : ff::records(fmt.text, items)) units().write_line(nout, r);
  }
  // The loop names are already written, so a structure without anisotropic atoms still needs one
  // row of seven placeholders.
  if (!any)
    for (int k = 0; k < 7; ++k) cif::pchar_(" ", "?");
}

}  // namespace vq::geom
