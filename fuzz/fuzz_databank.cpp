// The databank readers of one element's entry: the refinement's (element
// list and entry), the set-up engine's (element list and entry, Cu and Mo
// f', f'') and the density model's.  Input: the element symbol, NUL, the
// databank text.
#include <array>
#include <memory>

#include "common/units.hpp"
#include "density/databank.hpp"
#include "density/init.hpp"
#include "density/misc.hpp"
#include "harness.hpp"
#include "refine/databank.hpp"
#include "refine/lsinp.hpp"
#include "setup/engine/databank.hpp"
#include "setup/engine/model.hpp"

namespace {

// Puts one databank text, written as x.bnk, through three separate readers in turn. Each builds
// its own model with small fixed limits, opens the units it needs, reads the element's entry under
// the refusal guard and closes all units, so the next one can open the same file. The shared
// records are reset between readers as well, so nothing set by one carries over to the next.
std::string absolute(const char* name) { return (std::filesystem::current_path() / name).string(); }

void refine_reader(const std::string& element) {
  vq::refine::Model m;
  m.setdefaults();
  vq::refine::Model::Limits lim;
  lim.nat = 1;
  lim.ndum = 0;
  lim.nzz = 1;
  lim.ntb = 1;
  lim.nfunc = 11;
  lim.nov = 100;
  lim.ncst = 4;
  lim.ngp = 4;
  lim.nresetbond = 2;
  m.create(lim);
  m.vqfit_init();
  // Outside the guard: a listing that cannot be opened is a failure of the harness, not a refusal
  // of the input.
  if (vq::units().open(m.nparame.nout, "listing.out", {}) != 0) std::abort();
  vqfuzz::refusals_are_fine([&] {
    const auto list = vq::refine::bank(m, absolute("x.bnk"));
    std::array<double, vq::refine::norb> sz{};
    int z = 0;
    vq::refine::rdwbn(m, absolute("x.bnk"), element, 1, sz, z);
    // The symbol asked for may not be in the file, so the first listed element that differs from
    // it is read too; one is enough.
    for (const auto& e : list) {
      if (e == element) continue;
      vq::refine::rdwbn(m, absolute("x.bnk"), e, 1, sz, z);
      break;
    }
  });
  vq::units().close_all();
}

// The element is passed in through the model's table at index 1, which the later rdwbn call names.
// The entry is read only if the element list came back with ierr 0.
void setup_reader(const std::string& element, double wave) {
  auto s = std::make_unique<vq::setup::SetupModel>();
  s->ch3.bnkname = absolute("x.bnk");
  s->ch.tabnam[1] = element;
  s->cnst.wave = wave;
  vq::OpenOptions o;
  vq::units().open(vq::setup::warning_channel, "WARNING", o);
  vq::units().open(vq::setup::error_channel, "ERROR", o);
  vq::units().open(s->inout.lunout, "listing", o);
  vqfuzz::refusals_are_fine([&] {
    std::vector<std::string> names;
    int ierr = 0;
    vq::setup::bank(*s, names, ierr);
    if (ierr != 0) return;
    int nfound = 1, lcu = 0;
    double mu = 0;
    vq::setup::rdwbn(*s, 1, nfound, lcu, mu, ierr);
  });
  vq::units().close_all();
}

void density_reader(const std::string& element) {
  vq::density::Model m;
  vq::density::PrePass p;
  p.nat = 2;
  p.napl = 4;
  p.nzz = 4;
  p.ntb = 1;
  p.nov = 10;
  p.eval = {10, 10};
  vqfuzz::refusals_are_fine([&] {
    // The pre-pass is replaced by fixed sizes, whatever argument the callback gets.
    vq::density::vqinit(m, [p](int) { return p; });
    vq::density::factal(m.factor);
    m.io = 8;
    vq::OpenOptions o;
    if (vq::units().open(8, "vq_eval.out", o) != 0) std::abort();
    // The same options serve both opens: the listing may be new, but x.bnk must already exist.
    o.status = vq::Status::old;
    if (vq::units().open(30, "x.bnk", o) != 0) std::abort();
    std::array<double, 18> sz{};
    int nf = 0, z = 0;
    double mass = 0;
    vq::density::rdwbn(m, 30, 8, element, nf, 1, 0, sz, z, mass);
  });
  vq::units().close_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  // Cuts the symbol to eight characters; a shorter or empty one is taken as it is.
  const std::string element(parts[0].substr(0, 8));
  vqfuzz::reset_records();
  vq::common().verbose = -1;
  vqfuzz::put("x.bnk", parts[1]);
  refine_reader(element);
  vqfuzz::reset_records();
  vq::common().verbose = -1;
  // The length of the whole input picks the wavelength: 301 bytes give 1.5418, 300 give 0.71073.
  setup_reader(element, size % 2 ? 1.5418 : 0.71073);
  vqfuzz::reset_records();
  vq::common().verbose = -1;
  density_reader(element);
  return 0;
}
