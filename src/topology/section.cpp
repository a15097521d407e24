// The TRHO and TLAP instructions of the VQBAS section.
#include "topology/section.hpp"

#include <climits>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/autosearch.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

const ParsedLine& line() { return vq::common().ff; }
const std::string& word(int k) { return line().word[std::size_t(k - 1)]; }
bool starred(int k) { return line().star[std::size_t(k - 1)] != 0; }
double num(int k) { return line().num[std::size_t(k - 1)]; }

// Number k rounded to the nearest integer (kept within the integers).
int inum(int k) {
  const double x = std::round(num(k));
  return x >= double(INT_MAX) ? INT_MAX : x <= double(INT_MIN) ? INT_MIN : int(x);
}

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

// The directed density searches and the Laplacian search belong to later
// parts of the program: their requests are decoded and then reported here.
void locate(Vqbas& v) {
  static constexpr const char* kModes[] = {"PAIRS", "POINTS", "LINE", "GRID", "PROFILE"};
  const int mode = v.req.mode;
  vq::write(kListing, "(/a)",
            std::string(" TRHO ") + (mode >= 0 && mode <= 4 ? kModes[mode] : "") +
                ": this search is not available yet");
}

void loclap(Vqbas& v) {
  static constexpr const char* kModes[] = {"AUTO", "POINTS", "LINE"};
  const int mode = v.req.mode;
  vq::write(kListing, "(/a)",
            std::string(" TLAP ") + (mode >= 0 && mode <= 2 ? kModes[mode] : "") +
                ": this search is not available yet");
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
      const int count = line().nnum;
      for (int i = 1; i <= count; ++i) {
        r.neighbour = neighbour_number(v, i, where);
        run();
      }
    } else {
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
  r.maxstep = inum(1);
  r.nneigh = inum(2);
  r.cluster_radius = num(3);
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
  r.maxstep = inum(1);
  r.nneigh = inum(2);
  r.cluster_radius = num(3);
  switch (r.mode) {
    case kPairs:
      r.threshold = num(4);
      if (r.algorithm == 0) r.start_fraction = num(5);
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
        r.points.push_back(point_of(1, r.frac_points == 0));
      }
      locate(v);
      break;
    }
    case kLine:
      if (r.algorithm == 0) r.start_fraction = num(4);
      trho_line_list(v, in, false);
      break;
    case kGrid: {
      static constexpr const char* kAxes[] = {"ERROR READING X-GRID", "ERROR READING Y-GRID", "ERROR READING Z-GRID"};
      for (int a = 0; a < 3; ++a) {
        if (!in.next()) fail(kAxes[a]);
        check_numbers();
        for (int k = 0; k < 3; ++k) r.grid[std::size_t(3 * a + k)] = num(k + 1);
      }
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
      const int nmax = inum(1);
      const double rstar = num(2);
      for (int w = 2; w <= line().nword - 2; ++w) {
        const int k = find_unique(v, word(w));
        if (k == 0) continue;
        r.centres[std::size_t(k - 1)] = {1, nmax, rstar};
      }
    } else if (word(1) == "NNA") {
      r.extra.push_back(point_of(1, true));
      r.extra_kind.push_back(0);
      ++r.nextra;
      r.centres.push_back({starred(1) ? 1 : 0, inum(4), num(5)});
    } else {
      in.step_back();
      return;
    }
  }
}

}  // namespace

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
  r.maxstep = inum(1);
  r.nneigh = inum(2);
  r.cluster_radius = num(3);
  if (r.mode == kPairs) {
    r.ntheta = inum(4);
    r.nphi = inum(5);
    tlap_auto_list(v, in);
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
      const int kind = word(1) == "FRA" ? 1 : 0;
      r.extra.push_back(point_of(1, kind == 0));
      r.extra_kind.push_back(kind);
      r.centres.push_back({});
      ++r.nextra;
    }
    if (r.nextra == 0) fail("NO POINTS FOLLOWED THE `TRHO LINE` INSTRUCTION");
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
        const int count = line().nnum;
        for (int i = 1; i <= count; ++i) {
          r.extra_kind[1] = neighbour_number(v, i, "TLAP LINE");
          loclap(v);
        }
      } else {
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
