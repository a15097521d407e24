// The moment instruction and the ORIENT and MIN16 moment files.
#include "properties/eval/moment_files.hpp"

#include <string>
#include <vector>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/eval/spherical.hpp"

namespace vq::props {

// Lists the atomic and then the molecular Cartesian moments, and stops there unless an ORIENT or
// MIN16 file is asked for. For the files it calculates the atomic moments again after do_export,
// converts them atom by atom to spherical form and stores them in the model, where toorient picks
// them up. The spherical array exists only between its allocation and release here, so toorient
// has to be called within that span.
void do_multmom(density::Model& m, MomentWork& work) {
  const int io = m.io;
  vq::vqtextio(" Processing MULTMOM instructions ...");
  vq::write(io,
            "(//1x,79('*'),/,1x,14('*'),51x,14('*'),/,1x,14('*'),3x,'MULTIPOLE MOMENTS FROM PSEUDOATOM PARAMETERS',"
            "4x,14('*'),/,1x,14('*'),51x,14('*'),/,1x,79('*'),/)");
  const std::string unit = moment_unit_text("Debye-Angstrom^(l-1)");
  vq::write(io, "(/9x,'ATOMIC CARTESIAN TRACELESS MOMENTS (',a,') :')", unit);
  calccartmom(m, 1);
  vq::write_line(io, "");
  density::getorigin(m, 0, io);
  vq::write_line(io, "");
  vq::write(io, "(/9x,'MOLECULAR CARTESIAN TRACELESS MOMENTS (',a,') :'/)", unit);
  CartMoments mol;
  molmom(m, 0, mol, work.dipcomponents);
  prtmolmom(io, 4, mol);
  if (m.export_.orient == 0 && m.export_.min16 == 0) return;

  density::SphericalMoments& sm = m.sphericalmoments;
  sm.allocatesphericalmoments(m.atoms.natoms);
  vq::write_line(io, "");
  density::do_export(m, 1);
  calccartmom(m, 0);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const CartMoments c = copyatmom(m, i);
    const SphericalSet s = to_spherical(c);
    // The 25 moments of an atom lie in one row by rank: rank l starts at element l*l and takes 2l
    // + 1 elements, that is 0, 1-3, 4-8, 9-15 and 16-24. The tables and ranges in toorient rely on
    // this layout.
    sm.olmp(i, 0) = c.q;
    for (int k = 0; k < 3; ++k) sm.olmp(i, 1 + k) = s.d[std::size_t(k)];
    for (int k = 0; k < 5; ++k) sm.olmp(i, 4 + k) = s.q[std::size_t(k)];
    for (int k = 0; k < 7; ++k) sm.olmp(i, 9 + k) = s.o[std::size_t(k)];
    for (int k = 0; k < 9; ++k) sm.olmp(i, 16 + k) = s.h[std::size_t(k)];
  }
  toorient(m);
  sm.deallocatesphericalmoments();
}

namespace {

// An existing file of that name is replaced, and a failure to open stops the run, so callers write
// without a further check.
void open_file(int unit, const char* name) {
  vq::OpenOptions o;
  o.replace = true;
  if (const int rc = vq::units().open(unit, name, o); rc != 0)
    vq::vqexit(vq::ff::format("(' * * * cannot open the moment file ',a,' (error ',i0,')')", name, rc));
}

}  // namespace

// Goes over the active atoms twice: first to count them per molecule, then to write them, because
// the MIN16 file gives the count ahead of the atoms. The spherical moments must already be filled
// in the model.
void toorient(density::Model& m) {
  const density::ExportSettings& ex = m.export_;
  if (ex.orient == 0 && ex.min16 == 0) return;
  constexpr int kMin16 = 16, kOrient = 17;
  const density::Molecules& mol = m.molecules;
  // An unallocated nmol gives capacity 0, so the check below stops the run before any element is
  // read.
  const int capacity = mol.nmol.allocated() ? mol.nmol.size(1) : 0;
  int nmolecules = mol.imol;
  if (nmolecules < 1 || nmolecules > capacity)
    vq::vqexit(vq::ff::format("('toorient: ',i0,' molecules, outside 1..',i0)", nmolecules, capacity));
  // First atom of each molecule.
  std::vector<int> first(std::size_t(nmolecules) + 2, 1);
  // Running sums turn atom counts into ranges: molecules of 3 and 2 atoms give first = 1, 4, 6
  // from element 1 on, so molecule 2 holds atoms 4 and 5. The last entry closes the last range; an
  // empty molecule has equal bounds and matches no atom.
  for (int j = 1; j <= nmolecules; ++j) {
    if (mol.nmol(j) < 0)
      vq::vqexit(vq::ff::format("('toorient: molecule ',i0,' has ',i0,' atoms, at least 0 expected')", j,
                                mol.nmol(j)));
    first[std::size_t(j + 1)] = first[std::size_t(j)] + mol.nmol(j);
  }
  // An atom outside all ranges stays in the molecule of the active atom before it, passed as
  // current.
  auto molecule_of = [&](int a, int current) {
    for (int j = 1; j <= nmolecules; ++j)
      if (a >= first[std::size_t(j)] && a < first[std::size_t(j + 1)]) return j;
    return current;
  };
  // Each molecule announces the atoms written into it (active atoms only,
  // those beyond the last range in the last molecule), so that the count
  // always matches what follows it.
  std::vector<int> count(std::size_t(nmolecules) + 1, 0);
  // This loop must keep the same mask, order and starting molecule as the writing loop below, or
  // the announced counts would not match the atoms.
  for (int a = 1, current = 1; a <= m.atoms.natoms; ++a) {
    if (m.atoms.jmask(a) == 0) continue;
    current = molecule_of(a, current);
    ++count[std::size_t(current)];
  }

  const bool orient = ex.orient != 0, min16 = ex.min16 != 0;
  if (min16) {
    open_file(kMin16, "min16.inp");
    // Molecule 1 is headed here, before the loop, since the loop writes a heading only when the
    // molecule changes.
    vq::write_line(kMin16, wide_field(count[1], 4));
  }
  if (orient) {
    open_file(kOrient, "orient.inp");
    vq::write(kOrient, "( 10a)", "Note  <Your title goes here>");
    vq::write(kOrient, "(/10a)", " ");
    vq::write_line(kOrient, "Default rank " + wide_field(ex.lmax, 4) + " ( Multipoles )");
    vq::write(kOrient, "(/10a)", "Units bohr");
    vq::write(kOrient, "(/10a)", "Printlevel 10");
    vq::write(kOrient, "(/a/)", "Molecule 'Molecule 1' at 0. 0. 0.");
  }
  const density::SphericalMoments& sm = m.sphericalmoments;
  int current = 1;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    if (m.atoms.jmask(a) == 0) continue;
    const int j = molecule_of(a, current);
    // A change of molecule closes the ORIENT block and opens the next one; MIN16 needs only the
    // new count. A later molecule without active atoms is never reached and gets no heading.
    if (j != current) {
      if (orient) {
        vq::write(kOrient, "(/a)", "End (of Molecule " + wide_field(current, 2) + ")");
        vq::write(kOrient, "(/a)", "Molecule 'Molecule " + wide_field(j, 2) + "' at 0. 0. 0.");
        vq::write(kOrient, "( 10a)", " ");
      }
      if (min16) vq::write_line(kMin16, wide_field(count[std::size_t(j)], 4));
      current = j;
    }
    const std::string label = vq::padded(m.labels.atlab(a), 8);
    // Coordinates are divided by kBohr to suit the bohr units declared in the ORIENT heading.
    const double x = m.atoms.xa(a) / kBohr, y = m.atoms.ya(a) / kBohr, z = m.atoms.za(a) / kBohr;
    auto ranks = [&](int from, int to) {
      std::vector<double> v;
      for (int k = from; k <= to; ++k) v.push_back(sm.olmp(a, k));
      return v;
    };
    if (orient) {
      vq::write(kOrient, "(a,2x,3f14.8,3x,'type ',a)", label, x, y, z, density::atomtype(label, 8));
      vq::write(kOrient, "(3x,9f12.7)", sm.olmp(a, 0));
      static constexpr int kFrom[4] = {1, 4, 9, 16}, kTo[4] = {3, 8, 15, 24};
      // Entry l of the tables holds rank l + 1, so lmax = 2 writes the charge above, then elements
      // 1-3 and 4-8. Rank 4 is the highest stored, whatever lmax says.
      for (int l = 0; l < 4 && ex.lmax > l; ++l) vq::write(kOrient, "(3x,9f12.7)", ranks(kFrom[l], kTo[l]));
    }
    if (min16) {
      vq::write(kMin16, "(3f14.8,3x,a)", x, y, z, label);
      // MIN16 takes all 25 moments regardless of lmax; the format breaks them into lines of 1, 3,
      // 5, 7 and 9.
      vq::write(kMin16, "(3x,f12.7,/,3x,3f12.7,/,3x,5f12.7,/,3x,7f12.7,/,3x,9f12.7)", ranks(0, 24));
    }
  }
  if (orient) {
    vq::write(kOrient, "(/a)", "End (of Molecule " + wide_field(current, 2) + ")");
    vq::write(kOrient, "(/10a)", "Units kJ/mol");
    vq::write(kOrient, "(/10a)", "Energy details");
    vq::write(kOrient, "( 10a)", " ");
    // The close status is checked because buffered output can still fail at this point.
    if (const int rc = vq::units().close(kOrient); rc != 0) vq::vqexit("Error writing the moment file orient.inp");
  }
  if (min16) {
    for (int a = 1; a <= m.atoms.natoms; ++a)
      vq::write(kMin16, "(1x,a)", density::atomtype(vq::padded(m.labels.atlab(a), 8), 8));
    vq::write(kMin16, "(4i5)", 0, 3, 0, 6);
    vq::write(kMin16, "(4i5)", 0);
    if (const int rc = vq::units().close(kMin16); rc != 0) vq::vqexit("Error writing the moment file min16.inp");
  }
}

}  // namespace vq::props
