// The LATT and SYMM cards and the full list of symmetry operators.
#include "common/getsym.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/geometry.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vq {

// Judges the two fields of a LATT card and returns "" when both are usable. Case is ignored, and
// each field must be exactly one letter, so "CC" is refused. The centricity is judged first; with
// both fields bad, only that is reported.
std::string latt_card_fault(std::string_view centricity, std::string_view lattice) {
  const std::string c = upper_case(centricity);
  if (c != "A" && c != "C") return "the centricity " + (c.empty() ? std::string("(none)") : c) + " is neither A nor C";
  const std::string l = upper_case(lattice);
  if (l.size() != 1 || std::string_view("PABCIFR").find(l[0]) == std::string_view::npos)
    return "the lattice type " + (l.empty() ? std::string("(none)") : l) + " is none of P, A, B, C, I, F, R";
  return "";
}

std::string unread_card_text(std::string_view file, std::string_view card, std::string_view fault) {
  return " * * * " + std::string(file) + ": the card \"" + excerpt(card) + "\" does not read: " + std::string(fault);
}

std::string misfit_card_text(std::string_view file, std::string_view card, std::string_view fault) {
  return " * * * " + std::string(file) + ": the card \"" + excerpt(card) + "\": " + std::string(fault);
}

// Does not return: it ends in a throw, so callers go on without a branch for the refused card. The
// text goes to the listing first when that is an open unit other than the screen.
void refuse_card(int listing_unit, const std::string& text) {
  // (Not when the listing is the screen, which main's report reaches.)
  if (listing_unit > 0 && listing_unit != screen_unit && units().is_open(listing_unit)) write_line(listing_unit, text);
  throw Error(text);
}

// Turns the two LATT fields into the centring vectors and a signed lattice code. A bad field is
// noted on the listing and then refused, so below the first block both fields are known to be good
// single letters and lattice[0] exists.
Lattice rdlatt(int listing_unit, std::string_view centricity, std::string_view lattice, std::string_view card,
               std::string_view file) {
  if (const std::string fault = latt_card_fault(centricity, lattice); !fault.empty()) {
    const std::string c = upper_case(centricity);
    if (c != "A" && c != "C") {
      write(listing_unit, "(' * * * invalid centricity: ',A)", std::string(centricity));
    } else {
      write(listing_unit, "(' * * * invalid lattice type: ',A)",
            lattice.empty() ? std::string(" ") : std::string(lattice));
    }
    refuse_card(listing_unit, unread_card_text(file, card, fault));
  }
  Lattice l;
  int sign = 1;
  if (upper_case(centricity) == "A") {
    l.centric = 0;
    sign = -1;
  }
  // The R centring in thirds as the 4-byte reals they were, widened.
  const double third = double(1.0f / 3.0f);
  // A third widened from a 4-byte real is about 0.33333334, not the nearest double, so comparisons
  // with these components need a tolerance, such as the 2e-3 of same_modulo_cells.
  const double two_thirds = double(2.0f / 3.0f);
  int factor = 1;
  auto set = [&](int n, std::initializer_list<std::array<double, 3>> v, int f) {
    l.nlat = n;
    // Filling starts at 1 because entry 0 stands for the zero translation; expand_symmetry
    // likewise starts its centring loop at 1.
    std::size_t i = 1;
    for (const auto& c : v) l.vec[i++] = c;
    factor = f;
  };
  switch (char(std::toupper(static_cast<unsigned char>(lattice[0])))) {
    case 'I': set(2, {{0.5, 0.5, 0.5}}, 2); break;
    // The obverse setting of a rhombohedral lattice on hexagonal axes.
    case 'R': set(3, {{third, two_thirds, two_thirds}, {two_thirds, third, third}}, 3); break;
    case 'F': set(4, {{0.5, 0.5, 0.0}, {0.5, 0.0, 0.5}, {0.0, 0.5, 0.5}}, 4); break;
    case 'A': set(2, {{0.0, 0.5, 0.5}}, 5); break;
    case 'B': set(2, {{0.5, 0.0, 0.5}}, 6); break;
    case 'C': set(2, {{0.5, 0.5, 0.0}}, 7); break;
    // Only P can arrive here, since latt_card_fault has refused the letters without a case.
    default: break;  // P
  }
  // The size of the code gives the centring and its sign the centricity: C with P gives 1, A with
  // F gives -4.
  l.code = sign * factor;
  return l;
}

namespace {

bool starts_with_sym(std::string_view line) { return upper_case(line.substr(0, 3)) == "SYM"; }

// Brings a translation component back into the cell by one step.
double one_step(double t) {
  if (t < 0.0) return t + 1.0;
  if (t >= 1.0) return t - 1.0;
  return t;
}

// The six numbers of a CELL card, when the line is one that reads so (the
// program's own reader judges the card).
std::optional<std::array<double, 6>> cell_card(const std::string& line) {
  // A ParsedLine of its own, not the shared common().ff that xgetsym parses the LATT card into.
  ParsedLine pl;
  pl.line = line.substr(0, ParsedLine::line_length);
  freefm(pl);
  if (pl.nword < 1 || pl.word[0] != "CELL" || pl.nnum < 6) return std::nullopt;
  std::array<double, 6> c{};
  for (std::size_t k = 0; k < 6; ++k) c[k] = pl.num[k];
  return c;
}

// The CELL card of the master-file image's general part; the read pointer
// is left where it was.
std::optional<std::array<double, 6>> image_cell() {
  const int keep = common().mf.ptrge;
  std::optional<std::array<double, 6>> cell;
  std::string card;
  int rewind = 1, notfound = 0;
  // A CELL card that does not yield six numbers is passed over and the search goes on. The loop's
  // step searches once more after a good card, before !cell ends it, which is one reason the
  // pointer is restored below.
  for (srchge("CELL", rewind, 0, card, notfound); notfound == 0 && !cell; srchge("CELL", rewind, 0, card, notfound))
    cell = cell_card(card);
  common().mf.ptrge = keep;
  return cell;
}

}  // namespace

// Appends the generated operators behind the given ones, whose places do not change: first all the
// inverted copies, then for each centring vector every operator shifted, each followed by its
// inverted and shifted copy if centrosymmetric. Four operators in a centrosymmetric C lattice give
// 4 + 4 + 8 = 16. The input must be the unexpanded list, as a second call would multiply it again.
void expand_symmetry(std::vector<SymOp>& ops, const Lattice& lat) {
  // Fixed before the list grows, so that the loops run over the given operators and not over the
  // copies they append.
  const std::size_t nsym = ops.size();
  auto inverted = [](const SymOp& op) {
    SymOp r;
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) r.rot[j][k] = -op.rot[j][k];
    }
    return r;
  };
  if (lat.centric == 1) {
    for (std::size_t i = 0; i < nsym; ++i) {
      SymOp r = inverted(ops[i]);
      for (std::size_t j = 0; j < 3; ++j) {
        const double t = ops[i].trans[j];
        // Negates t and brings it into [0, 1) for t above -2 and up to 1: 0.25 gives 0.75, -0.25
        // gives 0.25 and -1.25 gives 0.25. Zero takes the last branch, because 1 - t would give a
        // whole cell.
        r.trans[j] = t > 0.0 ? 1.0 - t : (t <= -1.0 ? -t - 1.0 : -t);
      }
      ops.push_back(r);
    }
  }
  for (int c = 1; c < lat.nlat; ++c) {
    const auto& v = lat.vec[std::size_t(c)];
    for (std::size_t i = 0; i < nsym; ++i) {
      // A copy, not a reference: push_back may move the vector's storage while base is still
      // needed for the inverted operator.
      const SymOp base = ops[i];
      SymOp a = base;
      for (std::size_t j = 0; j < 3; ++j) a.trans[j] = one_step(base.trans[j] + v[j]);
      ops.push_back(a);
      if (lat.centric == 1) {
        SymOp b = inverted(base);
        for (std::size_t j = 0; j < 3; ++j) b.trans[j] = one_step(v[j] - base.trans[j]);
        ops.push_back(b);
      }
    }
  }
}

// A reflection is absent when some operator leaves its indices unchanged (h R = h) but shifts its
// phase by a fraction of a turn, h.t not being whole. For -x, y+1/2, -z the reflection 0 3 0 has
// phase 1.5 and is absent, while 0 2 0 has phase 1 and is not. Absences due to centring are found
// only if ops holds the centred copies.
bool systematic_absence(const std::array<int, 3>& h, std::span<const SymOp> ops) {
  for (const SymOp& op : ops) {
    bool fixed = true;
    double phase = 0.0;
    for (std::size_t k = 0; k < 3 && fixed; ++k) {
      double image = 0.0;
      for (std::size_t j = 0; j < 3; ++j) image += double(h[j]) * op.rot[j][k];
      fixed = std::lround(image) == h[k];
      phase += double(h[k]) * op.trans[k];
    }
    // The phase is complete only when all three indices matched, as the loop stops at the first
    // that differs. The margin of 0.02 takes up rounded translations: 0.333 times 3 is 0.999 and
    // counts as whole.
    if (fixed && std::fabs(phase - std::round(phase)) > 0.02) return true;
  }
  return false;
}

// Gives the 0-based index of the first operator that does not keep the cell's metric. An empty
// result means either that all fit or that an edge is not a finite positive length, so that
// nothing was tested.
std::optional<std::size_t> operator_off_metric(const std::vector<SymOp>& ops, const std::array<double, 6>& cell) {
  const double rad = std::numbers::pi / 180.0;
  const double len[3] = {cell[0], cell[1], cell[2]};
  const double cosine[3] = {std::cos(cell[3] * rad), std::cos(cell[4] * rad), std::cos(cell[5] * rad)};
  for (double l : len)
    if (!(std::isfinite(l) && l > 0.0)) return std::nullopt;
  // G_ij = a_i . a_j; alpha between b and c, beta between a and c, gamma
  // between a and b.
  Mat3 g{};
  for (std::size_t i = 0; i < 3; ++i) g[i][i] = len[i] * len[i];
  g[0][1] = g[1][0] = len[0] * len[1] * cosine[2];
  g[0][2] = g[2][0] = len[0] * len[2] * cosine[1];
  g[1][2] = g[2][1] = len[1] * len[2] * cosine[0];
  for (std::size_t n = 0; n < ops.size(); ++n)
    if (!keeps_metric(ops[n], g)) return n;
  return std::nullopt;
}

namespace {

// The text of the stop on an operator that does not keep the metric g of
// the cell: its translations brought into [0, 1), each row with its sign.
std::string misfit_text(const SymOp& op, const std::array<double, 6>& cell) {
  std::string text;
  for (std::size_t j = 0; j < 3; ++j) {
    if (j > 0) text += ',';
    double t = op.trans[j] - std::floor(op.trans[j]);
    // Rounding can leave a zero translation just below a whole cell: -1e-9 less its floor is
    // 0.999999999, which is to be written as no translation.
    if (t < 1e-6 || t > 1.0 - 1e-6) t = 0.0;
    opcif(text, op.rot[j], t);
  }
  std::string constants;
  for (double v : cell) constants += " " + number_text(v);
  return "the symmetry operator " + text + " does not fit the cell (" + constants.substr(1) +
         "): it maps the cell onto one of other edges or angles (an operator of another lattice)";
}

// The direct metric of the constants, or none for constants of no cell
// (the cell reader's to refuse).
std::optional<Mat3> cell_metric(const std::array<double, 6>& cell) {
  try {
    return Cell::from_constants(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]).g;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

// An empty text also comes back for constants that form no cell, so it does not by itself show
// that the operator was tested.
std::string operator_cell_fault(const SymOp& op, const std::array<double, 6>& cell) {
  const std::optional<Mat3> g = cell_metric(cell);
  if (!g || keeps_metric(op, *g)) return "";
  return misfit_text(op, cell);
}

// Reports the first operator that does not fit, quoting its card. cards runs parallel to ops,
// cards[n] being the source of ops[n]; an operator beyond its end is quoted simply as "SYMM".
std::string symmetry_cell_refusal(const std::vector<SymOp>& ops, const std::vector<std::string>& cards,
                                  const std::array<double, 6>& cell, std::string_view file) {
  const std::optional<Mat3> g = cell_metric(cell);
  if (!g) return "";
  for (std::size_t n = 0; n < ops.size(); ++n) {
    if (keeps_metric(ops[n], *g)) continue;
    return misfit_card_text(file, n < cards.size() ? std::string_view(cards[n]) : std::string_view("SYMM"),
                            misfit_text(ops[n], cell));
  }
  return "";
}

namespace {

// t - s modulo whole cells is 0, within what cards of three decimals (0.333
// for 1/3) leave after a product (the translations of a group are twelfths).
bool same_modulo_cells(const std::array<double, 3>& t, const std::array<double, 3>& s) {
  for (std::size_t i = 0; i < 3; ++i) {
    double d = std::fabs(t[i] - s[i]);
    d -= std::floor(d);
    // d is now the fractional part, and the smaller of d and 1 - d its distance from the nearest
    // whole number. Thus 0.999 against 0 differs by 0.001 and passes, where a plain comparison
    // would fail.
    if (std::min(d, 1.0 - d) > 2e-3) return false;
  }
  return true;
}

// With sign -1 this asks whether a is the inverted rotation of b.
bool same_rotation(const SymOp& a, const SymOp& b, double sign) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      if (std::fabs(a.rot[i][j] - sign * b.rot[i][j]) > 1e-6) return false;
  return true;
}

// The operator as a card has it ("-X,1/3+Y,-Z"), its translations brought into [0, 1).
std::string operator_text(const SymOp& op) {
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ',';
    std::string row;
    double t = op.trans[i] - std::floor(op.trans[i]);
    if (t < 1e-6 || t > 1.0 - 1e-6) t = 0.0;
    opcif(row, op.rot[i], t);
    if (!row.empty() && row[0] == '+') row.erase(0, 1);
    text += row;
  }
  return text;
}

std::string vector_text(const std::array<double, 3>& v) {
  // Its rotation rows are zero, so opcif has only the fraction to write, and a row left empty is a
  // zero component.
  SymOp o;  // a pure translation, written as its three fractions
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) text += ',';
    double t = v[i] - std::floor(v[i]);
    if (t < 1e-6 || t > 1.0 - 1e-6) t = 0.0;
    std::string row;
    opcif(row, o.rot[i], t);
    text += row.empty() ? "0" : row;
  }
  return text;
}

}  // namespace

// Tests that the operators, together with the centring and any inversion, form a space group: no
// operator given twice, the lattice mapped onto itself, products closed, and the inversion
// compatible with the translations. It takes the list before expand_symmetry, with the identity
// first; in an expanded list the generated copies would count as repeats. at receives the index of
// the operator to blame and is left alone when the result is "".
std::string group_fault(const std::vector<SymOp>& ops, const Lattice& lat, std::size_t& at) {
  // Keeps the centring loops inside lat.vec whatever count the caller has set.
  const int nlat = std::clamp(lat.nlat, 1, int(lat.vec.size()));
  auto centring = [&](const std::array<double, 3>& t) {
    for (int c = 0; c < nlat; ++c)
      if (same_modulo_cells(t, c == 0 ? std::array<double, 3>{} : lat.vec[std::size_t(c)])) return true;
    return false;
  };
  // op is ops[k] up to a centring vector or, centrosymmetric, the inversion.
  auto copy_of = [&](const SymOp& op, const SymOp& base) {
    for (const double sign : {1.0, -1.0}) {
      if (sign < 0.0 && lat.centric != 1) break;
      if (!same_rotation(op, base, sign)) continue;
      std::array<double, 3> d{};
      // The inverted copy of (R, t) is (-R, -t), so with sign -1 the translations are added: 0.75
      // against a base of 0.25 gives 1, a whole cell, and matches.
      for (std::size_t i = 0; i < 3; ++i) d[i] = op.trans[i] - sign * base.trans[i];
      if (centring(d)) return true;
    }
    return false;
  };
  const char* kinds = lat.centric == 1 ? " (a centring vector and the inversion taken into account)"
                                       : " (a centring vector taken into account)";
  for (std::size_t j = 0; j < ops.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (!copy_of(ops[j], ops[i])) continue;
      at = j;
      return "the operator " + operator_text(ops[j]) + " is " +
             (i == 0 ? std::string("the identity") : "the operator " + operator_text(ops[i])) + " again" + kinds +
             ": each operator is given once";
    }
    for (int c = 1; c < nlat; ++c) {
      std::array<double, 3> r{};
      const auto& v = lat.vec[std::size_t(c)];
      for (std::size_t m = 0; m < 3; ++m)
        for (std::size_t n = 0; n < 3; ++n) r[m] += ops[j].rot[m][n] * v[n];
      // For example, the operator z,x,y turns the C vector (1/2, 1/2, 0) into (0, 1/2, 1/2), which
      // a C lattice lacks but an F lattice has.
      if (centring(r)) continue;
      at = j;
      return "the operator " + operator_text(ops[j]) + " maps the centring vector " + vector_text(v) + " onto " +
             vector_text(r) + ", which is none of the lattice: the operators are no space group";
    }
  }
  for (std::size_t a = 0; a < ops.size(); ++a) {
    for (std::size_t b = 0; b < ops.size(); ++b) {
      // The product has rotation Ra Rb and translation ta + Ra tb; the sums for the rotation rely
      // on a new SymOp starting with zeros. The screw -x, y+1/2, -z applied twice gives y+1, the
      // identity up to a cell. Inverses need no test of their own, since a finite set closed under
      // products contains them.
      SymOp p;  // ops[a] applied after ops[b]
      for (std::size_t m = 0; m < 3; ++m) {
        p.trans[m] = ops[a].trans[m];
        for (std::size_t n = 0; n < 3; ++n) {
          p.trans[m] += ops[a].rot[m][n] * ops[b].trans[n];
          for (std::size_t k = 0; k < 3; ++k) p.rot[m][n] += ops[a].rot[m][k] * ops[b].rot[k][n];
        }
      }
      bool found = false;
      for (const SymOp& o : ops) found = found || copy_of(p, o);
      if (found) continue;
      // Blames the later of the two operators, the one at which the list stopped being closed with
      // those before it or itself.
      at = std::max(a, b);
      return "the operator " + operator_text(ops[a]) + " applied after " + operator_text(ops[b]) + " gives " +
             operator_text(p) + ", which is none of the operators" + kinds + ": they do not close into a group";
    }
  }
  // A centrosymmetric lattice puts the inversion at the origin into the
  // group: each operator applied after it, (-R, t), must be the inverted copy
  // (-R, -t) of one again, so 2t is a lattice vector (a 3-fold screw of
  // P 32 2 1 with LATT C is none).
  if (lat.centric == 1) {
    SymOp inversion;
    for (std::size_t m = 0; m < 3; ++m) inversion.rot[m][m] = -1.0;
    for (std::size_t a = 0; a < ops.size(); ++a) {
      // The loop above cannot see this case, because copy_of already accepts (-R, -t) as a copy.
      // Here t keeps its sign: a translation of 1/2 passes, as 2t is 1, but 2/3 gives 4/3 and
      // fails unless another operator matches.
      SymOp p = ops[a];
      for (auto& row : p.rot)
        for (double& x : row) x = -x;
      bool found = false;
      for (const SymOp& o : ops) found = found || copy_of(p, o);
      if (found) continue;
      at = a;
      return "the operator " + operator_text(ops[a]) + " applied after " + operator_text(inversion) + " gives " +
             operator_text(p) + ", which is none of the operators" + kinds + ": they do not close into a group";
    }
  }
  return "";
}

// Reads LATT, then the SYMM cards, tests the operators against the cell and only then expands
// them. In the result the first nsym operators are the identity and those of the cards, and the
// generated ones follow up to ntot. A given cell takes precedence over a CELL card.
SymmetryList xgetsym(int master_unit, int listing_unit, int capacity,
                     const std::optional<std::array<double, 6>>& given) {
  SymmetryList s;
  char letter = 'P';
  Lattice lat;  // centrosymmetric P
  std::string crystal = "centrosymmetric";

  // The LATT card.
  const bool image = didldmf();
  std::string card;
  int notfound = 1;
  int rewind = 1;
  if (image) {
    srchge("LATT", rewind, 0, card, notfound);
  } else {
    int eof = 0;
    srchl(master_unit, "LATT", rewind, card, eof);
    notfound = eof;
  }
  // This name serves only the messages; the image, or a unit without a name, is called vq.mas.
  std::string file = image || master_unit <= 0 ? std::string("vq.mas") : trimmed(units().name(master_unit));
  if (file.empty()) file = "vq.mas";
  if (notfound != 0) {
    write_list(listing_unit, " No LATT entry - LATT C P assumed");
  } else {
    ParsedLine& pl = common().ff;
    pl.line = card.substr(0, ParsedLine::line_length);
    freefm(pl);
    if (pl.nword < 3) {
      write(listing_unit,
            "(' * * * LATT entry must have two fields - ',                    'centrosymmetry flag (A or C) and "
            "lattice type.')");
      refuse_card(listing_unit,
                  unread_card_text(file, card, "it needs the centricity (A or C) and the lattice type after LATT"));
    }
    // Only the first character of the lattice field counts. An empty field becomes a blank, which
    // rdlatt refuses.
    letter = pl.word[2].empty() ? ' ' : pl.word[2][0];
    lat = rdlatt(listing_unit, pl.word[1], std::string(1, letter), card, file);
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (lat.centric == 0) crystal = "non-centrosymmetric";
  }
  s.centric = lat.centric;
  s.latt = lat.code;
  s.letter = letter;
  write(listing_unit,
        "(/' Symmetry information '/                                      ' The crystal is ',A ,', lattice type ', "
        "A,                       '(', I2, ')', /)",
        crystal, std::string(1, letter), lat.code);

  // The SYMM cards: in the image from the line after the LATT card (from the
  // first general line without one); in the file, every record.  Each
  // operator keeps the card it came from for the messages.
  s.ops.push_back(SymOp::identity());
  std::vector<std::string> cards{"SYMM X,Y,Z"};
  std::optional<std::array<double, 6>> cell = given;
  auto take = [&](const std::string& line) {
    // Reading the file, the first CELL card that parses is picked up in the same pass. For the
    // image the cell is fetched afterwards by image_cell, since this pass may start behind the
    // CELL card.
    if (!image && !cell && upper_case(line.substr(0, 4)) == "CELL") cell = cell_card(line);
    if (!starts_with_sym(line)) return;
    std::string fault;
    if (symcrd(line, s.ops, fault) == vq_err_symm) {
      write(listing_unit, "(' * * * Symmetry card no.', I3, ' illegal * * *')", int(s.ops.size()));
      // Left out, the operator would leave the results in another space
      // group.
      refuse_card(listing_unit, unread_card_text(file, line, fault));
    }
    // Gives this card's text to whatever operators symcrd has just added, so that cards[n] still
    // belongs to ops[n].
    cards.resize(s.ops.size(), line);
  };
  if (image) {
    if (notfound != 0) common().mf.ptrge = 1;
    std::string line;
    int atend = 0;
    for (getge(line, atend); atend == 0; getge(line, atend)) take(line);
  } else {
    // Back to the start, because SYMM and CELL cards may stand before the LATT card that the
    // search stopped at.
    units().rewind(master_unit);
    while (auto rec = units().read_line(master_unit)) take(rec->substr(0, 255));
  }
  s.nsym = int(s.ops.size());

  // The length expand_symmetry will produce, worked out before the list grows: 4 operators with
  // the inversion and F centring need 4 x 2 x 4 = 32.
  const long needed = long(s.nsym) * (lat.centric == 1 ? 2 : 1) * lat.nlat;
  if (needed > capacity) {
    vqexit(" * * * Too many symmetry operators: the cards give " + std::to_string(needed) +
           ", the operator list holds at most " + std::to_string(capacity));
  }

  for (int m = 1; m <= s.nsym; ++m) symout(listing_unit, m, s.ops[std::size_t(m - 1)]);
  if (image && !cell) cell = image_cell();
  if (cell) {
    // Done before the expansion, while each operator still has its card to quote. The generated
    // ones need no test: they have rotation R or -R, and both act on the metric alike.
    if (const std::string text = symmetry_cell_refusal(s.ops, cards, *cell, file); !text.empty())
      refuse_card(listing_unit, text);
  }
  if (lat.centric == 1 || lat.nlat >= 2) write(listing_unit, "(' ----  symmetry generated from lattice type:')");

  expand_symmetry(s.ops, lat);
  // The numbering runs on from the operators of the cards, so the listing numbers are the
  // positions in s.ops plus one.
  for (int m = s.nsym + 1; m <= int(s.ops.size()); ++m) symout(listing_unit, m, s.ops[std::size_t(m - 1)]);
  s.ntot = int(s.ops.size());
  return s;
}

}  // namespace vq
