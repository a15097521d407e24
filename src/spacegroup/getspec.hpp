// The current space group of a program: built from a Hall symbol, queried for
// its operators, lattice translations, operator texts and special positions.
//
// Operators are kept exactly: an integer rotation and a translation in 24ths of
// the cell edges (Hall symbols need twelfths; special positions need 1/8 and
// 1/3, hence 24).  Doubles appear only in the query interface.  Errors never
// stop the program: they set a flag and an 80-character message.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sg {

constexpr int TDEN = 24;  // denominator of every translation and constant

using Vec3i = std::array<int, 3>;
using Mat3i = std::array<Vec3i, 3>;  // m[i][k]: coefficient of coordinate k in component i
using Vec3d = std::array<double, 3>;
using Mat3d = std::array<Vec3d, 3>;

// Seitz operator (R, t): x -> R x + t, t in 24ths.
struct SymOp {
  Mat3i rot{};
  Vec3i tr{};
  bool operator==(const SymOp&) const = default;
};

// A special position: the points sp·(x,y,z) + tp.  Free coordinates have a
// diagonal coefficient 1; a dependent coordinate follows one free coordinate
// (y = x, y = -x, x = 2y ...).  tp is in 24ths, 0 on free coordinates.
struct SpecialPosition {
  Mat3i coef{};
  Vec3i cst{};
  int mult = 0;
  std::string site;            // 16 characters, the symbol in characters 9..16
  std::array<int, 48> isptab{};  // per operator k: first operator with the same image
};

// One special position as handed out by gspspecpos.
struct SpecPosText {
  std::string text;  // triplet, e.g. "X,X,1/4"
  int mult = 0;
  std::string site;  // e.g. "..M", "4MM", "-1"
};

// Result of locating a point on the special positions.
struct AltLocation {
  int position = 0;  // 0: none fits
  int mult = 0;      // multiplicity of the position found
  int op = 0;        // operator number 1..nsym
  int latt = 0;      // lattice translation number 1..nlt
  std::array<int, 3> shift{};  // cell shift + 2 per axis (1, 2, 3 = -1, 0, +1)
  Vec3d moved{};     // the point carried onto the representative, in [0, 1)
};

struct GetSpec {
  static constexpr int msymmax = 48;
  static constexpr int mspmax = 30;

  int nsym = 0;
  int msym = 0;
  std::array<SymOp, 48> op{};
  std::array<std::array<int, 48>, 48> mult{};  // mult[i][j] = k (1-based): R(k) = R(j)·R(i)
  int nlt = 0;
  std::array<Vec3i, 4> tu{};  // lattice translations in 24ths; tu[0] = 0
  std::string hall;   // 80 characters, upper case
  std::string glat;   // "P", "A", "B", "C", "I", "F", or "H" (R-centred, hexagonal axes)
  std::string gcent;  // "C" centrosymmetric, "N" not
  std::array<std::string, 48> hbuf;
  std::array<std::string, 49> csym;  // LATT line, then SYMM lines; kept across builds
  int nsp = 0;
  int msp = 0;
  std::array<SpecialPosition, 30> sp{};
  int error_flag = 0;
  std::string errmess;
  int gsperrors = 0;

  GetSpec();

  // Building and errors.
  void gsphall(std::string_view symbol);
  void gspinit();
  int gsperror();
  std::string gsperrormessage(std::size_t len = 80) const;
  void gspputerrormessage(std::string_view text);
  int gsperrorcount() const { return gsperrors; }

  // Queries on the current group.
  int gspnsym() const { return nsym; }
  int gspnsymsx() const { return nsym; }
  int gspnlatt() const { return nlt; }
  int gspmult() const { return nsym * nlt; }
  void gspseitzmatrices(std::array<Mat3d, 48>& R, std::array<Vec3d, 48>& T) const;
  void gsptransmatrices(std::array<Vec3d, 4>& U) const;
  std::string gsplatticetypec(std::size_t len = 1) const;
  int gsplatticetypei() const;
  std::string gspcentricc(std::size_t len = 1) const;
  int gspcentrici() const;
  std::vector<std::string> gspsymxyz(int n, std::size_t len = 80);
  std::vector<std::string> gspsymxyzsx(int n, std::size_t len = 40) const;
  int gspnspecpos();
  std::vector<SpecPosText> gspspecpos(int n, std::size_t textlen = 80, std::size_t sitelen = 8) const;

  // Locating a point on the special positions (after gspnspecpos).
  AltLocation gspxaltno(const Vec3d& point, int mult) const;
  AltLocation gspnaltno(const Vec3d& point, int mult) const;

  // Steps of the build, reachable for tests.
  void gspsghall();
  void gspsymd();
  void gspsymsx(int n);
  bool gspgrmult();

 private:
  void fail(const std::string& message);
  bool gspspost();
  void gspspesor();
  void gspspmult();
  void gspspsym();
  int centring_factor() const;
};

// Triplet text of (R, t): "-X+1/2,Y,-Z+1/2".
std::string gspconxyz(const Mat3d& R, const Vec3d& t);

// 1 when `point` lies on the special position (P, v), else 0.
int gspialtst(const Mat3d& P, const Vec3d& v, const Vec3d& point);

// out = R·x + t.
Vec3d gspsymop(const Mat3d& R, const Vec3d& t, const Vec3d& x);

// x·10^d rounded half away from zero.
long gspinteger(double x, int d);

// Small matrix and vector routines of the library's interface (3x3 and 3-vectors).
Vec3d gspmxv(const Mat3d& A, const Vec3d& v);                 // A·v
Mat3d gspmxm(const Mat3d& A, const Mat3d& B);                 // A·B
Mat3d gspmminm(const Mat3d& A, const Mat3d& B);               // A - B
Vec3d gspvplusv(const Vec3d& a, const Vec3d& b);              // a + b
Vec3d gspvminv(const Vec3d& a, const Vec3d& b);               // a - b
// Product of two operators: (A, a)·(B, b) = (A·B, A·b + a).
void gspsymult(Mat3d& R, Vec3d& t, const Mat3d& A, const Vec3d& a, const Mat3d& B, const Vec3d& b);
// 0 when every element agrees after scaling by 10^d and rounding, else 1.
int gspicomma(const Mat3d& A, const Mat3d& B, int d);
int gspicomve(const Vec3d& a, const Vec3d& b, int d);

// Hall symbol of a set of operators (blank when none of the tabulated settings
// has exactly these operators).  centric: 0 centrosymmetric, < 0 find out (set
// to 0 or 1), > 0 not; lattice: 1..7 = P, I, R, F, A, B, C, 0 find out.
std::string gspsmtohalla(const std::vector<Mat3d>& R, const std::vector<Vec3d>& T, int& centric,
                         int lattice, int n);
// The same with each operator as a 3x4 matrix, column 4 the translation.
std::string gspsmtohallb(const std::vector<std::array<std::array<double, 4>, 3>>& M, int& centric,
                         int lattice, int n);

// Exact helpers shared by the library's sources.
Vec3i apply(const SymOp& g, const Vec3i& x);  // R x + t (not reduced)
Mat3i matmul(const Mat3i& a, const Mat3i& b);
Vec3i matvec(const Mat3i& a, const Vec3i& x);
int mod24(int v);

}  // namespace vq::sg
