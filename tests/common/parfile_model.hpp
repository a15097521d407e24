// A whole parameter file as the common library's readers return it, for the
// tests of every program that writes one, and the round-trip check of a
// writer: a model with a negative value in every numeric field it can hold,
// written by the writer under test, must read back to the same values.
//
//   vqtest::ParModel want = vqtest::negative_model();
//   ... put want into the program's records, run its writer (vq.inp) ...
//   vqtest::expect_same_model(vqtest::read_parfile(), want);
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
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
// (vq::Stop).  unit and version, when given, receive what opar returned.
inline ParModel read_parfile(bool res = false, int* unit_out = nullptr, int* version_out = nullptr) {
  ParModel m;
  int unit = 0, version = 0, ierr = -1;
  vq::opar(6, unit, "", "", "OLD", res ? 1 : 0, version, ierr);
  EXPECT_EQ(ierr, 0);
  if (unit_out != nullptr) *unit_out = unit;
  if (version_out != nullptr) *version_out = version;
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

// Writes the model with the common record writers to vq.res (res) or vq.inp;
// returns the channel it was written on.
inline int write_parfile(const ParModel& m, bool res = true) {
  int unit = 0, version = 2, ierr = -1;
  vq::opar(6, unit, "", "", "NEW", res ? 1 : 0, version, ierr);
  EXPECT_EQ(ierr, 0);
  vq::wparh(6, unit, "16-DEC-26", m.h);
  for (const auto& d : m.dummies) vq::wpard(unit, d);
  for (const auto& a : m.atoms) vq::wpara(unit, m.h.lmax(), a, false);
  for (const auto& [t, k] : m.kappas) vq::wpark(unit, t, k);
  vq::wpart(unit, m.ext, m.t0, m.scale);
  EXPECT_EQ(vq::cfile(unit), 0);
  return unit;
}

// Two atoms (the first with third- and fourth-order terms), one dummy atom,
// two kappa sets, three scale factors, multipoles to level 4.  Every
// coordinate, displacement term, population, kappa, extinction value, the
// overall displacement and every scale factor is negative; those of the
// second atom, its kappa set and the last scale factor fill their fields as
// the usual edit descriptors write them (f10.6, f15.10, f8.4, e11.4, e13.6),
// so that a writer without a blank between values runs them together.
inline ParModel negative_model() {
  ParModel m;
  m.h.cid = "NEGATIVE";
  m.h.model = {4, 0, 0, 0};
  m.h.limits = {2, 31, 4, 2, 0, 99, 2, 0};
  m.h.usage = {2, 0, 4, 2, 0, 3, 0, 0, 2, 1, 0, 0, 0, 1};
  m.dummies = {{-0.5, -0.25, -1.125}};
  for (int i = 0; i < 2; ++i) {
    vq::ParAtom a;
    a.label = i == 0 ? "C(1)" : "O(1)";
    a.ints = {-1, 2, 2, 1, 3, i == 0 ? 4 : 2, 1 + i, 1 + i, 4, 81, 0};
    const double big = i == 0 ? 1.0 : 100.0;  // the second atom fills its fields
    a.xyz = {-0.123456 * big, -0.234567, -0.345678};
    a.occ = -0.5;
    for (std::size_t k = 0; k < 6; ++k) a.u[k] = -(0.0123 + 0.001 * double(k)) * (i == 0 ? 1.0 : 1000.0);
    for (std::size_t k = 6; k < 16; ++k) a.u[k] = -0.0001234567 * double(k);
    for (std::size_t k = 16; k < 31; ++k) a.u[k] = -0.0000123456 * double(k);
    if (i == 0) a.u[6] = -123.4567890123;  // fills f15.10
    a.pv = -(4.0 + double(i)) * (i == 0 ? 1.0 : 3.0);
    for (std::size_t k = 0; k < 25; ++k) a.plm[k] = -(0.01 + 0.01 * double(k)) * (i == 0 ? 1.0 : 100.0);
    m.atoms.push_back(a);
  }
  m.kappas = {{1, {-0.98, -1.02, -1.03, -1.04, -1.05, -1.06}}, {2, {-12.345678, -1.5, -1.5, -1.5, -1.5, -1.5}}};
  m.ext = {-0.1234e-1, -0.2e-3, -0.5, -1.25e-4, -3.5, -0.75e-2, -0.1};
  m.t0 = -0.0123;
  m.scale = {-1.5, -0.25, -1234.567};
  return m;
}

// got (read back from a writer's file) holds want's dummy atoms, atoms,
// kappa sets and tail, each value to the precision of the edit descriptor
// of its record.
inline void expect_same_model(const ParModel& got, const ParModel& want) {
  auto near = [](double a, double b, double tol) { return std::fabs(a - b) <= tol; };
  auto relative = [](double a, double b, double rel) { return std::fabs(a - b) <= rel * std::fabs(b) + 1e-300; };
  ASSERT_EQ(got.dummies.size(), want.dummies.size());
  for (std::size_t d = 0; d < want.dummies.size(); ++d)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(got.dummies[d][k], want.dummies[d][k], 5e-7)) << "dummy " << d;
  ASSERT_EQ(got.atoms.size(), want.atoms.size());
  const int lmax = want.h.lmax();
  for (std::size_t i = 0; i < want.atoms.size(); ++i) {
    const vq::ParAtom& a = got.atoms[i];
    const vq::ParAtom& b = want.atoms[i];
    SCOPED_TRACE(b.label);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.ints, b.ints);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(a.xyz[k], b.xyz[k], 5e-7)) << "x " << k << ": " << a.xyz[k];
    EXPECT_TRUE(near(a.occ, b.occ, 5e-5)) << a.occ;
    for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(near(a.u[k], b.u[k], 5e-7)) << "U " << k << ": " << a.u[k];
    const std::size_t nu = b.tp() >= 4 ? 31 : (b.tp() >= 3 ? 16 : 6);
    for (std::size_t k = 6; k < nu; ++k) EXPECT_TRUE(near(a.u[k], b.u[k], 5e-11)) << "term " << k << ": " << a.u[k];
    EXPECT_TRUE(near(a.pv, b.pv, 5e-5)) << a.pv;
    for (std::size_t k = 0; k < std::size_t((lmax + 1) * (lmax + 1)); ++k)
      EXPECT_TRUE(near(a.plm[k], b.plm[k], 5e-5)) << "population " << k << ": " << a.plm[k];
  }
  ASSERT_EQ(got.kappas.size(), want.kappas.size());
  for (std::size_t s = 0; s < want.kappas.size(); ++s) {
    EXPECT_EQ(got.kappas[s].first, want.kappas[s].first);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_TRUE(near(got.kappas[s].second[k], want.kappas[s].second[k], 5e-7)) << "kappa " << s << " " << k;
  }
  for (std::size_t k = 0; k < 7; ++k) EXPECT_TRUE(relative(got.ext[k], want.ext[k], 5e-4)) << "extinction " << k;
  EXPECT_TRUE(relative(got.t0, want.t0, 5e-4)) << got.t0;
  ASSERT_EQ(got.scale.size(), want.scale.size());
  for (std::size_t k = 0; k < want.scale.size(); ++k)
    EXPECT_TRUE(relative(got.scale[k], want.scale[k], 5e-6)) << "scale " << k << ": " << got.scale[k];
}

// Every minus sign of the file's records after the banner and version line
// stands after a blank (or as an exponent's sign): no two values run
// together.
inline void expect_values_apart(const std::string& text) {
  std::size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(start, end - start);
    start = end + 1;
    if (line <= 4) continue;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (l[i] != '-') continue;
      const char b = l[i - 1];
      EXPECT_TRUE(b == ' ' || b == 'E' || b == 'D' || b == 'e' || b == 'd') << "line " << line << ": " << l;
    }
  }
}

}  // namespace vqtest
