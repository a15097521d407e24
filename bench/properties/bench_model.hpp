// The benchmark model of the properties program: thpp's refined model
// (tests/fixtures/properties/thpp) read in a scratch directory, with a
// second molecule, the first inverted through a point 3.5 A from its
// centre along x (36 atoms), and every atom given multipole populations up
// to l = 4 in the global frame (fixed seed, |P_lm| <= 0.1).
#pragma once

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "density/init.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/eval.hpp"
#include "properties/eval/multmom.hpp"

namespace vqbench {

// thpp's refined model read in a fresh scratch directory (the current
// directory afterwards), with room for `nat` atoms.
inline void read_thpp(vq::props::Eval& ev, int nat) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "vqbench.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch directory");
  fs::current_path(tmpl);
  const fs::path fix = fs::path(VQ_SOURCE_DIR) / "tests/fixtures/properties/thpp";
  fs::copy_file(fix / "vq.res", "vq.res");
  std::ifstream in(fix / "vq.mas");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string mas = ss.str();
  const auto a = mas.find("   MODULE VQEVAL"), b = mas.find("   END VQEVAL");
  mas = mas.substr(0, a) + "   MODULE VQEVAL\nSIZE NAT " + std::to_string(nat) + "\n" + mas.substr(b);
  std::ofstream("vq.mas") << mas;

  vq::density::Model& m = ev.model;
  m.io = 8;
  m.files = {51, 12};
  m.zprog = "V Q E V A L";
  vq::units().open(8, "vq_eval.out", vq::OpenOptions{});
  vq::common().verbose = -1;
  vq::density::vqinit(m);
  vq::common().verbose = -1;
  vq::density::init(m);
}

// Multipole populations to l = 4 on every atom, in local frames parallel to
// the global axes (thpp's own frames name the two atoms of its mixed N/C
// site, which coincide), so that local and global populations agree.
inline void add_multipoles(vq::density::Model& m) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  m.parms.lmax = 4;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    m.multipoles.lmax(i) = 4;
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b) m.axbuf.dtsi(a, b, i) = m.axbuf.dts(a, b, i) = a == b ? 1.0 : 0.0;
    m.axbuf.dset(i) = 1;
    for (int l = 0; l <= 4; ++l) {
      m.multipoles.kappa(i, l + 2) = 1.0;
      for (int mm = -l; mm <= l; ++mm) m.multipoles.pjlm(i, l, mm) = m.plocal.pilm(i, l, mm) = u(gen);
    }
  }
  vq::props::calccartmom(m, 0);
}

// Atom i + k n (k = 1 .. copies - 1) a copy of atom i (n atoms) at the
// position place(k, position of i); atoms() counts them all afterwards.
template <class Place>
void copy_atoms(vq::density::Model& m, int copies, Place place) {
  const int n = m.atoms.natoms;
  for (int c = 1; c < copies; ++c)
    for (int i = 1; i <= n; ++i) {
      const int k = c * n + i;
      const std::array<double, 3> p = place(c, std::array<double, 3>{m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i)});
      m.atoms.xa(k) = p[0];
      m.atoms.ya(k) = p[1];
      m.atoms.za(k) = p[2];
      m.atoms.iz(k) = m.atoms.iz(i);
      m.atoms.amass(k) = m.atoms.amass(i);
      m.atoms.jmask(k) = 1;
      m.atoms.idef(k) = m.atoms.idef(i);
      m.tables.isftb(k) = m.tables.isftb(i);
      m.occupancies.occ(k) = m.occupancies.occ(i);
      m.multipoles.pv(k) = m.multipoles.pv(i);
      m.multipoles.pc(k) = m.multipoles.pc(i);
      m.multipoles.kappa(k, 1) = m.multipoles.kappa(i, 1);
      m.labels.atlab(k) = "Y" + m.labels.atlab(i).substr(0, 7);
    }
  m.atoms.natoms = copies * n;
  m.vqaply1.nasym = copies * n;
}

inline void load_model(vq::props::Eval& ev) {
  read_thpp(ev, 40);
  vq::density::Model& m = ev.model;
  // The second molecule, atom by atom.
  const int n = m.atoms.natoms;
  double c[3] = {0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    c[0] += m.atoms.xa(i) / n;
    c[1] += m.atoms.ya(i) / n;
    c[2] += m.atoms.za(i) / n;
  }
  c[0] += 3.5;
  copy_atoms(m, 2, [&](int, const std::array<double, 3>& p) {
    return std::array<double, 3>{2 * c[0] - p[0], 2 * c[1] - p[1], 2 * c[2] - p[2]};
  });
  vq::props::install_electrostatics(m);
  add_multipoles(m);
}

}  // namespace vqbench
