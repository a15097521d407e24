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

// Characters an operator text may hold; any other stops the run.
void check_operator_text(const std::string& card, std::size_t from) {
  for (std::size_t i = from; i < card.size(); ++i) {
    const char c = card[i];
    if ((c >= '0' && c <= '9') || c == '.' || c == '/' || c == '+' || c == '-' || c == ',' || c == ';' || c == ' ' ||
        c == 'X' || c == 'Y' || c == 'Z')
      continue;
    vqexit("Wrong equivalent position delimiter: " + std::string(1, c));
  }
}

// The upper-cased, left-adjusted card and its words; false for lines that
// carry no card (blank, comments, one word).
bool card_words(const std::string& raw, std::string& line, int& count, std::vector<int>& start,
                std::vector<int>& length) {
  line = raw.substr(0, 255);
  if (lenstr(line) == 0 || line[0] == '!' || line[0] == '#') return false;
  ucstr(line);
  line = trim(line);
  parse(line, count, start, length);
  return count > 1;
}

}  // namespace

void Symmetry::load(int unit, int lunit, const std::string& file, bool silent) {
  *this = Symmetry{};
  units().rewind(unit);

  // The LATT card: the first line whose first word starts with LAT.
  std::string line;
  int count = 0;
  std::vector<int> start, length;
  bool found = false;
  while (auto rec = units().read_line(unit)) {
    if (!card_words(*rec, line, count, start, length)) continue;
    if (aformt_key(line, start[0], length[0], 8).rfind("LAT", 0) == 0) {
      found = true;
      break;
    }
  }
  Lattice lat;
  if (!found) {
    write_list(lunit, " No LATT entry - LATT C P assumed");
    nt = 0;
  } else {
    if (count < 3)
      vqexit(
          ff::format("(' * * * LATT entry must have two fields - ',                      'centrosymmetry flag (A or "
                     "C) and lattice type.')") +
          " (" + file + ": " + trimmed(line) + ")");
    const std::string flag = trimmed(aformt_key(line, start[1], length[1], 8));
    lattc = aformt_key(line, start[2], length[2], 1)[0];
    if (flag != "A" && flag != "C") {
      const std::string msg = ff::format("(' * * * Invalid centricity: ',a)", flag);
      write_line(lunit, msg);
      vqexit(msg + " (" + file + ")");
    }
    if (std::string("PABCIFR").find(lattc) == std::string::npos) {
      const std::string msg = ff::format("(' * * * Invalid lattice type: ',a)", std::string(1, lattc));
      write_line(lunit, msg);
      vqexit(msg + " (" + file + ")");
    }
    lat = rdlatt(lunit, flag, lattc);
    icent = lat.centric;
    latt = lat.code;
    nt = lat.nlat;
  }
  lcent = icent == 1 ? 1 : 0;

  // The SYMM cards, from the first line to the last.
  units().rewind(unit);
  ops.assign(1, SymOp::identity());
  while (auto rec = units().read_line(unit)) {
    if (!card_words(*rec, line, count, start, length)) continue;
    if (aformt_key(line, start[0], length[0], 8).rfind("SYM", 0) != 0) continue;
    const std::size_t skip = line.rfind("SYMM", 0) == 0 ? 4 : 3;
    check_operator_text(line, skip);
    // The parser's screen note on a malformed card stays off in silent mode.
    const int verbose = common().verbose;
    if (silent) common().verbose = std::min(verbose, -1);
    const int err = symcrd(line, ops);
    common().verbose = verbose;
    if (err == vq_err_symm) {
      write(lunit, "(' * * * Symmetry card no.',i3,' illegal * * *')", int(ops.size()));
      ops.pop_back();
    }
  }
  ns = int(ops.size());
  const long needed = long(ns) * (icent == 1 ? 2 : 1) * std::max(nt, 1);
  if (needed > max_symops)
    vqexit(" * * * Too many symmetry operators: the cards of " + file + " give " + std::to_string(needed) +
           ", the operator list holds at most " + std::to_string(max_symops));
  expand_symmetry(ops, lat);
  nslat = int(ops.size());
  units().rewind(unit);
}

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
  if (icent == 1 || nt > 1) {
    write(lunit, "(' ----  symmetry generated from lattice type:')");
    for (int m = ns + 1; m <= nslat; ++m) symout(lunit, m, ops[std::size_t(m - 1)]);
  }
}

}  // namespace vq::hklstats
