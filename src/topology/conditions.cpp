// The search-condition blocks of the listing.
#include "topology/conditions.hpp"

#include <string>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/messages.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Writes the block of search conditions to the listing, turning the integer codes of a request
// into words. Both writers print the heading first, then check the mode, and only then use it as
// an index into their table of titles. The small text helpers answer an unknown code with blanks
// or an empty string instead of failing, so a flag other than 0 or 1 shows as an empty field. Of
// the program state only v.par.units is read, and nothing in it is changed.
std::string yes_no(int s) { return s == 1 ? "YES" : s == 0 ? " NO" : "   "; }

std::string units_text(const Vqbas& v) { return v.par.units != 0 ? "ATOMIC UNITS" : "ELECTRONS & ANGSTROMS"; }

// trhoout passes analytic as true and tlapout as false, so code 2 has a name in the density block
// only. An empty result is padded by the callers and leaves the value blank after its caption.
std::string algorithm_text(int algorithm, bool analytic) {
  switch (algorithm) {
    case 0: return "NEWTON-RAPHSON";
    case 1: return "EIGENVECTOR FOLLOWING";
    case 2: return analytic ? "CIOSLOWSKI'S ANALYTIC DETERMINATION OF AIL'S" : "";
    default: return "";
  }
}

// Codes 0 to 3 index the table, so 1 gives (3,-1). The fallback is six blanks, the width of the a6
// field it is printed in.
std::string type_text(int cptype) {
  static constexpr const char* kTypes[4] = {"(3,-3)", "(3,-1)", "(3,+1)", "(3,+3)"};
  return cptype >= 0 && cptype <= 3 ? kTypes[cptype] : "      ";
}

void three_blanks() { vq::write_list(kListing, "   "); }

}  // namespace

void trhoout(const Vqbas& v, int mode, int algorithm, int attractors, int maxstep, int nneigh, double threshold,
             int debug, int npairs, int cptype) {
  static constexpr const char* kModes[7] = {
      "AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS BUILT AROUND SEED POINT",
      "AUTO CP SEARCH WITHIN MOLECULAR CLUSTERS BUILT AROUND UNIQUE ATOMS",
      "AUTO CP SEARCH BETWEEN PAIRS OF UNIQUE ATOMS",
      "CP SEARCH STARTING FROM A GIVEN SET OF POINTS",
      "CP SEARCH ALONG THE LINE BETWEEN TWO ATOMS/POINTS",
      "GRID CP SEARCH IN THE ASYMMETRIC UNIT",
      "PROFILE OF RHO, LAP(RHO) AND LAMBDA(3) BETWEEN TWO ATOMS/POINTS"};
  const int io = kListing;
  vq::write(io, "(/a,/,a/)", std::string(" COMPUTATIONAL CONDITIONS: "), std::string(" ************************* "));
  // The heading is already out at this point, so a mode outside the table yields a heading
  // followed by the closing blanks.
  if (mode < -2 || mode > 4) {
    three_blanks();
    return;
  }
  // Modes start at -2, hence the shift: -2 picks entry 0 and 4 picks entry 6.
  vq::write(io, "(1x,a)", std::string(kModes[mode + 2]));
  // Shared because the units line has two places: directly after the title for a profile, last in
  // the list for a search.
  auto units = [&] { vq::write(io, "(' UNITS OF RHO AND ITS DERIVATIVES         : ',a)", units_text(v)); };
  // A profile searches for nothing, so it returns before the algorithm, step and neighbour lines.
  if (mode == 4) {
    units();
    if (v.par.units != 0) vq::write(io, "(a)", std::string(" DISTANCE WRITTEN WILL ALSO BE IN ATOMIC UNITS"));
    three_blanks();
    return;
  }
  vq::write(io, "(' ALGORITHM FOR CP SEARCH                  : ',a)", padded(algorithm_text(algorithm, true), 50));
  // The two automatic cluster modes, -2 and -1, never show a type, even with eigenvector
  // following.
  if (mode >= 0 && algorithm == 1) vq::write(io, "(' TYPE OF CRITICAL POINTS SEARCHED FOR     : ',1x,a6)", type_text(cptype));
  vq::write(io, "(' DETERMINATION OF BOND PATH ATTRACTORS    : ',4x,a)", yes_no(attractors));
  vq::write(io, "(' MAX NUMBER OF NR. OF EF. STEPS           : ',i7)", maxstep);
  vq::write(io, "(' NUMBER OF NEIGHBORS FOR EACH UNIQUE ATOM : ',i7)", nneigh);
  vq::write(io, "(' INTERATOMIC DISTANCE THRESHOLD (ANG)     : ',f7.2)", threshold);
  vq::write(io, "(' PRINT DEBUGGING INFORMATION              : ',4x,a)", yes_no(debug));
  // Pairs are reported for modes -2, -1 and 0; searches from points, along a line or on a grid
  // leave npairs unprinted.
  if (mode <= 0) vq::write(io, "(' TOTAL NUMBER OF PAIRS CONSIDERED         : ',i7)", npairs);
  units();
  // The grid search is the one mode whose block ends without the closing blanks.
  if (mode != 3) three_blanks();
}

void tlapout(const Vqbas& v, int mode, int algorithm, int attractors, int maxstep, int nneigh, int debug, int cptype,
             int ntheta, int nphi) {
  // Modes 3 and 4 pass the range check below but have empty titles, so they print a blank title
  // line; the two empty entries keep the index within the table.
  static constexpr const char* kModes[5] = {
      "AUTO CP SEARCH WITHIN THE CONCENTRATION/DEPLETION SHELLS OF UNIQUE ATOMS/NNA'S",
      "CP SEARCH STARTING FROM A GIVEN SET OF POINTS", "CP SEARCH ALONG THE LINE BETWEEN TWO ATOMS/POINTS", "", ""};
  static constexpr const char* kTypes[4] = {"(3,-3)", "(3,-1)", "(3,+1)", "(3,+3)"};
  const int io = kListing;
  vq::write(io, "(/a,/,a)", std::string(" COMPUTATIONAL CONDITIONS: "), std::string(" ************************* "));
  if (mode < 0 || mode > 4) {
    three_blanks();
    return;
  }
  vq::write(io, "(1x,a)", padded(kModes[mode], 90));
  vq::write(io, "(' ALGORITHM FOR CP SEARCH                          : ',a)", padded(algorithm_text(algorithm, false), 50));
  // Unlike in trhoout, the algorithm alone decides whether the type is shown, so the automatic
  // mode 0 prints it too.
  if (algorithm == 1)
    vq::write(io, "(' TYPE OF CRITICAL POINTS SEARCHED FOR             : ',     1x,a6)",
              cptype >= 0 && cptype <= 3 ? std::string(kTypes[cptype]) : std::string(6, ' '));
  vq::write(io, "(' DETERM. OF ATOMIC GRAPH LINE LENGTHS AND TERMINI : ',     4x,a)", yes_no(attractors));
  vq::write(io, "(' MAX NUMBER OF NR. OF EF. STEPS FOR EACH SEARCH   : ',i7)", maxstep);
  vq::write(io, "(' NUMBER OF NEIGHBORING ATOMS PRINTED FOR EACH CP  : ',i7)", nneigh);
  vq::write(io, "(' PRINT DEBUGGING INFORMATION DURING CP SEARCH     : ',     4x,a)", yes_no(debug));
  // The angle intervals belong to the shell search of mode 0; for other modes ntheta and nphi are
  // ignored.
  if (mode == 0) {
    vq::write(io, "(' NUMBER OF ANGLE THETA INTERVALS                  : ',i7)", ntheta);
    vq::write(io, "(' NUMBER OF ANGLE PHI INTERVALS                    : ',i7)", nphi);
  }
  vq::write(io, "(' UNITS OF RHO AND ITS DERIVATIVES                 : ',a)", padded(units_text(v), 30));
  three_blanks();
}

}  // namespace vq::topology
