// The master-file template: the refinement section, built from the model,
// and the fixed sections of the other programs.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/fileio.hpp"
#include "common/figures.hpp"
#include "common/fortran_format.hpp"
#include "common/hklrecord.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/mas_sections.hpp"
#include "setup/engine/writers.hpp"

namespace vq::setup {

namespace {

const char* const separator = "('!',78('-'))";
const char* const closing = "(79('!'))";

void lit(int lun, std::string_view text) { write(lun, "(5(a))", std::string(text)); }

// Whether a table is hydrogen-like (its first population is -1).
bool hydrogen_like(const SetupModel& s, int t) {
  return t >= 1 && t <= max_tables && s.wavef.nocc[std::size_t(t)][0] == -1;
}

// The refinement computes sin(theta)/lambda from the cell as vq.mas writes
// it (four decimals), which may put a reflection this close to the end of
// its tables on the other side of it.
constexpr double cell_rounding_margin = 1e-4;

// X-ray data of vq.hkl that reach the end of the refinement's
// scattering-factor tables: the reflections beyond would stop its run.
bool beyond_tables(const SetupModel& s) {
  if (s.reff.lneutron == 1) return false;  // the neutron model reads no table
  for (int i = 1; i <= s.reff.nref; ++i) {
    const std::size_t k = std::size_t(i);
    if (written_reflection(s.reff, i) &&
        snl(s.metric.stl, s.reff.ih[k], s.reff.ik[k], s.reff.il[k]) > scattering_table_smax - cell_rounding_margin)
      return true;
  }
  return false;
}

// The scale factors (1..nscale) that no reflection of vq.hkl belongs to
// within the sin(theta)/lambda limit smax: the refinement would refine
// them with nothing to determine them (scale group 0 is group 1).
std::vector<int> empty_scale_groups(const SetupModel& s, double smax) {
  const int nscale = std::clamp(s.npar.nscale, 0, max_scales);
  std::vector<bool> used(std::size_t(nscale) + 1, false);
  for (int i = 1; i <= s.reff.nref; ++i) {
    const std::size_t k = std::size_t(i);
    const int group = s.reff.isc[k] == 0 ? 1 : s.reff.isc[k];
    if (group < 1 || group > nscale || !written_reflection(s.reff, i)) continue;
    if (snl(s.metric.stl, s.reff.ih[k], s.reff.ik[k], s.reff.il[k]) <= smax) used[std::size_t(group)] = true;
  }
  std::vector<int> empty;
  for (int q = 1; q <= nscale; ++q)
    if (!used[std::size_t(q)]) empty.push_back(q);
  return empty;
}

}  // namespace

std::string template_skip_line(bool tables_end) {
  return tables_end ? "SKIP     obs 0. 1.d10 *sigobs 0.0 1.d06 *sinthl 0. " + ff::format("(f4.2)", scattering_table_smax)
                    : std::string("SKIP     obs 0. 1.d10 *sigobs 0.0 1.d06 sinthl 0. 2.");
}

std::string key_row(SetupModel& s, int i) {
  const std::size_t k = std::size_t(i);
  std::array<int, 3> xyz = {1, 1, 1};
  std::array<int, 6>& u = s.atom.ukey;
  u = {1, 0, 0, 0, 0, 0};
  if (s.atom.itp[k] > 1) u.fill(1);
  std::array<int, 51> rest{};  // 10 third, 15 fourth order, 2 monopole, 3 dipole, 5 quadrupole, 7 octupole, 9 hexadecapole
  const std::string& lab = s.atom.lab[k];
  if (lab.rfind("H(", 0) == 0 || lab.rfind("D(", 0) == 0 || lab.rfind("T(", 0) == 0) {
    // Neutrons see a hydrogen nucleus as well as any other: its
    // displacements are refined as the other atoms' are.  For X-rays its
    // one electron, at the foot of the bond, fixes them poorly.
    if (s.reff.lneutron == 1) {
      rest[25] = 1;  // valence population
      rest[29] = 1;  // third dipole
    } else {
      u.fill(0);
    }
  } else {
    rest.fill(1);
    rest[26] = 0;  // the l = 0 deformation population
    if (i == 1 && s.symm.ipolar > 0) xyz = s.symm.polarkey;
  }
  return ff::format("(A8,3I1,1X,6I1,1X,10i1,1x,15i1,1x,2I1,1X,3i1,                    1x,5i1,1x,7i1,1x,9i1)",
                    padded(lab, 8), xyz, u, rest);
}

void wrmas(SetupModel& s) {
  const bool develop = vq_develop();
  const int lun = s.inout.lunmas;
  const bool neutron = s.reff.lneutron == 1;
  const AtomRecord& a = s.atom;
  // X-ray data beyond the tables: the SKIP line leaves the reflections
  // beyond out of the run.  A scale factor of none of the reflections the
  // run takes is not refined.
  const bool tables_end = beyond_tables(s);
  const double smax = tables_end ? scattering_table_smax : std::numeric_limits<double>::infinity();
  const std::vector<int> empty_scales = empty_scale_groups(s, smax);
  if (!empty_scales.empty()) {
    write(warning_channel, "(' * * * COMMENT: Scale factor(s) ',a,' of ',i0,' are not refined (0 on the SCALE row',"
                           "' of vq.mas):')",
          number_ranges(empty_scales), s.npar.nscale);
    write_line(warning_channel, tables_end ? "       no reflection of vq.hkl up to sin(theta)/lambda " +
                                                 ff::format("(f4.2)", scattering_table_smax) +
                                                 " (the SKIP line's limit) is in their scale group(s)"
                                           : std::string("       no reflection of vq.hkl is in their scale group(s)"));
  }

  lit(lun, "    MODULE *VQFIT");
  if (neutron) {
    write(lun, "(a,4i2,a)", "SELECT  *model ", std::array<int, 4>{-4, 2, 0, 0}, " based_on F test verbose 1");
  } else {
    write(lun, "(a,4i2,a)", "SELECT  *model ", std::array<int, 4>{-1, 2, 1, 0}, " based_on F test verbose 1");
  }
  write(lun, "(5(a))", "SELECT  cycle -10 dampk 1.", " cmin 0.6 cmax 1. eigcut 1.d-09 convcrit 1.0d-5");
  lit(lun, "SAVE  deriv lsqmat *cormat");
  lit(lun, "SOLVE  *inv diag *cond");
  write(lun, separator);

  // Scattering tables.
  lit(lun,
      "SCAT CORE SPHV DEFV   1S  2S  3S  4S  2P  3P  4P  3D  4D  4F  5S  5P  6S  6P  5D  7S  6D  5F  DELF'   DELF''   "
      "NSCTL");
  for (int t = 1; t <= s.npar.ntab; ++t) {
    const std::size_t ti = std::size_t(t);
    int last = 0;  // the last atom of the table with radial data from a CIF
    for (int i = 1; i <= s.npar.nat; ++i) {
      if (a.itbl[std::size_t(i)] == t && s.cifin.cifn[std::size_t(i)][0] >= 0.0) last = i;
    }
    // The rows are read as words: a value that fills its field (an f' of
    // -11.0305 after a population of -3) keeps a blank in front of it.
    write_apart(lun, "(4(a4,1x),18i4,2f8.4,f8.3)", padded(s.ch.tabnam[ti], 4), "CHFW", "CHFW",
                last > 0 ? "RDSD" : "CSZD", s.wavef.nocc[ti], s.factor.fp[ti], s.factor.fpp[ti], s.factor.bn[ti]);
    if (last > 0) {
      // The exponents with every digit the CIF gave (the row is read as
      // words): three decimals changed the density by up to 1e-3 e/A^3
      // near a nucleus.
      std::string row;
      // A value that fills its field keeps a blank in front of it.
      auto append = [&row](const std::string& text) {
        if (!row.empty() && row.back() != ' ' && text.front() != ' ') row += ' ';
        row += text;
      };
      for (std::size_t l = 0; l < 5; ++l) {
        const double zeta = s.cifin.zetacif[std::size_t(last)][l];
        append(ff::format("(i4)", ff::ItemList(int(s.cifin.cifn[std::size_t(last)][l])), ff::Overflow::apart));
        const bool three = par_value_fits("f9.3", zeta) && rounded_as_written(zeta, "(f9.3)") == zeta;
        append(three ? ff::format("(f9.3)", ff::ItemList(zeta), ff::Overflow::apart) : " " + number_text(zeta));
      }
      write_line(lun, row);
    }
  }
  std::string bankfile = trimmed(s.ch3.bnkname);
  if (const std::size_t slash = bankfile.rfind('/'); slash != std::string::npos) bankfile = bankfile.substr(slash + 1);
  for (int k = 1; k <= s.npar.nunk; ++k) {
    const std::string name = s.ch.unknam[std::size_t(k)];
    write(lun, "(4(a4,1x),18i4,2f8.4,f8.3)", padded(name, 4), "RDTB", "RDTB", "RDSD");
    write_line(warning_channel, " * * * WARNING: MAJOR PROBLEM !!");
    std::string msg = "       Element " + trimmed(name) + " is not recognized in the databank : ";
    msg = trimmed(msg) + " " + bankfile;
    write_line(warning_channel, msg.substr(0, 80));
    write_line(warning_channel, "       Please select a different databank.");
    write_line(warning_channel, "       Use bnkname = SCM (or VM if you have atoms with Z > 54)");
  }
  lit(lun, "END SCAT");
  write(lun, separator);

  // Atoms.
  lit(lun, "ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON");
  auto label = [&](int n) { return padded(n >= 0 && n <= max_labels ? a.lab[std::size_t(n)] : std::string(), 8); };
  for (int i = 1; i <= s.npar.nat; ++i) {
    const std::size_t k = std::size_t(i);
    const bool hlike = hydrogen_like(s, a.itbl[k]);
    const int tp = std::max(a.itp[k], hlike ? 1 : 2);
    const int lmx = std::max(a.lmax[k], hlike ? 2 : 4);
    const int c1 = std::abs(a.icor1[k]);
    const int c2 = a.icor2[k];
    const std::string l1(1, c1 >= 0 && c1 <= 3 ? cax[std::size_t(c1)] : ' ');
    const std::string l2(1, c2 >= 0 && c2 <= 3 ? cax[std::size_t(c2)] : ' ');
    // A reversed first axis is -X (its sign in the blank column before the
    // letter, which stays where vqsite reads it).  vqsite edits these rows
    // by their columns; the engine's limits (20 tables, 100 kappa sets, TP
    // and LMX up to 4) keep every number apart.
    write(lun,
          "(2(A8,1x),2A1,1x,1x,2(A8,1x),A1,3x,a1,1x,2i3,2i4,2x,             a2,7x,a8)", label(i), label(a.nax[k]),
          a.ax1_reversed[k] != 0 ? "-" : " ", l1, label(a.nay1[k]), label(a.nay2[k]), l2, a.icor1[k] >= 0 ? "R" : "L",
          tp, a.itbl[k], a.ikap[k], lmx, "NO", a.ichcon[k] == 0 ? std::string(8, ' ') : label(a.ichcon[k]));
  }
  if (s.npar.ndum == 0) {
    write(lun, "(a8,3F10.6)", "DUM0    ", 0.0, 0.0, 0.0);
  } else {
    for (int d = 1; d <= s.npar.ndum; ++d) {
      write_apart(lun, "(a8,3F10.6)", label(s.npar.nat + d), a.xdum[std::size_t(d)]);
    }
  }
  lit(lun, "END ATOM");
  write(lun, separator);

  lit(lun, "!GROUP2   atom1 atom2 ...");
  // KEEP kappa makes one kappa' serve every level of a set, the mean of
  // its values at the start: only the sets whose kappa' are one value
  // already (a CIF model's may differ from level to level).  With none the
  // line names no set (vqfit ties nothing) and stays for vqnefa, which
  // writes its own sets in its place.
  std::vector<int> tied;
  for (int k = 1; k <= s.npar.nkap; ++k) {
    const auto& kv = s.param.kappa[std::size_t(k)];
    if (std::all_of(kv.begin() + 2, kv.end(), [&](double v) { return v == kv[1]; })) tied.push_back(k);
  }
  if (tied.empty()) lit(lun, "KEEP     kappa");
  for (std::size_t first = 0; first < tied.size(); first += 20) {
    const std::vector<int> sets(tied.begin() + std::ptrdiff_t(first),
                                tied.begin() + std::ptrdiff_t(std::min(first + 20, tied.size())));
    write(lun, "(a14,20(1x,i0))", "KEEP     kappa", sets);
  }
  lit(lun, "KEEP     charge group1");
  lit(lun, "!KEEP     rigid group1");
  lit(lun, "!RESET    bond C(1) H(1) 1.09 ...");
  lit(lun, "!RESET    kappa  all onlykp 1 1.0 2 1.0 3 1.0 ...");
  lit(lun, "WEIGHT   -2.0 .0 .0 .0 .0 0.3333");
  lit(lun, "!SWAT g 0.00 U 0.00");
  lit(lun, template_skip_line(tables_end));
  write(lun, "(5(a))", "!PRINT    sinthl .0 2. obs 0. 15. delta 0. 10. ", "*del% 80 100 extcn 80. 100. *abssc");
  write(lun, "(5(a))", "!EXTCN    *iso aniso *type_1 type_2 type_3 ", "distr_g *distr_l msc_0  msc_1");
  lit(lun, "DMSDA    1.1  1.8");
  lit(lun, neutron ? "FOUR     fmod1 -4 2 0 0  fmod2 -4 2 0 0" : "FOUR     fmod1 4 2 0 0  fmod2 -1 2 0 0");
  lit(lun, "!CON      num1 par1/iat1 num2 par2/iat2 ... = num0");
  write(lun, separator);

  // Refinement keys.
  lit(lun, "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----");
  for (int i = 1; i <= s.npar.nat; ++i) write_line(lun, key_row(s, i));
  for (int k = 1; k <= s.npar.nkap; ++k) write(lun, "(A8,99I1)", "KAPPA   ", std::array<int, 6>{});
  write(lun, "(A8,99I1)", "EXTCN   ", std::array<int, 7>{});
  write(lun, "(A8,99I1)", "OVTHP   ", 0);
  std::string scales(std::size_t(std::max(s.npar.nscale, 0)), '1');
  for (const int q : empty_scales) scales[std::size_t(q - 1)] = '0';
  write_line(lun, "SCALE   " + scales);
  lit(lun, "END KEY");
  write(lun, separator);
  lit(lun, "   END VQFIT");
  write(lun, closing);

  // The sections of the other programs.
  for (const MasLine& m : mas_section_lines()) {
    bool on = true;
    switch (m.when) {
      case MasWhen::neutron: on = neutron; break;
      case MasWhen::not_neutron: on = !neutron; break;
      case MasWhen::develop: on = develop; break;
      case MasWhen::not_develop: on = !develop; break;
      case MasWhen::always: break;
      case MasWhen::close: write(lun, closing); continue;
    }
    if (on) lit(lun, m.text);
  }
  pfile_result(lun);
}

}  // namespace vq::setup
