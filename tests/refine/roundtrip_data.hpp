// Simulated data for whole-program refinement tests and readers of what a
// refinement run leaves behind.
//
// The data come from the refinement's own structure-factor pass: the true
// model of tests/fixtures/refine/roundtrip read by the input stage gives F^2
// of every index of vq_hkl.idx at full precision, and write_hkl turns those
// into vq.hkl with sigma = 0.02 F^2 + 0.1, optionally with seeded Gaussian
// noise. The readers
// take the parameter file (vq.inp, vq.res), parameters.dat and the variable
// listing of the final refinement cycle in vq_fit.out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/units.hpp"
#include "refine/cal.hpp"
#include "refine/cellmetric.hpp"
#include "refine/localaxes.hpp"
#include "refine/lsinp.hpp"
#include "refine/modules.hpp"
#include "refine/prlim.hpp"
#include "refine/vqfit.hpp"
#include "run_program.hpp"

namespace vqtest {

inline std::string read_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  return v;
}

inline std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> v;
  std::istringstream in(line);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

// Replaces the first occurrence of from in the file; the test fails when
// there is none.
inline void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = read_text(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  text.replace(at, from.size(), to);
  write_text(file, text);
}

// The five-character labels of the 60 per-atom parameter slots.
inline const std::array<std::string, 60>& slot_labels() {
  static const std::array<std::string, 60> l = {
      "X",     "Y",     "Z",     "U11",   "U22",   "U33",   "U12",   "U13",   "U23",   "C111",  "C222",  "C333",
      "C112",  "C122",  "C113",  "C133",  "C223",  "C233",  "C123",  "D1111", "D2222", "D3333", "D1112", "D1222",
      "D1113", "D1333", "D2223", "D2333", "D1122", "D1133", "D2233", "D1123", "D1223", "D1233", "M1",    "M2",
      "D1+",   "D1-",   "D0",    "Q0",    "Q1+",   "Q1-",   "Q2+",   "Q2-",   "O0",    "O1+",   "O1-",   "O2+",
      "O2-",   "O3+",   "O3-",   "H0",    "H1+",   "H1-",   "H2+",   "H2-",   "H3+",   "H3-",   "H4+",   "H4-"};
  return l;
}
inline const std::array<std::string, 6>& kappa_labels() {
  static const std::array<std::string, 6> l = {"KS", "K0", "K1", "K2", "K3", "K4"};
  return l;
}

// A parameter file as the common layout holds it. Values are keyed
// "owner/label": the atom label and its slot label (also "O1/OCC"), the
// kappa set number and KS ... K4 ("1/KS"), "1/SCALE" for the scale factors.
struct ParFile {
  std::array<int, 14> usage{};
  std::vector<double> rvalues;  // r10 r20 r1 r2 r1w r2w errwt sig
  std::vector<std::string> atoms;
  std::vector<std::array<int, 11>> ints;
  std::vector<std::string> atom_lines;  // the atom records as written
  std::map<std::string, double> v;
  std::vector<std::string> keys;  // in file order
  void set(const std::string& k, double x) {
    if (!v.count(k)) keys.push_back(k);
    v[k] = x;
  }
  int jtf(std::size_t atom) const { return ints[atom][5]; }
};

inline double number(const std::string& w, const std::string& where) {
  char* end = nullptr;
  const double x = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0') throw std::runtime_error("not a number '" + w + "' in " + where);
  return x;
}

// Reads a parameter file written in the common layout (vq.inp or vq.res).
inline ParFile read_parfile(const std::string& name) {
  ParFile p;
  const auto lines = lines_of(read_text(name));
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("USAGE", 0) != 0) ++i;
  if (i + 2 >= lines.size()) throw std::runtime_error("no USAGE line in " + name);
  {
    const auto w = words_of(lines[i]);
    if (w.size() != 15) throw std::runtime_error("USAGE line of " + name + ": " + lines[i]);
    for (std::size_t k = 0; k < 14; ++k) p.usage[k] = int(number(w[k + 1], name));
  }
  for (const auto& w : words_of(lines[i + 1])) p.rvalues.push_back(number(w, name));
  i += 3;  // the R-value and weight lines
  i += std::size_t(p.usage[13]);  // dummy atoms
  // Everything after the dummy atoms as one stream of words.
  std::vector<std::string> w;
  std::vector<std::size_t> line_of;
  for (std::size_t l = i; l < lines.size(); ++l)
    for (const auto& x : words_of(lines[l])) {
      w.push_back(x);
      line_of.push_back(l);
    }
  std::size_t at = 0;
  auto next = [&]() {
    if (at >= w.size()) throw std::runtime_error(name + " ends early");
    return number(w[at++], name);
  };
  const int lmax = p.usage[2];
  const int npp = lmax >= 0 ? lmax * (lmax + 2) + 2 : 1;
  for (int a = 0; a < p.usage[0]; ++a) {
    if (at >= w.size()) throw std::runtime_error(name + " ends early");
    const std::string label = w[at];
    p.atom_lines.push_back(lines[line_of[at]]);
    ++at;
    p.atoms.push_back(label);
    std::array<int, 11> in{};
    for (int& x : in) x = int(next());
    p.ints.push_back(in);
    for (int s = 0; s < 3; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    p.set(label + "/OCC", next());
    for (int s = 3; s < 9; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    if (in[5] > 2)
      for (int s = 9; s < 19; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    if (in[5] > 3)
      for (int s = 19; s < 34; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    for (int s = 34; s < 34 + npp; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
  }
  for (int k = 1; k <= p.usage[3]; ++k) {
    p.set(std::to_string(k) + "/TBL", next());
    for (const auto& l : kappa_labels()) p.set(std::to_string(k) + "/" + l, next());
  }
  for (int e = 1; e <= 7; ++e) p.set("EXT" + std::to_string(e), next());
  p.set("OVTHP", next());
  for (int q = 1; q <= p.usage[5]; ++q) p.set(std::to_string(q) + "/SCALE", next());
  return p;
}

// Reads parameters.dat (free format, full precision) with the atom labels
// and displacement orders of a parameter file of the same model.
inline ParFile read_parameters_dat(const std::string& name, const ParFile& like) {
  ParFile p;
  std::istringstream in(read_text(name));
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  std::size_t at = 0;
  auto next = [&]() {
    if (at >= w.size()) throw std::runtime_error(name + " ends early");
    return number(w[at++], name);
  };
  for (int& u : p.usage) u = int(next());
  p.atoms = like.atoms;
  p.ints = like.ints;
  const int lmax = p.usage[2];
  const int npp = lmax >= 0 ? lmax * (lmax + 2) + 2 : 1;
  for (std::size_t a = 0; a < p.atoms.size(); ++a) {
    const std::string& label = p.atoms[a];
    for (int s = 0; s < 3; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    p.set(label + "/OCC", next());
    for (int s = 3; s < 9; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    if (like.jtf(a) > 2)
      for (int s = 9; s < 19; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    if (like.jtf(a) > 3)
      for (int s = 19; s < 34; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
    for (int s = 34; s < 34 + npp; ++s) p.set(label + "/" + slot_labels()[std::size_t(s)], next());
  }
  for (int k = 1; k <= p.usage[3]; ++k)
    for (const auto& l : kappa_labels()) p.set(std::to_string(k) + "/" + l, next());
  for (int e = 1; e <= 7; ++e) p.set("EXT" + std::to_string(e), next());
  p.set("OVTHP", next());
  for (int q = 1; q <= p.usage[5]; ++q) p.set(std::to_string(q) + "/SCALE", next());
  return p;
}

// One refined parameter of the variable listing of the final refinement
// cycle: key as in ParFile, old, shift, new value, su, variable number.
struct ListedVariable {
  std::string key;
  double old = 0, shift = 0, now = 0, su = 0;
  int var = 0, se = 0;
};

// The refined parameters of the last "Variables after final cycle" table of
// a listing.
inline std::vector<ListedVariable> final_variables(const std::string& listing) {
  std::vector<ListedVariable> out;
  const std::size_t start = listing.rfind("Variables after final cycle");
  if (start == std::string::npos) return out;
  std::string owner;
  int kappa_set = 0, scale = 0;
  bool kappas = false;
  for (const auto& line : lines_of(listing.substr(start))) {
    if (line.find("Mean(Shift/su)") != std::string::npos) break;
    const std::size_t open = line.find("<<< ");
    if (open != std::string::npos) {
      owner = words_of(line.substr(open + 4))[0];
      continue;
    }
    if (line.rfind(" KAPPA SET", 0) == 0) {
      kappas = true;
      continue;
    }
    const auto w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == "KS") ++kappa_set;
    if (w[0] == "SCALE") ++scale;
    if (w[0] == "OVTHP" || w[0].rfind("EXT", 0) == 0 || w[0] == "RHOEX") kappas = false;
    const bool kappa_line = kappas && w[0].size() == 2 && w[0][0] == 'K';
    const std::size_t first = kappa_line ? 2 : 1;  // a kappa line names its set
    if (w.size() != first + 6) continue;
    const auto& sl = slot_labels();
    const bool parameter = kappa_line || w[0] == "SCALE" || w[0] == "OVTHP" || w[0].rfind("EXT", 0) == 0 ||
                           w[0] == "RHOEX" || std::find(sl.begin(), sl.end(), w[0]) != sl.end();
    if (!parameter) continue;
    ListedVariable v;
    if (kappa_line)
      v.key = std::to_string(kappa_set) + "/" + w[0];
    else if (w[0] == "SCALE")
      v.key = std::to_string(scale) + "/SCALE";
    else
      v.key = owner + "/" + w[0];
    v.old = number(w[first], line);
    v.shift = number(w[first + 1], line);
    v.now = number(w[first + 2], line);
    v.su = number(w[first + 3], line);
    v.var = int(number(w[first + 4], line));
    v.se = int(number(w[first + 5], line));
    out.push_back(v);
  }
  return out;
}

// The value after "name" on the last line of the text that holds it.
inline double last_value_after(const std::string& text, const std::string& name) {
  const std::size_t at = text.rfind(name);
  if (at == std::string::npos) return NAN;
  std::istringstream in(text.substr(at + name.size()));
  double x = NAN;
  in >> x;
  return x;
}

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Standard normal deviates from a seeded 64-bit Mersenne twister (whose
// sequence the standard fixes) by the Box-Muller transform, so that the
// noise is the same with every library.
class Gauss {
public:
  explicit Gauss(std::uint64_t seed) : g_(seed) {}
  double operator()() {
    if (have_) {
      have_ = false;
      return spare_;
    }
    double u1 = 0.0;
    while (u1 <= 0.0) u1 = double(g_() >> 11) * 0x1.0p-53;
    const double u2 = double(g_() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * M_PI * u2);
    have_ = true;
    return r * std::cos(2.0 * M_PI * u2);
  }

private:
  std::mt19937_64 g_;
  bool have_ = false;
  double spare_ = 0.0;
};

struct Reflection {
  int h, k, l;
  double f2;
};

// The calculated F^2 of vq.fco.
inline std::vector<Reflection> read_fco(const std::string& name) {
  std::vector<Reflection> r;
  const std::string text = read_text(name);
  const std::size_t loop = text.find("_refln_VQ_refine_code");
  if (loop == std::string::npos) return r;
  for (const auto& line : lines_of(text.substr(loop))) {
    const auto w = words_of(line);
    if (w.size() != 8) continue;
    r.push_back({std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2]), number(w[3], line)});
  }
  return r;
}

// vq.hkl of F^2 on the scale k: F^2 = k^2 Fc^2 (+ noise) with sigma =
// 0.02 F^2 + 0.1 of the noise-free value; seed 0 means no noise.
inline void write_hkl(const std::string& name, const std::string& cid, const std::vector<Reflection>& refl,
                      std::uint64_t seed, double k = 1.0) {
  Gauss gauss(seed);
  std::string text = cid + "     F^2     NDAT    6\n";
  char buf[160];
  for (const auto& r : refl) {
    const double f2 = k * k * r.f2;
    const double sigma = 0.02 * f2 + 0.1;
    const double obs = seed != 0 ? f2 + sigma * gauss() : f2;
    std::snprintf(buf, sizeof buf, "%5d%5d%5d%3d %.10f %.10f\n", r.h, r.k, r.l, 1, obs, sigma);
    text += buf;
  }
  write_text(name, text);
}

inline const std::string& vqfit_program() {
  static const std::string p = std::string(VQ_BIN_DIR) + "/vqfit";
  return p;
}

inline std::filesystem::path roundtrip_fixture() {
  return std::filesystem::path(VQ_FIXTURES_DIR) / "refine" / "roundtrip";
}

// F^2 of the model in vq.mas and vq.inp of the current directory for the
// given indices, at full precision: the structure-factor pass without
// derivatives (as the program's final pass runs it) after the input stage
// and the model preliminaries. The listing goes to vq_gen_fit.out.
inline std::vector<Reflection> structure_factors(const std::string& cid, std::vector<Reflection> refl) {
  using namespace vq::refine;
  reset_program_records();
  auto m = std::make_unique<Model>();
  m->setdefaults();
  vq::common().verbose = -1;
  vq::editmas();
  size_and_create(*m);
  vq::common().verbose = -1;
  m->ch3.cid = cid;
  int unit = m->nparame.nout;
  std::string name = "vq_gen_fit.out";
  if (vq::ofile(unit, cid, "", "", "", 0, name, "UNKNOWN") != 0) throw std::runtime_error("cannot open " + name);
  lsinp(*m);
  prlim(*m);
  setcoor(*m, 1);
  m->deriv_focd.allocatefocd(m->nparame.newnov, int(refl.size()));
  m->log.fcal = true;
  m->log.f2 = true;
  const Mat3 gs = reciprocal_metric(m->metric);
  int i = 0;
  for (auto& r : refl) {
    const std::array<int, 3> h{r.h, r.k, r.l};
    double q = 0.0;
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b) q += h[a] * gs[a][b] * h[b];
    m->refl.ihkl = h;
    m->refl.iq = 1;
    m->refl.sinthl = 0.5 * std::sqrt(q);
    m->refl.sinth2 = m->refl.sinthl * m->refl.sinthl;
    cal(*m, ++i, 0);
    r.f2 = m->refl.fcs2;
  }
  m->release();
  reset_program_records();
  vq::common().verbose = 0;
  return refl;
}

// Puts the round-trip model and its simulated data into the current
// directory: vq.mas, the true model as vq_true.inp, the starting model as
// vq.inp and vq.hkl computed from the true model (seed 0: without noise).
inline void make_roundtrip_data(std::uint64_t seed) {
  namespace fs = std::filesystem;
  const fs::path fx = roundtrip_fixture();
  const auto copy = [&](const char* from, const char* to) {
    fs::copy_file(fx / from, to, fs::copy_options::overwrite_existing);
  };
  copy("vq.mas", "vq.mas");
  copy("vq_true.inp", "vq.inp");
  std::vector<Reflection> idx;
  {
    std::istringstream in(read_text((fx / "vq_hkl.idx").string()));
    int h, k, l;
    while (in >> h >> k >> l) idx.push_back({h, k, l, 0.0});
  }
  ASSERT_GT(idx.size(), 1000u);
  write_hkl("vq.hkl", "RTRIP", idx, 0);  // read by the size pre-pass
  std::vector<Reflection> fc;
  try {
    fc = structure_factors("RTRIP", idx);
  } catch (const vq::Stop& s) {
    FAIL() << "the input stage stopped with status " << s.status << " (is VQ_DATADIR set?)";
  } catch (const vq::Error& e) {
    FAIL() << e.what();
  }
  ASSERT_EQ(fc.size(), idx.size());
  write_hkl("vq.hkl", "RTRIP", fc, seed);
  copy("vq_true.inp", "vq_true.inp");
  copy("vq.inp", "vq.inp");
  fs::remove("vq_gen_fit.out");
}

}  // namespace vqtest
