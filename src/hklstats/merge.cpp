// Merging of equivalent reflections.
#include "hklstats/merge.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/getsym.hpp"
#include "common/hklrecord.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "hklstats/merged_files.hpp"

namespace vq::hklstats {

// Brings equivalent reflections to one standard index, sorts them so that equals lie side by side,
// and averages each run into one merged reflection, listing absences and R(int).
// mergereflectiondata drives this and needs its steps in order: standardindex, then sort_by_index,
// then grouping, which compares neighbours only. The sort moves no data; it fills d.ind2, a
// permutation through which hkl, d.refl and d.dc are all addressed. The absence test runs once per
// group at the standard index, and without_absences judges file lines the same way.
AbsenceTest systematicabsence(const Hkl& h, const Symmetry& sym) {
  AbsenceTest t;
  const std::span<const SymOp> group(sym.ops.data(), std::size_t(sym.nslat));
  // An absent reflection returns here with centric still 0, so it never adds to the count of
  // centric ones.
  if (vq::systematic_absence(h, group)) {
    t.absent = 1;
    return t;
  }
  // Starts at 1 to pass over the identity, which would map h to -h for 0 0 0 alone.
  for (int n = 1; n < sym.nslat; ++n) {
    const Hkl hr = sym.image(h, n);
    if (hr[0] == -h[0] && hr[1] == -h[1] && hr[2] == -h[2]) t.centric = 1;
  }
  return t;
}

Hkl standard_index(const Hkl& h, const Symmetry& sym) {
  Hkl best = h;
  // Compares l, then k, then h, the same precedence as sort_by_index: (1,2,0) beats (2,1,0)
  // because l ties and k decides.
  const auto larger = [](const Hkl& a, const Hkl& b) {
    return a[2] != b[2] ? a[2] > b[2] : a[1] != b[1] ? a[1] > b[1] : a[0] > b[0];
  };
  for (int s : {1, -1}) {
    // Without a centre the pass over the negatives is left out, which keeps h and -h in separate
    // groups unless an operator links them.
    if (s == -1 && sym.lcent != 1) break;
    // The first ns operators suffice here, while the absence test needs all nslat: centring
    // translations change phases, not indices.
    for (int n = 0; n < sym.ns; ++n) {
      Hkl c = sym.image(h, n);
      for (int& x : c) x *= s;
      if (larger(c, best)) best = c;
    }
  }
  return best;
}

void standardindex(std::vector<Hkl>& hkl, const Symmetry& sym) {
  for (Hkl& h : hkl) h = standard_index(h, sym);
}

std::vector<std::string> without_absences(const std::vector<std::string>& lines, const Symmetry& sym,
                                          long& removed) {
  removed = 0;
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  std::array<int, 4> ints{};
  std::array<double, 10> reals{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool record = false;
    if (i > 0) {
      // Only h k l count here; a record that does not read (a value without
      // a finite number) is the readers' to refuse, with its line.
      try {
        record = parse_reflection(lines[i], 0, ints, reals);
      } catch (const Error&) {
        record = false;
      }
    }
    if (record && systematicabsence(standard_index({ints[0], ints[1], ints[2]}, sym), sym).absent == 1) {
      ++removed;
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

void sort_by_index(const std::vector<Hkl>& hkl, std::vector<int>& ind, std::vector<int>& work) {
  ind.resize(hkl.size());
  std::iota(ind.begin(), ind.end(), 0);
  // The least significant key goes first and l last; this works because sorti is stable, so each
  // pass keeps the order of the earlier ones among ties. The passes alternate between the two
  // buffers, which must therefore be different vectors.
  sorti(ind, work, [&](int i) { return hkl[std::size_t(i)][0]; });
  sorti(work, ind, [&](int i) { return hkl[std::size_t(i)][1]; });
  sorti(ind, work, [&](int i) { return hkl[std::size_t(i)][2]; });
  // The third pass left its result in work; the swap hands it to ind.
  ind.swap(work);
}

void mergereflectiondata(ReflectionData& d, const Input& in, int mode, const UnitCell& cell, const Symmetry& sym,
                         int lunit, bool silent) {
  const auto screen = [&](const std::string& t) {
    if (!silent) vqtextio(t);
  };
  const std::size_t n = d.refl.size();
  std::vector<Hkl> hkl(n);
  for (std::size_t i = 0; i < n; ++i) hkl[i] = d.refl[i].hkl;
  standardindex(hkl, sym);
  // The standard index overwrites hkl, while ohkl keeps the measured one for the phase handling
  // below.
  for (std::size_t i = 0; i < n; ++i) d.refl[i].hkl = hkl[i];
  sort_by_index(hkl, d.ind2, d.ind1);
  d.merged.clear();
  d.merged.reserve(n);
  d.lmerge = 1;
  d.nabs = 0;
  write_line(lunit, " ");

  // The group listing of *CRYPH: a result asked for, so one that cannot be
  // written stops the run naming it; complete, it takes its place with the
  // merged files at the end of the run.
  constexpr int list_unit = 31;
  const bool listing = in.lcrphas == 1;
  if (listing) open_replacement(list_unit, "listmerge.out");

  double rnum = 0, rden = 0, abssum = 0;
  int nzero = 0, nremoved = 0, ncentric = 0;
  bool duplicates = false;
  // One pass handles the run g to e-1 of equal standard indices; g then jumps to e, so the loop
  // header has no increment.
  for (std::size_t g = 0; g < n;) {
    std::size_t e = g;
    const Hkl& sh = hkl[std::size_t(d.ind2[g])];
    while (e < n && hkl[std::size_t(d.ind2[e])] == sh) ++e;
    const std::size_t members = e - g;
    // The sort is stable, so this is the group's first reflection in the order of d.refl. It
    // supplies stol, the direction cosines and the phase of the merged one.
    const Reflection& rep = d.refl[std::size_t(d.ind2[g])];
    double sumi = 0, sumw = 0;
    // Stays at this value in the listing when no member was measured at the standard index itself.
    float phase = -9.99999f;
    for (std::size_t j = g; j < e; ++j) {
      const Reflection& r = d.refl[std::size_t(d.ind2[j])];
      sumi += r.f;
      // The mean is unweighted, while sigma comes from the summed weights 1/sf^2. Two members of
      // 10 and 14, both with sf 2, give ibar 12, sumw 0.5 and sigma 1.41.
      sumw += 1.0 / (double(r.sf) * double(r.sf));
      if (r.ohkl == sh) phase = r.tb;
      if (listing) write(list_unit, "(3i5,f10.3,f10.5)", r.ohkl, r.f, r.tb);
    }
    double ibar = sumi / double(members);
    const double sigma = 1.0 / std::sqrt(sumw);
    if (listing) {
      write(list_unit, "(a,3i5,f10.3,f10.5)", " merged reflection", sh, rep.f, phase);
      write_line(list_unit, " ");
    }
    const std::size_t next = e;
    const AbsenceTest t = systematicabsence(sh, sym);
    bool keep = true;
    if (t.absent == 1) {
      write(lunit, "(' Reflection',3i4,'  is a systematic absence,  I/sigma =',  f8.2)", sh, ibar / sigma);
      ++d.nabs;
      // Taken before negative means are zeroed, so the mean I/sigma of the absences includes
      // negative values.
      abssum += ibar / sigma;
      if (in.labsent == 1) keep = false;
    }
    // Testing keep first means that an absence already dropped is not counted again as a removed
    // negative. Mode 2 matches neither branch and leaves the value negative.
    if (keep && ibar < 0.0) {
      if (mode == 0) {
        ibar = 0.0;
        ++nzero;
      } else if (mode == 1) {
        ++nremoved;
        keep = false;
      }
    }
    if (keep) {
      MergedReflection m;
      m.hkl = sh;
      m.f = float(ibar);
      m.sf = float(sigma);
      m.stol = rep.stol;
      if (d.ldcos == 1) m.dc = d.dc[std::size_t(d.ind2[g])];
      if (d.lphase == 1) {
        m.tb = rep.tb;
        m.hkl = rep.ohkl;  // the phase goes with the index it was measured at
      }
      d.merged.push_back(m);
      ncentric += t.centric;
      // Single measurements have no spread and stay out of R(int). The pair 10 and 14 adds 2 + 2
      // to rnum and 2 * 12 to rden, or 4/24 = 0.167 by itself.
      if (members >= 2) {
        duplicates = true;
        for (std::size_t j = g; j < e; ++j) rnum += std::fabs(double(d.refl[std::size_t(d.ind2[j])].f) - ibar);
        rden += double(members) * ibar;
      }
    }
    g = next;
  }
  if (listing) pfile_result(list_unit);
  d.nrefm = int(d.merged.size());
  d.rmerge = 0.0f;
  // Guards the division; clearing the flag in the other branch also selects the report without an
  // R(int).
  if (duplicates && std::fabs(rden) > 0.0) {
    d.rmerge = float(rnum / rden);
  } else {
    duplicates = false;
  }

  // The mode is fixed for the whole call, so at most one of the two counters can be above zero.
  if (nzero > 0) {
    screen(" ");
    screen(ff::format_shown("(a,i6)", " Number of negative F^2 zeroed = ", nzero));
  } else if (nremoved > 0) {
    screen(" ");
    screen(ff::format_shown("(a,i6)", " Number of negative F^2 removed = ", nremoved));
  }
  if (d.nabs > 0) {
    // Both texts are ten characters long, which keeps the columns after them in place.
    const char* what = in.labsent == 1 ? "removed.  " : "retained. ";
    write(lunit, "(/i7,a,a,a,f8.2)", d.nabs, " systematic absences ", what, "  Mean I/sigma of absences =",
          abssum / d.nabs);
    screen(" ");
    screen(ff::format_shown("(i7,a,a,a,f8.2)", d.nabs, " systematic absences ", what, "  Mean I/sigma of absences =",
                      abssum / d.nabs));
  } else {
    write(lunit, "(/a/)", " There were no systematic absences.");
    screen(" ");
    screen(" There were no systematic absences.");
    screen(" ");
  }
  if (duplicates) {
    write_line(lunit, " ");
    // In a centrosymmetric structure all reflections are centric, so their number is not printed.
    if (sym.lcent == 1) {
      write(lunit, "(i7,' unique reflections       R(int) =',f8.4/)", d.nrefm, d.rmerge);
      screen(" ");
      screen(ff::format_shown("(i7,' unique reflections       R(int) =',f8.4)", d.nrefm, d.rmerge));
    } else {
      write(lunit, "(i7,' unique reflections, of which',i6,' are centric. ',    'R(int) =',f8.4/)", d.nrefm,
            ncentric, d.rmerge);
      screen(" ");
      screen(ff::format_shown("(i7,' unique reflections, of which',i6,' are centric. ',    'R(int) =',f8.4)", d.nrefm,
                        ncentric, d.rmerge));
    }
  } else {
    write(lunit, "(a/)", " There were no duplicate reflections.");
    screen(" There were no duplicate reflections.");
    write_line(lunit, " ");
    const std::string line = sym.lcent == 1
                                 ? ff::format_shown("(i7,' unique reflections')", d.nrefm)
                                 : ff::format_shown("(i7,' unique reflections, of which',i6,' are centric.')", d.nrefm,
                                              ncentric);
    write_line(lunit, line);
    screen(" ");
    screen(line);
  }
  // Runs over the merged list, so removed absences and removed negatives are not counted; a
  // reflection exactly at lowcut is not either.
  int nlow = 0;
  for (const MergedReflection& m : d.merged)
    if (cell.getsintl(m.hkl[0], m.hkl[1], m.hkl[2]) < d.lowcut) ++nlow;
  write(lunit, "(i7,' of these have sin(theta)/lambda < ',f4.2/)", nlow, d.lowcut);
}

}  // namespace vq::hklstats
