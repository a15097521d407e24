// Data blocks: selecting a block and indexing its names; dropping the input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::cif {

// ---- data blocks ----------------------------------------------------------------
bool data_(std::string_view name);
void purge_();

// A name that a CIF may give once and the file gives again: the name as
// written, the line where it stands first and the line of the repeat.  The
// toolbox reads on (the first value, the first block of the name wins); the
// programs that must not guess which one is meant look here.
struct Repeat {
  std::string name;
  int first = 0;
  int line = 0;
};
// The data names given more than once in the block data_ indexed last.
std::vector<Repeat> repeated_items_();
// The data block names given more than once in the file, as far as data_
// has read it (a search for every block reads it all).
std::vector<Repeat> repeated_blocks_();
// The line of the first data item that stands before the file's first data
// block header (a CIF holds its items in blocks), 0 when there is none.  The
// toolbox reads such items as a block without a name.
int headerless_();

}  // namespace vq::cif
