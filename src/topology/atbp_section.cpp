// The ATBP lines of the VQBAS section: beta-sphere radii by label, the
// orders inside the beta sphere, the alternative guess, the non-nuclear
// attractors and the ATOMS line that selects the atoms and integrates them.
#include <climits>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "topology/basin.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/section.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

const ParsedLine& line() { return vq::common().ff; }
const std::string& word(int k) {
  static const std::string none;
  return k >= 1 && k <= ParsedLine::max_items ? line().word[std::size_t(k - 1)] : none;
}
bool starred(int k) { return k >= 1 && k <= ParsedLine::max_items && line().star[std::size_t(k - 1)] != 0; }
double num(int k) { return k >= 1 && k <= ParsedLine::max_items ? line().num[std::size_t(k - 1)] : 0.0; }
int inum(int k) {
  const double x = std::round(num(k));
  return x >= double(INT_MAX) ? INT_MAX : x <= double(INT_MIN) ? INT_MIN : int(x);
}

[[noreturn]] void fail(const std::string& message) {
  erra(0, "MAINTOP", message);
  throw vq::Stop{1};
}

void check_numbers() {
  try {
    vq::refuse_nonfinite(line(), "VQBAS section of vq.mas");
  } catch (const vq::Error& e) {
    fail(e.what());
  }
}

void even_orders(int a, int b) {
  if (a % 2 != 0 || b % 2 != 0) fail("ONLY EVEN-ORDER GAUSSIAN QUADRATURES ARE SUPPORTED");
}

// Orders outside 1..200 have no Gauss-Legendre rule here.
void order_limit(int n) {
  if (n > AtbpState::kMaxOrder) {
    erri(0, AtbpState::kMaxOrder, "YIELD1", "MAX NUMBER OF POINTS FOR GAUSS QUADRATURE =");
    throw vq::Stop{1};
  }
}

// count bond-partner lines for one centre; cartesian: positions in Angstrom.
void read_links(SectionReader& in, BasinCentre& c, int count, const char* cut) {
  if (count > AtbpState::kMaxLinks)
    fail("TOO MANY BCP LINES: " + std::to_string(count) + " (AT MOST " + std::to_string(AtbpState::kMaxLinks) + ")");
  c.links.clear();
  for (int k = 0; k < count; ++k) {
    if (!in.next()) fail(cut);
    check_numbers();
    BondLink l;
    if (c.cartesian == 1) {
      l.xyz = {num(1) / kBohr, num(2) / kBohr, num(3) / kBohr};
    } else {
      l.atom = inum(1);
      l.cell = {inum(2), inum(3), inum(4)};
    }
    c.links.push_back(l);
  }
}

void atbp_nna(Vqbas& v, SectionReader& in) {
  AtbpState& a = v.atbp;
  const int count = inum(1);
  a.nna.clear();
  if (count > AtbpState::kMaxNna)
    fail("TOO MANY NON-NUCLEAR ATTRACTORS: " + std::to_string(count) + " (AT MOST " +
         std::to_string(AtbpState::kMaxNna) + ")");
  for (int n = 0; n < count; ++n) {
    if (!in.next()) fail("ERROR READING 'ATBP NNA'");
    check_numbers();
    NnaEntry e;
    e.xyz = {num(1), num(2), num(3)};
    e.radius = num(4);
    BasinCentre& c = e.set;
    if (starred(4)) {
      c.selected = 1;
      c.izfs = word(6) == "ZFS" ? 1 : 0;
      c.isave98 = starred(9) ? 1 : 0;
      c.irest96 = starred(10) ? 1 : 0;
      c.idebug = starred(11) ? 1 : 0;
      c.nnbr = inum(5);
      c.ir97 = inum(6);
      c.nphi = inum(7);
      c.ntheta = inum(8);
      c.nrad = inum(9);
      even_orders(c.nphi, c.ntheta);
      // The precision is kept as given: rounded to an integer, 1e-3 bohr
      // would become 0 and the bisection would never end.
      a.precision = num(10);
      if (c.izfs == 1) {
        c.nbcp = inum(11);
        if (c.nbcp > 0) {
          const std::string& last = word(line().nword);
          if (last == "ATOM") c.cartesian = 0;
          if (last == "XYZ") c.cartesian = 1;
          read_links(in, c, c.nbcp, "ERROR READING NNA BCPS");
        }
      }
    }
    a.nna.push_back(e);
  }
}

void atbp_atoms(Vqbas& v, SectionReader& in) {
  AtbpState& a = v.atbp;
  if (!a.spheres_given) erra(1, "MAINTOP", "IT IS RECOMMENDED TO SPECIFY ATOM SPHERES BEFORE INTEGRATION");
  const ParsedLine& pl = line();
  int p = 0;
  for (int k = 1; k <= pl.nword; ++k)
    if (word(k) == "IZFS" || word(k) == "ZFS") p = k;
  const int nuniq = v.crystal.nuniq;
  a.centres.assign(std::size_t(nuniq), BasinCentre{});
  a.precision = 0.0;
  // Without a method word the line integrates by the path-traced method with
  // every switch off (the switch words have no place to stand).
  for (int j = 1; j <= nuniq; ++j) {
    bool selected = word(3) == "ALL";
    if (!selected && p > 3) {
      const std::string label = vq::upper_case(vq::trimmed(v.crystal.atom_labels(v.crystal.kfirst(j))));
      for (int k = 3; k < p && !selected; ++k)
        selected = word(k).size() <= 8 && label.compare(0, word(k).size(), word(k)) == 0;
    }
    if (!selected) continue;
    BasinCentre& c = a.centres[std::size_t(j - 1)];
    c.selected = 1;
    c.izfs = p > 0 && word(p) == "ZFS" ? 1 : 0;
    if (p > 0) {
      c.isave98 = starred(p + 3) ? 1 : 0;
      c.irest96 = starred(p + 4) ? 1 : 0;
      c.idebug = starred(p + 5) ? 1 : 0;
    }
    c.nnbr = inum(1);
    c.ir97 = inum(2);
    c.nphi = inum(3);
    c.ntheta = inum(4);
    c.nrad = inum(5);
    even_orders(c.nphi, c.ntheta);
    order_limit(c.nphi);
    order_limit(c.ntheta);
    order_limit(c.nrad);
    a.precision = num(6);
    if (c.izfs == 1) {
      c.nbcp = inum(7);
      if (c.nbcp > 0) {
        c.cartesian = word(p + 11) == "CAR" ? 1 : 0;
        // The partner lines follow the ATOMS line; the parsed line is theirs now.
        const ParsedLine keep = pl;
        read_links(in, c, c.nbcp, "ERROR READING ATOM BCPS");
        vq::common().ff = keep;
      }
    }
  }
  inpint(v);
}

}  // namespace

void atbp_defaults(Vqbas& v) {
  AtbpState& a = v.atbp;
  a = AtbpState{};
  a.radius.assign(std::size_t(v.crystal.nuniq), 0.2);
}

void do_atbp(Vqbas& v, SectionReader& in) {
  check_numbers();
  AtbpState& a = v.atbp;
  v.req.code = kAtbp;
  const std::string& kind = word(2);
  if (kind == "SPHERES") {
    for (int k = 1; k <= line().nnum; ++k) {
      const std::string& label = word(k + 2);
      for (int j = 1; j <= v.crystal.nuniq; ++j)
        if (vq::upper_case(vq::trimmed(v.crystal.atom_labels(v.crystal.kfirst(j)))) == label)
          a.radius[std::size_t(j - 1)] = num(k);
    }
    a.spheres_given = true;
  } else if (kind == "PARAMS") {
    even_orders(inum(1), inum(2));
    order_limit(inum(1));
    order_limit(inum(2));
    a.inner_phi = inum(1);
    a.inner_theta = inum(2);
    a.irprint = starred(5) ? 1 : 0;
  } else if (kind == "ALTGUESS") {
    for (int k = 0; k < 7; ++k) a.altgues[std::size_t(k)] = num(k + 1);
    if (starred(2)) a.altswitch = 1;
  } else if (kind == "NNA") {
    atbp_nna(v, in);
  } else if (kind == "ATOMS" && starred(2)) {
    atbp_atoms(v, in);
  }
}

}  // namespace vq::topology
