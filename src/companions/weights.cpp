// vqwgts: the weighting analysis of a refinement.
//
// Each reflection gets the weighted residual the refinement gave it: the
// weight of its scheme (sigma, unit or SHELXL-type weights) on the quantity
// refined, F or F^2, on the refinement's scale.  S, the e.s.d. of an
// observation of unit weight, is the refinement's weighted goodness of fit
// when the parameters are its independent variables; it scales the
// residuals r, and the average of r^2 is listed by index value, index
// parity, size of Fo and sin(theta)/lambda.  Over all reflections that
// average is (n - p)/n; with a well-chosen scheme every group comes near it.
#include "companions/weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <variant>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/hklrecord.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"
#include "companions/fields.hpp"

namespace vq::companions {

namespace {

constexpr std::string_view wgts_version = "1.0.4 (26/11/01)";
constexpr int master_unit = vq_scratch_unit;

// A message on the screen and the end of the program.
[[noreturn]] void prexit(std::string_view message) {
  vqtextio(message);
  throw Stop{1};
}

// A line of at most 80 columns, as the readers of this program take them.
std::string cut80(std::string line) {
  if (line.size() > 80) line.resize(80);
  return line;
}

// The sums of one group of reflections.
struct Group {
  long n = 0;
  double sfo = 0.0;  // sum of Fo
  double sdf = 0.0;  // sum of |Fo - Fc|
  double sr2 = 0.0;  // sum of r^2 (w D^2 / S^2)

  void add(double fo, double df, double r2) {
    ++n;
    sfo += fo;
    sdf += df;
    sr2 += r2;
  }
  double avfo() const { return n > 0 ? sfo / double(n) : 0.0; }
  // A group whose Fo add up to 0 shows the sum of |D| instead of R.
  double r() const {
    if (n == 0) return 0.0;
    return sfo != 0.0 ? sdf / sfo : sdf;
  }
  double avwd() const { return n > 0 ? sr2 / double(n) : 0.0; }
};

// One reflection of the analysis: Fo, Fc and |Fo - Fc| as vq.fco gives
// them, t the refinement's weighted residual, r = t / S, and sig the sigma
// of Fo that makes |Fo - Fc| / (sig S) equal to r.
struct Residual {
  double fo = 0.0, fc = 0.0, df = 0.0, t = 0.0, sig = 0.0, r = 0.0;
};

Residual residual(const FcoRecord& x, const WeightingSetup& st, double s) {
  Residual q;
  q.fo = std::sqrt(std::abs(x.fo2));
  q.fc = std::sqrt(std::max(x.fc2, 0.0));
  q.df = std::abs(q.fo - q.fc);
  q.t = std::abs(weighted_residual(st.mode, x, st.wt, st.wave));
  q.sig = q.t > 0.0 ? q.df / q.t : 0.0;
  q.r = s > 0.0 ? q.t / s : 0.0;
  return q;
}

bool selected(const FcoRecord& x, int selection) { return selection == 1 || x.code == 0; }

// Class of a residual: nearest integer of r plus 1, at most 6.
int discrepancy_class(double r) {
  if (!(r < 5.5)) return 6;
  return int(std::lround(r)) + 1;
}

bool odd(int i) { return i % 2 != 0; }

// A count in the w columns of its field, or with one blank in front when it
// has more digits (a data set of 100000 reflections and more).
std::string count_field(long n, int w) {
  const std::string t = std::to_string(n);
  return t.size() < std::size_t(w) ? std::string(std::size_t(w) - t.size(), ' ') + t : " " + t;
}

}  // namespace

WgtsFiles WgtsFiles::of(std::string_view cid, std::string_view mid) {
  WgtsFiles f;
  f.cid = std::string(cid);
  f.mid = std::string(mid);
  f.fco = vq_default_name(cid, mid, "", "fco", 0);
  f.cif = vq_default_name(cid, mid, "fit", "cif", 0);
  f.res = vq_default_name(cid, mid, "", "res", 0);
  f.inp = vq_default_name(cid, mid, "", "inp", 0);
  f.listing = vq_default_name(cid, mid, "wgts", "out", 0);
  return f;
}

std::vector<FcoRecord> rdfco(const std::string& file) {
  std::vector<FcoRecord> refl;
  OpenOptions opt;
  opt.status = Status::old;
  Units& u = units();
  if (u.open(wgts_fco_unit, file, opt) != 0) {
    vqtextio(ff::format("(i6,a)", 0, " reflections read from VQ.FCO"));
    return refl;
  }
  // A file of other bytes than text is no vq.fco at all: that stops the program.
  auto next_line = [&u, &file]() {
    auto line = u.read_line(wgts_fco_unit);
    if (const int b = line ? control_byte(*line) : -1; b >= 0) {
      prexit(ff::format("(a,a,a,i0,a,i0,a)", " * * * ", file, ", line ", long(u.record_number(wgts_fco_unit)),
                        ": control byte ", b, " in the line: this is no text file"));
    }
    return line;
  };
  bool header = true;
  while (header) {
    auto line = next_line();
    if (!line) break;
    if (cut80(*line).find("_refln_VQ_refine_code") != std::string::npos) header = false;
  }
  if (!header) {
    ff::ListReader in(next_line, file, std::size_t(u.record_number(wgts_fco_unit)));
    // A record that does not read is damage: the analysis of the records
    // before it would be that of another data set.
    auto damaged = [&](const std::string& what) {
      prexit(ff::format("(a,a,a,i0,a,a)", " * * * ", file, ", line ", long(u.record_number(wgts_fco_unit)), ": ",
                        what));
    };
    for (;;) {
      double h = 0, k = 0, l = 0;
      FcoRecord x;
      try {
        const ff::ListStatus st = in.read_some(h, k, l, x.fc2, x.fo2, x.sig2, x.stl, x.code);
        if (st.end && st.items > 0) damaged("a record cut short by the end of the file");
        if (st.end) break;
      } catch (const Error& e) {
        prexit(std::string(" * * * An unreadable record of ") + file + ": " + e.what());
      }
      if (!std::isfinite(x.fc2) || !std::isfinite(x.fo2) || !std::isfinite(x.sig2) || !std::isfinite(x.stl))
        damaged("a value that is no finite number");
      if (!(std::abs(h) < 1e6 && std::abs(k) < 1e6 && std::abs(l) < 1e6)) damaged("an index out of range");
      // The refinement's scattering tables end below 2: a value beyond, or
      // below 0, would put the reflection into no resolution shell of its own.
      if (!(x.stl >= 0.0 && x.stl < 2.0))
        damaged("sin(theta)/lambda = " + number_text(x.stl) + ", outside 0 to 2");
      x.hkl = {int(std::lround(h)), int(std::lround(k)), int(std::lround(l))};
      refl.push_back(x);
    }
  }
  // Without the loop or its records the file was cut before them: there is
  // nothing to analyse.
  if (header)
    prexit(" * * * " + file + " has no line with _refln_VQ_refine_code: it is cut short, or no FCO file at all");
  if (refl.empty()) prexit(" * * * " + file + " holds no reflection record after its loop header: it is cut short");
  u.close(wgts_fco_unit);
  vqtextio(ff::format("(i6,a)", long(refl.size()), " reflections read from VQ.FCO"));
  return refl;
}

void rdvq(WeightingSetup& st) {
  st.title.clear();
  st.threshold = 3.0;
  st.mode = 1;
  st.wt = {0.0, 0.0, 0.0, 0.0, 0.0, wgts_default_f};

  Units& u = units();
  if (!u.is_open(master_unit)) {
    OpenOptions opt;
    opt.status = Status::old;
    if (u.open(master_unit, "vq.mas", opt) != 0) prexit(" No VQ.MAS file found");
  }
  u.rewind(master_unit);
  const std::string read_error = " Read error in VQ.MAS";
  for (;;) {
    auto next = u.read_line(master_unit);
    if (!next) prexit(read_error);
    // Words that the 80 columns cut or drop: those of the whole line
    // against those of the line read.
    std::vector<std::string> whole, kept;
    if (lenstr(*next) > 80) {
      std::istringstream w(*next), k(cut80(*next));
      for (std::string t; w >> t;) whole.push_back(t);
      for (std::string t; k >> t;) kept.push_back(t);
    }
    auto cut = [&](int word) {
      const std::size_t i = std::size_t(word - 1);
      return i < whole.size() && (i >= kept.size() || whole[i] != kept[i]);
    };
    std::string line = upper_case(cut80(*next));
    trim(line);
    const std::string text = trimmed(line);
    if (text.empty() || text == "!") continue;
    int nw = 0;
    std::vector<int> start, len;
    parse(line, nw, start, len);
    if (nw < 2) continue;
    std::string key;
    int err = 0;
    aformt(line, start[0], std::min(len[0], 20), key, err);
    if (err != 0) continue;
    auto number = [&](int word) {
      double v = 0.0;
      int e = 0;
      fformt1(line, start[std::size_t(word - 1)], len[std::size_t(word - 1)], v, e);
      // A value cut by the 80 columns, or one that is no finite number, is no value either.
      if (e != 0 || cut(word) || !std::isfinite(v)) {
        vqtextio(read_error + ":");
        vqtextio(" " + trimmed(next->substr(0, 200)));
        prexit(cut(word) ? " Word " + std::to_string(word) + " goes past the 80 columns read"
                         : " The value of word " + std::to_string(word) + " does not read");
      }
      return v;
    };
    if (key.starts_with("TITLE")) {
      st.title = line.substr(std::size_t(start[0] - 1 + len[0]));
    } else if (key == "CELL") {
      if (nw >= 7) {
        for (int i = 0; i < 6; ++i) st.cell[std::size_t(i)] = number(i + 2);
      }
    } else if (key.starts_with("WAVE")) {
      st.wave = number(2);
    } else if (key.starts_with("WEIG")) {
      // The scheme has six parameters; further numbers are not read.
      for (int i = 2; i <= std::min(std::max(nw, int(whole.size())), 7); ++i) st.wt[std::size_t(i - 2)] = number(i);
    } else if (key.starts_with("SELE")) {
      if (line.find("BASED_ON") != std::string::npos && line.find("F^2") != std::string::npos) st.mode = 2;
    } else if (line.find("END VQFIT") != std::string::npos) {
      break;
    }
  }
  u.rewind(master_unit);

  namespace fs = std::filesystem;
  std::string file;
  if (fs::exists(st.files.res)) {
    file = st.files.res;
  } else if (fs::exists(st.files.inp)) {
    file = st.files.inp;
  } else {
    prexit(" No parameter file found");
  }
  st.parameter_file = file;
  OpenOptions opt;
  opt.status = Status::old;
  if (u.open(wgts_parameter_unit, file, opt) != 0) prexit(" Cannot open parameter file");
  const std::string par_error = " Read error in " + file;
  auto next_line = [&]() {
    auto l = u.read_line(wgts_parameter_unit);
    if (!l) prexit(par_error);
    return cut80(*l);
  };
  std::string first;
  do {
    first = next_line();
  } while (lenstr(first) == 0 || first[0] == '!');
  auto words_of = [](std::string line, int& nw, std::vector<int>& start, std::vector<int>& len) {
    trim(line);
    ucstr(line);
    parse(line, nw, start, len);
    return line;
  };
  int nw = 0;
  std::vector<int> start, len;
  int word = 0;
  std::string line;
  if (first.find("VQPARFILE VERSION ") != std::string::npos) {
    next_line();
    next_line();
    line = words_of(next_line(), nw, start, len);
    std::string key;
    int err = 0;
    if (nw > 0) aformt(line, start[0], len[0], key, err);
    if (key != "USAGE") prexit(par_error);
    word = 12;
  } else {
    line = words_of(next_line(), nw, start, len);
    word = 19;
  }
  if (nw < word) prexit(par_error);
  int err = 0;
  iformt(line, start[std::size_t(word - 1)], len[std::size_t(word - 1)], st.nvar, err);
  if (err != 0 || st.nvar < 0) prexit(par_error);
  // The R values of the model the file holds (the line after the counts),
  // by which its refinement's CIF is known; a file without them has none.
  st.rvalues.fill(-1.0);
  if (auto r = u.read_line(wgts_parameter_unit)) {
    std::array<double, 8> v{};
    try {
      ff::read_list(*r, v);
      st.rvalues = v;
    } catch (const Error&) {
      // No R values: foreign_cif says so where they are compared.
    }
  }
  u.close(wgts_parameter_unit);

  // The variables the refinement solved for: its CIF counts them with the
  // constraints and the singular directions taken off, as its goodness of
  // fit does; the USAGE line counts every variable.
  st.cif = RefinementCif{};
  st.cif.found = fs::exists(st.files.cif);
  if (st.cif.found) {
    st.cif.npar = cif_whole_number(st.files.cif, "_refine_ls_number_parameters");
    st.cif.nref = cif_whole_number(st.files.cif, "_refine_ls_number_reflns");
    static constexpr std::array<std::string_view, 3> r_items = {"_refine_ls_R_factor_gt", "_refine_ls_R_factor_all",
                                                                "_refine_ls_R_Fsqd_factor"};
    for (std::size_t i = 0; i < 3; ++i) st.cif.r[i] = cif_value(st.files.cif, r_items[i]);
  }
  st.npar = st.cif.npar && *st.cif.npar >= 0 ? int(*st.cif.npar) : st.nvar;
}

std::string foreign_cif(const WeightingSetup& st, long used) {
  const std::string& cif = st.files.cif;
  const RefinementCif& c = st.cif;
  const std::string why = ": the number of parameters the refinement solved for (its variables less those its "
                          "constraints and singular directions take away) is not known";
  if (!c.found) return " * * * There is no " + cif + why;
  if (!c.npar || *c.npar < 0) return " * * * " + cif + " gives no _refine_ls_number_parameters" + why;
  // The CIF, vq.fco and the parameter file of one refinement are written by
  // its final pass: they count the same reflections and give the same R
  // factors.  Those of another run would analyse these data with the
  // parameters of another model.
  const std::string other = " * * * " + cif + " is not of the refinement of ";
  if (!c.nref)
    return " * * * " + cif + " gives no _refine_ls_number_reflns: it cannot be told to be of the refinement of " +
           st.files.fco;
  if (*c.nref != used)
    return other + st.files.fco + ": it counts " + std::to_string(*c.nref) + " reflections of the refinement, " +
           st.files.fco + " " + std::to_string(used);
  static constexpr std::array<std::string_view, 3> names = {"R{ F }", "Rall{ F }", "R{F^2}"};
  static constexpr std::array<std::size_t, 3> slot = {2, 0, 3};  // r1, r10, r2 of the R-value line
  for (std::size_t i = 0; i < 3; ++i) {
    const double res = st.rvalues[slot[i]];
    bool same = false;
    if (c.r[i]) {
      char* end = nullptr;
      const double v = std::strtod(c.r[i]->c_str(), &end);
      const std::size_t point = c.r[i]->find('.');
      const int decimals = point == std::string::npos ? 0 : int(c.r[i]->size() - point - 1);
      // The CIF rounds to its decimals, the parameter file to six.
      same = end != c.r[i]->c_str() && *end == '\0' && std::isfinite(v) &&
             std::abs(v - res) <= 0.5 * std::pow(10.0, -decimals) + 5e-7 + 1e-12;
    }
    if (!same)
      return other + st.parameter_file + ": " + std::string(names[i]) + " " +
             (c.r[i] ? *c.r[i] : std::string("not given")) + " there, " +
             (res < 0.0 ? std::string("none") : number_text(res)) + " in " + st.parameter_file;
  }
  return {};
}

Weights wght(const std::array<double, 6>& wt, double fo, double fo2, double sfo, double sfo2, double fc2, double stl,
             double wave) {
  const double a = wt[0], b = wt[1], c = wt[2], d = wt[3], e = wt[4], f = wt[5];
  Weights w;
  if (!(std::abs(a + 1.0) > 0.0)) return w;  // unit weights
  if (a < -1.0) {                          // counting statistics
    if (std::abs(sfo) > 0.0) {
      w.sw1 = 1.0 / sfo;
      w.w1 = w.sw1 / sfo;
    }
    if (std::abs(sfo2) > 0.0) {
      w.sw2 = 1.0 / sfo2;
      w.w2 = w.sw2 / sfo2;
    }
    return w;
  }
  const double p = (a != 0.0 || b != 0.0) ? f * std::max(fo2, 0.0) + (1.0 - f) * fc2 : 0.0;
  double q = 1.0;
  if (std::abs(c) > 0.0) {
    q = std::exp(c * stl * stl);
    if (c < 0.0) q = 1.0 - q;
  }
  const double t = (a * p) * (a * p) + sfo2 * sfo2 + b * p + d + e * stl * wave;
  if (std::abs(t) > 0.0) {
    w.w2 = q / t;
    w.sw2 = std::sqrt(std::abs(w.w2));
  }
  // The weight on F that corresponds to w2: 1/sigma(F) with
  // sigma(F) = sqrt(Fo^2 + 1/sw2) - Fo.
  const double u = w.w2 * fo2;
  w.sw1 = w.sw2 + u > 0.0 ? fo * w.sw2 + std::sqrt(w.sw2 + u) : fo * w.sw2;
  w.w1 = w.sw1 * w.sw1;
  return w;
}

double weighted_residual(int mode, const FcoRecord& x, const std::array<double, 6>& wt, double wave) {
  // The refinement's own scale: vq.fco divides Fo^2, sigma(Fo^2) and
  // Fc^2 by the square of the group's scale factor.  Its sigma(Fo) is
  // sigma(Fo^2) / 2|Fo| (half of it for Fo = 0), whether it read F or F^2.
  const double k2 = x.scale * x.scale;
  const double fo2 = k2 * x.fo2, sfo2 = k2 * x.sig2, fc2 = k2 * std::max(x.fc2, 0.0);
  const double fo = std::copysign(std::sqrt(std::abs(fo2)), fo2);
  const double sfo = fo == 0.0 ? sfo2 / 2.0 : sfo2 / (2.0 * std::abs(fo));
  const Weights w = wght(wt, fo, fo2, sfo, sfo2, fc2, x.stl, wave);
  return mode == 2 ? w.sw2 * (fo2 - fc2) : w.sw1 * (fo - std::sqrt(fc2));
}

bool scale_dependent(int mode, const std::array<double, 6>& wt) {
  // On F the sigma of Fo = 0, sigma(Fo^2) / 2, does not scale as F does.
  if (mode != 2) return true;
  const double a = wt[0];
  if (a < -1.0) return false;
  if (!(std::abs(a + 1.0) > 0.0)) return true;
  return wt[1] != 0.0 || wt[3] != 0.0 || wt[4] != 0.0;
}

std::optional<std::string> cif_value(const std::string& file, std::string_view name) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string value;
  bool named = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string w;
    if (!(words >> w)) continue;
    if (named) {
      value = w;
      break;
    }
    if (lower_case(w) != lower_case(name)) continue;
    named = true;
    if (words >> value) break;
  }
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<long> cif_whole_number(const std::string& file, std::string_view name) {
  const auto text = cif_value(file, name);
  if (!text) return std::nullopt;
  const std::string& value = *text;
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || !std::isfinite(v) || v != std::floor(v) || std::abs(v) > 1e9)
    return std::nullopt;
  return long(v);
}

namespace {

constexpr int hkl_unit = 41;

// The scale factors of the model's parameter file (vq.res, else vq.inp).
std::vector<double> parameter_scales(const WgtsFiles& files) {
  int unit = wgts_parameter_unit, version = 0, ierr = 0;
  opar(0, unit, files.cid, files.mid, "OLD", 1, version, ierr);
  ParHeader h;
  rparh(0, unit, h);
  std::vector<double> scale = rpar_through(unit, h, units().name(unit));
  cfile(unit);
  return scale;
}

// The scale group of every record of vq.fco, from the records of vq.hkl the
// refinement kept (those that read, with a positive sigma), matched in order
// by their indices.  A text saying why when they cannot be matched.
std::variant<std::vector<int>, std::string> hkl_scale_groups(const std::vector<FcoRecord>& refl, int ngroups) {
  const std::string file = "vq.hkl";
  OpenOptions opt;
  opt.status = Status::old;
  Units& u = units();
  if (u.open(hkl_unit, file, opt) != 0) return std::string("there is no ") + file;
  struct Closer {
    ~Closer() { units().close(hkl_unit); }
  } closer;
  std::vector<int> groups;
  try {
    std::string line;
    int eof = 0;
    rline(hkl_unit, line, eof, 255, true);
    ParsedLine pl;
    pl.line = line;
    freefm(pl);
    int ndat = pl.nnum >= 1 && std::abs(pl.num[0]) < 100.0 ? int(std::lround(pl.num[0])) : 0;
    if (ndat == -7) ndat = 7;
    if (eof != 0 || ndat < 6 || ndat > 14) return file + " has no header line with the NDAT of its records";
    std::array<int, 4> iv{};
    std::array<double, 10> rv{};
    while (groups.size() < refl.size()) {
      rline(hkl_unit, line, eof, 255, true);
      if (eof != 0) return file + " ends before the " + std::to_string(refl.size()) + " reflections of vq.fco";
      if (!parse_reflection(line, ndat - 6, iv, rv) || !(rv[1] > 0.0)) continue;
      const FcoRecord& x = refl[groups.size()];
      const long at = u.record_number(hkl_unit);
      if (iv[0] != x.hkl[0] || iv[1] != x.hkl[1] || iv[2] != x.hkl[2])
        return ff::format("(a,', line ',i0,': ',3i5,' where vq.fco has',3i5)", file, at, iv[0], iv[1], iv[2], x.hkl);
      const int g = iv[3] == 0 ? 1 : iv[3];
      if (g < 1 || g > ngroups)
        return ff::format("(a,', line ',i0,': scale group ',i0,' outside 1 to ',i0)", file, at, g, ngroups);
      groups.push_back(g);
    }
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return groups;
}

}  // namespace

void assign_scales(int unit, std::vector<FcoRecord>& refl, const WeightingSetup& st) {
  if (!scale_dependent(st.mode, st.wt)) return;
  const std::vector<double> scale = parameter_scales(st.files);
  if (scale.empty()) return;
  if (std::all_of(scale.begin(), scale.end(), [&](double k) { return k == scale.front(); })) {
    for (FcoRecord& x : refl) x.scale = scale.front();
    return;
  }
  const auto groups = hkl_scale_groups(refl, int(scale.size()));
  if (const auto* why = std::get_if<std::string>(&groups)) {
    for (const std::string& l : {" The scale groups of the reflections are not known (" + *why + "):",
                                 std::string(" the weights use the first scale factor for every reflection.")}) {
      vqtextio(l);
      units().write_line(unit, l);
    }
    for (FcoRecord& x : refl) x.scale = scale.front();
    return;
  }
  const auto& g = std::get<std::vector<int>>(groups);
  for (std::size_t i = 0; i < refl.size(); ++i) refl[i].scale = scale[std::size_t(g[i] - 1)];
}

void wgtab(int lu, int selection, const std::vector<FcoRecord>& refl, const WgtsFiles& files) {
  WeightingSetup st;
  st.files = files;
  st.wave = wgts_default_wave;
  rdvq(st);

  write(lu, "(1x,'VQWGTS - version ',a/1x,'Job title : ',a,/1x,'Data read : ',a/)", padded(wgts_version, 20),
        padded(st.title, 80), padded(selection == 1 ? "All data in reflection file" : "Only data used in refinement", 80));

  // Pass 1: S, the e.s.d. of an observation of unit weight.
  long n = 0;
  double swd2 = 0.0;
  for (const FcoRecord& x : refl) {
    if (!selected(x, selection)) continue;
    const Residual q = residual(x, st, 1.0);
    ++n;
    swd2 += q.t * q.t;
  }
  const int p = st.npar;
  double s = 1.0;
  if (n > p) {
    s = std::sqrt(swd2 / double(n - p));
    write(lu, "(6x,a,' observations',/6x,a,' parameters',/7x,' E.s.d. of observation of unit weight (S) =',f9.2)",
          count_field(n, 5), count_field(p, 5), s);
  } else {
    write(lu, "(6x,a,' observations',/6x,a,' parameters')", count_field(n, 5), count_field(p, 5));
    if (n == 0) {
      write(lu, "(/a)", " No reflections in this selection: there is nothing to analyse.");
      if (selection == 2) write(lu, "(' VQWGTS completed.')");
      return;
    }
    write(lu, "(7x,a/7x,a)", " E.s.d. of observation of unit weight (S) undefined: no more observations than",
          " parameters.  The tables below use S = 1.");
  }

  // Pass 2: discrepant reflections, discrepancy classes, index and parity groups.
  write(lu,
        "(//' Listing of discrepant reflections with delta/sig*S >',f6.2,//,5x,'H',4x,'K',4x,'L',6x,' Fo ',5x,"
        "'  Fc ',5x,'delta',4x,'sig(Fo)',2x,'delta/sig*S  sint/l'/)",
        st.threshold);
  struct Discrepant {
    const FcoRecord* x;
    Residual q;
  };
  std::vector<Discrepant> disc;
  std::vector<long> ifo;
  std::array<long, 6> classes{};
  std::array<std::array<Group, 3>, 25> byindex{};
  std::array<Group, 8> combos{};
  std::array<Group, 15> sums{};
  double smax = 0.0;
  long n2 = 0;
  for (const FcoRecord& x : refl) {
    if (!selected(x, selection)) continue;
    const Residual q = residual(x, st, s);
    const double r2 = q.r * q.r;
    ++n2;
    ifo.push_back(std::lround(10.0 * q.fo));
    smax = std::max(smax, x.stl);
    ++classes[std::size_t(discrepancy_class(q.r) - 1)];
    if (q.r > st.threshold) disc.push_back({&x, q});
    const auto [h, k, l] = x.hkl;
    const std::array<int, 3> hkl = {h, k, l};
    for (std::size_t j = 0; j < 3; ++j) {
      const int row = std::min(std::abs(hkl[j]), 24);
      byindex[std::size_t(row)][j].add(q.fo, q.df, r2);
    }
    combos[std::size_t(4 * odd(h) + 2 * odd(k) + odd(l))].add(q.fo, q.df, r2);
    sums[0].add(q.fo, q.df, r2);
    const std::array<int, 7> sum = {h, k, l, h + k, h + l, k + l, h + k + l};
    for (std::size_t j = 0; j < 7; ++j) sums[1 + 2 * j + (odd(sum[j]) ? 1 : 0)].add(q.fo, q.df, r2);
  }

  // Largest delta/sig*S first; equal ones in file order.
  std::stable_sort(disc.begin(), disc.end(), [](const Discrepant& a, const Discrepant& b) { return a.q.r > b.q.r; });
  for (const Discrepant& d : disc) {
    write(lu, "(1x,3i5,5f10.2,f12.4)", d.x->hkl, d.q.fo, d.q.fc, d.q.df, d.q.sig, d.q.r, d.x->stl);
  }
  write(lu, "(/' Number of discrepant reflections = ',i6)", long(disc.size()));

  write(lu, "(//1x,'   N ',5x,'percent',2x,'delta/sig*S'/)");
  static constexpr std::array<float, 7> class_limits = {0.0f, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 99.0f};
  ff::ItemList cl;
  std::array<std::string, 6> counts;  // the list refers to them
  for (std::size_t c = 0; c < 6; ++c) {
    counts[c] = count_field(classes[c], 5);
    cl.add(counts[c]);
    cl.add(100.0f * float(classes[c]) / float(n2));
    cl.add(class_limits[c]);
    cl.add(class_limits[c + 1]);
  }
  for (const auto& rec : ff::records("(6(1x,a,5x,f7.2,2x,f4.1,' - ',f4.1/))", cl)) units().write_line(lu, rec);

  // Index table: rows up to the highest index value that holds data.
  std::array<int, 3> top{};
  for (std::size_t j = 0; j < 3; ++j) {
    for (int row = 24; row >= 0; --row) {
      if (byindex[std::size_t(row)][j].n > 0) {
        top[j] = row;
        break;
      }
    }
  }
  write(lu,
        "(//' Analysis as a function of H,K,L values'//6x,'H    av Fo      R   av w D sq   N',6x,"
        "'K    av Fo      R   av w D sq   N',6x,'L    av Fo      R   av w D sq   N '/)");
  const int rows = *std::max_element(top.begin(), top.end());
  for (int row = 0; row <= rows; ++row) {
    std::string line(125, ' ');
    static constexpr std::array<std::size_t, 3> column = {0, 41, 80};
    for (std::size_t j = 0; j < 3; ++j) {
      if (row > top[j]) continue;
      const Group& g = byindex[std::size_t(row)][j];
      const std::string cell =
          ff::format(j == 0 ? "(2x,i5,2x,f8.3,2x,f6.3,1x,f7.2,2x,a)" : "(i5,2x,f8.3,2x,f6.3,1x,f7.2,2x,a)", row,
                     g.avfo(), g.r(), g.avwd(), count_field(g.n, 5));
      line.replace(column[j], cell.size(), cell);
    }
    units().write_line(lu, trimmed(line));
  }
  write(lu,
        "(/' For all',a,' data,  av Fo =',f11.3,'  R =',f8.3,'  av w D sq =',f10.3/"
        "' Planes with indices greater than 24 are in the  24 group.')",
        count_field(sums[0].n, 6), sums[0].avfo(), sums[0].r(), sums[0].avwd());

  // Parity.
  write(lu,
        "(//' Analysis as a function of index parity'//' Even and odd combinations of  H,K,L'//10x,"
        "'av Fo        R     av w D sq      N'/)");
  static constexpr std::string_view combo_labels = "EEE EEO EOE EOO OEE OEO OOE OOO ";
  for (std::size_t c = 0; c < 8; ++c) {
    const Group& g = combos[c];
    write(lu, "(' ',a4,f10.3,2F10.5,i10)", combo_labels.substr(4 * c, 4), g.avfo(), g.r(), g.avwd(), g.n);
  }
  write(lu,
        "(/' Average no. of data in each group =',i6,///' Even and odd sums of H,K,L'//"
        "' Sum   parity    av Fo        R    av w D sq       N '/)",
        n2 / 8);
  static constexpr std::array<std::string_view, 7> sum_names = {"H", "K", "L", "H+K", "H+L", "K+L", "H+K+L"};
  for (std::size_t g = 1; g <= 14; ++g) {
    const std::string name = padded(sum_names[(g - 1) / 2], 8);
    const Group& x = sums[g];
    write(lu, "(' ',3A4,f10.3,2F10.5,i10)", name.substr(0, 4), name.substr(4, 4), g % 2 == 1 ? "even" : "odd ",
          x.avfo(), x.r(), x.avwd(), x.n);
  }

  // Limits of the Fo groups (equal numbers of reflections) and of the
  // sin(theta)/lambda shells (equal volumes of reciprocal space).
  std::sort(ifo.begin(), ifo.end());
  std::array<float, 11> flim{};
  const long step = n2 / 10;
  for (long k = 0; k <= 9; ++k) flim[std::size_t(k)] = 0.1f * float(ifo[std::size_t(k * step)]);
  flim[10] = 0.1f * float(ifo.back());
  const double third = double(0.333333f);
  const double v = smax * smax * smax;
  std::array<double, 11> slim{};
  for (int k = 1; k <= 9; ++k) slim[std::size_t(k)] = std::pow(double(k) * v / 10.0, third);
  slim[10] = std::pow(v + double(0.001f), third);

  // Pass 3: the Fo and sin(theta)/lambda groups.
  std::array<Group, 11> byfo{}, bys{};
  for (const FcoRecord& x : refl) {
    if (!selected(x, selection)) continue;
    const Residual q = residual(x, st, s);
    std::size_t gf = 10, gs = 10;
    for (std::size_t k = 1; k <= 10; ++k) {
      if (q.fo <= double(flim[k])) {
        gf = k;
        break;
      }
    }
    for (std::size_t k = 1; k <= 10; ++k) {
      if (x.stl < slim[k]) {
        gs = k;
        break;
      }
    }
    byfo[gf].add(q.fo, q.df, q.r * q.r);
    bys[gs].add(q.fo, q.df, q.r * q.r);
  }

  write(lu, "(//' Analysis as a function of Fobs'//10x,'Range',16x,'av Fo',13x,'R',9x,'av w D sq       N '/)");
  for (std::size_t k = 1; k <= 10; ++k) {
    const Group& g = byfo[k];
    write(lu, "(1x,f10.1,'   -',f7.1,f15.3,f15.3,F15.4,i10)", flim[k - 1], flim[k], g.avfo(), g.r(), g.avwd(), g.n);
  }
  write(lu,
        "(//' Analysis as a function of sin(theta)/lambda'//13x,'s/l up to        av Fo',13x,'R',9x,"
        "'av w D sq       N '/)");
  for (std::size_t k = 1; k <= 10; ++k) {
    const Group& g = bys[k];
    write(lu, "(11x,f10.4,f15.3,f15.3,F15.4,i10)", slim[k], g.avfo(), g.r(), g.avwd(), g.n);
  }
  write(lu, "(17x,a4,f15.3,30x,i10//)", "All ", sums[0].avfo(), sums[0].n);
  if (selection == 2) write(lu, "(' VQWGTS completed.')");
}

int vqwgts() {
  common().verbose = 1;
  vqstartup();
  vqverbosity(common().verbose);
  editmas();
  // The model's files: vqwgts [compound-id [model-id]].
  std::string cid, mid;
  getcmid(cid, mid);
  const WgtsFiles files = WgtsFiles::of(cid, mid);

  // The message names the file and the reason (a directory of its name).
  if (const int rc = units().open(wgts_listing_unit, files.listing, listing_file()); rc != 0)
    prexit(" Failure opening list file " + files.listing + ": " + std::strerror(rc));
  {
    OpenOptions opt;
    opt.status = Status::old;
    if (const int rc = units().open(wgts_fco_unit, files.fco, opt); rc != 0)
      prexit(" Failure opening FCO file " + files.fco + ": " + std::strerror(rc));
    units().close(wgts_fco_unit);
  }
  std::vector<FcoRecord> refl = rdfco(files.fco);
  {
    WeightingSetup st;
    st.files = files;
    rdvq(st);
    const long used = long(std::count_if(refl.begin(), refl.end(), [](const FcoRecord& x) { return x.code == 0; }));
    if (const std::string why = foreign_cif(st, used); !why.empty()) prexit(why);
    assign_scales(wgts_listing_unit, refl, st);
  }
  wgtab(wgts_listing_unit, 1, refl, files);
  wgtab(wgts_listing_unit, 2, refl, files);
  return 0;
}

}  // namespace vq::companions
