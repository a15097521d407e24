// Data files: a table of up to ten named columns for the graphics program.
//
// "DATAFILE" and 0; the compound id and XY; the title; the row count (I06)
// followed by the column names, each after one blank, from column 7 (names
// that would reach beyond column 79 are left out, with all after them); then
// one record of the ncol values of each row (10E13.5).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr int data_max_columns = 10;
inline constexpr int data_max_rows = 1000000;

// Writes nrow rows of ncol values (values row by row) with 8-character column
// names to the file named by cid, mid, the tag XY and .dat (vq_xy.dat without
// ids), on unit (0: a free channel, returned), and closes it; the file
// replaces an older one only when complete.  ierr: 0, the open or close
// code, or 1011 when ncol or nrow is out of range (message through vqtextio,
// nothing written).
void wdata(int& unit, std::string_view cid, std::string_view mid, std::string_view title, int ncol,
           std::span<const std::string> names, int nrow, std::span<const double> values, int& ierr);

// The fourth line of a data file: the row count and the names that fit.
std::string data_names_line(int nrow, std::span<const std::string> names);

}  // namespace vq
