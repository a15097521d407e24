// The reflection file vq.hkl of the refinement: the header, every record,
// the conversion between F and F^2 and the scratch records read back, for a
// refinement on F and on F^2 and with isotropic extinction asked for.
#include "common/units.hpp"
#include "harness.hpp"
#include "refine/cellmetric.hpp"
#include "refine/rdhkl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  const std::string_view text = vqfuzz::as_text(data, size);
  for (int pass = 0; pass < 3; ++pass) {
    vqfuzz::reset_records();
    vq::common().verbose = -1;
    vqfuzz::put("vq.hkl", text);
    vq::refine::Model m;
    m.setdefaults();
    vq::refine::Model::Limits lim;
    lim.nat = 2;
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
    if (vq::units().open(m.nparame.nout, "listing.out", {}) != 0) std::abort();
    m.ch3.cid = "NACL";
    // Cubic cell of 10 A, two scale groups.
    for (int i = 1; i <= 3; ++i) m.metric(i) = 10.0;
    for (int i = 4; i <= 6; ++i) m.metric(i) = 90.0;
    vq::refine::celm(m, 2, 2);
    m.metric(76) = 2.0;
    m.npar.nq = 2;
    auto kec = m.parame.kec;
    if (pass == 2) {
      kec[0] = 1;
      m.npar.iext = 1;
    }
    vqfuzz::refusals_are_fine([&] {
      int phase = -1;
      vq::refine::rdhkl(m, kec, pass != 1, phase);
      while (vq::refine::read_hkl_record(m.nparame.ltmp, m.refl.ndat)) {
      }
    });
  }
  return 0;
}
