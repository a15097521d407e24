// The point evaluator of vqwnum and the free atoms of the stockholder partition.
#include "wavefunction/promolecule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <sstream>

#include "common/defSZ.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/obank.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "wavefunction/section.hpp"
#include "wavefunction/vqwana.hpp"
#include "wavefunction/writers.hpp"

namespace vq::wave {

namespace {

constexpr double four_pi = 4.0 * std::numbers::pi;

// The normalising factor of r^(n-1) exp(-zeta r): (2 zeta)^(n+1/2) / sqrt((2n)!).
double slater_norm(int n, double zeta) {
  return std::pow(2.0 * zeta, n + 0.5) / std::sqrt(std::tgamma(2.0 * n + 1.0));
}

// The lines of the databank for one element, counted for messages.
class BankLines {
public:
  BankLines(int unit, int z) : unit_(unit), z_(z) {}
  std::optional<std::string> next() {
    auto l = units().read_line(unit_);
    if (l) ++line_;
    return l;
  }
  std::string need() {
    auto l = next();
    if (!l) fail("the file ends inside the entry");
    return *l;
  }
  // A record continued with '=': the next record replaces it from the '=' on.
  std::string continued() {
    std::string rec = need();
    const std::size_t eq = rec.find('=');
    if (eq != std::string::npos) rec = rec.substr(0, eq) + need();
    return upper_case(rec);
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw Error(ff::format("(a,a,i0,a,i0,a,a)", units().name(unit_), " line ", line_, ": element Z = ", z_,
                           " of the databank: ", why));
  }
  int unit() const { return unit_; }
  long line() const { return line_; }

private:
  int unit_;
  int z_;
  long line_ = 0;
};

}  // namespace

double BankAtom::density(double r) const {
  // The orbitals' radial values, one exponential per distinct function.
  std::array<double, n_orbitals> v{};
  for (std::size_t i = 0; i < n.size(); ++i) {
    double f = norm[i] * std::exp(-zeta[i] * r);
    for (int k = 1; k < n[i]; ++k) f *= r;
    for (std::size_t k = 0; k < occ.size(); ++k) v[k] += coef[k][i] * f;
  }
  double rho = 0.0;
  for (std::size_t k = 0; k < occ.size(); ++k) rho += occ[k] * v[k] * v[k];
  return rho / four_pi;
}

double BankAtom::electrons() const {
  double e = 0.0;
  for (const double o : occ) e += o;
  return e;
}

BankAtom read_bank_atom(int unit, int z) {
  units().rewind(unit);
  BankLines in(unit, z);
  BankAtom a;
  a.z = z;
  // The element line: its symbol in front of the colon, Z the first number after it.
  for (;;) {
    const std::optional<std::string> rec = in.next();
    if (!rec)
      vqexit(ff::format("(a,i0,a,a)", " Element Z = ", z, " is not in the databank ", units().name(unit)));
    if (rec->empty() || (*rec)[0] == '!') continue;
    const std::size_t colon = rec->find(':');
    if (colon == std::string::npos) continue;
    int zz = 0;
    try {
      ff::ListReader(rec->substr(colon + 1)).read(zz);
    } catch (const Error&) {
      continue;
    }
    if (zz != z) continue;
    a.symbol = trimmed(rec->substr(0, colon));
    break;
  }
  in.need();       // the spherical scattering factor (SPH)
  in.continued();  // the single-zeta exponents (SZ)
  // The orbital line: label, occupation (negative for a valence orbital) and
  // number of functions of every occupied orbital.
  std::vector<std::string> words;
  {
    std::istringstream is(in.continued());
    for (std::string w; is >> w;) words.push_back(w);
  }
  std::array<int, n_orbitals> nfun{};
  std::array<double, n_orbitals> occ{};
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto it = std::find(orbital_labels.begin(), orbital_labels.end(), words[w]);
    if (it == orbital_labels.end()) continue;
    const auto k = std::size_t(it - orbital_labels.begin());
    int o = 0, nf = 0;
    try {
      ff::read_list(w + 2 < words.size() ? words[w + 1] + " " + words[w + 2] : std::string(), o, nf);
    } catch (const Error&) {
      in.fail("the orbital line holds no occupation and function count after " + words[w]);
    }
    if (nf < 1 || nf > 100) in.fail(ff::format("(a,a,i0,a)", words[w], " has ", nf, " functions"));
    // A shell of angular momentum l holds at most 2 (2 l + 1) electrons.
    const char shell = words[w].back();
    const int most = shell == 'S' ? 2 : shell == 'P' ? 6 : shell == 'D' ? 10 : 14;
    if (std::abs(long(o)) > most)
      in.fail(
          ff::format("(a,a,i0,a,i0,a)", words[w], " holds ", std::abs(long(o)), " electrons, more than its ", most));
    occ[k] = std::abs(double(o));
    nfun[k] = nf;
  }
  // The functions of each orbital, in the order of the orbital labels, each
  // orbital from a new line: (coefficient, exponent, n) triples.
  ff::ListReader reader([&in] { return in.next(); }, units().name(unit), std::size_t(in.line()));
  for (std::size_t k = 0; k < n_orbitals; ++k) {
    if (nfun[k] == 0) continue;
    const auto nf = std::size_t(nfun[k]);
    std::vector<double> c(nf), e(nf);
    std::vector<int> n(nf);
    ff::TargetList tl;
    for (std::size_t j = 0; j < nf; ++j) {
      tl.add(c[j]);
      tl.add(e[j]);
      tl.add(n[j]);
    }
    try {
      if (reader.read_some_targets(tl).end) in.fail("the file ends in the functions of " + std::string(orbital_labels[k]));
    } catch (const Error& err) {
      in.fail(std::string("cannot read the functions of ") + std::string(orbital_labels[k]) + " (" + err.what() + ")");
    }
    std::vector<double> row(a.n.size(), 0.0);
    for (std::size_t j = 0; j < nf; ++j) {
      if (n[j] < 1 || n[j] > 20 || !(e[j] > 0.0) || !std::isfinite(e[j]) || !std::isfinite(c[j]))
        in.fail(ff::format("(a,a,a,i0,a,g0,a,i0)", "function of ", std::string(orbital_labels[k]), " number ",
                           long(j + 1), " with exponent ", e[j], " and n = ", n[j]));
      // Orbitals share the functions of equal n and exponent.
      std::size_t f = 0;
      while (f < a.n.size() && !(a.n[f] == n[j] && a.zeta[f] == e[j])) ++f;
      if (f == a.n.size()) {
        a.n.push_back(n[j]);
        a.zeta.push_back(e[j]);
        a.norm.push_back(slater_norm(n[j], e[j]));
        row.push_back(0.0);
        for (auto& r : a.coef) r.push_back(0.0);
      }
      row[f] += c[j];
    }
    a.orbital.emplace_back(orbital_labels[k]);
    a.occ.push_back(occ[k]);
    a.coef.push_back(row);
  }
  if (a.occ.empty() || !(a.electrons() > 0.0)) in.fail("no occupied orbital");
  return a;
}

void list_bank_atom(int unit, const BankAtom& a) {
  write_list(unit, "********************************");
  write(unit, "(' Atom: ',a8,5x,'Charge: ',f12.6)", a.symbol, double(a.z));
  write_list(unit, "Number of primitives: ", int(a.n.size()));
  write_list(unit, "Number of atomic orbitals: ", int(a.occ.size()));
  for (std::size_t i = 0; i < a.n.size(); ++i)
    write(unit, "(5i4,2f12.6)", int(i + 1), 0, 0, 0, a.n[i] - 1, a.zeta[i], a.norm[i]);
  for (std::size_t k = 0; k < a.occ.size(); ++k) {
    write(unit, "(' Atom orbital: ',i4,5x,'Occupation: ',f12.6)", int(k + 1), a.occ[k]);
    write(unit, "(7f11.4)", a.coef[k]);
  }
}

std::vector<std::string> atom_types(const std::vector<Centre>& centres) {
  std::vector<std::string> types;
  for (const Centre& c : centres) {
    const std::string t = padded(c.name, 2).substr(0, 2);
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  return types;
}

std::string start_label(const std::string& name, int i) {
  const std::string number = std::to_string(i);
  std::string base = trimmed(contractstring(name, 8));
  if (base.size() + number.size() > 8) base.resize(8 - std::min<std::size_t>(8, number.size()));
  return (base + number).substr(0, 8);
}

PointEvaluator::PointEvaluator(FirstCall first) : first_(std::move(first)) { listing_ = first_->listing; }

PointEvaluator::PointEvaluator(OrbitalStore store) : loaded_(true), store_(std::move(store)) {
  rhoa_.assign(std::size_t(store_.ncent()), 0.0);
}

void PointEvaluator::load() {
  const FirstCall& f = *first_;
  const Wavefunction w =
      f.lgto ? read_aimpac(f.file, WavProgram::num, f.wfn_unit) : read_molden(f.file, f.wfn_unit, WavProgram::num, nullptr);
  list_wavefunction(f.listing, w, WavProgram::num);
  store_ = make_store(w);
  rhoa_.assign(std::size_t(store_.ncent()), 0.0);

  write(f.start_unit, "(a,i4)", "LOADPAR ", store_.ncent());
  const std::vector<std::string> types = atom_types(store_.centres);
  write(f.listing, "(/a,i4)", " NUMBER OF ATOM TYPES IN MOLWFN = ", int(types.size()));
  for (std::size_t t = 0; t < types.size(); ++t)
    write(f.listing, "(3x,a,i2,3a)", "TYPE ", int(t + 1), " = [", upper_case(types[t]), "]");
  loaded_ = true;
  // The start file holds fractional coordinates of the cell.
  for (int i = 1; i <= store_.ncent(); ++i) {
    const Centre& c = store_.centres[std::size_t(i - 1)];
    const Vec3 x = mul(f.rinv, Vec3{c.x, c.y, c.z});
    write_start_atom(f.start_unit, start_label(c.name, i), x[0], x[1], x[2]);
  }
  write(f.start_unit, "(a)", "END");
}

void PointEvaluator::atobank() {
  if (!loaded_) load();
  int unit = 0, ierr = 0;
  std::string bank;
  obank(unit, bank, ierr);
  if (ierr != 0) vqexit(" Cannot open the atom databank " + bank);
  if (listing_ >= 0) write(listing_, "(/' **** ATOMBNK file (',a,') : ',a,' *****'/)", "STO", trimmed(bank));
  bank_.clear();
  centre_bank_.clear();
  for (const Centre& c : store_.centres) {
    const long z = std::lround(c.charge);
    if (z < 1)
      throw Error(ff::format("(a,a,a,f0.3,a)", "centre ", trimmed(c.name), " has the nuclear charge ", c.charge,
                             ": it has no free atom for the stockholder partition (IPART3D 2)"));
    std::size_t k = 0;
    while (k < bank_.size() && bank_[k].z != z) ++k;
    if (k == bank_.size()) {
      bank_.push_back(read_bank_atom(unit, int(z)));
      if (listing_ >= 0) list_bank_atom(listing_, bank_.back());
    }
    centre_bank_.push_back(int(k));
  }
  units().close(unit);
}

double PointEvaluator::free_atom(std::size_t c) const {
  const double r = store_.lgto ? std::sqrt(store_.r2[c]) : store_.r2[c];
  return bank_[std::size_t(centre_bank_[c])].density(r);
}

double PointEvaluator::stockweight(int n, const Vec3& p) {
  if (!loaded_) load();
  if (bank_.empty() && store_.ncent() > 0) atobank();
  rloc(store_, p);
  double promol = 0.0, own = 0.0;
  for (std::size_t c = 0; c < rhoa_.size(); ++c) {
    rhoa_[c] = free_atom(c);
    promol += rhoa_[c];
    if (int(c) == n - 1) own = rhoa_[c];
  }
  return promol == 0.0 ? 0.0 : own / promol;
}

double PointEvaluator::ato(int code, int n, const Vec3& p) {
  if (!loaded_) load();
  rloc(store_, p);
  if (code < 1 || code > 5) return prop(store_, code, n);

  if (bank_.empty() && store_.ncent() > 0) atobank();
  if (n < 1 || n > store_.ncent())
    throw Error(ff::format("(a,i0,a,i0,a,i0)", "property code ", code, " asks for centre ", n,
                           " of a wavefunction with NCENT = ", store_.ncent()));
  double promol = 0.0;
  for (std::size_t c = 0; c < rhoa_.size(); ++c) {
    rhoa_[c] = free_atom(c);
    promol += rhoa_[c];
  }
  const double own = rhoa_[std::size_t(n - 1)];
  if (code == 1) return own;
  if (code == 2) return promol;
  const double rho = prop(store_, 6, n);
  if (code == 3) return rho - promol;
  // Where no free atom holds density the stockholder share is 0.
  const double share = promol == 0.0 ? 0.0 : rho * own / promol;
  return code == 4 ? share : share - own;
}

}  // namespace vq::wave
