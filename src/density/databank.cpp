// Databank wavefunctions and density matrices.
#include "density/databank.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <span>
#include <vector>

#include "common/blkdat.hpp"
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

constexpr int kOrb = Wavef::kOrbitals;
// The single-precision value of 1e-4 within which two orbitals' exponents
// are the same basis function.
constexpr double kSameExponent = 9.999999747378752e-05;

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

// Numbers after `key` in a record (free format); nullopt when they cannot be read.
std::optional<std::vector<double>> numbers_after(const std::string& rec, std::size_t pos, std::size_t count) {
  std::vector<double> v(count, 0.0);
  try {
    vq::ff::ListReader in(rec.substr(pos));
    vq::ff::TargetList tl;
    tl.add(v);
    if (in.read_some_targets(tl).end) return std::nullopt;
  } catch (const vq::Error&) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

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
          pending = true;
          break;
        }
      }
    } else if (pl.word[3] == "RDSD") {
      vq::write(lunit, "(/' Non-standard parameterization recognized',                   ' in master file for table', I2)",
                t);
      if (!next_master_line(master, lunit))
        throw vq::Error("SCAT table of the master file: the RDSD line of table " + std::to_string(t) + " is missing");
      for (int l = 0; l <= 6; ++l) {
        m.multipoles.nxr(l, t) = int(pl.num[std::size_t(2 * l)]);
        m.multipoles.zeta(l, t) = pl.num[std::size_t(2 * l + 1)];
      }
    }
  }
}

namespace {

// Reading one element's entry: the channel, the element and the stops.
struct EntryReader {
  Model& m;
  vq::Units& u;
  int bank;
  int lunit;
  std::string sym;  // 4 characters

  [[noreturn]] void not_found() const {
    vq::write(lunit, "(' Atom ',a4,' is not found in databank file (vq.bnk)')", sym);
    vq::vqexit("Atom not found in databank");
  }
  [[noreturn]] void read_error() const {
    vq::write(lunit, "(' Error in reading databank file (vq.bnk) line', I5,            ' element', a4)",
              int(u.record_number(bank)), sym);
    vq::vqexit("Error reading databank - see vq_eval.out");
  }
  std::string next() const {
    auto rec = u.read_line(bank);
    if (!rec) read_error();
    return *rec;
  }
  // A record continued with '=': the next record replaces it from the '=' on.
  std::string continued(bool& was) const {
    std::string rec = next();
    const std::size_t eq = rec.find('=');
    was = eq != std::string::npos;
    if (was) {
      auto more = u.read_line(bank);
      if (!more) not_found();
      rec = rec.substr(0, eq) + *more;
    }
    return vq::upper_case(rec);
  }
  // The header record of the element; the end of the file: not found.
  std::string find_header() const {
    for (;;) {
      auto rec = u.read_line(bank);
      if (!rec) not_found();
      if (rec->find('!') == std::string::npos && rec->find(':') != std::string::npos &&
          rec->find(sym) != std::string::npos)
        return *rec;
    }
  }
  // Z, mass, f', f'', alternative f' and f'', one more value, three integers
  // (the second: bonding radius in 0.01 Angstrom), from column 6 on.
  void header_values(const std::string& header, int t, int altf, int& z, double& mass) const {
    double fp = 0, fpp = 0, fp2 = 0, fpp2 = 0, extra = 0;
    int i1 = 0, i2 = 0, i3 = 0;
    try {
      vq::ff::ListReader in(header.size() > 5 ? header.substr(5, 250) : std::string());
      if (in.read_some(z, mass, fp, fpp, fp2, fpp2, extra, i1, i2, i3).end) read_error();
    } catch (const vq::Error&) {
      read_error();
    }
    m.factr.delfp(t) = altf != 0 ? fp2 : fp;
    m.factr.delfpp(t) = altf != 0 ? fpp2 : fpp;
    m.wavef.atompar(t) = double(float(i2) / 100.0f);
  }
  // The numbers of functions per orbital from the orbital line (two integers
  // after each orbital name: the first is not kept).
  void orbital_counts(const std::string& rec, int t) const {
    std::vector<std::string> tokens;
    std::istringstream is(rec);
    for (std::string tok; is >> tok;) tokens.push_back(tok);
    for (int k = 1; k <= kOrb; ++k) {
      m.wavef.nfun(k, t) = 0;
      const auto it = std::find(tokens.begin(), tokens.end(), vq::orbital_labels[std::size_t(k - 1)]);
      if (it == tokens.end()) continue;
      std::string rest;
      for (auto j = it + 1; j != tokens.end() && j <= it + 2; ++j) rest += *j + " ";
      int first = 0, nf = 0;
      try {
        if (vq::ff::ListReader(rest).read_some(first, nf).end) read_error();
      } catch (const vq::Error&) {
        read_error();
      }
      if (nf > Wavef::kFunctions)
        throw vq::Error("databank " + u.name(bank) + ", element " + sym + ": orbital " +
                        std::string(vq::orbital_labels[std::size_t(k - 1)]) + " has " + std::to_string(nf) +
                        " functions, more than the 30 the program holds");
      m.wavef.nfun(k, t) = nf;
    }
  }
  // The (coefficient, exponent, n) triples of every orbital present, each
  // orbital starting on a new record.
  void functions(int t) const {
    Wavef& wf = m.wavef;
    vq::ff::ListReader in([this] { return u.read_line(bank); }, u.name(bank), std::size_t(u.record_number(bank)));
    for (int k = 1; k <= kOrb; ++k) {
      const int nf = wf.nfun(k, t);
      if (nf <= 0) continue;
      const std::size_t count = std::size_t(nf);
      std::vector<double> c(count, 0.0), e(count, 0.0);
      std::vector<int> n(count, 0);
      vq::ff::TargetList tl;
      for (std::size_t j = 0; j < count; ++j) {
        tl.add(c[j]);
        tl.add(e[j]);
        tl.add(n[j]);
      }
      try {
        if (in.read_some_targets(tl).end) read_error();
      } catch (const vq::Error&) {
        read_error();
      }
      for (int j = 1; j <= nf; ++j) {
        wf.cofun(k, j, t) = c[std::size_t(j - 1)];
        wf.expfun(k, j, t) = e[std::size_t(j - 1)];
        wf.nqfun(k, j, t) = n[std::size_t(j - 1)];
      }
    }
  }
};

}  // namespace

void rdwbn(Model& m, int bank, int lunit, const std::string& symbol, int& notfound, int t, int altf,
           std::array<double, 18>& sz, int& z, double& mass) {
  Wavef& wf = m.wavef;
  sz.fill(0.0);
  std::string sym = padded(symbol, 4);
  for (std::size_t i = 0; i < 4; ++i)
    sym[i] = char(i == 0 ? std::toupper((unsigned char)sym[i]) : std::tolower((unsigned char)sym[i]));
  const EntryReader rd{m, vq::units(), bank, lunit, sym};
  notfound = 1;
  rd.u.rewind(bank);
  const std::string header = rd.find_header();
  notfound = 0;
  rd.header_values(header, t, altf, z, mass);

  {
    const std::string rec = vq::upper_case(rd.next());
    const std::size_t pos = rec.find("SPH");
    if (pos != std::string::npos) {
      auto v = numbers_after(rec, pos + 3, 13);
      if (!v) rd.read_error();
      for (int i = 1; i <= 13; ++i) m.factr.sph(i, t) = (*v)[std::size_t(i - 1)];
    }
  }
  {
    bool cont = false;
    const std::string rec = rd.continued(cont);
    const std::size_t pos = rec.find("SZ");
    if (pos != std::string::npos) {
      const std::size_t count = cont ? 18 : 12;
      auto v = numbers_after(rec, pos + 2, count);
      if (!v) rd.read_error();
      for (std::size_t k = 0; k < count; ++k) sz[k] = (*v)[k];
    }
  }
  {
    bool cont = false;
    rd.orbital_counts(rd.continued(cont), t);
  }
  int total = 0, nval = 0;
  for (int k = 1; k <= kOrb; ++k) {
    const int occ = wf.orbocc(k, t);
    total += std::abs(occ);
    if (occ < 0) nval += std::abs(occ);
  }
  rd.functions(t);
  wf.ntotel(t) = total;
  wf.nvalel(t) = nval;
}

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
        ob.zbas(t, i) = wf.expfun(k, j, t) / 0.529177249;
        ob.nqbas(t, i) = wf.nqfun(k, j, t);
      }
      ob.nbas(t) += nf;
    }
    for (int k = 1; k <= kOrb; ++k)
      for (int j = 1; j <= wf.nfun(k, t); ++j) ob.cbas(t, first[std::size_t(k)] + j - 1, k) = wf.cofun(k, j, t);

    m.densitymatrix.growdensitymatrix(ob.nbas(t));
    pmatrx(m, t, ob.nbas(t), vq::common().verbose > 1);
  }
  vq::cfile(bank);
}

}  // namespace vq::density
