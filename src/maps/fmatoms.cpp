// Atoms of the vqmaps plots.
#include "maps/fmatoms.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/loadmf.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::vqmaps {

namespace {

// Fills run.molpar with the atoms of the parameter file and then adds the symmetry copies that
// APPLY lines ask for. readpar replaces the whole list, so it has to run before doapply, which
// takes the labels and positions it finds there as the originals. doapply gathers its result in
// local arrays and stores them after the last line, so an error on a line leaves the list as it
// was.
constexpr int label_length = 8;
constexpr int first_label_word = 3, last_label_word = 10;
constexpr double max_shift = 100.0;  // cells: the copies' positions fit the grid file's fields

// The APPLY lines of the section, parsed, in order.
std::vector<ParsedLine> apply_lines() {
  std::vector<ParsedLine> lines;
  std::string line;
  int rewind = 1, notfound = 0;
  for (;;) {
    srchsp("APPLY", rewind, 0, line, notfound);
    if (notfound != 0) break;
    ParsedLine pl;
    pl.line = line.substr(0, ParsedLine::line_length);
    freefm(pl);
    lines.push_back(pl);
  }
  return lines;
}

int truncated(const ParsedLine& pl, int i) {
  // A number the line leaves out counts as 0: a missing translation means no shift, a missing
  // operator number is refused by the range test in doapply.
  if (i > pl.nnum) return 0;
  const double x = pl.num[std::size_t(i - 1)];
  // Written as a negated comparison so that NaN is refused too; the bound keeps the conversion to
  // int below within range. 2.9 becomes 2.
  if (!(std::abs(x) < 2.0e9))
    throw Error("APPLY line \"" + trimmed(pl.line) + "\": number " + ff::format("(es12.5)", x) + " out of range");
  return int(x);
}

}  // namespace

bool label_matches(const std::string& word, const std::string& label) {
  return word == "ALL" || upper_case(trimmed(word)) == upper_case(trimmed(label));
}

void readpar(MapsRun& run, int iout, int lpar) {
  int unit = lpar, ierr = 0;
  oparm(iout, unit, run.fnames.cid, run.fnames.mid, "OLD", 1, ierr);
  ParHeader h;
  rparh(iout, unit, h);
  // Read through to the last record: a file cut short after its atoms is
  // no complete model either.
  std::vector<ParAtom> atoms;
  rpar_through(unit, h, units().name(unit), &atoms);
  Molpar& m = run.molpar;
  m = Molpar{};
  m.natoms = int(atoms.size());
  for (const ParAtom& a : atoms) {
    m.atlab.push_back(padded(a.label, label_length));
    m.xyz.push_back(a.xyz);
  }
  cfile(unit);
}

void doapply(MapsRun& run) {
  Molpar& m = run.molpar;
  const int iout = run.comunic.iout;
  const int nsym = run.symmop.nsym;
  const std::vector<ParsedLine> lines = apply_lines();
  std::vector<std::string> labels = m.atlab;
  std::vector<Vec3> xyz = m.xyz;
  for (const ParsedLine& pl : lines) {
    const int n = truncated(pl, 1);
    if (n < 1 || n > nsym) {
      write_list(iout, "No such symmetry operation: ", n);
      throw Error("APPLY line \"" + trimmed(pl.line) + "\": symmetry operation " + std::to_string(n) +
                  " outside 1 to " + std::to_string(nsym));
    }
    const Vec3 shift{double(truncated(pl, 2)), double(truncated(pl, 3)), double(truncated(pl, 4))};
    for (const double t : shift) {
      if (std::abs(t) > max_shift)
        throw Error("APPLY line \"" + trimmed(pl.line) + "\": the translation " + number_text(t) + " lies beyond +-" +
                    number_text(max_shift) + " cells");
    }
    const SymOp& op = run.symmop.ops[std::size_t(n - 1)];
    for (int w = first_label_word; w <= std::min(pl.nword, last_label_word); ++w) {
      const std::string& word = pl.word[std::size_t(w - 1)];
      // The loop runs over the originals only, so copies made by earlier lines are not copied
      // again. An atom that two words of a line match gets two copies.
      for (int i = 0; i < m.natoms; ++i) {
        if (!label_matches(word, m.atlab[std::size_t(i)])) continue;
        Vec3 x = vq::apply(op, m.xyz[std::size_t(i)]);
        for (std::size_t j = 0; j < 3; ++j) x[j] += shift[j];
        // Operator 3 on the padded label C(1) gives C(1), three blanks and 3: six characters and a
        // two-column number, eight again.
        labels.push_back(m.atlab[std::size_t(i)].substr(0, 6) + ff::format("(i2)", n));
        xyz.push_back(x);
      }
    }
  }
  m.natoms = int(labels.size());
  m.atlab = std::move(labels);
  m.xyz = std::move(xyz);
}

}  // namespace vq::vqmaps
