// Reference structures of the structure-factor tests (independent-atom models
// with their cctbx direct-summation structure factors, written by
// make_sf_reference.py and make_gc_reference.py into tests/refine/data) and
// the in-memory model they describe.
#pragma once

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "refine/cellmetric.hpp"
#include "refine/modules.hpp"
#include "refine/vqfit.hpp"

namespace vqtest {

using vq::refine::Model;
using vq::refine::Npar;


// A symmetry operation with its rotation stored row by row, so that row 1, column 2 is r[5];
// set_ops unpacks it in that order.
struct RefOp {
  std::array<int, 9> r{};
  std::array<double, 3> t{};
};
// Members up to coef follow the order of an "atom" record; c and d stay zero unless a "gc" record
// comes after it.
struct RefAtom {
  std::string label;
  std::array<double, 3> x{};
  double weight = 0;
  int type = 2;
  std::array<double, 6> u{};
  double fp = 0, fdp = 0;
  std::array<double, 13> coef{};
  std::array<double, 10> c{};  // Gram-Charlier terms of type 3 and 4 atoms
  std::array<double, 15> d{};
};
struct RefRefl {
  std::array<int, 3> h{};
  double s = 0, re = 0, im = 0;
};
// Filled by read_reference and turned into a Model by setup_iam, which takes only the number of
// reflections from refl; their indices and reference values stay here.
struct RefModel {
  std::array<double, 6> cell{};
  bool centric = false;
  int latt = 1;
  std::vector<RefOp> ops;
  std::vector<RefAtom> atoms;
  std::vector<RefRefl> refl;
};

// A file of tests/refine/data.
inline std::ifstream open_data(const std::string& file) {
  const std::string path = std::string(VQ_SOURCE_DIR) + "/tests/refine/data/" + file;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  return in;
}

// A reference structure of tests/refine/data (file name given whole).
inline RefModel read_reference(const std::string& file) {
  std::ifstream in = open_data(file);
  RefModel rm;
  std::string line;
  // The first word of each line selects the record; blank lines and unknown keys fall through and
  // are ignored.
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "cell") {
      for (auto& v : rm.cell) ls >> v;
    } else if (key == "centric") {
      int c = 0;
      ls >> c;
      rm.centric = c != 0;
    } else if (key == "latt") {
      ls >> rm.latt;
    } else if (key == "op") {
      RefOp op;
      for (auto& v : op.r) ls >> v;
      for (auto& v : op.t) ls >> v;
      rm.ops.push_back(op);
    } else if (key == "atom") {
      RefAtom a;
      ls >> a.label;
      for (auto& v : a.x) ls >> v;
      ls >> a.weight >> a.type;
      for (auto& v : a.u) ls >> v;
      ls >> a.fp >> a.fdp;
      for (auto& v : a.coef) ls >> v;
      rm.atoms.push_back(a);
    } else if (key == "gc" && !rm.atoms.empty()) {
      // A "gc" record carries no label: it belongs to the atom read last, so it has to follow that
      // atom's record. One that precedes every atom is skipped.
      RefAtom& a = rm.atoms.back();
      for (auto& v : a.c) ls >> v;
      for (auto& v : a.d) ls >> v;
    } else if (key == "refl") {
      RefRefl r;
      ls >> r.h[0] >> r.h[1] >> r.h[2] >> r.s >> r.re >> r.im;
      rm.refl.push_back(r);
    }
  }
  return rm;
}

// Limits not assigned here keep the defaults of Model::Limits.
inline Model::Limits limits(int nat, int ntb, int nzz, int nov, int nref) {
  Model::Limits lim;
  lim.nat = nat;
  lim.ntb = ntb;
  lim.nzz = nzz;
  lim.nfunc = 2;
  lim.nov = nov;
  lim.nref = nref;
  lim.iref_1 = 35;
  lim.ncst = 2;
  return lim;
}

// The cell, with the scale factors of the monomials up to order (2 for
// harmonic displacements, 4 with Gram-Charlier terms).
inline void set_cell(Model& m, const std::array<double, 6>& cell, int order = 2) {
  // The metric is indexed from 1, the cell array from 0. Cell and revision are both in place
  // before celm derives the scale factors from the model.
  for (int k = 1; k <= 6; ++k) m.metric(k) = cell[std::size_t(k - 1)];
  m.vqrevision = 5.0;
  celm(m, 4, order);
}

inline void set_ops(Model& m, const std::vector<RefOp>& ops) {
  m.npar.ns = int(ops.size());
  for (std::size_t j = 0; j < ops.size(); ++j)
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) m.sym.rot[j][r][c] = ops[j].r[3 * r + c];
      m.sym.trans[j][r] = ops[j].t[r];
    }
}

// Independent-atom model of a reference file: one table per atom with the
// 13 Gaussian coefficients (model level -2), no valence terms, displacement
// types 1 to 4.
inline void setup_iam(Model& m, const RefModel& rm) {
  const int na = int(rm.atoms.size());
  m.setdefaults();
  vq::common().verbose = -1;
  // Storage is sized here, before anything is filled in: a table for each atom and a single kappa
  // set.
  m.create(limits(na, na, 1, 100, int(rm.refl.size())));
  m.vqfit_init();
  bool anharmonic = false;
  // One atom of type 3 or 4 is enough to raise the monomial order to 4 for the whole model.
  for (const RefAtom& a : rm.atoms) anharmonic = anharmonic || a.type > 2;
  set_cell(m, rm.cell, anharmonic ? 4 : 2);
  set_ops(m, rm.ops);
  Npar& np = m.npar;
  np.na = na;
  np.nz = 1;
  np.npolmax = -1;
  np.latt = rm.latt;
  np.nq = 1;
  np.nv = 0;
  np.nqq = 0;
  np.iext = 0;
  np.mode[0] = -2;
  m.log.cent = rm.centric;
  m.log.fcal = true;
  m.log.f2 = true;
  m.atoms.ifz(1) = 1;
  for (int j = 0; j <= 5; ++j) m.parame.z(j, 1) = 1.0;
  bool anomalous = false;
  for (int i = 1; i <= na; ++i) {
    const RefAtom& a = rm.atoms[std::size_t(i - 1)];
    m.atoms.itbl(i) = i;
    m.atoms.isfz(i) = 1;
    // At level -1 mulpol adds no valence term; level 0 would already bring in the first two
    // populations.
    m.atoms.npol(i) = -1;
    m.atoms.jtf(i) = a.type;
    m.atoms.amu(i) = a.weight;
    for (int k = 1; k <= 3; ++k) m.parame.xyz(i, k) = a.x[std::size_t(k - 1)];
    for (int k = 1; k <= 6; ++k) m.parame.b2(i, k) = a.u[std::size_t(k - 1)];
    // Copied whatever the type; without a "gc" record these are zeros.
    for (int k = 1; k <= 10; ++k) m.parame.b3(i, k) = a.c[std::size_t(k - 1)];
    for (int k = 1; k <= 15; ++k) m.parame.b4(i, k) = a.d[std::size_t(k - 1)];
    for (int k = 1; k <= 13; ++k) m.factor.sph(k, i) = a.coef[std::size_t(k - 1)];
    m.factor.delfp(i) = a.fp;
    m.factor.delfpp(i) = a.fdp;
    // Either dispersion term being non-zero marks the atom, and one marked atom marks the
    // structure. The flag array counts from 0, unlike the atom arrays.
    const bool an = a.fp != 0.0 || a.fdp != 0.0;
    m.log.ansc[std::size_t(i - 1)] = an;
    anomalous = anomalous || an;
  }
  // Has to follow the loop, which settles anomalous. With latt = 4 a centric structure gets 4
  // without dispersion and 8 with it; an acentric one gets 4 either way.
  np.amult = rm.latt * (rm.centric && anomalous ? 2.0 : 1.0);
  m.parame.sc[0] = 1.0;
  // The 100 repeats the nov passed to limits above, so change the two together.
  m.deriv_focd.allocatefocd(100, int(rm.refl.size()));
}

}  // namespace vqtest
