// The reflection-file reader of the refinement.
#include "refine/rdhkl.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/hklrecord.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/unformatted.hpp"
#include "common/vqtextio.hpp"
#include "refine/extinction.hpp"
#include "refine/lsinp.hpp"
#include "refine/scattables.hpp"

namespace vq::refine {

namespace {

// A fatal condition of the reader: the listing lines, the screen lines, stop.
[[noreturn]] void hkl_fatal(Model& m, const std::vector<std::string>& listing, const std::vector<std::string>& screen) {
  for (const auto& l : listing) write_line(m.nparame.nout, l);
  for (const auto& s : screen) vqtextio(s);
  throw Stop{1};
}

[[noreturn]] void hkl_fatal(Model& m, const std::string& text) { hkl_fatal(m, {text}, {text}); }

// The same with the place of the fault (file, and line when there is one)
// added, on the listing and on the screen.
[[noreturn]] void hkl_fatal_at(Model& m, std::vector<std::string> listing, std::vector<std::string> screen,
                               const std::string& file, int line = 0) {
  const std::string at = line > 0 ? ff::format("(' *** in file ',a,', line ',i0)", file, line)
                                  : ff::format("(' *** in file ',a)", file);
  listing.push_back(at);
  screen.push_back(at);
  hkl_fatal(m, listing, screen);
}

// The largest F^2 (and sigma) a reflection may have.
constexpr double max_f2 = 1.0e10;

std::string pad8(std::string_view s) {
  std::string r(s.substr(0, 8));
  r.resize(8, ' ');
  return r;
}

// A refined scale factor whose group holds no accepted reflection is a
// parameter no observation determines: its column of the normal matrix is
// zero, and the solution would go on by diagonalisation with its s.u. 0.  A
// CON card that ties it to another scale factor may determine it, so only an
// unconstrained one stops the run.  accepted(q): the accepted reflections of
// scale group q (1-based; entry 0 unused).
void require_scale_reflections(Model& m, const std::vector<int>& accepted, const std::string& file) {
  if (m.npar.nc <= 0 || m.npar.nv <= 0) return;  // nothing is refined
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  const auto constrained = [&](int q) {
    if (!m.log.con) return false;
    const int par = ipar(q, 75, nat, nzz);
    for (const ConCard& card : m.con0.cards)
      for (const ConTerm& t : card.terms)
        if (t.par == par) return true;
    return false;
  };
  std::vector<int> empty;
  for (int q = 1; q <= std::min(m.npar.nq, nsc); ++q)
    if (m.parame.ksc[std::size_t(q - 1)] != 0 && accepted[std::size_t(q)] == 0 && !constrained(q)) empty.push_back(q);
  if (empty.empty()) return;
  const std::vector<std::string> text = {
      ff::format("(' *** ERROR: Refined scale factor(s) ',a,' of ',i0,': no accepted reflection of ',a,          "
                 "' is in their scale group(s).')",
                 number_ranges(empty), m.npar.nq, file),
      " *** No reflection determines them: the normal matrix would be singular.",
      " *** Fix them (0 on the SCALE row of the KEY table), or refine with the files made with these reflections:",
      " *** vq.hkl.merged of vqsta holds every reflection in group 1 and goes with vq.inp.merged and vq.mas.merged.",
  };
  hkl_fatal(m, text, text);
}

}  // namespace

std::optional<HklRecord> read_hkl_record(int unit, int ndat) {
  auto rec = read_record(unit);
  if (!rec) return std::nullopt;
  HklRecord r;
  r.flag = rec->get<std::int32_t>();
  for (int& h : r.hkl) h = rec->get<std::int32_t>();
  r.isc = rec->get<std::int32_t>();
  r.sinthl = rec->get<double>();
  r.fo = rec->get<double>();
  r.sfo = rec->get<double>();
  r.fo2 = rec->get<double>();
  r.sfo2 = rec->get<double>();
  r.ndat = ndat;
  for (int i = 0; i < ndat; ++i) r.dat[std::size_t(i)] = rec->get<double>();
  return r;
}

void rdhkl(Model& m, bool f2, int& phase) {
  const int nout = m.nparame.nout;
  const int lref = m.nparame.lref;
  auto& refl = m.refl;
  auto& rf = m.rfactors;
  const auto& skip = m.misc.skip;

  m.ch3.fil.clear();
  int unit = lref;
  std::string name = " ";
  // The reflections are those of the structure, shared by all its models:
  // vq.hkl whatever the model id.
  if (const int ierr = ofile(unit, m.ch3.cid, "", "", "hkl", 0, name, "OLD"); ierr != 0)
    hkl_fatal(m, ff::format("( ' *** ERROR: Cannot open hkl file (', A, '):', I6)", name, ierr));
  m.ch3.fil = name;

  // Every record must be text: a file damaged into binary garbage is no
  // reflection file, however many of its records would still read.
  std::string line;
  const auto next_line = [&](int& eof) {
    try {
      return rline(lref, line, eof, 255, true);
    } catch (const Error& e) {
      hkl_fatal(m, std::string(" *** ERROR: ") + e.what() + ".");
    }
  };
  int eof = 0;
  const int head_length = next_line(eof);
  if (eof != 0)
    hkl_fatal_at(m, {ff::format("(' *** ERROR: EOF while reading hkl file.')")},
                 {" *** ERROR: EOF while reading hkl file."}, name);
  // A header longer than a line holds is no header of this file kind.
  if (head_length > 255)
    hkl_fatal_at(m, {" *** ERROR: Broken hkl file: header line longer than 255 characters."},
                 {" *** ERROR: Broken hkl file: header line longer than 255 characters."}, name, 1);
  ParsedLine pl;
  pl.line = line;
  freefm(pl);
  if (pl.nword < 3 || pl.nnum < 1)
    hkl_fatal_at(m, {ff::format("(' *** ERROR: Broken hkl file.')")}, {" *** ERROR: HKL file seems corrupt?"}, name, 1);
  if (pad8(pl.word[0]) != pad8(m.ch3.cid)) {
    const std::string msg = ff::format(
        "(' *** ERROR: Compound id [', A, '] does not match [', A,     '] on hkl file.')", m.ch3.cid,
        pl.word[0]);
    hkl_fatal_at(m, {msg}, {msg}, name, 1);
  }
  // The range is checked before the conversion: a huge count must not wrap
  // into the valid range.
  const double ndat_read = pl.num[0];
  if (!(ndat_read > -7.5 && ndat_read < 14.5)) {
    std::ostringstream text;
    text << " *** ERROR: Broken hkl file: NDAT = " << ndat_read << " on " << name << " (6 to 14 or -7 expected).";
    hkl_fatal_at(m, {text.str()}, {text.str()}, name, 1);
  }
  int ndat_file = int(std::lround(ndat_read));
  phase = 0;
  std::array<std::string, 13> labels = {" H", " K", " L", "ISC", "F", "SF", "TB", "IA", "IB", "IC", "OA", "OB", "OC"};
  if (ndat_file == -7) {
    phase = 1;
    ndat_file = 7;
    labels[6] = "PHS";
    const std::string t = " >>> CONSTRAINED PHASE refinement using phases from vq.hkl";
    write(nout, "(                                                           ' >>> CONSTRAINED PHASE refinement "
                "using phases from vq.hkl')");
    write_line(nout, " ");
    vqtextio(t);
  }
  // Records carry at most eight extra columns; fewer than six leave no room
  // for the value and its sigma.
  if (ndat_file < 6 || ndat_file > 14)
    hkl_fatal_at(m,
                 {ff::format("(' *** ERROR: Broken hkl file: NDAT = ',i0,' on ',a,' (6 to 14 or -7 expected).')",
                             ndat_file, name)},
                 {ff::format("(' *** ERROR: Broken hkl file: NDAT = ',i0,' on ',a,' (6 to 14 or -7 expected).')",
                             ndat_file, name)},
                 name, 1);
  if (ndat_file == 8) labels[7] = "LAM";
  const bool squared = pl.word[1] == "F^2";
  if (squared) {
    labels[4] = "F^2";
    labels[5] = "S^2";
  }
  std::vector<std::string> shown(labels.begin(), labels.begin() + std::min(ndat_file, 13));
  write(nout, "(2x,a,13(1x,a3,1x))", name, shown);
  if (squared && !f2) write_line(nout, "  Data are converted to F");
  if (!squared && f2) write_line(nout, "  Data are converted to F^2");

  const int ndat = ndat_file - 6;
  bool tbar = false;
  // The extinction of the model needs the path lengths whether its
  // parameters are refined or held at their values: a fixed parameter
  // enters the model with its value, as every other does.
  const bool extinction = m.npar.iext != 0;
  if (extinction && ndat <= 0) {
    if (m.npar.iext == 1) {
      write(nout, "(/'  * * *',14x,'>>>>>>>>>>>>>>>>  WARNING !!',             ' <<<<<<<<<<<<<<<<')");
      write(nout, "('  * * * Isotropic extinction refinement needs path',       ' length (TBAR) stored on VQ.HKL')");
      write(nout, "('  * * * A constant TBAR value (= 0.05 cm) will be set'/)");
      tbar = true;
    } else if (m.npar.iext == 2) {
      hkl_fatal_at(m,
                ff::records("(/'  * * * Anisotropic extinction refinement needs path',    ' length (TBAR) and "
                            "direction cosines stored on VQ.HKL')"),
                {"* * * Anisotropic extinction refinement needs path",
                 " length (TBAR) and direction cosines stored on VQ.HKL"},
                name, 1);
    }
  }

  const int ltmp = m.nparame.ltmp;
  if (units().is_open(ltmp)) units().close(ltmp, false);
  if (const int ierr = units().open(ltmp, "", {Status::scratch, Form::unformatted}); ierr != 0)
    hkl_fatal(m, ff::format("(' *** ERROR: Cannot open the reflection scratch file:',i6)", ierr));
  rf.nskip = 0;
  const int nextra = tbar ? 1 : std::max(ndat, 0);
  const double extc = m.metric(76);

  const bool tables = !m.log.neu;  // the run reads the scattering tables
  int nline = 1, nbad = 0, nsig = 0, first_bad = 0, nbeyond = 0;
  std::string first_beyond;      // the first reflection left out beyond the tables
  std::vector<std::string> bad;  // the first few unreadable records, for the listing
  std::vector<int> bad_lines;    // and their line numbers, for the warning
  bool last_unreadable = false;  // the last record read did not read
  std::string last_text;         // that record
  std::array<int, 4> iv{};
  std::array<double, 10> rv{};
  std::vector<int> accepted(std::size_t(std::max(m.npar.nq, 0)) + 1, 0);  // per scale group
  for (;;) {
    const int got = next_line(eof);
    if (eof != 0) {
      // A record continued ('\\') into the end of the file lost its end.
      if (got > 0) {
        last_unreadable = true;
        nline = int(units().record_number(lref));
        last_text = line;
      }
      break;
    }
    // The line number of the file (blank and comment lines are passed over).
    nline = int(units().record_number(lref));
    if (got > 255) {
      write(nout, "(                                                         ' * * * WARNING: Buffer "
                  "overflow while reading hkl file.')");
      // The rest of the record is lost: what is kept may read as other
      // numbers than those written.  No writer of this file makes such lines.
      hkl_fatal_at(m, {" *** ERROR: Reflection record longer than 255 characters."},
                   {" *** ERROR: Reflection record longer than 255 characters."}, name, nline);
    }
    bool readable = false;
    try {
      readable = parse_reflection(line, std::max(ndat, 0), iv, rv);
    } catch (const Error& e) {
      hkl_fatal_at(m, {std::string(" *** ERROR: ") + e.what() + "."}, {std::string(" *** ERROR: ") + e.what() + "."},
                   name, nline);
    }
    last_unreadable = !readable;
    if (!readable) {
      last_text = line;
      // Not dropped silently: counted, and the first ones listed.
      ++nbad;
      if (first_bad == 0) first_bad = nline;
      if (bad.size() < 10) {
        bad.push_back(ff::format("(' Record ',i0,': ',a)", nline, line));
        bad_lines.push_back(nline);
      }
      continue;
    }
    const double value = rv[0], sigma = rv[1];
    refl.ihkl = {iv[0], iv[1], iv[2]};
    if (sigma <= 0.0) {
      ++nsig;
      vqtextio(ff::format("(' Reflection ',3(i0,1x),2f10.2,                                   ' has a zero or "
                          "negative sigma  !')",
                          iv[0], iv[1], iv[2], value, sigma));
      vqtextio(" This is meaningless and this record should be removed from VQ.HKL");
      vqtextio(" ");
      continue;
    }
    // The scattering tables end at grid_smax.  A reflection beyond them that
    // SKIP's sin(theta)/lambda limit rejects as well is left out of the run
    // altogether: not stored, as the final pass and vq.fco take every stored
    // reflection, nor counted in the largest sin(theta)/lambda.  One the run
    // would use is named at its line (indices past any real data set give
    // values too wide for the listing's columns).  The neutron model
    // scatters with lengths and reads no table: it takes every reflection.
    const double snlm_before = refl.snlm;
    snl(m);
    if (tables && !(refl.sinthl <= grid_smax)) {
      if (refl.sinthl > skip[12]) {
        refl.snlm = snlm_before;
        if (nbeyond++ == 0)
          first_beyond = ff::format("(i0,1x,i0,1x,i0,', line ',i0,', sin(theta)/lambda ',a)", iv[0], iv[1], iv[2],
                                    nline, number_text(refl.sinthl));
        continue;
      }
      std::vector<std::string> l;
      if (refl.sinthl < 1000.0)
        l = ff::records("(2x,'Max[ sin(theta)/lambda ] is out of the range of the',   ' scat. fac. tables'/'  "
                        "(MGRD-1)*GRD = ',f9.5,' < SNLMAX = ',     f9.5/,15x,'* * * MGRD & GRD should be changed "
                        "* * * ')",
                        grid_smax, refl.sinthl);
      l.push_back("* * * FATAL: sin(theta)/lambda value too large!");
      l.push_back(ff::format("(' *** Reflection ',3(i0,1x),'has sin(theta)/lambda = ',a,', beyond the ',f4.2,a)",
                             iv[0], iv[1], iv[2], number_text(refl.sinthl), grid_smax,
                             " of the scattering-factor tables."));
      l.push_back(ff::format("(' *** A SKIP limit of sin(theta)/lambda at ',f4.2,' or below leaves such reflections "
                             "out of the run (SKIP ... *sinthl 0. ',f4.2,'; the limit now: ',a,').')",
                             grid_smax, grid_smax, number_text(skip[12])));
      hkl_fatal_at(m, l, std::vector<std::string>(l.end() - 3, l.end()), name, nline);
    }
    refl.dat = {};
    for (int i = 0; i < ndat; ++i) refl.dat[std::size_t(i)] = rv[std::size_t(2 + i)];
    if (tbar) refl.dat[0] = double(0.05f);
    // A reflection's own wavelength (time-of-flight data) gives its
    // extinction Q and 2theta: one at or below 0, or one for which
    // sin(theta) = lambda sin(theta)/lambda passes 1, belongs to no
    // geometry (a damaged record), and the extinction would be dropped or
    // computed for another angle.
    if (extinction && phase == 0 && (nextra == 2 || nextra == 8)) {
      const double own = reflection_wavelength(nextra, refl.dat, m.cnst.wave);
      const double sinth = own * refl.sinthl;
      if (!(own > 0.0) || !(sinth <= 1.0)) {
        const auto shown = [](double x, const char* edit) {
          const std::string t = ff::format_shown(edit, x);
          return t.substr(std::min(t.size(), t.find_first_not_of(' ')));
        };
        const std::string why = !(own > 0.0) ? "is not above 0"
                                               : "gives sin(theta) = " + shown(sinth, "(f10.4)") +
                                                     ", above 1 (at most " + shown(1.0 / refl.sinthl, "(f10.4)") +
                                                     " A at its sin(theta)/lambda " + shown(refl.sinthl, "(f10.5)") + ")";
        const std::string l = ff::format("(' *** ERROR: Reflection ',3(i0,1x),'has the wavelength ',a,' A, which ',a,"
                                         "': no geometry gives it.')",
                                         iv[0], iv[1], iv[2], number_text(own), why);
        const std::string column = nextra == 2 ? " *** The wavelength is the LAM column (the 8th) of NDAT 8."
                                               : " *** The wavelength is the last column (the 14th) of NDAT 14.";
        hkl_fatal_at(m, {l, column}, {l, column}, name, nline);
      }
    }
    ++rf.iref;
    int flag = 0;
    if (!squared) {
      refl.fo = value;
      refl.sfo = sigma;
      refl.fo2 = value * std::abs(value);
      refl.sfo2 = value == 0.0 ? 2.0 * sigma : 2.0 * sigma * std::abs(value);
    } else {
      refl.fo2 = value;
      refl.sfo2 = sigma;
      refl.fo = std::copysign(std::sqrt(std::abs(value)), value);
      if (value == 0.0) refl.fo = 0.0;
      refl.sfo = refl.fo == 0.0 ? sigma / 2.0 : sigma / (2.0 * std::abs(refl.fo));
    }
    // The listing and vq.fco hold F^2 and its sigma below 1e10 (eleven
    // columns); no writer of this file makes larger ones.
    if (!(std::abs(refl.fo2) < max_f2 && refl.sfo2 < max_f2)) {
      const std::string l =
          ff::format("(' *** ERROR: ',a,' = ',a,' with sigma ',a,': F^2 or its sigma beyond the ',es7.1,a)",
                     squared ? "F^2" : "F", number_text(value), number_text(sigma), max_f2,
                     " that reflection files and vq.fco hold.");
      hkl_fatal_at(m, {l}, {l}, name, nline);
    }
    const double x = f2 ? refl.fo2 : refl.fo;
    const double s = f2 ? refl.sfo2 : refl.sfo;
    if (x < skip[0] || x > skip[10]) {
      flag += 1;
      ++rf.jref[0];
    }
    if (x < skip[1] * s || x > skip[11] * s) {
      flag += 2;
      ++rf.jref[1];
    }
    if (refl.sinthl < skip[2] || refl.sinthl > skip[12]) {
      flag += 4;
      ++rf.jref[2];
    }
    if (flag != 0) ++rf.nskip;
    int isc = iv[3] == 0 ? 1 : iv[3];
    if (isc > m.npar.nq || isc < 1) {
      std::vector<std::string> l = {ff::format(
          "('  * * * Invalid scale group number for reflection ',3i4,   ' * * *')", iv[0], iv[1], iv[2])};
      l.push_back(ff::format("('  * * * Scale group ',i0,' outside 1 to ',i0,' (record ',i0,')')", iv[3],
                             m.npar.nq, nline));
      hkl_fatal_at(m, l, l, name, nline);
    }
    refl.iq = isc;
    if (flag == 0) ++accepted[std::size_t(isc)];
    // The extinction constant holds V^2 / lambda^3 of the WAVE card's
    // wavelength: a reflection that carries its own (time-of-flight data)
    // takes its Q from that.
    if (phase == 0 && nextra > 0) {
      const double own = reflection_wavelength(nextra, refl.dat, m.cnst.wave);
      refl.dat[0] /= extc * std::pow(m.cnst.wave / own, 3);
    }
    RecordWriter w;
    w.put<std::int32_t>(-flag).put<std::int32_t>(iv[0]).put<std::int32_t>(iv[1]).put<std::int32_t>(iv[2]);
    w.put<std::int32_t>(isc).put(refl.sinthl).put(refl.fo).put(refl.sfo).put(refl.fo2).put(refl.sfo2);
    for (int i = 0; i < nextra; ++i) w.put(refl.dat[std::size_t(i)]);
    write_record(ltmp, w);
  }
  cfile(lref);
  refl.ndat = nextra;
  // Records that all fail to read (a header that promises more columns than
  // they hold, or no reflection file at all) leave nothing to refine against.
  if (rf.iref == 0 && nbad > 0) {
    std::vector<std::string> l = {ff::format(
        "(' *** ERROR: None of the ',i0,' reflection records holds the ',i0,' values NDAT = ',i0,' asks for.')",
        nbad, 6 + std::max(ndat, 0), ndat_file)};
    l.push_back(bad.front());
    hkl_fatal_at(m, l, l, name, first_bad);
  }

  // Records are written whole: a last record that does not read is one the
  // end of the file cut, and the reflections after it are lost.
  if (last_unreadable) {
    std::vector<std::string> l = {" *** ERROR: The last reflection record does not read: the file is cut short.",
                                  ff::format("(' Record ',i0,': ',a)", nline, last_text)};
    hkl_fatal_at(m, l, l, name, nline);
  }

  write(nout, "(2x,'Reflections stored: ',i8,'  flagged: ',i8,'  (OBS ',i8,', SIGOBS ',i8,', SINTHL ',i8,')')",
        rf.iref, rf.nskip, rf.jref[0], rf.jref[1], rf.jref[2]);
  if (nsig > 0)
    write(nout, "(2x,'* * * WARNING: ',i8,' reflection(s) with zero or negative sigma skipped')", nsig);
  if (nbeyond > 0) {
    const std::string t = ff::format("(2x,'Left out: ',i0,' reflection(s) beyond sin(theta)/lambda ',f4.2,"
                                     "' (the end of the scattering-factor tables) and the SKIP limit ',a,"
                                     "' (the first: ',a,')')",
                                     nbeyond, grid_smax, number_text(skip[12]), first_beyond);
    write_line(nout, t);
    vqtextio(t);
  }
  if (nbad > 0) {
    // Where they are: the line of each of the first ones.
    std::string where;
    for (std::size_t i = 0; i < bad_lines.size(); ++i) where += (i > 0 ? ", " : " ") + std::to_string(bad_lines[i]);
    if (std::size_t(nbad) > bad_lines.size()) where += ", ...";
    const std::string t =
        ff::format("(2x,'* * * WARNING: ',i8,' unreadable reflection record(s) skipped: ',a,', line',a,a)", nbad, name,
                   nbad > 1 ? "s" : "", where);
    write_line(nout, t);
    for (const auto& b : bad) write_line(nout, b);
    vqtextio(t);
  }
  write(nout, "(2x,'Max[ sin(theta)/lambda ] = ',f9.5)", refl.snlm);
  write(nout, "(80('-'))");
  require_scale_reflections(m, accepted, name);
  if (tables && refl.snlm > grid_smax) {
    hkl_fatal(m,
              ff::records("(2x,'Max[ sin(theta)/lambda ] is out of the range of the',   ' scat. fac. tables'/'  "
                          "(MGRD-1)*GRD = ',f9.5,' < SNLMAX = ',     f9.5/,15x,'* * * MGRD & GRD should be changed "
                          "* * * ')",
                          grid_smax, refl.snlm),
              {"* * * FATAL: sin(theta)/lambda value too large!", " *** in file " + name});
  }
  units().rewind(ltmp);
}

void fill_refl(Refl& refl, const HklRecord& r) {
  refl.ihkl = r.hkl;
  refl.iq = r.isc;
  refl.sinthl = r.sinthl;
  refl.fo = r.fo;
  refl.sfo = r.sfo;
  refl.fo2 = r.fo2;
  refl.sfo2 = r.sfo2;
  refl.dat = r.dat;
  refl.sinth2 = refl.sinthl * refl.sinthl;
}

}  // namespace vq::refine
