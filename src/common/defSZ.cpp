// Default single-zeta exponents and powers of the deformation functions.
//
// With valence orbitals the exponent is twice their population-weighted mean
// orbital exponent, and the power follows their mean principal quantum number;
// without (ions and noble-gas cores) the outermost empty or core shell of the
// noble-gas configuration is taken.
#include "common/defSZ.hpp"

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace vq {

namespace {

// The result -1 is used as an index unchecked in noble_gas_shell, so a label added there must
// stand in orbital_labels.
int orbital(std::string_view label) {
  for (int o = 0; o < n_orbitals; ++o) {
    if (orbital_labels[std::size_t(o)] == label) return o;
  }
  return -1;
}

// The main and optional second orbital of a table without valence electrons.
struct Shell {
  int main = -1;
  int second = -1;
};

// The electron count picks the configuration, and z then separates neutral atoms and anions, which
// use the filled shell, from cations, which use the next empty one. A second orbital is -1 when
// there is none.
std::optional<Shell> noble_gas_shell(int nel, int z, const std::array<double, n_orbitals>& sz) {
  auto o = orbital;
  auto has = [&](const char* l) { return sz[std::size_t(o(l))] > 0.0; };
  switch (nel) {
    case 2:
      if (z <= 2) return Shell{o("1S"), -1};
      return Shell{o("2S"), has("2P") ? o("2P") : -1};
    case 10:
      if (z <= 10) return Shell{o("2S"), o("2P")};
      return Shell{o("3S"), has("3P") ? o("3P") : -1};
    case 18:
      if (z <= 18) return Shell{o("3S"), o("3P")};
      // With 18 electrons, z of 19 or 20 takes 4S and anything higher 3D: Ca2+ (z 20) gets 4S,
      // Ti4+ (z 22) gets 3D.
      if (z <= 20) return Shell{o("4S"), -1};
      return Shell{o("3D"), -1};
    case 28:
      if (has("4P")) return Shell{o("4S"), o("4P")};
      return Shell{o("3D"), -1};
    case 36:
      if (z <= 36) return Shell{o("4S"), o("4P")};
      if (z <= 38) return Shell{o("5S"), -1};
      return Shell{o("4D"), -1};
    case 46:
      if (has("5P")) return Shell{o("5S"), o("5P")};
      return Shell{o("4D"), -1};
    case 54: return Shell{o("5S"), o("5P")};
    case 86: return Shell{o("6S"), o("6P")};
    default: return std::nullopt;
  }
}

}  // namespace

void defaultsz(std::array<double, 5>& zeta, const std::array<double, n_orbitals>& sz, std::array<int, 5>& nl,
               int nval, int nel, std::span<const PopulationRow> pop, int itab, int lunit, int z,
               std::string_view element) {
  // itab counts from 1; the table must be known to exist before its row is bound below.
  if (itab < 1 || std::size_t(itab) > pop.size()) {
    vqexit(ff::format("(a,i0,a,i0,a)", " * * * defaultsz: scattering-factor table ", itab, " outside the ",
                      int(pop.size()), " tables of the population list"));
  }
  const PopulationRow& row = pop[std::size_t(itab - 1)];
  const std::string el = padded(element, 4);
  zeta.fill(0.0);
  nl.fill(0);

  double s = 0.0;  // population-weighted mean exponent of the valence orbitals
  int nsum = 0;    // sum of n - 1 over them
  int count = 0;
  for (int o = 0; o < n_orbitals; ++o) {
    const int p = row[std::size_t(o)];
    // Core orbitals are held to this as well as valence ones, since the test is for any non-zero
    // population.
    if (p != 0 && sz[std::size_t(o)] == 0.0) {
      const std::string l1 = ff::format("('The orbital ',a2,' requested for element ',                a4,' is not available')",
                                        orbital_labels[std::size_t(o)], el);
      const std::string l2 =
          ff::format("('please check the SCAT TABLE in vq.mas file',               ' or the databank file')");
      write_line(lunit, " ");
      write_line(lunit, l1);
      write_line(lunit, l2);
      vqtextio(l1);
      vqexit(l2);
    }
    if (p < 0) {
      // The weights add up to 1 only if nval equals the sum of the valence populations in this
      // row. Populations 2 and 2 with exponents 1.5 and 1.7 and nval 4 give s = 0.75 + 0.85 = 1.6.
      s += double(-p) * sz[std::size_t(o)] / double(nval);
      nsum += principal_n(o) - 1;
      ++count;
    }
  }

  double zv = 0.0;
  int m = 0;
  if (count > 0) {
    if (count > 2) {
      write(lunit, "('WARNING: more than 2 orbitals were included in the',       ' valence shell'/)");
    }
    // A density goes with the square of an orbital, and squaring r^(n-1) exp(-zeta r) doubles both
    // the exponent and the power n - 1. Two orbitals with n = 2 give nsum 2 and m = 4 / 2 = 2.
    zv = 2.0 * s;
    // Exact for one or two orbitals; with three the mean may be cut down, as 8 / 3 to 2.
    m = int(float(2 * nsum) / float(count));
  } else {
    const std::string warn =
        ff::format("(' * * * WARNING: this element',                            ' has no electrons in the valence shell')");
    write_line(lunit, warn);
    vqtextio(warn);
    const std::optional<Shell> shell = noble_gas_shell(nel, z, sz);
    if (!shell) {
      const std::string msg = ff::format(
          "(7x,'Noble gas configuration not recognized for element',    1x,a,' - total no. of electrons:',i3)", el, nel);
      write_line(lunit, msg);
      vqexit(msg);
    }
    // The same doubled n - 1, from the main orbital alone; a second orbital has the same n in
    // every shell returned above.
    m = 2 * principal_n(shell->main) - 2;
    if (z > nel) {
      write(lunit, "(' DEFV SZ exponents set from the outermost empty shell'/)");
    } else {
      write(lunit, "(' DEFV SZ exponents set from the outermost core shell'/)");
    }
    const double z1 = sz[std::size_t(shell->main)];
    if (shell->second < 0) {
      zv = 2.0 * z1;
    } else {
      const double z2 = sz[std::size_t(shell->second)];
      const double w1 = row[std::size_t(shell->main)];
      const double w2 = row[std::size_t(shell->second)];
      // An empty shell has no populations to weight with, so twice the plain mean, z1 + z2, is
      // used. Populations 2 and 6 with exponents 2 and 3 give 2 * 22 / 8 = 5.5, against 5
      // unweighted. No population is negative in this branch, so the divisor cannot cancel to 0.
      zv = w1 != 0.0 && w2 != 0.0 ? 2.0 * (w1 * z1 + w2 * z2) / (w1 + w2) : z1 + z2;
    }
  }
  for (int l = 0; l < 5; ++l) {
    zeta[std::size_t(l)] = zv;
    // The power is never less than l: m = 2 gives 2, 2, 2, 3, 4 for l = 0 to 4.
    nl[std::size_t(l)] = std::max(m, l);
  }
}

}  // namespace vq
