// What vqrsd and vqmaps ask of the values of the Fourier file before they
// make a map of them.
#pragma once

#include <string>
#include <string_view>

#include "common/fourio.hpp"

namespace vq::maps {

// The listing line for an observed or model map made without F(000): its
// values then lack the mean density F(000)/V of the absolute scale.
inline constexpr std::string_view no_f000_note =
    "No F(000) taken from vq.fou: the map is on a relative scale (its mean over the cell is 0)";

// "" or what is wrong with the Fourier-file record: a value beyond
// max_fourier_value (fourio.hpp), or a negative sigma (named as FOBS,
// SIGFOBS, ...).
std::string fourier_record_fault(const FourierValues& v);

}  // namespace vq::maps
