// Properties at the nuclei.
#include "properties/eval/nucprop.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/tensors.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/eval/options.hpp"
#include "properties/eval/point.hpp"

namespace vq::props {

namespace {

// The atoms of *SELECT: n > 0 adds atom n, n <= 0 the atoms from the one
// after the previous number to -n.
std::vector<int> selection(const density::Model& m) {
  // Without *SELECT on the line, the list keeps all atoms in order. A *SELECT empties it and reads
  // all the numbers of the line, so a *SELECT with no numbers gives an empty list.
  const ParsedLine& pl = vq::common().ff;
  const int natoms = m.atoms.natoms;
  std::vector<int> list;
  for (int i = 1; i <= natoms; ++i) list.push_back(i);
  for (int w = 2; w <= pl.nword; ++w) {
    if (pl.word[std::size_t(w - 1)] != "SELECT" || pl.star[std::size_t(w - 1)] == 0) continue;
    list.clear();
    int previous = 0;
    auto add = [&](int a) {
      // The bounds are tested before the atom goes into the list, since its number later indexes
      // the result table and the coordinates.
      if (a < 1 || a > natoms)
        vq::vqexit(vq::ff::format("(' NUCPROP :: atom number ',i0,' outside the atoms 1..',i0)", a, natoms));
      // Repeated atoms are not removed; it is the length of the list that may not pass natoms.
      if (int(list.size()) >= natoms)
        vq::vqexit(vq::ff::format("(' NUCPROP :: more than ',i0,' atoms selected')", natoms));
      list.push_back(a);
    };
    for (int k = 0; k < pl.nnum; ++k) {
      const double v = pl.num[std::size_t(k)];
      // A number beyond 2e9 is clamped before rounding, so that it and its negative fit an int;
      // the bounds test in add then refuses it.
      const int n = std::abs(v) < 2e9 ? int(std::lround(v)) : (v > 0 ? 2000000000 : -2000000000);
      if (n > 0) {
        add(n);
      } else {
        // A range needs a positive number before it.
        if (k == 0 || previous <= 0)
          vq::vqexit(vq::ff::format("(' NUCPROP :: Error in the input: ',i0,' must follow an atom number')", n));
        // With numbers 3 -6 9, 3 is added, -6 adds 4, 5 and 6, and 9 is added alone. An end at or
        // below the previous atom, as in 5 -3, adds nothing.
        for (int a = previous + 1; a <= -n; ++a) add(a);
      }
      // After a range, previous is negative, so a second range must start from a new positive
      // number.
      previous = n;
    }
  }
  return list;
}

// At four decimals -9999.9999 fills 10 of the 11 columns and keeps a blank before it; one digit
// more would run into its neighbour.
bool large(const std::vector<double>& v) {
  for (double x : v)
    if (std::abs(x) > 9999.9999) return true;
  return false;
}

}  // namespace

EfgShape efg_shape(const std::array<double, 6>& g) {
  // The six components, upper triangle by rows, are spread over a symmetric 3x3 tensor.
  density::Tensor2 t{g[0], g[1], g[2], g[1], g[3], g[4], g[2], g[4], g[5]};
  density::rm2trace(3, t);
  density::comp2tens(t);
  Mat3 h = t;
  Vec3 ev{};
  diagonalize(h, ev);
  // By magnitude, neighbours swapped until in order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i < 2; ++i)
      if (std::abs(ev[std::size_t(i)]) > std::abs(ev[std::size_t(i + 1)])) {
        // Equal magnitudes are not swapped, because the test is strict; otherwise the loop would
        // not end.
        std::swap(ev[std::size_t(i)], ev[std::size_t(i + 1)]);
        swapped = true;
      }
  }
  EfgShape s;
  s.e = ev;
  // Eigenvalues 1, 2, -3 give (1 - 2)/-3 = 0.333. The divisor has the largest magnitude, so it is
  // zero when all three are zero.
  s.eta = ev[2] != 0.0 ? (ev[0] - ev[1]) / ev[2] : 0.0;
  return s;
}

void pfgatnuclei(density::Model& m, int code, int io) {
  const int natoms = m.atoms.natoms;
  const int ipar = code == 35 ? 1 : code == 36 ? 2 : 3;
  // Indexed by atom number from 1, hence the extra entry; rows of atoms outside the list stay zero
  // and are not printed.
  std::vector<std::array<double, 10>> table(std::size_t(natoms) + 1, std::array<double, 10>{});
  vq::write(io,
            "(//1x,79('*'),/,                                             1x,14('*'),51x,14('*'),/,"
            "                                         1x,14('*'),3x,'ELECTROSTATIC PROPERTIES AT NUCLEAR POSITIONS',3x,"
            "    14('*'),/,                                                     1x,14('*'),51x,14('*'),/,"
            "                                         1x,79('*'),/)");
  prtepfg(m);
  pointwise_epfg(m);
  const std::vector<int> list = selection(m);
  if (int(list.size()) == natoms) {
    vq::write(io, "(/' Calculate properties at ',a)", "all nuclei in the list");
  } else {
    vq::write(io, "(/' Calculate properties at ',a)", "selected nuclei only :");
    if (!list.empty()) vq::write(io, "(6i10)", list);
  }
  if (list.empty()) return;
  const bool au = vq::common().au.au_eval != 0;
  vq::write(io, "(/' Properties are in ',a,/)", au ? "Atomic Units" : "Electrons and Angstroms");
  // Rebuilds the atomic moments once, before the loop over the nuclei; the 0 keeps their listing
  // off.
  calccartmom(m, 0);
  for (int w : list) {
    Pfg v{};
    smartpfg(m, {m.atoms.xa(w), m.atoms.ya(w), m.atoms.za(w)}, 0, ipar, v);
    if (au) {
      // Potential, field and gradient go as 1/r, 1/r^2 and 1/r^3, so each takes the matching power
      // of the bohr in Angstrom: 1 e/A becomes about 0.529 e/bohr. The tables below all read these
      // converted values.
      v[0] *= kBohr;
      for (int k = 1; k <= 3; ++k) v[std::size_t(k)] *= kBohr2;
      for (int k = 4; k <= 9; ++k) v[std::size_t(k)] *= kBohr3;
    }
    table[std::size_t(w)] = v;
  }

  auto label = [&](int w) { return vq::padded(m.labels.atlab(w), 8); };
  if (code == 35) {
    vq::write(io, "(4x,'N  Atom',8x,'Potential')");
    // The row ends at the first descriptor without a value, so the format of the field table also
    // serves the potential alone.
    for (int w : list) vq::write(io, "(i5,2x,a8,2x,f11.5,2x,3f11.5,2x,f11.5)", w, label(w), table[std::size_t(w)][0]);
    return;
  }
  vq::write(io,
            "(4x,'N  Atom',8x,'Potential',5x,                              '------------- Electric Field "
            "--------------',/,                  36x,'X',10x,'Y',10x,'Z',8x,'magnitude',/)");
  for (int w : list) {
    const auto& v = table[std::size_t(w)];
    vq::write(io, "(i5,2x,a8,2x,f11.5,2x,3f11.5,2x,f11.5)", w, label(w), v[0], v[1], v[2], v[3],
              std::sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3]));
  }
  if (code != 37) return;

  auto gradient = [&](int w) {
    const auto& v = table[std::size_t(w)];
    return std::array<double, 6>{v[4], v[5], v[6], v[7], v[8], v[9]};
  };
  // One large value puts its whole row in one decimal; the other rows keep four.
  auto row6 = [&](int w, const std::vector<double>& x) {
    vq::write(io, large(x) ? "(i5,2x,a8,2x,6f11.1)" : "(i5,2x,a8,2x,6f11.4)", w, label(w), x);
  };
  vq::write(io,
            "(/4x,'N  Atom',9x,                                           16('-'),' Electric Field Gradient Tensor ',"
            "16('-'),/,               23x,'XX',9x,'XY',9x,'XZ',9x,'YY',9x,'YZ',9x,'ZZ',/)");
  for (int w : list) {
    const auto g = gradient(w);
    row6(w, std::vector<double>(g.begin(), g.end()));
  }
  vq::write(io, "(/4x,'N  Atom',9x,'------- EFG Eigenvalues -------',/)");
  for (int w : list) {
    const auto g = gradient(w);
    // The trace is still in this tensor, and its eigenvalues are listed in the order diagonalize
    // leaves them, unlike those of efg_shape.
    Mat3 h{g[0], g[1], g[2], g[1], g[3], g[4], g[2], g[4], g[5]};
    Vec3 ev{};
    diagonalize(h, ev);
    row6(w, std::vector<double>(ev.begin(), ev.end()));
  }
  vq::write(io,
            "(/4x,'N  Atom',9x,                                           11('-'),' Traceless Electric Field Gradient "
            "Tensor ',             11('-'),/,                                                          23x,'XX',9x,"
            "'XY',9x,'XZ',9x,'YY',9x,'YZ',9x,'ZZ',/)");
  for (int w : list) {
    const auto g = gradient(w);
    density::Tensor2 t{g[0], g[1], g[2], g[1], g[3], g[4], g[2], g[4], g[5]};
    density::rm2trace(3, t);
    density::comp2tens(t);
    // Indices 3, 6 and 7 are XY, XZ and YZ taken from the lower triangle, in the order of the
    // heading.
    vq::write(io, "(i5,2x,a8,2x,6f11.4)", w, label(w), t[0], t[3], t[6], t[4], t[7], t[8]);
  }
  vq::write(io, "(/4x,'N  Atom',9x,'-- Traceless EFG Eigenvalues --',                7x,'eta',/)");
  for (int w : list) {
    const EfgShape s = efg_shape(gradient(w));
    vq::write(io, "(i5,2x,a8,2x,3f11.4,f12.4)", w, label(w), s.e, s.eta);
  }
}

}  // namespace vq::props
