// Fixed-layout pieces of the library's error messages (Fortran I and A edit
// descriptors: right-justified integers, asterisks when the field is too narrow).
#pragma once

#include <string>

namespace vq::sg::detail {

inline std::string iw(long v, int w) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

}  // namespace vq::sg::detail
