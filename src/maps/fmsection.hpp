// The section file of vqmaps: the summed map sections, one block each, read
// back by the printer.
//
// Block: title (60 characters); napl (int32), x and y length (real64); napl
// records of label (4 characters), xpl, ypl (real64: the plot atom as a
// fraction of the plot window); nx, ny (int32); one record of the nx x ny
// values (real64, x fastest).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vq::vqmaps {

struct SectionBlock {
  std::string title;
  double xlen = 0.0, ylen = 0.0;
  std::vector<std::string> labels;
  std::vector<double> xpl, ypl;
  int nx = 0, ny = 0;
  std::vector<double> values;
};

// Appends one block; labels are cut to 4 characters.
void wrgrid(const std::string& title, double xlen, double ylen, std::span<const std::string> labels,
            std::span<const double> xpl, std::span<const double> ypl, int nx, int ny, std::span<const double> values,
            int lun);

// Reads block iblock (0: the next one) of channel lun.  Returns 0, or 1 when
// the block is missing or cut short (the warning then on the screen).
int rdgrid(SectionBlock& s, int lun, int iblock);

// Positions lun on block iblock (0: the next one) and reads its title.
// Returns 0, or 1 at the end of the file.
int tposn(int iblock, int lun, std::string& title);

}  // namespace vq::vqmaps
