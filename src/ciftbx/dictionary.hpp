// Dictionaries (DDL1 and DDL2) and the checks they switch on.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- dictionaries ---------------------------------------------------------------
bool dict_(std::string_view file, std::string_view checks);

}  // namespace vq::cif
