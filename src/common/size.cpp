// The size pre-pass: dimensions from the master file, the parameter-file
// header and the reflection count, with defaults and SIZE overrides.
#include "common/size.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vq {

namespace {

constexpr int master_unit = 1;
constexpr int param_unit = 2;
constexpr int hkl_unit = 20;

int nint(double x) {
  if (!(x == x)) return 0;
  if (x >= double(INT_MAX)) return INT_MAX;
  if (x <= double(INT_MIN)) return INT_MIN;
  return int(std::lround(x));
}

// Sums of counts taken from files stay inside the range of an int.
int saturated(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// The largest SIZE value: the report shows each in six columns, and no
// structure comes near it.
constexpr double size_max_value = 999999;

// Values of the SIZE line (0: not given).
struct SizeLine {
  int nat = 0, nov = 0, nzz = 0, ncst = 0, napl = 0, maxncp = 0, nbpath = 0, nresetbond = 0, iref_1 = 0, ngp = 0;

  // The k-th word after SIZE takes the k-th number of the line.  Words that
  // name no size are passed over, but a number gone wrong (1O0, a decimal
  // comma, a pasted no-break space) would hand the numbers after it to the
  // names before it: a word that does not begin with a letter, or holds a
  // comma or a character outside ASCII, stops the run.
  void read(const ParsedLine& pl) {
    const int w = stray_word(pl, 2, [](const std::string& word, int) { return name_word(word); });
    if (w > 0) {
      vqexit("SIZE line in vq.mas: the word " + number_word_text(pl.word_orig[std::size_t(w - 1)]) +
             " on the line \"" + trimmed(pl.line) + "\"");
    }
    for (int k = 1; k < pl.nword && k <= ParsedLine::max_items; ++k) {
      const std::string& w = pl.word[std::size_t(k)];
      const double x = pl.num[std::size_t(k - 1)];
      // A capacity this large would only make the programs claim memory
      // the machine does not have.
      if (!w.empty() && x >= size_max_value + 0.5) {
        vqexit("SIZE " + w + " " + number_text(x) + " in vq.mas is above the largest capacity " +
               std::to_string(int(size_max_value)) + " on the line \"" + trimmed(pl.line) + "\"");
      }
      const int v = nint(x);
      if (w == "NAT") nat = v;
      else if (w == "NOV") nov = v;
      else if (w == "NZZ") nzz = v;
      else if (w == "NCON" || w == "NCST") ncst = v;
      else if (w == "NAPL") napl = v;
      else if (w == "MAXNCP") maxncp = v;
      else if (w == "NBPATH") nbpath = v;
      else if (w == "NRESETBOND") nresetbond = v;
      else if (w == "IREF_1") iref_1 = v;
      else if (w == "NGP") ngp = v;
    }
  }
};

enum class Section { none, fit, eval, bas };

Section section_of(const std::string& word) {
  if (word.find("VQFIT") != std::string::npos) return Section::fit;
  if (word.find("VQEVAL") != std::string::npos) return Section::eval;
  if (word.find("VQBAS") != std::string::npos) return Section::bas;
  return Section::none;
}

Section own_section(int kind) {
  switch (kind) {
    case size_kind_fit: return Section::fit;
    case size_kind_eval: return Section::eval;
    case size_kind_bas: return Section::bas;
    default: return Section::none;
  }
}

// The scan of the master file.
struct Scan {
  int unit = 0;
  int kind = 0;
  bool eof = false;
  Section section = Section::none;
  bool general = true;  // before the first MODULE line
  SizeLine size;
  bool laten = false, crystal = false;
  int nat = 0, nzz = 0, ntb = 0, nov = 0;

  ParsedLine& pl() { return common().ff; }

  // Next line, parsed and upper-cased; false at the end of the file.
  bool next() {
    int e = 0;
    readmf(6, unit, e);
    eof = e != 0;
    return !eof;
  }

  std::string key() { return pl().word[0].substr(0, 8); }

  // Reads the lines of a table up to one whose first word is END (or the end
  // of the file), calling row for each.
  template <class F> void table(F row) {
    while (next()) {
      if (pl().word[0] == "END") return;
      row(pl());
    }
  }

  // The reflection lines of vq.hkl after its first line.
  void count_reflections() {
    int u = hkl_unit;
    std::string name = "vq.hkl";
    if (ofile(u, "", "", "", "", 0, name, "OLD") != 0) return;
    if (!units().read_line(u)) {
      cfile(u);
      vqtextio("ERROR: EOF while reading hkl file.");
      vqexit(" *** in file " + name);
    }
    int nref = 0;
    while (auto rec = units().read_line(u)) {
      const std::size_t a = rec->find_first_not_of(" \t");
      if (a != std::string::npos && (*rec)[a] != '!') ++nref;
    }
    cfile(u);
    FitSize& fs = common().fit_size;
    fs.nref = nref;
    if (std::int64_t(nref) > std::int64_t(nov) * nov / 6) {
      nov = int(std::sqrt(float(6.0f * float(nref)))) + 1;
    }
  }

  void line() {
    FitSize& fs = common().fit_size;
    const ParsedLine& p = pl();
    const std::string k = key();
    if (k == "MODULE") {
      general = false;
      if (Section s = section_of(p.word[1]); s != Section::none) section = s;
      return;
    }
    if (k == "END") {
      if (section_of(p.word[1]) != Section::none) section = Section::none;
      return;
    }
    if (k == "SIZE") {
      if (general || section == own_section(kind)) size.read(p);
    } else if (k == "SCAT") {
      table([&](const ParsedLine& r) {
        if (r.word[0] != "CHFW") ++ntb;
      });
    } else if (k == "RESET") {
      const std::string& what = p.word[1];
      const int divisor = what == "BOND" ? 2 : what == "ANGLE" ? 3 : what == "TORS" ? 4 : 1;
      if (p.nword > 2) {
        int n = 0;
        for (int j = 2; j < p.nword; ++j) n += p.word[std::size_t(j)].empty() ? 0 : 1;
        fs.nresetbond += n / divisor;
      }
    } else if (k == "ATOM" && section == Section::fit) {
      table([&](const ParsedLine& r) {
        if (r.word[0].find("DUM") != std::string::npos) {
          ++fs.ndum;
        } else {
          ++fs.nat;
          nzz = std::max(nzz, int(std::clamp(r.num[2], double(INT_MIN), double(INT_MAX))));
        }
      });
      nat = fs.ndum + fs.nat;
    } else if (k == "APPLY" && section == Section::eval) {
      int count = 0;
      for (int j = 3; j < p.nword && j < ParsedLine::max_items; ++j) {
        const std::string& w = p.word[std::size_t(j)];
        if (w == "ALL") count = fs.nat;
        else if (!w.empty()) ++count;
      }
      nat += count;
    } else if (k == "CON") {
      ++fs.ncst;
    } else if (k == "KEEP") {
      if (p.word[1] == "CHARGE") ++fs.ncst;
    } else if (k.find("GROUP") != std::string::npos) {
      ++fs.ngp;
    } else if (k == "BANK") {
      const std::string& b = p.word[1];
      fs.nfunc = b == "CR" ? 11 : b == "SCM" ? 13 : b == "VM" ? 25 : b == "BBB" ? 13 : 30;
    } else if (k == "KEY") {
      table([&](const ParsedLine& r) {
        if (r.line.size() > 8) nov += int(std::count(r.line.begin() + 8, r.line.end(), '1'));
      });
      if (kind == size_kind_fit) count_reflections();
    }
    if (kind == size_kind_eval) {
      if (k == "CPSEARCH" || k == "BPATH" || k == "QFIT") nat = 10000;
      if (k == "LATEN") laten = true;
      if (k == "CRYSTAL") crystal = true;
      if (k == "BPATH") ++common().eval_size.nbpath;
    }
  }
};

}  // namespace

void setuserparameters(int value, int& estimate, std::string_view name) {
  if (value <= 0) return;
  if (value < estimate) {
    vqtextio(ff::format("(' WARNING: The value of ',a,' given in SIZE (',i0,                ') is less than expected "
                        "(',i0,')')",
                        name, value, estimate));
  }
  estimate = value;
}

void vq_size(int& nat, int& napl, int& nzz, int& ntb, int& nov, int kind, int unit, std::string_view mid) {
  Common& c = common();
  nat = napl = nzz = ntb = nov = 0;
  c.fit_size = FitSize{};
  c.eval_size = EvalSize{};

  // 2. The master file.
  {
    int u = master_unit;
    std::string name = "vq.mas";
    if (ofile(u, "", "", "", "", 0, name, "OLD") != 0) vqexit("VQ master file vq.mas is not found");
  }
  Scan s;
  s.kind = kind;
  if (unit == vq_scratch_unit) {
    cfile(master_unit);
    s.unit = vq_scratch_unit;
    units().rewind(vq_scratch_unit);
  } else {
    s.unit = master_unit;
  }

  // 3. Every line; a table not closed by END ends the scan with the file.
  while (!s.eof && s.next()) s.line();

  // 4.
  if (s.unit == vq_scratch_unit) {
    units().rewind(vq_scratch_unit);
  } else if (cfile(s.unit) != 0) {
    vqexit("Problem closing VQ master file");
  }
  nat = s.nat;
  nzz = s.nzz;
  ntb = s.ntb;
  nov = s.nov;
  FitSize& fs = c.fit_size;
  EvalSize& es = c.eval_size;

  // 5. The header of the parameter file: that of the model the program
  // reads, vq_k1.inp (or .res) for the model id k1.
  {
    std::error_code ec;
    const int preferres =
        kind != size_kind_fit && std::filesystem::is_regular_file(vq_default_name("", mid, "", "res", 0), ec) ? 1 : 0;
    int u = param_unit, ierr = 0;
    oparm(6, u, "", mid, "OLD", preferres, ierr);
    ParHeader h;
    rparh(6, u, h);
    // The counts size the model's arrays.
    check_usage_counts(h, units().name(u));
    if (h.natoms() > fs.nat) {
      nat = saturated(std::int64_t(nat) + h.natoms() - fs.nat);
      fs.nat = h.natoms();
    }
    nzz = std::max(nzz, h.nkappa());
    ntb = std::max(ntb, h.ntables());
    fs.ncst = std::max(fs.ncst, h.ncon());
    if (cfile(u) != 0) vqexit("Error reading VQ parameter file");
  }

  // 6. Defaults.
  if (kind == size_kind_bas) {
    nov = 11500;
    nat = 10000;
    nzz = 100;
    napl = 576;
  }
  if (s.laten) nat = saturated(2 * std::int64_t(nat));
  if (s.crystal) {
    nat = 10000;
    nov = 11500;
    nzz = 100;
    napl = 192;
  } else {
    if (nat == 0) nat = 10000;
    if (nov == 0) nov = 11500;
    if (nzz == 0) nzz = 100;
    if (napl == 0) napl = 192;
  }
  if (fs.nfunc == 0) fs.nfunc = 30;
  if (es.nbpath == 0) es.nbpath = 300;

  // 7. SIZE overrides.
  const SizeLine& z = s.size;
  setuserparameters(z.nat, nat, "NAT");
  setuserparameters(z.nov, nov, "NOV");
  setuserparameters(z.nzz, nzz, "NZZ");
  setuserparameters(z.napl, napl, "NAPL");
  setuserparameters(z.nresetbond, fs.nresetbond, "NRESETBOND");
  setuserparameters(z.nbpath, es.nbpath, "NBPATH");
  setuserparameters(z.ncst, fs.ncst, "NCST");
  setuserparameters(z.iref_1, fs.iref_1, "IREF_1");
  fs.iref_1_given = z.iref_1 > 0;
  setuserparameters(z.ngp, fs.ngp, "NGP");

  // 8. Critical points: three per pair of atoms, within bounds.
  std::int64_t ncp = 0;
  if (kind == size_kind_bas) {
    ncp = 10000;
  } else {
    const std::int64_t n = nat;
    ncp = 3 * (n * (n - 1) / 2);
    if (s.crystal) ncp = std::min<std::int64_t>(ncp, 10000);
  }
  int size_maxncp = z.maxncp;
  if (size_maxncp > size_max_ncp) {
    size_maxncp = size_max_ncp;
    vqtextio(ff::format("(a, i10)", " MAXNCP reset to value of:", size_maxncp));
  }
  int maxncp = int(std::clamp<std::int64_t>(ncp, 0, size_max_ncp));
  setuserparameters(size_maxncp, maxncp, "MAXNCP");
  es.maxncp = maxncp;

  // 9. The report.
  vqtextio(" ");
  vqtextio(ff::format("(' SIZE : ',5(a6,i6))", "MAXNCP", es.maxncp, "   NAT", kind == size_kind_fit ? fs.nat : nat,
                      "   NZZ", nzz, "  NAPL", napl, "   NOV", nov));
  vqtextio(ff::format("(a14,i6,5(a6,i6))", "    NRESETBOND", fs.nresetbond, "   NTB", ntb, " NFUNC", fs.nfunc,
                      "   NGP", fs.ngp, "  NCST", fs.ncst));
  vqtextio(" ");

  // 10.
  c.verbose = 1;
}

}  // namespace vq
