// vqwgts: the weighting analysis of a refinement.
//
// Each reflection gets the weight on F that the refinement's weighting
// scheme gives it; S, the e.s.d. of an observation of unit weight, scales
// the residuals r = |Fo - Fc| / (S sig), and the average of r^2 is listed by
// index value, index parity, size of Fo and sin(theta)/lambda.  With a
// well-chosen scheme it is near 1 in every group.
#include "companions/weights.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <optional>
#include <sstream>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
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

// One reflection of the analysis.
struct Residual {
  double fo = 0.0, fc = 0.0, w = 0.0, sig = 0.0, df = 0.0, r = 0.0;
};

Residual residual(const FcoRecord& x, const WeightingSetup& st, double s) {
  Residual q;
  q.fo = std::sqrt(std::abs(x.fo2));
  q.fc = std::sqrt(std::max(x.fc2, 0.0));
  q.w = wght(st.mode, q.fo, q.fc, x.sig2, st.wt, x.stl, st.wave);
  q.sig = 1.0 / std::sqrt(q.w);
  q.df = std::abs(q.fo - q.fc);
  q.r = s > 0.0 ? q.df / (s * q.sig) : 0.0;
  return q;
}

bool selected(const FcoRecord& x, int selection) { return selection == 1 || x.code == 0; }

// Class of a residual: nearest integer of r plus 1, at most 6.
int discrepancy_class(double r) {
  if (!(r < 5.5)) return 6;
  return int(std::lround(r)) + 1;
}

bool odd(int i) { return i % 2 != 0; }

}  // namespace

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
    for (;;) {
      double h = 0, k = 0, l = 0;
      FcoRecord x;
      try {
        const ff::ListStatus st = in.read_some(h, k, l, x.fc2, x.fo2, x.sig2, x.stl, x.code);
        if (st.end && st.items > 0) {
          vqtextio(ff::format("(a,a,a,i0)", " Reading of VQ.FCO stops at a record cut short by the end of ", file,
                              ", line ", long(u.record_number(wgts_fco_unit))));
        }
        if (st.end) break;
      } catch (const Error& e) {
        vqtextio(std::string(" Reading of VQ.FCO stops at an unreadable record: ") + e.what());
        break;
      }
      if (!std::isfinite(x.fc2) || !std::isfinite(x.fo2) || !std::isfinite(x.sig2) || !std::isfinite(x.stl)) {
        vqtextio(ff::format("(a,a,a,i0)", " Reading of VQ.FCO stops at a value that is no finite number, ", file,
                            ", line ", long(u.record_number(wgts_fco_unit))));
        break;
      }
      if (!(std::abs(h) < 1e6 && std::abs(k) < 1e6 && std::abs(l) < 1e6)) {
        vqtextio(ff::format("(a,i0)", " Reading of VQ.FCO stops at an index out of range, line ",
                            long(u.record_number(wgts_fco_unit))));
        break;
      }
      x.hkl = {int(std::lround(h)), int(std::lround(k)), int(std::lround(l))};
      refl.push_back(x);
    }
  }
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
  if (fs::exists("vq.res")) {
    file = "vq.res";
  } else if (fs::exists("vq.inp")) {
    file = "vq.inp";
  } else {
    prexit(" No parameter file found");
  }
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
  iformt(line, start[std::size_t(word - 1)], len[std::size_t(word - 1)], st.npar, err);
  if (err != 0 || st.npar < 0) prexit(par_error);
  u.close(wgts_parameter_unit);
}

double wght(int mode, double fo, double fc, double sig2, const std::array<double, 6>& wt, double stl, double wave) {
  const double a = wt[0], b = wt[1], c = wt[2], d = wt[3], e = wt[4], f = wt[5];
  double q = 1.0;
  if (c > 0.0) {
    q = std::exp(c * stl * stl);
  } else if (c < 0.0) {
    q = 1.0 - std::exp(c * stl * stl);
  }
  const double fo2 = fo * fo;
  const double p = f * fo2 + (1.0 - f) * fc * fc;
  const double t = (a * p) * (a * p) + sig2 * sig2 + b * p + d + e * stl * wave;
  const double w = std::abs(t) > 0.0 ? q / t : 1.0;  // the weight on F^2
  double result = 0.0;
  if (mode == 2) {
    result = 4.0 * fo2 * w;
  } else {
    // The weight on F, 1/sigma(F)^2, with sigma(F) = sqrt(Fo^2 + sigma(F^2)) - Fo
    // and sigma(F^2) = 1/sqrt(w): 1/sigma(F) = Fo sqrt(w) + sqrt(Fo^2 w + sqrt(w)).
    const double sw = std::sqrt(std::abs(w));
    const double isf = fo * sw + std::sqrt(std::abs(fo2 * w + sw));
    result = isf * isf;
  }
  if (result == 0.0) result = double(0.01f);
  return result;
}

void wgtab(int lu, int selection, const std::vector<FcoRecord>& refl) {
  WeightingSetup st;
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
    swd2 += q.df * q.df * q.w;
  }
  const int p = st.npar;
  double s = 1.0;
  if (n > p) {
    s = std::sqrt(swd2 / double(n - p));
    write(lu, "(6x,i5,' observations',/6x,i5,' parameters',/7x,' E.s.d. of observation of unit weight (S) =',f9.2)",
          n, p, s);
  } else {
    write(lu, "(6x,i5,' observations',/6x,i5,' parameters')", n, p);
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
  for (std::size_t c = 0; c < 6; ++c) {
    cl.add(classes[c]);
    cl.add(100.0f * float(classes[c]) / float(n2));
    cl.add(class_limits[c]);
    cl.add(class_limits[c + 1]);
  }
  for (const auto& rec : ff::records("(6(1x,i5,5x,f7.2,2x,f4.1,' - ',f4.1/))", cl)) units().write_line(lu, rec);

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
      const std::string cell = ff::format(j == 0 ? "(2x,i5,2x,f8.3,2x,f6.3,1x,f7.2,2x,i5)" : "(i5,2x,f8.3,2x,f6.3,1x,f7.2,2x,i5)",
                                          row, g.avfo(), g.r(), g.avwd(), g.n);
      line.replace(column[j], cell.size(), cell);
    }
    units().write_line(lu, trimmed(line));
  }
  write(lu,
        "(/' For all',i6,' data,  av Fo =',f11.3,'  R =',f8.3,'  av w D sq =',f10.3/"
        "' Planes with indices greater than 24 are in the  24 group.')",
        sums[0].n, sums[0].avfo(), sums[0].r(), sums[0].avwd());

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

  OpenOptions listing;
  listing.replace = true;
  if (units().open(wgts_listing_unit, "vq_wgts.out", listing) != 0) prexit(" Failure opening list file ");
  {
    OpenOptions opt;
    opt.status = Status::old;
    if (units().open(wgts_fco_unit, "vq.fco", opt) != 0) prexit(" Failure opening FCO file ");
    units().close(wgts_fco_unit);
  }
  const std::vector<FcoRecord> refl = rdfco("vq.fco");
  wgtab(wgts_listing_unit, 1, refl);
  wgtab(wgts_listing_unit, 2, refl);
  return 0;
}

}  // namespace vq::companions
