// The parameter file: opening, version detection, record readers and writers.
#include "common/parmio.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vq {

namespace {

constexpr const char* read_error = " * * * error while reading parameter file";

// Nearest integer of a parsed number, kept inside the range of an int.
int nint(double x) {
  if (!(x == x)) return 0;
  if (x >= double(INT_MAX)) return INT_MAX;
  if (x <= double(INT_MIN)) return INT_MIN;
  return int(std::lround(x));
}

std::string where(int unit) {
  std::string name = units().name(unit);
  return "file " + (name.empty() ? "on channel " + std::to_string(unit) : name) + ", line " +
         std::to_string(units().record_number(unit));
}

// The message of the table, then a second line that says where and what.
[[noreturn]] void fail(std::string_view message, std::string_view detail) {
  std::string m(message);
  m.resize(std::size_t(lenstr(m)));
  vqexit(m + "\n     " + std::string(detail));
}

// Next line through the logical-line reader (end of file stops the program),
// parsed into the shared parsed line.
ParsedLine& next_line(int unit) {
  ParsedLine& pl = common().ff;
  int eof = 1;  // the end of the file is fatal
  int length = 0;
  try {
    // A binary file read as text would give a header of blanks and words.
    length = rline(unit, pl.line, eof, 255, true);
  } catch (const Error& e) {
    vqexit(std::string(" * * * ") + e.what());
  }
  // What a cut would lose may be numbers the line needs.
  if (length > 255) vqexit(" * * * parameter file line longer than 255 characters in " + where(unit));
  freefm(pl);
  return pl;
}

// "" when every real of t is a finite number, else a message naming the
// first that is not (1e999 reads as infinity, "NaN" as not a number: neither
// is a parameter any program can use).
std::string finite(int unit, const ff::TargetList& t) {
  std::size_t n = 0;
  for (const ff::Target& x : t.targets()) {
    ++n;
    double v = 0.0;
    if (const auto* d = std::get_if<double*>(&x)) {
      v = **d;
    } else if (const auto* f = std::get_if<float*>(&x)) {
      v = double(**f);
    } else {
      continue;
    }
    if (!std::isfinite(v)) {
      return "value " + std::to_string(n) + " is not a finite number (" + (std::isnan(v) ? "NaN" : "Infinity") +
             ") in " + where(unit);
    }
  }
  return {};
}

// The lines from the one after `before` to the last one read: "line 12" or
// "lines 12 to 14".
std::string lines_read(int unit, long before) {
  const long last = units().record_number(unit);
  const long first = std::min(before + 1, last);
  return first == last ? "line " + std::to_string(last)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// Stops the program when a value read does not fit its field: what names
// the record ("atom F(1)", "kappa set 2"), at the lines it was read from.
void judge(int unit, const std::string& at, const std::string& owner, std::string_view what, double v,
           std::string_view descriptor) {
  const std::string fault = par_value_fault(what, v, descriptor);
  if (fault.empty()) return;
  const std::string name = units().name(unit);
  vqexit(" * * * " + (name.empty() ? "the parameter file" : name) + ", " + at + ": " + owner + ": " + fault);
}

}  // namespace

std::string par_value_fault(std::string_view what, double v, std::string_view descriptor) {
  if (par_value_fits(descriptor, v)) return "";
  return "the " + std::string(what) + " = " + number_text(v) + " does not fit its field " + upper_case(descriptor) +
         " of the parameter file";
}

std::string split_exponent_runs(std::string line) {
  // ...E-01-0.2...: a mantissa digit or point, E or D, an optional sign and
  // the exponent digits, then at once the sign of the next number.
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    const char e = line[i];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') continue;
    const char before = line[i - 1];
    if (!std::isdigit(static_cast<unsigned char>(before)) && before != '.') continue;
    std::size_t j = i + 1;
    if (line[j] == '+' || line[j] == '-') ++j;
    const std::size_t digits = j;
    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    if (j == digits || j >= line.size()) continue;
    if (line[j] == '+' || line[j] == '-') line.insert(j, 1, ' ');
    i = j;
  }
  return line;
}

namespace {

// A free list from the line just read: "" when it was read, else what went
// wrong.  A '/' or null entries leave items alone; too few values fail.
std::string list_from_line(int unit, const std::string& line, const ff::TargetList& t) {
  ff::ListReader in(split_exponent_runs(line));
  try {
    const ff::ListStatus st = in.read_some_targets(t);
    if (st.end) {
      return "too few values (" + std::to_string(st.items) + " of " + std::to_string(t.targets().size()) +
             ") in " + where(unit) + ": '" + line + "'";
    }
  } catch (const Error& e) {
    return std::string(e.what()) + " (" + where(unit) + ")";
  }
  return finite(unit, t);
}

// A free list read straight from the file: it starts on the next line, may go
// on over further lines, and the rest of its last line is skipped.
std::string list_from_file(int unit, const ff::TargetList& t) {
  const std::string name = units().name(unit);
  ff::ListReader in(
      [unit]() -> std::optional<std::string> {
        std::optional<std::string> l = units().read_line(unit);
        if (l) *l = split_exponent_runs(*l);
        return l;
      },
      name, std::size_t(units().record_number(unit)));
  try {
    const ff::ListStatus st = in.read_some_targets(t);
    if (st.end) {
      return "end of " + where(unit) + " reached after " + std::to_string(st.items) + " of " +
             std::to_string(t.targets().size()) + " values";
    }
  } catch (const Error& e) {
    return e.what();
  }
  return finite(unit, t);
}

ff::TargetList targets(std::span<double> s) {
  ff::TargetList t;
  t.add(s);
  return t;
}

int open_one(int& unit, std::string_view cid, std::string_view mid, std::string_view ext, int cycle,
             std::string& name, const std::string& options) {
  name.assign(1, ' ');  // blank: the default name
  return ofile(unit, cid, mid, "", ext, cycle, name, options);
}

}  // namespace

void opar(int /*lunit*/, int& unit, std::string_view cid, std::string_view mid, std::string_view status, int preferres,
          int& version, int& ierr) {
  Common& c = common();
  std::string st = upper_case(status);
  st.resize(std::size_t(lenstr(st)));
  const bool reading = st == "OLD";
  // A parameter file written here replaces the older one only when complete.
  const std::string options = reading ? st : st + ",REPLACE";

  const int asked = unit;
  std::string name;
  bool open = false;
  if (preferres != 0 || (c.file.usecycle != 0 && c.file.cycle_read > 0)) {
    int u = asked;
    ierr = open_one(u, cid, mid, "res", c.file.cycle_read, name, options);
    if (ierr == 0) {
      unit = u;
      open = true;
    }
  }
  if (!open) {
    int u = asked;
    ierr = open_one(u, cid, mid, "inp", 0, name, options);
    if (ierr != 0) {
      if (lenstr(name) == 0) name = vq_default_name(cid, mid, "", "inp", 0);
      vqexit(ff::format("( ' * * * open error on parameter file (', A, '):', I6)", name.substr(0, 200), ierr));
    }
    unit = u;
  }

  c.pario.unit = unit;
  if (!reading) {
    c.pario.version = version;
    return;
  }

  version = 1;
  const ParsedLine& pl = next_line(unit);
  if (pl.word[0] != "VQPARFILE") {
    units().backspace(unit);  // the line belongs to the header
  } else if (pl.word[1] == "VERSION") {
    version = nint(pl.num[0]);
  }
  c.pario.version = version;
}

void oparm(int lunit, int& unit, std::string_view cid, std::string_view mid, std::string_view status, int preferres,
           int& ierr) {
  int version = 1;
  opar(lunit, unit, cid, mid, status, preferres, version, ierr);
}

void rparh(int /*lunit*/, int unit, ParHeader& h) {
  {
    const ParsedLine& pl = next_line(unit);
    h.cid = pl.word[0].substr(0, 8);
    for (std::size_t i = 0; i < 4; ++i) h.model[i] = nint(pl.num[i]);
  }
  if (common().pario.version > 1) {
    const ParsedLine& lim = next_line(unit);
    for (std::size_t i = 0; i < 8; ++i) h.limits[i] = nint(lim.num[i]);
    const ParsedLine& use = next_line(unit);
    for (std::size_t i = 0; i < 14; ++i) h.usage[i] = nint(use.num[i]);
  } else {
    const ParsedLine& pl = next_line(unit);
    ff::TargetList t;
    t.add(h.limits);
    t.add(h.usage);
    if (auto e = list_from_line(unit, pl.line, t); !e.empty()) {
      fail(ff::format("(a,a,a,a)", read_error, " (head: ", "sizes ", ")"), e);
    }
  }

  h.rvalues.fill(-1.0);
  {
    const ParsedLine& pl = next_line(unit);
    if (auto e = list_from_line(unit, pl.line, ff::TargetList(h.rvalues)); !e.empty()) {
      fail(ff::format("(a,a,a,a)", read_error, " (head: ", "rfac  ", ")"), e);
    }
  }
  h.weights.fill(-1.0);
  {
    const ParsedLine& pl = next_line(unit);
    if (auto e = list_from_line(unit, pl.line, ff::TargetList(h.weights)); !e.empty()) {
      fail(ff::format("(a,a,a,a)", read_error, " (head: ", "weight", ")"), e);
    }
  }
}

void check_usage_counts(const ParHeader& h, std::string_view file) {
  const std::string usage_of = std::string(file) + ": the USAGE record asks for ";
  for (const auto& [count, limit, what] :
       {std::tuple{h.natoms(), par_max_atoms, "atoms"}, {h.ndummy(), par_max_atoms, "dummy atoms"},
        {h.nkappa(), par_max_kappa_sets, "kappa sets"}, {h.ntables(), par_max_tables, "scattering tables"},
        {h.nscale(), par_max_scales, "scale factors"}})
    if (count > limit)
      throw Error(usage_of + std::to_string(count) + " " + what + "; the program holds " + std::to_string(limit));
}

std::vector<double> rpar_through(int unit, const ParHeader& h, std::string_view file, std::vector<ParAtom>* atoms) {
  check_usage_counts(h, file);
  for (int i = 0; i < h.ndummy(); ++i) {
    std::array<double, 3> xyz{};
    rpard(0, unit, xyz);
  }
  for (int i = 0; i < h.natoms(); ++i) {
    ParAtom a;
    rpara(0, unit, h.lmax(), a);
    if (atoms) atoms->push_back(std::move(a));
  }
  for (int i = 0; i < h.nkappa(); ++i) {
    int set = 0;
    std::array<double, 6> kappas{};
    rpark(0, unit, set, kappas);
  }
  std::array<double, 7> ext{};
  double t0 = 0.0;
  std::vector<double> scale(std::size_t(h.nscale()));
  rpart(0, unit, ext, t0, h.nscale(), scale);
  return scale;
}

void rpard(int /*lunit*/, int unit, std::array<double, 3>& xyz) {
  const ParsedLine& pl = next_line(unit);
  if (auto e = list_from_line(unit, pl.line, ff::TargetList(xyz)); !e.empty()) {
    fail(std::string(read_error) + " (dummys)", e);
  }
  const std::string at = lines_read(unit, units().record_number(unit) - 1);
  for (std::size_t k = 0; k < 3; ++k)
    judge(unit, at, "a dummy atom", std::string("coordinate ") + "xyz"[k], xyz[k], par_read_field_dummy);
}

// The writers put the atom line in fixed columns, where a negative value can
// touch its neighbour ("  1-1" for a kappa set 1 and level -1) and the
// blank-separated reading finds too few numbers.  The line is then read by
// the columns of the narrow or the wide layout, and accepted only when
// writing the values back in that layout gives the line again.
bool atom_line_by_columns(const std::string& line, ParAtom& a) {
  static constexpr std::string_view narrow = "(a8,1x,2i2,3i4,i2,2i3,i2,i4,i4,3f10.6,f7.4)";
  static constexpr std::string_view wide = "(a8,1x,2i2,3i6,i2,2i3,i2,i4,i6,3f10.6,f7.4)";
  const std::string text = line.substr(0, std::size_t(lenstr(line)));
  for (std::string_view fmt : {narrow, wide}) {
    std::string label;
    std::array<int, 11> ints{};
    std::array<double, 3> xyz{};
    double occ = 0.0;
    try {
      ff::read(fmt, text, label, ints, xyz, occ);
    } catch (const Error&) {
      continue;
    }
    if (ff::format(fmt, label, ints, xyz, occ) != text) continue;
    // The columns take "NaN" too: a value that is no finite number is no
    // coordinate, and the line is reported as one with too few numbers.
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) || !std::isfinite(occ)) continue;
    a.ints = ints;
    a.xyz = xyz;
    a.occ = occ;
    return true;
  }
  return false;
}

void rpara(int /*lunit*/, int unit, int lmax, ParAtom& a) {
  if (lmax > par_max_lmax) {
    fail(ff::format("(a,i0,a,i0)", " * * * multipole level of the parameter file (USAGE field 3) is ", lmax,
                    " - the model holds levels up to ", par_max_lmax),
         "in file " + units().name(unit));
  }
  a.label.clear();
  const ParsedLine& pl = next_line(unit);
  a.label = pl.word[0].substr(0, 8);
  a.spelled = pl.word_orig[0].substr(0, 8);
  // Every writer puts fifteen numbers on the line; with fewer (a value
  // deleted, or one that is no number such as NaN) the rest would silently
  // read as 0, the occupancy included.
  if (pl.nnum < 15 && atom_line_by_columns(pl.line, a)) {
    // Read by the writers' columns.
  } else if (pl.nnum < 15) {
    fail(std::string(read_error) + " (atoms) " + a.label,
         "only " + std::to_string(pl.nnum) + " of 15 numbers on the atom line in " + where(unit) + ": '" +
             pl.line.substr(0, std::size_t(lenstr(pl.line))) + "'");
  } else {
    for (std::size_t i = 0; i < 11; ++i) a.ints[i] = nint(pl.num[i]);
    for (std::size_t i = 0; i < 3; ++i) a.xyz[i] = pl.num[11 + i];
    a.occ = pl.num[14];
  }

  const std::string owner = "atom " + trimmed(a.spelled);
  {
    const std::string at = lines_read(unit, units().record_number(unit) - 1);
    for (std::size_t k = 0; k < 3; ++k)
      judge(unit, at, owner, std::string("coordinate ") + "xyz"[k], a.xyz[k], par_field_xyz);
    judge(unit, at, owner, "occupancy", a.occ, par_field_occupancy);
  }

  const std::string message = std::string(read_error) + " (atoms) " + a.label;
  // A list, then each of its values judged against the field `field`
  // (value k named names[k], else by its number after `kind`).
  auto list = [&](std::span<double> values, std::string_view kind, std::string_view field,
                  std::span<const char* const> names = {}) {
    const long before = units().record_number(unit);
    if (auto e = list_from_file(unit, targets(values)); !e.empty()) fail(message, e);
    const std::string at = lines_read(unit, before);
    for (std::size_t k = 0; k < values.size(); ++k)
      judge(unit, at, owner, k < names.size() ? std::string(names[k]) : std::string(kind) + " " + std::to_string(k + 1),
            values[k], field);
  };
  static constexpr const char* u2[] = {"displacement U11", "displacement U22", "displacement U33",
                                       "displacement U12", "displacement U13", "displacement U23"};
  list(std::span<double>(a.u.data(), 6), "", par_field_u, u2);
  if (a.tp() > 2) list(std::span<double>(a.u.data() + 6, 10), "third-order coefficient", par_read_field_gram_charlier);
  if (a.tp() > 3) list(std::span<double>(a.u.data() + 16, 15), "fourth-order coefficient", par_read_field_gram_charlier);
  const std::size_t n = lmax < 0 ? 0 : std::size_t((lmax + 1) * (lmax + 1));
  static constexpr const char* pv[] = {"valence population"};
  {
    const long before = units().record_number(unit);
    ff::TargetList t;
    t.add(a.pv);
    t.add(std::span<double>(a.plm.data(), n));
    if (auto e = list_from_file(unit, t); !e.empty()) fail(message, e);
    const std::string at = lines_read(unit, before);
    judge(unit, at, owner, pv[0], a.pv, par_field_population);
    for (std::size_t k = 0; k < n; ++k)
      judge(unit, at, owner, "multipole population " + std::to_string(k + 1), a.plm[k], par_field_population);
  }
}

void rpark(int /*lunit*/, int unit, int& itab, std::array<double, 6>& kappas) {
  ff::TargetList t;
  t.add(itab);
  t.add(kappas);
  const long before = units().record_number(unit);
  if (auto e = list_from_file(unit, t); !e.empty()) {
    fail("* * * end of file while reading parameter file  (kappas)", e);
  }
  const std::string at = lines_read(unit, before);
  static constexpr const char* names[] = {"kappa", "kappa' (l = 0)", "kappa' (l = 1)", "kappa' (l = 2)",
                                          "kappa' (l = 3)", "kappa' (l = 4)"};
  for (std::size_t k = 0; k < 6; ++k)
    judge(unit, at, "the kappa set of table " + std::to_string(itab), names[k], kappas[k], par_field_kappa);
}

void rpart(int /*lunit*/, int unit, std::array<double, 7>& ext, double& t0, int nscale, std::span<double> scale) {
  if (nscale > int(scale.size())) {
    fail(ff::format("(a,i0,a,i0)", " * * * scale factors in the parameter file: ", nscale,
                    " - the program holds at most ", int(scale.size())),
         "in file " + units().name(unit));
  }
  const char* message = "* * * end of file while reading parameter file  (tail)";
  long before = units().record_number(unit);
  if (auto e = list_from_file(unit, ff::TargetList(ext)); !e.empty()) fail(message, e);
  std::string at = lines_read(unit, before);
  for (std::size_t k = 0; k < ext.size(); ++k)
    judge(unit, at, "the tail", "extinction value " + std::to_string(k + 1), ext[k], par_field_extinction[k]);
  before = units().record_number(unit);
  if (auto e = list_from_file(unit, ff::TargetList(t0)); !e.empty()) fail(message, e);
  judge(unit, lines_read(unit, before), "the tail", "overall displacement parameter", t0, par_field_overall_t);
  const std::size_t n = nscale > 0 ? std::size_t(nscale) : 0;
  before = units().record_number(unit);
  if (auto e = list_from_file(unit, targets(scale.subspan(0, n))); !e.empty()) fail(message, e);
  at = lines_read(unit, before);
  for (std::size_t k = 0; k < n; ++k)
    judge(unit, at, "the tail", "scale factor " + std::to_string(k + 1), scale[k], par_field_scale);
}

namespace {

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while ((i = line.find_first_not_of(' ', i)) != std::string::npos) {
    const std::size_t j = std::min(line.find(' ', i), line.size());
    w.push_back(line.substr(i, j - i));
    i = j;
  }
  return w;
}

}  // namespace

void wparh(int /*lunit*/, int unit, std::string_view date, const ParHeader& h) {
  write(unit,
        "(79('!') / '!',' <<< V Q PARAMETER FILE >>>',a41,                A9, '!' / 79('!') /                     "
        "                          'VQPARFILE VERSION', I3)",
        padded(getvqversion(), 40), padded(date, 9), 2);
  write(unit, "(3X, A8, ' MODEL ', 4I3)", padded(h.cid, 8), h.model);
  write(unit,
        "('LIMITS nat ', I5,  ' ntx ', I3, ' lmx ', I2,                   ' nzz ', I3, ' nto ', I2, ' nsc ', I3, "
        "' ntb ', I3,               ' nov ', I6)",
        h.limits);
  std::string usage =
      h.usage[13] > 99 ? ff::format("('USAGE ',                                                       I6,  I4,   I3,  I4,"
                                    "   I4,  I4,  I4,   I4,   I4,  I4,              I6,  I4,   I4,  I4)",
                                    h.usage)
                       : ff::format("('USAGE ',                                                       I6,  I4,   I3,  I4,"
                                    "   I4,  I4,  I4,   I4,   I4,  I4,              I6,  I4,   I4,  I3)",
                                    h.usage);
  // A count too large for its column (thousands of cycles) would show as
  // asterisks or run into its neighbour: the line is then written with every
  // count apart, as the readers take it as a free list.
  std::string spaced = "USAGE";
  for (const int u : h.usage) spaced += " " + std::to_string(u);
  if (words_of(usage) != words_of(spaced)) {
    usage = spaced;
  }
  write_line(unit, usage);
  // The goodness of fit of a poor start (or of a diverging cycle) can pass
  // 1000: such a value goes in the E form of the same width, which the
  // reader takes as well as the F form, rather than as asterisks.
  std::array<std::string_view, 8> rfields = {"F10.6", "F10.6", "F10.6", "F10.6", "F10.6", "F10.6", "F10.6", "E10.3"};
  std::string rline;
  for (std::size_t k = 0; k < rfields.size(); ++k) {
    const std::string_view d = par_value_fits(rfields[k], h.rvalues[k]) ? rfields[k] : std::string_view("E10.3");
    rline += wpar_record({d}, std::span<const double>(&h.rvalues[k], 1));
  }
  write_line(unit, rline);
  write_line(unit, wpar_record({"F10.6"}, h.weights));
}

double par_field_unit(std::string_view descriptor, double v) {
  // "f10.6", "E11.4": the letter, the width, a point and the decimals.
  const std::size_t dot = descriptor.find('.');
  if (descriptor.empty() || dot == std::string_view::npos) {
    std::string what = "par_field_unit: no Fw.d or Ew.d: ";
    throw Error(what.append(descriptor));
  }
  const int d = std::stoi(std::string(descriptor.substr(dot + 1)));
  const char kind = char(std::toupper(static_cast<unsigned char>(descriptor[0])));
  if (kind != 'E') return std::pow(10.0, -d);
  if (v == 0.0 || !std::isfinite(v)) return 0.0;
  // 0.dddd x 10^e with the mantissa in [0.1, 1).
  const int e = int(std::floor(std::log10(std::abs(v)))) + 1;
  return std::pow(10.0, e - d);
}

bool par_value_fits(std::string_view descriptor, double v) {
  return std::isfinite(v) && ff::format("(" + std::string(descriptor) + ")", v).find('*') == std::string::npos;
}

std::string wpar_record(std::initializer_list<std::string_view> descriptors, std::span<const double> values) {
  std::string record;
  std::size_t k = 0;
  for (const double v : values) {
    const std::string_view d = *(descriptors.begin() + std::ptrdiff_t(k++ % descriptors.size()));
    // A value too wide for its F field (a weight constant of 1000 and more
    // in F10.6) is written wider, with the field's decimals, rather than as
    // asterisks: the records are read as free lists.
    std::string field = ff::format("(" + std::string(d) + ")", ff::ItemList(v), ff::Overflow::widen);
    if (!field.empty() && field[0] != ' ') record += ' ';
    record += field;
  }
  return record;
}

void wpar_values(int unit, std::initializer_list<std::string_view> descriptors, std::span<const double> values,
                 std::size_t per_record) {
  if (values.empty()) write_line(unit, "");
  for (std::size_t first = 0; first < values.size(); first += per_record) {
    write_line(unit, wpar_record(descriptors, values.subspan(first, std::min(per_record, values.size() - first))));
  }
}

void wpard(int unit, const std::array<double, 3>& xyz) { write_line(unit, wpar_record({"f15.10"}, xyz)); }

void wpara(int unit, int lmax, const ParAtom& a, bool wide) {
  const char* narrow_fmt = "(a8,1x,2i2,3i4,i2,2i3,i2,i4,i4)";
  const char* wide_fmt = "(a8,1x,2i2,3i6,i2,2i3,i2,i4,i6)";
  const std::string label = padded(a.label, 8);
  std::string codes = ff::format(wide ? wide_fmt : narrow_fmt, label, a.ints);
  // A code too wide for its columns (a thousandth kappa set) is written
  // wider, apart from its neighbours: the line then reads by its words.
  if (codes.find('*') != std::string::npos)
    codes = ff::format(wide ? wide_fmt : narrow_fmt, ff::ItemList(label, a.ints), ff::Overflow::apart);
  write_line(unit, codes + wpar_record({par_field_xyz, par_field_xyz, par_field_xyz, par_field_occupancy},
                                       std::array<double, 4>{a.xyz[0], a.xyz[1], a.xyz[2], a.occ}));
  wpar_values(unit, {par_field_u}, std::span<const double>(a.u.data(), 6), 6);
  if (a.tp() >= 3) wpar_values(unit, {par_field_gram_charlier}, std::span<const double>(a.u.data() + 6, 10), 5);
  if (a.tp() >= 4) wpar_values(unit, {par_field_gram_charlier}, std::span<const double>(a.u.data() + 16, 15), 5);
  if (lmax > par_max_lmax) throw Error("wpara: multipole level " + std::to_string(lmax) + " above " + std::to_string(par_max_lmax));
  const std::size_t n = lmax < 0 ? 0 : std::size_t((lmax + 1) * (lmax + 1));
  std::vector<double> pops(n + 1);
  pops[0] = a.pv;
  std::copy_n(a.plm.begin(), n, pops.begin() + 1);
  wpar_values(unit, {par_field_population}, pops, 10);
}

void wpark(int unit, int itab, const std::array<double, 6>& kappas) {
  write_line(unit, ff::format("(i3)", itab) + wpar_record({par_field_kappa}, kappas));
}

void wpart(int unit, const std::array<double, 7>& ext, double t0, std::span<const double> scale) {
  const auto& e = par_field_extinction;
  wpar_values(unit, {e[0], e[1], e[2], e[3], e[4], e[5], e[6]}, ext, 7);
  wpar_values(unit, {par_field_overall_t}, std::span<const double>(&t0, 1), 1);
  wpar_values(unit, {par_field_scale}, scale, 6);
}

}  // namespace vq
