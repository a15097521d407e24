// The SYMM and LATT cards of the site-symmetry program.
#include "setup/site/symm.hpp"

#include <cctype>

#include "common/fortran_format.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "setup/site/model.hpp"

namespace vq::site {

int Symm::rdsym(std::string_view card_text, std::string& fault) {
  // Seeding the identity on the first card makes it operator 1, so operators from the cards count
  // from 2.
  if (rs.empty()) {
    rs.push_back(SymOp::identity());
    nsym = 1;
  }
  std::vector<SymOp> scratch;
  const int status = symcrd(card_text.substr(0, 255), scratch, fault);
  if (status != 0 && !scratch.empty()) scratch.pop_back();  // the operator that failed
  for (const SymOp& op : scratch) {
    // nsym already includes the identity, so the limit covers it too.
    if (nsym >= max_card_ops) {
      fatal(ff::format("(a,i0,a)", " * * * FATAL: more than ", max_card_ops,
                       " symmetry operators on the SYMM cards of the master file"));
    }
    rs.push_back(op);
    ++nsym;
  }
  return status;
}

void Symm::rdlatt(char centricity, char lattice) {
  // The cast matters because toupper is undefined for a negative char.
  const char c = char(std::toupper(static_cast<unsigned char>(centricity)));
  int sign = 1;
  if (c == 'A') {
    icent = 0;
    sign = -1;
  } else if (c == 'C') {
    icent = 1;
  } else {
    fatal(ff::format("(' * * * Invalid centricity: ',a)", std::string(1, centricity)));
  }
  const char l = char(std::toupper(static_cast<unsigned char>(lattice)));
  if (l == ' ' || l == '\0') fatal(ff::format("(' * * * Invalid lattice type: ',a)", " "));
  // Clearing both lets a later call replace the earlier lattice, and leaves tt[0] zero, so a loop
  // over nt translations also covers the untranslated operators.
  nt = 1;
  tt = {};
  // The R centring in thirds as single-precision values.
  const double third = double(1.0f / 3.0f);
  // Widened floats are not exact thirds: the two add up to about 1.00000003, so sums of these
  // translations need comparing with a tolerance.
  const double two_thirds = double(2.0f / 3.0f);
  switch (l) {
    case 'P': latt = 1; break;
    case 'A': latt = 5; nt = 2; tt[1] = {0.0, 0.5, 0.5}; break;
    case 'B': latt = 6; nt = 2; tt[1] = {0.5, 0.0, 0.5}; break;
    case 'C': latt = 7; nt = 2; tt[1] = {0.5, 0.5, 0.0}; break;
    case 'I': latt = 2; nt = 2; tt[1] = {0.5, 0.5, 0.5}; break;
    case 'F':
      latt = 4;
      nt = 4;
      tt[1] = {0.5, 0.5, 0.0};
      tt[2] = {0.5, 0.0, 0.5};
      tt[3] = {0.0, 0.5, 0.5};
      break;
    case 'R':
      latt = 3;
      nt = 3;
      tt[1] = {third, two_thirds, two_thirds};
      tt[2] = {two_thirds, third, third};
      break;
    default: fatal(ff::format("(' * * * Invalid lattice type: ',a)", std::string(1, l)));
  }
  // The sign carries the centricity: letters A and F give latt = -4, C and F give 4.
  latt *= sign;
}

void Symm::symout(int unit, int g) const { vq::symout(unit, g, card(g)); }

void Symm::expandtocentrosymmetry() {
  if (icent == 0) return;
  // Tested before anything is appended: 96 operators pass, 97 stop the program.
  if (2 * nsym > max_card_ops) {
    fatal(ff::format("(a,i0,a)", " * * * FATAL: more than ", max_card_ops,
                     " symmetry operators after adding the centrosymmetric partners"));
  }
  // nsym stays fixed during the loop, so only the original operators are negated and the partner
  // of g becomes operator g + nsym (old count). A second call would double the list again, since
  // icent stays 1.
  for (int g = 1; g <= nsym; ++g) {
    SymOp op = card(g);
    for (auto& row : op.rot)
      for (double& x : row) x = -x;
    rs.push_back(op);
  }
  nsym *= 2;
}

}  // namespace vq::site
