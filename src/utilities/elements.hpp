// Element symbols and the covalent radii of the two scene programs, which
// keep tables of their own (the source-function scenes leave the noble
// gases unbonded with radius 0).
#pragma once

#include <string>
#include <string_view>

namespace vq::util {

inline constexpr int element_count = 107;  // H to Ha, then D (deuterium) and Q (a dummy carbon)

enum class RadiusTable { basin, source };

struct ElementMatch {
  int index = 0;        // 1..105 (the atomic number), D gives 1 and Q 6; 0 when not found
  float radius = 0.0f;  // covalent radius (Angstrom) of the table entry matched
};

// The lookup by name: the name is left-adjusted, its first letter upper-
// cased and the rest lower-cased; a lone J means iodine; its first two
// characters are compared with the two-character symbols (one-letter
// symbols end in a blank, so C1 matches nothing while "C" and "C (" match
// carbon).
ElementMatch element(std::string_view name, RadiusTable table);

// The two-character symbol of index 1..107 ("" outside).
std::string element_symbol(int index);

}  // namespace vq::util
