// Reader of one element's entry of a scattering-factor databank.
#include "refine/databank.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/obank.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

namespace {

constexpr std::size_t bank_record = 120;  // significant characters of a databank line

// The open databank: its lines, counted, and closed on every way out.
class BankFile {
public:
  BankFile(Model& m, const std::string& bank) : m_(m), unit_(m.nparame.iwbn), name_(bank) {
    int ierr = 0;
    obank(unit_, name_, ierr);
    if (ierr != 0) {
      const std::string text =
          ff::format("( ' * * * Open error on databank file (', A, '):', I6)", name_.substr(0, std::size_t(lennbl(name_))), ierr);
      if (units().is_open(m.nparame.nout)) write_line(m.nparame.nout, text);
      vqexit(text);
    }
  }
  ~BankFile() { cfile(unit_); }
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;

  std::optional<std::string> next() {
    auto line = units().read_line(unit_);
    if (!line) return std::nullopt;
    ++lines_;
    if (line->size() > bank_record) line->resize(bank_record);
    return line;
  }
  const std::string& name() const { return name_; }
  std::size_t lines() const { return lines_; }

  // A damaged entry: the reason into the listing, then the stop.
  [[noreturn]] void damaged(const std::string& listing, const std::string& why) {
    if (!listing.empty()) write_line(m_.nparame.nout, listing);
    const std::string text =
        ff::format("(' * * * Databank ',a,', line ',i0,': ',a)", name_, int(lines_), why);
    write_line(m_.nparame.nout, text);
    vqexit(text);
  }

private:
  Model& m_;
  int unit_;
  std::string name_;
  std::size_t lines_ = 0;
};

// Reads the list from text with one list-directed READ; a bad value or too
// few values stop the run with the databank's message.
void read_values(BankFile& f, const std::string& text, ff::TargetList targets, const char* what) {
  ff::ListStatus st;
  try {
    st = ff::ListReader(text).read_some_targets(targets);
  } catch (const Error& e) {
    f.damaged(" Error in reading vq.bnk file", std::string(what) + ": " + e.what());
  }
  if (st.end || st.slash) f.damaged("", std::string("too few numbers on the ") + what);
}

// A line continued with '=': the next line is placed from the '=' on.
std::string continued(BankFile& f, std::string line, const char* what, bool& was_continued) {
  was_continued = false;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  auto more = f.next();
  if (!more) f.damaged("", std::string("end of file in the continuation of the ") + what);
  was_continued = true;
  return line.substr(0, eq) + *more;
}

}  // namespace

std::string bank_symbol(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  std::string s = line.substr(colon >= 4 ? colon - 4 : 0, std::min<std::size_t>(colon, 4));
  return s.substr(0, std::size_t(lenstr(s)));
}

void rdwbn(Model& m, const std::string& bank, const std::string& element, int t, std::array<double, norb>& sz,
           int& z) {
  BankFile f(m, bank);
  std::string symbol = element.substr(0, 4);
  symbol.resize(4, ' ');
  symbol[0] = char(std::toupper(static_cast<unsigned char>(symbol[0])));
  symbol[1] = char(std::tolower(static_cast<unsigned char>(symbol[1])));

  m.log.cod = true;
  std::string line;
  for (;;) {
    auto l = f.next();
    if (!l) return;  // no entry: the caller reports the end of the databank
    if (l->find('!') == std::string::npos && l->find(':') != std::string::npos &&
        l->find(symbol) != std::string::npos) {
      line = *l;
      break;
    }
  }
  m.log.cod = false;
  const std::string sym_trim = symbol.substr(0, std::size_t(lenstr(symbol)));
  auto next_entry_line = [&](const char* what) {
    auto l = f.next();
    if (!l) {
      write(m.nparame.nout, "(' Atom ',a4,' is not found in vq.bnk file')", symbol);
      f.damaged("", std::string("end of file before the ") + what + " of element " + sym_trim);
    }
    return *l;
  };

  // Element line, from column 6 on.
  int zz = 0, v8 = 0, rbond = 0, v10 = 0;
  double mass = 0, fp = 0, fpp = 0, fpcu = 0, fppcu = 0, bn = 0;
  read_values(f, line.size() > 5 ? line.substr(5) : std::string(),
              ff::TargetList(zz, mass, fp, fpp, fpcu, fppcu, bn, v8, rbond, v10), "element line");
  z = zz;
  m.wavefunction.zel(t) = zz;
  m.factor.delfp(t) = m.log.cu ? fpcu : fp;
  m.factor.delfpp(t) = m.log.cu ? fppcu : fpp;
  m.factor.sctl(t) = bn / 10.0;
  m.wavefunction.rcv(t) = rbond / 100.0;
  m.log.ansc[std::size_t(t - 1)] = !(m.factor.delfp(t) == 0.0 && m.factor.delfpp(t) == 0.0);

  // Analytic spherical scattering factor.
  std::string sph = upper_case(next_entry_line("SPH line"));
  if (const std::size_t p = sph.find("SPH"); p != std::string::npos) {
    std::array<double, 13> c{};
    read_values(f, sph.substr(p + 3), ff::TargetList(c), "SPH line");
    for (int i = 1; i <= 13; ++i) m.factor.sph(i, t) = c[std::size_t(i - 1)];
  }

  // Single-zeta exponents: 12, or 18 on a continued line.
  bool cont = false;
  std::string szl = upper_case(continued(f, next_entry_line("SZ line"), "SZ line", cont));
  if (const std::size_t p = szl.find("SZ"); p != std::string::npos) {
    std::vector<double> e(cont ? 18 : 12, 0.0);
    read_values(f, szl.substr(p + 2), ff::TargetList(e), "SZ line");
    std::copy(e.begin(), e.end(), sz.begin());
  }

  // Orbital line: occupation and number of functions per orbital present.
  std::string orb = upper_case(continued(f, next_entry_line("orbital line"), "orbital line", cont));
  int nval = 0;
  for (int k = 1; k <= norb; ++k) {
    m.wavefunction.ioc(k, t) = 0;
    m.wavefunction.nbf(k, t) = 0;
    const std::string& lab = m.ch0.orbt[std::size_t(k - 1)];
    const std::size_t p = orb.find(lab);
    if (p == std::string::npos) continue;
    int occ = 0, nf = 0;
    read_values(f, orb.substr(p + lab.size()), ff::TargetList(occ, nf), "orbital line");
    m.wavefunction.ioc(k, t) = occ;
    m.wavefunction.nbf(k, t) = nf;
    if (occ < 0) nval -= occ;
  }

  // Function triples, each orbital from a new line.
  const int nfunc = m.nparame.newnfunc;
  ff::ListReader triples([&]() { return f.next(); }, f.name(), f.lines());
  for (int k = 1; k <= norb; ++k) {
    const int nf = m.wavefunction.nbf(k, t);
    if (nf > nfunc) {
      write(m.nparame.nout, "(' Element ',a,', orbital ',a,': ',i0,' functions, the limit NFUNC is ',i0)", sym_trim,
            m.ch0.orbt[std::size_t(k - 1)], nf, nfunc);
      vqexit("Please increase parameter nfunc");
    }
    if (nf < 0) f.damaged(" Error in reading vq.bnk file", "negative number of functions on the orbital line");
    if (nf == 0) continue;
    const auto count = static_cast<std::size_t>(nf);
    std::vector<double> c(count), x(count);
    std::vector<int> n(count);
    ff::TargetList tl;
    for (std::size_t j = 0; j < count; ++j) {
      tl.add(c[j]);
      tl.add(x[j]);
      tl.add(n[j]);
    }
    try {
      triples.read_targets(tl);
    } catch (const Error& e) {
      f.damaged(" Error in reading vq.bnk file",
                "functions of orbital " + m.ch0.orbt[std::size_t(k - 1)] + " of element " + sym_trim + ": " + e.what());
    }
    for (int j = 1; j <= nf; ++j) {
      m.wavefunction.bc(k, j, t) = c[std::size_t(j - 1)];
      m.wavefunction.bx(k, j, t) = x[std::size_t(j - 1)];
      m.wavefunction.nr(k, j, t) = n[std::size_t(j - 1)];
    }
  }
  m.wavefunction.nval(t) = nval;
}

}  // namespace vq::refine
