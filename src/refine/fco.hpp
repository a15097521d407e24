// The FCO files vq.fco and vq_AGEN.fco: every reflection of the scratch file,
// rejected ones included, as a CIF reflection loop after the final pass.
//
// vq.fco lists F^2(calc) with the model's extinction and the observations on
// the absolute scale; vq_AGEN.fco lists F^2(calc) without extinction and the
// observations corrected for it.  The weighting-analysis program reads vq.fco.
// With a model id k1 the files are vq_k1.fco and vq_k1_AGEN.fco.
#pragma once

#include <array>
#include <string>

#include "refine/modules.hpp"

namespace vq::refine {

// One data line: h k l, the three F^2 values with as many decimals as the
// largest of their magnitudes leaves room for (whole numbers above
// 99999999.9), sin(theta)/lambda and the rejection code.
std::string fco_line(const std::array<int, 3>& hkl, double f2calc, double f2meas, double f2sigma, double sinthl,
                     int code);
void wrfcfrec(int unit, const std::array<int, 3>& hkl, double f2calc, double f2meas, double f2sigma, double sinthl,
              int code);

// Writes both files from deriv_focd (ph, focd of the final pass), the scale
// factors and the scratch file (channel nparame.ltmp, rewound here), each
// under a temporary name renamed into place when complete.  A file that
// cannot be opened stops the run (status 1) after its message to the listing
// and the screen; a short scratch file stops it with a vq::Error.
void wrfcf(Model& m);

}  // namespace vq::refine
