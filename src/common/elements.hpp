// The chemical elements by atomic number: their symbols, and the element a
// label names.
#pragma once

#include <string_view>

namespace vq {

inline constexpr int max_atomic_number = 118;  // H to Og

// The symbol of element z ("H", "He", "Cl"); "" outside 1..max_atomic_number.
std::string_view element_symbol(int z);

// The atomic numbers that the letters leading a label may name, in either
// case: one for the first letter alone and one for the first two ("CL3": 6
// and 17, "HG1": 1 and 80, "O 1": 8 and 0, "C12": 6 and 0); 0 where the
// letters name no element.
struct LabelElements {
  int one = 0, two = 0;
  bool fits(int z) const { return z > 0 && (z == one || z == two); }
  bool any() const { return one > 0 || two > 0; }
};
LabelElements label_elements(std::string_view label);

}  // namespace vq
