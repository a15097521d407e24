// Space-group identification of the site-symmetry program.
#include "setup/site/spacegroup.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/spgid.hpp"
#include "spacegroup/origin.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::site {

// Fills s.rx with nsym operators, doubled for a centre and repeated for each of the nt lattice
// translations: 4 operators with a centre and 2 translations give 16. The translations are not
// reduced to the cell.
void expandtofullsymmetry(Symm& s) {
  std::vector<SymOp> ops(s.rs.begin(), s.rs.begin() + s.nsym);
  if (s.icent > 0) {
    for (int g = 0; g < s.nsym; ++g) {
      SymOp op = ops[std::size_t(g)];
      // Negating the rotation alone is enough: an operator applied after inversion through the
      // origin is x -> -Rx + t, with the same t.
      for (auto& row : op.rot)
        for (double& x : row) x = -x;
      ops.push_back(op);
    }
  }
  s.rx.clear();
  for (int l = 0; l < s.nt; ++l) {
    for (SymOp op : ops) {
      for (std::size_t i = 0; i < 3; ++i) op.trans[i] += s.tt[std::size_t(l)][i];
      s.rx.push_back(op);
    }
  }
}

// An axis is polar when no operator reverses or mixes it away, that is, when its diagonal element
// is 1 throughout. A twofold axis along b has the diagonal -1, 1, -1 and leaves only b. Only polar
// axes are changed in polarkey, and cpolar only when there is one, so the caller sets the defaults
// first.
void checkpolar(Symm& s) {
  s.lpolar = {true, true, true};
  for (const SymOp& op : s.rx) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (op.rot[k][k] != 1.0) s.lpolar[k] = false;
    }
  }
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!s.lpolar[k]) continue;
    if (!text.empty()) text += ' ';
    text += "abc"[k];
    s.polarkey[k] = 0;
  }
  if (!text.empty()) s.cpolar = text;
}

bool checkrtmat(const Symm& s, int m, const std::array<sg::Mat3d, 48>& r, const std::array<sg::Vec3d, 48>& t, int nl,
                const std::array<sg::Vec3d, 4>& l) {
  // The set-up engine's comparison: translations modulo whole cells, each
  // operator of the list matched to a different operator of the group.
  setup::Symm list;
  list.ops = s.rx;
  list.nsym = s.nrx();
  return setup::checkrtmat(list, m, r, t, nl, l);
}

// All three pairs of lengths and of angles are compared because closeness within a tolerance does
// not carry over: 5.0000, 5.0008 and 5.0016 agree in neighbouring pairs, but the first and last do
// not.
bool testrhomb(const Model& m) {
  const auto& c = m.cell;
  auto near = [](double x, double y) { return std::fabs(x - y) <= 0.001; };
  return near(c[0], c[1]) && near(c[0], c[2]) && near(c[1], c[2]) && near(c[3], c[4]) && near(c[3], c[5]) &&
         near(c[4], c[5]);
}

// Needs s.ispgr, which is all the engine's routine is given; its results are copied back.
void getcrystalsystem(const Model& m, Symm& s) {
  setup::Symm e;
  e.ispgr = s.ispgr;
  setup::getcrystalsystem(e);
  s.icryst = e.icryst;
  s.crystalsystem = e.crystalsystem;
  s.lhex = 0;
  // Crystal system 5 can come in either cell, so the cell itself decides: equal edges and equal
  // angles give lhex 0, anything else, such as angles of 90, 90 and 120, gives 1.
  if (s.icryst == 5) s.lhex = testrhomb(m) ? 0 : 1;
  if (s.icryst == 6) s.lhex = 1;
}

// The steps depend on each other: the full operator list comes first because checkpolar and the
// table search both read it, then the setting found fills g, and from g come the group number, the
// crystal system and the special positions that getsitesymmetry uses later.
void getspacegroup(Model& m, Symm& s, sg::GetSpec& g) {
  s.ispgr = 0;
  expandtofullsymmetry(s);
  s.lpolar = {false, false, false};
  s.polarkey = {1, 1, 1};
  s.cpolar = "none";
  // With a centre the list holds an inversion, which reverses every axis, so the defaults above
  // already stand.
  if (s.icent != 1) checkpolar(s);

  // The first setting of the table with these operators, in its own origin
  // or, failing that, in another one: the structure is then taken as it is
  // and the special positions of the setting moved to its origin.
  const sg::SettingMatch match = sg::find_setting(s.rx, false);
  const int found = match.row;
  if (found == 0) {
    // The cards as read, for the user to see which of them is wrong.
    const std::string file = m.vqmasfile.empty() ? std::string("vq.mas") : trimmed(m.vqmasfile);
    std::vector<std::string> text{" * * * FATAL: " + file +
                                  ": the operators of the LATT and SYMM cards match no space group "
                                  "(check the SYMM entries); the cards read:"};
    bool latt = false;
    for (const std::string& line : m.masheaders) {
      // The card name is compared in its first four characters and in capitals only.
      const std::string key = line.substr(0, 4);
      if (key != "LATT" && key != "SYMM") continue;
      latt = latt || key == "LATT";
      text.push_back("       " + excerpt(line));
    }
    if (!latt) text.push_back("       (no LATT card)");
    for (const std::string& l : text) write_line(warning_channel, l);
    fatal(m, text);
  }
  // Loads the setting into g; the queries on g below rely on it, so it must come before them.
  g.gsphall(sg::sghallsymbol(found, 14));

  const std::string hall = sg::sghallsymbol(found, 14);
  const std::string hm = padded(sg::sghmsymbol2(found, 10), 14);
  s.ispgr = sg::sgnum(found);
  s.nsp = g.gspnspecpos();
  s.cent = g.gspcentricc(1);
  const std::string lattice = g.gsplatticetypec(1);

  both(m, "(' SPACE GROUP number: ',i0)", s.ispgr);
  // Must follow the assignment of s.ispgr, and comes before the output that uses s.crystalsystem
  // and s.icryst.
  getcrystalsystem(m, s);
  both(m, "(' Hall symbol: ',a,1x,'H-M symbol: ',a,1x,'Polar axes: ',a)", hall, hm, padded(s.cpolar, 6));
  if (s.cent == "C") s.cent = "Y";
  both(m, "(' Lattice setting = ',a,5x,'Centrosymmetric = ',a,5x,'Crystal system = ',a)", lattice, s.cent,
       padded(s.crystalsystem, 12));
  if (match.moved()) {
    both(m, "(' Origin: this setting has its origin at ',a,' of the coordinates of the master file:')",
         sg::origin_text(match.origin));
    both(m, "(' the special positions below are given in those coordinates (x'', y'', z'' of the setting = ',a,')')",
         sg::moved_coordinates_text(match.origin));
  }

  // Indexed by s.icryst, 1 to 7; the blank row 0 only makes the indices match.
  static constexpr std::array<std::array<const char*, 3>, 8> directions = {{{"", "", ""},
                                                                            {"any  ", "any  ", "any  "},
                                                                            {"b    ", "any  ", "any  "},
                                                                            {"a    ", "b    ", "c    "},
                                                                            {"c    ", "<a>  ", "<110>"},
                                                                            {"c    ", "<a>  ", "<210>"},
                                                                            {"c    ", "<a>  ", "<210>"},
                                                                            {"<a>  ", "<111>", "<110>"}}};
  const auto& dir = directions[std::size_t(s.icryst)];
  both(m, "(/' In the ',a,' crystal system, the symmetry directions are :')", trimmed(s.crystalsystem));
  both(m, "(' Primary   direction = ',a)", dir[0]);
  both(m, "(' Secondary direction = ',a)", dir[1]);
  both(m, "(' Tertiary  direction = ',a)", dir[2]);
  both(m, "(/' Special positions :'/4x,' Oper',6x,'site symm',5x,'mult')");

  // The three lists run in parallel, with position i at index i - 1. They are emptied first so
  // that a second call does not append to the old ones, and their length has to agree with s.nsp,
  // by which getsitesymmetry counts.
  s.sppos.clear();
  s.spsit.clear();
  s.spmul.clear();
  const std::vector<sg::SpecPosText> positions = g.gspspecpos(s.nsp, 80, 8);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const sg::SpecPosText& p = positions[i];
    std::string site = lower_case(trimmed(p.site));
    site.erase(0, site.find_first_not_of(' '));
    std::string triplet = lower_case(trimmed(p.text));
    if (match.moved()) {
      // The points P u + c of the setting lie at P x + c + (I - P) w in the
      // coordinates of vq.mas.
      const sg::SpecialPosition& sp = g.sp[i];
      sg::Mat3d P{};
      sg::Vec3d c{};
      for (std::size_t r = 0; r < 3; ++r) {
        // Builds c + w - P w component by component. For the position x,0,0 and an origin at (1/4,
        // 1/4, 0), x gets 1/4 - 1/4 = 0 and y gets 0 + 1/4 = 1/4, so the triplet becomes x,1/4,0.
        c[r] = double(sp.cst[r]) / sg::TDEN + match.origin[r];
        for (std::size_t k = 0; k < 3; ++k) {
          P[r][k] = sp.coef[r][k];
          c[r] -= sp.coef[r][k] * match.origin[k];
        }
      }
      triplet = lower_case(sg::triplet_text(P, c));
    }
    // Stored in lower case and, for a moved origin, already in the coordinates of the master file,
    // so that checkpos can evaluate it directly at an atom's position.
    s.sppos.push_back(triplet);
    s.spsit.push_back(site.substr(0, 6));
    s.spmul.push_back(p.mult);
    both(m, "(i3,2x,a,2x,a,5x,i0)", int(s.sppos.size()), padded(s.sppos.back(), std::max<std::size_t>(12, s.sppos.back().size())),
         padded(s.spsit.back(), 6), p.mult);
  }
  both(m, "(/' NOTE: These \"standard\" settings of the special positions are not always'/"
          "' identical to those listed in International Tables')");
}

}  // namespace vq::site
