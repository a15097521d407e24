// Operators as text: coordinate triplets ("-X+1/2,Y,-Z+1/2") and SHELX LATT and
// SYMM instructions.
#include <cmath>
#include <cstdlib>

#include "common/fortran_format.hpp"
#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::sg {
namespace {

long nint(double x) { return std::lround(x); }  // half away from zero

// Fraction text for h = nint(1000·|t|): eighths and twelfths up to 2.
std::string fraction_text(long h) {
  static const char* eighths[] = {"1/8", "1/4", "3/8", "1/2", "5/8", "3/4", "7/8", "1",
                                  "9/8", "5/4", "11/8", "3/2", "13/8", "7/4", "15/8", "2"};
  static const char* twelfths[] = {"1/12", "1/6", "1/4", "1/3", "5/12", "1/2", "7/12", "2/3",
                                   "3/4", "5/6", "11/12", "1", "13/12", "7/6", "5/4", "4/3",
                                   "17/12", "3/2", "19/12", "5/3", "7/4", "11/6", "23/12", "2"};
  // Trying eighths first changes no text: a value in both tables, such as 1/2 at h = 500, is
  // spelled alike in each.
  for (int k = 1; k <= 16; ++k)
    if (h == 125L * k) return eighths[k - 1];
  for (int k = 1; k <= 24; ++k) {
    // Twelfths are rounded to thousandths just as h was: 1/6 gives nint(166.66) = 167 and 7/6
    // gives 1000 + 167 = 1167. The match is exact, so t = 0.33 (h = 330) finds nothing and ends in
    // the empty text.
    const long v = k <= 12 ? nint(83.33 * k) : 1000 + nint(83.33 * (k - 12));
    if (h == v) return twelfths[k - 1];
  }
  return "";
}

// SHELX translation text for 1..11 twelfths.
const char* shelx_fraction(int twelfths) {
  static const char* texts[] = {"1/12", "1/6", "1/4", "1/3", "5/12", "1/2", "7/12", "2/3", "3/4", "5/6", "11/12"};
  // The index is not checked; gspsymsx reduces modulo 12 and skips 0 before it calls.
  return texts[twelfths - 1];
}

}  // namespace

std::string gspconxyz(const Mat3d& R, const Vec3d& t) {
  static const char axis[] = {'X', 'Y', 'Z'};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    const double a = std::abs(R[i][0]) + std::abs(R[i][1]) + std::abs(R[i][2]) + std::abs(t[i]);
    if (a < 0.01) {
      out += '0';
      continue;
    }
    // Set once an axis is written, so that a later positive term gets a '+' and a leading one does
    // not. Row (-1, 0, 0) with t = 0.5 gives "-X", then "+1/2".
    bool any = false;
    for (int k = 0; k < 3; ++k) {
      const double c = R[i][k];
      if (nint(c) == 0) continue;
      if (c < -0.1) out += '-';
      else if (any) out += '+';
      if (std::abs(c) > 1.01) out += '2';
      out += axis[k];
      any = true;
    }
    const long h = nint(1000.0 * t[i]);
    if (h != 0) {
      if (t[i] < -0.1) out += '-';
      else if (any) out += '+';
      out += fraction_text(std::labs(h));
    }
  }
  return out;
}

std::vector<std::string> GetSpec::gspsymxyz(int n, std::size_t len) {
  std::vector<std::string> texts;
  if (n <= 0) return texts;
  std::array<Mat3d, 48> R;
  std::array<Vec3d, 48> T;
  gspseitzmatrices(R, T);
  // R and T hold 48 operators, so a larger n still yields 48 texts.
  for (int i = 0; i < std::min(n, 48); ++i) {
    hbuf[i] = fit(gspconxyz(R[i], T[i]), 80);
    texts.push_back(fit(hbuf[i], len));
  }
  return texts;
}

void GetSpec::gspsymsx(int n) {
  static const std::string_view lattices = "PIHFABC";
  const bool centric = gcent[0] == 'C';
  // The place in the string plus one is the LATT number, from P = 1 to C = 7, so the order of the
  // letters matters; an unlisted letter gives 0.
  const auto pos = lattices.find(glat[0]);
  const int latt = pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
  // A negative LATT number tells SHELX that the structure has no inversion centre.
  csym[0] = fit(vq::ff::format("('LATT',3X,A,A)", std::string(1, centric ? ' ' : '-'), std::to_string(latt)), 40);
  static const char axis[] = {'X', 'Y', 'Z'};
  // With a positive LATT, SHELX adds the inverted operators itself, so the second half of op must
  // hold nothing but those.
  const int last = centric ? n / 2 : n;
  // SHELX implies the identity, so the loop relies on op[0] being it; slot 0 of csym holds the
  // LATT line.
  for (int j = 1; j < last; ++j) {
    std::string line;
    for (int i = 0; i < 3; ++i) {
      std::string row;
      const int t12 = static_cast<int>(std::lround(12.0 * op[j].tr[i] / TDEN)) % 12;
      // The translation stands before the axes here, so each axis carries its sign, '+' included:
      // "1/2-X".
      if (t12 > 0) row += shelx_fraction(t12);
      for (int k = 0; k < 3; ++k) {
        const int c = op[j].rot[i][k];
        if (c == 0) continue;
        row += c > 0 ? '+' : '-';
        row += axis[k];
      }
      if (row.empty()) row.push_back('0');
      line += row;
      line += i < 2 ? ',' : ' ';
    }
    std::vector<std::string> chars;
    // The format 30A1 takes one item per character.
    for (char c : fit(line, 30)) chars.emplace_back(1, c);
    csym[j] = fit(vq::ff::format("('SYMM',3X,30A1)", chars), 40);
  }
}

std::vector<std::string> GetSpec::gspsymxyzsx(int n, std::size_t len) const {
  std::vector<std::string> lines;
  // n counts lines with LATT among them, hence 49 for 48 operators. Entries that gspsymsx did not
  // fill come back as they stood.
  for (int i = 0; i < std::min(n, 49); ++i) lines.push_back(fit(csym[i], len));
  return lines;
}

}  // namespace vq::sg
