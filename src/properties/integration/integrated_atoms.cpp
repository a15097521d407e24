// Selection, per-atom frames and fragment totals of the atom-by-atom
// integrations.
#include "properties/integration/integrated_atoms.hpp"

#include <optional>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/tensors.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/moment_files.hpp"
#include "properties/eval/multmom.hpp"

namespace vq::integ {

namespace {

// Holds the steps around an atom-by-atom integration, before and after the integrals. A run takes
// its moment records, reads the selection from the parsed ATOMS line and lists it;
// list_atom_frames then shows one atom's moments in three frames, and the fragment functions sum
// over the selected atoms. The moments are shared through the records in the model, so these must
// be allocated before an atom is listed and filled before the fragment is summed. Input that
// cannot be used stops the program.
void stop_line(const density::Model& m, const std::string& text) {
  vq::write_line(m.io, text);
  vq::vqexit(text);
}

// The atom's local axes, or nothing (reported) when they cannot be formed.
std::optional<Mat3> local_frame(density::Model& m, int a) {
  // A vq::Error ends here as a note in the listing and an empty result, so the caller can leave
  // out the block; other exceptions pass through.
  try {
    return props::tranloc(m, a);
  } catch (const vq::Error& e) {
    vq::write(m.io, "(/' Local Coordinate System not available: ',a)", e.what());
    return std::nullopt;
  }
}

}  // namespace

void take_moment_records(density::Model& m) {
  const int n = m.atoms.natoms;
  m.xcar.allocatexcar(n);
  m.sphericalmoments.allocatesphericalmoments(n);
  density::CartesianMoments& cm = m.cartesianmoments;
  // First use: there are no rows to keep.
  if (!cm.ch.allocated()) {
    cm.allocatecartesianmoments(n);
    return;
  }
  const int old = cm.ch.size(1);
  if (old >= n) return;
  // The copy has to be taken before the deallocation below, which gives up the old rows.
  const density::CartesianMoments kept = cm;
  cm.deallocatecartesianmoments();
  cm.allocatecartesianmoments(n);
  // With 10 old rows and 24 atoms, rows 1 to 10 are restored and rows 11 to 24 stay as allocated.
  for (int i = 1; i <= old; ++i) {
    cm.ch(i) = kept.ch(i);
    cm.pop(i) = kept.pop(i);
    for (int p = 1; p <= 3; ++p) {
      cm.rmu(i, p) = kept.rmu(i, p);
      for (int q = 1; q <= 3; ++q) {
        cm.teta(i, p, q) = kept.teta(i, p, q);
        for (int r = 1; r <= 3; ++r) {
          cm.omega(i, p, q, r) = kept.omega(i, p, q, r);
          for (int t = 1; t <= 3; ++t) cm.hex(i, p, q, r, t) = kept.hex(i, p, q, r, t);
        }
      }
    }
  }
}

void release_moment_records(density::Model& m) {
  // cartesianmoments is left allocated, so its rows outlive the run and the next
  // take_moment_records finds them.
  m.xcar.deallocatexcar();
  m.sphericalmoments.deallocatesphericalmoments();
}

void select_from_atoms_line(density::Model& m, const std::string& instruction) {
  const ParsedLine& pl = vq::common().ff;
  density::SelectAtoms& s = m.selectatoms;
  // n < 6: the word begins with the text; else it is the text.
  auto starred_is = [&](int word, const char* text, std::size_t n) {
    // word counts from 1, the arrays from 0. UNIQ (n = 4) also accepts UNIQUE, while SELECT (n =
    // 6) must match in full.
    const std::size_t w = std::size_t(word - 1);
    return int(w) < pl.nword && pl.star[w] != 0 && pl.word[w].compare(0, n, text) == 0 &&
           (n < 6 || pl.word[w].size() == n);
  };
  if (starred_is(4, "SELECT", 6) || starred_is(5, "SELECT", 6)) {
    s.nsel = 0;
    s.nselat.fill(0);
    const int cap = s.nselat.size(1);
    // Starts at the second word and also passes over the option word itself, which is skipped like
    // other words that findatom does not know.
    for (int w = 1; w < pl.nword; ++w) {
      const int a = density::findatom(m, pl.word[std::size_t(w)]);
      if (a == 0) continue;
      // Tested before the store, because the next entry would fall outside nselat.
      if (s.nsel == cap)
        stop_line(m, vq::ff::format("(' * * * ',a,' ATOMS: more than ',i0,' atoms selected')", instruction, cap));
      s.nselat(++s.nsel) = a;
    }
  }
  const bool unique = starred_is(4, "UNIQ", 4) || starred_is(3, "UNIQ", 4);
  // Runs after SELECT, so with both options on the line the unique atoms replace the named ones.
  if (unique) s.iniselectatoms(m.vqaply1.nasym);
  if (s.nsel == 0)
    props::stop_on_line(m, " * * * " + instruction + " ATOMS: the line names no atom of the model to integrate");
}

void list_selection(const density::Model& m, int io) {
  const density::SelectAtoms& s = m.selectatoms;
  // When the model holds no atoms beyond the unique ones, both counts agree and this first text is
  // printed.
  if (s.nsel == m.vqaply1.nasym) {
    vq::write(io, "( 100a)", " Integrate ALL UNIQUE atoms");
  } else if (s.nsel == m.atoms.natoms) {
    vq::write(io, "( 100a)", " Integrate ALL atoms");
  } else {
    vq::write(io, "( 100a)", " Integrate SELECTED atoms : ");
    std::vector<std::string> labels;
    for (int k = 1; k <= s.nsel; ++k) labels.push_back(vq::padded(m.labels.atlab(s.nselat(k)), 8));
    // The format holds five labels and starts over on a new line: 12 labels print as 5, 5 and 2.
    if (!labels.empty()) vq::write(io, "( 10x, 5(2x,a8) )", labels);
  }
}

void list_atom_frames(density::Model& m, int a, const Mat3& rot, int io) {
  props::CartMoments j;
  defmom(m, a, j);
  vq::write(io, "(//a)", " <<< VQ Global Coordinate System >>>");
  wrcar(io, j);
  // The last argument a makes this call store the spherical moments under the atom; the two calls
  // for the other frames pass 0, so the stored ones stay global.
  tospherical(m, j, io, 1, a);

  // rotmom turns j in place, so j is loaded anew before each rotation; otherwise the local axes
  // would act on moments already turned by rot.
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

void list_fragment_sums(const density::Model& m, double population, double charge, int io) {
  vq::write(io, "(/100a)", m.lines.dashes);
  vq::write(io,
            "(/' Total Population of selected fragment = ',f14.8,        '  electrons',/,"
            "' Total Net Charge of selected fragment = ',       f14.8,'  electrons')",
            population, charge);
}

void list_fragment_moments(density::Model& m, FragmentMoments& totals, const Mat3& rot, int io) {
  // Positions relative to the moment origin, needed before the totals are formed: moving an atom's
  // moments to a common origin depends on them.
  for (int i = 1; i <= m.atoms.natoms; ++i) {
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
  // Stands between the two passes: the first sums in the global frame, the second needs the
  // quantities in the frame of rot.
  momtog9x(m, totals, rot, io);
  totals_of(1);

  // Printed before the traces are removed, since the calls below change the tensors of both frames
  // in place.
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
  // Needs the traceless tensors, so it follows the three loops above.
  totspher(io, totals);
  props::toorient(m);
}

}  // namespace vq::integ
