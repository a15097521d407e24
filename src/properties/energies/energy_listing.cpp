// Listings of the interaction and lattice energies.
#include "properties/energies/energy_listing.hpp"

#include <algorithm>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/strtools.hpp"

namespace vq::energ {

namespace {

// Turns finished energies into listing records and sends them through put, which picks the screen
// or a listing channel, so one routine serves both. No state is kept between calls: the values
// arrive summed by the caller, and the work here is unit conversion, label building and the choice
// of which lines to print. The method number 1 to 4 selects the texts in the two tables below, by
// way of method_code and method_text, which prteesmodel uses for its heading.
constexpr const char* kCode[4] = {" EP ", " aMM", " mMM", "EPMM"};
constexpr const char* kText[4] = {"   EXACT POTENTIAL  ", "  ATOMIC MULTIPOLES ", "MOLECULAR MULTIPOLES",
                                  "  EP/aMM/mMM hybrid "};

}  // namespace

std::string method_code(int method) { return method >= 1 && method <= 4 ? kCode[method - 1] : "????"; }

// The fallback is 20 characters wide like the table entries, so columns keep their width.
std::string method_text(int method) {
  return method >= 1 && method <= 4 ? kText[method - 1] : std::string(20, '?');
}

void prtenergy(int unit, std::string_view title, double e) {
  const std::string t = vq::trimmed(title);
  if (unit == vq::screen_unit) {
    vq::vqtextio(" ");
    put(unit, "(a)", t);
  } else {
    put(unit, "(/a)", t);
  }
  // 1 hartree in kJ/mol, kcal/mol, eV and kelvin.
  put(unit, "(15x,f16.8,a)", e, " Hartree");
  // For example, e = -0.01 prints as -26.255 kJ/mol here and as -6.275095 kcal/mol on the next
  // line.
  put(unit, "(15x,f16.8,a)", kHartreeKJ * e, " kJ/mol");
  put(unit, "(15x,f16.8,a)", 627.5095 * e, " kcal/mol");
  put(unit, "(15x,f16.8,a)", 27.2113845 * e, " eV");
  put(unit, "(15x,f16.8,a)", 315774.65 * e, " Kelvin");
}

void prttoten(int unit, const PotentialForms& forms, double ees, double erep, double edisp, double eind,
              double etot) {
  std::string label;
  if (forms.rep != 0) {
    put(unit, "(3x,'Exchange-Repulsion        = ',f14.5,' kJ/mol')", erep);
    label = "Ex.-Rep.";
  }
  if (forms.disp != 0) {
    put(unit, "(3x,'Dispersion                = ',f14.5,' kJ/mol')", edisp);
    label = vq::trimmed(label) + " + Disp.";
  }
  if (forms.ind != 0) {
    put(unit, "(3x,'Induction                 = ',f14.5,' kJ/mol')", eind);
    label = vq::trimmed(label) + " + Ind.";
  }
  // With all three terms on, the label is "Ex.-Rep. + Disp. + Ind.", 23 characters. Padding to 28
  // must come first, so that index 26 exists and is blank; the sign then stands under those of the
  // fixed lines.
  label = vq::padded(label, 28);
  label[26] = '=';
  // With one of the two terms off, this subtotal would merely repeat a line already printed.
  if (forms.disp != 0 && forms.ind != 0) {
    put(unit, "(3x,49('-'))");
    put(unit, "(3x,'Induction + Dispersion    = ',f14.5,' kJ/mol')", eind + edisp);
  }
  if (forms.rep != 0 || forms.disp != 0 || forms.ind != 0) {
    put(unit, "(3x,49('-'))");
    put(unit, "(3x,a28                           ,f14.5,' kJ/mol')", label, erep + eind + edisp);
  }
  put(unit, "(3x,'Electrostatic             = ',f14.5,' kJ/mol')", ees);
  put(unit, "(3x,49('-'))");
  if (forms.largest != 0) {
    put(unit, "(3x,'Total Interaction Energy  = ',f14.5,' kJ/mol')", etot);
    put(unit, "(3x,49('-'))");
    put(unit, "(a)", "");
  }
}

// The array is regrouped for printing: repulsions are elements 0 and 2, attractions 1 and 3. The
// last two printed values therefore add up to the whole electrostatic energy.
void prtencontrib(int unit, const std::array<double, 4>& parts) {
  put(unit, "(a)", "");
  put(unit, "(' Contributions to the Electrostatic Interaction Energy ',        '[H] :')");
  put(unit, "('   Nuclei-Nuclei repulsion     = ',f14.8)", parts[0]);
  put(unit, "('   Electron-Electron repulsion = ',f14.8)", parts[2]);
  put(unit, "('   Total N-N and E-E repulsion = ',f14.8)", parts[0] + parts[2]);
  put(unit, "('   Electron-Nuclei attraction  = ',f14.8)", parts[1] + parts[3]);
}

void prteesmodel(int unit, int method, double rcrit1, double rcrit2) {
  put(unit, "(/' Selected method for calculation of Ees = ',a,' ( ',a,           ' ) ')", method_code(method),
      method_text(method));
  if (method != 4) return;
  const bool au = vq::common().au.au_eval != 0;
  // The radii stay in Angstrom and are scaled for display alone: 5.29177249 prints as 10.0000 in
  // atomic units.
  const double f = au ? 1.0 / kBohr : 1.0;
  put(unit,
      "(/,                                                             50x,'| <--- INTERMOLECULAR distance',/,"
      "                            2x,'| <----------- INTERATOMIC distance ----------> |',/,         1x,'0.0000',"
      "2(14x,f10.4),9x,a)",
      rcrit1 * f, rcrit2 * f, au ? "Atomic Units" : "Angstroms");
  // In interen the inner radius is compared with the distance of an atom pair, the outer one with
  // the distance between the fragment centres.
  put(unit,
      "(                                                                2x,'| <------ Zone1 ------> | <------ "
      "Zone2 ------> |',               ' <------ Zone3 ------>',/,                                   4x,a,4x,a,4x,"
      "a)",
      method_text(1), method_text(2), method_text(3));
}

void prtelm(int unit, const ElmTable& elm, int lmax, int iunit) {
  // Tested first because iunit indexes both tables below.
  if (iunit < 0 || iunit > 3) vq::vqexit(" PrtElm :: invalid IUNIT");
  static constexpr double kFactor[4] = {1.0, kHartreeKJ, 627.5095, 27.2116};
  static constexpr const char* kUnit[4] = {" Hartree", "  kJ/mol", "kcal/mol", "      eV"};
  static constexpr const char* kRank = "MDQOH";
  const char* fmt = iunit == 0 || iunit == 3 ? "(10x,'E(',2a1,')  = ',f12.8,1x,a,2x,'(~R^-',i1,')')"
                                             : "(10x,'E(',2a1,')  = ', f9.3,1x,a,2x,'(~R^-',i1,')')";
  // Rank 4 is the last row of ElmTable and the last letter of kRank. A negative lmax prints
  // nothing.
  const int top = std::min(lmax, 4);
  // The printed power is l1 + l2 + 1: dipole with quadrupole gives R^-4. The largest, 4 + 4 + 1 =
  // 9, still fits the single digit of the format.
  for (int l1 = 0; l1 <= top; ++l1)
    for (int l2 = l1; l2 <= top; ++l2)
      put(unit, fmt, std::string(1, kRank[l1]), std::string(1, kRank[l2]),
          kFactor[iunit] * elm[std::size_t(l1)][std::size_t(l2)], kUnit[iunit], l1 + l2 + 1);
}

}  // namespace vq::energ
