// Unit cell of the statistics program.
#include "hklstats/unitcell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "common/cellties.hpp"
#include "common/error.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"
#include "hklstats/decoders.hpp"

namespace vq::hklstats {

namespace {

float volume_su(const UnitCell& u) {
  // First-order propagation with the covariance of the six constants that
  // the ties give the CELLSD s.u. (without operators: six independent ones).
  const double rad = std::numbers::pi / 180.0;
  std::array<double, 6> c{}, su{};
  for (std::size_t i = 0; i < 6; ++i) {
    c[i] = i < 3 ? double(u.cell[i]) : std::cos(u.cell[i] * rad);
    su[i] = u.ecell[i];
  }
  double v = 0.0, sv = 0.0;
  cell_volume(c, u.ties.covariance(su), rad, v, sv);
  return float(sv);
}

}  // namespace

void UnitCell::load(int unit, const std::string& file) {
  initialise();
  units().rewind(unit);
  int nline = 0;
  int count = 0;
  std::vector<int> start, length;
  while (auto rec = units().read_line(unit)) {
    ++nline;
    std::string line = rec->substr(0, 255);
    if (lenstr(line) == 0 || line[0] == '!' || line[0] == '#') continue;
    ucstr(line);
    line = trim(line);
    parse(line, count, start, length);
    if (count <= 1) continue;
    const std::string key = trimmed(aformt_key(line, start[0], length[0], 8));
    if (key == "MODULE") break;
    auto values = [&](std::array<float, 6>& v, const char* card) {
      for (int i = 1; i < std::min(count, 7); ++i) {
        int err = 0;
        const float x = fformt1(line, start[std::size_t(i)], length[std::size_t(i)], err);
        if (err != 0)
          vqexit(ff::format("(a,a,a,a,i0,a,a)", "Problem with ", card, " card in VQ.MAS", " (", nline, " of ", file) +
                 "): " + line.substr(std::size_t(start[std::size_t(i)] - 1), std::size_t(length[std::size_t(i)])));
        v[std::size_t(i - 1)] = x;
      }
    };
    if (key == "CELLSD") {
      values(ecell, "CELLSD");
    } else if (key == "CELL") {
      values(cell, "CELL");
      cell_card = true;
    } else if (key.rfind("WAV", 0) == 0) {
      // A word is passed over; a number must be a wavelength (theta of
      // the statistics comes from it).
      int err = 0;
      const float w = fformt1(line, start[1], length[1], err);
      if (err == 0 && !(w > 0.0f && std::isfinite(w)))
        vqexit(ff::format("(a,a,a,i0,a)", " * * * The WAVE card of ", file, " (line ", nline, "): the wavelength ") +
               number_text(w) + " A is not above 0: " + excerpt(*rec));
      if (err == 0) wavel = w;
    } else if (key.rfind("TIT", 0) == 0) {
      cid = trimmed(aformt_key(line, start[1], length[1], 8));
    }
  }
  units().rewind(unit);
  if (!cell_card) vqexit(" * * * No CELL card in " + file + ": the cell is needed for sin(theta)/lambda");
  // Judged as read (edges below 1000 A, a volume): a cell of no crystal
  // would be listed as Infinity or asterisks.
  std::array<double, 6>& constants = typed;  // the digits as read (the cell is held in single precision)
  for (std::size_t i = 0; i < 6; ++i) constants[i] = std::strtod(number_text(cell[i]).c_str(), nullptr);
  if (const std::string why = cell_fault(constants); !why.empty()) vqexit(" * * * The CELL card of " + file + ": " + why);
  // Its uncertainties likewise (a negative or huge one gave a volume s.u.
  // of no meaning in the listing).
  std::array<double, 6> su{};
  for (std::size_t i = 0; i < 6; ++i) su[i] = std::strtod(number_text(ecell[i]).c_str(), nullptr);
  if (const std::string why = cellsd_fault(constants, su); !why.empty())
    vqexit(" * * * The CELLSD card of " + file + ": " + why);
  metrics();
  if (!(cellvol > 0.0f) || !std::isfinite(cellvol))
    vqexit(ff::format("(a,a,a,6f10.4)", " * * * The cell of ", file, " has no volume: CELL", cell));
}

void UnitCell::metrics() {
  // Worked in double precision and kept in single: equivalent reflections
  // then get the same sin(theta)/lambda (a cosine of 90 degrees worked in
  // single precision leaves cross terms that split them).
  const double rad = std::numbers::pi / 180.0;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * rad), cb = std::cos(cell[4] * rad), cg = std::cos(cell[5] * rad);
  const double sa = std::sin(cell[3] * rad), sb = std::sin(cell[4] * rad), sg = std::sin(cell[5] * rad);
  const double root = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  const double v = root > 0.0 ? a * b * c * std::sqrt(root) : 0.0;
  cellvol = float(v);
  double ar = 0, br = 0, cr = 0, car = 0, cbr = 0, cgr = 0;
  if (v > 0.0) {
    ar = b * c * sa / v;
    br = a * c * sb / v;
    cr = a * b * sg / v;
    car = (cb * cg - ca) / (sb * sg);
    cbr = (ca * cg - cb) / (sa * sg);
    cgr = (ca * cb - cg) / (sa * sb);
    rcell = {float(ar), float(br), float(cr), float(std::acos(car) / rad), float(std::acos(cbr) / rad),
             float(std::acos(cgr) / rad)};
  }
  const double gd[3][3] = {{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
  const double gr[3][3] = {{ar * ar, ar * br * cgr, ar * cr * cbr},
                           {ar * br * cgr, br * br, br * cr * car},
                           {ar * cr * cbr, br * cr * car, cr * cr}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      g[i][j] = float(gd[i][j]);
      gi[i][j] = float(gr[i][j]);
    }
  q = {gr[0][0], gr[1][1], gr[2][2], 2.0 * gr[0][1], 2.0 * gr[1][2], 2.0 * gr[0][2]};
  ecellvol = volume_su(*this);
  cellloaded = 1;
}

void UnitCell::tie(const std::vector<SymOp>& ops) {
  if (cellloaded != 1) return;
  CellParams c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = cell[i];
  ties = cell_ties(ops, c);
  ecellvol = volume_su(*this);
}

void UnitCell::print(int lunit) const {
  if (!units().is_open(lunit) || cellloaded != 1) return;
  write(lunit, "(80('-'))");
  write(lunit, "(' Unit cell information'/)");
  write(lunit, "(a17,1x,3f9.4,3x,3f9.3/18x,3f9.4,3x,3f9.3/)", "     Direct cell:", cell, ecell);
  write(lunit, "(a17,1x,3f9.4,3x,3f9.3/18x,3f9.4,3x,3f9.3/)", " Reciprocal cell:", rcell);
  write(lunit,
        "(5x,'Cell volume:',f11.3,1x,'(',f7.3,') Angstrom**3.',             3x,'Wavelength:',f10.5/)", cellvol,
        ecellvol, wavel);
  write(lunit,
        "(' Metric tensors',7x,'Direct',28x,'Reciprocal'/                   2(7x,3f11.4,2x,3f11.4/),7x,3f11.4,2x,3f11.4)",
        g[0], gi[0], g[1], gi[1], g[2], gi[2]);
  write(lunit, "(80('-'))");
}

float UnitCell::getsintl(int h, int k, int l) const {
  // In double: indices that symmetry operators with large elements made
  // from the file's must not overflow.
  const double x = h, y = k, z = l;
  const double s2 = x * x * q[0] + y * y * q[1] + z * z * q[2] + x * y * q[3] + y * z * q[4] + x * z * q[5];
  return float(0.5 * std::sqrt(std::max(s2, 0.0)));
}

}  // namespace vq::hklstats
