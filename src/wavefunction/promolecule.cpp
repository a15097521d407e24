// The point evaluator of vqwnum and the free atoms of the stockholder partition.
#include "wavefunction/promolecule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/databank.hpp"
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

// Evaluates molecular, free-atom and promolecule densities at a point and derives the stockholder
// share from them. A PointEvaluator either loads the wavefunction at its first evaluation, writing
// the listing and the start file on the way, or works on a store handed to it. The free atoms are
// read from the databank once a property needs them, one BankAtom per element shared by its
// centres. An evaluation runs rloc before anything else, because both prop and free_atom read what
// it leaves in store_.
constexpr double four_pi = 4.0 * std::numbers::pi;

// The normalising factor of r^(n-1) exp(-zeta r): (2 zeta)^(n+1/2) / sqrt((2n)!).
double slater_norm(int n, double zeta) {
  // For n = 1 and zeta = 1 this is 2^1.5 / sqrt(2!) = 2, the factor of the hydrogen 1s radial
  // function 2 exp(-r).
  return std::pow(2.0 * zeta, n + 0.5) / std::sqrt(std::tgamma(2.0 * n + 1.0));
}

}  // namespace

double BankAtom::density(double r) const {
  // The orbitals' radial values, one exponential per distinct function.
  std::array<double, n_orbitals> v{};
  for (std::size_t i = 0; i < n.size(); ++i) {
    double f = norm[i] * std::exp(-zeta[i] * r);
    // Supplies r^(n-1): at r = 0 a function with n = 1 keeps its full value and those of higher n
    // vanish.
    for (int k = 1; k < n[i]; ++k) f *= r;
    for (std::size_t k = 0; k < occ.size(); ++k) v[k] += coef[k][i] * f;
  }
  double rho = 0.0;
  for (std::size_t k = 0; k < occ.size(); ++k) rho += occ[k] * v[k] * v[k];
  // The squared radial orbitals are averaged over the sphere, hence 4 pi: one 1s electron with
  // zeta = 1 gives 2^2 / (4 pi) = 0.318 at the nucleus.
  return rho / four_pi;
}

double BankAtom::electrons() const {
  double e = 0.0;
  for (const double o : occ) e += o;
  return e;
}

BankAtom read_bank_atom(int unit, int z) {
  units().rewind(unit);
  const std::optional<BankEntry> entry = read_bank_entry_z(unit, z);
  if (!entry) vqexit(ff::format("(a,i0,a,a)", " Element Z = ", z, " is not in the databank ", units().name(unit)));
  const BankEntry& b = *entry;
  BankAtom a;
  a.z = z;
  a.symbol = b.symbol;
  // The functions of each orbital: orbitals share the functions of equal n
  // and exponent.
  for (std::size_t k = 0; k < n_orbitals; ++k) {
    const std::vector<BankFunction>& fs = b.functions[k];
    // An orbital without functions is dropped, so positions in occ and coef can fall behind the
    // databank's numbering k; the label is taken by k and still fits.
    if (fs.empty()) continue;
    std::vector<double> row(a.n.size(), 0.0);
    for (const BankFunction& fn : fs) {
      std::size_t f = 0;
      while (f < a.n.size() && !(a.n[f] == fn.n && a.zeta[f] == fn.zeta)) ++f;
      if (f == a.n.size()) {
        a.n.push_back(fn.n);
        a.zeta.push_back(fn.zeta);
        a.norm.push_back(slater_norm(fn.n, fn.zeta));
        row.push_back(0.0);
        // A new function adds a zero to the orbitals already stored as well as to the current row,
        // so that every row stays as long as n, zeta and norm; density() indexes coef[k][i] on
        // that footing.
        for (auto& r : a.coef) r.push_back(0.0);
      }
      row[f] += fn.c;
    }
    a.orbital.emplace_back(orbital_labels[k]);
    a.occ.push_back(std::abs(double(b.occ[k])));
    a.coef.push_back(row);
  }
  // The negated comparison also refuses a total that is not a number.
  if (a.occ.empty() || !(a.electrons() > 0.0))
    throw Error(ff::format("(a,a,i0,a,i0,a)", units().name(unit), " line ", int(b.line), ": element Z = ", z,
                           " of the databank: no occupied orbital"));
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
    // Padding turns a one-letter name into a two-character type; C1 and C2 count as two types.
    const std::string t = padded(c.name, 2).substr(0, 2);
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  return types;
}

std::string start_label(const std::string& name, int i) {
  const std::string number = std::to_string(i);
  std::string base = trimmed(contractstring(name, 8));
  // The number is kept whole and the name gives way: an eight-character name with i = 12 is cut to
  // six.
  if (base.size() + number.size() > 8) base.resize(8 - std::min<std::size_t>(8, number.size()));
  return (base + number).substr(0, 8);
}

PointEvaluator::PointEvaluator(FirstCall first) : first_(std::move(first)) { listing_ = first_->listing; }

// Starting as loaded keeps load() from running, which would need the first_ left empty here;
// listing_ stays -1, so atobank() prints nothing.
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
    // Charges 8, 1, 1 give two entries in bank_ and the indices 0, 1, 1 in centre_bank_.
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
  // rloc leaves the squared distance for a Gaussian basis but the distance itself for a Slater
  // one, so only the first needs the root.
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
    // An n outside the molecule matches no centre and yields weight 0, whereas ato() stops on it
    // for codes 1 to 5.
    if (int(c) == n - 1) own = rhoa_[c];
  }
  return promol == 0.0 ? 0.0 : own / promol;
}

double PointEvaluator::ato(int code, int n, const Vec3& p) {
  if (!loaded_) load();
  rloc(store_, p);
  // The other codes leave before the databank is touched, so the molecular density alone needs no
  // free atoms.
  if (code < 1 || code > 5) return prop(store_, code, n);

  // An empty bank_ means not yet read; without centres it would stay empty, hence the second test.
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
  // Codes 1 and 2 have returned by now, so they never pay for the orbitals. With rho = 0.3, own =
  // 0.1 and promol = 0.2, code 3 gives 0.1, code 4 gives 0.15 and code 5 gives 0.05.
  const double rho = prop(store_, 6, n);
  if (code == 3) return rho - promol;
  // Where no free atom holds density the stockholder share is 0.
  const double share = promol == 0.0 ? 0.0 : rho * own / promol;
  return code == 4 ? share : share - own;
}

}  // namespace vq::wave
