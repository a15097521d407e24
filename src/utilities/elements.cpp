// Element symbols and covalent radii (Angstrom) of the scene programs.
#include "utilities/elements.hpp"

#include <array>
#include <cctype>

#include "common/strtools.hpp"

namespace vq::util {

namespace {

using Table = std::array<float, element_count>;

// Turns an atom name into an element number and a covalent radius, and a number back into its
// symbol. The symbol array and the two radius tables run in parallel: entry i-1 of each belongs to
// index i, so an insertion or reordering has to be made in all three. A lookup normalises the name
// to the two-character form stored here, scans the symbols, and reads the radius at the same
// position from the table the caller picked. All of the data is constant, so calls depend on their
// arguments alone.
constexpr std::array<const char*, element_count> symbols = {
    "H ", "He", "Li", "Be", "B ", "C ", "N ", "O ", "F ", "Ne",  //   1- 10
    "Na", "Mg", "Al", "Si", "P ", "S ", "Cl", "Ar", "K ", "Ca",  //  11- 20
    "Sc", "Ti", "V ", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",  //  21- 30
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y ", "Zr",  //  31- 40
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",  //  41- 50
    "Sb", "Te", "I ", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",  //  51- 60
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",  //  61- 70
    "Lu", "Hf", "Ta", "W ", "Re", "Os", "Ir", "Pt", "Au", "Hg",  //  71- 80
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",  //  81- 90
    "Pa", "U ", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",  //  91-100
    "Md", "No", "Lr", "Rf", "Ha", "D ", "Q ",                    // 101-107
};

// The basin scenes (tracevis).
constexpr Table basin_radii = {
    0.32f, 1.50f, 1.52f, 1.11f, 0.82f, 0.77f, 0.70f, 0.66f, 0.64f, 1.50f,  //   1- 10
    1.86f, 1.60f, 1.25f, 1.17f, 1.10f, 1.03f, 0.99f, 1.50f, 2.27f, 1.97f,  //  11- 20
    1.61f, 1.45f, 1.31f, 1.24f, 1.37f, 1.24f, 1.25f, 1.25f, 1.28f, 1.33f,  //  21- 30
    1.26f, 1.22f, 1.21f, 1.17f, 1.14f, 1.50f, 2.48f, 2.15f, 1.78f, 1.59f,  //  31- 40
    1.43f, 1.36f, 1.35f, 1.33f, 1.35f, 1.38f, 1.44f, 1.49f, 1.44f, 1.40f,  //  41- 50
    1.41f, 1.37f, 1.33f, 1.50f, 2.65f, 2.17f, 1.87f, 1.83f, 1.82f, 1.81f,  //  51- 60
    1.81f, 1.80f, 2.00f, 1.79f, 1.76f, 1.75f, 1.74f, 1.73f, 1.72f, 1.94f,  //  61- 70
    1.72f, 1.56f, 1.43f, 1.37f, 1.37f, 1.34f, 1.36f, 1.37f, 1.44f, 1.50f,  //  71- 80
    1.64f, 1.60f, 1.60f, 1.60f, 1.60f, 1.80f, 2.80f, 2.20f, 1.90f, 1.85f,  //  81- 90
    1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f,  //  91-100
    1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 0.32f, 0.77f,                       // 101-107
};

// The source-function scenes (srcvis).
constexpr Table source_radii = {
    0.32f, 0.00f, 1.52f, 1.11f, 0.88f, 0.77f, 0.70f, 0.66f, 0.64f, 0.00f,  //   1- 10
    1.86f, 1.60f, 1.43f, 1.17f, 1.10f, 1.04f, 0.99f, 0.00f, 2.31f, 1.97f,  //  11- 20
    1.60f, 1.46f, 1.31f, 1.25f, 1.37f, 1.26f, 1.26f, 1.24f, 1.28f, 1.33f,  //  21- 30
    1.26f, 1.22f, 1.21f, 1.17f, 1.14f, 0.00f, 2.44f, 2.15f, 1.80f, 1.57f,  //  31- 40
    1.43f, 1.36f, 1.35f, 1.39f, 1.39f, 1.39f, 1.44f, 1.49f, 1.44f, 1.40f,  //  41- 50
    1.41f, 1.37f, 1.33f, 1.50f, 1.69f, 1.35f, 1.88f, 1.85f, 1.82f, 1.81f,  //  51- 60
    1.81f, 1.80f, 2.00f, 1.79f, 1.76f, 1.75f, 1.74f, 1.73f, 1.72f, 1.94f,  //  61- 70
    1.71f, 1.57f, 1.43f, 1.37f, 1.37f, 1.34f, 1.35f, 1.38f, 1.44f, 1.55f,  //  71- 80
    1.71f, 1.75f, 1.60f, 1.60f, 1.60f, 0.00f, 2.70f, 2.20f, 1.80f, 1.85f,  //  81- 90
    1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 1.80f,  //  91-100
    1.80f, 1.80f, 1.80f, 1.80f, 1.80f, 0.32f, 0.77f,                       // 101-107
};

// Indices counted from 1, like the row comments of the tables; they must follow their entries if
// the tables change.
constexpr int deuterium = 106;
constexpr int dummy_carbon = 107;

}  // namespace

ElementMatch element(std::string_view name, RadiusTable table) {
  // The position counts from 1, and 0 means a blank name; returning here keeps n[0] below from
  // touching an empty string.
  const int first = ifs(name);
  if (first == 0) return {};
  std::string n = lower_case(trimmed(name.substr(std::size_t(first - 1))));
  // The cast is needed because toupper is undefined for negative char values.
  n[0] = char(std::toupper(static_cast<unsigned char>(n[0])));
  // Must come before the padding: afterwards the string would be "J " and this test would fail.
  if (n == "J") n = "I";
  // Pads or cuts to two characters: "c" becomes "C ", "CL12" becomes "Cl".
  n.resize(2, ' ');
  const Table& radii = table == RadiusTable::basin ? basin_radii : source_radii;
  for (int i = 1; i <= element_count; ++i) {
    if (n == symbols[std::size_t(i - 1)]) {
      // The radius is taken before the index is remapped, so D and Q use their own entries, 106
      // and 107.
      ElementMatch m{i, radii[std::size_t(i - 1)]};
      if (i == deuterium) m.index = 1;
      if (i == dummy_carbon) m.index = 6;
      return m;
    }
  }
  // Index 0 marks the failure; radius 0 alone does not, since He in the source table gives index 2
  // with radius 0.
  return {};
}

// One-letter symbols keep their trailing blank, so 6 gives "C ". Indices 106 and 107 give "D " and
// "Q ", which element() never returns as indices.
std::string element_symbol(int index) {
  if (index < 1 || index > element_count) return {};
  return symbols[std::size_t(index - 1)];
}

}  // namespace vq::util
