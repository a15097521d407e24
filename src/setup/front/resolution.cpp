// Merging and resolution comments of the set-up, and the Kuhs table.
#include "setup/front/resolution.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/hklrecord.hpp"
#include "common/kuhs.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "density/eigen.hpp"
#include "hklstats/merge.hpp"
#include "hklstats/symmetry.hpp"
#include "setup/front/chainfiles.hpp"

namespace vq::front {

namespace {

// Turns the statistics listing and the parameter file into the closing remarks of a set-up, and
// takes systematic absences out of vq.hkl. read_sta_listing fills the StaFacts from which
// merge_comment and resolution_comment build their lines. The comment functions return text, and
// an empty vector means there is nothing to say. getkuhs passes the atoms from kuhs_atoms through
// kuhs_table, which asks kuhs_row for the figures, and appends the result to WARNING.
bool contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// The first value of a free list from character `from` (1-based) to `to`.
template <class T>
bool read_first(const std::string& line, std::size_t from, std::size_t to, T& value) {
  if (line.size() < from) return false;
  // Read into a local first, so a failed read cannot leave the caller's value half changed.
  T v{};
  try {
    ff::read_list(line.substr(from - 1, to - from + 1), v);
  } catch (const Error&) {
    return false;
  }
  value = v;
  return true;
}

constexpr const char* kuhs_reference = "W.F. Kuhs, Acta Cryst. A48 (1992) 80-98.";

}  // namespace

void read_sta_listing(const std::vector<std::string>& lines, StaFacts& f) {
  // nunique, merged and absent start afresh, but smax and nlow keep the caller's values unless a
  // line supplies new ones.
  f.nunique = 0;
  f.merged = false;
  // A count stands before its text: in its seven columns, or wider when it
  // outgrows them (vqsta widens such a figure).
  auto count_before = [](const std::string& l, const char* text, auto& value) {
    // find counts from 0, so its result equals the column, counted from 1, of the last character
    // before the text. With the text at index 9, columns 1 to 9 are read.
    return read_first(l, 1, l.find(text), value);
  };
  f.absent = 0;
  for (const auto& l : lines) {
    if (contains(l, "were no duplicate")) {
      f.merged = true;
    } else if (contains(l, "systematic absences removed")) {
      count_before(l, "systematic absences", f.absent);
    } else if (contains(l, "unique reflections")) {
      count_before(l, "unique reflections", f.nunique);
    } else if (contains(l, "Sin(theta)/lambda")) {
      read_first(l, 21, l.size(), f.smax);
    } else if (contains(l, "of these have sin")) {
      // Read as a real number and truncated, so a count printed with a decimal point is accepted
      // too.
      double n = 0.0;
      if (count_before(l, "of these have sin", n)) f.nlow = int(std::trunc(n));
    }
  }
}

long drop_absences() {
  const std::optional<std::vector<std::string>> hkl = read_lines("vq.hkl");
  if (!hkl) return 0;
  hklstats::Symmetry sym;
  {
    // The lines vqsta's reading of the cards writes (a LATT card assumed)
    // are in vq_sta.out already; here they go to a scratch file.
    Channel mas;
    if (!mas.open("vq.mas", {Status::old, Form::formatted})) throw Error(" * * * Cannot open vq.mas: " + mas.reason());
    Channel notes;
    if (!notes.open("", {Status::scratch, Form::formatted}))
      throw Error(" * * * Cannot open a scratch file: " + notes.reason());
    sym.load(mas.unit(), notes.unit(), "vq.mas", true);
  }
  long removed = 0;
  const std::vector<std::string> kept = hklstats::without_absences(*hkl, sym, removed);
  // The file is rewritten only when something was dropped; otherwise it is not touched.
  if (removed > 0) write_lines("vq.hkl", kept);
  return removed;
}

std::vector<std::string> absence_comment(int listed, long removed) {
  if (removed <= 0) return {};
  // The two counts need not agree: an unmerged vq.hkl can hold several records of one listed
  // absence.
  return ff::records("(' * * * COMMENT: The ',i0,' systematic absences listed in vq_sta.out were left out'/"
                     "7x,'of vq.hkl (',i0,' records).')",
                     listed, removed);
}

std::vector<std::string> merge_comment(const StaFacts& f, bool tof, int nscale, bool scale_files) {
  if (f.merged || tof) return {};
  // The advice to rename vq.hkl.merged suits a single scale factor only. With more, the merged
  // data need the matching .merged parameter and master files, which are mentioned only if they
  // were written.
  if (nscale <= 1) {
    return {
        " * * * WARNING: The input reflection file was not merged !!",
        "       VQ should be run with a merged reflection file. A merged reflection file",
        "       \"vq.hkl.merged\" has been created and should be renamed as \"vq.hkl\".",
        "       NOTE - it is better to start with a merged reflection file which has been",
        "       processed with a more sophisticated merging program such as SORTAV.",
    };
  }
  std::vector<std::string> w = {
      " * * * COMMENT: The input reflection file is not merged and there is more than one",
      "       scale factor in the reflection data. Consider scaling your data set before",
      "       starting VQ refinement.",
  };
  // The merged reflections are on one scale: the parameter and master files
  // of the batches' scale factors cannot refine them.
  if (scale_files) {
    w.emplace_back("       \"vq.hkl.merged\" holds every reflection in scale group 1: refine it as");
    w.emplace_back("       \"vq.hkl\" with \"vq.inp.merged\" and \"vq.mas.merged\" (one scale factor) as");
    w.emplace_back("       \"vq.inp\" and \"vq.mas\"; \"vq.hkl\" goes with the \"vq.inp\" and \"vq.mas\" of");
    w.push_back(ff::format("(7x,'its ',i0,' scale factors.')", nscale));
  }
  return w;
}

std::string verdict_line(double s) {
  // The limits are strict: exactly 1.1 is "sufficient" and exactly 0.95 only "possibly
  // sufficient".
  const char* how = s > 1.1 ? "suitable" : s > 0.95 ? "sufficient" : s > 0.85 ? "possibly sufficient" : "NOT sufficient";
  return std::string("       Resolution is ") + how + " for charge density refinement, but note that";
}

std::vector<std::string> resolution_comment(const StaFacts& f, bool neutron, bool skip_at_tables) {
  if (f.nunique <= 0) return {};
  std::vector<std::string> out = ff::records(
      "(' * * * COMMENT: Maximum resolution in sin(theta)/lambda',  ' is ',f6.3/7x,'Of the ',i0,' unique reflections, only ',        i0,' have sin(theta)/lambda < 0.25')",
      f.smax, f.nunique, f.nlow);
  if (!neutron) {
    out.push_back(verdict_line(f.smax));
    out.emplace_back("       good quality low angle data are also necessary for a successful charge");
    out.emplace_back("       density refinement.");
  }
  // vqfit reads X-ray reflections against its tables; the neutron model
  // scatters with lengths and takes every reflection.
  if (!neutron && f.smax > scattering_table_smax) {
    const std::string end = ff::format("(f4.2)", scattering_table_smax);
    out.push_back(
        ff::format("(' * * * WARNING: The data reach sin(theta)/lambda ',f5.3,', beyond the ',a,' where the')", f.smax,
                   end));
    out.emplace_back("       scattering-factor tables of vqfit end. The reflections beyond stay in");
    // The flag only selects the wording. The caller must know what the SKIP line of vq.mas says,
    // as nothing is read from it here.
    if (skip_at_tables) {
      out.push_back("       vq.hkl; the SKIP line of vq.mas limits sin(theta)/lambda to " + end);
      out.push_back("       (*sinthl 0. " + end + "), so that vqfit leaves them out of the run.");
    } else {
      out.emplace_back("       vq.hkl: vqfit leaves out those above the SKIP line's sin(theta)/lambda");
      out.emplace_back("       limit (2 unless the line sets one) and stops at any other. To refine the");
      out.push_back("       data up to " + end + ", star that limit on the SKIP line: *sinthl 0. " + end);
    }
  }
  return out;
}

bool luaniso(const std::array<double, 6>& u) {
  double sum = 0.0;
  // U11 is passed over, so an atom with nothing but U11 set counts as isotropic. Absolute values
  // keep terms of opposite sign, such as 0.01 and -0.01, from cancelling.
  for (std::size_t i = 1; i < 6; ++i) sum += std::abs(u[i]);
  return sum > 0.0;
}

bool kuhs_row(const std::array<double, 6>& u, KuhsRow& row) {
  // Column-major symmetric matrix: U11 U22 U33 on the diagonal, U12 (1,2),
  // U13 (1,3), U23 (2,3).
  std::array<double, 9> a = {u[0], u[3], u[4], u[3], u[1], u[5], u[4], u[5], u[2]};
  std::array<double, 3> ev{};
  density::rho_diag(a, ev);
  for (double e : ev) {
    // Written as a negated comparison so that a NaN is refused as well. It must come before the
    // square roots below, which need positive values.
    if (!(e > 0.0001)) return false;
  }
  std::sort(ev.begin(), ev.end(), std::greater<>());
  // Geometric mean of the principal values: 0.04, 0.02 and 0.01 have the product 0.000008 and the
  // mean 0.02. Their root-mean-square displacements are 0.2, 0.141 and 0.1.
  const double mean = std::cbrt(ev[0] * ev[1] * ev[2]);
  for (std::size_t i = 0; i < 3; ++i) row.rms[i] = std::sqrt(ev[i]);
  row.q3 = kuhs(3, mean);
  row.q4 = kuhs(4, mean);
  return true;
}

std::vector<std::string> kuhs_table(const std::vector<KuhsAtom>& atoms) {
  if (std::none_of(atoms.begin(), atoms.end(), [](const KuhsAtom& a) { return luaniso(a.u); })) return {};
  std::vector<std::string> out = {
      " * * * COMMENT: Regarding the refinement of anharmonic thermal parameters ...",
      "       The table below shows the minimum data resolution required for meaningful",
      "       refinement of anharmonic thermal parameters (Gram-Charlier coefficients),",
      std::string("       for each anisotropic atom. See: ") + kuhs_reference,
      "",
      "        Atom       Principal M.D.A's (A)       Min. resolution Qn",
      std::string(47, ' ') + "sin(theta)/lambda",
      std::string(48, ' ') + "n = 3" + std::string(5, ' ') + " n = 4",
  };
  constexpr const char* row_format = "(8x,a8,3f8.3,7x,f6.2,5x,f6.2)";
  std::array<double, 5> sums{};
  int counted = 0;
  // k counts all atoms of the file, not table rows. Isotropic atoms among the first ten therefore
  // use up places, and if all ten are isotropic, only the average row can appear. The average
  // still covers every anisotropic atom with an accepted tensor.
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (!luaniso(atoms[k].u)) continue;
    KuhsRow r;
    if (!kuhs_row(atoms[k].u, r)) {
      // Said, so that a missing row is not taken for an isotropic atom.
      if (k < 10)
        out.push_back(ff::format("(8x,a8,a)", padded(atoms[k].label, 8),
                                 "   left out: U has a principal value of 0.0001 A**2 or less"));
      continue;
    }
    // sums follows the order of the row format, three displacements and then the two resolutions,
    // so the average prints with the same format.
    for (std::size_t i = 0; i < 3; ++i) sums[i] += r.rms[i];
    sums[3] += r.q3;
    sums[4] += r.q4;
    ++counted;
    if (k < 10) out.push_back(ff::format(row_format, padded(atoms[k].label, 8), r.rms, r.q3, r.q4));
  }
  // When every tensor was refused there is no average row, which also avoids a division by zero.
  if (counted > 0) {
    out.emplace_back();
    for (double& s : sums) s /= counted;
    out.push_back(ff::format(row_format, "Average ", sums));
  }
  out.emplace_back();
  out.emplace_back(80, '-');
  return out;
}

std::vector<KuhsAtom> kuhs_atoms() {
  std::vector<KuhsAtom> atoms;
  if (!file_exists("vq.inp")) return atoms;
  // The parameter-file readers report a damaged file on the screen; the
  // table is left out quietly instead.
  Common& c = common();
  // The level is shared by the whole program, so it is saved here and put back after the handlers,
  // on success and on a caught failure alike.
  const int verbose = c.verbose;
  c.verbose = -1;
  int unit = 0;
  try {
    int version = 0, ierr = 0;
    opar(0, unit, "", "", "OLD", 0, version, ierr);
    ParHeader h;
    rparh(0, unit, h);
    // The dummy atoms precede the atoms in the file. Their coordinates are not used, but they must
    // be read to reach the first atom.
    for (int d = 0; d < h.ndummy(); ++d) {
      std::array<double, 3> xyz{};
      rpard(0, unit, xyz);
    }
    for (int k = 0; k < h.natoms(); ++k) {
      ParAtom a;
      rpara(0, unit, h.lmax(), a);
      KuhsAtom ka;
      ka.label = a.label;
      std::copy_n(a.u.begin(), 6, ka.u.begin());
      atoms.push_back(ka);
    }
  } catch (const Error&) {
    // Atoms read before the failure are dropped too, so no table or average is built from part of
    // a file.
    atoms.clear();
  } catch (const Stop&) {
    atoms.clear();
  }
  // unit is still 0 if the file was never opened. Otherwise it is closed here, also after a failed
  // read.
  if (unit != 0) units().close(unit);
  c.verbose = verbose;
  return atoms;
}

void getkuhs() {
  const std::vector<std::string> table = kuhs_table(kuhs_atoms());
  // An empty table means no anisotropic atom or no readable vq.inp, and WARNING is then left as it
  // is.
  if (!table.empty()) append_lines("WARNING", table);
}

}  // namespace vq::front
