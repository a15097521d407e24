// The console summary line of each refinement cycle.
#include "refine/console.hpp"

#include <string>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

namespace {

// One screen line, formatted into a text of 256 characters.
template <class... A>
void show(std::string_view fmt, const A&... a) {
  vqtextio(padded(ff::format(fmt, a...), 256));
}

// The edit descriptor of the R value: F6.2 holds up to 999.99 %.  The first
// cycle of a refinement started far from the data's scale gives more (a
// scale five times too large: some 2400 % on F^2), which takes a field wide
// enough after a blank rather than six asterisks.
std::string r_edit(double r) {
  if (!(r >= 999.995)) return "f6.2";  // NaN too: F6.2 shows it
  return r < 1e9 ? "1x,f0.2" : "1x,es8.2";
}

}  // namespace

void wconsol(const Model& m, double r10, double r20, bool f2, int ic, int nc, double shmax, std::string_view owner,
             std::string_view label) {
  const std::string word = f2 ? "F-squared" : "F        ";
  if (ic == 1) {
    vqtextio("");
    show("(' VQFIT - ',i3,' cycle(s) requested - refinement on ',a)", nc, word);
    vqtextio("");
    if (m.gcref != 0) {
      show("(' * * * WARNING: An old version of VQ was used')");
      show("(' UJKL and UJKLM RESET TO CJKL and CJKLM')");
      vqtextio("");
    }
  }
  const double r = 100.0 * (f2 ? r20 : r10);
  const std::string own = padded(owner, 8), lab = padded(label, 5);
  const std::string rf = r_edit(r);
  if (ic <= nc) {
    show("(' R-Factor'," + rf + ",'%  Cycle',i3,2x,'Max(shift/su)  ',              e10.4,'  for ',a,'/',a)", r, ic,
         shmax, own, lab);
  } else {
    vqtextio("");
    show("(' Final R-Factor'," + rf + ",'%  ',4x,'Max(shift/su)  ',                e10.4,'  for ',a,'/',a)", r,
         shmax, own, lab);
  }
}

}  // namespace vq::refine
