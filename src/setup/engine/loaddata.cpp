// LOADREF and LOADPAR: reflections and atoms read free form or under a
// FORMAT, inline after the keyword or from the file named by FILE.
#include "setup/engine/loaddata.hpp"

#include <algorithm>
#include <sstream>

#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/admit.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::setup {

namespace {

// Where the data lines come from: the file of a FILE line, or vq_set.inp.
struct Source {
  int unit = 0;
  std::string name;
  bool own = false;  // opened here, closed at the end
  int lineno = 0;    // lines read from an own file
};

// The line counter of the source: vq_set.inp's own, or the FILE's.
int& counter(KeyFile& kf, Source& src) { return src.own ? src.lineno : kf.lineno; }

bool open_source(SetupModel& s, KeyFile& kf, Source& src, const char* what, int& ierr) {
  if (!kf.lfile) {
    src.unit = s.inout.lunin;
    src.name = kf.name;
    return true;
  }
  // The file must exist: a misspelt name is an error, not an empty data set.
  src.unit = 0;
  src.name = s.ch3.fname;
  const int rc = ofile(src.unit, s.ch3.cid, "", "", "", 0, src.name, "OLD");
  if (rc != 0) {
    write_line(error_channel,
               sg::fit(ff::format("(' * * *  Open error on ', a, ' file ', a, i6)", what, s.ch3.fname, rc), 80));
    ierr = 1;
    return false;
  }
  src.own = true;
  return true;
}

void close_source(SetupModel& s, KeyFile& kf, const Source& src) {
  if (src.own) cfile(src.unit);
  s.ch3.fname.clear();
  s.ch3.fform.clear();
  kf.lfile = false;
}

// Next raw line of the source, counted.
std::optional<std::string> next_line(KeyFile& kf, Source& src) {
  std::optional<std::string> rec = units().read_line(src.unit);
  if (rec) ++counter(kf, src);
  return rec;
}

// A reflection in the fixed columns of a SHELX HKLF 3/4 file, (3i4,2f8.2,i4).
struct ShelxColumns {
  int h = 0, k = 0, l = 0, batch = 1;
  double f = 0.0, sig = 0.0;
};

// One field of a fixed-column record: right-aligned, blanks only in front.
std::optional<std::string_view> field(std::string_view line, std::size_t from, std::size_t width) {
  if (line.size() < from + width) return std::nullopt;
  std::string_view f = line.substr(from, width);
  const std::size_t first = f.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  f.remove_prefix(first);
  if (f.find(' ') != std::string_view::npos) return std::nullopt;
  return f;
}

std::optional<int> int_field(std::string_view line, std::size_t from) {
  const auto f = field(line, from, 4);
  if (!f) return std::nullopt;
  std::size_t i = (*f)[0] == '-' || (*f)[0] == '+' ? 1 : 0;
  if (i == f->size()) return std::nullopt;
  int v = 0;
  for (; i < f->size(); ++i) {
    if ((*f)[i] < '0' || (*f)[i] > '9') return std::nullopt;
    v = 10 * v + ((*f)[i] - '0');
  }
  return (*f)[0] == '-' ? -v : v;
}

std::optional<double> real_field(std::string_view line, std::size_t from) {
  const auto f = field(line, from, 8);
  double v = 0.0;
  if (!f || f->find_first_of("0123456789") == std::string_view::npos || !isnum(upper_case(std::string(*f)), v) ||
      isinf(v) != 0)
    return std::nullopt;
  return v;
}

// SHELX writes its reflection files in fixed columns, h, k and l in four
// columns each, F (or F^2) and sigma in eight, the batch in four; a value
// that fills its columns (F^2 of 10000 or more, an index below -99, or any
// value written with more decimals) runs into the field before it
// ("   0  -6   011.34904 0.17024   1" is l = 0, F^2 = 11.34904): such a line
// must be read by its columns, not split at blanks.
// A line whose first 28 (or 32) columns hold right-aligned numbers in exactly
// these fields is taken as such a record; what follows column 32 (a
// wavelength, direction cosines) is not read.
std::optional<ShelxColumns> shelx_columns(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \r");
  if (end == std::string_view::npos || end + 1 < 28) return std::nullopt;
  ShelxColumns c;
  const auto h = int_field(line, 0), k = int_field(line, 4), l = int_field(line, 8);
  const auto f = real_field(line, 12), sig = real_field(line, 20);
  if (!h || !k || !l || !f || !sig) return std::nullopt;
  if (end + 1 > 28) {
    const auto batch = int_field(line, 28);
    if (!batch) return std::nullopt;
    c.batch = std::max(*batch, 1);  // batch 0, as in the SHELX reader, is batch 1
  }
  c.h = *h;
  c.k = *k;
  c.l = *l;
  c.f = *f;
  c.sig = *sig;
  return c;
}

// A line that begins like a number (a digit, a sign or a point: "12-10" is
// two indices run together) is a data line: one that cannot be read stops the
// run instead of vanishing. Headings, CIF tags and keyword lines begin with a
// letter or "_" and are passed over.
bool starts_with_number(const std::string& line) {
  const std::size_t b = line.find_first_not_of(' ');
  return b != std::string::npos && std::string_view("0123456789+-.").find(line[b]) != std::string_view::npos;
}

[[noreturn]] void unreadable(const Source& src, int lineno, const std::string& why, const std::string& line) {
  std::ostringstream text;
  text << src.name << " line " << lineno << ": " << why << ": " << trimmed(line);
  throw Error(text.str());
}

float single(double x) { return float(x); }

// The keyword line of a LOADREF or LOADPAR (the parsed line on entry), as
// the messages about its count name it.
std::string keyword_line(const KeyFile& kf) {
  return trimmed(common().ff.line) + " (" + kf.name + " line " + std::to_string(kf.lineno) + ")";
}

// The data end before the count of their keyword line is reached: at the end
// of the source, or (line given) at a line that is no record of theirs.  In
// vq_set.inp itself that stops the run (the next keyword would be taken for
// data, or data for keywords).  A file of its own (FILE) may hold fewer
// records than the count, which is then a bound: its end is warned of.
void too_few(const SetupModel& s, const KeyFile& kf, const Source& src, const std::string& keyline, int n,
             const char* what, int given, const std::string& line = {}) {
  std::ostringstream text;
  if (line.empty()) {
    text << src.name << ": " << keyline << " asks for " << n << " " << what << ", " << src.name << " ends after "
         << given;
  } else {
    text << src.name << " line " << (src.own ? src.lineno : kf.lineno) << ": " << keyline << " asks for " << n << " "
         << what << ", " << given << " are given: " << trimmed(line.substr(line.find_first_not_of(' ')))
         << " is none of them";
  }
  if (src.own && line.empty()) {
    const std::string warning = " * * * WARNING: " + text.str() + ": all " + std::to_string(given) + " are read";
    write_line(warning_channel, warning);
    write_line(s.inout.lunout, warning);
    return;
  }
  text << " (the count must match the lines given)";
  throw Error(text.str());
}

constexpr const char* not_read = " * * *  Line is not interpreted * * * ";

// The most reflections one LOADREF line may announce (the arrays are sized
// by the count before the records are read).
constexpr int max_loadref = 5000000;

// A FORMAT that cannot be parsed would make every record fail to read: it is
// an error of its own, named with the format.
bool format_usable(const std::string& fform, int& ierr) {
  try {
    ff::detail::parsed_format(fform);
    return true;
  } catch (const Error& e) {
    write_line(error_channel, std::string(" * * *  Invalid FORMAT: ") + e.what());
    ierr = 1;
    return false;
  }
}

// The displacements of a free-form LOADPAR atom on the lines after it: Uiso
// alone on the next line, or the six Uij (which a list-directed read may
// take from more lines than one).  Read up to a '!' comment, as the atom
// lines are.
struct Displacements {
  std::array<double, 6> u{};
  int count = 0;      // 1: Uiso (u[0]), 6: Uij
  bool end = false;   // the source ended first
  std::string fault;  // the line that does not read, named
};

Displacements read_displacements(KeyFile& kf, Source& src, const std::string& label) {
  Displacements d;
  auto next = [&]() -> std::optional<std::string> {
    std::optional<std::string> l = next_line(kf, src);
    if (l) l->resize(std::min(l->size(), l->find('!')));
    return l;
  };
  std::optional<std::string> first;
  do {
    first = next();
  } while (first && lenstr(*first) == 0);
  if (!first) {
    d.end = true;
    return d;
  }
  const int first_line = counter(kf, src);
  ParsedLine pl;
  pl.line = upper_case(first->substr(0, std::size_t(ParsedLine::line_length)));
  freefm(pl);
  if (pl.nnum == 1 && pl.nword == 0) {
    d.u[0] = pl.num[0];
    d.count = 1;
    return d;
  }
  bool given = false;
  try {
    ff::ListReader in(
        [&]() -> std::optional<std::string> {
          if (!given) {
            given = true;
            return first;
          }
          std::optional<std::string> l = next();
          if (!l) d.end = true;
          return l;
        },
        src.name, std::size_t(first_line - 1));
    in.read(d.u);
    d.count = 6;
  } catch (const Error& e) {
    if (!d.end)
      d.fault = src.name + " line " + std::to_string(first_line) + ": the displacements of atom " + label +
                " (Uiso alone, or U11 U22 U33 U12 U13 U23) do not read: " + trimmed(*first) + " (" + e.what() + ")";
  }
  return d;
}

}  // namespace

void loadref(SetupModel& s, KeyFile& kf, int& ierr) {
  ierr = 0;
  ParsedLine& pl = common().ff;
  Reff& r = s.reff;
  // The count sizes the reflection arrays: checked before the conversion,
  // so that a huge count neither wraps nor exhausts the memory.
  if (!(pl.num[0] >= 0.0 && pl.num[0] <= double(max_loadref))) {
    std::ostringstream text;
    text << kf.name << " line " << kf.lineno << ": LOADREF asks for " << pl.num[0] << " reflections; 0 to "
         << max_loadref << " can be read";
    throw Error(text.str());
  }
  const std::string keyline = keyword_line(kf);
  const int n = int(std::lround(pl.num[0]));
  int kind = int(std::lround(pl.num[1]));
  if (kind == 0) kind = 6;
  const bool fsq = pl.word[1] == "F^2";

  if (lenstr(s.ch3.fform) != 0 && !format_usable(s.ch3.fform, ierr)) return;
  Source src;
  if (!open_source(s, kf, src, "reflection input", ierr)) return;
  r.allocatereff(n);
  r.nref = n;
  r.krfi = kind;
  if (fsq) r.fsq = 1;
  const bool fcf = upper_case(src.own ? src.name : std::string()).find(".FCF") != std::string::npos;
  const bool formatted = lenstr(s.ch3.fform) != 0;
  const bool tof = r.ltof != 0;
  const double tbar0 = r.lneutron != 0 ? 0.5 : 0.05;

  if (formatted) {
    const bool readable = fcf ? (kind == 6 || kind == 7)
                              : (kind == 5 || kind == 6 || kind == 7 || kind == 8 || kind == 13 || kind == 14);
    if (!readable) {
      write(error_channel, "(' * * *  LOADREF: records of kind ',i0,' cannot be read with a format',a)", kind,
            fcf ? " from an FCF file" : "");
      close_source(s, kf, src);
      r.nref = 0;
      ierr = 1;
      return;
    }
  }

  int stored = 0;
  while (stored < r.nrefs) {
    const std::size_t i = std::size_t(stored) + 1;
    int h = 0, k = 0, l = 0, batch = 0;
    double f = 0.0, sig = 0.0, tbar = 0.0, wave = 0.0;
    bool judged = false;  // the free-form numbers are judged as read, before they are rounded
    std::array<double, 6> dc{};
    bool have_wave = false;
    if (formatted) {
      bool got = false;
      while (!got) {
        std::optional<std::string> line = next_line(kf, src);
        if (!line) break;
        if (lenstr(*line) == 0) continue;
        try {
          if (fcf && kind == 6) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig);
          } else if (kind == 5) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig);
          } else if (kind == 6 || (fcf && kind == 7)) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig, batch);
          } else if (kind == 7) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig, batch, tbar);
          } else if (kind == 8) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig, batch, tbar, wave);
          } else if (kind == 13) {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig, batch, tbar, dc);
          } else {
            ff::read(s.ch3.fform, *line, h, k, l, f, sig, batch, tbar, dc, wave);
          }
          got = true;
        } catch (const Error& e) {
          // A line that does not fit the format is passed over when it is a
          // heading; a line of numbers that does not fit is a fault.
          if (starts_with_number(*line))
            unreadable(src, counter(kf, src),
                       "the line does not fit FORMAT " + trimmed(s.ch3.fform) + " (" + e.what() + ")", *line);
          // In vq_set.inp itself a line of words is the next keyword.
          if (!src.own) too_few(s, kf, src, keyline, n, "reflections", stored, *line);
          write(s.inout.lunout, "(a,a)", not_read, line->substr(0, std::size_t(lenstr(*line))));
        }
      }
      if (!got) {
        too_few(s, kf, src, keyline, n, "reflections", stored);
        break;
      }
      r.isc[i] = std::max(batch, 1);
      r.tbar[i] = tbar > 0.0 ? tbar : tbar0;
      if (kind == 7 && tof && !fcf) {
        r.wavel[i] = tbar;
        r.tbar[i] = tbar0;
        have_wave = true;
      }
      if (kind == 13 || kind == 14) r.dc[i] = dc;
      if (kind == 8 || kind == 14) r.wavel[i] = wave;
    } else {
      std::string line;
      int ieof = 0;
      std::optional<ShelxColumns> cols;
      for (;;) {
        rdlin(line, src.name, counter(kf, src), src.unit, s.inout.lunout, ieof, 0);
        if (ieof != 0) break;
        if (!fcf && kind <= 6) cols = shelx_columns(line);
        if (cols || pl.nnum >= kind) break;
        if (starts_with_number(line)) {
          std::ostringstream why;
          why << "a reflection needs " << kind << " numbers (h k l F sigma" << (kind > 5 ? " batch ...)" : ")")
              << ", the line holds " << pl.nnum;
          unreadable(src, counter(kf, src), why.str(), line);
        }
        if (!src.own) too_few(s, kf, src, keyline, n, "reflections", stored, line);
        write(s.inout.lunout, "(a,a)", not_read, line.substr(0, std::size_t(lenstr(line))));
      }
      if (ieof != 0) {
        too_few(s, kf, src, keyline, n, "reflections", stored);
        break;
      }
      if (cols) {
        h = cols->h;
        k = cols->k;
        l = cols->l;
        f = cols->f;
        sig = cols->sig;
        r.isc[i] = kind > 5 ? cols->batch : 1;
      } else {
        // The indices are judged before they are rounded: a huge one must not wrap.
        const double fv = fcf && pl.nnum > 5 ? pl.num[4] : pl.num[3], sv = fcf && pl.nnum > 5 ? pl.num[5] : pl.num[4];
        if (const std::string why = reflection_fault(pl.num[0], pl.num[1], pl.num[2], fv, sv); !why.empty())
          unreadable(src, counter(kf, src), why, line);
        judged = true;
        if (kind > 5 && !(fcf && pl.nnum > 5) && !(pl.num[5] > -0.5 && pl.num[5] < max_scales + 0.5))
          unreadable(src, counter(kf, src),
                     "the batch " + number_text(pl.num[5]) + " lies outside 1 to " + std::to_string(max_scales), line);
        h = int(pl.num[0]);
        k = int(pl.num[1]);
        l = int(pl.num[2]);
        if (fcf && pl.nnum > 5) {
          f = pl.num[4];
          sig = pl.num[5];
          r.isc[i] = 1;
        } else {
          f = pl.num[3];
          sig = pl.num[4];
          r.isc[i] = 1;
          if (kind > 5) r.isc[i] = int(std::lround(pl.num[5]));
          if (kind >= 7) r.tbar[i] = pl.num[6];
          if (kind == 7 && tof) {
            r.wavel[i] = pl.num[6];
            r.tbar[i] = 0.5;
            have_wave = true;
          }
          if (kind == 8) r.wavel[i] = pl.num[7];
          if (kind == 13 || kind == 14) {
            for (std::size_t j = 0; j < 6; ++j) r.dc[i][j] = pl.num[7 + j];
          }
          if (kind == 14) r.wavel[i] = pl.num[13];
        }
      }
    }
    if (const std::string why = judged ? std::string() : reflection_fault(h, k, l, f, sig); !why.empty())
      throw Error(src.name + " line " + std::to_string(counter(kf, src)) + ": " + why);
    r.ih[i] = h;
    r.ik[i] = k;
    r.il[i] = l;
    r.fo[i] = f;
    r.sfo[i] = sig;
    ++stored;
    if (stored <= 10) {
      if (have_wave) {
        write(s.inout.lunout, "(3i4,i3,2f13.3,f9.6,7f8.4)", h, k, l, r.isc[i], f, sig, r.tbar[i], r.wavel[i]);
      } else {
        write(s.inout.lunout, "(3i4,i3,2f13.3,f9.6,7f8.4)", h, k, l, r.isc[i], f, sig, r.tbar[i]);
      }
    }
  }

  r.nref = stored;
  // A count smaller than the file would leave its last reflections out
  // without a word (SHELX's closing 0 0 0 record is no reflection).
  if (src.own && stored == r.nrefs) {
    long left = 0;
    ParsedLine rest;
    while (std::optional<std::string> line = units().read_line(src.unit)) {
      if (!starts_with_number(*line)) continue;
      rest.line = upper_case(*line);
      freefm(rest);
      const auto c = shelx_columns(*line);
      const bool closing = c ? c->h == 0 && c->k == 0 && c->l == 0
                             : rest.nnum >= 3 && rest.num[0] == 0.0 && rest.num[1] == 0.0 && rest.num[2] == 0.0;
      if (!closing) ++left;
    }
    if (left > 0) {
      const std::string text = ff::format("(' * * * WARNING: LOADREF read the ',i0,' reflections it asks for; ',i0,"
                                          "' more lines of reflections in ',a,' were not read')",
                                          stored, left, src.name);
      write_line(warning_channel, text);
      write_line(s.inout.lunout, text);
    }
  }
  if (r.krfi == 7 && tof) r.krfi = 8;
  close_source(s, kf, src);
}

void loadpar(SetupModel& s, KeyFile& kf, int& ierr) {
  ierr = 0;
  ParsedLine& pl = common().ff;
  // The count is checked before the conversion, so that a huge count does
  // not wrap into the valid range.
  if (!(pl.num[0] >= 0.0)) {
    std::ostringstream text;
    text << kf.name << " line " << kf.lineno << ": LOADPAR asks for " << pl.num[0] << " atoms";
    throw Error(text.str());
  }
  if (pl.num[0] > double(max_atoms)) {
    std::ostringstream text;
    text << pl.num[0];
    write(error_channel, "(' * * * FATAL: LOADPAR asks for ',a,' atoms',/7x,'VQSET is compiled for a maximum of ',i0,' atoms.')",
          text.str(), max_atoms);
    write(error_channel, "(7x,a,' line ',i0)", kf.name, kf.lineno);
    ierr = 1;
    return;
  }
  const std::string keyline = keyword_line(kf);
  const int n = int(std::lround(pl.num[0]));
  const int m = int(std::lround(pl.num[1]));
  const bool shelx_order = pl.word[1] == "UIJSX";
  const int lunout = s.inout.lunout;

  const bool formatted = lenstr(s.ch3.fform) != 0;
  if (formatted && m > 14) {
    write(error_channel, "(' * * * FATAL: LOADPAR records of ',i0,' values; at most 14 can be read')", m);
    ierr = 1;
    return;
  }

  if (formatted && !format_usable(s.ch3.fform, ierr)) return;
  Source src;
  if (!open_source(s, kf, src, "parameter input", ierr)) return;
  s.atom_file = src.name;
  write_line(lunout, sg::fit(s.ch3.fform, 70));

  int stored = 0;
  // The data end before the count is reached: the count does not match.
  auto end_of_file = [&] {
    write(lunout, "(' * * *  end of file (',A,') during read  * * *')", src.name);
    too_few(s, kf, src, keyline, n, "atoms", stored);
  };
  // The line that does not read is named with its number.
  auto read_error = [&](const std::string& why) {
    write(error_channel, "(' * * *  Error in reading file (', A, ')  * * *')", src.name);
    write_line(error_channel, " * * * " + why);
    ierr = 1;
  };

  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  for (int i = 1; i <= n; ++i) {
    const std::size_t u = std::size_t(i);
    if (formatted) {
      bool at_end = false;
      std::string label, last;
      std::vector<double> v(std::size_t(std::max(m - 1, 0)), 0.0);
      try {
        ff::read(s.ch3.fform,
                 ff::NextLine([&]() -> std::optional<std::string> {
                   auto line = next_line(kf, src);
                   if (!line) at_end = true;
                   else last = *line;
                   return line;
                 }),
                 label, v);
      } catch (const Error& e) {
        if (at_end) {
          end_of_file();
        } else {
          read_error(src.name + " line " + std::to_string(counter(kf, src)) + ": the atom record does not fit FORMAT " +
                     trimmed(s.ch3.fform) + " (" + e.what() + "): " + trimmed(last));
        }
        break;
      }
      v.resize(14, 0.0);
      write_list(lunout, label, std::vector<double>(v.begin(), v.begin() + std::max(m - 1, 0)));
      a.lab_read[u] = trimmed(label.substr(0, 8));
      label = upper_case(label.substr(0, 8));
      label.resize(std::size_t(lenstr(label)));
      if (label.size() > 1) label[1] = char(std::tolower(static_cast<unsigned char>(label[1])));
      a.lab[u] = label;
      for (std::size_t j = 0; j < 3; ++j) p.xyz[u][j] = single(v[j]);
      a.sof[u] = v[3] == 0.0 ? 1.0 : single(v[3]);
      p.uij[u] = {};
      if (m > 6) {
        a.itp[u] = 2;
        for (std::size_t j = 0; j < 6; ++j) p.uij[u][j] = single(v[4 + j]);
      } else {
        a.itp[u] = 1;
        p.uij[u][0] = single(v[4]);
      }
      if (const std::string why = atom_fault(p.xyz[u], a.sof[u], p.uij[u]); !why.empty())
        throw Error(src.name + " line " + std::to_string(counter(kf, src)) + ": atom " + trimmed(label) + ": " + why);
      if (a.itp[u] == 2) {
        warn_indefinite(src.name + " line " + std::to_string(counter(kf, src)) + ": atom " + trimmed(label), p.uij[u]);
      }
    } else {
      std::string line;
      int ieof = 0;
      rdlin(line, src.name, counter(kf, src), src.unit, lunout, ieof, 1);
      if (ieof != 0) {
        end_of_file();
        break;
      }
      // An atom line: a label, then x y z.  Anything else (the next
      // keyword, a line of U values) means fewer atoms than the count.
      if (pl.nword < 1 || pl.nnum < 3 || starts_with_number(line))
        too_few(s, kf, src, keyline, n, "atoms", stored, line);
      a.lab[u] = pl.word[0].substr(0, 8);
      a.lab_read[u] = typed_word(line, 1).substr(0, 8);
      p.xyz[u] = {pl.num[0], pl.num[1], pl.num[2]};
      a.sof[u] = pl.nnum >= 4 ? pl.num[3] : 1.0;
      a.itp[u] = 1;
      p.uij[u] = {};
      if (pl.nnum == 5) {
        p.uij[u][0] = pl.num[4];
      } else {
        const Displacements d = read_displacements(kf, src, trimmed(a.lab[u]));
        if (d.end) {
          end_of_file();
          break;
        }
        if (!d.fault.empty()) {
          read_error(d.fault);
          break;
        }
        std::array<double, 6> uv = d.u;
        if (d.count == 6) {
          if (shelx_order) std::swap(uv[3], uv[5]);  // U23 U13 U12 -> U12 U13 U23
          a.itp[u] = 2;
        }
        p.uij[u] = uv;
      }
      if (const std::string why = atom_fault(p.xyz[u], a.sof[u], p.uij[u]); !why.empty())
        throw Error(src.name + " line " + std::to_string(counter(kf, src)) + ": atom " + trimmed(a.lab[u]) + ": " + why);
      if (a.itp[u] == 2) {
        warn_indefinite(src.name + " line " + std::to_string(counter(kf, src)) + ": atom " + trimmed(a.lab[u]),
                        p.uij[u]);
      }
    }
    stored = i;
  }

  // Only the atoms actually read count.
  s.npar.nat = stored;
  if (ierr != 0) return;
  close_source(s, kf, src);
}

}  // namespace vq::setup
