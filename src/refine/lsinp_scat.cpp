// The SCAT block of the VQFIT section: one scattering table per row, with
// its wavefunctions from the databank or tables given in the master file,
// and the element list of the databank.
#include <cctype>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/defSZ.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/obank.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/databank.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {


// The input-error line of the scattering-table input (two leading blanks).
[[noreturn]] void scat_input_error(Model& m, const Section& sec) {
  const std::string text =
      ff::format("('  * * * Input error detected in command line :',           i4,' * * *')", sec.line_number());
  write_line(m.nparame.nout, text);
  vqexit(text);
}

[[noreturn]] void numeric_error(Model& m, const Section& sec) {
  write(m.nparame.nout, "('  * * * Free format error in reading numeric',             ' field * * *')");
  scat_input_error(m, sec);
}

[[noreturn]] void character_error(Model& m, const Section& sec) {
  write(m.nparame.nout, "('  * * * Free format error in reading character',           ' field * * *')");
  scat_input_error(m, sec);
}

// A value of a table or RDSD line that the list reader took but that is no
// finite number (NaN, Inf): named with its line in the listing and on the
// screen.  True when every value is finite.
bool finite_values(Model& m, const Section& sec, std::span<const double> values) {
  for (const double v : values) {
    if (std::isfinite(v)) continue;
    const std::string& line = sec.typed.at(std::size_t(sec.k - 1));
    const std::string text =
        "  * * * SCAT: the line \"" + trimmed(line) + "\" holds a value that is no finite number * * *";
    write_line(m.nparame.nout, text);
    vqtextio(text);
    return false;
  }
  return true;
}

// The next section line, not echoed and not parsed; nullptr past the end.
const std::string* raw_next(Model& m, Section& sec) {
  if (sec.k + 1 > sec.j) return nullptr;
  ++sec.k;
  return &m.printout.col[std::size_t(sec.k - 1)];
}

// One (n, zeta) pair per level l = 0 to 4 from an RDSD line.
void read_rdsd(Model& m, Section& sec, int t) {
  const std::string* line = raw_next(m, sec);
  if (line == nullptr) numeric_error(m, sec);
  write(m.nparame.nout, "(1X,A)", trimmed(*line));
  std::array<int, 5> n{};
  std::array<double, 5> zeta{};
  ff::TargetList tl;
  for (std::size_t l = 0; l < 5; ++l) {
    tl.add(n[l]);
    tl.add(zeta[l]);
  }
  try {
    ff::ListReader(*line).read_targets(tl);
  } catch (const Error&) {
    numeric_error(m, sec);
  }
  if (!finite_values(m, sec, zeta)) numeric_error(m, sec);
  for (int l = 0; l <= lmax; ++l) {
    m.factor.nxr(l, t) = n[std::size_t(l)];
    m.factor.zeta(l, t) = zeta[std::size_t(l)];
  }
}

void read_table(Model& m, Section& sec, std::span<double> values) {
  int status = 0;
  rdtab(m, sec, values, status);
  if (status != 0) numeric_error(m, sec);
}

// The orbital products (o1o2)+(o1o2)+... of a CHFW level line.
void orbital_products(Model& m, const Section& sec, std::string line, int l, int t) {
  for (int k = 1;; ++k) {
    const std::size_t p = line.find('(');
    if (p == std::string::npos) numeric_error(m, sec);
    if (k > norb)
      fatal(m, ff::format("(3x,'* * * More than ',i0,' orbital products on level ',i0,' of SCAT table ',i0,' * * *')",
                          norb, l, t));
    const std::string o1 = padded(line.substr(std::min(p + 1, line.size())), 2).substr(0, 2);
    const std::string o2 = padded(line.substr(std::min(p + 3, line.size())), 2).substr(0, 2);
    int i1 = 0, i2 = 0;
    for (int o = 1; o <= norb; ++o) {
      if (m.ch0.orbt[std::size_t(o - 1)] == o1 && i1 == 0) i1 = o;
      if (m.ch0.orbt[std::size_t(o - 1)] == o2 && i2 == 0) i2 = o;
    }
    if (i1 == 0 || i2 == 0) character_error(m, sec);
    m.wavefunction.idop1(l, k, t) = i1;
    m.wavefunction.idop2(l, k, t) = i2;
    const std::size_t end = std::min(p + 6, line.size());  // up to the character after o2
    for (std::size_t c = 0; c < end; ++c) line[c] = ' ';
    if (end >= line.size() || line[end] != '+') {
      m.wavefunction.ndop(l, t) = k;
      return;
    }
  }
}

// Lines of one level each (CSZD, RDSD, RDTB, CHFW) after a SCAT row.
void level_lines(Model& m, Section& sec, int t) {
  ParsedLine& pl = common().ff;
  for (;;) {
    const std::string* line = raw_next(m, sec);
    if (line == nullptr) return;
    pl.line = *line;
    freefm();
    sec.refuse_nonfinite(m);
    const bool cszd = word_is(pl, 1, "CSZD"), rdsd = word_is(pl, 1, "RDSD"), rdtb = word_is(pl, 1, "RDTB"),
               chfw = word_is(pl, 1, "CHFW");
    if (cszd) continue;
    if (!(rdsd || rdtb || chfw)) {
      sec.give_back();
      return;
    }
    write(m.nparame.nout, "(1X,A)", trimmed(*line));
    const int l = integer_number(m, pl, 1, "SCAT level");
    if (l < 0 || l > lmax)
      fatal(m, ff::format("(3x,'* * * Level ',i0,' of SCAT table ',i0,' outside 0 to ',i0,' (line ',i0,') * * *')", l,
                          t, lmax, sec.line_number()));
    m.wavefunction.ndop(l, t) = 0;
    if (rdtb) {
      std::array<double, 200> v{};
      read_table(m, sec, v);
      for (int s = 1; s <= 200; ++s) m.factor.fz(s, l + 2, t) = v[std::size_t(s - 1)];
      m.factor.nxr(l, t) = -999;
    } else if (rdsd) {
      if (pl.nnum >= 2) m.factor.nxr(l, t) = integer_number(m, pl, 2, "RDSD power");
      if (pl.nnum == 3) m.factor.zeta(l, t) = num(pl, 3);
    } else {
      orbital_products(m, sec, *line, l, t);
    }
  }
}

[[noreturn]] void unrecognised_element(Model& m, const Section& sec, const std::string& el) {
  const int nout = m.nparame.nout;
  write(nout, "('  * * * Unrecognized element [', (A), '] * * *')", padded(el, 8));
  write(nout, "('  Available elements in VQ.BNK file :')");
  std::vector<std::string> list;
  for (const auto& e : sec.bank_elements) list.push_back(padded(e, 8));
  if (!list.empty()) write(nout, "((10A8))", list);
  write(nout,
        "('  For unknown element the SCAT options must be:'/          '  CORE rdtb; SPHV rdtb; DEFV rdtb or rdsd')");
  scat_input_error(m, sec);
}

}  // namespace

std::vector<std::string> bank(Model& m, const std::string& name) {
  std::vector<std::string> list;
  int unit = m.nparame.iwbn, ierr = 0;
  std::string file = name;
  obank(unit, file, ierr);
  if (ierr != 0) {
    const std::string text =
        ff::format("( ' * * * Open error on databank file (', A, '):', I6)", file.substr(0, std::size_t(lennbl(file))), ierr);
    write_line(m.nparame.nout, text);
    vqexit(text);
  }
  while (auto line = units().read_line(unit)) {
    std::string l = line->substr(0, 120);
    if (l.find('!') != std::string::npos || l.starts_with("#")) continue;
    if (l.find(':') == std::string::npos) continue;
    if (int(list.size()) == max_bank_elements) {
      write_line(m.nparame.nout, " * * * WARNING: too many scattering factor types in databank file -- truncated");
      break;
    }
    list.push_back(bank_symbol(l));
  }
  cfile(unit);
  return list;
}

int checkel(const std::string& element, const std::vector<std::string>& list) {
  const std::string key = trimmed(element.substr(0, 8));
  for (std::size_t i = 0; i < list.size(); ++i)
    if (trimmed(list[i].substr(0, 8)) == key) return int(i) + 1;
  return 0;
}

void rdtab(Model& m, Section& sec, std::span<double> values, int& status) {
  status = 0;
  for (std::size_t r = 0; r < 25; ++r) {
    const std::string* line = raw_next(m, sec);
    if (line == nullptr) {
      status = -1;
      return;
    }
    write(m.nparame.nout, "(1x,a80)", padded(*line, 80));
    std::array<double, 8> v{};
    try {
      ff::ListReader(*line).read(v);
    } catch (const Error&) {
      status = 1;
      return;
    }
    if (!finite_values(m, sec, v)) {
      status = 1;
      return;
    }
    for (std::size_t i = 0; i < 8; ++i) values[8 * r + i] = v[i];
  }
}

void rdsscat(Model& m, Section& sec) {
  const ParsedLine row = common().ff;  // level lines parse over the shared record
  // A value that filled its field against the one before it (a master file
  // of an older set-up: "-3-11.0305") would shift every number after it.
  if (const std::string w = run_together_word(row); !w.empty())
    fatal(m, "   * * * SCAT: the row \"" + trimmed(row.line) + "\" (command line " + std::to_string(sec.line_number()) +
                 ") holds " + w + ", numbers without a blank between them: put one between them * * *");
  // After the element, at most the three types of its tables, then numbers:
  // any other word is a number gone wrong, and the numbers after it would
  // move into its place (an f'' taking the scattering length).
  sec.refuse_stray_word(m, 2, [](const std::string& w, int i) {
    return i <= 4 && (w == "CHFW" || w == "CSZD" || w == "RDSD" || w == "RDTB");
  });
  const int t = m.npar.ntbl + 1;
  if (t > m.nparame.newntb)
    fatal(m, ff::format("(3x,'* * * SCAT table ',i0,' exceeds the table limit NTB = ',i0,' * * *')", t,
                        m.nparame.newntb));
  m.npar.ntbl = t;
  const auto ti = std::size_t(t - 1);
  std::string& typc = m.ch0.typc[ti];
  std::string& typv = m.ch0.typv[ti];
  std::string& typd = m.ch0.typd[ti];
  typc = "CHFW";
  typv = "CHFW";
  typd = "CSZD";
  auto word4 = [&](int i) { return i <= row.nword ? row.word[std::size_t(i - 1)].substr(0, 4) : std::string(); };

  std::string el = row.nword >= 1 ? row.word[0].substr(0, 8) : std::string();
  if (el.size() >= 2 && el[1] != '(') el[1] = char(std::tolower(static_cast<unsigned char>(el[1])));
  m.ch0.elem[ti] = el;

  std::array<double, norb> sz{};
  int z = 0;
  const bool from_bank = checkel(el, sec.bank_elements) != 0;
  if (from_bank) {
    rdwbn(m, m.databankfile, el, t, sz, z);
    if (m.log.cod) return;
    if (row.nword >= 2) {
      typc = word4(2);
      if (row.nword >= 3) typv = word4(3);
      if (row.nword == 4) typd = word4(4);
    }
  } else if (row.nword == 4 && word4(2) == "RDTB" && word4(3) == "RDTB" && (word4(4) == "RDTB" || word4(4) == "RDSD")) {
    typc = word4(2);
    typv = word4(3);
    typd = word4(4);
  } else {
    unrecognised_element(m, sec, el);
  }

  const int h = row.nnum;
  if (h > 0) {
    const bool long_form = h >= 14;
    const int nocc = std::min(h, long_form ? 18 : 10);
    for (int o = 1; o <= nocc; ++o) m.wavefunction.ioc(o, t) = integer_number(m, row, o, "SCAT orbital occupation");
    const int base = long_form ? 18 : 10;
    if (h >= base + 1) m.factor.delfp(t) = row.num[std::size_t(base)];
    if (h >= base + 2) m.factor.delfpp(t) = row.num[std::size_t(base + 1)];
    if (h >= base + 3) m.factor.sctl(t) = row.num[std::size_t(base + 2)];
    m.log.ansc[ti] = true;
  }
  // Core and valence counts and the default single-zeta functions: for every
  // table from the databank (its own occupations when the row gives none),
  // and for a table of the master file that gives occupations.
  if (from_bank || h > 0) {
    int ncor = 0, nval = 0;
    for (int o = 1; o <= norb; ++o) {
      const int p = m.wavefunction.ioc(o, t);
      if (p > 0) ncor += p;
      if (p < 0) nval -= p;
    }
    m.wavefunction.ncor(t) = ncor;
    m.wavefunction.nval(t) = nval;
    if (from_bank) {
      std::vector<PopulationRow> pop(static_cast<std::size_t>(t));
      for (int s = 1; s <= t; ++s)
        for (int o = 1; o <= norb; ++o) pop[std::size_t(s - 1)][std::size_t(o - 1)] = m.wavefunction.ioc(o, s);
      std::array<double, 5> zeta{};
      std::array<int, 5> nl{};
      defaultsz(zeta, sz, nl, nval, ncor + nval, pop, t, m.nparame.nout, z, el);
      for (int l = 0; l <= lmax; ++l) {
        m.factor.zeta(l, t) = zeta[std::size_t(l)];
        m.factor.nxr(l, t) = nl[std::size_t(l)];
      }
    }
    if (m.factor.delfp(t) == 0.0 && m.factor.delfpp(t) == 0.0) m.log.ansc[ti] = false;
  }

  if (typc == "CHFW" && typv == "CHFW" && typd == "CSZD") return;
  if (word4(2) == "RDTB") {
    std::array<double, 200> v{};
    read_table(m, sec, v);
    for (int s = 1; s <= 200; ++s) m.factor.fct(s, t) = v[std::size_t(s - 1)];
  }
  if (typv == "CHFW" && typd == "CSZD") return;
  if (word4(3) == "RDTB") {
    std::array<double, 200> v{};
    read_table(m, sec, v);
    for (int s = 1; s <= 200; ++s) m.factor.fz(s, 1, t) = v[std::size_t(s - 1)];
  }
  if (typd == "CSZD") return;
  if (typd == "RDSD") {
    read_rdsd(m, sec, t);
    return;
  }
  level_lines(m, sec, t);
}

void do_scat(Model& m, Section& sec) {
  m.npar.ntbl = 0;
  for (;;) {
    if (!sec.next_line(m)) input_error(m, sec.line_number());
    const ParsedLine& pl = common().ff;
    if (word_is(pl, 1, "END") && word_is(pl, 2, "SCAT")) return;
    rdsscat(m, sec);
    if (m.log.cod) return;
  }
}

}  // namespace vq::refine
