// The parameter file, both versions: opening with version detection and the
// whole file read record by record as a program reads its model.
// Input: vq.inp, then NUL, vq.res (read when the first byte of vq.inp's part
// is not empty and the cycle file is absent: preferres 1).
#include "common/fileio.hpp"
#include "common/parmio.hpp"
#include "harness.hpp"

namespace {

void read_model(int preferres) {
  int unit = 0, version = 0, ierr = 0;
  vq::opar(6, unit, "", "", "OLD", preferres, version, ierr);
  vq::ParHeader h;
  vq::rparh(6, unit, h);
  std::array<double, 3> xyz{};
  for (int i = 0; i < h.ndummy(); ++i) vq::rpard(6, unit, xyz);
  vq::ParAtom a;
  for (int i = 0; i < h.natoms(); ++i) vq::rpara(6, unit, h.lmax(), a);
  int itab = 0;
  std::array<double, 6> kappas{};
  for (int i = 0; i < h.nkappa(); ++i) vq::rpark(6, unit, itab, kappas);
  std::array<double, 7> ext{};
  double t0 = 0.0;
  // A program sizes the scale factors from the header; more than it can
  // hold is its own limit, tested by rpart.
  std::vector<double> scale(std::size_t(std::min(h.nscale(), 100)));
  vq::rpart(6, unit, ext, t0, h.nscale(), scale);
  vq::cfile(unit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put("vq.inp", parts[0]);
  if (!parts[1].empty()) vqfuzz::put("vq.res", parts[1]);
  for (int preferres : {0, 1}) {
    vqfuzz::reset_records();
    vqfuzz::refusals_are_fine([&] { read_model(preferres); });
  }
  return 0;
}
