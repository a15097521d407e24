// Data files for the graphics program.
#include "common/strtools.hpp"
#include "common/dataio.hpp"

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/gridio.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq {

namespace {

}  // namespace

std::string data_names_line(int nrow, std::span<const std::string> names) {
  std::string line = ff::format("(I06)", nrow);
  for (const std::string& n : names) {
    // A name that fills all 8 characters has no blank, and substr up to npos then keeps it whole;
    // "F OBS" is cut to "F".
    const std::string name = padded(n, 8).substr(0, padded(n, 8).find(' '));  // up to its first blank
    // The 1 is the separating blank. From a 6-character count, eight names of 8 characters reach
    // column 78 and a ninth is dropped.
    if (line.size() + 1 + name.size() > 79) break;
    line += ' ';
    line += name;
  }
  return line;
}

void wdata(int& unit, std::string_view cid, std::string_view mid, std::string_view title, int ncol,
           std::span<const std::string> names, int nrow, std::span<const double> values, int& ierr) {
  // Collected in a flag so that both range messages appear before the return.
  bool bad = false;
  if (ncol < 1 || ncol > data_max_columns) {
    vqtextio(ff::format("( 'Too many names (outside [', I2, ',', I6, ']):', ' ncol =', I8 )", 1, data_max_columns,
                        ncol));
    bad = true;
  }
  if (nrow < 1 || nrow > data_max_rows) {
    vqtextio(ff::format("( 'Insane number of values (outside [', I2, ',', I7, ']):', ' nval =', I8 )", 1,
                        data_max_rows, nrow));
    bad = true;
  }
  if (bad) {
    ierr = vq_err_grid_dims;
    return;
  }
  // Too short spans throw instead of setting ierr. The test keeps first() and subspan() below
  // within bounds, and follows the range checks so that both factors are positive.
  if (names.size() < std::size_t(ncol) || values.size() < std::size_t(ncol) * std::size_t(nrow)) {
    throw Error("wdata: " + std::to_string(names.size()) + " names and " + std::to_string(values.size()) +
                " values given for " + std::to_string(nrow) + " rows of " + std::to_string(ncol) + " columns");
  }
  std::string name;
  if (int rc = ofile(unit, cid, mid, "XY", "dat", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
    ierr = rc;
    return;
  }
  write(unit, "( A8, 1X, I2 / A8, 1X, A3 / A80 )", "DATAFILE", 0, padded(cid, 8), "XY", padded(title, 80));
  write(unit, "(A80)", padded(data_names_line(nrow, names.first(std::size_t(ncol))), 80));
  const std::size_t nc = std::size_t(ncol);
  // Row r starts at value r * nc. At most 10 columns are admitted, so the format puts each row on
  // one record.
  for (std::size_t r = 0; r < std::size_t(nrow); ++r) write(unit, "(10E13.5)", values.subspan(r * nc, nc));
  // The close code is the final result; success is not reported before the file is closed.
  ierr = cfile(unit);
}

}  // namespace vq
