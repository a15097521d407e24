// Hydrogen extension and riding constraints of vqnefa.
//
// Standard X-H distances by the environment of X (Angstrom, held in single
// precision); X-ray positions of hydrogen atoms lie too close to X.
#include "setup/nefa/hydrogens.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/equivalence.hpp"
#include "setup/nefa/neighbours.hpp"

namespace vq::nefa {

namespace {

// The name goes to the log. The distance is widened to double when used, so the target carries the
// single-precision value.
struct Standard {
  const char* name;
  float distance;
};

// The group of the X-H bond, or nothing when it is not in the table.
std::optional<Standard> classify(const Nefa& nf, int x, int h) {
  const Atom& hx = nf.atom(h);
  // forh must have been filled for this hydrogen beforehand. It is read as the neighbour count,
  // atomic number and hydrogen count of X, so a methyl group gives 4, 6, 3.
  const int nx = hx.forh[0], zx = hx.forh[1], nh = hx.forh[2];
  const NeighbourList& row = nf.nei(x);
  // Decides only between the C and X forms of the name; the distance is the same in both forms of
  // a pair.
  const bool only_ch = std::all_of(row.atoms.begin(), row.atoms.end(), [&](int m) {
    const int z = nf.atom(m).z;
    return z == 1 || z == 6;
  });
  switch (zx) {
    case 6:
      if (nx == 4) {
        if (nh == 3) return only_ch ? Standard{"C-C-H3", 1.084f} : Standard{"X-C-H3", 1.084f};
        if (nh == 2) return only_ch ? Standard{"C2-C-H2", 1.092f} : Standard{"X2-C-H2", 1.092f};
        if (nh == 1) return only_ch ? Standard{"C3-C-H", 1.099f} : Standard{"X3-C-H", 1.099f};
        return std::nullopt;
      }
      if (nx == 3) {
        // Needs exactly one hydrogen and membership of a single planar ring. Other
        // three-coordinate carbons, =CH2 among them, take the general value below.
        if (nh == 1 && isitcyclic(nf, x).inplanar == 1) return Standard{"aromatic C-H", 1.083f};
        return Standard{"C-C=C-H", 1.082f};
      }
      return std::nullopt;
    case 7:
      if (nx == 4) return Standard{"Y-N-H3", 1.036f};
      if (nx == 3) return Standard{"Y-N-H2 or Y2-N-H", 1.015f};
      return std::nullopt;
    case 8: {
      if (nx != 2) return std::nullopt;
      if (nh == 2) return Standard{"water", 0.9584f};
      if (nh != 1) return std::nullopt;
      // Y: the other neighbour of the oxygen (the hydrogen comes first).
      const int y = row.atoms.size() > 1 ? row.atoms[1] : 0;
      const NeighbourList& ry = nf.nei(y);
      const auto og = std::find_if(ry.groups.begin(), ry.groups.end(), [](const ElementGroup& g) { return g.z == 8; });
      if (y == 0 || og == ry.groups.end()) fail("ExtendH", "Error 1 in Y-O-H");
      const int oxygens = int(og->members.size());
      if (oxygens == 1) return Standard{"O-H in alcohol", 0.983f};
      if (oxygens == 2) {
        // Two oxygens on Y: the one that is not x decides. If it is terminal, as in COOH, the bond
        // is that of an acid (1.018), otherwise that of an alcohol (0.98).
        int other = 0;
        for (const int m : ry.atoms) {
          if (m != x && nf.atom(m).z == 8) other = m;
        }
        if (other == 0) fail("ExtendH", "Error 2 in Y-O-H");
        return nf.nei(other).count() == 1 ? Standard{"O-H in acid", 1.018f} : Standard{"O-H in alcohol", 0.98f};
      }
      if (oxygens == 3) return Standard{"O-H in acid", 1.018f};
      return std::nullopt;
    }
    case 16:
      return Standard{"S-H", 1.338f};
    default:
      return std::nullopt;
  }
}

}  // namespace

// Reports distances as they stand at the call. extendh replaces them by the standard ones, so the
// warning speaks of the structure file only if this runs first. H-H contacts are skipped.
void warn_short_xh(const Nefa& nf) {
  for (int h = 1; h <= nf.natom; ++h) {
    if (nf.atom(h).z != 1) continue;
    const NeighbourList& row = nf.nei(h);
    for (std::size_t k = 0; k < row.atoms.size(); ++k) {
      const int x = row.atoms[k];
      const double d = distance(nf.atom(x).cart, nf.atom(h).cart);
      if (nf.atom(x).z == 1 || d >= short_xh) continue;
      const std::string lh = trimmed(nf.atom(h).label), lx = trimmed(nf.atom(x).label);
      for (const std::string& line :
           ff::records("(' * * * WARNING: ',a,' lies',f6.3,' Angstrom from ',a,', closer than any X-H bond:'/7x,"
                       "'check the position of ',a,' in the structure file')",
                       lh, d, lx, lh)) {
        write_line(lu_console, line);
        write_line(lu_warning, line);
      }
    }
  }
}

// Moves h along the line from x and leaves x in place, so the direction of the bond is kept. From
// 0.950 to 1.083 each component of the bond is multiplied by 1.14. The old length is the divisor,
// so the two points must be apart. It is returned for the log.
double extendbond(const Vec3& x, Vec3& h, double target) {
  const double old = distance(x, h);
  for (std::size_t c = 0; c < 3; ++c) h[c] = x[c] + (h[c] - x[c]) * target / old;
  return old;
}

// Sorts the hydrogens read by whether extendh recorded them as moved, so it belongs after the last
// call of extendh. With no hydrogens at all it prints nothing.
void hydrogen_summary(const Nefa& nf) {
  std::vector<std::string> left;
  for (int i = 1; i <= nf.natom; ++i) {
    if (nf.atom(i).z != 1) continue;
    if (std::find(nf.hydrogens_moved.begin(), nf.hydrogens_moved.end(), i) == nf.hydrogens_moved.end())
      left.push_back(trimmed(nf.atom(i).label));
  }
  // Each comment: its first line, then the labels on lines of at most 80
  // columns indented by 7.
  std::vector<std::vector<std::string>> comments;
  if (!nf.hydrogens_moved.empty()) {
    comments.push_back({ff::format("(i0,' hydrogen atom(s) moved to the standard neutron X-H distances, the largest "
                                   "change ',a,' Angstrom')",
                                   int(nf.hydrogens_moved.size()), nf.largest_move_text)});
  }
  if (!left.empty()) {
    std::vector<std::string> c{
        ff::format("(i0,' hydrogen atom(s) left at the X-H distances of the structure file:')", int(left.size()))};
    std::string line;
    for (const std::string& l : left) {
      // Counts the indent, the text so far, one blank and the new label: 7+66+1+6 = 80 still fits,
      // one more character starts a new line. An empty line takes its label whatever the length,
      // so none is dropped.
      if (!line.empty() && 7 + line.size() + 1 + l.size() > 80) {
        c.push_back(std::string(7, ' ') + line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + l;
    }
    // The list is not empty here, so this last line holds at least one label.
    c.push_back(std::string(7, ' ') + line);
    comments.push_back(c);
  }
  if (comments.empty()) return;
  write_line(lu_console, "");
  for (const auto& c : comments) {
    for (std::size_t k = 0; k < c.size(); ++k) {
      write_line(lu_console, (k == 0 ? " " : "") + c[k]);
      write_line(lu_warning, (k == 0 ? " * * * COMMENT: " : "") + c[k]);
    }
  }
}

void extendh(Nefa& nf, int x, int h) {
  nf.iprint = 0;
  const std::string lx = trimmed(nf.atom(x).label), lh = trimmed(nf.atom(h).label);
  const std::string bond = "   X-H group : " + lx + "-" + lh + " >  ";
  // Leaves before the constraints are written, so a disordered hydrogen keeps its position and
  // gets neither a RESET BOND line nor riding constraints.
  if (nf.atom(h).occflag == -1 && nf.opt.disorder == 0) {
    write_line(lu_log, bond + "H-ATOM IS DISORDERED");
    return;
  }
  write_line(lu_log, "");
  write_line(lu_log, " Trying to extend hydrogen " + lh + " to standard distance :");
  const int zx = nf.atom(x).z;
  if (zx != 6 && zx != 7 && zx != 8 && zx != 16) {
    write_line(lu_log, bond + "DON'T KNOW HOW TO HANDLE");
    return;
  }
  const std::optional<Standard> std = classify(nf, x, h);
  Atom& ah = nf.atom(h);
  // The measured distance stands in when the bond is not identified; the constraint lines below
  // are written in that case too.
  double dist = distance(nf.atom(x).cart, ah.cart);
  if (std) {
    const double target = double(std->distance);
    const double old = extendbond(nf.atom(x).cart, ah.cart, target);
    dist = target;
    write(lu_log, "(a,a,f7.3,a,f7.3,a)", bond + std->name, " =", old, " /", target, " Angstroms");
    // A hydrogen handled twice is listed once, so the number in the summary counts atoms and not
    // moves.
    if (std::find(nf.hydrogens_moved.begin(), nf.hydrogens_moved.end(), h) == nf.hydrogens_moved.end())
      nf.hydrogens_moved.push_back(h);
    // Equal moves replace the stored text, so the latest of several largest ones is shown. Number
    // and text must change together.
    if (std::abs(target - old) >= nf.largest_move) {
      nf.largest_move = std::abs(target - old);
      nf.largest_move_text = ff::format("(a,'-',a,f7.3,' ->',f7.3)", lx, lh, old, target);
    }
    // extendbond changed only the Cartesian position. The fractions have to follow it, and the
    // neighbours of x are found again because a distance around x has changed.
    ah.frac = rabs(nf, 1, ah.cart);
    findnei(nf, x, 0.0);
  } else {
    write_line(lu_log, bond + "NOT IDENTIFIED");
  }

  // The constraints tie the hydrogen to an atom of the parameter file; a
  // hydrogen bonded only to a symmetry image of its parent has none.
  if (x > nf.natom) {
    write_line(lu_warning, " * * * WARNING: hydrogen " + lh + " is bonded to a symmetry image of " + lx +
                               " only: no RESET BOND line and no riding constraints for it");
    return;
  }
  // With neutrons set to 1 the line still goes out, but behind a leading '!', as the heading lines
  // of the riding output do.
  write(lu_reset, "(a,a,a,a,f6.3)", nf.neutrons == 1 ? "!RESET BOND  " : "RESET BOND  ", lx, " ", lh, dist);
  write_line(lu_riding, "!");
  write(lu_riding, "(a,a,a,a,a,f9.3,a)", "! ", lx, " - ", lh, " = ", dist, " Angstroms");
  write_line(lu_riding, "!");
  nf.riding_count += 1;
  // One line per coordinate sets the two parameters equal: for x 3 and h 7 the first reads CON 1
  // X/3 -1 X/7 = 0. Atoms are named by number here.
  for (const char* c : {"X", "Y", "Z"}) {
    write_line(lu_riding, std::string("CON 1 ") + c + "/" + std::to_string(x) + " -1 " + c + "/" + std::to_string(h) +
                              " = 0");
  }
}

}  // namespace vq::nefa
