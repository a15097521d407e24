// The set-up engine's databank reader and the anomalous-dispersion terms.
#include "setup/engine/databank.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/databank.hpp"
#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/obank.hpp"
#include "common/process.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/neutron.hpp"
#include "setup/engine/vqseteng.hpp"


namespace vq::setup {

namespace {

// The element symbol as the databank writes it: first letter upper case,
// second lower case, blank-padded to 4 characters.
std::string symbol_field(const std::string& name) {
  // Cuts to four characters first, then recases and pads, so "FE" becomes "Fe  ", the same form
  // entry_field takes from a databank line.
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
  // Only the first ':' counts. In "Fe  :" it is at index 4, the smallest index that leaves room
  // for a whole field.
  if (c == std::string::npos || c < 4) return {};
  return line.substr(c - 4, 4);
}

void open_error(int code, const std::string& name) {
  write(error_channel, "( ' * * * Open error on databank file:', I6 / A80)", code, name.substr(0, 80));
}

// Rounds to single precision and widens back, so that the window limits in checkfp carry the same
// rounding as wavelengths that come from single-precision constants.
double wave_single(double x) { return double(float(x)); }

}  // namespace

void bank(SetupModel& s, std::vector<std::string>& itype, int& ierr) {
  ierr = 0;
  itype.clear();
  int lun = 0;
  // obank may replace the name it is given, so it works on a copy; the model keeps its old name
  // when the open fails.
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
    // The line has been cut to 80 characters, so a ':' further right does not make it an entry. A
    // '!' anywhere rules the line out.
    if (line.find(':') == std::string::npos || line.find('!') != std::string::npos) continue;
    if (!line.empty() && line[0] == '#') continue;
    std::string f = entry_field(line);
    if (f.empty()) continue;
    // A full list ends the reading without an error: later names are left out and ierr stays 0.
    if (int(itype.size()) >= max_bank_names) break;
    f.resize(8, ' ');
    itype.push_back(f);
  }
  cfile(lun);
}

void rdwbn(SetupModel& s, int itab, int& nfound, int& lcu, double& mu, int& ierr) {
  const std::size_t t = std::size_t(itab);
  // The flag runs backwards: 1 means not found, and it drops to 0 only once an entry has been
  // read.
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
  std::optional<BankEntry> entry;
  try {
    // An element that is not listed gives an empty result and leaves ierr at 0; a damaged entry
    // throws and sets ierr to 1. Both leave the table untouched.
    entry = read_bank_entry(lun, symbol);
  } catch (const BankError& e) {
    // An entry cut short: the file was cut, which is an error, not an
    // element without a wavefunction.
    if (e.cut) write(s.inout.lunout, "(' Atom ',a4,' is not found in databank file')", symbol);
    write_line(error_channel, " Error in reading file databank");
    write_line(error_channel, " " + trimmed(e.file) + " line " + std::to_string(e.line) + ": " +
                                  (e.cut ? "the entry of " + trimmed(symbol) +
                                               " ends before all its terms are read: the file is cut short (" + e.why + ")"
                                         : e.why));
    ierr = 1;
  }
  cfile(lun);
  if (!entry) return;  // not listed (or damaged): the table keeps its start values
  const BankEntry& b = *entry;
  nfound = 0;
  s.wavef.rad[t] = double(b.rbond) / 100.0;
  // Has to come before neutron_terms, which overwrites bn when the table is for an isotope.
  s.factor.bn[t] = b.bn;
  if (s.reff.lneutron == 1) {
    neutron_terms(s, itab, mu);
  } else {
    // Starts from the entry's general values, which checkfp leaves alone at the Mo wavelength and
    // replaces at a non-standard one. At 1.54178 it sets lcu and the entry's Cu values are stored;
    // at 0.71073 it clears lcu and b.fp, b.fpp go in. Other wavelengths leave lcu as the caller
    // passed it, so it must come in as 0 for the computed values to be used.
    double fp = b.fp;
    double fpp = b.fpp;
    checkfp(s, symbol, lcu, fp, fpp);
    // Makes its own VQANO run, also at the Cu and Mo wavelengths. It shares the file vqano.out
    // with checkfp, so the two must run one after the other.
    getmu(s, symbol, mu);
    if (lcu != 0) {
      s.factor.fp[t] = b.fp_cu;
      s.factor.fpp[t] = b.fpp_cu;
    } else {
      s.factor.fp[t] = fp;
      s.factor.fpp[t] = fpp;
    }
  }
  if (b.sph_given)
    for (std::size_t k = 0; k < b.sph.size(); ++k) s.factor.sphc[t][k] = b.sph[k];
  for (int o = 0; o < max_orbitals; ++o) {
    const std::size_t k = std::size_t(o);
    const int nt = b.nfun[k];
    // Checked orbital by orbital, while the model is being filled. On this error the earlier
    // orbitals are already stored and nfound is 0, so a caller has to test ierr as well.
    if (nt > max_terms) {
      write_line(error_channel, " Error in reading file databank");
      write_line(error_channel, " " + trimmed(b.symbol) + " of " + trimmed(name) + " line " + std::to_string(b.line) +
                                    ": orbital " + std::string(orbital_labels[k]) + " has " + std::to_string(nt) +
                                    " terms (at most " + std::to_string(max_terms) + ")");
      ierr = 1;
      return;
    }
    s.wavef.nocc[t][k] = b.occ[k];
    s.wavef.nterm[t][k] = nt;
    for (int j = 0; j < nt; ++j) {
      const BankFunction& f = b.functions[k][std::size_t(j)];
      s.wavef.wsl1[t][k][std::size_t(j)] = f.c;
      s.wavef.wsl2[t][k][std::size_t(j)] = f.zeta;
      s.wavef.npow[t][k][std::size_t(j)] = f.n;
    }
  }
  s.wavef.nval[t] = b.valence();
}

std::optional<int> bank_valence(const std::string& bank, const std::string& element) {
  int lun = 0;
  std::string name = bank;
  int rc = 0;
  obank(lun, name, rc);
  if (rc != 0) return std::nullopt;
  std::optional<int> valence;
  try {
    // The element is passed on as given, without the recasing of symbol_field that rdwbn applies.
    if (const std::optional<BankEntry> e = read_bank_entry(lun, element)) valence = e->valence();
  } catch (const BankError&) {
    valence.reset();
  }
  cfile(lun);
  return valence;
}

void neutron_terms(SetupModel& s, int itab, double& mu) {
  const std::size_t t = std::size_t(itab);
  // Nuclear scattering has no anomalous dispersion (the strong absorbers
  // aside, which def warns of): no f', f''.
  s.factor.fp[t] = 0.0;
  s.factor.fpp[t] = 0.0;
  mu = 0.0;
  const std::string& iso = s.ch.isotope[t];
  const NeutronData* d = find_neutron(iso.empty() ? symbol_field(s.ch.tabnam[t]) : iso);
  // Leaves mu at 0 and bn at the databank's value, for an isotope too.
  if (d == nullptr || !d->tabulated) return;
  if (!iso.empty()) s.factor.bn[t] = d->b;
  // Time-of-flight data have a wavelength of their own for every reflection.
  if (s.reff.ltof == 0) mu = neutron_absorption(*d, s.cnst.wave);
}

void checkfp(SetupModel& s, const std::string& symbol, int& lcu, double& fp, double& fpp) {
  // For other radiation lcu, fp and fpp stay as they came in, so rdwbn stores the values of the
  // entry.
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
  // The label only decorates the messages: 0.56083 gets it, but its terms still come from VQANO.
  const std::string label = (lambda >= wave_single(0.56) && lambda <= wave_single(0.57)) ? "Ag/Ka ?" : "";
  // Zeroed before the first attempt, so that each early return through missing() leaves 0 and not
  // the databank's Mo values.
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
      // Only the first two of the three number fields are taken: fp from columns 16-35, fpp from
      // columns 36-55.
      ff::read("(a13,2x,3f20.12)", line, elem, fp, fpp);
      write(warning_channel,
            "(' * * * COMMENT: non-standard wavelength ',f9.5,2x,a/       7x,'VQANO used to calculate fp & fpp for "
            "element ',a/             7x,'fp = ',f10.5,'   fpp = ',f10.5)",
            lambda, label, elem, fp, fpp);
    } catch (const Error&) {
      // Both go back to 0, whatever the failed read left in them.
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
    // A program that is not there is passed over silently and mu stays 0; only one that exists and
    // fails is reported.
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
      // The absorption is the fourth number of the record, columns 76-95. A NaN or infinity is
      // turned into 0 so that it cannot spread into sums made with mu.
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
  // The order of this list decides, not the position in the text: "neutron or x-ray" gives
  // "neutron", because the loop goes on after a match.
  for (const char* w : {"x-ray", "neutron", "electron", "gamma"}) {
    if (low.find(w) != std::string::npos) found = w;
  }
  if (found == nullptr) return false;
  const std::size_t len = text.size();
  text = found;
  // Keeps the length of the text: "X-RAY DATA" becomes "x-ray" and five blanks. Without a match
  // the text is not changed.
  if (text.size() < len) text.resize(len, ' ');
  return true;
}

bool run_vqano(const std::string& path, const std::string& symbol, double lambda) {
  if (path.empty() || !is_executable_file(path)) return false;
  std::string wave = ff::format("(f9.5)", lambda);
  // F9.5 pads on the left: 0.71073 comes out as two blanks and seven characters, and the program
  // gets "0.71073".
  wave.erase(0, wave.find_first_not_of(' '));
  // A result file of an earlier run is no answer to this one.
  std::error_code ec;
  // The error code is ignored on purpose, since there is usually no old file to remove. The path
  // is relative, so the program has to write into the current directory for its callers to find
  // the result.
  std::filesystem::remove("vqano.out", ec);
  const ProcessStatus st = run_process(path, {symbol, wave});
  // A non-zero exit status counts as failure too, and the callers then do not open vqano.out.
  return st.started() && st.status == 0;
}

}  // namespace vq::setup
