// The listing line of vqrsd and vqmaps for an observed or model map made
// without F(000): its values then lack the mean density F(000)/V of the
// absolute scale.
#pragma once

#include <string_view>

namespace vq::maps {

inline constexpr std::string_view no_f000_note =
    "No F(000) taken from vq.fou: the map is on a relative scale (its mean over the cell is 0)";

}  // namespace vq::maps
