// Element symbols.
#include "common/elements.hpp"

#include <array>
#include <cctype>
#include <string>

namespace vq {

namespace {

// The index is the atomic number less one, so the order of the entries is the data itself: "H" at
// 0 is element 1, "Og" at 117 is 118. The array has max_atomic_number places; one entry too many
// does not compile, while one too few leaves an empty symbol at the end.
constexpr std::array<std::string_view, max_atomic_number> symbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne",  //   1- 10
    "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca",  //  11- 20
    "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",  //  21- 30
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr",  //  31- 40
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",  //  41- 50
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",  //  51- 60
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",  //  61- 70
    "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",  //  71- 80
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",  //  81- 90
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",  //  91-100
    "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds",  // 101-110
    "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",              // 111-118
};

int element_number(std::string_view symbol) {
  for (std::size_t z = 0; z < symbols.size(); ++z) {
    const std::string_view s = symbols[z];
    // Equal lengths keep "C" from matching "CL" and keep symbol[i] below within its bounds; an
    // empty symbol matches nothing and gives 0.
    if (s.size() != symbol.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(s[i])) == std::tolower(static_cast<unsigned char>(symbol[i]));
    if (same) return int(z) + 1;
  }
  return 0;
}

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string_view element_symbol(int z) {
  return z >= 1 && z <= max_atomic_number ? symbols[std::size_t(z - 1)] : std::string_view();
}

// Both readings are kept, as the label alone cannot decide between them: "  Cl1" has its first
// letter at 2 and gives one = 6, two = 17.
LabelElements label_elements(std::string_view label) {
  const std::size_t first = label.find_first_not_of(' ');
  LabelElements e;
  // The test for npos must come first, since label[first] is out of range for an empty or blank
  // label.
  if (first == std::string_view::npos || !letter(label[first])) return e;
  e.one = element_number(label.substr(first, 1));
  if (first + 1 < label.size() && letter(label[first + 1])) e.two = element_number(label.substr(first, 2));
  return e;
}

}  // namespace vq
