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
#include "properties/eval/atom_sites.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/moment_files.hpp"
#include "properties/eval/moments.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/integration/integrated_atoms.hpp"
#include "properties/integration/moment_tensors.hpp"

namespace vq::integ {

namespace {

// Angstrom per bohr; the constant below is its cube, 0.529177249^3 = 0.148184743, which turns a
// density per cubic Angstrom into one per cubic bohr. Change the two together, or lengths and
// densities would no longer refer to the same bohr.
constexpr double kBohr = 0.529177249;
constexpr double kBohr3 = 0.14818474347690475;

// The highest rank the moment files announce ("Default rank" of ORIENT, in
// four columns); ranks above 4 are never written.
constexpr int kMaxRank = 9999;

// The rank is checked and the molecules are read before the export settings change, so a line that
// stops on either leaves orient, min16 and lmax as they were. The rank is rounded before its sign
// is tested: -1 gives 4, while -0.4 rounds to zero and goes to the range check. A missing star
// clears a file's flag; a star leaves the flag as it stands and does not set it.
void orient_form(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::ExportSettings& ex = m.export_;
  // A negative rank asks for the default, 4.
  const int lmax =
      std::round(pl.num[0]) < 0.0 ? 4 : props::count_in_range(m, pl.num[0], "STOCKMOM ORIENT lmax", 0, kMaxRank);
  try {
    density::read_molecules(m, pl, "STOCKMOM ORIENT");
  } catch (const vq::Error& e) {
    props::stop_on_line(m, std::string(" * * * ") + e.what());
  }
  if (pl.star[1] == 0) ex.orient = 0;
  if (pl.star[2] == 0) ex.min16 = 0;
  ex.lmax = lmax;
}

void atoms_form(density::Model& m) {
  select_from_atoms_line(m, "STOCKMOM");
  do_stockmom(m);
}

}  // namespace

void dcodestockmom(density::Model& m, StockState& state) {
  // The defaults go in before the second word is looked at, so an ORIENT line that opens the run
  // changes them instead of being overwritten by them afterwards.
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
  else
    props::warn_on_line(m, "STOCKMOM does nothing: its second word is neither ATOMS (integrate) nor ORIENT "
                           "(moment files)");
}

// The point arrives in bohr, while rhoxyz and the atom table work in Angstrom: a coordinate of 1
// is passed on as 0.529177249, and the nucleus is divided by the same factor before the
// subtraction. The origin is taken from propcent and not from the QuadAtom argument, so the caller
// has to set it before the quadrature starts.
void rhomom(density::Model& w, const QuadAtom&, double x, double y, double z, std::span<double> f) {
  std::fill(f.begin(), f.end(), 0.0);
  const double rho = density::rhoxyz(w, x * kBohr, y * kBohr, z * kBohr, 3) * kBohr3;
  const int c = w.propcent;
  moment_integrands(rho, {x - w.atoms.xa(c) / kBohr, y - w.atoms.ya(c) / kBohr, z - w.atoms.za(c) / kBohr}, f);
}

void do_stockmom(density::Model& m) {
  const int io = m.io;
  const int natoms = m.atoms.natoms;
  density::SelectAtoms& s = m.selectatoms;

  take_moment_records(m);
  // The integrand holds the total density without any atomic weight; the share of each atom comes
  // from the partition of the quadrature. With another partition the same integrand would give the
  // moments of a different kind of atom.
  if (m.quadpar.partition != 2) {
    m.quadpar.partition = 2;
    vq::write(io, "(/a)", " Resetting iPart3D to 2 (stockholder)");
  }
  m.for_vqbas = 1;
  m.xcar.iat = natoms;

  vq::vqtextio(" Processing STOCKMOM instructions ...");
  props::warn_close_atoms(m, "STOCKMOM");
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
  list_selection(m, io);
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
    // rhomom measures r from this atom, so propcent has to change before quad3dint runs. The list
    // of atoms to integrate is cut to this one as well.
    m.propcent = a;
    vq::vqtextio(" ");
    vq::write(io, "(/100a)", m.lines.dashes);
    m.integrateatoms.naint = 1;
    m.integrateatoms.ninta(1) = a;
    std::vector<double> v;
    // The 35 components are the ranks 0 to 4 with 1 + 3 + 6 + 10 + 15 members. The copy below goes
    // into an array of that fixed size, so the count here, the array and the integrand have to
    // agree.
    quad3dint(m, rhomom, 35, v, threads);
    std::array<double, 35> vec{};
    std::copy(v.begin(), v.end(), vec.begin());
    cpmom(m, a, vec);
    density::CartesianMoments& cm = m.cartesianmoments;
    // Net charge is the nuclear charge less the electrons: iZ 8 with a population of 8.3 gives
    // -0.3. It reads pop(a), so it has to follow cpmom.
    cm.ch(a) = double(m.atoms.iz(a)) - cm.pop(a);
    tpop += cm.pop(a);
    tch += cm.ch(a);
    vq::write(io,
              "(/' Atom',i5,' = ',a,5x,'iZ =',i5,//,                        ' Monopole = ',f13.7,10x,'Net Charge "
              "=',f13.7)",
              a, vq::padded(m.labels.atlab(a), 8), m.atoms.iz(a), cm.pop(a), cm.ch(a));

    list_atom_frames(m, a, rot, io);
  }
  list_fragment_sums(m, tpop, tch, io);
  list_fragment_moments(m, totals, rot, io);
  vq::write(io, "(/a/)", m.lines.stars);
  release_moment_records(m);
}

}  // namespace vq::integ
