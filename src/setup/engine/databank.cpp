// The set-up engine's databank reader and the anomalous-dispersion terms.
#include "setup/engine/databank.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/obank.hpp"
#include "common/process.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/vqseteng.hpp"


namespace vq::setup {

namespace {

constexpr const char* orbital_labels[max_orbitals] = {"1S", "2S", "3S", "4S", "2P", "3P", "4P", "3D", "4D",
                                                       "4F", "5S", "5P", "6S", "6P", "5D", "7S", "6D", "5F"};


// The element symbol as the databank writes it: first letter upper case,
// second lower case, blank-padded to 4 characters.
std::string symbol_field(const std::string& name) {
  std::string f = trimmed(name).substr(0, 4);
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i] = char(i == 0 ? std::toupper((unsigned char)f[i]) : std::tolower((unsigned char)f[i]));
  }
  f.resize(4, ' ');
  return f;
}

// The element field of a databank line: the four characters in front of its
// ':' ("Fe  :"), or "" when the line has no ':' there.
std::string entry_field(const std::string& line) {
  const std::size_t c = line.find(':');
  if (c == std::string::npos || c < 4) return {};
  return line.substr(c - 4, 4);
}

void open_error(int code, const std::string& name) {
  write(error_channel, "( ' * * * Open error on databank file:', I6 / A80)", code, name.substr(0, 80));
}

// A line whose text from '=' on is replaced by the next line.
bool joined_line(int lun, std::string& line) {
  for (;;) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    std::optional<std::string> next = units().read_line(lun);
    if (!next) return false;
    line = line.substr(0, eq) + " " + *next;
  }
}

double wave_single(double x) { return double(float(x)); }

}  // namespace

void bank(SetupModel& s, std::vector<std::string>& itype, int& ierr) {
  ierr = 0;
  itype.clear();
  int lun = 0;
  std::string name = s.ch3.bnkname;
  int rc = 0;
  obank(lun, name, rc);
  if (rc != 0) {
    open_error(rc, name);
    ierr = 1;
    return;
  }
  s.ch3.bnkname = name;  // the file the key stands for, for the messages and the table reader
  while (std::optional<std::string> rec = units().read_line(lun)) {
    const std::string line = rec->substr(0, 80);
    if (line.find(':') == std::string::npos || line.find('!') != std::string::npos) continue;
    if (!line.empty() && line[0] == '#') continue;
    std::string f = entry_field(line);
    if (f.empty()) continue;
    if (int(itype.size()) >= max_bank_names) break;
    f.resize(8, ' ');
    itype.push_back(f);
  }
  cfile(lun);
}

void rdwbn(SetupModel& s, int itab, int& nfound, int& lcu, double& mu, int& ierr) {
  const std::size_t t = std::size_t(itab);
  nfound = 1;
  ierr = 0;
  mu = 0.0;
  int lun = 0;
  std::string name = s.ch3.bnkname;
  int rc = 0;
  obank(lun, name, rc);
  if (rc != 0) {
    open_error(rc, name);
    ierr = 1;
    return;
  }
  const std::string symbol = symbol_field(s.ch.tabnam[t]);
  long lineno = 0;
  auto next = [&]() -> std::optional<std::string> {
    std::optional<std::string> r = units().read_line(lun);
    if (r) ++lineno;
    return r;
  };
  auto read_error = [&](const std::string& what) {
    write_line(error_channel, " Error in reading file databank");
    write_line(error_channel, " " + trimmed(name) + " line " + std::to_string(lineno) + ": " + what);
    ierr = 1;
  };
  // An entry that ends before its terms are all read: the file was cut
  // short, which is an error, not an element without a wavefunction.
  auto incomplete = [&]() {
    write(s.inout.lunout, "(' Atom ',a4,' is not found in databank file')", symbol);
    read_error("the entry of " + trimmed(symbol) + " ends before all its terms are read: the file is cut short");
  };

  try {
    // The entry line.
    std::string line;
    for (;;) {
      std::optional<std::string> r = next();
      if (!r) {
        cfile(lun);
        return;  // not listed: the table keeps its start values
      }
      line = r->substr(0, 120);
      if (line.find('!') != std::string::npos) continue;
      if (entry_field(line) == symbol) break;
    }
    nfound = 0;
    std::array<double, 10> v{};
    ff::ListReader(line.substr(line.find(':') + 1)).read(v);
    s.wavef.rad[t] = double(long(v[8])) / 100.0;
    double fp = v[2];
    double fpp = v[3];
    checkfp(s, symbol, lcu, fp, fpp);
    getmu(s, symbol, mu);
    if (lcu != 0) {
      s.factor.fp[t] = v[4];
      s.factor.fpp[t] = v[5];
    } else {
      s.factor.fp[t] = fp;
      s.factor.fpp[t] = fpp;
    }
    s.factor.bn[t] = v[6];

    // SPH line (passed over when it is something else), then SZ.
    std::optional<std::string> r = next();
    if (!r) return incomplete(), void(cfile(lun));
    line = *r;
    const std::string up = upper_case(line);
    if (const std::size_t p = up.find("SPH"); p != std::string::npos) {
      ff::ListReader(line.substr(p + 3)).read(s.factor.sphc[t]);
    }
    r = next();
    if (!r) return incomplete(), void(cfile(lun));
    line = *r;
    if (!joined_line(lun, line)) return incomplete(), void(cfile(lun));

    // Orbital populations and numbers of terms.
    r = next();
    if (!r) return incomplete(), void(cfile(lun));
    line = *r;
    if (!joined_line(lun, line)) return incomplete(), void(cfile(lun));
    const std::string pup = upper_case(line);
    std::vector<std::string> words;
    {
      std::size_t p = 0;
      while ((p = pup.find_first_not_of(' ', p)) != std::string::npos) {
        const std::size_t e = pup.find(' ', p);
        words.push_back(pup.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e;
      }
    }
    for (int o = 0; o < max_orbitals; ++o) {
      s.wavef.nocc[t][std::size_t(o)] = 0;
      s.wavef.nterm[t][std::size_t(o)] = 0;
      for (std::size_t w = 0; w + 2 < words.size(); ++w) {
        if (words[w] != orbital_labels[o]) continue;
        int pop = 0;
        int nt = 0;
        ff::ListReader(words[w + 1] + " " + words[w + 2]).read(pop, nt);
        if (nt < 0 || nt > max_terms) {
          read_error("orbital " + words[w] + " has " + std::to_string(nt) + " terms (at most " +
                     std::to_string(max_terms) + ")");
          cfile(lun);
          return;
        }
        s.wavef.nocc[t][std::size_t(o)] = pop;
        s.wavef.nterm[t][std::size_t(o)] = nt;
        break;
      }
    }
    int nval = 0;
    for (int o = 0; o < max_orbitals; ++o) {
      if (s.wavef.nocc[t][std::size_t(o)] < 0) nval -= s.wavef.nocc[t][std::size_t(o)];
    }
    s.wavef.nval[t] = nval;

    // The Slater terms, each orbital starting on a new line.
    bool ended = false;
    ff::ListReader terms(
        [&]() -> std::optional<std::string> {
          std::optional<std::string> x = next();
          if (!x) ended = true;
          return x;
        },
        trimmed(name), 0);
    for (int o = 0; o < max_orbitals && !ended; ++o) {
      const int nt = s.wavef.nterm[t][std::size_t(o)];
      if (nt == 0) continue;
      ff::TargetList list;
      for (int k = 0; k < nt; ++k) {
        list.add(s.wavef.wsl1[t][std::size_t(o)][std::size_t(k)]);
        list.add(s.wavef.wsl2[t][std::size_t(o)][std::size_t(k)]);
        list.add(s.wavef.npow[t][std::size_t(o)][std::size_t(k)]);
      }
      if (terms.read_some_targets(list).end) ended = true;
    }
    if (ended) incomplete();
  } catch (const Error& e) {
    read_error(e.what());
  }
  cfile(lun);
}

std::optional<int> bank_valence(const std::string& bank, const std::string& element) {
  int lun = 0;
  std::string name = bank;
  int rc = 0;
  obank(lun, name, rc);
  if (rc != 0) return std::nullopt;
  const std::string symbol = symbol_field(element);
  std::optional<int> valence;
  try {
    std::optional<std::string> r;
    while ((r = units().read_line(lun))) {
      const std::string line = r->substr(0, 120);
      if (line.find('!') == std::string::npos && entry_field(line) == symbol) break;
    }
    // The entry line, an SPH line, the SZ line, the orbital populations (as
    // the entry reader takes them).
    std::string line;
    bool whole = r.has_value();
    for (int k = 0; k < 3 && whole; ++k) {
      r = units().read_line(lun);
      whole = r.has_value();
      if (whole) line = *r;
      if (whole && k > 0) whole = joined_line(lun, line);
    }
    if (whole) {
      const std::string up = upper_case(line);
      std::vector<std::string> words;
      for (std::size_t p = 0; (p = up.find_first_not_of(' ', p)) != std::string::npos;) {
        const std::size_t e = up.find(' ', p);
        words.push_back(up.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e;
      }
      int n = 0;
      for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        if (std::find(std::begin(orbital_labels), std::end(orbital_labels), words[w]) == std::end(orbital_labels))
          continue;
        int pop = 0;
        ff::ListReader(words[w + 1]).read(pop);
        if (pop < 0) n -= pop;
      }
      valence = n;
    }
  } catch (const Error&) {
    valence.reset();
  }
  cfile(lun);
  return valence;
}

void checkfp(SetupModel& s, const std::string& symbol, int& lcu, double& fp, double& fpp) {
  if (s.reff.radtype != "x-ray") return;
  const double lambda = s.cnst.wave;
  if (lambda >= wave_single(1.5405) && lambda <= wave_single(1.5419)) {
    lcu = 1;
    return;
  }
  if (lambda >= wave_single(0.7106) && lambda <= wave_single(0.7108)) {
    lcu = 0;
    return;
  }
  const std::string label = (lambda >= wave_single(0.56) && lambda <= wave_single(0.57)) ? "Ag/Ka ?" : "";
  fp = 0.0;
  fpp = 0.0;
  const std::string sym = trimmed(symbol.substr(0, 4));
  auto missing = [&](const char* why) {
    write(warning_channel,
          "(' * * * WARNING: non-standard wavelength ',f9.5,2x,a/       7x,'fp & fpp of element ',a,' set to 0: ',a)",
          lambda, label, sym, why);
  };
  if (lenstr(s.vqanox) == 0) return missing("the dispersion program VQANO is not available");
  if (!run_vqano(trimmed(s.vqanox), sym, lambda)) return missing("the dispersion program VQANO could not be run or stopped");
  const int lun = getfu();
  if (lun == 0 || vqopen(lun, "vqano.out", "OLD", "FORMATTED", 0) != 0) {
    return missing("the dispersion program VQANO gave no result");
  }
  const std::string line = units().read_line(lun).value_or("");
  if (line.find("no data") != std::string::npos) {
    write(warning_channel,
          "(' * * * COMMENT: non-standard wavelength ',f9.5,2x,a/       7x,'VQANO cannot calculate fp & fpp for "
          "element ',a)",
          lambda, label, line.substr(0, 13));
  } else {
    std::string elem;
    try {
      ff::read("(a13,2x,3f20.12)", line, elem, fp, fpp);
      write(warning_channel,
            "(' * * * COMMENT: non-standard wavelength ',f9.5,2x,a/       7x,'VQANO used to calculate fp & fpp for "
            "element ',a/             7x,'fp = ',f10.5,'   fpp = ',f10.5)",
            lambda, label, elem, fp, fpp);
    } catch (const Error&) {
      fp = fpp = 0.0;
      missing("the result of the dispersion program VQANO could not be read");
    }
  }
  units().close(lun, false);
}

void getmu(SetupModel& s, const std::string& symbol, double& mu) {
  mu = 0.0;
  if (s.reff.radtype != "x-ray" || lenstr(s.vqanox) == 0) return;
  const std::string sym = trimmed(symbol.substr(0, 4));
  // The absorption of the element is left out of the linear absorption
  // coefficient: said, so that the coefficient is not taken for whole.
  auto missing = [&](const char* why) {
    write(warning_channel,
          "(' * * * WARNING: the absorption coefficient of element ',a,' is taken as 0: ',a)", sym, why);
  };
  if (!run_vqano(trimmed(s.vqanox), sym, s.cnst.wave)) {
    if (is_executable_file(trimmed(s.vqanox))) missing("the dispersion program VQANO gave no result");
    return;
  }
  const int lun = getfu();
  if (lun == 0 || vqopen(lun, "vqano.out", "OLD", "FORMATTED", 0) != 0) return missing("VQANO wrote no vqano.out");
  const std::string line = units().read_line(lun).value_or("");
  if (line.find("no data") == std::string::npos) {
    std::string elem;
    std::array<double, 5> v{};
    try {
      ff::read("(a13,2x,5f20.12)", line, elem, v);
      mu = std::isfinite(v[3]) ? v[3] : 0.0;
      if (!std::isfinite(v[3])) missing("the result of VQANO holds no number");
    } catch (const Error&) {
      mu = 0.0;
      missing("the result of VQANO could not be read");
    }
  }
  units().close(lun, false);
}

bool radfound(std::string& text) {
  const std::string low = lower_case(text);
  const char* found = nullptr;
  for (const char* w : {"x-ray", "neutron", "electron", "gamma"}) {
    if (low.find(w) != std::string::npos) found = w;
  }
  if (found == nullptr) return false;
  const std::size_t len = text.size();
  text = found;
  if (text.size() < len) text.resize(len, ' ');
  return true;
}

bool run_vqano(const std::string& path, const std::string& symbol, double lambda) {
  if (path.empty() || !is_executable_file(path)) return false;
  std::string wave = ff::format("(f9.5)", lambda);
  wave.erase(0, wave.find_first_not_of(' '));
  // A result file of an earlier run is no answer to this one.
  std::error_code ec;
  std::filesystem::remove("vqano.out", ec);
  const ProcessStatus st = run_process(path, {symbol, wave});
  return st.started() && st.status == 0;
}

}  // namespace vq::setup
