// The element table of the dispersion calculator and the reader of the
// cross-section file Xsect_n.dat (Cromer's subshell records, three lines
// each: "(a2,2i3,a6,i1,d15.8,1p6d15.8)" and twice "(1p8d15.8)").
#pragma once

#include <string>
#include <vector>

#include "setup/front/anomalous.hpp"

namespace vq::front {

// The 13-character name and atomic number of a two-character symbol (second
// letter lower case, blank-padded); "D " is deuterium with z = 1.  z = 0 and
// a blank name when the symbol is unknown.
void getz(const std::string& symbol, std::string& name, int& z);

// $VQ_DATADIR/Xsect_n.dat, or Xsect_n.dat in the working directory when the
// variable is unset or blank.
std::string xsect_path();

// The records of the file; false when there is no such file (the built-in
// scheme then works alone).  A file that is there but cannot be read, a
// record that does not read, is cut short or holds a value no subshell
// record has, and an element whose records are not one per orbital
// together throw vq::Error naming the file and line: a damaged file would
// change the answer without a word.
bool rdxsect(const std::string& path, std::vector<XsectRecord>& records);

}  // namespace vq::front
