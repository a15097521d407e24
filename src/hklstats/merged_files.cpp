// Merged reflection, parameter and master files.
#include "hklstats/merged_files.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/hklrecord.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::hklstats {

namespace {

constexpr int par_in = 60, par_out = 61, mas_in = 62, mas_out = 63;

// A line written back without its trailing blanks.
void copy_line(int out, const std::string& line) { write_line(out, trimmed(line.substr(0, 255))); }

}  // namespace

void open_replacement(int unit, const std::string& name) {
  if (const int rc = units().open(unit, name, {Status::unknown, Form::formatted, 0, true}); rc != 0)
    throw Error(" * * * Cannot write " + name + ": " + std::strerror(rc));
}

bool writemergeddatafile(int unit, ReflectionData& d, const UnitCell& cell, int lunit, bool silent) {
  if (d.ldcos == 1 && !(d.rmerge > 0.0f)) {
    // Not a failure: unique data need no merging (a set-up of such data
    // goes on with vq.hkl), and a file of the header alone would stand
    // where the refinement's data go.
    const std::string note =
        " vq.hkl.merged not written: the data with direction cosines hold no equivalent reflections "
        "(R(int) = 0), and the merged file has no room for their cosines; vq.hkl serves as it is";
    if (lunit != 0 && units().is_open(lunit)) write(lunit, "(/a/)", note);
    if (!silent) vqtextio(note);
    // Merged files of an earlier run would look like this run's.
    if (!units().is_open(unit))
      for (const char* f : {"vq.hkl.merged", "vq.inp.merged", "vq.mas.merged"}) std::filesystem::remove(f);
    return false;
  }
  // A file of no reflection would stand where the refinement's data go.
  if (d.merged.empty())
    throw Error(" * * * vq.hkl.merged not written: no reflection is left after merging (each was removed as a "
                "negative mean, -r or *REMOVE, or as a systematic absence, *ABSENT)");
  bool opened = false;
  if (!units().is_open(unit)) {
    open_replacement(unit, "vq.hkl.merged");
    opened = true;
  }
  std::string cid = trimmed(d.cid);
  if (cid.empty()) cid = trimmed(cell.cid);
  if (cid.empty()) cid = "test";
  // The header says what the records hold: phased amplitudes (NDAT -7), or
  // intensities in six columns.  A vq.hkl header of intensities is kept with
  // its NDAT set to 6.
  std::string header;
  if (d.lphase == 1) {
    header = "VQ     F   NDAT  -7";
  } else if (trimmed(d.header).empty() || d.header.find("F^2") == std::string::npos || d.ltof == 1) {
    header = ff::format("(a,10x,a,10x,a,i4)", cid, "F^2", "NDAT", 6);
  } else {
    header = d.header;
    const std::size_t p = header.find("NDAT");
    if (d.nf != 6 && p != std::string::npos) header = header.substr(0, p + 4) + ff::format("(i4)", 6);
  }
  d.header = padded(header, 80);
  write_line(unit, d.header);
  // The records are read free-form: a value that fills its field would run
  // into the one before it (or not fit), so such a record is written with
  // wider fields.
  const auto put = [unit](const std::string& record, const std::string& wide, int nextra) {
    std::array<int, 4> iv{};
    std::array<double, 10> rv{};
    write_line(unit, parse_reflection(record, nextra, iv, rv) ? record : wide);
  };
  for (MergedReflection& m : d.merged) {
    if (d.lphase == 1) {
      const float f = std::max(std::sqrt(std::fabs(m.f)), 0.01f);
      put(ff::format("(3i5,i2,f10.3,f4.1,f9.5)", m.hkl, 1, f, 1.0f, m.tb),
          ff::format("(3i6,i2,f14.3,f4.1,f11.5)", m.hkl, 1, f, 1.0f, m.tb), 1);
    } else {
      m.sf = std::max(m.sf, 0.01f);
      put(ff::format("(3i5,i4,2f10.2)", m.hkl, 1, m.f, m.sf), ff::format("(3i6,i4,2f14.2)", m.hkl, 1, m.f, m.sf), 0);
    }
  }
  // Parked: it takes its place with the run's other results at its end.
  if (opened) pfile_result(unit);
  return true;
}

void writevqparfile(const ReflectionData& d, int lunit, bool setup) {
  const std::string name = "vq.inp.merged";
  auto give_up = [&](const std::string& why) {
    units().close(par_out, false);
    units().close(par_in);
    std::filesystem::remove(name);
    std::filesystem::remove("vq.mas.merged");
    write_line(lunit, " * * * " + name + " and vq.mas.merged not written: " + why);
  };
  std::string source = setup ? "vq.inp" : "vq.res";
  if (units().open(par_in, source, {Status::old, Form::formatted}) != 0) {
    if (setup) return;
    source = "vq.inp";
    if (units().open(par_in, source, {Status::old, Form::formatted}) != 0) return;
  }
  try {
    open_replacement(par_out, name);
  } catch (const Error&) {
    units().close(par_in);
    throw;
  }
  try {
    std::optional<std::string> line;
    while ((line = units().read_line(par_in)) && line->substr(0, 5) != "USAGE") copy_line(par_out, *line);
    if (!line) return give_up(source + " has no USAGE line");
    std::array<int, 14> usage{};
    ff::read_list(line->substr(5), usage);
    if (usage[5] == 1) return give_up(source + " holds a single scale factor");
    const int nscale = usage[5];
    usage[5] = 1;
    // One blank at least between the values: the readers take them free-form.
    write(par_out, "('USAGE',i7,13(1x,i5))", usage);
    const auto copy = [&](int count, const char* what) {
      for (int i = 0; i < count; ++i) {
        const auto l = units().read_line(par_in);
        if (!l) throw Error(source + " ends before its " + what);
        copy_line(par_out, *l);
      }
    };
    copy(2, "agreement figures and weights");
    copy(std::max(usage[13], 0), "dummy atoms");
    const int lmax = usage[2];
    for (int i = 0; i < usage[0]; ++i) {
      ParAtom a;
      rpara(lunit, par_in, lmax, a);
      wpara(par_out, lmax, a, usage[0] > 999);
    }
    copy(std::max(usage[3], 0), "kappa sets");
    copy(2, "extinction lines");
    std::vector<double> scale(std::size_t(std::max(nscale, 0)));
    ff::ListReader reader([] { return units().read_line(par_in); }, source);
    reader.read(scale);
    double mean = 0;
    for (double s : scale) mean += s;
    mean = scale.empty() ? 1.0 : mean / double(scale.size());
    // Fobs of an FCF file are on the scale of its model already.
    if (d.format == "fcf") mean = 1.0;
    write(par_out, "(6e13.6)", mean);
  } catch (const Error& e) {
    return give_up(e.what());
  } catch (const Stop&) {
    return give_up(source + " does not read as a parameter file");
  }
  units().close(par_in);
  pfile_result(par_out);
  writevqmasfile();
}

void writevqmasfile() {
  if (units().open(mas_in, "vq.mas", {Status::old, Form::formatted}) != 0) return;
  try {
    open_replacement(mas_out, "vq.mas.merged");
  } catch (const Error&) {
    units().close(mas_in);
    throw;
  }
  while (auto line = units().read_line(mas_in)) {
    if (line->substr(0, 5) == "SCALE") {
      write_line(mas_out, "SCALE   1");
    } else {
      copy_line(mas_out, *line);
    }
  }
  units().close(mas_in);
  pfile_result(mas_out);
}

}  // namespace vq::hklstats
