// Start-up state of the databank records and the property labels.
#include "density/settings.hpp"

#include "density/modules.hpp"

namespace vq::density {

// Gives the databank records their start-up sizes and builds the table of property names. Both
// clear methods take the number of scattering tables and treat a negative count as 0, which leaves
// arrays of zero extent instead of a negative size. The labels are empty strings until fill has
// run, so it has to come before the first lookup by property code.
void Wavef::clear(int tables) {
  const int t = tables > 0 ? tables : 0;
  nfun.allocate(kOrbitals, t);
  nqfun.allocate(kOrbitals, kFunctions, t);
  expfun.allocate(kOrbitals, kFunctions, t);
  cofun.allocate(kOrbitals, kFunctions, t);
  orbocc.allocate(kOrbitals, t);
  ntotel.allocate(t);
  iprod1.allocate(Range(0, 6), kOrbitals, t);
  iprod2.allocate(Range(0, 6), kOrbitals, t);
  nvalel.allocate(t);
  ntab = 0;
  chfw.allocate(t, Range(0, 6));
  occnos.allocate(t, kOrbitals);
  atompar.allocate(t);
}

void Orbitals::clear(int tables) {
  const int t = tables > 0 ? tables : 0;
  zbas.allocate(t, NBMAX);
  cbas.allocate(t, NBMAX, Wavef::kOrbitals);
  nbas.allocate(t);
  nqbas.allocate(t, NBMAX);
}

void PropertyLabels::fill() {
  // The blank entries for codes 28 to 34 hold places: lookup is by position, code - 1, so ESP must
  // stay at index 34 to answer to code 35.
  static const char* const kLabels[58] = {
      "   Core  ", " Valence ", "   Rho   ", "  DefDen ", "  dRhodX ", "  dRhodY ", "  dRhodZ ", "  Del2Rho",
      " d2RhodX2", " d2RhodY2", " d2RhodZ2", "d2RhodXdY", "d2RhodXdZ", "d2RhodYdZ", "  NPOT   ", "   dVNdX ",
      "   dVNdY ", "   dVNdZ ", "  d2VNdX2", "  d2VNdY2", "  d2VNdZ2", " d2VNdXdY", " d2VNdXdZ", " d2VNdYdZ",
      "  EPOT   ", " SigRho  ", " SigLap  ", "         ", "         ", "         ", "         ", "         ",
      "         ", "         ", "   ESP   ", "   EF    ", "   EFG   ", " SigESP  ", "  SigEF  ", " SigEFG  ",
      "   ELF   ", "   OEP   ", " GRADRHO ", "   NCI   ", "  SRHO   ", "   KED   ", "   PED   ", "   TED   ",
      "  DORI   ", "  SEDD   ", "   LOL   ", "  EIG1   ", "  EIG2   ", "  EIG3   ", " (3,-3)  ", " (3,-1)  ",
      " (3,+1)  ", " (3,+3)  ",
  };
  for (std::size_t i = 0; i < label.size(); ++i) label[i] = kLabels[i];
}

}  // namespace vq::density
