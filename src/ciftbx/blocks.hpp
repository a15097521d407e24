// Data blocks: selecting a block and indexing its names; dropping the input.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- data blocks ----------------------------------------------------------------
bool data_(std::string_view name);
void purge_();

}  // namespace vq::cif
