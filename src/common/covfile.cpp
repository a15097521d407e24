// Reading the covariance file.
#include "common/covfile.hpp"

#include <cmath>
#include <cstdint>
#include <span>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/unformatted.hpp"

namespace vq {

namespace {

// Slot codes: 1-60 per atom, 61-66 per kappa set, 67-74 the global
// parameters, 75 the scale factors.
constexpr int last_atom_slot = 60, last_kappa_slot = 66, last_slot = 75;

// Five records are read in a fixed order, each checked for its exact length before its values are
// taken, and the contents are then compared with the model. The count in the first record sets the
// length expected of the other four, so it is verified first. Any mismatch ends in an Error naming
// the file, and the unit is closed on every way out.
class Reader {
public:
  Reader(int unit, const std::string& name) : unit_(unit), name_(name) {}

  // Record k, which must hold exactly bytes bytes.
  RecordReader record(int k, std::size_t bytes, const std::string& what) {
    auto r = read_record(unit_);
    if (!r) fail(k, "missing (it holds " + what + ")");
    // An exact match means the typed reads that follow neither run past the record nor leave part
    // of it unread.
    if (r->size() != bytes)
      fail(k, std::to_string(r->size()) + " bytes where " + what + " take " + std::to_string(bytes));
    return std::move(*r);
  }
  [[noreturn]] void fail(int k, const std::string& what) const {
    throw Error("covariance file " + name_ + ", record " + std::to_string(k) + ": " + what);
  }
  [[noreturn]] void fail(const std::string& what) const { throw Error("covariance file " + name_ + ": " + what); }

private:
  int unit_;
  std::string name_;
};

}  // namespace

CovarianceFile read_covariance(int unit, const std::string& name, const CovarianceModel& model) {
  Reader in(unit, name);
  // The file is closed however the reading ends.
  struct Closer {
    int unit;
    ~Closer() { cfile(unit); }
  } closer{unit};
  CovarianceFile f;
  {
    RecordReader head = in.record(1, 8, "the count of variables and the goodness of fit");
    f.nvar = head.get<std::int32_t>();
    f.gof = head.get<float>();
  }
  // The count is checked before it sizes anything.
  if (f.nvar < 0) in.fail(1, "negative count of variables " + std::to_string(f.nvar));
  if (f.nvar != model.nvar)
    in.fail(std::to_string(f.nvar) + " variables, the model of " + model.file + " has " +
            std::to_string(model.nvar) + " (USAGE item 11): the file is of another refinement");
  // The count is known here to be non-negative, so the cast cannot turn it into a huge size. Three
  // variables give 6 elements, hence 24 bytes in record 2.
  const std::size_t n = std::size_t(f.nvar), ntri = n * (n + 1) / 2;
  {
    RecordReader tri = in.record(2, 4 * ntri, "the upper triangle of " + std::to_string(n) + " variables");
    f.upper.resize(ntri);
    tri.get(std::span<float>(f.upper));
  }
  for (int k = 3; k <= 5; ++k) {
    static const char* const what[] = {"atom fields", "slot codes", "kappa sets"};
    // Records 3, 4 and 5 share one layout of n int32 values, so only the destination and the
    // wording of the message depend on k.
    std::vector<int>& v = k == 3 ? f.iatom : k == 4 ? f.itype : f.ikapp;
    RecordReader r = in.record(k, 4 * n, std::to_string(n) + " " + what[k - 3]);
    v.resize(n);
    r.get(std::span<int>(v));
  }

  // k follows the packed rows while i and j keep the 1-based position for the message: with n = 3,
  // k = 3 is element 2, 2.
  std::size_t k = 0;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = i; j <= n; ++j, ++k)
      if (!std::isfinite(f.upper[k]))
        in.fail(2, "the element " + std::to_string(i) + ", " + std::to_string(j) + " is no finite number");

  // Every variable must be one the model can own.
  for (std::size_t p = 0; p < n; ++p) {
    const int atom = f.iatom[p], code = f.itype[p], set = f.ikapp[p];
    const std::string var = "variable " + std::to_string(p + 1) + ": ";
    if (code < 1 || code > last_slot)
      in.fail(4, var + "slot code " + std::to_string(code) + ", outside 1.." + std::to_string(last_slot));
    if (code <= last_atom_slot && (atom < 1 || atom > model.natoms))
      in.fail(3, var + "atom " + std::to_string(atom) + ", the model of " + model.file + " has the atoms 1.." +
                     std::to_string(model.natoms));
    // Kappa slots hold the set number negated, so set 2 is stored as -2; zero and positive values
    // are refused along with sets beyond the model's.
    if (code > last_atom_slot && code <= last_kappa_slot && (atom > -1 || -atom > model.nkappa))
      in.fail(3, var + "kappa set " + std::to_string(-atom) + ", the model of " + model.file +
                     " has the kappa sets 1.." + std::to_string(model.nkappa));
    // Slots 67 to 75 accept zero or a negative field, since a positive one would name an atom.
    if (code > last_kappa_slot && atom > 0)
      in.fail(3, var + "atom " + std::to_string(atom) + " for slot code " + std::to_string(code) +
                     ", which belongs to no atom");
    // Zero passes here, unlike in the field of a kappa slot, and the test applies to every slot
    // code.
    if (set < 0 || set > model.nkappa)
      in.fail(5, var + "kappa set " + std::to_string(set) + ", the model of " + model.file +
                     " has the kappa sets 1.." + std::to_string(model.nkappa));
  }
  return f;
}

}  // namespace vq
