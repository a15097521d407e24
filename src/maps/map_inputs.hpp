// What vqrsd and vqmaps ask of the crystal cards of vq.mas and of the values
// of the Fourier file before they make a map of them.
#pragma once

#include <string>
#include <string_view>

#include "common/fourio.hpp"
#include "common/geometry.hpp"
#include "common/symtools.hpp"

namespace vq::maps {

// The listing line for an observed or model map made without F(000): its
// values then lack the mean density F(000)/V of the absolute scale.
inline constexpr std::string_view no_f000_note =
    "No F(000) taken from vq.fou: the map is on a relative scale (its mean over the cell is 0)";

// "" or what is wrong with the Fourier-file record: a value beyond
// max_fourier_value (fourio.hpp), or a negative sigma (named as FOBS,
// SIGFOBS, ...).
std::string fourier_record_fault(const FourierValues& v);

// "" or why the SYMM card cannot be taken: an operator written as x, y, z
// expressions holds a character that no expression does (a typing slip
// would silently drop the operator), or an operator is illegal.
std::string symm_card_fault(std::string_view card);

// "" or why the LATT card's centricity (A or C) and lattice letter (P, A, B,
// C, I, F or R) cannot be taken.
std::string latt_card_fault(std::string_view centricity, std::string_view letter);

// "" or why the operator is no symmetry of the cell of direct metric g: the
// operator's text and what it does to the cell.
std::string operator_metric_fault(const SymOp& op, const Mat3& g);

}  // namespace vq::maps
