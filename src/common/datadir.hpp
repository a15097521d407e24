// The data directory named by VQ_DATADIR and the files in it.
//
// The directory is the variable's value whole: a path with blanks in it
// (a folder such as "/home/x/My data") names that folder, never the part
// before its first blank.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// The value of VQ_DATADIR, "" when it is unset or holds only blanks.
std::string data_directory();

// The file name in the data directory: the directory, a '/' unless it ends
// in one, and the name; "" when there is no data directory.
std::string data_file(std::string_view name);

}  // namespace vq
