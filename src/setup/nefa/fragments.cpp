// Complete fragments of vqnefa.
#include "setup/nefa/fragments.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "common/cellgrid.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/vqnefa.hpp"

namespace vq::nefa {

namespace {

// Images tried in the search (atoms read x operators x cell shifts).
constexpr long max_candidate_images = 2000000;

// The candidate images in scan order: the atoms read, the operators and
// the cell shifts -n..n (x slowest), the identity without shift left out.
struct Candidate {
  int atom = 0;
  Vec3 frac{};
  Vec3 cart{};
  bool dead = false;    // on its own atom, or on an atom of the fragment
  bool bonded = false;  // within bonding distance of an atom of the fragment
};

std::vector<Candidate> candidates(const Nefa& nf, int n) {
  const double count = double(nf.natom) * double(nf.symm.size()) * std::pow(2.0 * n + 1.0, 3);
  if (count > double(max_candidate_images)) {
    fail("GenCompleteFrags", "the search for complete fragments would try " + std::to_string(long(count)) +
                                 " images, more than the program's limit of " + std::to_string(max_candidate_images) +
                                 " (try a smaller NCELLS)");
  }
  std::vector<Candidate> c;
  c.reserve(std::size_t(count));
  for (int i = 1; i <= nf.natom; ++i) {
    const Atom& ai = nf.atom(i);
    for (std::size_t s = 0; s < nf.symm.size(); ++s) {
      const Vec3 rotated = vq::apply(nf.symm[s], ai.frac);
      for (int tx = -n; tx <= n; ++tx) {
        for (int ty = -n; ty <= n; ++ty) {
          for (int tz = -n; tz <= n; ++tz) {
            if (s == 0 && tx == 0 && ty == 0 && tz == 0) continue;
            Candidate k;
            k.atom = i;
            k.frac = {rotated[0] + tx, rotated[1] + ty, rotated[2] + tz};
            k.cart = rabs(nf, 0, k.frac);
            k.dead = distance(k.cart, ai.cart) <= 0.001;  // i lies on this symmetry element
            c.push_back(k);
          }
        }
      }
    }
  }
  return c;
}

// The longest reach of a bond between two atoms of the structure.
double longest_reach(const Nefa& nf) {
  return 2.0 * *std::max_element(nf.covrad.begin(), nf.covrad.end()) + nf.opt.tols[0];
}

// A new atom of the fragment: the candidates on it die, those bonded to it
// become eligible.
void update(const Nefa& nf, std::vector<Candidate>& cand, const CellGrid& grid, std::set<std::size_t>& eligible,
            const Atom& a) {
  const double ra = nf.covrad.at(std::size_t(a.z));
  const double reach = ra + *std::max_element(nf.covrad.begin(), nf.covrad.end()) + nf.opt.tols[0];
  // The state a candidate reaches does not depend on the order of the visits.
  grid.for_each_around(a.cart, [&](int ci) {
    const std::size_t c = std::size_t(ci);
    Candidate& k = cand[c];
    if (k.dead) return;
    if (std::abs(k.cart[0] - a.cart[0]) > reach || std::abs(k.cart[1] - a.cart[1]) > reach ||
        std::abs(k.cart[2] - a.cart[2]) > reach) {
      return;
    }
    const double d = distance(k.cart, a.cart);
    if (d <= 0.001) {
      k.dead = true;
      eligible.erase(c);
      return;
    }
    if (!k.bonded && d <= ra + nf.covrad.at(std::size_t(nf.atom(k.atom).z)) + nf.opt.tols[0]) {
      k.bonded = true;
      eligible.insert(c);
    }
  });
}

}  // namespace

void gencompletefrags(Nefa& nf) {
  // Each image added is the first candidate, in scan order, that lies on no
  // atom of the fragment and is bonded to one of them; the scan starts again
  // after every image, so an image bonded only to another image is found too.
  // The candidates keep their state between images: the fragment only grows.
  std::vector<Candidate> cand = candidates(nf, std::max(0, nf.opt.compfrag));
  // (never finer than the 0.001 A within which a candidate dies on an atom)
  CellGrid grid(std::max(longest_reach(nf), 0.01));
  for (std::size_t c = 0; c < cand.size(); ++c) grid.add(int(c), cand[c].cart);
  std::set<std::size_t> eligible;
  for (int i = 1; i <= nf.natom; ++i) update(nf, cand, grid, eligible, nf.atom(i));
  bool added = false;
  while (!eligible.empty()) {
    const Candidate& k = cand[*eligible.begin()];
    if (nf.ncryst() >= max_atoms) {
      fail("GenCompleteFrags", "the complete fragments need more than " + std::to_string(max_atoms) +
                                   " atoms, the program's limit (try a smaller NCELLS)");
    }
    const Atom& parent = nf.atom(k.atom);
    Atom image;
    image.frac = k.frac;
    image.cart = k.cart;
    image.label = parent.label;
    image.z = parent.z;
    image.occ = parent.occ;
    image.occflag = parent.occflag;
    image.parent = k.atom;
    nf.atom(k.atom).nimages += 1;
    nf.atoms.push_back(std::move(image));
    update(nf, cand, grid, eligible, nf.atoms.back());
    added = true;
  }
  if (!added) return;

  write_line(lu_log, "");
  write_line(lu_log, " List of atoms in complete fragment(s) :");
  OpenOptions o;
  o.status = Status::unknown;
  o.replace = true;
  if (const int rc = units().open(lu_complete, "complete.ang", o); rc != 0) {
    fail("GenCompleteFrags", std::string("cannot create complete.ang (") + std::strerror(rc) + ")");
  }
  write_line(lu_log, "");
  write_line(lu_log, std::string(7, ' ') + "Atom" + std::string(8, ' ') + "------ fractional ------" +
                         std::string(4, ' ') + "----- Cartesian -----" + std::string(6, ' ') + "ISQ NSQ");
  for (int j = 1; j <= nf.ncryst(); ++j) {
    const Atom& a = nf.atom(j);
    write(lu_log, "(i6,1x,a,1x,3f9.4,1x,3f8.3,i8,i4)", j, padded(a.label, 8), a.frac, a.cart, a.parent, a.nimages);
    const std::string label = trimmed(a.label);
    write(lu_complete, "('ATOM ',a,3x,3f12.4)", std::string(label.size() < 10 ? 10 - label.size() : 0, ' ') + label,
          a.cart);
  }
  park(lu_complete);
}

}  // namespace vq::nefa
