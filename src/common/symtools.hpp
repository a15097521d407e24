// Symmetry operators and the SYMM card: parsing and listing.
//
// An operator maps fractional coordinates x to x'_J = sum_k rot[J][k] x_k + trans[J].
// Cards may carry any real coefficients (2X, 0.5 translations), so the
// operator is held in doubles as read.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct SymOp {
  std::array<std::array<double, 3>, 3> rot{};  // rot[J][k]: coefficient of coordinate k in row J
  std::array<double, 3> trans{};

  static SymOp identity() {
    SymOp op;
    for (int j = 0; j < 3; ++j) op.rot[std::size_t(j)][std::size_t(j)] = 1.0;
    return op;
  }
  bool is_identity() const;
};

// Result code of an illegal operator on a SYMM card.
inline constexpr int vq_err_symm = 1021;

// Parses one SYMM card, appending its operators (at most three, separated by
// ';') to ops.  Identity and empty operators are dropped; control bytes count
// as blanks and a '!' starts a comment.  Returns 0, or 1021 for an operator
// that does not read, which is then the last element of ops (the caller drops
// it); operators after it on the card are not read.  An operator does not
// read when it is neither three rows nor twelve numbers, when a row holds a
// character that stands in no expression (a slip such as 0.5+Q, which would
// end the row there and leave the operator out), a number that does not read
// (1.5.2), a fraction without a divisor (1/0, 1/) or no term at all, and when
// the card holds more than three operators.
int symcrd(std::string_view card, std::vector<SymOp>& ops);
// The same, with what is wrong with the card in fault ("" for 0).
int symcrd(std::string_view card, std::vector<SymOp>& ops, std::string& fault);

// "" when the SYMM card reads, else what is wrong with it (symcrd's reason),
// without a note on the screen.
std::string symm_card_fault(std::string_view card);

// One coordinate expression of an operator text, from position pos on
// (0-based); pos is advanced past its delimiter.
struct SymExpr {
  std::array<double, 3> coef{};  // of x, y, z
  double trans = 0.0;
  int last = 0;   // 1: the expression ended the operator
  int empty = 1;  // 1: nothing was found
  char stray = 0;            // a character that stands in no expression (it ended this one)
  std::string bad_number;    // a number that does not read (two points, or no digit)
  bool no_divisor = false;   // a fraction over 0, or a '/' with nothing after it
};
SymExpr sxcrdin(std::string_view text, std::size_t& pos);

// count characters of text from start (1-based) read as a real with the
// edit F<count>.0; a field that does not read prints a message and gives 0.
double fformt(std::string_view text, int start, int count);

// Operator m as one listing line on unit lunit.
void symout(int lunit, int m, const SymOp& op);
// Appends the text of one row (coefficients of x, y, z and translation).
void opout(std::string& buffer, const std::array<double, 3>& coef, double trans);
// The same in the compact text of CIF symmetry loops ("-X", "1/2+Y"): the
// fraction n/12 of n = int(12 t + 0.5) twelfths with one-digit fields (t
// expected in [0, 1)), every sign written, no blanks.
void opcif(std::string& buffer, const std::array<double, 3>& coef, double trans);

}  // namespace vq
