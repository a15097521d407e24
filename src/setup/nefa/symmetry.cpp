// SYMM cards and the operator list of vqnefa.
#include "setup/nefa/symmetry.hpp"

#include <cmath>
#include <optional>

#include "common/fortran_read.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::nefa {

namespace {

// Callers pass the size the list is about to reach and call this before they append, so a list of
// exactly max_symops operators is still accepted.
void check_room(std::size_t wanted) {
  if (wanted > std::size_t(max_symops)) {
    fail("GetSym", "more than " + std::to_string(max_symops) + " symmetry operators (" + std::to_string(wanted) +
                       " from the SYMM cards, the inversion and the lattice centring) - the program holds " +
                       std::to_string(max_symops));
  }
}

// Text that cannot be read and text that reads as an infinity or NaN both give false, so callers
// need one test only.
bool read_real(std::string_view text, double& x) {
  try {
    ff::read_list(text, x);
  } catch (const Error&) {
    return false;
  }
  return std::isfinite(x);
}

// A translation written as a fraction such as 1/2, -1/3 or 5/6.  Characters
// other than digits, '/' and '-' are passed over.
double fraction(std::string_view text) {
  std::array<double, 2> part{0.0, 0.0};
  std::array<double, 2> sign{1.0, 1.0};
  std::array<bool, 2> digits{false, false};
  std::size_t which = 0;
  for (const char c : text) {
    if (c == '/') {
      which = 1;
    } else if (c == '-') {
      // A minus sign belongs to the part it stands in and flips that part's sign, so two of them
      // in one part cancel: -1/3 gives sign -1, parts 1 and 3, and so -0.333.
      sign[which] = -sign[which];
    } else if (c >= '0' && c <= '9') {
      part[which] = part[which] * 10.0 + double(c - '0');
      digits[which] = true;
    }
  }
  const double num = sign[0] * part[0];
  // Without digits after the slash the denominator is 1, so 3/ gives 3; a written zero denominator
  // gives 0 on the next line instead of an infinity.
  const double den = digits[1] ? sign[1] * part[1] : 1.0;
  return den != 0.0 ? num / den : 0.0;
}

}  // namespace

// Each axis term found is noted and cut out of the text, and what is left over is the translation.
// For -X+1/2 the key -X sets coef[0] to -1 and leaves +1/2, which becomes 0.5. The keys are upper
// case, so the caller must pass upper-case text, as symcard does.
void symopp(std::string_view text, std::array<double, 3>& coef, double& trans) {
  std::string t(text);
  rmblanks(t);
  coef = {0.0, 0.0, 0.0};
  // The signed keys must come before the bare letters: X tried first on -X would give +1 and leave
  // a stray minus for the translation. The axes repeat in the order X, Y, Z, which is why k % 3
  // below gives the axis.
  static constexpr std::array<std::pair<const char*, double>, 9> terms{{
      {"+X", 1.0}, {"+Y", 1.0}, {"+Z", 1.0}, {"-X", -1.0}, {"-Y", -1.0}, {"-Z", -1.0}, {"X", 1.0}, {"Y", 1.0}, {"Z", 1.0},
  }};
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const std::string key = terms[k].first;
    const std::size_t at = t.find(key);
    if (at == std::string::npos) continue;
    coef[k % 3] = terms[k].second;
    t.erase(at, key.size());
  }
  t = t.substr(0, 32);
  trans = 0.0;
  if (t.empty()) return;
  // A slash ends Fortran list-directed input, so text with one skips the plain number read and
  // goes to fraction(), as does text that read_real refuses.
  if (t.find('/') == std::string::npos) {
    double x = 0.0;
    if (read_real(t, x)) {
      trans = x;
      return;
    }
  }
  trans = fraction(t);
}

int symcard(Nefa& nf, std::string_view card) {
  std::string line = upper_case(card.substr(0, std::min<std::size_t>(card.size(), 255)));
  std::size_t from = 0;
  // SYMM is tested before SYM, which it also begins with; otherwise its second M would stay in the
  // operator text. A line with neither prefix is taken as operators from its first character.
  if (line.rfind("SYMM", 0) == 0) {
    from = 4;
  } else if (line.rfind("SYM", 0) == 0) {
    from = 3;
  }
  const std::string rest = line.substr(from);
  // An operator in twelve numbers runs beyond 80 columns (as the set-up
  // writes the cards of a VANTI list): the card is taken whole.
  for (const std::string& op_text : split(rest, ';', 3, 255, split_trim | split_upper)) {
    // One comma makes the comma the separator, so blanks inside a row such as -X + 1/2 do not
    // split it; only an operator without commas is split at blanks.
    const bool commas = op_text.find(',') != std::string::npos;
    const std::vector<std::string> items = split(op_text, commas ? ',' : ' ', 12, 32, split_trim);
    SymOp op;
    // Each row takes four items, the translation first: items[4] is the second translation and
    // items[5] to items[7] are the second row of rot.
    if (items.size() == 12) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (!read_real(items[4 * i], op.trans[i])) return symm_card_error;
        for (std::size_t k = 0; k < 3; ++k) {
          if (!read_real(items[4 * i + 1 + k], op.rot[i][k])) return symm_card_error;
        }
      }
    } else if (items.size() == 3) {
      for (std::size_t i = 0; i < 3; ++i) symopp(items[i], op.rot[i], op.trans[i]);
    } else {
      return symm_card_error;
    }
    // getsym has already stored the identity as the first operator, so one written on a card would
    // be a duplicate.
    if (op.is_identity()) continue;
    check_room(nf.symm.size() + 1);
    nf.symm.push_back(op);
  }
  return 0;
}

// The identity is always operator 1 and the cards follow in file order. The first faulty card ends
// the reading; the check against the cell comes after the listing, so the log shows the operators
// even when they are refused.
void getsym(Nefa& nf, int master_unit, int log_unit) {
  nf.symm.assign(1, SymOp::identity());
  std::vector<std::string> cards(1);  // the card of each operator
  // A card the suite's other programs do not read stops here too: left out,
  // its operator would give another space group.
  auto refuse = [&](const std::string& text) { fail("GetSym", text.substr(text.find_first_not_of(" *"))); };
  units().rewind(master_unit);
  while (std::optional<std::string> rec = units().read_line(master_unit)) {
    const std::string line = rec->substr(0, std::min<std::size_t>(rec->size(), 255));
    if (upper_case(line.substr(0, std::min<std::size_t>(line.size(), 32))).rfind("SYM", 0) != 0) continue;
    const std::string at = units().name(master_unit) + ", line " + std::to_string(units().record_number(master_unit));
    std::string fault = symm_card_fault(line);
    if (fault.empty() && symcard(nf, line) != 0)
      fault = "the card is neither operators of three rows nor twelve numbers";
    if (!fault.empty()) {
      // The operator that could not be read counts as number nsym + 1.
      write(log_unit, "(a,i3,a)", " * * * Symmetry card no.", int(nf.symm.size()) + 1, " illegal * * *");
      refuse(unread_card_text(at, line, fault));
    }
    // resize gives this card's text to the operators it has just added and leaves earlier entries
    // alone, which keeps cards and nf.symm in step, index for index, for the cell check below.
    cards.resize(nf.symm.size(), line);
  }
  for (int m = 1; m <= int(nf.symm.size()); ++m) symmout(nf, log_unit, m);
  const std::string misfit = symmetry_cell_refusal(nf.symm, cards, nf.ucell, units().name(master_unit));
  if (!misfit.empty()) refuse(misfit);
}

namespace {

void list_operator(const Nefa& nf, int log_unit, int m) {
  const SymOp& op = nf.symm[std::size_t(m - 1)];
  write_line(log_unit, "");
  write(log_unit, "(a,i4)", " SYMM ", m);
  for (std::size_t c = 0; c < 3; ++c) {
    // Printed line c holds rot[0][c], rot[1][c] and rot[2][c], a column of rot, beside trans[c].
    write(log_unit, "(3f12.6,5x,f12.6)", op.rot[0][c], op.rot[1][c], op.rot[2][c], op.trans[c]);
  }
}

}  // namespace

// The count n is taken before the loop because the list grows inside it. The partner of operator s
// lands at s + n: with four operators, numbers 5 to 8 belong to 1 to 4.
void addcentsymm(Nefa& nf, int log_unit) {
  const std::size_t n = nf.symm.size();
  check_room(2 * n);
  for (std::size_t s = 0; s < n; ++s) {
    SymOp op = nf.symm[s];
    for (auto& row : op.rot) {
      for (double& r : row) r = 0.0 - r;  // no negative zeros in the listing
    }
    nf.symm.push_back(op);
  }
  write_line(log_unit, "");
  write(log_unit, "(a,i4)", " Symmetry operations with Center of Symmetry applied: ", int(nf.symm.size()));
  for (int m = 1; m <= int(nf.symm.size()); ++m) list_operator(nf, log_unit, m);
}

void nonp(Nefa& nf, char letter, int log_unit) {
  std::vector<Vec3> shifts;
  switch (letter) {
    case 'A': shifts = {{0.0, 0.5, 0.5}}; break;
    case 'B': shifts = {{0.5, 0.0, 0.5}}; break;
    case 'C': shifts = {{0.5, 0.5, 0.0}}; break;
    case 'I': shifts = {{0.5, 0.5, 0.5}}; break;
    case 'F': shifts = {{0.5, 0.5, 0.0}, {0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}}; break;
    // These are the shifts of the obverse setting on hexagonal axes.
    case 'R': shifts = {{1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}, {2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}}; break;
    // Any other letter, P included, leaves shifts empty and ends in the console message below.
    default: break;
  }
  write_line(log_unit, "");
  write_line(log_unit, " Non-Primitive lattice...");
  write_line(log_unit, std::string(" Lattice centring type is [ ") + letter + " ]");
  if (shifts.empty()) {
    write_list(lu_console, " Lattice type ", std::string(1, letter), " is not supported");
    return;
  }
  const std::size_t n = nf.symm.size();
  check_room(n * (shifts.size() + 1));
  write(log_unit, "(a,i1)", " Number of lattice points per cell = ", int(shifts.size()) + 1);
  // Each shift is applied to the n operators present before centring, not to those added here, so
  // F turns 4 operators into 4 * (3 + 1) = 16. The operator is copied before push_back, which may
  // move the list's storage.
  for (const Vec3& v : shifts) {
    for (std::size_t s = 0; s < n; ++s) {
      SymOp op = nf.symm[s];
      for (std::size_t c = 0; c < 3; ++c) op.trans[c] += v[c];
      nf.symm.push_back(op);
    }
  }
  // Adding a shift can reach a whole cell, as 0.5 + 0.5 = 1.0 does; checkts brings that back to 0
  // before the listing.
  checkts(nf);
  write_line(log_unit, "");
  write_line(log_unit, " Symmetry operations after applying the lattice centering:");
  prsymopp(nf, log_unit);
}

void checkts(Nefa& nf) {
  for (SymOp& op : nf.symm) {
    for (double& t : op.trans) {
      // trunc cuts towards zero, so the sign survives: 1.25 becomes 0.25 and -1.25 becomes -0.25.
      if (t >= 1.0 || t <= -1.0) t -= std::trunc(t);
    }
  }
}

// An axis counts as polar when its diagonal element is exactly 1 in every operator. The identity
// and (-x, y, -z) together give polax = {1, 0, 1}. A centre of symmetry reverses all three axes,
// so the flags then stay at 1.
void checkpolar(Nefa& nf) {
  nf.polax = {1, 1, 1};
  if (nf.centric == 1) return;
  for (std::size_t c = 0; c < 3; ++c) {
    bool polar = true;
    for (const SymOp& op : nf.symm) polar = polar && op.rot[c][c] == 1.0;
    if (polar) nf.polax[c] = 0;
  }
}

void prsymopp(const Nefa& nf, int log_unit) {
  write_line(log_unit, "");
  write(log_unit, "(a,i4)", " Number of symmetry operations = ", int(nf.symm.size()));
  // The count is always printed; the matrices need a verbosity of 2 or more.
  if (nf.opt.verbosity < 2) return;
  for (int m = 1; m <= int(nf.symm.size()); ++m) list_operator(nf, log_unit, m);
}

void symmout(const Nefa& nf, int log_unit, int m) {
  const SymOp& op = nf.symm.at(std::size_t(m - 1));
  std::string text;
  for (std::size_t j = 0; j < 3; ++j) {
    if (j > 0) text += ",";
    opout(text, op.rot[j], op.trans[j]);
  }
  write(log_unit, "(3x,'SYMM', I3, 5X, A)", m, text);
}

}  // namespace vq::nefa
