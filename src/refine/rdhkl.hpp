// The reflection file vq.hkl and its reader.
//
// vq.hkl holds a header line (compound id, "F^2" or "F", NDAT and the number
// of columns NDAT, or -7 for the phase variant) and one free-format record
// per reflection: h k l ISC value sigma and NDAT - 6 extra columns (TBAR,
// direction cosines, wavelength or phase).  rdhkl converts every reflection
// to both F and F^2, flags those outside the SKIP limits and writes them to
// the unformatted scratch file on channel nparame.ltmp, which the cycles
// rewind and read back.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "common/hklrecord.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// One scratch record: rejection flag (0, or minus the sum of 1 OBS, 2 SIGOBS,
// 4 SINTHL), h k l, scale group, sin(theta)/lambda, F, sigma(F), F^2,
// sigma(F^2), then ndat extra values.
struct HklRecord {
  int flag = 0;
  std::array<int, 3> hkl{};
  int isc = 0;
  double sinthl = 0, fo = 0, sfo = 0, fo2 = 0, sfo2 = 0;
  int ndat = 0;
  std::array<double, 8> dat{};
};

// Reads vq.hkl into the scratch file; phase becomes 1 for the phase variant,
// else 0.  f2: the refinement is on F^2.  With extinction in the model
// (npar.iext, refined or fixed) a file without path lengths gets the
// constant TBAR (isotropic) or stops (anisotropic), and a reflection's own
// wavelength (NDAT 8 and 14) must give it a geometry (above 0, sin(theta)
// at most 1).  Fatal conditions stop the run (status 1) after writing their
// message to the listing and the screen.
void rdhkl(Model& m, bool f2, int& phase);

// Reads the next record of the scratch file (channel nparame.ltmp) holding
// ndat extra values; nullopt at its end.
std::optional<HklRecord> read_hkl_record(int unit, int ndat);

// The current reflection (refl) from a scratch record, with sin^2(theta)/lambda^2.
void fill_refl(Refl& refl, const HklRecord& r);

// The record splitter lives in the common library.
using vq::parse_reflection;

}  // namespace vq::refine
