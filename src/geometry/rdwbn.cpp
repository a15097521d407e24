// Databank entries for the geometry program.
#include "geometry/rdwbn.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "common/databank.hpp"
#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::geom {

// The cast to unsigned char is needed because toupper and tolower are undefined for negative char
// values. CL, cl and Cl all become "Cl  ".
std::string bank_search_symbol(const std::string& element) {
  std::string s = padded(element, 4);
  for (std::size_t i = 0; i < 4; ++i)
    s[i] = char(i == 0 ? std::toupper((unsigned char)s[i]) : std::tolower((unsigned char)s[i]));
  return s;
}

// The entry is read and checked before the table is touched; the table is then filled, and the
// default radial functions come last because they need the occupations and the single-zeta
// exponents.
void rdwbn(Dist& m, int unit, const std::string& element, const std::string& label, int t, int dispersion, int& z,
           int& rvdw, int& rcov) {
  ScatTable& tab = m.tables.at(std::size_t(t - 1));
  const std::string symbol = bank_search_symbol(element);
  // Entries are wanted in any order, so each search starts at the top of the file.
  units().rewind(unit);
  std::optional<BankEntry> entry;
  try {
    entry = read_bank_entry(unit, symbol);
  } catch (const BankError& e) {
    const std::string text =
        ff::format("(' Error in reading databank file line ',i0,' element',a4)", int(e.line), symbol);
    write(m.nout, "(a)", text);
    write(m.nout, "(1x,a)", e.what());
    vqexit(text + " (" + e.what() + ")");
  }
  // The dereference below relies on vqexit not returning.
  if (!entry) {
    write(m.nout, "(' Atom ',a4,' is not found in databank file ')", symbol);
    vqexit(" Atom " + trimmed(symbol) + " (label " + trimmed(label) + ") is not found in databank file " +
           units().name(unit));
  }
  const BankEntry& b = *entry;
  z = b.z;
  rcov = b.rbond;
  rvdw = b.rvdw;
  tab.delfp = dispersion != 0 ? b.fp_cu : b.fp;
  tab.delfpp = dispersion != 0 ? b.fpp_cu : b.fpp;
  // Without SPH values in the entry the table keeps those it had.
  if (b.sph_given) std::copy(b.sph.begin(), b.sph.end(), tab.sph.begin());
  // Exponents beyond the nsz given stay 0.
  std::array<double, n_orbitals> sz{};
  for (int k = 0; k < b.nsz; ++k) sz[std::size_t(k)] = b.sz[std::size_t(k)];
  for (int k = 0; k < n_orbitals; ++k) {
    tab.ioc[std::size_t(k)] = b.occ[std::size_t(k)];
    tab.nbf[std::size_t(k)] = b.nfun[std::size_t(k)];
    auto& basis = tab.basis[std::size_t(k)];
    // Assigning replaces the whole basis, so reading a table a second time does not append
    // functions to the old ones.
    basis.assign(std::size_t(b.nfun[std::size_t(k)]), ScatTable::Slater{});
    for (std::size_t j = 0; j < basis.size(); ++j) {
      const BankFunction& f = b.functions[std::size_t(k)][j];
      basis[j].c = f.c;
      basis[j].zeta = f.zeta;
      basis[j].n = f.n;
    }
  }
  const int nval = b.valence(), nel = b.electrons();
  tab.nval = nval;
  tab.sz = sz;

  // Only row t is filled; the rows before it are there to make the 1-based index t valid in
  // defaultsz.
  std::vector<PopulationRow> pops(static_cast<std::size_t>(t));
  for (int k = 0; k < n_orbitals; ++k) pops[std::size_t(t - 1)][std::size_t(k)] = tab.ioc[std::size_t(k)];
  std::array<double, 5> zeta{};
  std::array<int, 5> nl{};
  defaultsz(zeta, sz, nl, nval, nel, pops, t, m.nout, z, symbol);
  tab.nxr = nl;
  tab.zeta = zeta;
}

}  // namespace vq::geom
