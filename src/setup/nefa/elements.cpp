// Element table and valence tables of vqnefa.
#include "setup/nefa/elements.hpp"

#include <array>

#include "common/strtools.hpp"

namespace vq::nefa {

namespace {

// Gives vqnefa its element data: symbols, covalent radii and valence electron counts. eldat copies
// the symbols and radii into the Nefa object, while element searches the constant table directly
// and so does not need eldat to have run. iatnum cuts an atom label down to its symbol and passes
// it to element; the atomic number it returns can then go to pval, which reads a separate valence
// table.
struct Element {
  const char* symbol;
  float radius;  // single precision, as the radii have always been held
};

// Covalent radii in Angstrom by atomic number; 105 is Ha, 106 deuterium.
constexpr std::array<Element, n_elements> table{{
    {"H", 0.32f},  {"He", 1.50f}, {"Li", 1.52f}, {"Be", 1.11f}, {"B", 0.82f},   // 1-5
    {"C", 0.77f},  {"N", 0.70f},  {"O", 0.66f},  {"F", 0.64f},  {"Ne", 1.50f},  // 6-10
    {"Na", 1.39f}, {"Mg", 1.60f}, {"Al", 1.25f}, {"Si", 1.17f}, {"P", 1.10f},   // 11-15
    {"S", 1.03f},  {"Cl", 0.99f}, {"Ar", 1.50f}, {"K", 1.64f},  {"Ca", 1.97f},  // 16-20
    {"Sc", 1.61f}, {"Ti", 1.45f}, {"V", 1.31f},  {"Cr", 1.24f}, {"Mn", 1.37f},  // 21-25
    {"Fe", 1.24f}, {"Co", 1.25f}, {"Ni", 1.25f}, {"Cu", 1.28f}, {"Zn", 1.33f},  // 26-30
    {"Ga", 1.26f}, {"Ge", 1.22f}, {"As", 1.21f}, {"Se", 1.17f}, {"Br", 1.14f},  // 31-35
    {"Kr", 1.50f}, {"Rb", 1.83f}, {"Sr", 2.15f}, {"Y", 1.78f},  {"Zr", 1.59f},  // 36-40
    {"Nb", 1.43f}, {"Mo", 1.36f}, {"Tc", 1.35f}, {"Ru", 1.33f}, {"Rh", 1.35f},  // 41-45
    {"Pd", 1.38f}, {"Ag", 1.44f}, {"Cd", 1.49f}, {"In", 1.44f}, {"Sn", 1.40f},  // 46-50
    {"Sb", 1.41f}, {"Te", 1.37f}, {"I", 1.33f},  {"Xe", 1.50f}, {"Cs", 1.88f},  // 51-55
    {"Ba", 1.61f}, {"La", 1.87f}, {"Ce", 1.83f}, {"Pr", 1.82f}, {"Nd", 1.81f},  // 56-60
    {"Pm", 1.81f}, {"Sm", 1.80f}, {"Eu", 2.00f}, {"Gd", 1.79f}, {"Tb", 1.76f},  // 61-65
    {"Dy", 1.75f}, {"Ho", 1.74f}, {"Er", 1.73f}, {"Tm", 1.72f}, {"Yb", 1.94f},  // 66-70
    {"Lu", 1.72f}, {"Hf", 1.56f}, {"Ta", 1.43f}, {"W", 1.37f},  {"Re", 1.37f},  // 71-75
    {"Os", 1.34f}, {"Ir", 1.36f}, {"Pt", 1.37f}, {"Au", 1.44f}, {"Hg", 1.50f},  // 76-80
    {"Tl", 1.64f}, {"Pb", 1.60f}, {"Bi", 1.60f}, {"Po", 1.60f}, {"At", 1.60f},  // 81-85
    {"Rn", 1.80f}, {"Fr", 1.80f}, {"Ra", 1.70f}, {"Ac", 1.90f}, {"Th", 1.85f},  // 86-90
    {"Pa", 1.80f}, {"U", 1.80f},  {"Np", 1.80f}, {"Pu", 1.80f}, {"Am", 1.80f},  // 91-95
    {"Cm", 1.80f}, {"Bk", 1.80f}, {"Cf", 1.80f}, {"Es", 1.80f}, {"Fm", 1.80f},  // 96-100
    {"Md", 1.80f}, {"No", 1.80f}, {"Lr", 1.80f}, {"Rf", 1.80f}, {"Ha", 1.80f},  // 101-105
    {"D", 0.32f},                                                                // 106
}};

// Valence electrons for Z = 1..98 of the VM databank.  The BBB and SCM
// databanks count 8 for nickel and hold nothing after xenon; the CR databank
// holds nothing after krypton.
constexpr std::array<int, 98> valence_vm{{
    1, 0, 1, 2, 3, 4, 5, 6, 7, 0,         // 1-10
    1, 2, 3, 4, 5, 6, 7, 0, 1, 2,         // 11-20
    1, 2, 3, 5, 5, 6, 7, 9, 10, 10,       // 21-30
    3, 4, 5, 6, 7, 0, 1, 2, 1, 2,         // 31-40
    4, 5, 5, 7, 8, 10, 10, 10, 3, 4,      // 41-50
    5, 6, 7, 0, 1, 2, 1, 4, 5, 6,         // 51-60
    7, 8, 9, 10, 11, 12, 13, 14, 15, 16,  // 61-70
    17, 2, 3, 4, 5, 6, 7, 9, 10, 10,      // 71-80
    3, 4, 5, 6, 7, 0, 1, 2, 1, 4,         // 81-90
    5, 6, 7, 8, 9, 10, 11, 12,            // 91-98
}};

}  // namespace

void eldat(Nefa& nf) {
  // Slot 0 stays empty so that both arrays are indexed by atomic number itself; they need
  // n_elements + 1 places.
  nf.atsym[0].clear();
  nf.covrad[0] = 0.0;
  for (int z = 1; z <= n_elements; ++z) {
    nf.atsym[std::size_t(z)] = table[std::size_t(z - 1)].symbol;
    // Widening keeps the single-precision value, so 0.77f does not become exactly the double 0.77;
    // changing the table to double would shift the radii slightly.
    nf.covrad[std::size_t(z)] = double(table[std::size_t(z - 1)].radius);
  }
}

// Works in two directions. A symbol that is not blank sets z and radius and is itself left as
// given; a blank one is filled in from z.
void element(std::string& symbol, int& z, double& radius) {
  if (lenstr(symbol) != 0) {
    std::string s = padded(symbol, 2);
    // Moves a right-justified letter to the front: " c" becomes "c ", then "C ", and finds z = 6.
    // The case steps likewise turn "CL" into "Cl", z = 17.
    if (s[0] == ' ') s = std::string(1, s[1]) + " ";
    if (s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
    if (s[1] >= 'A' && s[1] <= 'Z') s[1] = char(s[1] - 'A' + 'a');
    // J is an older symbol for iodine, so it gets z = 53.
    if (s == "J ") s = "I ";
    z = 0;
    radius = 0.0;
    // This table holds its symbols without padding, so the blank must go before the comparison.
    const std::string key = trimmed(s);
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (key == table[i].symbol) {
        z = int(i) + 1;
        radius = double(table[i].radius);
        return;
      }
    }
    return;
  }
  // A number outside the table leaves symbol and radius as the caller had them, unlike an unknown
  // symbol, which zeroes z and radius.
  if (z >= 1 && z <= n_elements) {
    symbol = table[std::size_t(z - 1)].symbol;
    radius = double(table[std::size_t(z - 1)].radius);
  }
}

int iatnum(std::string_view label) {
  std::string_view text = label.substr(0, std::min<std::size_t>(label.size(), 80));
  // Without a parenthesis find gives npos and the whole text stays: "CL(2)" yields 17, but "C1"
  // matches no symbol and yields 0.
  text = text.substr(0, text.find('('));
  // The hydrogen isotopes D and T are hydrogen atoms.
  std::string symbol = trimmed(text) == "D" || trimmed(text) == "T" ? std::string("H") : std::string(text);
  int z = 0;
  double radius = 0.0;
  // A blank symbol would switch element to its lookup by number, so it is answered here.
  if (lenstr(symbol) == 0) return 0;
  element(symbol, z, radius);
  return z;
}

double pval(std::string_view bank, int z) {
  // Guards the table index and gives 0 for element's deuterium number, 106; iatnum turns the label
  // "D(1)" into 1 instead.
  if (z < 1 || z > 98) return 0.0;
  const int vm = valence_vm[std::size_t(z - 1)];
  // Only the first three characters count, and they must be upper case.
  const std::string key = trimmed(bank.substr(0, std::min<std::size_t>(bank.size(), 3)));
  if (key == "VM") return vm;
  if (key == "BBB" || key == "SCM" || key == "CR") {
    // Past the bank's last element the count is 0: for z = 37, CR gives 0 while BBB and SCM give
    // 1.
    const int last = key == "CR" ? 36 : 54;
    if (z > last) return 0.0;
    // Nickel is 9 in the table, which VM returns unchanged. A result of 0 can also be a true
    // entry, as for neon.
    return z == 28 ? 8.0 : double(vm);
  }
  return 0.0;
}

}  // namespace vq::nefa
