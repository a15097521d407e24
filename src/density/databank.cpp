// Databank wavefunctions and density matrices.
#include "density/databank.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "common/blkdat.hpp"
#include "common/databank.hpp"
#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::density {

namespace {

// Turns the SCAT tables of the master file and the databank's atomic wavefunctions into basis
// functions and density matrices, all kept in the Model under the table number t. chkscat comes
// first and stores occupations, exponents and orbital products. rdwfn then takes each table in
// turn: rdwbn fetches the element, defaults fill exponents still zero, equal functions are merged
// into one basis and pmatrx sums the core and valence matrices. newpmat needs both the products
// from chkscat and the basis from rdwfn.
constexpr int kOrb = Wavef::kOrbitals;
// The single-precision value of 1e-4 within which two orbitals' exponents
// are the same basis function.
constexpr double kSameExponent = 9.999999747378752e-05;

// Numbers start at 1, so 0 is free to mean an unknown name here and an empty product slot in
// iprod1.
int orbital_number(std::string_view name) {
  for (int k = 0; k < kOrb; ++k)
    if (vq::orbital_labels[std::size_t(k)] == name) return k + 1;
  return 0;
}

// The next master-file line into the parsed line; false at the end.
bool next_master_line(int master, int lunit) {
  int eof = 0;
  vq::readmf(lunit, master, eof);
  return eof == 0;
}

// Orbital products of one CHFW line, word 2 such as "(2S2S)+(2P2P)".
void read_products(Model& m, int lunit, int t, int l, std::string word) {
  const std::string typed = word;
  // Gives an empty string past the end of the word, so a cut-off product such as "(2S" fails the
  // name lookup below instead of making substr throw.
  auto piece = [&](std::size_t at) { return at < word.size() ? word.substr(at, 2) : std::string(); };
  int p = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = word.find('(', from);
    if (open == std::string::npos) {
      vq::write(lunit, "(a)", "Error reading free format");
      vq::write(lunit, "(a)", typed);
      vq::vqexit("Error reading free format");
    }
    // The layout is fixed, counted from the opening bracket. In "(2S2S)+(2P2P)" the first bracket
    // is at 0, the names at 1 and 3, the '+' at 6, and the next search starts at 7.
    const int ka = orbital_number(piece(open + 1)), kb = orbital_number(piece(open + 3));
    if (ka == 0 || kb == 0) {
      vq::write(lunit, "(a)", "Error in reading orbitalic        product");
      vq::write(lunit, "(a)", typed);
      vq::vqexit("Error reading orbitalic product");
    }
    if (++p > kOrb)
      throw vq::Error("SCAT table " + std::to_string(t) + ": more than 18 orbital products for order " +
                      std::to_string(l) + " in '" + typed + "'");
    m.wavef.iprod1(l, p, t) = ka;
    m.wavef.iprod2(l, p, t) = kb;
    for (std::size_t c = 0; c < std::min(word.size(), open + 6); ++c) word[c] = ' ';
    if (open + 6 < word.size() && word[open + 6] == '+') {
      from = open + 7;
      continue;
    }
    return;
  }
}

}  // namespace

// Skips to the SCAT card, then reads a header line for each of the ntab tables and the lines its
// options call for. ntab must be set before. Without a SCAT card it returns with chfw cleared and
// the other table data untouched. pl refers to the shared parsed line, so header values must be
// used before the next line is read.
void chkscat(Model& m, int master, int lunit) {
  Wavef& wf = m.wavef;
  wf.chfw.fill(0);
  const vq::ParsedLine& pl = vq::common().ff;
  for (;;) {
    if (!next_master_line(master, lunit)) return;
    if (pl.word[0] == "SCAT") break;
  }
  bool pending = false;  // the last line read belongs to the next table
  for (int t = 1; t <= wf.ntab; ++t) {
    if (!pending && !next_master_line(master, lunit))
      throw vq::Error("SCAT table of the master file: the file ends after " + std::to_string(t - 1) + " of " +
                      std::to_string(wf.ntab) + " tables");
    pending = false;
    // A value that filled its field against the one before it would shift
    // the populations after it.
    if (const std::string w = vq::run_together_word(pl); !w.empty())
      throw vq::Error("SCAT table of the master file: the row \"" + vq::trimmed(pl.line) + "\" holds " + w +
                      ", numbers without a blank between them: put one between them");
    if (pl.word[1] == "RDTB" || pl.word[2] == "RDTB" || pl.word[3] == "RDTB") {
      vq::write_list(lunit, "Sorry, cannot make use of RDTB option for", " scattering factors.");
      vq::vqexit("Cannot use RDTB option");
    }
    // The signs are kept, because rdwbn and pmatrx use a negative occupation to tell valence from
    // core.
    for (int k = 1; k <= kOrb; ++k) wf.orbocc(k, t) = int(pl.num[std::size_t(k - 1)]);
    if (pl.word[3] == "CHFW") {
      for (int l = 0; l <= 6; ++l) {
        if (!next_master_line(master, lunit)) break;
        const std::string& w1 = pl.word[0];
        if (w1 == "CHFW") {
          wf.chfw(t, l) = 1;
          read_products(m, lunit, t, l, pl.word[1]);
        } else if (w1 == "RDSD") {
          m.multipoles.nxr(l, t) = int(pl.num[1]);
          m.multipoles.zeta(l, t) = pl.num[2];
        } else if (w1 == "CSZD") {
          // the single-zeta default applies
        } else {
          vq::write(lunit, "(a,i3,a,i3)", "Warning only ", l - 1,
                    " poles have been defined for suboption for CHWF(DEFV) for table", t);
          // The line just read is already the next table's header and must not be read over. If it
          // turns up at l = 5, orders 0 to 4 were given and the warning prints 4.
          pending = true;
          break;
        }
      }
    } else if (pl.word[3] == "RDSD") {
      vq::write(lunit, "(/' Non-standard parameterization recognized',                   ' in master file for table', I2)",
                t);
      if (!next_master_line(master, lunit))
        throw vq::Error("SCAT table of the master file: the RDSD line of table " + std::to_string(t) + " is missing");
      // The line holds pairs of n and zeta: numbers 0 and 1 for l = 0, up to 12 and 13 for l = 6.
      // A zeta of zero is replaced by the default in rdwfn.
      for (int l = 0; l <= 6; ++l) {
        m.multipoles.nxr(l, t) = int(pl.num[std::size_t(2 * l)]);
        m.multipoles.zeta(l, t) = pl.num[std::size_t(2 * l + 1)];
      }
    }
  }
}

// Copies one element's databank entry into the slots of table t. The occupations of t must already
// be stored, since the electron counts are summed from them. sz is zeroed first, so entries beyond
// the databank's nsz stay zero. An unreadable or absent element ends in vqexit.
void rdwbn(Model& m, int bank, int lunit, const std::string& symbol, int& notfound, int t, int altf,
           std::array<double, 18>& sz, int& z, double& mass) {
  Wavef& wf = m.wavef;
  sz.fill(0.0);
  std::string sym = padded(symbol, 4);
  for (std::size_t i = 0; i < 4; ++i)
    sym[i] = char(i == 0 ? std::toupper((unsigned char)sym[i]) : std::tolower((unsigned char)sym[i]));
  vq::Units& u = vq::units();
  notfound = 1;
  // rdwfn calls this once per table on the same channel, and elements may come in a different
  // order from the bank's, so each search starts from the top.
  u.rewind(bank);
  std::optional<vq::BankEntry> entry;
  try {
    entry = vq::read_bank_entry(bank, sym);
  } catch (const vq::BankError& e) {
    vq::write(lunit, "(' Error in reading databank file (vq.bnk) line', I5,            ' element', a4)", int(e.line),
              sym);
    vq::write(lunit, "(1x,a)", e.what());
    vq::vqexit("Error reading databank - see vq_eval.out: " + std::string(e.what()));
  }
  if (!entry) {
    vq::write(lunit, "(' Atom ',a4,' is not found in databank file (vq.bnk)')", sym);
    vq::vqexit("Atom not found in databank " + u.name(bank) + ": " + trimmed(sym));
  }
  notfound = 0;
  const vq::BankEntry& b = *entry;
  z = b.z;
  mass = b.mass;
  m.factr.delfp(t) = altf != 0 ? b.fp_cu : b.fp;
  m.factr.delfpp(t) = altf != 0 ? b.fpp_cu : b.fpp;
  m.wavef.atompar(t) = double(float(b.rbond) / 100.0f);
  if (b.sph_given)
    for (int i = 1; i <= 13; ++i) m.factr.sph(i, t) = b.sph[std::size_t(i - 1)];
  for (int k = 0; k < b.nsz; ++k) sz[std::size_t(k)] = b.sz[std::size_t(k)];
  for (int k = 1; k <= kOrb; ++k) {
    const int nf = b.nfun[std::size_t(k - 1)];
    if (nf > Wavef::kFunctions)
      throw vq::Error("databank " + u.name(bank) + ", element " + sym + ": orbital " +
                      std::string(vq::orbital_labels[std::size_t(k - 1)]) + " has " + std::to_string(nf) +
                      " functions, more than the 30 the program holds");
    wf.nfun(k, t) = nf;
    for (int j = 1; j <= nf; ++j) {
      const vq::BankFunction& f = b.functions[std::size_t(k - 1)][std::size_t(j - 1)];
      wf.cofun(k, j, t) = f.c;
      wf.expfun(k, j, t) = f.zeta;
      wf.nqfun(k, j, t) = f.n;
    }
  }
  // Occupations 2, -2 and -2 give a total of 6 electrons, 4 of them valence.
  int total = 0, nval = 0;
  for (int k = 1; k <= kOrb; ++k) {
    const int occ = wf.orbocc(k, t);
    total += std::abs(occ);
    if (occ < 0) nval += std::abs(occ);
  }
  wf.ntotel(t) = total;
  wf.nvalel(t) = nval;
}

// Adds |q| c_i c_j for each occupied orbital, to matrix 1 (core) for positive q and matrix 2
// (valence) for negative. Only i <= j is filled, so whoever sums the density must count
// off-diagonal elements twice. Because it accumulates, the matrices must start at zero and a table
// must be added only once. With q = -2 and coefficients 0.6 and 0.5, element (1,2) of the valence
// matrix grows by 0.6.
void pmatrx(Model& m, int t, int nb, bool print) {
  auto& pij = m.densitymatrix.pij;
  const auto& cb = m.orbitals.cbas;
  for (int k = 1; k <= kOrb; ++k) {
    const double q = m.wavef.occnos(t, k);
    if (q == 0.0) continue;
    const int s = q >= 0 ? 1 : 2;
    const double w = std::abs(q);
    for (int i = 1; i <= nb; ++i) {
      const double ci = cb(t, i, k);
      if (ci == 0.0) continue;
      for (int j = i; j <= nb; ++j) pij(t, i, j, s) += w * ci * cb(t, j, k);
    }
  }
  if (!print) return;
  for (int s = 1; s <= 2; ++s) {
    vq::write_list(m.io, s == 1 ? "Core density matrix:" : "Valence density matrix:");
    for (int j = 1; j <= nb; ++j) {
      std::vector<double> col;
      for (int i = 1; i <= j; ++i) col.push_back(pij(t, i, j, s));
      vq::write(m.io, "(2X,20F7.3)", col);
    }
  }
}

void newpmat(Model& m, int t, int l) {
  const Wavef& wf = m.wavef;
  int n = 0;
  // n becomes the last filled slot. read_products fills slots from 1 without gaps, so n is also
  // the number of products, and the division by n below averages them: two products weigh one half
  // each.
  for (int p = 1; p <= kOrb; ++p)
    if (wf.iprod1(l, p, t) != 0) n = p;
  if (n == 0) return;
  const int nb = m.orbitals.nbas(t);
  const auto& cb = m.orbitals.cbas;
  auto& d = m.newdensitymatrix.newpij;
  // With rho = sum over i <= j of (2 - delta_ij) d_ij phi_i phi_j, the product
  // of orbitals a and b needs d_ij = (c_ia c_jb + c_ib c_ja) / 2: the product
  // once, whichever orbital is named first.
  for (int p = 1; p <= n; ++p) {
    const int a = wf.iprod1(l, p, t), b = wf.iprod2(l, p, t);
    if (a == 0 || b == 0) continue;
    for (int i = 1; i <= nb; ++i)
      for (int j = i; j <= nb; ++j) {
        const double v = i == j ? cb(t, i, a) * cb(t, j, b)
                                : 0.5 * (cb(t, i, a) * cb(t, j, b) + cb(t, i, b) * cb(t, j, a));
        d(t, i, j, l) += v / n;
      }
  }
}

// The order within a table matters: rdwbn supplies the electron counts and sz that defaultsz
// takes, and the merged basis must be complete before the matrices are grown and summed. The
// databank channel is closed at the end.
void rdwfn(Model& m, int bank) {
  Wavef& wf = m.wavef;
  Orbitals& ob = m.orbitals;
  const int ntab = wf.ntab;
  // The matrices take the size of the largest merged basis (a few dozen
  // functions, where NBMAX would hold 540).
  m.densitymatrix.allocatedensitymatrix(ntab, 1);
  std::vector<vq::PopulationRow> pops(std::size_t(std::max(ntab, 1)));
  for (int t = 1; t <= ntab; ++t)
    for (int k = 1; k <= kOrb; ++k) pops[std::size_t(t - 1)][std::size_t(k - 1)] = wf.orbocc(k, t);

  for (int t = 1; t <= ntab; ++t) {
    // A table that no atom uses is read as helium. Otherwise the first atom using it gives the
    // symbol, its label up to the bracket: "C(1)" gives "C".
    std::string symbol = "He";
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      if (m.tables.isftb(i) != t) continue;
      const std::string& lab = m.labels.atlab(i);
      symbol = lab.substr(0, lab.find('('));
      break;
    }
    symbol = padded(symbol, 4);
    vq::write(m.io, "(' Element type: ',a4)", symbol);

    int notfound = 0, z = 0;
    double mass = 0.0;
    std::array<double, 18> sz{};
    rdwbn(m, bank, m.io, symbol, notfound, t, 0, sz, z, mass);

    std::array<double, 5> zdef{};
    std::array<int, 5> ndef{};
    vq::defaultsz(zdef, sz, ndef, wf.nvalel(t), wf.ntotel(t), pops, t, m.io, z, symbol);
    for (int l = 0; l <= 6; ++l) {
      // A nonzero zeta from the master file is kept together with its n. Defaults exist only for l
      // up to 4; orders 5 and 6 are set to zero.
      if (m.multipoles.zeta(l, t) != 0.0) continue;
      m.multipoles.zeta(l, t) = l <= 4 ? zdef[std::size_t(l)] : 0.0;
      m.multipoles.nxr(l, t) = l <= 4 ? ndef[std::size_t(l)] : 0;
    }
    for (int i = 1; i <= m.atoms.natoms; ++i)
      if (m.tables.isftb(i) == t) {
        m.atoms.iz(i) = z;
        m.atoms.amass(i) = mass;
      }
    for (int k = 1; k <= kOrb; ++k) wf.occnos(t, k) = double(wf.orbocc(k, t));

    // The merged basis: an orbital whose functions are those of the orbital
    // before it (same count, exponents within 1e-4, same n) shares them.
    std::array<int, kOrb + 1> first{};
    // first(k) is where orbital k starts in the merged basis, counted from 1. If 1S and 2S share
    // six functions and 2P has four of its own, they start at 1, 1 and 7 and nbas ends at 10. Only
    // the orbital directly before is compared.
    ob.nbas(t) = 0;
    for (int k = 1; k <= kOrb; ++k) {
      const int nf = wf.nfun(k, t);
      if (nf == 0) continue;
      bool same = k > 1 && wf.nfun(k - 1, t) == nf &&
                  std::abs(wf.expfun(k - 1, 1, t) - wf.expfun(k, 1, t)) < kSameExponent;
      for (int j = 1; same && j <= nf; ++j)
        same = std::abs(wf.expfun(k - 1, j, t) - wf.expfun(k, j, t)) < kSameExponent &&
               wf.nqfun(k - 1, j, t) == wf.nqfun(k, j, t);
      if (same) {
        first[std::size_t(k)] = first[std::size_t(k - 1)];
        continue;
      }
      first[std::size_t(k)] = ob.nbas(t) + 1;
      if (nf < 0) continue;
      if (ob.nbas(t) + nf > NBMAX)
        throw vq::Error(vq::ff::list("NBMAX too small, increase to ", ob.nbas(t) + nf));
      for (int j = 1; j <= nf; ++j) {
        const int i = ob.nbas(t) + j;
        // Converts Bohr^-1 to reciprocal angstroms; the comparison above used the databank's
        // unconverted values.
        ob.zbas(t, i) = wf.expfun(k, j, t) / 0.529177249;
        ob.nqbas(t, i) = wf.nqfun(k, j, t);
      }
      ob.nbas(t) += nf;
    }
    // Orbitals that share functions write to the same rows but to their own column k, so merging
    // loses no coefficients.
    for (int k = 1; k <= kOrb; ++k)
      for (int j = 1; j <= wf.nfun(k, t); ++j) ob.cbas(t, first[std::size_t(k)] + j - 1, k) = wf.cofun(k, j, t);

    // Must come before pmatrx, which writes up to index nbas(t) in both directions.
    m.densitymatrix.growdensitymatrix(ob.nbas(t));
    pmatrx(m, t, ob.nbas(t), vq::common().verbose > 1);
  }
  vq::cfile(bank);
}

}  // namespace vq::density
