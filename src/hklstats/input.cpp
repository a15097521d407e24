// The VQSTA section reader.
#include "hklstats/input.hpp"

#include <array>
#include <cmath>
#include <sstream>
#include <type_traits>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::hklstats {

namespace {

bool comment_or_blank(const std::string& line) { return lenstr(line) == 0 || line[0] == '!' || line[0] == '#'; }

// One free-form value from text; false (value unchanged) when none reads.
template <class T>
bool read_value(std::string_view text, T& value) {
  T v = value;
  try {
    ff::ListReader reader{std::string(text)};
    if (reader.read_some(v).items == 0 || reader.status().end) return false;
  } catch (const Error&) {
    return false;
  }
  value = v;
  return true;
}

// The value after key on an option line (true when the line gives it); a
// key without a number after it, or with one outside [lo, hi], stops the
// run naming the line: the default in its place would export another shell
// than the one asked for.
template <class T>
bool keyword_value(const std::string& upper, const std::string& typed, const char* key, T& value, double lo,
                   double hi) {
  const std::size_t p = upper.find(key);
  if (p == std::string::npos) return false;
  const std::string_view rest = std::string_view(typed).substr(p + std::string_view(key).size());
  double v = 0.0;
  if (!read_value(rest, v) || !std::isfinite(v))
    throw Error(" * * * The VQSTA section of vq.mas: " + std::string(key) + " needs a number after it: " + excerpt(typed));
  if (!(v >= lo && v <= hi))
    throw Error(" * * * The VQSTA section of vq.mas: " + std::string(key) + " " + number_text(v) + " lies outside " +
                number_text(lo) + " to " + number_text(hi) + ": " + excerpt(typed));
  if constexpr (std::is_integral_v<T>) {
    if (v != std::round(v))
      throw Error(" * * * The VQSTA section of vq.mas: " + std::string(key) + " " + number_text(v) +
                  " is no whole number: " + excerpt(typed));
  }
  value = T(v);
  return true;
}

// The reflection file of an INPUT line (the text after the key): a name in
// quotes as the free-form read gives it, else the first word whole, slashes
// and commas kept (a path is not cut at its first slash).
std::string input_name(std::string_view rest) {
  const std::size_t b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  if (rest[b] == '\'' || rest[b] == '"') {
    std::string name;
    return read_value(rest.substr(b), name) ? name : std::string();
  }
  const std::size_t e = rest.find_first_of(" \t", b);
  return std::string(rest.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

// The options of a SELECT line.  A starred word that holds none of them is
// a misspelt option (*MERG, *EXPROT): taken as none, it would leave the
// merge or the export undone without a word.
constexpr std::array<const char*, 6> select_options = {"*MERGE", "*ZERO", "*REMOVE", "*ABSENT", "*EXPORT", "*CRYPH"};

void unknown_option(const std::string& upper, const std::string& typed) {
  std::istringstream words(upper);
  for (std::string w; words >> w;) {
    const std::size_t star = w.find('*');
    if (star == std::string::npos) continue;
    bool known = false;
    for (const char* o : select_options) known = known || w.find(o) != std::string::npos;
    if (!known)
      throw Error(" * * * The VQSTA section of vq.mas: " + w.substr(star) +
                  " is no option of a SELECT line (*MERGE, *ZERO, *REMOVE, *ABSENT, *EXPORT, *CRYPH): " +
                  excerpt(typed));
  }
}

}  // namespace

void Input::rdvqsta(int unit) {
  const std::string cmd = reflnfile_cmd;
  *this = Input{};
  reflnfile_cmd = cmd;
  units().rewind(unit);
  bool in_section = false;
  // The lines that set the export's limits, for a shell given the wrong
  // way round.
  std::string smin_line, smax_line;
  while (auto rec = units().read_line(unit)) {
    const std::string typed = rec->substr(0, 255);
    if (comment_or_blank(typed)) continue;
    const std::string line = upper_case(typed);
    const bool vqsta = line.find("VQSTA") != std::string::npos;
    if (!in_section) {
      in_section = vqsta && line.find("MODULE") != std::string::npos;
      continue;
    }
    if (vqsta && line.find("END") != std::string::npos) break;
    const std::string key = line.substr(0, 5);
    if (key == "INPUT") {
      // A line without a name would read vq.hkl in its place.
      const std::string name = input_name(std::string_view(typed).substr(std::min<std::size_t>(5, typed.size())));
      if (name.empty())
        throw Error(" * * * The VQSTA section of vq.mas: the INPUT line names no reflection file: " + excerpt(typed));
      reflnfile = name;
    } else if (key == "SELEC") {
      unknown_option(line, typed);
      if (line.find("*MERGE") != std::string::npos) lmerge = 1;
      if (line.find("*ZERO") != std::string::npos) mopt = 0;
      if (line.find("*REMOVE") != std::string::npos) mopt = 1;
      if (line.find("*ABSENT") != std::string::npos) labsent = 1;
      if (line.find("*EXPORT") != std::string::npos) lexport = 1;
      if (line.find("*CRYPH") != std::string::npos) lcrphas = 1;
      // sin(theta)/lambda to 2 A^-1 (wavelengths to 0.25 A); the count of a
      // batch as an integer (0 or less: one file).
      if (keyword_value(line, typed, "STLMIN", smin, 0.0, 2.0)) smin_line = typed;
      if (keyword_value(line, typed, "STLMAX", smax, 0.0, 2.0)) smax_line = typed;
      keyword_value(line, typed, "NBATCH", nbatch, -1e9, 1e9);
    }
  }
  // The export's shell runs from STLMIN up to STLMAX.
  if (smin > smax) {
    std::string where = excerpt(smin_line.empty() ? smax_line : smin_line);
    if (!smin_line.empty() && !smax_line.empty() && smin_line != smax_line) where += " and " + excerpt(smax_line);
    throw Error(" * * * The VQSTA section of vq.mas: STLMIN " + number_text(smin) + " lies above STLMAX " +
                number_text(smax) + " (the export shell runs from STLMIN up to STLMAX): " + where);
  }
}

}  // namespace vq::hklstats
