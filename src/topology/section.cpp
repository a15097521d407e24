// The TRHO and TLAP instructions of the VQBAS section.
#include "topology/section.hpp"

#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/autosearch.hpp"
#include "topology/basin.hpp"
#include "topology/directed.hpp"
#include "topology/laplacian.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Limits of the counts of the instruction lines: the steps of one search,
// the start points of a POINTS list (the record's size) and of a GRID
// search, the extra centres of a Laplacian search (the record's size), the
// angle intervals of TLAP AUTO, and the largest count of points of one type
// that the listing's two-digit field shows.
constexpr int kMaxSteps = 100000;
constexpr int kMaxPoints = 100;
constexpr int kMaxExtra = 40;
constexpr int kMaxAngles = 200;
constexpr int kMaxNmax = 99;

const ParsedLine& line() { return vq::common().ff; }
const std::string& word(int k) { return line().word[std::size_t(k - 1)]; }
bool starred(int k) { return line().star[std::size_t(k - 1)] != 0; }
double num(int k) { return line().num[std::size_t(k - 1)]; }

// Number k rounded to the nearest integer (kept within the integers).
int inum(int k) {
  const double x = std::round(num(k));
  return x >= double(INT_MAX) ? INT_MAX : x <= double(INT_MIN) ? INT_MIN : int(x);
}

// A number as a reader would type it (integers without a point), in the
// upper case of the program's messages.
[[noreturn]] void fail(const std::string& message) {
  erra(0, "MAINTOP", message);
  throw vq::Stop{1};  // erra level 0 does not return
}

// Numbers of the section that are no numbers (overflowed, NaN) stop the run.
void check_numbers() {
  try {
    vq::refuse_nonfinite(line(), "VQBAS section of vq.mas");
  } catch (const vq::Error& e) {
    fail(e.what());
  }
}

// The unique atom a label of the section names, 0 for none.
int find_unique(const Vqbas& v, const std::string& label) {
  const Crystal& c = v.crystal;
  for (int k = 1; k <= c.nuniq; ++k) {
    const int atom = c.kfirst(k);
    if (atom > 0 && vq::upper_case(vq::trimmed(c.atom_labels(atom))) == vq::trimmed(label)) return k;
  }
  return 0;
}

Vec3 point_of(int first, bool cartesian) {
  Vec3 p{num(first), num(first + 1), num(first + 2)};
  if (cartesian)
    for (double& x : p) x /= kBohr;
  return p;
}

// The neighbour number of a line request: the n-th atom of a cluster of at
// most nneigh atoms.
int neighbour_number(const Vqbas& v, int k, const char* where) {
  const int n = inum(k);
  if (n < 1 || n > v.req.nneigh)
    fail("NEIGHBOR NUMBER " + std::to_string(n) + " IN `" + where + "` INSTRUCTION IS OUTSIDE 1 TO " +
         std::to_string(v.req.nneigh) + " (THE NUMBER OF NEIGHBORS)");
  return n;
}

// The numbers of the TRHO and TLAP lines, form by form.  Every search line
// starts with its search conditions: the steps of one search, the
// neighbours (the atoms of a cluster, at most the entries of a neighbour
// list) and the cluster radius (Angstrom).
using Rule = vq::NumberRule;
constexpr Rule kNstep{.position = 1, .name = "NSTEP", .lo = 1, .hi = kMaxSteps, .kind = Rule::count};
constexpr Rule kNnb{.position = 2, .name = "NNB", .lo = 1, .hi = Crystal::kMaxList, .kind = Rule::count};
constexpr Rule kRmax{.position = 3, .name = "RMAX", .lo = 0, .above_lo = true};
// The interatomic distance threshold (0: the searcher's own).
constexpr Rule kTh{.position = 4, .name = "TH", .lo = 0};
// Where along a pair a Newton-Raphson search starts (0: the searcher's own).
constexpr Rule kPcPairs{.position = 5, .name = "PC", .lo = 0, .hi = 1};
constexpr Rule kPcLine{.position = 4, .name = "PC", .lo = 0, .hi = 1};
// The step of a profile in per cent of the line; the listing shows it in
// four columns.
constexpr Rule kPercent{.position = 1, .name = "PERCENT", .lo = 1, .hi = 99, .kind = Rule::count};
constexpr Rule kNtheta{.position = 4, .name = "NTHETA", .lo = 1, .hi = kMaxAngles, .kind = Rule::count};
constexpr Rule kNphi{.position = 5, .name = "NPHI", .lo = 1, .hi = kMaxAngles, .kind = Rule::count};
constexpr Rule kNmax{.position = 4, .name = "NMAX", .lo = 0, .hi = kMaxNmax, .kind = Rule::count};

constexpr Rule kTrhoAuto[] = {kNstep, kNnb, kRmax, kTh};
constexpr Rule kTrhoPairsNr[] = {kNstep, kNnb, kRmax, kTh, kPcPairs};
constexpr Rule kTrhoPairs[] = {kNstep, kNnb, kRmax, kTh};
constexpr Rule kTrhoLineNr[] = {kNstep, kNnb, kRmax, kPcLine};
constexpr Rule kTrhoSearch[] = {kNstep, kNnb, kRmax};  // POINTS, GRID, LINE without NR
constexpr Rule kTrhoProfile[] = {kPercent};
constexpr Rule kTlapAuto[] = {kNstep, kNnb, kRmax, kNtheta, kNphi};
constexpr Rule kTlapList[] = {kNstep, kNnb, kRmax, kNmax};  // POINTS and LINE
// The lines of the TLAP AUTO list: ATOMS (nmax, rstar) and NNA (x, y, z,
// nmax, rstar).
constexpr Rule kLapAtoms[] = {{.position = 1, .name = "NMAX", .lo = 0, .hi = kMaxNmax, .kind = Rule::count},
                              {.position = 2, .name = "RSTAR", .lo = 0}};
constexpr Rule kLapNna[] = {{.position = 4, .name = "NMAX", .lo = 0, .hi = kMaxNmax, .kind = Rule::count},
                            {.position = 5, .name = "RSTAR", .lo = 0, .above_lo = true}};

// The search conditions of a line whose numbers were checked.
void search_conditions(SearchRequest& r) {
  r.maxstep = inum(1);
  r.nneigh = inum(2);
  r.cluster_radius = num(3);
}

// The ATOM and POINT lines of TRHO LINE and TRHO PROFILE.
void trho_line_list(Vqbas& v, SectionReader& in, bool profile) {
  SearchRequest& r = v.req;
  const char* where = profile ? "TRHO PROFILE" : "TRHO LINE";
  bool first = true;
  for (;;) {
    if (!in.next()) fail(profile ? "ERROR READING 'TRHO PROFILE'" : "ERROR READING 'TRHO LINE' LINE");
    check_numbers();
    if (word(1) != "ATOM" && word(1) != "POINT") {
      in.step_back();
      return;
    }
    if (!starred(1)) continue;
    auto run = [&] {
      if (profile) r.print_neigat = first ? 1 : 0;
      first = false;
      locate(v);
    };
    if (word(1) == "ATOM") {
      const int k = find_unique(v, word(2));
      if (k == 0) fail("UNKNOWN ATOM " + padded(word(2), 120) + " IN `" + where + "` INSTRUCTION...");
      r.line_kind = 0;
      r.atom = k;
      if (!profile) r.print_neigat = 1;
      section_numbers(1, "THE NEIGHBOR NUMBERS");
      const int count = line().nnum;
      for (int i = 1; i <= count; ++i) {
        r.neighbour = neighbour_number(v, i, where);
        run();
      }
    } else {
      section_numbers(6, "POINTS A AND B");
      r.line_kind = 1;
      if (word(2) == "CAR") r.frac_line = 0;
      if (word(2) == "FRA") r.frac_line = 1;
      r.a = point_of(1, r.frac_line == 0);
      r.b = point_of(4, r.frac_line == 0);
      if (!profile) r.print_neigat = 0;
      run();
    }
  }
}

void trho_auto(Vqbas& v, SectionReader& in) {
  SearchRequest& r = v.req;
  const int stage = starred(3) ? 0 : 1;
  r.attractors = starred(4) ? 1 : 0;
  r.debug = starred(5) ? 1 : 0;
  check_section_numbers(kTrhoAuto);
  search_conditions(r);
  r.threshold = num(4);
  if (r.mode == kCluster) {
    lofaut(v, r.maxstep, r.print, stage, kCluster, r.attractors, r.debug, r.threshold, 0, Vec3{});
    return;
  }
  for (;;) {
    if (!in.next()) fail("ERROR READING 'TRHO SEED' LINE");
    check_numbers();
    if (word(1) != "CAR" && word(1) != "FRA") {
      in.step_back();
      return;
    }
    if (!starred(1)) continue;
    section_numbers(3, "THE SEED POINT X Y Z");
    const int frac = word(1) == "FRA" ? 1 : 0;
    lofaut(v, r.maxstep, r.print, stage, kSeed, r.attractors, r.debug, r.threshold, frac, point_of(1, frac == 0));
  }
}

void trho_directed(Vqbas& v, SectionReader& in) {
  SearchRequest& r = v.req;
  if (word(3) == "NR") r.algorithm = 0;
  else if (word(3) == "EF") r.algorithm = 1;
  else if (word(3) == "AN") r.algorithm = 2;
  else fail("UNKNOWN ALGORITHM REQUESTED FOR CP SEARCH...");
  int shift = 0;
  if (r.algorithm == 1) {
    static constexpr const char* kTypes[] = {"NCP", "BCP", "RCP", "CCP"};
    int type = -1;
    for (int t = 0; t < 4; ++t)
      if (word(4) == kTypes[t]) type = t;
    if (type < 0) fail("ILLEGAL TYPE OF CP FOR EF METHOD...");
    r.cptype = type;
    shift = 1;
  }
  r.attractors = starred(4 + shift) ? 1 : 0;
  r.debug = starred(5 + shift) ? 1 : 0;
  const bool nr = r.algorithm == 0;
  if (r.mode == kPairs) check_section_numbers(nr ? std::span<const Rule>(kTrhoPairsNr) : kTrhoPairs);
  else if (r.mode == kLine) check_section_numbers(nr ? std::span<const Rule>(kTrhoLineNr) : kTrhoSearch);
  else check_section_numbers(kTrhoSearch);
  search_conditions(r);
  switch (r.mode) {
    case kPairs:
      r.threshold = num(4);
      if (nr) r.start_fraction = num(5);
      locate(v);
      break;
    case kPoints: {
      if (word(9 + shift) == "CAR") r.frac_points = 0;
      if (word(9 + shift) == "FRA") r.frac_points = 1;
      r.points.clear();
      for (;;) {
        if (!in.next()) fail("ERROR READING COORDINATES OF POINTS");
        check_numbers();
        if (line().nword > 0) {
          in.step_back();
          break;
        }
        section_numbers(3, "A START POINT X Y Z");
        if (int(r.points.size()) == kMaxPoints)
          section_fault("MORE THAN " + std::to_string(kMaxPoints) + " START POINTS FOLLOW THE `TRHO POINTS` LINE");
        r.points.push_back(point_of(1, r.frac_points == 0));
      }
      locate(v);
      break;
    }
    case kLine:
      if (nr) r.start_fraction = num(4);
      trho_line_list(v, in, false);
      break;
    case kGrid: {
      static constexpr const char* kAxes[] = {"ERROR READING X-GRID", "ERROR READING Y-GRID", "ERROR READING Z-GRID"};
      // Each axis runs from its minimum up to its maximum in steps above 0.
      static constexpr Rule kStep[] = {{.position = 3, .name = "STEP", .lo = 0, .above_lo = true}};
      for (int a = 0; a < 3; ++a) {
        if (!in.next()) fail(kAxes[a]);
        check_numbers();
        section_numbers(3, "MINIMUM, MAXIMUM AND STEP");
        check_section_numbers(kStep);
        if (num(1) > num(2))
          section_fault("THE MINIMUM " + vq::number_text(num(1)) + " LIES ABOVE THE MAXIMUM " + vq::number_text(num(2)));
        for (int k = 0; k < 3; ++k) r.grid[std::size_t(3 * a + k)] = num(k + 1);
      }
      // The searches of the grid, as the search counts them.
      double starts = 1.0;
      for (int a = 0; a < 3; ++a) {
        const double q = std::round((r.grid[std::size_t(3 * a + 1)] - r.grid[std::size_t(3 * a)]) / r.grid[std::size_t(3 * a + 2)]);
        starts *= std::isfinite(q) ? std::max(q + 1.0, 0.0) : 0.0;
      }
      if (starts > kMaxGridPoints)
        fail("THE GRID OF `TRHO GRID` HOLDS " + vq::number_text(starts) + " START POINTS, MORE THAN " +
             vq::number_text(kMaxGridPoints) + ": USE LARGER STEPS");
      locate(v);
      break;
    }
    default: break;
  }
}

// The AUTO list of TLAP: ATOMS lines select unique atoms, NNA lines add
// extra centres.
void tlap_auto_list(Vqbas& v, SectionReader& in) {
  SearchRequest& r = v.req;
  while (in.next()) {
    check_numbers();
    if (word(1) == "ATOMS") {
      if (!starred(1)) continue;
      check_section_numbers(kLapAtoms);
      const int nmax = inum(1);
      const double rstar = num(2);
      // The last two words are the reminders of the two numbers.
      if (line().nword < 4)
        section_fault("THE `TLAP AUTO` ATOMS LINE NAMES NO ATOM (ITS LAST TWO WORDS ARE THE REMINDERS NMAX AND RSTAR)");
      for (int w = 2; w <= line().nword - 2; ++w) {
        const int k = find_unique(v, word(w));
        if (k == 0) section_fault("UNKNOWN ATOM " + vq::trimmed(word(w)) + " IN `TLAP AUTO` INSTRUCTION");
        r.centres[std::size_t(k - 1)] = {1, nmax, rstar};
      }
    } else if (word(1) == "NNA") {
      section_numbers(5, "X Y Z NMAX RSTAR");
      if (r.nextra == kMaxExtra) section_fault("MORE THAN " + std::to_string(kMaxExtra) + " EXTRA CENTRES");
      check_section_numbers(kLapNna);
      const int nmax = inum(4);
      const double rstar = num(5);
      r.extra.push_back(point_of(1, true));
      r.extra_kind.push_back(0);
      ++r.nextra;
      r.centres.push_back({starred(1) ? 1 : 0, nmax, rstar});
    } else {
      in.step_back();
      return;
    }
  }
}

}  // namespace

void section_fault(const std::string& message) {
  fail(message + " ON THE vq.mas LINE: " + vq::trimmed(line().line));
}

std::string number_fault_text(const vq::NumberFault& f) {
  const vq::NumberRule& r = *f.rule;
  const std::string head = std::string(r.name) + " = " + vq::number_text(f.value);
  const bool top = std::isfinite(r.hi);
  if (!std::isfinite(r.lo)) return head + " MUST BE AT MOST " + vq::number_text(r.hi);
  if (!top && r.above_lo) return head + " MUST BE ABOVE " + vq::number_text(r.lo);
  if (!top && r.lo == 0.0) return head + " MUST NOT BE NEGATIVE";
  if (!top) return head + " MUST BE AT LEAST " + vq::number_text(r.lo);
  if (r.above_lo) return head + " MUST BE ABOVE " + vq::number_text(r.lo) + " AND AT MOST " + vq::number_text(r.hi);
  return head + " IS OUTSIDE " + vq::number_text(r.lo) + " TO " + vq::number_text(r.hi);
}

void check_section_numbers(std::span<const vq::NumberRule> rules, std::span<const std::string_view> orders) {
  const std::optional<vq::NumberFault> f = vq::number_fault(line(), rules);
  if (!f) return;
  for (const std::string_view o : orders)
    if (f->rule->name == o && std::round(f->value) > AtbpState::kMaxOrder) {
      erri(0, AtbpState::kMaxOrder, "YIELD1", "MAX NUMBER OF POINTS FOR GAUSS QUADRATURE =");
      throw vq::Stop{1};
    }
  section_fault(number_fault_text(*f));
}

int section_count(int k, int lo, int hi, const std::string& name) {
  const vq::NumberRule r{.position = k, .name = name, .lo = double(lo), .hi = double(hi), .kind = vq::NumberRule::count};
  check_section_numbers(std::span(&r, 1));
  return int(std::round(num(k)));
}

double section_above(int k, double lo, const std::string& name) {
  const vq::NumberRule r{.position = k, .name = name, .lo = lo, .above_lo = true};
  check_section_numbers(std::span(&r, 1));
  return k <= line().nnum ? num(k) : 0.0;
}

void section_numbers(int n, const std::string& what) {
  if (line().nnum < n)
    section_fault("THE LINE NEEDS " + std::to_string(n) + (n == 1 ? " NUMBER (" : " NUMBERS (") + what + ") AND HOLDS " +
                  std::to_string(line().nnum));
}

bool SectionReader::next() {
  const long before = vq::units().record_number(unit_);
  int eof = 0;
  vq::readmf(kListing, unit_, eof);
  records_ = vq::units().record_number(unit_) - before;
  return eof == 0;
}

void SectionReader::step_back() {
  for (long k = 0; k < records_; ++k) vq::units().backspace(unit_);
  records_ = 0;
}

void section_defaults(Vqbas& v) { v.req = SearchRequest{}; }

void do_trho(Vqbas& v, SectionReader& in) {
  SearchRequest& r = v.req;
  r.code = kTrho;
  if (!starred(2)) return;
  check_numbers();
  static constexpr const char* kModes[] = {"SEED", "CLUSTER", "PAIRS", "POINTS", "LINE", "GRID", "PROFILE"};
  bool named = false;
  for (int m = 0; m < 7; ++m)
    if (word(2) == kModes[m]) {
      r.mode = m - 2;
      named = true;
    }
  // Another word keeps the mode of the line before; the automatic search
  // needs its own word.
  if (r.mode == kSeed || r.mode == kCluster) {
    if (named) trho_auto(v, in);
  } else if (r.mode == kProfile) {
    r.nneigh = 10;
    r.cluster_radius = 10.0;
    check_section_numbers(kTrhoProfile);
    r.profile = inum(1);
    trho_line_list(v, in, true);
  } else {
    trho_directed(v, in);
  }
}

void do_tlap(Vqbas& v, SectionReader& in) {
  SearchRequest& r = v.req;
  r.code = kTlap;
  if (!starred(2)) return;
  check_numbers();
  r.centres.assign(std::size_t(v.crystal.nuniq), LapCentre{});
  r.extra.clear();
  r.extra_kind.clear();
  r.nextra = 0;
  static constexpr const char* kModes[] = {"AUTO", "POINTS", "LINE"};
  for (int m = 0; m < 3; ++m)
    if (word(2) == kModes[m]) r.mode = m;
  if (word(3) == "NR") r.algorithm = 0;
  if (word(3) == "EF") r.algorithm = 1;
  int shift = 0;
  if (r.algorithm == 1) {
    static constexpr const char* kTypes[] = {"CCCP", "S1CP", "S2CP", "CDCP"};
    for (int t = 0; t < 4; ++t)
      if (word(4) == kTypes[t]) r.cptype = t;
    shift = 1;
  }
  const int attractors = starred(4 + shift) ? 1 : 0;
  r.debug = starred(5 + shift) ? 1 : 0;
  check_section_numbers(r.mode == kPairs                       ? std::span<const Rule>(kTlapAuto)
                        : r.mode == kPoints || r.mode == kLine ? std::span<const Rule>(kTlapList)
                                                               : std::span<const Rule>(kTrhoSearch));
  search_conditions(r);
  if (r.mode == kPairs) {
    r.ntheta = inum(4);
    r.nphi = inum(5);
    tlap_auto_list(v, in);
    bool any = false;
    for (const LapCentre& c : r.centres) any = any || c.select != 0;
    if (!any) fail("NO STARRED ATOMS OR NNA LINE FOLLOWED THE `TLAP AUTO` INSTRUCTION");
    r.attractors = attractors;
    loclap(v);
  } else if (r.mode == kPoints) {
    r.lap_nmax = -inum(4);
    for (;;) {
      if (!in.next()) fail("ERROR READING 'TLAP POINTS'");
      check_numbers();
      if (word(1) != "CAR" && word(1) != "FRA") {
        in.step_back();
        break;
      }
      if (!starred(1)) continue;
      section_numbers(3, "A POINT X Y Z");
      if (r.nextra == kMaxExtra) section_fault("MORE THAN " + std::to_string(kMaxExtra) + " POINTS");
      const int kind = word(1) == "FRA" ? 1 : 0;
      r.extra.push_back(point_of(1, kind == 0));
      r.extra_kind.push_back(kind);
      r.centres.push_back({});
      ++r.nextra;
    }
    if (r.nextra == 0) fail("NO POINTS FOLLOWED THE `TLAP POINTS` INSTRUCTION");
    r.attractors = attractors;
    loclap(v);
  } else if (r.mode == kLine) {
    r.lap_nmax = inum(4);
    bool first = true;
    for (;;) {
      if (!in.next()) fail("ERROR READING 'TLAP LINE'");
      check_numbers();
      if (word(1) != "ATOM" && word(1) != "POINTS") {
        in.step_back();
        break;
      }
      if (!starred(1)) continue;
      r.attractors = attractors;
      if (!first) r.print_neigat = 0;
      first = false;
      r.extra_kind.assign(2, 0);
      if (word(1) == "ATOM") {
        r.nextra = 0;
        r.extra.clear();
        const int k = find_unique(v, word(2));
        if (k == 0) fail("UNKNOWN ATOM " + padded(word(2), 120) + " IN `TLAP LINE` INSTRUCTION...");
        r.extra_kind[0] = k;
        section_numbers(1, "THE NEIGHBOR NUMBERS");
        const int count = line().nnum;
        for (int i = 1; i <= count; ++i) {
          r.extra_kind[1] = neighbour_number(v, i, "TLAP LINE");
          loclap(v);
        }
      } else {
        section_numbers(6, "POINTS A AND B");
        r.nextra = 1;
        r.extra = {point_of(1, true), point_of(4, true)};
        loclap(v);
      }
    }
  } else {
    r.attractors = attractors;
    loclap(v);
  }
}

}  // namespace vq::topology
