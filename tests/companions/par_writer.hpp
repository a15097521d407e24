// Parameter files for the tests, written with the common library's writers:
// a small model with two dummy atoms and atoms of several displacement and
// multipole orders.
#pragma once

#include <string>
#include <vector>

#include "common/parmio.hpp"
#include "common/units.hpp"

namespace vqtest {

struct ParFile {
  vq::ParHeader h;
  std::vector<std::array<double, 3>> dummies;
  std::vector<vq::ParAtom> atoms;
  std::vector<std::array<double, 6>> kappas;
  int nscale = 1;
  std::vector<double> scales;  // when empty, nscale factors of 1
};

inline vq::ParAtom par_atom(const std::string& label, std::array<int, 11> ints, double x) {
  vq::ParAtom a;
  a.label = label;
  a.ints = ints;
  a.xyz = {x, 0.25, 0.5};
  a.occ = 1.0;
  for (std::size_t i = 0; i < a.u.size(); ++i) a.u[i] = 0.001 * double(i + 1);
  a.pv = 4.0;
  for (std::size_t i = 0; i < a.plm.size(); ++i) a.plm[i] = 0.01 * double(i + 1);
  return a;
}

// Atoms: AX1 AX2 ATOM0 ATOM1 ATOM2 TP TBL KAP LMX SITESYM CHEMCON.
// r1: R1obs and R1; the other R values follow it (all 0 for r1 = 0).
inline ParFile small_model(double r1 = 0.05) {
  ParFile p;
  p.h.cid = "TEST";
  p.h.model = {4, 2, 1, 0};
  p.h.limits = {10, 31, 4, 3, 0, 99, 3, 200};
  p.atoms = {
      par_atom("C(1)", {3, 1, 2, 4, 5, 2, 1, 1, 4, 0, 0}, 0.1),     // anisotropic, hexadecapoles, user site symmetry
      par_atom("O(1)", {1, 2, -1, 4, 3, 1, 2, 2, 0, 5, 0}, 0.2),    // isotropic, monopole, left-handed axes
      par_atom("N(1)", {2, 3, 1, 2, 5, 3, 3, 3, -1, 81, 1}, 0.3),   // anharmonic-3, spherical, constrained to C(1)
  };
  p.dummies = {{0.5, 0.5, 0.5}, {0.0, 0.1, 0.2}};
  p.kappas = {{1, 1, 1, 1, 1, 1}, {1.01, 0.9, 0.9, 0.9, 0.9, 0.9}, {1, 1, 1, 1, 1, 1}};
  p.h.usage = {3, 3, 4, 3, 0, 1, 0, 0, 3, 2, 57, 1, 5, 2};
  p.h.rvalues = {r1, r1 + 0.01, r1, r1 + 0.01, r1 - 0.01, r1, 1.5, 0.0};
  if (r1 == 0.0) p.h.rvalues.fill(0.0);  // a parameter file not refined yet
  p.h.weights = {0.02, 0.1, 0, 0, 0, 1.0 / 3.0};
  return p;
}

inline void write_par(const std::string& file, const ParFile& p) {
  constexpr int unit = 97;
  vq::units().open(unit, file, {});
  vq::wparh(0, unit, "17-Dec-26", p.h);
  for (const auto& d : p.dummies) vq::wpard(unit, d);
  for (const auto& a : p.atoms) vq::wpara(unit, p.h.usage[2], a, false);
  for (std::size_t k = 0; k < p.kappas.size(); ++k) vq::wpark(unit, int(k + 1), p.kappas[k]);
  std::vector<double> scale = p.scales.empty() ? std::vector<double>(std::size_t(p.nscale), 1.0) : p.scales;
  vq::wpart(unit, {0, 0, 0, 0, 0, 0, 0}, 0.0, scale);
  vq::units().close(unit);
}

}  // namespace vqtest
