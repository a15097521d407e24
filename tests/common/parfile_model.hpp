// A whole parameter file as the common library's readers return it, for the
// tests of every program that writes one.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/fileio.hpp"
#include "common/parmio.hpp"

namespace vqtest {

struct ParModel {
  vq::ParHeader h;
  std::vector<std::array<double, 3>> dummies;
  std::vector<vq::ParAtom> atoms;
  std::vector<std::pair<int, std::array<double, 6>>> kappas;
  std::array<double, 7> ext{};
  double t0 = 0.0;
  std::vector<double> scale;
};

// Reads vq.res (res) or vq.inp of the working directory with opar, rparh,
// rpard, rpara, rpark and rpart; a record the readers refuse stops them
// (vq::Stop).
inline ParModel read_parfile(bool res = false) {
  ParModel m;
  int unit = 0, version = 0, ierr = -1;
  vq::opar(6, unit, "", "", "OLD", res ? 1 : 0, version, ierr);
  EXPECT_EQ(ierr, 0);
  vq::rparh(6, unit, m.h);
  m.dummies.resize(std::size_t(m.h.ndummy()));
  for (auto& d : m.dummies) vq::rpard(6, unit, d);
  m.atoms.resize(std::size_t(m.h.natoms()));
  for (auto& a : m.atoms) vq::rpara(6, unit, m.h.lmax(), a);
  m.kappas.resize(std::size_t(m.h.nkappa()));
  for (auto& [t, k] : m.kappas) vq::rpark(6, unit, t, k);
  m.scale.resize(std::size_t(m.h.nscale()));
  vq::rpart(6, unit, m.ext, m.t0, m.h.nscale(), m.scale);
  EXPECT_EQ(vq::cfile(unit), 0);
  return m;
}

}  // namespace vqtest
