// Export of reflection indices for the periodic quantum-chemistry code.
#include "hklstats/export.hpp"

#include <algorithm>
#include <cstring>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "hklstats/merge.hpp"

namespace vq::hklstats {

namespace {

constexpr int batch_unit = 45;

}  // namespace

void uniquedatacry(ReflectionData& d, Input& in, const UnitCell& cell, const Symmetry& sym, int lunit, bool silent) {
  // The section reader has refused a shell given the wrong way round.
  const float s1 = in.smin, s2 = in.smax;
  // Per axis the smallest n whose axial reflection reaches s2; the box runs
  // over -(n+1) .. n+1.
  std::array<int, 3> nmax{};
  for (std::size_t a = 0; a < 3; ++a) {
    int n = 1;
    while (n <= max_index) {
      Hkl h{0, 0, 0};
      h[a] = n;
      if (cell.getsintl(h[0], h[1], h[2]) >= s2) break;
      ++n;
    }
    nmax[a] = std::min(n + 1, max_index);
  }
  const long box = long(2 * nmax[0] + 1) * long(2 * nmax[1] + 1) * long(2 * nmax[2] + 1);
  if (box > max_export_box)
    vqexit(ff::format("(a,i0,a,i0,a)", " * * * Export: the index box holds ", box, " indices, more than the limit of ",
                      max_export_box, "; lower STLMAX"));

  std::vector<Hkl> hkl;
  in.ncalc = 0;
  for (int h = -nmax[0]; h <= nmax[0]; ++h)
    for (int k = -nmax[1]; k <= nmax[1]; ++k)
      for (int l = -nmax[2]; l <= nmax[2]; ++l) {
        const Hkl x{h, k, l};
        if (systematicabsence(x, sym).absent == 1) continue;
        const float s = cell.getsintl(h, k, l);
        if (s < s1 || s > s2) continue;
        hkl.push_back(x);
        ++in.ncalc;
      }

  // Reduction to the unique standard indices, ascending l, k, h.
  standardindex(hkl, sym);
  sort_by_index(hkl, d.ind2, d.ind1);
  d.lmerge = 1;
  d.nref = int(hkl.size());
  d.nabs = 0;
  d.merged.clear();
  for (std::size_t j = 0; j < hkl.size(); ++j) {
    const Hkl& x = hkl[std::size_t(d.ind2[j])];
    if (!d.merged.empty() && d.merged.back().hkl == x) continue;
    MergedReflection m;
    m.hkl = x;
    d.merged.push_back(m);
  }
  d.nrefm = int(d.merged.size());

  write(lunit,
        "(/' >>> CRYSTAL03/06 Export :'/                             ' Computing HKL indices for XFAC calculation',  "
        "                  ' with PROPERTIES'/1x,i0,' unique',                               ' reflections in "
        "sin(theta)/lambda shell between',f6.3,' and ',    f6.3,' Angstrom-1')",
        d.nrefm, s1, s2);
  prcry(d, in, silent);
  write_line(lunit, " ");
  write_line(lunit, " Input file(s) for PROPERTIES program are \"prop*.input\"");
}

void prcry(const ReflectionData& d, const Input& in, bool silent) {
  const auto screen = [&](const std::string& t) {
    if (!silent) vqtextio(t);
  };
  const int nb = in.nbatch;
  const bool single = nb > d.nrefm || nb <= 0;
  if (single) {
    screen(" Writing HKL list for input to CRYSTAL03/06");
  } else {
    screen(ff::format("(' HKL list for input to CRYSTAL03/06 in batches',           ' of ',i0,' reflections.')", nb));
  }
  screen(ff::format("(1x,i0,' unique data for sin(theta)/lambda =',               f6.3,' ->',f6.3,' A-1')", d.nrefm,
                    in.smin, in.smax));
  screen(" ");

  // Every file is complete or not there: one batch after another, the
  // last one partial.  A count that is a multiple of NBATCH writes no
  // empty file after the last full batch.
  int file = 0;
  std::size_t next = 0;
  do {
    const std::size_t count = single ? d.merged.size() : std::min<std::size_t>(std::size_t(nb), d.merged.size() - next);
    const std::string name = single ? std::string("prop.input") : ff::format("(a,i0,a)", "prop", ++file, ".input");
    if (const int rc = units().open(batch_unit, name, {Status::unknown, Form::formatted, 0, true}); rc != 0)
      throw Error(" * * * Cannot write " + name + ": " + std::strerror(rc));
    write(batch_unit, "(a/i0)", "XFAC", int(count));
    for (std::size_t j = 0; j < count; ++j) write(batch_unit, "(3i5)", d.merged[next + j].hkl);
    write_line(batch_unit, "END");
    // Parked: the batches take their places together at the end of the run.
    pfile_result(batch_unit);
    next += count;
  } while (next < d.merged.size());
}

}  // namespace vq::hklstats
