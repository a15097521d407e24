// Atoms on special positions: the search and the constraints of each atom,
// the multipole keys and local axes of its site, the dummy atoms that carry
// those axes, and the result files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/site/vqsite.hpp"

namespace vq::site {

// P(4,4+) = ratio P(4,0) keeps the hexadecapole density of a cubic site
// invariant for the density-normalised real harmonics.
inline constexpr double cubic_h44_ratio = 0.74045;

// Tolerances from the decimals of the input coordinates (three at least):
// TOLS = 10^(1 - decimals) (fractional) and TOLD = 5 TOLS (Angstrom).
void tolerances(int intol, double& tols, double& told);

// The site of a point: the card operators 2..nsym of its site group and
// the shift (fractional) that puts it on the special position of that group.
// The group: the operators that map the point within told of itself (modulo
// whole cells), closed under composition, and with them those that fix the
// mean of the point's images under the group, until no more come.  The
// point moves to that mean, which every operator of the group fixes: a
// point the operators fix within told but not exactly (coordinates rounded
// in the input, 0.6667 for 2/3) then stands on its position, and one whose
// images under some operators of a site fall within told but not under all
// (0.0004 0 0 near a -3 site: only -3+ and -3- within 0.005 Angstrom, which
// make no group) moves onto the site of the whole group, not to the mean of
// those images.  Operators that fix no one point (their products hold a
// translation) leave the point where it is, on a general position (no
// operators).
struct SitePosition {
  std::vector<int> ops;  // those within told first, by lattice translation and card
  Vec3 shift{};
};
SitePosition site_position(const Model& m, const Symm& s, const Vec3& x);

// The special-position analysis of every atom (keys, codes, constraint lines,
// anharmonic.con, disord.dat); with no atom on a special position the model
// goes back to vq.inp unless the run is a pseudo-symmetry one.
void checkforspecialpos(Site& r);

// Multipole key (30 characters) and axis codes of special-position atom isp
// from its site symbol; places its dummy atoms.  An unknown symbol stops the
// program with the atom and the symbol in ERROR.
std::string getmultipolekeys(Model& m, const Symm& s, int isp, std::string_view symbol, const std::string& label);

// Dummy atoms of special-position atom isp: from the site table, else from
// its operators and axis codes.
void deflocb(Model& m, const Symm& s, int isp);
void defloca(Model& m, const Symm& s, int isp);
// The rotation M = R(ip)^-1 R(iq) of the atom's two operators and the lattice
// directions of its axis codes under M (what defloca places the dummies by).
void local_directions(Model& m, const Symm& s, int isp);
Vec3 getstandardvec(int code);
void normalisevec(std::array<int, 3>& t);

// Dummy-atom list of the rewritten ATOM table.
void rejigdummies1(Model& m, int nold);
void rejigdummies2(Model& m);
void orderthedummies(Model& m);

// The ATOM and KEY tables rewritten for the special positions, and the files.
void dospecialpos(Site& r);
void prtabledat(const Model& m, const Symm& s);
void fixthecodes(Model& m, const std::string& line);
int getindexcode(const Model& m, std::string_view text);
void wroutputfiles(Site& r);
void checksiteconstraints(Model& m);
void updaterkeys(Model& m);
void rdtable(Model& m);

}  // namespace vq::site
