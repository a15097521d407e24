// The numbers that the section lines of the thermal-motion programs take,
// each with the values that make sense of it, checked where its line is read
// and before it is used.
#pragma once

#include <string>
#include <string_view>

namespace vq::thermal {

struct WordRange {
  std::string_view word;
  double lo = 0.0, hi = 0.0;   // the value lies from lo to hi
  bool above_lo = false;       // ... and lo itself is not one of the values
  bool whole = false;          // a count: a whole number
  std::string_view unit = "";  // shown after the values ("K", "A")
};

// "" when v is one of the values of the word; else what is wrong with it
// ("TEMP = -5 K is below 0 K", "NX = 2.5 is no whole number").
std::string out_of_range(const WordRange& r, double v);

}  // namespace vq::thermal
