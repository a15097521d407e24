// The site-symmetry program's master-file readers and writers.
#include "setup/site/masfile.hpp"

#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/textlines.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"

namespace vq::site {

namespace {

// Drops leading tabs as well as blanks; a line of nothing else becomes empty.
std::string left_adjusted(std::string_view s) {
  const std::size_t p = s.find_first_not_of(" \t");
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// True for an empty string too, but a tab counts as text.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The words of a line as parse splits it.
std::vector<std::string> words_of(std::string_view line) {
  int n = 0;
  std::vector<int> start, length;
  parse(line, n, start, length, 20);
  std::vector<std::string> w;
  // The starts from parse count from 1, the string positions from 0.
  for (int i = 0; i < n; ++i) w.emplace_back(line.substr(std::size_t(start[i] - 1), std::size_t(length[i])));
  return w;
}

// A word that does not read as an integer gives 0 without any message.
int read_int(std::string_view word) {
  int v = 0, err = 0;
  iformt(word, 1, int(word.size()), v, err);
  return err == 0 ? v : 0;
}

// Master file of this run: vq_nefa.mas when the local-coordinate program has
// left one, else vq.mas ("" when neither exists).
std::string master_file_name() {
  if (std::filesystem::exists("vq_nefa.mas")) return "vq_nefa.mas";
  if (std::filesystem::exists("vq.mas")) return "vq.mas";
  return "";
}

// The 60 key flags of a KEY row after its label: groups of 3, 6, 10, 15,
// 2, 3, 5, 7 and 9 digits, one column between groups.
constexpr std::array<int, 9> key_groups = {3, 6, 10, 15, 2, 3, 5, 7, 9};

}  // namespace

// With a fault pointer, a control byte or an overlong line stops the reading and is reported with
// its line number; without one, long lines are just cut. A false return with an empty fault means
// that the file could not be read at all. After a fault, lines holds what came before it.
bool read_text_file(const std::string& name, std::vector<std::string>& lines, std::string* fault) {
  std::optional<std::vector<std::string>> text = read_text_lines(name);
  if (!text) return false;
  lines.clear();
  for (std::string& l : *text) {
    if (fault != nullptr) {
      const std::string at = name + ", line " + std::to_string(lines.size() + 1);
      if (const int b = control_byte(l); b >= 0) {
        *fault = at + ": control byte " + std::to_string(b) + ", no text file";
        return false;
      }
      if (lenstr(l) > 255) {
        *fault = at + ": line longer than 255 characters";
        return false;
      }
    }
    if (l.size() > 255) l.resize(255);
    lines.push_back(l);
  }
  return true;
}

// Keeps the right-hand end of a word that is too long, as a Fortran A format does: 8 characters of
// C123456789 are 23456789, and 1 character of -X is X.
std::string field_of(std::string_view word, std::size_t n) {
  if (word.size() >= n) return std::string(word.substr(word.size() - n));
  return std::string(word);
}

// Reads one number from a text whose positions count from 1. A length of 0 gives 0.0 with good
// status; a bad length or unreadable text gives 0.0 with status 1.
void fformt1(std::string_view text, int start, int length, double& value, int& status) {
  value = 0.0;
  status = 0;
  if (length == 0) return;
  if (length >= 100 || length < 0) {
    status = 1;
    return;
  }
  std::string field = start >= 1 && std::size_t(start - 1) < text.size()
                          ? std::string(text.substr(std::size_t(start - 1), std::size_t(length)))
                          : std::string();
  // Fills up with blanks a field that runs past the end of the text, so it has the width the
  // format asks for.
  field.resize(std::size_t(length), ' ');
  try {
    // The .0 matters only for a number without a decimal point: 12 reads as 12 and 12.5 as 12.5.
    ff::read("(f" + std::to_string(length) + ".0)", field, value);
  } catch (const Error&) {
    value = 0.0;
    status = 1;
  }
}

// Cell volume from three edges and three angles in degrees; edges of 10 with right angles give
// 1000. Angles that cannot form a cell make the root's argument negative, so rdvqmasheader tests
// the cell first.
double getrcell(const std::array<double, 6>& cell) {
  const double rad = 0.017453292519943295;
  const double ca = std::cos(cell[3] * rad), cb = std::cos(cell[4] * rad), cg = std::cos(cell[5] * rad);
  return cell[0] * cell[1] * cell[2] * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// Distance between two points in fractional coordinates, with the cross terms for oblique axes:
// along an edge of 10, a difference of 0.1 is 1. The points are taken as given, without looking
// for a nearer lattice-equivalent one.
double distfc(const Model& m, const Vec3& p, const Vec3& q) {
  const auto& c = m.cell;
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  const double ca = std::cos(c[3] * m.dtor), cb = std::cos(c[4] * m.dtor), cg = std::cos(c[5] * m.dtor);
  const double d2 = c[0] * c[0] * dx * dx + c[1] * c[1] * dy * dy + c[2] * c[2] * dz * dz +
                    2.0 * c[1] * c[2] * ca * dy * dz + 2.0 * c[2] * c[0] * cb * dz * dx + 2.0 * c[0] * c[1] * cg * dx * dy;
  // Rounding can leave a tiny negative sum for nearly equal points, and its root would be NaN.
  return std::sqrt(std::max(d2, 0.0));
}

// Needs na from elsewhere, as the ATOM table is checked against it. The error flag stays 1 until
// the header and then the tables have been read, so each early return counts as a failure.
void rdvqmas_model(Model& m) {
  m.error = 1;
  const std::string name = master_file_name();
  if (name.empty()) {
    vqtextio("VQ.MAS does not exist");
    m.errmess = "VQ.MAS does not exist";
    return;
  }
  std::vector<std::string> lines;
  std::string fault;
  if (!read_text_file(name, lines, &fault)) {
    m.errmess = fault.empty() ? "Cannot open the master file " + name : fault;
    m.vqmasfile = name;
    return;
  }
  m.vqmasfile = name;
  rdvqmasheader(m, lines);
  if (m.error == 0) rdvqfit_forparameters(m, lines);
}

// Keeps the non-blank lines before the first MODULE line and takes the cell from them. Without a
// usable CELL card the default cell of 10, 10, 10 and right angles stays; of several, the last one
// counts.
void rdvqmasheader(Model& m, const std::vector<std::string>& lines) {
  m.error = 1;
  m.masheaders.clear();
  m.cell = {10, 10, 10, 90, 90, 90};
  for (const std::string& line : lines) {
    const std::string up = upper_case(left_adjusted(line));
    if (has(up, "MODULE")) break;
    if (blank(line)) continue;
    m.masheaders.push_back(line);
    // Comment lines are kept for writing back but not interpreted. The blank test above makes sure
    // that there is a first character.
    if (line[0] == '!') continue;
    // CELLSD begins with CELL as well and would otherwise be read as the cell.
    if (up.rfind("CELL", 0) != 0 || up.rfind("CELLSD", 0) == 0) continue;
    const std::string rest = left_adjusted(line).substr(4);
    int n = 0;
    std::vector<int> start, length;
    parse(rest, n, start, length, 20);
    if (n <= 5) continue;
    // Filled apart from the model, so a bad card does not leave a half-read cell there.
    std::array<double, 6> cell{};
    for (std::size_t i = 0; i < 6; ++i) {
      int status = 0;
      fformt1(rest, start[i], length[i], cell[i], status);
      // Without a finite cell no position is special: the run would go on
      // with a model of no geometry.
      if (status != 0 || !std::isfinite(cell[i])) {
        // The distance from the first element gives the place in the file, counted from 1.
        m.errmess = "CELL card without six finite numbers (line " + std::to_string(&line - lines.data() + 1) + ")";
        return;
      }
    }
    // A cell of no volume would give the absorption coefficient as NaN.
    if (const std::string why = cell_fault(cell); !why.empty()) {
      m.errmess = "CELL card (line " + std::to_string(&line - lines.data() + 1) + "): " + why;
      return;
    }
    m.cell = cell;
    m.cellvol = getrcell(cell);
  }
  m.error = 0;
}

// Counts the atom and dummy lines first, so that a table of the wrong size is refused before its
// values are stored. Then it reads atoms, dummies, the references between them, and the KEY rows.
// Error is cleared only at the very end.
void rdvqfit_forparameters(Model& m, const std::vector<std::string>& lines) {
  m.error = 1;
  const std::size_t nl = lines.size();
  std::size_t head = 0;
  while (head < nl && upper_case(left_adjusted(lines[head])).rfind("ATOM", 0) != 0) ++head;
  const std::string count_error = "FATAL: no. of atoms in VQ.MAS & parameter file are different!";
  if (head == nl) {
    m.errmess = count_error;
    return;
  }

  // Atom lines up to the dummies or END ATOM, then the dummy lines.
  std::size_t i = head + 1;
  int natoms = 0;
  for (; i < nl; ++i) {
    const std::string up = upper_case(left_adjusted(lines[i]));
    if (up.rfind("DUM", 0) == 0 || has(up, "END ATOM")) break;
    // Any line before the dummies counts as an atom, blank and comment lines too, and the reading
    // loop below relies on the same count.
    ++natoms;
  }
  int ndum = 0;
  for (; i < nl; ++i) {
    const std::string up = upper_case(left_adjusted(lines[i]));
    if (has(up, "END ATOM")) break;
    if (up.rfind("DUM", 0) == 0) ++ndum;
  }
  if (natoms != m.na) {
    m.errmess = count_error;
    return;
  }
  if (ndum > 2 * m.na) {
    m.errmess = "FATAL: " + std::to_string(ndum) + " dummy atoms in the ATOM table - room for " +
                std::to_string(2 * m.na) + " (twice the atoms)";
    return;
  }
  // The table decides the number of dummies, in both directions. When it has fewer, names and
  // coordinates are cleared so that nothing of the longer list remains.
  if (ndum > m.nad) {
    m.nad = ndum;
    m.kv[14] = ndum;
  } else if (ndum < m.nad) {
    m.nad = ndum;
    m.dxyz.fill(0.0);
    m.dumn.fill("");
  }

  // The atom lines.
  std::vector<std::string> ax0(std::size_t(m.na) + 1), ax1(std::size_t(m.na) + 1), ax2(std::size_t(m.na) + 1);
  // Uses the last character only, so -X gives 1 like X, and the sign is dropped here.
  auto axis_code = [](const std::string& w) {
    const std::string c = field_of(w, 1);
    return c == "X" ? 1 : c == "Y" ? 2 : c == "Z" ? 3 : 0;
  };
  // Case is ignored. Of equal labels the last one counts, and 0 means no such atom.
  auto atom_number = [&](const std::string& label) {
    int found = 0;
    const std::string want = upper_case(padded(label, 8));
    for (int a = 1; a <= m.na; ++a) {
      if (upper_case(padded(m.atom(a), 8)) == want) found = a;
    }
    return found;
  };
  i = head + 1;
  for (int a = 1; a <= m.na; ++a, ++i) {
    const std::vector<std::string> w = words_of(left_adjusted(lines[i]));
    // Word 0 is the label and word 10 the last one every atom line must have; what follows is
    // optional.
    if (w.size() < 11) {
      m.errmess = "Atom line " + std::to_string(a) + " of the ATOM table has fewer than 11 words";
      return;
    }
    ax0[std::size_t(a)] = field_of(w[1], 8);
    ax1[std::size_t(a)] = field_of(w[3], 8);
    ax2[std::size_t(a)] = field_of(w[4], 8);
    m.icor1(a) = axis_code(w[2]);
    m.icor2(a) = axis_code(w[5]);
    // A name that is no atom leaves 0 for now, as the dummy lines have not been read yet.
    m.nax(a) = atom_number(ax0[std::size_t(a)]);
    m.nay1(a) = atom_number(ax1[std::size_t(a)]);
    m.nay2(a) = atom_number(ax2[std::size_t(a)]);
    m.jtf(a) = read_int(w[7]);
    m.itbl(a) = read_int(w[8]);
    m.isfz(a) = read_int(w[9]);
    m.lmax(a) = read_int(w[10]);
    m.chmcn(a).clear();
    // A parenthesis, as in C(1), marks the 12th word as the equivalent atom. Otherwise that word
    // is passed over and the 13th is taken.
    if (w.size() >= 12 && has(w[11], "(")) {
      m.chmcn(a) = field_of(w[11], 8);
    } else if (w.size() >= 13) {
      m.chmcn(a) = field_of(w[12], 8);
    }
  }

  // The dummy lines.
  for (int j = 1; j <= m.nad && i < nl; ++j, ++i) {
    if (has(lines[i], "END ATOM")) break;
    const std::vector<std::string> w = words_of(lines[i]);
    // Exactly a name and three coordinates, so a blank or comment line among the dummies is
    // refused.
    if (w.size() != 4) {
      m.errmess = "Dummy-atom line '" + trimmed(lines[i]) + "' of the ATOM table does not hold a name and x, y, z";
      return;
    }
    m.dumn(j) = upper_case(field_of(w[0], 8));
    for (int k = 1; k <= 3; ++k) {
      int status = 0;
      double v = 0.0;
      fformt1(w[std::size_t(k)], 1, int(w[std::size_t(k)].size()), v, status);
      if (status != 0) {
        m.errmess = "Dummy atom " + m.dumn(j) + ": coordinate '" + w[std::size_t(k)] + "' is not a number";
        return;
      }
      m.dxyz(j, k) = v;
    }
  }

  // References to dummy atoms and chemical equivalence.
  auto dummy_number = [&](const std::string& label) {
    int found = 0;
    for (int j = 1; j <= m.nad; ++j) {
      if (padded(m.dumn(j), 8) == padded(label, 8)) found = j;
    }
    return found;
  };
  // Has to follow the dummy lines. Dummy j is stored as na + j, the numbering getindexcode uses
  // too: with 10 atoms, DUM2 listed second is 12.
  for (int a = 1; a <= m.na; ++a) {
    if (m.nax(a) == 0) m.nax(a) = m.na + dummy_number(ax0[std::size_t(a)]);
    if (m.nay1(a) == 0) m.nay1(a) = m.na + dummy_number(ax1[std::size_t(a)]);
    if (m.nay2(a) == 0) m.nay2(a) = m.na + dummy_number(ax2[std::size_t(a)]);
    if (!blank(m.chmcn(a))) m.ichcon(a) = atom_number(m.chmcn(a));
  }

  // The KEY table.
  while (i < nl) {
    const std::string up = upper_case(lines[i]);
    // Stepped before the test, so that after the break i already stands on the line below the KEY
    // heading.
    ++i;
    if (has(up, "KEY") && has(up, "XYZ")) break;
    if (i == nl) {
      m.errmess = "No KEY table in the VQFIT section of " + m.vqmasfile;
      return;
    }
  }
  // The rows must come in the order of the ATOM table; only lines with an exclamation mark in
  // column 1 may stand between them.
  for (int a = 1; a <= m.na; ++a) {
    while (i < nl && !lines[i].empty() && lines[i][0] == '!') ++i;
    if (i >= nl) {
      m.errmess = "The KEY table of " + m.vqmasfile + " ends before the row of atom " + std::to_string(a);
      return;
    }
    std::string row = padded(upper_case(left_adjusted(lines[i])), 255);
    ++i;
    const std::string label = row.substr(0, 8);
    // A row of another atom would give this atom its keys.
    if (label != upper_case(padded(m.atom(a), 8))) {
      vqtextio(">>> Mismatch in keys " + label + "  " + padded(m.atom(a), 8));
      m.errmess = "The KEY table of " + m.vqmasfile + " has the row of " + trimmed(label) + " where atom " +
                  std::to_string(a) + ", " + trimmed(m.atom(a)) + ", stands in the ATOM table";
      return;
    }
    row.replace(0, 8, 8, ' ');
    std::size_t col = row.find_first_not_of(' ', 8);
    bool ok = col != std::string::npos;
    // Runs on through the groups, from 1 to 60, while col follows the position in the row.
    int flag = 1;
    for (int g = 0; ok && g < int(key_groups.size()); ++g) {
      for (int d = 0; d < key_groups[std::size_t(g)]; ++d, ++col, ++flag) {
        // A row that ends early reads as blanks, so its remaining flags become 0.
        const char c = col < row.size() ? row[col] : ' ';
        if (c == ' ') {
          m.rkey(a, flag) = 0;  // a blank digit reads as 0 under I1
        } else if (c >= '0' && c <= '9') {
          m.rkey(a, flag) = c - '0';
        } else {
          ok = false;
          break;
        }
      }
      // Skips the one column between groups whatever it holds: a group of 3 that starts at column
      // 10 puts the next at 14.
      ++col;
    }
    if (!ok) {
      vqtextio(">>> Error reading key of " + label);
      m.errmess = "The KEY row of " + trimmed(label) + " in " + m.vqmasfile +
                  " does not read as its 60 flags: " + excerpt(lines[i - 1]);
      return;
    }
  }
  m.error = 0;
  m.errmess.clear();
}

// Loads the ten sections for copying to the new files. No fault pointer is passed, so overlong
// lines are cut here and do not stop the run.
void rdvqmas_commands(Model& m) {
  const std::string name = master_file_name();
  m.error = 0;
  std::vector<std::string> lines;
  if (name.empty() || !read_text_file(name, lines)) {
    m.error = 1;
    m.errmess = "Cannot open the master file " + (name.empty() ? std::string("vq.mas") : name);
    return;
  }
  for (int k = 1; k <= 10; ++k) rdmodule(m, lines, k);
}

// Copies section k, which must be 1 to 10, from its MODULE line through its END line, without
// blank lines. A section that is not in the file leaves an empty list and is no error; one without
// an END line runs to the end of the file.
void rdmodule(Model& m, const std::vector<std::string>& lines, int k) {
  m.error = 0;
  const std::string key = section_keys[std::size_t(k - 1)];
  std::vector<std::string>& out = m.sections[std::size_t(k - 1)];
  out.clear();
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string up = upper_case(lines[i]);
    if (!blank(lines[i]) && has(up, "MODULE") && has(up, key)) break;
    ++i;
  }
  if (i == lines.size()) return;
  out.push_back(lines[i]);
  for (++i; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    out.push_back(lines[i]);
    const std::string up = upper_case(lines[i]);
    // The END line must name the section, so the end of a table inside it does not stop the copy.
    if (has(up, "END") && has(up, key)) break;
  }
}

void wrmasheaders(const Model& m, int unit) {
  for (const std::string& l : m.masheaders) write_line(unit, trimmed(l));
}

void wrmodule(const Model& m, int unit, int k) {
  // Every section as the user had it, the VQSTA section's *absent too: an
  // atom on a special position silences some reflections (Fc = 0) that the
  // space group allows, but vqsta leaves out only those the group forbids,
  // which no atom can make observable.
  if (k >= 1 && k <= 10) {
    for (const std::string& l : m.sections[std::size_t(k - 1)]) write_line(unit, trimmed(l));
  }
  // Written even when the section is empty or k is out of range.
  write_line(unit, std::string(79, '!'));
}

}  // namespace vq::site
