// The rigid-bond table (DMSDA): rounding and layout.
#include "common/dmsda.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fortran_format.hpp"
#include "common/units.hpp"

namespace vq {

int dmsda_units(double d) {
  // A difference beyond the range of int (from nonsense displacements in the
  // input) saturates: the table's five-digit field shows it as asterisks.
  constexpr double top = std::numeric_limits<int>::max();
  const double r = (d >= 0.0 ? d + 0.00005 : d - 0.00005) * 10000.0;
  if (std::isnan(r)) return std::numeric_limits<int>::max();
  return int(std::clamp(r, -top, top));
}

void dmsda_heading(int unit) {
  write(unit,
        "(/11X,'Differences of Mean-Squares Displacement',            ' Amplitudes (DMSDA)'/,18x,'(1.E4 A**2) along interatomic',       ' vectors (*bonds)'//                                             ' ATOM--> ',3(' ATOM    /  DIST  DMSDA'))");
}

void dmsda_rows(int unit, const std::string& label, const std::vector<DmsdaPartner>& partners) {
  if (partners.empty()) return;
  ff::ItemList first, rest;
  first.add(label);
  for (std::size_t k = 0; k < partners.size(); ++k) {
    ff::ItemList& l = k < 3 ? first : rest;
    const DmsdaPartner& p = partners[k];
    l.add(p.label);
    l.add(p.bond ? "*" : " ");
    l.add(p.dist);
    l.add(p.value);
  }
  const ff::Overflow overflow = units().overflow(unit);
  for (const auto& rec : ff::records("(1x,a8,3(1x,a8,a1,f7.4,1x,i5))", first, overflow)) write_line(unit, rec);
  if (partners.size() > 3)
    for (const auto& rec : ff::records("((9x,3(1x,a8,a1,f7.4,1x,i5)))", rest, overflow)) write_line(unit, rec);
}

}  // namespace vq
