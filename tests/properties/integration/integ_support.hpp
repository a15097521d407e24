// Shared set-up of the integration tests: a spherical model of given atoms
// from the shipped databank, the parsed line of an instruction, and the
// screen text of a fatal stop.
#pragma once

#include "../../density/density_support.hpp"

#include <algorithm>
#include <functional>

#include "common/error.hpp"
#include "common/freefm.hpp"

namespace integ_test {

inline constexpr double kA0 = 0.529177249;
inline constexpr double kPi = 3.141592653589793;

struct AtomSpec {
  const char* element;
  int z;
  std::array<double, 3> pos;  // Angstrom
};

// A spherical (independent-atom) model of the given atoms, one scattering
// table per element, from the shipped databank, in the integrations'
// setting (for_vqbas); room for `capacity` atoms (at least one more than
// given).
inline void iam_model(vq::density::Model& m, const std::vector<AtomSpec>& atoms, int capacity = 0) {
  std::vector<std::string> elements;
  for (const AtomSpec& a : atoms)
    if (std::find(elements.begin(), elements.end(), a.element) == elements.end()) elements.push_back(a.element);
  dens_test::small_model(m, std::max(capacity, int(atoms.size()) + 1), int(elements.size()));
  m.atoms.natoms = int(atoms.size());
  m.vqaply1.nasym = m.atoms.natoms;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const AtomSpec& a = atoms[std::size_t(i - 1)];
    m.labels.atlab(i) = std::string(a.element) + "(" + std::to_string(i) + ")";
    m.tables.isftb(i) = int(std::find(elements.begin(), elements.end(), a.element) - elements.begin()) + 1;
    m.atoms.iz(i) = a.z;
    m.atoms.xa(i) = a.pos[0];
    m.atoms.ya(i) = a.pos[1];
    m.atoms.za(i) = a.pos[2];
  }
  for (std::size_t t = 0; t < elements.size(); ++t) dens_test::set_table(m, int(t) + 1, elements[t]);
  dens_test::load_tables(m, int(elements.size()));
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const int t = m.tables.isftb(i);
    m.multipoles.pv(i) = m.wavef.nvalel(t);
    m.multipoles.kappa(i, 1) = 1.0;
    m.multipoles.lmax(i) = 0;
  }
  m.for_vqbas = 1;
}

// A bent triatomic and a hydrogen a little apart.
inline const std::vector<AtomSpec> kMolecule = {
    {"O", 8, {0.0, 0.0, 0.0}}, {"C", 6, {1.16, 0.0, 0.0}}, {"N", 7, {1.9, 1.1, 0.1}}, {"H", 1, {-0.6, 0.75, -0.2}}};

inline void parse(const std::string& text) {
  vq::common().ff.line = text;
  vq::freefm();
}

// Runs f, which must stop the program, and returns the screen text.
inline std::string stop_message(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(f(), vq::Stop);
  return testing::internal::GetCapturedStdout();
}

}  // namespace integ_test
