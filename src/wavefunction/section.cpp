// The VQWAV section reader of the two wavefunction programs.
#include "wavefunction/section.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::wave {

namespace {

constexpr std::size_t line_length = 255;

// The longest cell edge that vq_set.inp can show (its CELL record writes the
// constants in f10.3 columns).
constexpr double longest_edge = 999999.999;

// The largest Uiso (square angstrom) of the section.
constexpr double max_uiso = 10.0;

// A line of the section that cannot be taken: the line is shown, with where
// it stands and why.
[[noreturn]] void bad_value(const std::string& typed, const std::string& where, const std::string& why) {
  vqtextio(" Fatal :: error reading VQWAV section at this line");
  std::string text = " >>> " + printable(trimmed(typed));
  if (!why.empty()) text += "\n " + (where.empty() ? std::string() : where + ": ") + why;
  vqexit(text);
}

// A value that is passed over: the setting keeps what it had.
void warn(const std::string& where, const std::string& what) {
  vqtextio(" WARNING: " + (where.empty() ? std::string() : where + ": ") + what);
}

// Position just after the first occurrence of word in up, if any.
std::optional<std::size_t> after(const std::string& up, std::string_view word) {
  const std::size_t p = up.find(word);
  if (p == std::string::npos) return std::nullopt;
  return p + word.size();
}

// One line of the section with where it stands in the master file.
struct Line {
  const std::string& typed;
  const std::string& up;
  const std::string& where;
};

// The first list-directed item after position pos read into v; false when
// it cannot be read.  A real number without a finite value (Inf, NaN, 1e999)
// is no setting: the line is refused.
template <class T>
bool read_item(const Line& l, std::string_view word, std::size_t pos, T& v) {
  const std::optional<T> x = list_value(l.up, pos, v);
  if constexpr (std::is_floating_point_v<T>) {
    if (x && !std::isfinite(*x))
      bad_value(l.typed, l.where, "the value after " + std::string(word) + " is no finite number");
  }
  if (x) v = *x;
  return x.has_value();
}

// The sub-keyword's number; a fatal sub-keyword stops on a bad value, the
// others keep the setting with a warning.
template <class T>
void number(const Line& l, std::string_view word, T& v, bool fatal) {
  if (const auto p = after(l.up, word)) {
    const T before = v;
    if (read_item(l, word, *p, v)) return;
    if (fatal) bad_value(l.typed, l.where, "no number after " + std::string(word));
    std::string kept;
    if constexpr (std::is_floating_point_v<T>) {
      kept = number_text(before);
    } else {
      kept = std::to_string(before);
    }
    warn(l.where, "no number after " + std::string(word) + " on the line \"" + trimmed(l.typed) + "\"; " +
                      std::string(word) + " stays " + kept);
  }
}

// The UCELL numbers from column 6: the first sets a, b and c alike, the
// others replace b, c, alpha, beta and gamma in turn; a null value (two
// commas) or a missing one leaves its entry.  A number that is no length or
// angle of a cell stops; a word after the numbers, or a seventh number, is
// passed over with a warning.
void cell_line(WavSection& s, const Line& l) {
  const std::string rest = l.up.substr(std::min<std::size_t>(5, l.up.size()));
  // One number more at a time, so that the count before an unreadable item
  // is known; each read twice, from the starting values 0 and 1, to tell a
  // null value (which leaves its item unchanged) from a typed number.
  std::vector<double> v, alt;
  bool unreadable = false;
  for (std::size_t n = 1; n <= 7; ++n) {
    std::vector<double> t(n, 0.0), u(n, 1.0);
    try {
      const ff::ListStatus st = ff::ListReader(rest).read_some_targets(ff::TargetList(t));
      if (st.items < n || st.slash) break;
      ff::ListReader(rest).read_some_targets(ff::TargetList(u));
    } catch (const Error&) {
      unreadable = true;
      break;
    }
    v = t;
    alt = u;
  }
  const std::string line = "the UCELL line \"" + trimmed(l.typed) + "\"";
  if (v.size() == 7) {
    warn(l.where, line + " holds more than six numbers; those after the sixth are not read");
    v.resize(6);
  } else if (unreadable) {
    warn(l.where, line + " holds a word that is no number; the cell takes the " + std::to_string(v.size()) +
                      " numbers before it");
  }
  static constexpr const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  std::array<bool, 6> given{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    if (x == 0.0 && alt[i] == 1.0) continue;  // a null value
    given[i] = true;
    const std::string name = std::string(i < 3 ? "the cell edge " : "the cell angle ") + names[i];
    if (!std::isfinite(x)) bad_value(l.typed, l.where, name + " is no finite number");
    if (!(x > 0.0)) bad_value(l.typed, l.where, name + " = " + number_text(x) + " is not above 0");
    if (i < 3 && x > longest_edge)
      bad_value(l.typed, l.where,
                name + " = " + number_text(x) + " A is longer than the CELL record of vq_set.inp can show (" +
                    number_text(longest_edge) + " A)");
    if (i >= 3 && !(x < 180.0)) bad_value(l.typed, l.where, name + " = " + number_text(x) + " is not below 180 degrees");
  }
  if (given[0]) s.cell[0] = s.cell[1] = s.cell[2] = v[0];
  for (std::size_t i = 1; i < 6; ++i) {
    if (given[i]) s.cell[i] = v[i];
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
  if (lenstr(f.name) == 0) vqexit(" The " + what + " has no name: give it after FILE on its line of the VQWAV section");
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

void apply_section_line(WavSection& s, const std::string& typed, WavProgram p, const std::string& where) {
  const std::string up = upper_case(typed);
  const std::string key = up.substr(0, 5);
  const Line l{typed, up, where};
  if (key == "SELEC") {
    if (const auto t = after(up, "TITLE")) s.title = padded(typed.substr(std::min(*t, typed.size())), title_length(p));
    if (up.find("*RESOL") != std::string::npos) s.method = 0;
    if (up.find("*HKLIM") != std::string::npos) s.method = 1;
    if (up.find("*HKLIS") != std::string::npos) s.method = 2;
    number(l, "PRINT", s.nprin, false);
    // Uiso is read from the second character after the word; a negative
    // Uiso is no displacement.
    if (const auto u = after(up, "UISO")) {
      const double before = s.uiso;
      if (!read_item(l, "UISO", std::min(*u + 1, up.size()), s.uiso))
        warn(where, "no number after UISO on the line \"" + trimmed(typed) + "\"; UISO stays " + number_text(before));
      if (s.uiso < 0.0) bad_value(typed, where, "UISO = " + number_text(s.uiso) + " A**2 is below 0");
      // A mean-square displacement of 10 A**2 (an r.m.s. amplitude of 3 A)
      // is no vibration of a bound atom; beyond it every F but F(000) would
      // be scaled to nothing.
      if (s.uiso > max_uiso)
        bad_value(typed, where, "UISO = " + number_text(s.uiso) + " A**2 is above " + number_text(max_uiso) + " A**2");
    }
  } else if (key == "WFNFL") {
    if (const auto f = after(up, "FILE")) {
      file_name(typed, *f, s.wfnfile);
    } else {
      file_name(typed, std::min<std::size_t>(3, typed.size()), s.wfnfile);
    }
    if (up.find("*STO") != std::string::npos) s.sto = true;
  } else if (key == "RESOL") {
    number(l, "STLMIN", s.stlmin, true);
    number(l, "STLMAX", s.stlmax, true);
  } else if (key == "HKLIM") {
    number(l, "HMIN", s.hmin, true);
    number(l, "HMAX", s.hmax, true);
    number(l, "KMIN", s.kmin, true);
    number(l, "KMAX", s.kmax, true);
    number(l, "LMIN", s.lmin, true);
    number(l, "LMAX", s.lmax, true);
  } else if (key == "HKLIS") {
    number(l, "MAXREF", s.maxref, false);
    if (const auto f = after(up, "FILE")) file_name(typed, *f, s.reflnfile);
  } else if (key == "UCELL") {
    cell_line(s, l);
  } else if (key == "INT3D" && p == WavProgram::num) {
    number(l, "IQT", s.iqt, true);
    number(l, "NR", s.nr, true);
    number(l, "NANG", s.nom, true);
    number(l, "NOM", s.nom, true);
    number(l, "IPART3D", s.ipart3d, true);
  } else if (key == "EXPOR") {
    s.lvq = up.find("*VQ") != std::string::npos;
    s.lshelx = up.find("*SH") != std::string::npos;
    s.lcry = up.find("*CR") != std::string::npos;
    if (const auto b = after(up, "NBATCH")) {
      if (!read_item(l, "NBATCH", *b, s.nbatch)) {
        s.nbatch = -1;
        warn(where,
             "no number after NBATCH on the line \"" + trimmed(typed) + "\"; the CRYSTAL reflections go to one file");
      }
    }
  }
}

WavSection rdinpfile(int unit, WavProgram p) {
  Units& u = units();
  u.rewind(unit);
  const std::string file = u.name(unit).empty() ? std::string("vq.mas") : u.name(unit);
  long number = 0;
  auto next = [&]() -> std::optional<std::string> {
    for (;;) {
      std::optional<std::string> line = u.read_line(unit);
      if (!line) return std::nullopt;
      ++number;
      for (char& c : *line) {
        if (c == '\t') c = ' ';
      }
      if (lenstr(*line) == 0 || (*line)[0] == '!' || (*line)[0] == '#') continue;
      // Cut, the line would lose its end without a word (an option, the
      // second number of one); a long comment loses nothing.
      const int length = lenstr(std::string_view(*line).substr(0, line->find('!')));
      if (length > int(line_length))
        vqexit(" * * * " + file + ", line " + std::to_string(number) + ": the line holds " + std::to_string(length) +
               " characters (without its comment), more than the " + std::to_string(line_length) +
               " a line of the master file takes");
      return line;
    }
  };
  auto where = [&] { return file + " line " + std::to_string(number); };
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
    vqexit(" >>> no line with MODULE VQWAV in " + file);
  }

  WavSection s = section_defaults(p);
  while (const auto line = next()) {
    // A byte that no text holds would reach the title of vq_set.inp or a
    // file name.
    if (const int b = control_byte(*line); b >= 0)
      bad_value(*line, where(), "control byte " + std::to_string(b) + " in the line: vq.mas is no text file here");
    if (p == WavProgram::ana) {
      const std::string up = upper_case(*line);
      if (up.find("END") != std::string::npos && up.find("VQWAV") != std::string::npos) break;
    }
    apply_section_line(s, *line, p, where());
  }
  return s;
}

}  // namespace vq::wave
