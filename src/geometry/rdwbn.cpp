// Databank entries for the geometry program.
#include "geometry/rdwbn.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::geom {

namespace {

// Databank lines are read as records of 120 characters.
constexpr std::size_t bank_record = 120;

class BankReader {
public:
  BankReader(int unit, int lunit, std::string symbol, std::string label)
      : unit_(unit), lunit_(lunit), symbol_(std::move(symbol)), label_(std::move(label)) {}

  // The next record; at the end of the file the element is reported missing.
  std::string next() {
    auto rec = units().read_line(unit_);
    if (!rec) not_found();
    ++count_;
    return rec->substr(0, std::min(rec->size(), bank_record));
  }
  std::optional<std::string> next_or_end() {
    auto rec = units().read_line(unit_);
    if (!rec) return std::nullopt;
    ++count_;
    return rec->substr(0, std::min(rec->size(), bank_record));
  }

  // A record continued on the next one when it holds '=': the next record
  // replaces the text from the '=' on.
  std::string continued(bool& cont) {
    std::string rec = next();
    const std::size_t eq = rec.find('=');
    cont = eq != std::string::npos;
    if (cont) rec = rec.substr(0, eq) + next();
    return upper_case(rec);
  }

  [[noreturn]] void not_found() const {
    write(lunit_, "(' Atom ',a4,' is not found in databank file ')", symbol_);
    vqexit(" Atom " + trimmed(symbol_) + " (label " + trimmed(label_) + ") is not found in databank file " +
           units().name(unit_));
  }
  [[noreturn]] void read_error() const {
    write(lunit_, "(' Error in reading databank file line ',i0,' element',a4)", count_, symbol_);
    vqexit(ff::format("(' Error in reading databank file line ',i0,' element',a4)", count_, symbol_) + " (" +
           units().name(unit_) + ")");
  }

  // count numbers after position pos of rec, read free-form.
  std::vector<double> numbers(const std::string& rec, std::size_t pos, std::size_t count) const {
    std::vector<double> v(count, 0.0);
    try {
      ff::ListReader in(pos < rec.size() ? rec.substr(pos) : std::string());
      ff::TargetList tl;
      tl.add(v);
      if (in.read_some_targets(tl).end) read_error();
    } catch (const Error&) {
      read_error();
    }
    return v;
  }

  int unit_, lunit_;
  std::string symbol_, label_;
  long count_ = 0;
};

// The element symbol of a databank line: the text before its first ':'.
std::string line_symbol(const std::string& line) {
  const std::string field = line.substr(0, line.find(':'));
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : trimmed(field.substr(first));
}

}  // namespace

std::string bank_search_symbol(const std::string& element) {
  std::string s = padded(element, 4);
  for (std::size_t i = 0; i < 4; ++i)
    s[i] = char(i == 0 ? std::toupper((unsigned char)s[i]) : std::tolower((unsigned char)s[i]));
  return s;
}

void rdwbn(Dist& m, int unit, const std::string& element, const std::string& label, int t, int dispersion, int& z,
           int& rvdw, int& rcov) {
  ScatTable& tab = m.tables.at(std::size_t(t - 1));
  const std::string symbol = bank_search_symbol(element);
  BankReader rd(unit, m.nout, symbol, label);
  units().rewind(unit);

  // The element line.
  std::string head;
  for (;;) {
    const auto rec = rd.next_or_end();
    if (!rec) rd.not_found();
    if (rec->find('!') != std::string::npos || rec->find(':') == std::string::npos) continue;
    if (line_symbol(*rec) == trimmed(symbol)) {
      head = *rec;
      break;
    }
  }
  {
    double mass = 0, fp = 0, fpp = 0, fp2 = 0, fpp2 = 0, extra = 0;
    int i1 = 0;
    try {
      ff::ListReader in(head.size() > 5 ? head.substr(5) : std::string());
      if (in.read_some(z, mass, fp, fpp, fp2, fpp2, extra, i1, rcov, rvdw).end) rd.read_error();
    } catch (const Error&) {
      rd.read_error();
    }
    tab.delfp = dispersion != 0 ? fp2 : fp;
    tab.delfpp = dispersion != 0 ? fpp2 : fpp;
  }

  // SPH line (optional), then the single-zeta line.
  std::string rec = upper_case(rd.next());
  if (const std::size_t pos = rec.find("SPH"); pos != std::string::npos) {
    const auto v = rd.numbers(rec, pos + 3, 13);
    std::copy(v.begin(), v.end(), tab.sph.begin());
    rec = rd.next();
  }
  std::array<double, n_orbitals> sz{};
  {
    const std::size_t eq = rec.find('=');
    const bool cont = eq != std::string::npos;
    if (cont) rec = rec.substr(0, eq) + rd.next();
    rec = upper_case(rec);
    if (const std::size_t pos = rec.find("SZ"); pos != std::string::npos) {
      const auto v = rd.numbers(rec, pos + 2, cont ? 18 : 12);
      std::copy(v.begin(), v.end(), sz.begin());
    }
  }

  // Occupations and numbers of basis functions.
  {
    bool cont = false;
    const std::string occ = rd.continued(cont);
    std::vector<std::string> tokens;
    std::istringstream is(occ);
    for (std::string tok; is >> tok;) tokens.push_back(tok);
    for (int k = 0; k < n_orbitals; ++k) {
      tab.ioc[std::size_t(k)] = 0;
      tab.nbf[std::size_t(k)] = 0;
      const auto it = std::find(tokens.begin(), tokens.end(), orbital_labels[std::size_t(k)]);
      if (it == tokens.end()) continue;
      std::string rest;
      for (auto j = it + 1; j != tokens.end() && j <= it + 2; ++j) rest += *j + " ";
      int o = 0, n = 0;
      try {
        if (ff::ListReader(rest).read_some(o, n).end) rd.read_error();
      } catch (const Error&) {
        rd.read_error();
      }
      if (n < 0) rd.read_error();
      tab.ioc[std::size_t(k)] = o;
      tab.nbf[std::size_t(k)] = n;
    }
  }
  int nval = 0, nel = 0;
  for (int o : tab.ioc) {
    nel += std::abs(o);
    if (o < 0) nval += std::abs(o);
  }

  // The Slater basis: one free-form record of triples per orbital.
  for (int k = 0; k < n_orbitals; ++k) {
    const int n = tab.nbf[std::size_t(k)];
    auto& b = tab.basis[std::size_t(k)];
    b.assign(std::size_t(n), ScatTable::Slater{});
    if (n == 0) continue;
    try {
      ff::ListReader in([&]() -> std::optional<std::string> { return rd.next_or_end(); });
      ff::TargetList tl;
      for (auto& f : b) {
        tl.add(f.c);
        tl.add(f.zeta);
        tl.add(f.n);
      }
      if (in.read_some_targets(tl).end) rd.read_error();
    } catch (const Error&) {
      rd.read_error();
    }
  }
  tab.nval = nval;
  tab.sz = sz;

  std::vector<PopulationRow> pops(static_cast<std::size_t>(t));
  for (int k = 0; k < n_orbitals; ++k) pops[std::size_t(t - 1)][std::size_t(k)] = tab.ioc[std::size_t(k)];
  std::array<double, 5> zeta{};
  std::array<int, 5> nl{};
  defaultsz(zeta, sz, nl, nval, nel, pops, t, m.nout, z, symbol);
  tab.nxr = nl;
  tab.zeta = zeta;
}

}  // namespace vq::geom
