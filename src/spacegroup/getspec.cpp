// State of the current group, its error record and the plain queries.
#include "spacegroup/getspec.hpp"

#include <cmath>

#include "spacegroup/settings_table.hpp"

namespace vq::sg {

// Holds the exact integer and the double arithmetic on symmetry operators, together with the
// reset, error record and read-out of the current group. Translations are stored as whole 24ths
// and become fractions of a cell edge only when handed out. Failures go through one flag and
// message, which the caller collects afterwards. The remainder here is lifted into 0..23 because %
// keeps the sign of its left operand: -5 gives 19.
int mod24(int v) {
  v %= TDEN;
  return v < 0 ? v + TDEN : v;
}

Mat3i matmul(const Mat3i& a, const Mat3i& b) {
  Mat3i c{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[i][k] += a[i][j] * b[j][k];
  return c;
}

Vec3i matvec(const Mat3i& a, const Vec3i& x) {
  Vec3i y{};
  for (int i = 0; i < 3; ++i) y[i] = a[i][0] * x[0] + a[i][1] * x[1] + a[i][2] * x[2];
  return y;
}

// Both x and the translation count in 24ths, so 18 moved by 12 gives 30; mod24 brings that back
// into the cell as 6.
Vec3i apply(const SymOp& g, const Vec3i& x) {
  Vec3i y = matvec(g.rot, x);
  for (int i = 0; i < 3; ++i) y[i] += g.tr[i];
  return y;
}

long gspinteger(double x, int d) { return std::lround(x * std::pow(10.0, d)); }

Vec3d gspsymop(const Mat3d& R, const Vec3d& t, const Vec3d& x) {
  Vec3d y{};
  for (int i = 0; i < 3; ++i) y[i] = R[i][0] * x[0] + R[i][1] * x[1] + R[i][2] * x[2] + t[i];
  return y;
}

Vec3d gspmxv(const Mat3d& A, const Vec3d& v) { return gspsymop(A, Vec3d{}, v); }

Mat3d gspmxm(const Mat3d& A, const Mat3d& B) {
  Mat3d C{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) C[i][k] += A[i][j] * B[j][k];
  return C;
}

Mat3d gspmminm(const Mat3d& A, const Mat3d& B) {
  Mat3d C{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) C[i][k] = A[i][k] - B[i][k];
  return C;
}

Vec3d gspvplusv(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d gspvminv(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// R must not be the same object as A, because A is read again for t after R has been written.
void gspsymult(Mat3d& R, Vec3d& t, const Mat3d& A, const Vec3d& a, const Mat3d& B, const Vec3d& b) {
  R = gspmxm(A, B);
  t = gspsymop(A, a, b);
}

// Compares rounded values, not differences: with d = 3, 0.0004 and 0.0006 count as different
// because they round to 0 and 1.
int gspicomma(const Mat3d& A, const Mat3d& B, int d) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      if (gspinteger(A[i][k], d) != gspinteger(B[i][k], d)) return 1;
  return 0;
}

int gspicomve(const Vec3d& a, const Vec3d& b, int d) {
  for (int i = 0; i < 3; ++i)
    if (gspinteger(a[i], d) != gspinteger(b[i], d)) return 1;
  return 0;
}

GetSpec::GetSpec() {
  csym.fill(std::string(40, ' '));
  errmess = std::string(80, ' ');
}

// Clears the group and the error flag, but leaves csym, the message text and gsperrors as they
// were. The blank site strings keep the fixed width of 16 characters.
void GetSpec::gspinit() {
  error_flag = 0;
  nsym = 0;
  msym = msymmax;
  glat = std::string(8, ' ');
  gcent = std::string(8, ' ');
  hall = std::string(80, ' ');
  hbuf.fill(std::string(80, ' '));
  nlt = 0;
  tu = {};
  op = {};
  mult = {};
  sp = {};
  for (auto& p : sp) p.site = std::string(16, ' ');
  nsp = 0;
  msp = 0;
}

// Reading clears the flag, so a second call returns 0; the message text remains available.
int GetSpec::gsperror() {
  int f = error_flag;
  error_flag = 0;
  return f;
}

std::string GetSpec::gsperrormessage(std::size_t len) const { return fit(errmess, len); }

void GetSpec::gspputerrormessage(std::string_view text) {
  errmess = fit(text, 80);
  error_flag = 1;
}

// Unlike gspputerrormessage alone, this also empties the operator count, so gspmult gives 0 after
// a failure.
void GetSpec::fail(const std::string& message) {
  gspputerrormessage(message);
  nsym = 0;
}

void GetSpec::gspseitzmatrices(std::array<Mat3d, 48>& R, std::array<Vec3d, 48>& T) const {
  for (int n = 0; n < 48; ++n)
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) R[n][i][k] = op[n].rot[i][k];
      // The cast comes before the division, so 12 gives 0.5 and not 0. All 48 slots are copied,
      // whatever nsym is.
      T[n][i] = double(op[n].tr[i]) / TDEN;
    }
}

void GetSpec::gsptransmatrices(std::array<Vec3d, 4>& U) const {
  for (int m = 0; m < 4; ++m)
    for (int i = 0; i < 3; ++i) U[m][i] = double(tu[m][i]) / TDEN;
}

std::string GetSpec::gsplatticetypec(std::size_t len) const {
  std::string l = glat;
  // The stored H is reported as R, the usual letter for this lattice; glat itself keeps the H that
  // the other queries switch on.
  if (!l.empty() && l[0] == 'H') l[0] = 'R';
  return fit(l, len);
}

int GetSpec::gsplatticetypei() const {
  if (glat.empty()) return 0;
  switch (glat[0]) {
    case 'P': return 1;
    case 'I': return 2;
    case 'H': return 3;
    case 'F': return 4;
    case 'A': return 5;
    case 'B': return 6;
    case 'C': return 7;
    default: return 0;
  }
}

std::string GetSpec::gspcentricc(std::size_t len) const { return fit(gcent, len); }

int GetSpec::gspcentrici() const {
  if (!gcent.empty() && gcent[0] == 'C') return 0;
  if (!gcent.empty() && gcent[0] == 'N') return 1;
  // Neither letter is set, as after gspinit.
  return -1;
}

// Lattice points per cell for the stored letter; a blank one counts as primitive.
int GetSpec::centring_factor() const {
  if (glat.empty()) return 1;
  switch (glat[0]) {
    case 'A': case 'B': case 'C': case 'I': return 2;
    case 'H': return 3;
    case 'F': return 4;
    default: return 1;
  }
}

}  // namespace vq::sg
