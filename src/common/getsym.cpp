// The LATT and SYMM cards and the full list of symmetry operators.
#include "common/getsym.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <string>

namespace vq {

Lattice rdlatt(int listing_unit, std::string_view centricity, char letter) {
  Lattice l;
  int sign = 1;
  if (centricity == "A") {
    l.centric = 0;
    sign = -1;
  } else if (centricity == "C") {
    l.centric = 1;
  } else {
    write(listing_unit, "(' * * * invalid centricity: ',A)", centricity);
    throw Stop{1};
  }
  if (letter == ' ' || letter == '\0') {
    write(listing_unit, "(' * * * invalid lattice type: ',A)", " ");
    throw Stop{1};
  }
  // The R centring in thirds as the 4-byte reals they were, widened.
  const double third = double(1.0f / 3.0f);
  const double two_thirds = double(2.0f / 3.0f);
  int factor = 1;
  auto set = [&](int n, std::initializer_list<std::array<double, 3>> v, int f) {
    l.nlat = n;
    std::size_t i = 1;
    for (const auto& c : v) l.vec[i++] = c;
    factor = f;
  };
  switch (char(std::toupper(static_cast<unsigned char>(letter)))) {
    case 'I': set(2, {{0.5, 0.5, 0.5}}, 2); break;
    case 'R': set(3, {{third, two_thirds, two_thirds}, {two_thirds, third, third}}, 3); break;
    case 'F': set(4, {{0.5, 0.5, 0.0}, {0.5, 0.0, 0.5}, {0.0, 0.5, 0.5}}, 4); break;
    case 'A': set(2, {{0.0, 0.5, 0.5}}, 5); break;
    case 'B': set(2, {{0.5, 0.0, 0.5}}, 6); break;
    case 'C': set(2, {{0.5, 0.5, 0.0}}, 7); break;
    default: break;  // P, and any other letter
  }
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

}  // namespace

void expand_symmetry(std::vector<SymOp>& ops, const Lattice& lat) {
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
        r.trans[j] = t > 0.0 ? 1.0 - t : (t <= -1.0 ? -t - 1.0 : -t);
      }
      ops.push_back(r);
    }
  }
  for (int c = 1; c < lat.nlat; ++c) {
    const auto& v = lat.vec[std::size_t(c)];
    for (std::size_t i = 0; i < nsym; ++i) {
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

SymmetryList xgetsym(int master_unit, int listing_unit, int capacity) {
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
  // Names the card at fault after a message about it.
  const std::string file = image || master_unit <= 0 ? std::string("vq.mas") : units().name(master_unit);
  const std::string where = "     in " + file + ": ";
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
      write(listing_unit, "(a,a)", where, card.substr(0, std::size_t(lenstr(card))));
      throw Stop{1};
    }
    letter = pl.word[2].empty() ? ' ' : pl.word[2][0];
    try {
      lat = rdlatt(listing_unit, pl.word[1], letter);
    } catch (const Stop&) {
      write(listing_unit, "(a,a)", where, card.substr(0, std::size_t(lenstr(card))));
      throw;
    }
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
  // first general line without one); in the file, every record.
  s.ops.push_back(SymOp::identity());
  auto take = [&](const std::string& line) {
    if (!starts_with_sym(line)) return;
    if (symcrd(line, s.ops) == vq_err_symm) {
      write(listing_unit, "(' * * * Symmetry card no.', I3, ' illegal * * *')", int(s.ops.size()));
      // Not in the listing alone: the results hold the symmetry of the
      // other cards.
      vqtextio(" * * * WARNING: the SYMM card \"" + trimmed(line) +
               "\" does not read: its illegal operator is left out of the symmetry");
      s.ops.pop_back();
    }
  };
  if (image) {
    if (notfound != 0) common().mf.ptrge = 1;
    std::string line;
    int atend = 0;
    for (getge(line, atend); atend == 0; getge(line, atend)) take(line);
  } else {
    units().rewind(master_unit);
    while (auto rec = units().read_line(master_unit)) take(rec->substr(0, 255));
  }
  s.nsym = int(s.ops.size());

  const long needed = long(s.nsym) * (lat.centric == 1 ? 2 : 1) * lat.nlat;
  if (needed > capacity) {
    vqexit(" * * * Too many symmetry operators: the cards give " + std::to_string(needed) +
           ", the operator list holds at most " + std::to_string(capacity));
  }

  for (int m = 1; m <= s.nsym; ++m) symout(listing_unit, m, s.ops[std::size_t(m - 1)]);
  if (lat.centric == 1 || lat.nlat >= 2) write(listing_unit, "(' ----  symmetry generated from lattice type:')");

  expand_symmetry(s.ops, lat);
  for (int m = s.nsym + 1; m <= int(s.ops.size()); ++m) symout(listing_unit, m, s.ops[std::size_t(m - 1)]);
  s.ntot = int(s.ops.size());
  return s;
}

}  // namespace vq
