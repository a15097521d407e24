// Symmetry operators of the statistics program.
#include "hklstats/symmetry.hpp"

#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"
#include "hklstats/decoders.hpp"

namespace vq::hklstats {

namespace {

// The upper-cased, left-adjusted card and its words; false for lines that
// carry no card (blank, comments, one word).
bool card_words(const std::string& raw, std::string& line, int& count, std::vector<int>& start,
                std::vector<int>& length) {
  // Only the first 255 characters are looked at, and the comment mark counts only in column one,
  // because it is tested before the line is trimmed.
  line = raw.substr(0, 255);
  if (lenstr(line) == 0 || line[0] == '!' || line[0] == '#') return false;
  ucstr(line);
  line = trim(line);
  parse(line, count, start, length);
  return count > 1;
}

}  // namespace

// Works in two passes over the file, so the LATT card may stand after the SYMM cards. The lattice
// is applied last, once every card operator is in ops.
void Symmetry::load(int unit, int lunit, const std::string& file, bool silent,
                    const std::optional<std::array<double, 6>>& cell) {
  *this = Symmetry{};
  units().rewind(unit);

  // The LATT card: the first line whose first word starts with LAT.
  std::string line;
  int count = 0;
  std::vector<int> start, length;
  bool found = false;
  std::string typed;
  while (auto rec = units().read_line(unit)) {
    if (!card_words(*rec, line, count, start, length)) continue;
    if (aformt_key(line, start[0], length[0], 8).rfind("LAT", 0) == 0) {
      found = true;
      // Kept as typed for the messages, since line has been upper-cased and trimmed.
      typed = *rec;
      break;
    }
  }
  Lattice lat;
  if (!found) {
    write_list(lunit, " No LATT entry - LATT C P assumed");
    // The other members keep their defaults, centrosymmetric P, and the default-made lat goes on
    // to expand_symmetry.
    nt = 0;
  } else {
    if (count < 3) {
      write(lunit,
            "(' * * * LATT entry must have two fields - ',                      'centrosymmetry flag (A or C) and "
            "lattice type.')");
      refuse_card(lunit,
                  unread_card_text(file, typed, "it needs the centricity (A or C) and the lattice type after LATT"));
    }
    const std::string flag = trimmed(aformt_key(line, start[1], length[1], 8));
    lattc = aformt_key(line, start[2], length[2], 1)[0];
    if (const std::string fault = latt_card_fault(flag, std::string(1, lattc)); !fault.empty()) {
      if (flag != "A" && flag != "C") {
        write(lunit, "(' * * * Invalid centricity: ',a)", flag);
      } else {
        write(lunit, "(' * * * Invalid lattice type: ',a)", std::string(1, lattc));
      }
      refuse_card(lunit, unread_card_text(file, typed, fault));
    }
    lat = rdlatt(lunit, flag, std::string(1, lattc), typed, file);
    icent = lat.centric;
    latt = lat.code;
    nt = lat.nlat;
  }
  lcent = icent == 1 ? 1 : 0;

  // The SYMM cards, from the first line to the last.
  units().rewind(unit);
  // The identity comes from no card, so cards starts with one blank entry to keep cards[i] beside
  // ops[i].
  ops.assign(1, SymOp::identity());
  std::vector<std::string> cards(1);  // the card of each operator
  while (auto rec = units().read_line(unit)) {
    if (!card_words(*rec, line, count, start, length)) continue;
    if (aformt_key(line, start[0], length[0], 8).rfind("SYM", 0) != 0) continue;
    // The parser's screen note on a malformed card stays off in silent mode.
    const int verbose = common().verbose;
    if (silent) common().verbose = std::min(verbose, -1);
    std::string fault;
    const int err = symcrd(line, ops, fault);
    // Restored before err is looked at, so that a refused card does not leave the lowered level
    // behind.
    common().verbose = verbose;
    if (err == vq_err_symm) {
      write(lunit, "(' * * * Symmetry card no.',i3,' illegal * * *')", int(ops.size()));
      refuse_card(lunit, unread_card_text(file, *rec, fault));
    }
    // Only the new slots get this card's text: a card that adds several operators names them all,
    // one that adds none changes nothing.
    cards.resize(ops.size(), *rec);
  }
  ns = int(ops.size());
  // The full list is sized before it is built; max counts a missing LATT card as one lattice
  // point. For example 24 operators, centrosymmetric, with nt 4 give 24 * 2 * 4 = 192, which still
  // fits, while 25 give 200 and stop.
  const long needed = long(ns) * (icent == 1 ? 2 : 1) * std::max(nt, 1);
  if (needed > max_symops)
    vqexit(" * * * Too many symmetry operators: the cards of " + file + " give " + std::to_string(needed) +
           ", the operator list holds at most " + std::to_string(max_symops));
  // Must come before the expansion, while each operator still has its card to be named by.
  if (cell) {
    if (const std::string text = symmetry_cell_refusal(ops, cards, *cell, file); !text.empty())
      refuse_card(lunit, text);
  }
  expand_symmetry(ops, lat);
  nslat = int(ops.size());
  units().rewind(unit);
}

// The index is a row vector, so component i sums down column i of the rotation; the translation
// plays no part. With r[0][1] = 1, r[1][0] = -1, r[2][2] = 1 and the rest zero, (1, 2, 3) becomes
// (-2, 1, 3).
std::array<int, 3> Symmetry::image(const std::array<int, 3>& h, int n) const {
  const auto& r = ops[std::size_t(n)].rot;
  std::array<int, 3> out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = int(std::lround(double(h[0]) * r[0][i] + double(h[1]) * r[1][i] + double(h[2]) * r[2][i]));
  return out;
}

void Symmetry::print(int lunit) const {
  write(lunit,
        "(/' Symmetry information '/' The crystal is ',a,                   ', lattice type ',a,'(',i2,')',/)",
        icent == 1 ? "centrosymmetric" : "non-centrosymmetric", std::string(1, lattc), latt);
  for (int m = 1; m <= ns; ++m) symout(lunit, m, ops[std::size_t(m - 1)]);
  // An acentric lattice with a single point generates nothing, so the heading is left out too.
  if (icent == 1 || nt > 1) {
    write(lunit, "(' ----  symmetry generated from lattice type:')");
    for (int m = ns + 1; m <= nslat; ++m) symout(lunit, m, ops[std::size_t(m - 1)]);
  }
}

}  // namespace vq::hklstats
