// The VQWAV section reader of the two wavefunction programs.
#include "wavefunction/section.hpp"

#include <cmath>
#include <optional>
#include <type_traits>
#include <string_view>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::wave {

namespace {

constexpr std::size_t line_length = 255;

// A number after a sub-keyword that cannot be read: the line is shown.
[[noreturn]] void bad_value(const std::string& typed) {
  vqtextio(" Fatal :: error reading VQWAV section at this line");
  vqexit(" >>> " + trimmed(typed));
}

// Position just after the first occurrence of word in up, if any.
std::optional<std::size_t> after(const std::string& up, std::string_view word) {
  const std::size_t p = up.find(word);
  if (p == std::string::npos) return std::nullopt;
  return p + word.size();
}

// The first list-directed item after position pos read into v; false when
// it cannot be read.  A real number without a finite value (Inf, NaN, 1e999)
// is no setting: the line is refused.
template <class T>
bool read_item(const std::string& up, const std::string& typed, std::size_t pos, T& v) {
  const std::optional<T> x = list_value(up, pos, v);
  if constexpr (std::is_floating_point_v<T>) {
    if (x && !std::isfinite(*x)) bad_value(typed);
  }
  if (x) v = *x;
  return x.has_value();
}

// The sub-keyword's number; a fatal sub-keyword stops on a bad value, the
// others keep the setting.
template <class T>
void number(const std::string& up, const std::string& typed, std::string_view word, T& v, bool fatal) {
  if (const auto p = after(up, word)) {
    if (!read_item(up, typed, *p, v) && fatal) bad_value(typed);
  }
}

// The first list-directed character item of the typed line after pos: a
// quoted text (doubled quotes inside), or a word ended by a blank, a comma or
// a slash.  Nothing there leaves the file unchanged.
void file_name(const std::string& typed, std::size_t pos, SectionFile& f) {
  std::size_t i = typed.find_first_not_of(' ', pos);
  if (i == std::string::npos) return;
  if (typed[i] == ',') i = typed.find_first_not_of(' ', i + 1);
  if (i == std::string::npos || typed[i] == '/' || typed[i] == ',') {
    if (i != std::string::npos && typed[i] == '/') {
      const std::size_t end = typed.find_first_of(" ,", i);
      f = SectionFile{"", typed.substr(i, end == std::string::npos ? std::string::npos : end - i)};
    }
    return;
  }
  const char q = typed[i];
  if (q == '\'' || q == '"') {
    std::string name;
    for (std::size_t j = i + 1; j < typed.size(); ++j) {
      if (typed[j] == q) {
        if (j + 1 < typed.size() && typed[j + 1] == q) {
          name += q;
          ++j;
          continue;
        }
        break;
      }
      name += typed[j];
    }
    f = SectionFile{name, ""};
    return;
  }
  const std::size_t end = typed.find_first_of(" ,/", i);
  f.name = typed.substr(i, end == std::string::npos ? std::string::npos : end - i);
  f.cut.clear();
  if (end != std::string::npos && typed[end] == '/') {
    const std::size_t word_end = typed.find_first_of(" ,", end);
    f.cut = typed.substr(i, word_end == std::string::npos ? std::string::npos : word_end - i);
  }
}

}  // namespace

std::string checked_name(const SectionFile& f, const std::string& what) {
  if (!f.cut.empty())
    vqexit(" The " + what + " " + f.cut + " is not quoted, and a name without quotes ends at its first '/': " +
           "write the path in quotes");
  return f.name;
}

WavSection section_defaults(WavProgram p) {
  WavSection s;
  s.title = std::string(title_length(p), ' ');
  if (p == WavProgram::num) {
    s.method = 1;
    s.nprin = 0;
    s.wfnfile.name = "mol.wfn";
    s.stlmax = 1.0;
    s.nbatch = 0;
  } else {
    s.method = -1;
    s.nprin = 1000;
    s.stlmax = 1.1;
    s.nbatch = 2000;
  }
  return s;
}

void apply_section_line(WavSection& s, const std::string& typed, WavProgram p) {
  const std::string up = upper_case(typed);
  const std::string key = up.substr(0, 5);
  if (key == "SELEC") {
    if (const auto t = after(up, "TITLE")) s.title = padded(typed.substr(std::min(*t, typed.size())), title_length(p));
    if (up.find("*RESOL") != std::string::npos) s.method = 0;
    if (up.find("*HKLIM") != std::string::npos) s.method = 1;
    if (up.find("*HKLIS") != std::string::npos) s.method = 2;
    number(up, typed, "PRINT", s.nprin, false);
    // Uiso is read from the second character after the word.
    if (const auto u = after(up, "UISO")) read_item(up, typed, std::min(*u + 1, up.size()), s.uiso);
  } else if (key == "WFNFL") {
    if (const auto f = after(up, "FILE")) {
      file_name(typed, *f, s.wfnfile);
    } else {
      file_name(typed, std::min<std::size_t>(3, typed.size()), s.wfnfile);
    }
    if (up.find("*STO") != std::string::npos) s.sto = true;
  } else if (key == "RESOL") {
    number(up, typed, "STLMIN", s.stlmin, true);
    number(up, typed, "STLMAX", s.stlmax, true);
  } else if (key == "HKLIM") {
    number(up, typed, "HMIN", s.hmin, true);
    number(up, typed, "HMAX", s.hmax, true);
    number(up, typed, "KMIN", s.kmin, true);
    number(up, typed, "KMAX", s.kmax, true);
    number(up, typed, "LMIN", s.lmin, true);
    number(up, typed, "LMAX", s.lmax, true);
  } else if (key == "HKLIS") {
    number(up, typed, "MAXREF", s.maxref, false);
    if (const auto f = after(up, "FILE")) file_name(typed, *f, s.reflnfile);
  } else if (key == "UCELL") {
    // Up to six numbers from column 6; those read before an unreadable one count.
    std::array<double, 6> v{};
    try {
      ff::ListReader(up.substr(std::min<std::size_t>(5, up.size()))).read_some(v);
    } catch (const Error&) {
    }
    for (const double x : v) {
      if (!std::isfinite(x)) bad_value(typed);
    }
    if (v[0] > 0.0) s.cell[0] = s.cell[1] = s.cell[2] = v[0];
    for (std::size_t i = 1; i < 6; ++i) {
      if (v[i] > 0.0) s.cell[i] = v[i];
    }
  } else if (key == "INT3D" && p == WavProgram::num) {
    number(up, typed, "IQT", s.iqt, true);
    number(up, typed, "NR", s.nr, true);
    number(up, typed, "NANG", s.nom, true);
    number(up, typed, "NOM", s.nom, true);
    number(up, typed, "IPART3D", s.ipart3d, true);
  } else if (key == "EXPOR") {
    s.lvq = up.find("*VQ") != std::string::npos;
    s.lshelx = up.find("*SH") != std::string::npos;
    s.lcry = up.find("*CR") != std::string::npos;
    if (const auto b = after(up, "NBATCH")) {
      if (!read_item(up, typed, *b, s.nbatch)) s.nbatch = -1;
    }
  }
}

WavSection rdinpfile(int unit, WavProgram p) {
  Units& u = units();
  u.rewind(unit);
  auto next = [&]() -> std::optional<std::string> {
    for (;;) {
      std::optional<std::string> line = u.read_line(unit);
      if (!line) return std::nullopt;
      if (line->size() > line_length) line->resize(line_length);
      for (char& c : *line) {
        if (c == '\t') c = ' ';
      }
      if (lenstr(*line) == 0 || (*line)[0] == '!' || (*line)[0] == '#') continue;
      return line;
    }
  };
  bool found = false;
  while (const auto line = next()) {
    const std::string up = upper_case(*line);
    if (up.find("MODULE") != std::string::npos && up.find("VQWAV") != std::string::npos) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (p == WavProgram::ana) vqexit("No VQWAV section in VQ.MAS !");
    vqtextio(" Fatal :: error reading VQWAV section at this line");
    vqexit(" >>> no line with MODULE VQWAV in vq.mas");
  }

  WavSection s = section_defaults(p);
  while (const auto line = next()) {
    if (p == WavProgram::ana) {
      const std::string up = upper_case(*line);
      if (up.find("END") != std::string::npos && up.find("VQWAV") != std::string::npos) break;
    }
    apply_section_line(s, *line, p);
  }
  return s;
}

}  // namespace vq::wave
