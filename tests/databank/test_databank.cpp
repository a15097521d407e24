// Checks of the shipped scattering-factor databank data/vq.bnk_RHF_CR against closed forms
// and published tables. The bank is read here by a small parser of its own that follows the
// bank's layout (element line, SPH line, SZ line, orbital line with '=' continuation,
// function triples); the programs' reader is not used.
//
// Independent references: the hydrogen atom's exact form factor; the electron count;
// the Waasmaier-Kirfel form factors (Acta Cryst. A51, 416 (1995)) and three published
// f', f'' tables, written once from cctbx and xraylib by tools/databank/make_reference.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBohr = 0.529177249;  // Angstrom, the value the programs convert exponents with
constexpr std::size_t kLineMax = 120;  // characters of a bank line that count
constexpr int kMaxFunctions = 11;      // Slater functions per orbital this bank keeps to
constexpr int kLastZ = 96;             // the bank holds H to Cm

const std::array<std::string, 18> kOrbitals = {"1S", "2S", "3S", "4S", "2P", "3P",
                                               "4P", "3D", "4D", "4F", "5S", "5P",
                                               "6S", "6P", "5D", "7S", "6D", "5F"};

struct Sto {
  double coef;
  double zeta;  // 1/bohr
  int n;
};

struct Orbital {
  int occ = 0;  // negative: valence
  std::vector<Sto> functions;
  std::string label;
};

// The atom's density (filled once per entry) as a sum over distinct products of Slater functions: the orbitals of
// a block share most functions, so this is far shorter than the orbital-by-orbital sum.
struct ProductTerm {
  int m;         // n_i + n_j
  double a;      // zeta_i + zeta_j
  double weight; // occupation x coefficients x normalisations, summed
};

struct Entry {
  std::string symbol;
  int line = 0;  // line number of the element line
  std::array<double, 10> head{};
  std::array<double, 13> sph{};
  std::vector<double> sz;
  std::vector<Orbital> orbitals;  // the 18 orbitals in bank order
  std::vector<ProductTerm> density;
  int z() const { return static_cast<int>(head[0]); }
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Free-form numbers: separated by blanks or commas.
std::vector<std::string> tokens(const std::string& text) {
  std::string t = text;
  std::replace(t.begin(), t.end(), ',', ' ');
  std::istringstream in(t);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

double number(const std::string& tok, const std::string& where) {
  std::size_t used = 0;
  double v = 0.0;
  try {
    v = std::stod(tok, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != tok.size()) throw std::runtime_error(where + ": not a number: '" + tok + "'");
  return v;
}

std::vector<double> numbers(const std::string& text, std::size_t count, const std::string& where) {
  auto t = tokens(text);
  if (t.size() < count)
    throw std::runtime_error(where + ": " + std::to_string(count) + " numbers expected, found " +
                             std::to_string(t.size()));
  std::vector<double> v;
  for (std::size_t i = 0; i < count; ++i) v.push_back(number(t[i], where));
  return v;
}

std::vector<ProductTerm> density_terms(const Entry& e);

class Bank {
 public:
  explicit Bank(const std::string& path) : path_(path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    for (std::string ln; std::getline(in, ln);) raw_.push_back(ln);
    for (std::size_t i = 0; i < raw_.size(); ++i) {
      const std::string& ln = raw_[i];
      if (ln.find('!') == std::string::npos && ln.find(':') != std::string::npos) {
        entries_.push_back(read_entry(i));
        entries_.back().density = density_terms(entries_.back());
      }
    }
  }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& lines() const { return raw_; }
  const Entry& get(const std::string& symbol) const {
    for (const auto& e : entries_)
      if (e.symbol == symbol) return e;
    throw std::runtime_error("no entry " + symbol + " in " + path_);
  }

 private:
  std::string where(std::size_t i) const { return path_ + " line " + std::to_string(i + 1); }
  std::string line(std::size_t i) const {
    if (i >= raw_.size()) throw std::runtime_error(path_ + ": entry runs past the end of the file");
    return raw_[i].substr(0, std::min(raw_[i].size(), kLineMax));
  }
  // A line holding '=' is continued by the next one, spliced in at the '='.
  std::string continued(std::size_t& i, bool& was_continued) const {
    std::string s = line(i);
    auto eq = s.find('=');
    was_continued = eq != std::string::npos;
    if (was_continued) s = s.substr(0, eq) + line(++i);
    return upper(s);
  }

  Entry read_entry(std::size_t i) const {
    Entry e;
    e.line = static_cast<int>(i + 1);
    std::string head = line(i);
    if (head.size() < 5 || head[4] != ':') throw std::runtime_error(where(i) + ": ':' not in column 5");
    e.symbol = head.substr(0, 4);
    e.symbol.erase(e.symbol.find_last_not_of(' ') + 1);
    auto h = numbers(head.substr(5), 10, where(i));
    std::copy(h.begin(), h.end(), e.head.begin());

    std::string sph = upper(line(++i));
    auto p = sph.find("SPH");
    if (p == std::string::npos) throw std::runtime_error(where(i) + ": no SPH");
    auto c = numbers(sph.substr(p + 3), 13, where(i));
    std::copy(c.begin(), c.end(), e.sph.begin());

    bool cont = false;
    std::string sz = continued(++i, cont);
    p = sz.find("SZ");
    if (p == std::string::npos) throw std::runtime_error(where(i) + ": no SZ");
    e.sz = numbers(sz.substr(p + 2), cont ? 18 : 12, where(i));

    std::string orb = continued(++i, cont);
    for (const auto& label : kOrbitals) {
      Orbital o;
      o.label = label;
      auto q = orb.find(label);
      if (q != std::string::npos) {
        auto v = numbers(orb.substr(q + 2), 2, where(i) + " orbital " + label);
        o.occ = static_cast<int>(v[0]);
        o.functions.resize(static_cast<std::size_t>(v[1]));
      }
      e.orbitals.push_back(o);
    }
    for (auto& o : e.orbitals) {
      std::vector<std::string> t;
      while (t.size() < 3 * o.functions.size()) {
        auto more = tokens(line(++i));
        t.insert(t.end(), more.begin(), more.end());
      }
      for (std::size_t j = 0; j < o.functions.size(); ++j) {
        o.functions[j].coef = number(t[3 * j], where(i));
        o.functions[j].zeta = number(t[3 * j + 1], where(i));
        o.functions[j].n = static_cast<int>(number(t[3 * j + 2], where(i)));
      }
    }
    return e;
  }

  std::string path_;
  std::vector<std::string> raw_;
  std::vector<Entry> entries_;
};

const Bank& bank() {
  static const Bank b(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR");
  return b;
}

double factorial(int n) { return std::tgamma(n + 1.0); }

// Normalisation of r^(n-1) exp(-zeta r): (2 zeta)^(n+1/2) / sqrt((2n)!).
double sto_norm(int n, double zeta) { return std::pow(2.0 * zeta, n + 0.5) / std::sqrt(factorial(2 * n)); }

// Closed form of int_0^inf r^(m-2) exp(-a r) j0(K r) r^2 dr = (m-1)! sin(m t) / (K rho^m),
// rho = sqrt(a^2 + K^2), t = atan(K / a); m! / a^(m+1) at K = 0.
double j0_integral(int m, double a, double k) {
  if (k == 0.0) return factorial(m) / std::pow(a, m + 1);
  double rho = std::hypot(a, k);
  return factorial(m - 1) * std::sin(m * std::atan2(k, a)) / (k * std::pow(rho, m));
}

// <j0> of one orbital's density at s = sin(theta)/lambda (1/Angstrom).
double orbital_f(const Orbital& o, double s) {
  double k = 4.0 * kPi * s * kBohr;
  double f = 0.0;
  for (const auto& a : o.functions)
    for (const auto& b : o.functions)
      f += a.coef * b.coef * sto_norm(a.n, a.zeta) * sto_norm(b.n, b.zeta) *
           j0_integral(a.n + b.n, a.zeta + b.zeta, k);
  return f;
}

std::vector<ProductTerm> density_terms(const Entry& e) {
  std::map<std::pair<int, double>, double> terms;
  for (const auto& o : e.orbitals)
    for (const auto& p : o.functions)
      for (const auto& q : o.functions)
        terms[{p.n + q.n, p.zeta + q.zeta}] += std::abs(o.occ) * p.coef * q.coef *
                                               sto_norm(p.n, p.zeta) * sto_norm(q.n, q.zeta);
  std::vector<ProductTerm> out;
  for (const auto& [key, w] : terms) out.push_back({key.first, key.second, w});
  return out;
}

double atom_f(const Entry& e, double s) {
  double k = 4.0 * kPi * s * kBohr;
  double f = 0.0;
  for (const auto& t : e.density) f += t.weight * j0_integral(t.m, t.a, k);
  return f;
}

double sph_f(const Entry& e, double s) {
  double f = e.sph[12];
  for (int k = 0; k < 6; ++k) f += e.sph[2 * k] * std::exp(-e.sph[2 * k + 1] * s * s);
  return f;
}

TEST(Databank, HoldsHydrogenToCuriumInOrderWithinTheLineAndFunctionLimits) {
  const auto& entries = bank().entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kLastZ));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(e.symbol);
    EXPECT_EQ(e.z(), static_cast<int>(i + 1));
    ASSERT_FALSE(e.symbol.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(e.symbol[0])));
    if (e.symbol.size() > 1) {
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(e.symbol[1])));
    }
    for (const auto& o : e.orbitals) {
      EXPECT_LE(o.functions.size(), static_cast<std::size_t>(kMaxFunctions)) << o.label;
    }
  }
  for (std::size_t i = 0; i < bank().lines().size(); ++i) {
    EXPECT_LE(bank().lines()[i].size(), kLineMax) << "line " << i + 1;
  }
}

// The readers take the first line without '!' that holds ':' and the symbol padded with
// blanks to four characters anywhere in it: that must be the element's own line (C must
// not find Cl or Ca, S not Cs).
TEST(Databank, EverySymbolSearchFindsItsOwnElementLine) {
  const auto& lines = bank().lines();
  for (const auto& e : bank().entries()) {
    std::string key = e.symbol;
    key.resize(4, ' ');
    int found = 0;
    for (std::size_t i = 0; i < lines.size() && found == 0; ++i) {
      std::string ln = lines[i].substr(0, std::min(lines[i].size(), kLineMax));
      if (ln.find('!') == std::string::npos && ln.find(':') != std::string::npos &&
          ln.find(key) != std::string::npos)
        found = static_cast<int>(i + 1);
    }
    EXPECT_EQ(found, e.line) << e.symbol;
  }
}

// The hydrogen 1s density gives f(s) = 16 / (4 + (4 pi s a0)^2)^2 exactly.
TEST(Databank, HydrogenGivesTheExactFormFactor) {
  const auto& h = bank().get("H");
  for (double s = 0.0; s <= 2.0001; s += 0.05) {
    double k = 4.0 * kPi * s * kBohr;
    double exact = 16.0 / std::pow(4.0 + k * k, 2);
    EXPECT_NEAR(atom_f(h, s), exact, 1e-7) << "s = " << s;
    EXPECT_NEAR(sph_f(h, s), exact, 5e-4) << "s = " << s;
  }
}

// f(0) is the number of electrons: every orbital is normalised and the occupations add to Z.
TEST(Databank, ScatteringAtZeroAngleCountsTheElectrons) {
  for (const auto& e : bank().entries()) {
    SCOPED_TRACE(e.symbol);
    int electrons = 0;
    for (const auto& o : e.orbitals) {
      electrons += std::abs(o.occ);
      if (!o.functions.empty()) {
        EXPECT_NEAR(orbital_f(o, 0.0), 1.0, 2e-6) << o.label;
      }
      EXPECT_EQ(o.occ != 0, !o.functions.empty()) << o.label;
    }
    EXPECT_EQ(electrons, e.z());
    EXPECT_NEAR(atom_f(e, 0.0), e.z(), 1e-4);
    EXPECT_NEAR(sph_f(e, 0.0), e.z(), 0.015);
  }
}

// The analytic SPH factor is a fit to the orbitals' own scattering factor on 0 <= s <= 2.
TEST(Databank, AnalyticFactorFollowsTheOrbitals) {
  for (const auto& e : bank().entries()) {
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) {
      double s = 0.01 * i;
      worst = std::max(worst, std::abs(sph_f(e, s) - atom_f(e, s)));
    }
    EXPECT_LT(worst, 0.015) << e.symbol;
  }
}

// A form-factor reference: per line Z, symbol and f at s = 0, 0.05, ..., 1.5.
std::map<int, std::vector<double>> read_reference(const std::string& name) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/databank/" + name);
  std::map<int, std::vector<double>> table;
  for (std::string ln; std::getline(in, ln);) {
    if (ln.empty() || ln[0] == '#') continue;
    auto t = tokens(ln);
    std::vector<double> v;
    for (std::size_t i = 2; i < t.size(); ++i) v.push_back(number(t[i], name));
    table[static_cast<int>(number(t[0], name))] = v;
  }
  return table;
}

// Agreement with the Waasmaier-Kirfel fits to the International Tables form factors.
// Those come from relativistic (Dirac-Fock) wavefunctions, the bank's from non-relativistic
// ones: the contracted relativistic core scatters more at high angles, by 0.05 e at Fe,
// 0.3 e at Xe and 1.0 e at Cm, growing about as Z^2. Below 0.05 e the two also differ by
// how open shells are averaged (N: 0.04 e at s = 0.2). The bound allows exactly that much;
// wrong units, normalisation or occupations give errors of electrons at low angles.
// Hydrogen is left out: the tables' H is the bonded hydrogen of Stewart, Davidson and
// Simpson (1965); the free atom is checked against its closed form above.
double relativistic_allowance(int z) { return 0.05 + 1.2e-4 * z * z; }

TEST(Databank, AgreesWithWaasmaierKirfelFormFactors) {
  auto wk = read_reference("reference_wk1995.txt");
  ASSERT_EQ(wk.size(), static_cast<std::size_t>(kLastZ));
  for (const auto& e : bank().entries()) {
    if (e.z() == 1) continue;
    const auto& ref = wk.at(e.z());
    ASSERT_EQ(ref.size(), 31u);
    double worst = 0.0, at = 0.0;
    for (int i = 0; i < 31; ++i) {
      double d = std::abs(atom_f(e, 0.05 * i) - ref[i]);
      if (d > worst) worst = d, at = 0.05 * i;
    }
    EXPECT_LT(worst, relativistic_allowance(e.z())) << e.symbol << " differs by " << worst << " at s = " << at;
  }
}

// Agreement with the non-relativistic Hartree-Fock form factors of Hubbell et al.,
// J. Phys. Chem. Ref. Data 4, 471 (1975), as xraylib carries them. Above s = 0.5 the core
// dominates and the two agree within 0.04 e for every element; below, the valence shells
// of open-shell atoms were averaged differently (Cr, Mo: 0.07 e at s = 0.1-0.15). Tb is left
// out: it differs by 0.35 e at s = 0.2, in the valence region only, which points to another
// configuration in the older table.
TEST(Databank, AgreesWithNonRelativisticHartreeFockFormFactors) {
  auto hf = read_reference("reference_hubbell1975.txt");
  ASSERT_EQ(hf.size(), static_cast<std::size_t>(kLastZ));
  for (const auto& e : bank().entries()) {
    if (e.symbol == "Tb") continue;
    const auto& ref = hf.at(e.z());
    ASSERT_EQ(ref.size(), 31u);
    for (int i = 0; i < 31; ++i) {
      double s = 0.05 * i;
      EXPECT_NEAR(atom_f(e, s), ref[i], s < 0.5 ? 0.08 : 0.04) << e.symbol << " s = " << s;
    }
  }
}

// f', f'' of the bank against xraylib, within the spread of three published tables.
TEST(Databank, DispersionTermsAgreeWithPublishedTables) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/databank/reference_dispersion.txt");
  int rows = 0;
  for (std::string ln; std::getline(in, ln);) {
    if (ln.empty() || ln[0] == '#') continue;
    auto t = tokens(ln);
    ASSERT_EQ(t.size(), 8u);
    const auto& e = bank().get(t[0]);
    int col = t[1] == "Mo" ? 2 : 4;  // head[2..3]: Mo K-alpha, head[4..5]: Cu K-alpha
    for (int part = 0; part < 2; ++part) {
      double sasaki = number(t[2 + part], ln), henke = number(t[4 + part], ln);
      double xraylib = number(t[6 + part], ln);
      double spread = std::max({sasaki, henke, xraylib}) - std::min({sasaki, henke, xraylib});
      EXPECT_LE(std::abs(e.head[col + part] - xraylib), spread + 1e-4)
          << ln << (part == 0 ? " f'" : " f''");
    }
    ++rows;
  }
  EXPECT_EQ(rows, 6);
}

// Neutron lengths (fm), bonding radii and van der Waals radii (0.01 A) against the
// published values: V. F. Sears, Neutron News 3, 29 (1992); B. Cordero et al., Dalton
// Trans. 2832 (2008); A. Bondi, J. Phys. Chem. 68, 441 (1964).
TEST(Databank, NeutronLengthsAndRadiiArePublishedValues) {
  struct Row {
    const char* symbol;
    double b_fm;
    int radius;
    int vdw;
  };
  const Row rows[] = {{"H", -3.739, 31, 120}, {"C", 6.646, 76, 170},   {"N", 9.36, 71, 155},
                      {"O", 5.803, 66, 152},  {"F", 5.654, 57, 147},   {"Cl", 9.577, 102, 175},
                      {"S", 2.847, 105, 180}, {"Cu", 7.718, 132, 140}, {"Fe", 9.45, 132, 126},
                      {"Np", 10.55, 190, 171}, {"Pu", 8.1, 187, 167}};  // 237Np, 242Pu
  for (const auto& r : rows) {
    const auto& e = bank().get(r.symbol);
    EXPECT_NEAR(e.head[6], r.b_fm, 1e-3) << r.symbol;
    EXPECT_EQ(static_cast<int>(e.head[8]), r.radius) << r.symbol;
    EXPECT_EQ(static_cast<int>(e.head[9]), r.vdw) << r.symbol;
  }
}

// Valence orbitals (negative occupations): ns, np of the period, (n-1)d of the d block,
// (n-2)f and (n-1)d of the f block.
TEST(Databank, ValenceOrbitalsFollowTheStatedRule) {
  struct Row {
    const char* symbol;
    std::vector<std::string> valence;
  };
  const Row rows[] = {{"H", {"1S"}},        {"C", {"2S", "2P"}},       {"Ne", {"2S", "2P"}},
                      {"K", {"4S"}},        {"Fe", {"4S", "3D"}},      {"Zn", {"4S", "3D"}},
                      {"Ga", {"4S", "4P"}}, {"Pd", {"4D"}},            {"Sn", {"5S", "5P"}},
                      {"Ce", {"6S", "4F", "5D"}}, {"Lu", {"6S", "5D"}}, {"U", {"7S", "5F", "6D"}}};
  for (const auto& r : rows) {
    const auto& e = bank().get(r.symbol);
    std::vector<std::string> got;
    for (const auto& o : e.orbitals)
      if (o.occ < 0) got.push_back(o.label);
    auto want = r.valence;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << r.symbol;
  }
}

// The density programs let an orbital reuse the functions of the orbital before it in bank
// order when the first exponents agree within 1e-4: the two lists must then be the same.
TEST(Databank, NeighbouringOrbitalsShareFunctionsOnlyWhenTheListsAgree) {
  for (const auto& e : bank().entries()) {
    for (std::size_t k = 1; k < e.orbitals.size(); ++k) {
      const auto& a = e.orbitals[k - 1];
      const auto& b = e.orbitals[k];
      if (a.functions.empty() || b.functions.empty()) continue;
      if (std::abs(a.functions[0].zeta - b.functions[0].zeta) >= 1e-4) continue;
      ASSERT_EQ(a.functions.size(), b.functions.size()) << e.symbol << " " << b.label;
      for (std::size_t j = 0; j < a.functions.size(); ++j) {
        EXPECT_EQ(a.functions[j].zeta, b.functions[j].zeta) << e.symbol << " " << b.label;
        EXPECT_EQ(a.functions[j].n, b.functions[j].n) << e.symbol << " " << b.label;
      }
    }
  }
}

// The single-zeta exponent of an orbital reproduces its mean radius: (2n+1)/(2 zeta) = <r>.
TEST(Databank, SingleZetaExponentsReproduceTheMeanRadius) {
  for (const auto& e : bank().entries()) {
    for (std::size_t k = 0; k < e.orbitals.size(); ++k) {
      const auto& o = e.orbitals[k];
      double sz = k < e.sz.size() ? e.sz[k] : 0.0;
      if (o.functions.empty()) {
        EXPECT_EQ(sz, 0.0) << e.symbol << " " << o.label;
        continue;
      }
      double mean_r = 0.0;
      for (const auto& a : o.functions)
        for (const auto& b : o.functions)
          mean_r += a.coef * b.coef * sto_norm(a.n, a.zeta) * sto_norm(b.n, b.zeta) *
                    factorial(a.n + b.n + 1) / std::pow(a.zeta + b.zeta, a.n + b.n + 2);
      int n = o.label[0] - '0';
      EXPECT_NEAR(sz, (2 * n + 1) / (2.0 * mean_r), 1e-4 * sz + 1e-4) << e.symbol << " " << o.label;
    }
  }
}

}  // namespace
