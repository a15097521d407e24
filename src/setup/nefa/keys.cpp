// Key rows and KEEP kappa lines of vqnefa.
#include "setup/nefa/keys.hpp"

#include <array>
#include <utility>

#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::nefa {

namespace {

// Multipole flags (Pv P00, dipoles, quadrupoles, octupoles, hexadecapoles)
// of the populations a pseudo site symmetry lets the refinement vary, in the
// local frame of that symmetry (Z the main axis).
constexpr std::array<std::pair<const char*, const char*>, 13> symmetry_keys{{
    {"1", "10 111 11111 1111111 111111111"},
    {"-1", "10 000 11111 0000000 111111111"},
    {"2", "10 001 10011 1001100 100110011"},
    {"m", "10 110 10011 0110011 100110011"},
    {"2/m", "10 000 10011 0000000 100110011"},
    {"222", "10 000 10010 0000100 100100010"},
    {"mm2", "10 001 10010 1001000 100100010"},
    {"mmm", "10 000 10010 0000000 100100010"},
    {"4", "10 001 10000 1000000 100000011"},
    {"-42m", "10 000 10000 0001000 100000010"},
    {"3", "10 001 10000 1000011 100001100"},
    {"3m", "10 001 10000 1000010 100001000"},
    {"cyl", "10 001 10000 1000000 100000000"},
}};

constexpr const char* no_multipoles = "00 000 00000 0000000 000000000";
// Each string keeps the 30-character layout of the table above: blocks of 2, 3, 5, 7 and 9 flags
// separated by blanks.
constexpr const char* hydrogen_key = "10 001 00000 0000000 000000000";
constexpr const char* hydrogen_cyl_key = "10 001 10000 0000000 000000000";

}  // namespace

std::string multipole_key(std::string_view symbol) {
  const std::string s = trimmed(symbol);
  for (const auto& [sym, key] : symmetry_keys) {
    // The match is exact and case-sensitive once the blanks around the symbol are trimmed.
    if (s == sym) return key;
  }
  return {};
}

// Reads the pseudo symmetry that defloc stores in the atom, so localdef calls it only after the
// axes pass.
std::string getkey(Nefa& nf, int i) {
  Atom& a = nf.atom(i);
  const Options& o = nf.opt;
  std::string symbol(1, ' ');  // a pseudo symmetry: a blank before the symbol
  symbol += padded(a.pseudo, 5);
  int code = 0;
  getsitesymmcode(symbol, code);
  // A code still 0 after the lookup leaves the stored site symmetry as it was.
  if (code != 0) a.sitesym = code;
  // Must follow the lookup, because it overrides its result.
  if (a.occflag == 1) a.sitesym = 1;

  const bool hydrogen = a.z == 1;
  // The three position flags must stay in front: localdef overwrites them for atom 1 when centric
  // is 0.
  std::string xyz = "000 000000 0000000000 000000000000000 ";
  if (o.lkeys[0] == 1 && (o.lkeys[1] == 1 || (o.lkeys[2] == 1 && a.occflag != -1))) {
    // Hydrogen keeps zeros in the blocks of 10 and 15 flags.
    xyz = hydrogen ? "111 111111 0000000000 000000000000000 " : "111 111111 1111111111 111111111111111 ";
  }
  std::string mult = no_multipoles;
  if (o.lsx == 0 && o.lkeys[3] == 1 && (o.lkeys[4] == 1 || (o.lkeys[5] == 1 && a.occflag != -1))) {
    const std::string key = multipole_key(a.pseudo);
    if (hydrogen) {
      mult = trimmed(a.pseudo) == "cyl" ? hydrogen_cyl_key : hydrogen_key;
    } else if (!key.empty()) {
      // A symbol outside the table leaves every flag 0, the monopole included.
      mult = key;
    }
  }
  return xyz + mult;
}

void wrkeepk(int unit, int n) {
  // For n = 45 the lines hold 1-20, 21-40 and 41-45; n = 0 writes none.
  for (int first = 1; first <= n; first += 20) {
    std::string line = "KEEP     kappa";
    for (int k = first; k <= n && k < first + 20; ++k) {
      line += ' ';
      line += std::to_string(k);
    }
    write_line(unit, line);
  }
}

}  // namespace vq::nefa
