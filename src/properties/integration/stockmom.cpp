// Stockholder moments (STOCKMOM).
#include "properties/integration/stockmom.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "density/init.hpp"
#include "density/instructions.hpp"
#include "density/rhoxyz.hpp"
#include "density/tensors.hpp"
#include "properties/eval/moment_files.hpp"
#include "properties/eval/moments.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/integration/moment_tensors.hpp"

namespace vq::integ {

namespace {

constexpr double kBohr = 0.529177249;
constexpr double kBohr3 = 0.14818474347690475;

// A number of the line rounded to the nearest integer, as the instructions
// read their counts.
int nearest(double v) { return int(std::lround(v)); }

void stop_line(const density::Model& m, const std::string& text) {
  vq::write_line(m.io, text);
  vq::vqexit(text);
}

// The atom's local axes; a frame its defining atoms cannot give (a
// disordered site whose two parts share one position, for example) is
// reported in the listing and that frame's block is left out.
std::optional<Mat3> local_frame(density::Model& m, int a) {
  try {
    return props::tranloc(m, a);
  } catch (const vq::Error& e) {
    vq::write(m.io, "(/' Local Coordinate System not available: ',a)", e.what());
    return std::nullopt;
  }
}

void orient_form(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::ExportSettings& ex = m.export_;
  density::Molecules& mol = m.molecules;
  if (pl.star[1] == 0) ex.orient = 0;
  if (pl.star[2] == 0) ex.min16 = 0;
  ex.lmax = nearest(pl.num[0]);
  if (ex.lmax < 0) ex.lmax = 4;
  mol.imol = nearest(pl.num[1]);
  if (mol.imol < 1) {
    mol.imol = 1;
    return;
  }
  if (mol.imol == 1) return;
  // The sizes follow the count on the line; the list holds one molecule per atom.
  const int cap = std::min(mol.nmol.allocated() ? mol.nmol.size(1) : 0, ParsedLine::max_items - 2);
  if (mol.imol > cap)
    stop_line(m, vq::ff::format("(' * * * STOCKMOM ORIENT: ',i0,' molecules; at most ',i0)", mol.imol, cap));
  for (int k = 1; k <= mol.imol; ++k) mol.nmol(k) = nearest(pl.num[std::size_t(k + 1)]);
}

void atoms_form(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::SelectAtoms& s = m.selectatoms;
  auto starred_is = [&](int word, const char* text, std::size_t n) {
    const std::size_t w = std::size_t(word - 1);
    return int(w) < pl.nword && pl.star[w] != 0 && pl.word[w].compare(0, n, text) == 0 &&
           (n < 6 || pl.word[w].size() == n);
  };
  if (starred_is(4, "SELECT", 6) || starred_is(5, "SELECT", 6)) {
    s.nsel = 0;
    s.nselat.fill(0);
    const int cap = s.nselat.size(1);
    for (int w = 1; w < pl.nword; ++w) {
      const int a = density::findatom(m, pl.word[std::size_t(w)]);
      if (a == 0) continue;
      if (s.nsel == cap)
        stop_line(m, vq::ff::format("(' * * * STOCKMOM ATOMS: more than ',i0,' atoms selected')", cap));
      s.nselat(++s.nsel) = a;
    }
  }
  if (starred_is(4, "UNIQ", 4) || starred_is(3, "UNIQ", 4)) s.iniselectatoms(m.vqaply1.nasym);
  do_stockmom(m);
}

}  // namespace

void dcodestockmom(density::Model& m, StockState& state) {
  if (state.first) {
    m.export_.orient = 1;
    m.export_.min16 = 1;
    m.export_.lmax = 6;
    m.molecules.nmol(1) = m.atoms.natoms;
    m.molecules.imol = 1;
    m.selectatoms.iniselectatoms(m.atoms.natoms);
    state.first = false;
  }
  const std::string& word2 = vq::common().ff.word[1];
  if (word2 == "ORIENT")
    orient_form(m);
  else if (word2 == "ATOMS")
    atoms_form(m);
}

void rhomom(density::Model& w, const QuadAtom&, double x, double y, double z, std::span<double> f) {
  std::fill(f.begin(), f.end(), 0.0);
  const double rho = density::rhoxyz(w, x * kBohr, y * kBohr, z * kBohr, 3) * kBohr3;
  f[0] = rho;
  const int c = w.propcent;
  const double r[3] = {x - w.atoms.xa(c) / kBohr, y - w.atoms.ya(c) / kBohr, z - w.atoms.za(c) / kBohr};
  // Each product extends the one of its first indices by the last index.
  double* f1 = &f[1];
  double* f2 = &f[4];
  double* f3 = &f[10];
  double* f4 = &f[20];
  for (int i = 0; i < 3; ++i) f1[i] = -rho * r[i];
  int k2 = 0, k3 = 0, k4 = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      const int ij = k2;
      f2[k2++] = f1[i] * r[j];
      for (int k = j; k < 3; ++k) {
        const int ijk = k3;
        f3[k3++] = f2[ij] * r[k];
        for (int l = k; l < 3; ++l) f4[k4++] = f3[ijk] * r[l];
      }
    }
}

void do_stockmom(density::Model& m) {
  const int io = m.io;
  const int natoms = m.atoms.natoms;
  density::SelectAtoms& s = m.selectatoms;

  m.xcar.allocatexcar(natoms);
  m.sphericalmoments.allocatesphericalmoments(natoms);
  if (!m.cartesianmoments.ch.allocated()) m.cartesianmoments.allocatecartesianmoments(natoms);
  if (m.quadpar.partition != 2) {
    m.quadpar.partition = 2;
    vq::write(io, "(/a)", " Resetting iPart3D to 2 (stockholder)");
  }
  m.for_vqbas = 1;
  m.xcar.iat = natoms;

  vq::vqtextio(" Processing STOCKMOM instructions ...");
  vq::vqtextio(" ");
  vq::vqtextio(" ********** Integration of Stockholder atoms  **********");
  vq::write(io, "(//a)", m.lines.stars);
  vq::write(io,
            "(1x,20('*'),39x,20('*'),/,                                  1x,20('*'),4x,'STOCKHOLDER MOMENTS "
            "INTEGRATION',4x,20('*'),/,     1x,20('*'),39x,20('*'))");
  vq::write(io, "(a)", m.lines.stars);
  vq::write(io,
            "(/,' Integration will be done on TOTAL density',                   /,' Integrate moments from "
            "Zeroth to Fourth')");
  density::getorigin(m, 1, io);
  vq::write(io, "(' Verbosity level = ', i3)", vq::common().verbose);
  if (vq::common().verbose >= 3) {
    const char* fmt = "(' Module ',a20,' allocated ',f12.4,' megabytes')";
    vq::write(io, fmt, "XCar", double(m.xcar.sizexcar()));
    vq::write(io, fmt, "SphericalMoments", double(m.sphericalmoments.sizesphericalmoments()));
    vq::write(io, fmt, "CartesianMoments", double(m.cartesianmoments.sizecartesianmoments()));
  }
  if (s.nsel == m.vqaply1.nasym) {
    vq::write(io, "( 100a)", " Integrate ALL UNIQUE atoms");
  } else if (s.nsel == natoms) {
    vq::write(io, "( 100a)", " Integrate ALL atoms");
  } else {
    vq::write(io, "( 100a)", " Integrate SELECTED atoms : ");
    std::vector<std::string> labels;
    for (int k = 1; k <= s.nsel; ++k) labels.push_back(vq::padded(m.labels.atlab(s.nselat(k)), 8));
    if (!labels.empty()) vq::write(io, "( 10x, 5(2x,a8) )", labels);
  }
  density::do_export(m, 1);
  prtmominfo(io);
  FragmentMoments totals;
  const Mat3 rot = gettog9x(m, totals, io);
  vq::write(io, "(/100a)", m.lines.dashes);
  vq::write(io, "(/' Integrated atomic properties for selected atoms :')");
  wrhead(io);

  const int threads = vq::default_threads();
  double tpop = 0.0, tch = 0.0;
  for (int k = 1; k <= s.nsel; ++k) {
    const int a = s.nselat(k);
    m.propcent = a;
    vq::vqtextio(" ");
    vq::write(io, "(/100a)", m.lines.dashes);
    m.integrateatoms.naint = 1;
    m.integrateatoms.ninta(1) = a;
    std::vector<double> v;
    quad3dint(m, rhomom, 35, v, threads);
    std::array<double, 35> vec{};
    std::copy(v.begin(), v.end(), vec.begin());
    cpmom(m, a, vec);
    density::CartesianMoments& cm = m.cartesianmoments;
    cm.ch(a) = double(m.atoms.iz(a)) - cm.pop(a);
    tpop += cm.pop(a);
    tch += cm.ch(a);
    vq::write(io,
              "(/' Atom',i5,' = ',a,5x,'iZ =',i5,//,                        ' Monopole = ',f13.7,10x,'Net Charge "
              "=',f13.7)",
              a, vq::padded(m.labels.atlab(a), 8), m.atoms.iz(a), cm.pop(a), cm.ch(a));

    props::CartMoments j;
    defmom(m, a, j);
    vq::write(io, "(//a)", " <<< VQ Global Coordinate System >>>");
    wrcar(io, j);
    tospherical(m, j, io, 1, a);

    defmom(m, a, j);
    vq::write(io, "(//a)", " <<< Gaussian9x-like Coordinate System >>>");
    props::rotmom(j, rot);
    wrcar(io, j);
    tospherical(m, j, io, 1, 0);

    defmom(m, a, j);
    vq::write(io, "(//a)", " <<< Local Coordinate System >>>");
    if (const std::optional<Mat3> local = local_frame(m, a)) {
      props::rotmom(j, *local);
      wrcar(io, j);
      tospherical(m, j, io, 1, 0);
    }
  }
  vq::write(io, "(/100a)", m.lines.dashes);
  vq::write(io,
            "(/' Total Population of selected fragment = ',f14.8,        '  electrons',/,"
            "' Total Net Charge of selected fragment = ',       f14.8,'  electrons')",
            tpop, tch);

  for (int i = 1; i <= natoms; ++i) {
    m.xcar.x(i, 1) = m.atoms.xa(i) - m.origin.x;
    m.xcar.x(i, 2) = m.atoms.ya(i) - m.origin.y;
    m.xcar.x(i, 3) = m.atoms.za(i) - m.origin.z;
  }
  auto totals_of = [&](int f) {
    FragmentMoments::Frame& fr = totals.frame[std::size_t(f)];
    calc1mom(m, totals, f, io);
    calc2mom(m, fr.quad);
    calc3mom(m, fr.oct);
    calc4mom(m, fr.hex);
  };
  totals_of(0);
  momtog9x(m, totals, rot, io);
  totals_of(1);

  prtcarmom(io, totals, 0);
  for (auto& fr : totals.frame) density::rm2trace(3, fr.quad);
  for (auto& fr : totals.frame) {
    density::rm3trace(3, fr.oct);
    density::comp3tens(fr.oct);
  }
  for (auto& fr : totals.frame) {
    density::rm4trace(3, fr.hex);
    density::comp4tens(fr.hex);
  }
  prtcarmom(io, totals, 1);
  totspher(io, totals);
  props::toorient(m);
  vq::write(io, "(/a/)", m.lines.stars);
  m.xcar.deallocatexcar();
  m.sphericalmoments.deallocatesphericalmoments();
}

}  // namespace vq::integ
