// d-orbital populations.
#include "properties/eval/dpop.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"

namespace vq::props {

namespace {

// The published coefficients are three-decimal numbers; they are kept as the
// single-precision values they have always been used as.
constexpr double sp(double v) { return double(float(v)); }

// Turns the multipole populations of each transition-metal atom into d-orbital populations by one
// fixed 15 by 15 linear map, and lists them. For each atom the code gathers the covariances of its
// populations into a matrix C, folds the P00 uncertainty into the first slot, fills the population
// vector P, and then forms A P for the values and the diagonal of A C A^T for their variances. P,
// C and the columns of A share one slot order, which im() and the caption table also follow, so a
// change to one must be made in the others.
DpopMatrix make_matrix() {
  DpopMatrix a{};
  // Rows and columns are given from 1 and stored from 0: {7, 1.395} in row 1 lands in a[0][6], the
  // coefficient of P40 in z2. Coefficients not listed stay 0.
  auto set = [&](int row, std::initializer_list<std::pair<int, double>> cols) {
    for (const auto& [c, v] : cols) a[std::size_t(row - 1)][std::size_t(c - 1)] = sp(v);
  };
  set(1, {{1, 0.200}, {2, 1.039}, {7, 1.395}});
  set(2, {{1, 0.200}, {2, 0.520}, {5, 0.943}, {7, -0.930}, {10, 1.108}});
  set(3, {{1, 0.200}, {2, 0.520}, {5, -0.943}, {7, -0.930}, {10, -1.108}});
  set(4, {{1, 0.200}, {2, -1.039}, {7, 0.233}, {14, 1.571}});
  set(5, {{1, 0.200}, {2, -1.039}, {7, 0.233}, {14, -1.571}});
  set(6, {{3, 1.088}, {8, 2.752}});
  set(7, {{4, 1.088}, {9, 2.751}});
  set(8, {{5, -2.176}, {10, 1.919}});
  set(9, {{6, -2.176}, {11, 1.919}});
  set(10, {{6, 1.885}, {11, 2.215}});
  set(11, {{3, 1.885}, {8, -0.794}, {12, 2.094}});
  set(12, {{4, 1.885}, {9, -0.794}, {13, 2.094}});
  set(13, {{4, -1.885}, {9, 0.794}, {13, 2.094}});
  set(14, {{3, 1.885}, {8, -0.794}, {12, -2.094}});
  set(15, {{15, 3.142}});
  return a;
}

constexpr const char* kPopCaption[15] = {" P00 ", " P20 ", "P21+ ", "P21- ", "P22+ ", "P22- ", " P40 ", "P41+ ",
                                         "P41- ", "P42+ ", "P42- ", "P43+ ", "P43- ", "P44+ ", "P44- "};
// The order is that of the matrix rows. The listing relies on the five true orbitals coming first,
// since r < 5 decides which lines can carry a percentage.
constexpr const char* kOrbCaption[15] = {"   z2   ", "   xz   ", "   yz   ", " x2-y2  ", "   xy   ",
                                         " z2/xz  ", " z2/yz  ", "z2/x2-y2", " z2/xy  ", " xz/yz  ",
                                         "xz/x2-y2", " xz/xy  ", "yz/x2-y2", " yz/xy  ", "x2-y2/xy"};

// Must accept exactly the codes that im() maps, because im() stops the program on others. Code 36,
// the P00 population, has no slot of its own: do_dpop adds its uncertainty to slot 1 separately.
bool in_vector(int type) { return type == 35 || (type >= 40 && type <= 44) || (type >= 52 && type <= 60); }

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid.
const DpopMatrix& dpop_matrix() {
  static const DpopMatrix a = make_matrix();
  return a;
}

int im(int type) {
  if (type == 35) return 1;
  if (type >= 40 && type <= 44) return type - 38;
  if (type >= 52 && type <= 60) return type - 45;
  vq::vqexit(" im:: im=0 - not possible...");
}

// Scandium to copper, yttrium to silver, lanthanum, and hafnium to gold; zinc, cadmium and mercury
// are left out.
bool is_transition_metal(int z) {
  return (z >= 21 && z <= 29) || (z >= 39 && z <= 47) || z == 57 || (z >= 72 && z <= 79);
}

void do_dpop(Eval& ev) {
  density::Model& m = ev.model;
  const int io = m.io;
  const ParsedLine& pl = vq::common().ff;
  bool use_pv = true, use_p00 = true;
  // The two words may stand in either order, and a missing or starred word leaves its monopole in.
  // With both left out P(1) is 0 and no percentages are printed.
  for (int w = 3; w <= 4; ++w) {
    const std::string& word = pl.word[std::size_t(w - 1)];
    const bool starred = pl.star[std::size_t(w - 1)] != 0;
    if (word == "PV" && !starred) use_pv = false;
    if (word == "P00" && !starred) use_p00 = false;
  }
  const bool esd = ev.opt.esd == 1;

  vq::write(io,
            "(//1x,79('*'),/,                                            1x,14('*'),56x,9('*'),/,"
            "                                          1x,14('*'),3x,'ORBITAL POPULATION ANALYSIS FOR TRANSITION "
            "METALS',           4x,9('*'),/,                                           1x,14('*'),56x,9('*'),/,1x,"
            "79('*'),/)");
  vq::write(io, "(15x,a)", "Orbital population analysis by the method of :");
  vq::write(io, "(15x,a)", "A. Holladay, P. Leung and P. Coppens, Acta Cryst. (1983) A39 377");
  vq::write_line(io, "");
  vq::write(io, "(15x,a)", "NOTE : Please ensure that the monopole populations");
  vq::write(io, "(15x,a)", "(Pv and P00) actually belong to the d-shell.");
  vq::write(io, "(15x,a)", "The local coordinate system is adopted");
  vq::vqtextio(" ");
  vq::vqtextio(" Processing D-POP instructions ...");

  const DpopMatrix& a = dpop_matrix();
  const density::VarCov& vc = m.varcov;
  const int nparms = vc.mmu.allocated() ? vc.nparms : 0;
  int metals = 0;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    // Zeroed for each atom, so an atom without traced covariances gets variances of 0 rather than
    // those of the metal before it.
    std::array<std::array<double, 15>, 15> c{};
    if (!is_transition_metal(m.atoms.iz(i))) continue;
    ++metals;
    vq::write_line(io, "");
    vq::write(io, "(1x,79('-')/25x,'Analysis for atom: ',a)", vq::trimmed(m.labels.atlab(i)));

    const double pv = m.multipoles.pv(i);
    const double p00 = m.plocal.pilm(i, 0, 0);
    double s1 = 0.0;
    // The s.u.'s of an atom whose populations the covariance matrix does not
    // describe are left out, not shown as 0.
    const bool traced = esd && density::refined_populations(m, i);
    if (traced) {
      // The file holds the upper triangle; both halves of C come from it.
      auto cov = [&](int p, int q) { return double(p <= q ? vc.mmu(p, q) : vc.mmu(q, p)); };
      double s00 = 0.0;
      for (int p = 1; p <= nparms; ++p) {
        if (!density::follows_parameter(m, i, p)) continue;
        if (vc.itype(p) == 36) s00 = use_p00 && p00 != 0.0 ? std::sqrt(std::abs(cov(p, p))) : 0.0;
        if (!in_vector(vc.itype(p))) continue;
        // q runs over all parameters, not from p on, because the variance sum below reads both
        // halves of C.
        for (int q = 1; q <= nparms; ++q)
          if (density::follows_parameter(m, i, q) && in_vector(vc.itype(q)))
            c[std::size_t(im(vc.itype(p)) - 1)][std::size_t(im(vc.itype(q)) - 1)] = cov(p, q);
      }
      if (use_pv && pv != 0.0) {
        const double sv = std::sqrt(std::abs(c[0][0]));
        // The uncertainties of Pv and P00 are added linearly, not in quadrature. Row and column 1
        // are then scaled by s1/sv, which hits C(1,1) twice: sv = 0.03 and s00 = 0.01 give s1 =
        // 0.04, and 0.0009 becomes 0.0016 = s1 squared. The covariances with the other slots grow
        // by 4/3.
        s1 = std::abs(s00 + sv);
        if (s1 > 0.0 && sv > 0.0) {
          for (int k = 0; k < 15; ++k) {
            c[0][std::size_t(k)] *= s1 / sv;
            c[std::size_t(k)][0] *= s1 / sv;
          }
        }
      } else {
        s1 = std::abs(s00);
        // Without Pv, P(1) is P00 alone: its row and column carry the P00
        // uncertainty and nothing of Pv.
        if (!use_pv) {
          for (int k = 0; k < 15; ++k) c[0][std::size_t(k)] = c[std::size_t(k)][0] = 0.0;
          c[0][0] = s1 * s1;
        }
      }
    }

    std::array<double, 15> p{};
    p[0] = (use_pv ? pv : 0.0) + (use_p00 ? p00 : 0.0);
    p[1] = m.plocal.pilm(i, 2, 0);
    p[2] = m.plocal.pilm(i, 2, 1);
    p[3] = m.plocal.pilm(i, 2, -1);
    p[4] = m.plocal.pilm(i, 2, 2);
    p[5] = m.plocal.pilm(i, 2, -2);
    p[6] = m.plocal.pilm(i, 4, 0);
    // Slots counted from 0: mm = 1 fills 7 and 8 (P41+, P41-), mm = 4 fills 13 and 14.
    for (int mm = 1; mm <= 4; ++mm) {
      p[std::size_t(5 + 2 * mm)] = m.plocal.pilm(i, 4, mm);
      p[std::size_t(6 + 2 * mm)] = m.plocal.pilm(i, 4, -mm);
    }
    auto su = [&](int k) { return k == 0 ? s1 : std::sqrt(std::abs(c[std::size_t(k)][std::size_t(k)])); };

    vq::write_line(io, "");
    if (traced)
      vq::write(io, "(' Multipole populations'/a)", " and their s.u.'s");
    else
      vq::write(io, "(' Multipole populations'/a)");
    vq::write_line(io, "");
    // Half-open slot ranges: the monopole, the five populations of order 2 and the nine of order
    // 4, each on a line of its own.
    const int blocks[3][2] = {{0, 1}, {1, 6}, {6, 15}};
    for (int b = 0; b < 3; ++b) {
      std::vector<std::string> caps;
      std::vector<double> vals, sus;
      for (int k = blocks[b][0]; k < blocks[b][1]; ++k) {
        caps.emplace_back(kPopCaption[k]);
        vals.push_back(p[std::size_t(k)]);
        sus.push_back(su(k));
      }
      if (b > 0) vq::write_line(io, "");
      vq::write(io, "(9(2x,a5))", caps);
      vq::write(io, "(9f7.3)", vals);
      if (traced) vq::write(io, "(9f7.3)", sus);
    }
    vq::write_line(io, "");

    // The variances include the covariances between populations, not just the diagonal of C. Row
    // 15 has the single coefficient 3.142, so an s.u. of 0.010 in P44- becomes 0.031 for x2-y2/xy.
    std::array<double, 15> d{}, var{};
    for (int r = 0; r < 15; ++r) {
      for (int j = 0; j < 15; ++j) {
        d[std::size_t(r)] += a[std::size_t(r)][std::size_t(j)] * p[std::size_t(j)];
        for (int k = 0; k < 15; ++k)
          var[std::size_t(r)] +=
              a[std::size_t(r)][std::size_t(j)] * c[std::size_t(j)][std::size_t(k)] * a[std::size_t(r)][std::size_t(k)];
      }
    }
    const double total = d[0] + d[1] + d[2] + d[3] + d[4];
    // The five orbitals add up to the monopole P(1) but for the rounding of
    // the three-decimal coefficients (0.001 P20 + 0.001 P40): without a
    // monopole their total is 0, and it has no percentages.
    const bool shares = p[0] != 0.0 && total != 0.0;
    vq::write_line(io, "");
    vq::write(io, "(' Orbital populations',a/)", traced ? " and their s.u.'s" : " ");
    for (int r = 0; r < 15; ++r) {
      const double pct = r < 5 && shares ? 100.0 * d[std::size_t(r)] / total : 0.0;
      // Rounding can push the quadratic form slightly below 0, where the square root would give
      // NaN.
      const double s = std::sqrt(std::max(var[std::size_t(r)], 0.0));
      if (traced) {
        const char* f = "(2x,a8,' = ',f8.5,' ( ',f8.5,' )',3x,f5.1,a)";
        if (pct != 0.0)
          vq::write(io, f, kOrbCaption[r], d[std::size_t(r)], s, pct, " %");
        else
          vq::write(io, f, kOrbCaption[r], d[std::size_t(r)], s);
      } else if (esd) {
        // The percentages stay in the columns of the other atoms' lines.
        if (pct != 0.0)
          vq::write(io, "(2x,a8,' = ',f8.5,13x,3x,f5.1,a)", kOrbCaption[r], d[std::size_t(r)], pct, " %");
        else
          vq::write(io, "(2x,a8,' = ',f8.5)", kOrbCaption[r], d[std::size_t(r)]);
      } else {
        const char* f = "(2x,a8,' = ',f8.5,3x,f5.1,a)";
        if (pct != 0.0)
          vq::write(io, f, kOrbCaption[r], d[std::size_t(r)], pct, " %");
        else
          vq::write(io, f, kOrbCaption[r], d[std::size_t(r)]);
      }
    }
    vq::write(io, "(a,f8.5)", " tot d-pop = ", total);
  }
  vq::write_line(io, "");
  if (metals > 0)
    vq::write(io, "(15x, 'End of Orbital Population Analysis '/)");
  else
    vq::write(io, "(15x, 'No transition metals found in model file ! '/)");
}

}  // namespace vq::props
