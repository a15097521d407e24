// The VQSTA section reader.
#include "hklstats/input.hpp"

#include <cmath>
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

// The value after key on an option line; a key without a number after it,
// or with one outside [lo, hi], stops the run naming the line: the default
// in its place would export another shell than the one asked for.
template <class T>
void keyword_value(const std::string& upper, const std::string& typed, const char* key, T& value, double lo,
                   double hi) {
  const std::size_t p = upper.find(key);
  if (p == std::string::npos) return;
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
}

}  // namespace

void Input::rdvqsta(int unit) {
  const std::string cmd = reflnfile_cmd;
  *this = Input{};
  reflnfile_cmd = cmd;
  units().rewind(unit);
  bool in_section = false;
  while (auto rec = units().read_line(unit)) {
    const std::string typed = rec->substr(0, 255);
    if (comment_or_blank(typed)) continue;
    const std::string line = upper_case(typed);
    const bool vqsta = line.find("VQSTA") != std::string::npos;
    if (!in_section) {
      in_section = vqsta && line.find("MODULE") != std::string::npos;
      continue;
    }
    if (vqsta && line.find("END") != std::string::npos) return;
    const std::string key = line.substr(0, 5);
    if (key == "INPUT") {
      std::string name;
      if (read_value(std::string_view(typed).substr(std::min<std::size_t>(5, typed.size())), name))
        reflnfile = name;
    } else if (key == "SELEC") {
      if (line.find("*MERGE") != std::string::npos) lmerge = 1;
      if (line.find("*ZERO") != std::string::npos) mopt = 0;
      if (line.find("*REMOVE") != std::string::npos) mopt = 1;
      if (line.find("*ABSENT") != std::string::npos) labsent = 1;
      if (line.find("*EXPORT") != std::string::npos) lexport = 1;
      if (line.find("*CRYPH") != std::string::npos) lcrphas = 1;
      // sin(theta)/lambda to 2 A^-1 (wavelengths to 0.25 A); the count of a
      // batch as an integer (0 or less: one file).
      keyword_value(line, typed, "STLMIN", smin, 0.0, 2.0);
      keyword_value(line, typed, "STLMAX", smax, 0.0, 2.0);
      keyword_value(line, typed, "NBATCH", nbatch, -1e9, 1e9);
    }
  }
}

}  // namespace vq::hklstats
