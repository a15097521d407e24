// The ATBP lines of the VQBAS section: beta-sphere radii by label, the
// orders inside the beta sphere, the alternative guess, the non-nuclear
// attractors and the ATOMS line that selects the atoms and integrates them.
#include <climits>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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

// A beta-sphere radius (Angstrom): the sphere used is (r - 0.025 bohr) 0.8,
// which must be positive; the listing shows the radius in seven columns.
double sphere_radius(int k, const std::string& name) {
  const double r = num(k);
  if (!(r > 0.025 * kBohr && r < 1000.0))
    section_fault("THE SPHERE RADIUS " + std::to_string(r).substr(0, 12) + " OF " + name +
                  " IS OUTSIDE 0.0133 (0.025 BOHR) TO 1000 ANG");
  return r;
}

// The numbers of the ATBP lines.  Quadrature orders lie within the
// Gauss-Legendre rules (2 to 200, the radial order from 1); above 200 they
// stop with the rules' own message.
using Rule = vq::NumberRule;
constexpr int kOrder = AtbpState::kMaxOrder;
constexpr std::string_view kOrders[] = {"PHINSPH", "THINSP", "PHI", "TH", "RAD"};
// PARAMS: the phi and theta orders inside the beta sphere.
constexpr Rule kParams[] = {{.position = 1, .name = "PHINSPH", .lo = 2, .hi = kOrder, .kind = Rule::count},
                            {.position = 2, .name = "THINSP", .lo = 2, .hi = kOrder, .kind = Rule::count}};
// ALTGUESS (bohr): the outward step, the bracket that ends the bisection,
// the longest ray, the cluster radius and the base step of the paths, each
// above 0 (the listing shows them in F12.6), then the factor A and the
// exponent B of the step rule STEP0 exp(A |cos|^B).
constexpr Rule kAltguess[] = {{.position = 1, .name = "BIGSTEP", .lo = 0, .hi = 1000, .above_lo = true},
                              {.position = 2, .name = "ACCUR", .lo = 0, .hi = 1000, .above_lo = true},
                              {.position = 3, .name = "MAXRINT", .lo = 0, .hi = 1000, .above_lo = true},
                              {.position = 4, .name = "RMAX", .lo = 0, .hi = 1000, .above_lo = true},
                              {.position = 5, .name = "STEP0", .lo = 0, .hi = 1000, .above_lo = true},
                              {.position = 6, .name = "A", .lo = -100, .hi = 100},
                              {.position = 7, .name = "B", .lo = 0, .hi = 100}};
// NNA: the count of attractor lines that follow.
constexpr Rule kNnaCount[] = {{.position = 1, .name = "NNA", .lo = 0, .hi = AtbpState::kMaxNna, .kind = Rule::count}};
// The options of an integrated centre, by their place from the first of
// them (number 1 of an ATOMS line, 5 of an attractor line): the neighbours
// of its cluster, the fort.97 mode, the phi, theta and radial orders, the
// precision of the surface (bohr; the listing shows it in F4.3; only the
// alternative guess, when it finds the surface, does without it) and, with
// ZFS, the count of bond partner lines.
constexpr Rule kCentre[] = {{.position = 0, .name = "NVI", .lo = 1, .hi = 200, .kind = Rule::count},
                            {.position = 1, .name = "IRSUR", .lo = -1, .hi = 1, .kind = Rule::count},
                            {.position = 2, .name = "PHI", .lo = 2, .hi = kOrder, .kind = Rule::count},
                            {.position = 3, .name = "TH", .lo = 2, .hi = kOrder, .kind = Rule::count},
                            {.position = 4, .name = "RAD", .lo = 1, .hi = kOrder, .kind = Rule::count}};
constexpr Rule kPrecision{.position = 5, .name = "ACCUR", .lo = 0, .hi = 0.999, .above_lo = true};
constexpr Rule kPartners{.position = 6, .name = "NCP", .lo = 0, .hi = AtbpState::kMaxLinks, .kind = Rule::count};

// Checks the numbers of a centre's options from number `first` on, then
// takes the neighbours, the fort.97 mode and the orders.
void centre_numbers(const AtbpState& a, BasinCentre& c, int first, bool zfs, bool restart) {
  std::vector<Rule> rules(std::begin(kCentre), std::end(kCentre));
  // The integration takes the precision of its ATOMS line (an attractor
  // line's is replaced by it).
  const bool guessed = a.altswitch == 1 && !zfs && std::round(num(first + 1)) == 0.0 && !restart;
  if (first == 1 && !guessed) rules.push_back(kPrecision);
  if (zfs) rules.push_back(kPartners);
  for (Rule& r : rules) r.position += first;
  check_section_numbers(rules, kOrders);
  c.nnbr = inum(first);
  c.ir97 = inum(first + 1);
  c.nphi = inum(first + 2);
  c.ntheta = inum(first + 3);
  c.nrad = inum(first + 4);
  even_orders(c.nphi, c.ntheta);
}

// count bond-partner lines for one centre; cartesian: positions in Angstrom.
void read_links(SectionReader& in, BasinCentre& c, int count, const char* cut) {
  c.links.clear();
  for (int k = 0; k < count; ++k) {
    if (!in.next()) fail(cut);
    check_numbers();
    section_numbers(c.cartesian == 1 ? 3 : 1, c.cartesian == 1 ? "THE PARTNER'S X Y Z" : "THE PARTNER'S CELL ATOM");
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
  check_section_numbers(kNnaCount);
  const int count = inum(1);
  a.nna.clear();
  for (int n = 0; n < count; ++n) {
    if (!in.next()) fail("ERROR READING 'ATBP NNA'");
    check_numbers();
    section_numbers(4, "X Y Z AND THE SPHERE RADIUS");
    NnaEntry e;
    e.xyz = {num(1), num(2), num(3)};
    e.radius = sphere_radius(4, "THE ATTRACTOR");
    BasinCentre& c = e.set;
    if (starred(4)) {
      c.selected = 1;
      c.izfs = word(6) == "ZFS" ? 1 : 0;
      c.isave98 = starred(9) ? 1 : 0;
      c.irest96 = starred(10) ? 1 : 0;
      c.idebug = starred(11) ? 1 : 0;
      centre_numbers(a, c, 5, c.izfs == 1, c.irest96 == 1);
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
  // Every label (the words before the method word) selects some atom.
  if (word(3) != "ALL") {
    if (p <= 3) section_fault("THE `ATBP ATOMS` LINE NAMES NO ATOM BEFORE ITS METHOD WORD (IZFS OR ZFS)");
    for (int k = 3; k < p; ++k) {
      bool any = false;
      for (int j = 1; j <= nuniq && !any; ++j) {
        const std::string label = vq::upper_case(vq::trimmed(v.crystal.atom_labels(v.crystal.kfirst(j))));
        any = word(k).size() <= 8 && label.compare(0, word(k).size(), word(k)) == 0;
      }
      if (!any) section_fault("NO UNIQUE ATOM'S LABEL BEGINS WITH " + word(k) + " IN `ATBP ATOMS` INSTRUCTION");
    }
  }
  // The numbers hold for every atom the line selects; the precision also
  // for the attractors of the NNA lines.
  BasinCentre options;
  centre_numbers(a, options, 1, p > 0 && word(p) == "ZFS", p > 0 && starred(p + 4));
  a.precision = num(6);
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
    c.nnbr = options.nnbr;
    c.ir97 = options.ir97;
    c.nphi = options.nphi;
    c.ntheta = options.ntheta;
    c.nrad = options.nrad;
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
    // Label and radius in pairs.
    if (line().nnum == 0 || line().nword - 2 != line().nnum)
      section_fault("THE `ATBP SPHERES` LINE NEEDS PAIRS OF AN ATOM LABEL AND A RADIUS; IT HOLDS " +
                    std::to_string(std::max(line().nword - 2, 0)) + " LABELS AND " + std::to_string(line().nnum) +
                    " NUMBERS");
    for (int k = 1; k <= line().nnum; ++k) {
      const std::string& label = word(k + 2);
      const double r = sphere_radius(k, label);
      bool found = false;
      for (int j = 1; j <= v.crystal.nuniq; ++j)
        if (vq::upper_case(vq::trimmed(v.crystal.atom_labels(v.crystal.kfirst(j)))) == label) {
          a.radius[std::size_t(j - 1)] = r;
          found = true;
        }
      if (!found) erra(1, "MAINTOP", "ATBP SPHERES: " + label + " NAMES NO UNIQUE ATOM; ITS RADIUS IS NOT USED");
    }
    a.spheres_given = true;
  } else if (kind == "PARAMS") {
    check_section_numbers(kParams, kOrders);
    const int phi = inum(1), theta = inum(2);
    even_orders(phi, theta);
    a.inner_phi = phi;
    a.inner_theta = theta;
    a.irprint = starred(5) ? 1 : 0;
  } else if (kind == "ALTGUESS") {
    // The values serve once the guess is on (nothing switches it off).
    if (starred(2) || a.altswitch == 1) check_section_numbers(kAltguess);
    for (int k = 0; k < 7; ++k) a.altgues[std::size_t(k)] = num(k + 1);
    if (starred(2)) a.altswitch = 1;
  } else if (kind == "NNA") {
    atbp_nna(v, in);
  } else if (kind == "ATOMS") {
    if (starred(2)) atbp_atoms(v, in);
  } else {
    erra(1, "MAINTOP", "'" + line().word_orig[1] + "' IS NO WORD OF THE ATBP LINES (SPHERES, PARAMS, ALTGUESS, NNA, "
                       "ATOMS); LINE PASSED OVER: " + vq::trimmed(line().line));
  }
}

}  // namespace vq::topology
