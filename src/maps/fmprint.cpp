// Printing of the map sections.
#include "maps/fmprint.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/units.hpp"
#include "maps/fmsection.hpp"

namespace vq::vqmaps {

namespace {

// Prints the section file as tables of numbers in the listing. fprint rewinds the file, reads its
// blocks in sequence with rdgrid, scales each section by its own print_factor and puts a heading
// above each block of columns. The column count is tied to the 25I5 and 25F5.2 formats and the
// 126-dash rules (1 + 25 x 5), so they must change together.
constexpr int columns_per_block = 25;
constexpr int rows_per_page = 25;

}  // namespace

double print_factor(double m) {
  double f = 1.0;
  // Zero would never leave the second loop, nor infinity the first; these and NaN get factor 1.
  if (!(m > 0.0) || !std::isfinite(m)) return f;
  // For example, 250 gives 0.01 and 0.034 gives 100.
  while (m >= 10.0) {
    m /= 10.0;
    f /= 10.0;
  }
  while (m < 1.0) {
    m *= 10.0;
    f *= 10.0;
  }
  return f;
}

void heading(const std::string& title80, int start, int ncol, int iout, double factor, const std::string& title60,
             int isec) {
  write(iout, "('***** FPRINT'//7x,a/7x,a)", title80, title60);
  write(iout, "(1x,10('*'),'  Section no.',i2,1x,10('*')/)", isec);
  write(iout,
        "(13x,'Printed density is equal to',1pe7.0,                         ' times density calculated in "
        "\"fsum\"')",
        factor);
  std::vector<int> cols(static_cast<std::size_t>(ncol));
  for (int i = 0; i < ncol; ++i) cols[std::size_t(i)] = start + 1 + i;
  write(iout, "(6x,25I5)", cols);
  write(iout, "(5x,126('-')/5x,'I')");
}

void fprint(MapsRun& run) {
  Comunic& cm = run.comunic;
  const int iout = cm.iout;
  const int nsec = cm.isst[2] == 0 ? 1 : std::abs(cm.isst[2]);
  units().rewind(cm.ltape2);
  SectionBlock s;
  std::vector<double> row;
  for (int isec = 1; isec <= nsec; ++isec) {
    // Block 0 means the next one, so sections come in file order and the first missing or short
    // block ends the printing.
    if (rdgrid(s, cm.ltape2, 0) != 0) break;
    double m = 0.0;
    for (double v : s.values) m = std::max(m, std::abs(v));
    cm.rhomax = m;
    const double f = print_factor(m);
    for (int start = 0; start < s.nx; start += columns_per_block) {
      const int ncol = std::min(columns_per_block, s.nx - start);
      heading(cm.title, start, ncol, iout, f, s.title, isec);
      row.resize(std::size_t(ncol));
      for (int j = 1; j <= s.ny; ++j) {
        // Rows run from the highest y down; with ny = 51 the printed row labels go from 25 through
        // 0 to -25.
        const int iy = s.ny + 1 - j;
        for (int c = 0; c < ncol; ++c)
          row[std::size_t(c)] = s.values[std::size_t(iy - 1) * std::size_t(s.nx) + std::size_t(start + c)] * f;
        write(iout, "(1x,i3,' I',25F5.2)", (s.ny + 1) / 2 - j, row);
        write(iout, "(5x,'I')");
        if (j % rows_per_page == 0) {
          write(iout, "(5x,126('-'))");
          heading(cm.title, start, ncol, iout, f, s.title, isec);
        }
      }
    }
  }
}

}  // namespace vq::vqmaps
