// The suite's literature reference, as the CIF files of the refinement and
// geometry programs cite it in _computing_* and _publ_section_references:
// the name and year of the reference banner every program prints.
#pragma once

#include <array>
#include <string_view>

namespace vq {

inline constexpr std::string_view vq_short_reference = "VQ2024 team, (2024)";
inline constexpr std::array<std::string_view, 5> vq_references = {
    " The VQ2024 development team,",
    " VQ2024 program documentation (2024).",
    " VQ2024 - a computer program for multipole refinement, ",
    " topological analysis and evaluation of intermolecular",
    " energies from experimental and theoretical structure factors.",
};

}  // namespace vq
