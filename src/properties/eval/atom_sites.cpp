// Atoms closer together than two nuclei of one structure can be.
#include "properties/eval/atom_sites.hpp"

#include <cmath>
#include <string>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::props {

namespace {

// Occupancies are refined to four decimals: 0.8798 + 0.1202 is one site.
constexpr double kOccupancyTolerance = 1e-3;

// Finds pairs of masked atoms that lie too close together and warns about those whose occupancies
// cannot share one site. The pair search stores distance and verdict in each record, the text
// routine turns a record into a sentence, and the warning routine joins the two and skips the
// alternatives. An atom with no entry in the occupancy array counts as fully occupied, so without
// occupancies every close pair draws a warning.
double occupancy(const density::Model& m, int a) {
  return m.occupancies.occ.allocated() && a <= m.occupancies.occ.size(1) ? m.occupancies.occ(a) : 1.0;
}

}  // namespace

bool alternatives(double occupancy_a, double occupancy_b) {
  // The tolerance lets 0.5005 + 0.5 pass as one site, while 0.6 + 0.5 does not.
  return occupancy_a + occupancy_b <= 1.0 + kOccupancyTolerance;
}

std::vector<ClosePair> close_atom_pairs(const density::Model& m, double limit) {
  std::vector<ClosePair> pairs;
  const int n = m.atoms.natoms;
  for (int a = 1; a <= n; ++a) {
    if (m.atoms.jmask(a) == 0) continue;
    for (int b = a + 1; b <= n; ++b) {
      if (m.atoms.jmask(b) == 0) continue;
      const double dx = m.atoms.xa(a) - m.atoms.xa(b), dy = m.atoms.ya(a) - m.atoms.ya(b),
                   dz = m.atoms.za(a) - m.atoms.za(b);
      // One long component settles the matter without a square root; components of 0.4, 0.4 and 0
      // pass here with limit 0.5, but their distance 0.566 fails the next test.
      if (std::abs(dx) >= limit || std::abs(dy) >= limit || std::abs(dz) >= limit) continue;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d >= limit) continue;
      pairs.push_back({a, b, d, alternatives(occupancy(m, a), occupancy(m, b))});
    }
  }
  return pairs;
}

std::string close_pair_text(const density::Model& m, const ClosePair& p) {
  return vq::ff::format("('atoms ',a,' and ',a,' are ',f6.4,' A apart with occupancies ',f6.4,' and ',f6.4)",
                        vq::trimmed(m.labels.atlab(p.a)), vq::trimmed(m.labels.atlab(p.b)), p.distance,
                        occupancy(m, p.a), occupancy(m, p.b));
}

void warn_close_atoms(const density::Model& m, std::string_view who) {
  for (const ClosePair& p : close_atom_pairs(m)) {
    if (p.alternatives) continue;
    const std::string text = " WARNING: " + std::string(who) + ": " + close_pair_text(m, p) +
                             " (more than one atom on the site: check the model)";
    if (vq::units().is_open(m.io)) {
      vq::write_line(m.io, "");
      vq::write_line(m.io, text);
    }
    vq::vqtextio(text);
  }
}

}  // namespace vq::props
