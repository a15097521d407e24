// The ATOM and KEY tables of the VQFIT section rewritten for the atoms on
// special positions, and the dummy-atom list that goes with them.
#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/site_tables.hpp"
#include "setup/site/sitesym.hpp"
#include "setup/site/special.hpp"

namespace vq::site {

namespace {

// Columns a..b (1-based) of a line padded to 255 characters.
std::string cols(const std::string& line, int a, int b) {
  return padded(line, 255).substr(std::size_t(a - 1), std::size_t(b - a + 1));
}

// Overwrites the field in place. The line comes back padded to 255 characters, so a short line can
// take a field far to its right, and an empty text blanks the field.
void set_cols(std::string& line, int a, int b, std::string_view text) {
  line = padded(line, 255);
  line.replace(std::size_t(a - 1), std::size_t(b - a + 1), padded(text, std::size_t(b - a + 1)));
}

// Eight characters wide, as the label columns are, so a name can be compared with a field or
// written into it directly: 3 gives DUM3 and four blanks.
std::string dum_name(int n) { return padded("DUM" + std::to_string(n), 8); }

// Where the R/L word of an atom line stands: the first word after AX2
// (column 41); npos when the line has none.
std::size_t handedness_at(const std::string& line) {
  // The index counts from 0, so 41 is column 42, the one after AX2. A line that ends before it
  // gives npos.
  const std::size_t at = line.find_first_not_of(' ', 41);
  // A letter with a non-blank right behind it starts a longer word, such as a site symbol, and is
  // not the handedness.
  if (at == std::string::npos || (at + 1 < line.size() && line[at + 1] != ' ')) return std::string::npos;
  return at;
}

// A line without an R/L word counts as right-handed.
bool left_handed(const std::string& line) {
  const std::size_t at = handedness_at(line);
  return at != std::string::npos && (line[at] == 'L' || line[at] == 'l');
}

}  // namespace

// One number stands for an axis letter (1 to 3), an atom (1 to na) or a dummy atom (na + j), and 0
// for no match. With 10 atoms the second dummy is 12. Axis codes and atom numbers overlap, so the
// caller must know from the column which kind it reads, and the letters X, Y and Z are tested
// before any label.
int getindexcode(const Model& m, std::string_view text) {
  const std::string t = trimmed(text);
  if (t == "Y") return 2;
  if (t == "Z") return 3;
  if (t == "X") return 1;
  const std::string want = padded(text, 8);
  for (int a = 1; a <= m.na; ++a) {
    if (padded(m.atom(a), 8) == want) return a;
  }
  for (int j = 1; j <= m.nad; ++j) {
    if (padded(m.dumn(j), 8) == want) return m.na + j;
  }
  return 0;
}

// Takes the axis letters and the reference atoms of one atom line back into the model by fixed
// columns. It needs the final dummy names in both the line and the list, since names become
// numbers here. Blank lines and lines whose label is no atom change nothing.
void fixthecodes(Model& m, const std::string& line) {
  if (trimmed(line).empty()) return;
  const int a = getindexcode(m, cols(line, 1, 8));
  if (a < 1 || a > m.na) return;
  // The parameter file carries the frame as vq.mas gives it: a reversed
  // first axis (-X) as a negative AX1, a left-handed frame (L) as a
  // negative ATOM0.
  m.icor1(a) = getindexcode(m, cols(line, 20, 20));
  if (cols(line, 19, 19) == "-") m.icor1(a) = -m.icor1(a);
  m.icor2(a) = getindexcode(m, cols(line, 41, 41));
  m.nax(a) = getindexcode(m, cols(line, 10, 17));
  if (left_handed(line)) m.nax(a) = -m.nax(a);
  m.nay1(a) = getindexcode(m, cols(line, 23, 30));
  m.nay2(a) = getindexcode(m, cols(line, 32, 39));
}

// Closes the gaps left by unused dummies. On entry nad must already be the number kept, while
// dumind still flags the survivors among the nold old entries. If the first and third of three
// survive, the third becomes DUM2, in the atom lines as well as in the list.
void rejigdummies1(Model& m, int nold) {
  const int n = m.nad;
  std::vector<std::string> newname, oldname;
  std::vector<Vec3> xyz;
  std::vector<int> flag;
  // The survivors are copied out before anything is stored, because the atom lines still have to
  // be searched for the old names.
  for (int j = 1; j <= nold; ++j) {
    if (m.dumind(j) == 0) continue;
    newname.push_back(dum_name(int(newname.size()) + 1));
    oldname.push_back(padded(m.dumn(j), 8));
    xyz.push_back({m.dxyz(j, 1), m.dxyz(j, 2), m.dxyz(j, 3)});
    flag.push_back(m.dumind(j));
  }
  auto& fit = m.masvqfit();
  for (int l = m.kat1; l <= m.kat2; ++l) {
    std::string& line = fit[std::size_t(l - 1)];
    for (auto [a, b] : {std::pair{10, 17}, std::pair{32, 39}}) {
      // The comparison uses a copy of the field, so a new name just written is not taken for
      // another dummy's old name.
      const std::string field = cols(line, a, b);
      for (int k = 0; k < n && k < int(oldname.size()); ++k) {
        if (field == oldname[std::size_t(k)]) {
          set_cols(line, a, b, newname[std::size_t(k)]);
          break;
        }
      }
    }
  }
  for (int k = 1; k <= n && k <= int(newname.size()); ++k) {
    m.dumn(k) = trimmed(newname[std::size_t(k - 1)]);
    for (int c = 1; c <= 3; ++c) m.dxyz(k, c) = xyz[std::size_t(k - 1)][std::size_t(c - 1)];
    m.dumind(k) = flag[std::size_t(k - 1)];
  }
}

// Names each dummy after its place in the list. With one of three old dummies kept, a site's DUM4
// and DUM5 stand at places 2 and 3 and become DUM2 and DUM3. The lines are changed while dumn
// holds the former names; the list follows last.
void rejigdummies2(Model& m) {
  const int n = m.nad;
  auto& fit = m.masvqfit();
  for (int l = m.kat1; l <= m.kat2; ++l) {
    std::string& line = fit[std::size_t(l - 1)];
    for (auto [a, b] : {std::pair{10, 17}, std::pair{32, 39}}) {
      const std::string field = cols(line, a, b);
      for (int i = 1; i <= n; ++i) {
        if (field == padded(m.dumn(i), 8)) {
          set_cols(line, a, b, dum_name(i));
          break;
        }
      }
    }
  }
  for (int i = 1; i <= n; ++i) m.dumn(i) = trimmed(dum_name(i));
}

// Renumbers the dummies in the order in which the atom lines first name them, coordinates
// included. If DUM3 is met first and DUM1 next, they become DUM1 and DUM2. The number in a name is
// used as a place in the list, so rejigdummies2 has to run before this.
void orderthedummies(Model& m) {
  const int n = m.nad;
  if (n == 0) return;
  // From here on dumind(k) is the former number of the k-th dummy met, no longer a flag for one in
  // use.
  m.dumind.fill(0);
  std::vector<int> newnum(std::size_t(n) + 1, 0);
  std::vector<Vec3> newxyz(std::size_t(n) + 1, Vec3{});
  int count = 0;
  auto& fit = m.masvqfit();
  // The number after "DUM" at position p, or 0.
  auto number_at = [](const std::string& s, std::size_t p) {
    int w = 0;
    try {
      ff::read_list(padded(s.substr(p + 3, 5), 5), w);
    } catch (const Error&) {
      // Text that is no number gives 0, which the caller treats as a name outside the list.
      w = 0;
    }
    return w;
  };
  // This first pass only collects the new order, so its early return leaves the lines and the
  // coordinates as they were.
  for (int l = m.kat1; l <= m.kat2; ++l) {
    std::string copy = padded(fit[std::size_t(l - 1)], 255);
    for (int occurrence = 0; occurrence < 2; ++occurrence) {
      const std::size_t p = copy.find("DUM");
      if (p == std::string::npos) break;
      const int w = number_at(copy, p);
      if (w < 1 || w > n) return;  // a name outside the list: keep the names as they are
      // A dummy shared by several atoms gets its number at the first mention only.
      if (std::find(m.dumind.begin(), m.dumind.begin() + count, w) == m.dumind.begin() + count) {
        ++count;
        m.dumind(count) = w;
        newnum[std::size_t(w)] = count;
        newxyz[std::size_t(count)] = {m.dxyz(w, 1), m.dxyz(w, 2), m.dxyz(w, 3)};
      }
      // Blanking the name in the copy lets the next search find the second name of the line.
      copy.replace(p, std::min<std::size_t>(8, copy.size() - p), std::min<std::size_t>(8, copy.size() - p), ' ');
    }
  }
  // The numbers were checked in the first pass. Names are searched in the copy and written to the
  // line, so a new name is not found and translated a second time.
  for (int l = m.kat1; l <= m.kat2; ++l) {
    std::string line = padded(fit[std::size_t(l - 1)], 255);
    std::string copy = line;
    for (int occurrence = 0; occurrence < 2; ++occurrence) {
      const std::size_t p = copy.find("DUM");
      if (p == std::string::npos) break;
      const int w = number_at(copy, p);
      line.replace(p, 8, dum_name(newnum[std::size_t(w)]));
      copy.replace(p, 8, 8, ' ');
    }
    fit[std::size_t(l - 1)] = line;
  }
  // Stored only after all coordinates were collected, since two dummies may swap places. Places
  // beyond the last dummy met get zeros.
  for (int j = 1; j <= n; ++j)
    for (int c = 1; c <= 3; ++c) m.dxyz(j, c) = newxyz[std::size_t(j)][std::size_t(c - 1)];
}

// Lists, for each special position, the generators of the site-table rows that agree in symbol,
// the three tensor codes and the kind of axes. Each matching row gives a line; a position without
// one gives none.
void prtabledat(const Model& m, const Symm& s) {
  write_line(m.out, " ");
  std::size_t w = 0;
  for (int k = 1; k <= m.numsp; ++k) w = std::max(w, trimmed(m.atom(m.spatno(k))).size());
  // One more than the longest label, so the texts after the labels line up.
  ++w;
  for (int k = 1; k <= m.numsp; ++k) {
    const std::string aligned = alignssym(m.spsitesymm(k));
    for (const SiteRow& row : site_rows) {
      const bool eligible = s.lhex != 0 ? row.hind == 1 : row.hind == 0;
      if (!eligible || row.ssym != aligned || row.b != trimmed(m.spbcode(k)) || row.c != trimmed(m.spccode(k)) ||
          row.d != trimmed(m.spdcode(k)))
        continue;
      // Leading blanks set the generators flush right in ten columns: 1[0,0,1] has eight
      // characters and gets two. The min keeps the unsigned subtraction from wrapping for a longer
      // text.
      write(m.out, "(' Point-group generators for ',a,' : symmetry ',a,' position ',a,' primary = ',a10,"
                   "'   secondary = ',a10)",
            padded(trimmed(m.atom(m.spatno(k))), w), padded(row.ssym, 5), padded(row.cor, 6),
            std::string(10 - std::min<std::size_t>(10, row.ax1.size()), ' ') + std::string(row.ax1),
            std::string(10 - std::min<std::size_t>(10, row.ax2.size()), ' ') + std::string(row.ax2));
    }
  }
}

// Gives the atoms on special positions new axes, symbols and key rows, then rebuilds the dummy
// list: old dummies still in use first, the two of each site after them. The numbering is settled
// before the lines are read back into the model and the output files written. Without the ATOM or
// KEY table limits it only prints a message and returns.
void dospecialpos(Site& r) {
  Model& m = r.m;
  const Symm& s = r.s;
  auto& fit = m.masvqfit();
  both(m, "(/' Summary of special positions :'/)");
  both(m, "(20x,'normalised coordinates',5x,'site',3x,'op',15x,'local',1x,'local',2x,'sym',3x,'sym',2x,'primary',2x,"
          "'secondary')");
  both(m, "(6x,'Atom',10x,'x',9x,'y',9x,'z',6x,'symm',4x,'#',3x,'mult1',1x,'mult2',2x,'ax1',3x,'ax2',3x,' iq',3x,"
          "' ip',3x,'axis',6x,'axis')");

  // The tables of the section.
  int first_atom = 0, last_table = 0, key_head = 0, key_end = 0;
  for (int i = 1; i <= int(fit.size()); ++i) {
    const std::string up = upper_case(fit[std::size_t(i - 1)]);
    if (up.find("ATOM") != std::string::npos) {
      if (up.find("ATOM0") != std::string::npos) first_atom = i + 1;
      if (up.find("END") != std::string::npos) last_table = i - 1;
    }
    if (up.find("KEY") != std::string::npos) {
      if (up.find("XYZ") != std::string::npos) key_head = i;
      if (up.find("END") != std::string::npos) key_end = i;
    }
  }
  if (first_atom == 0 || last_table == 0 || key_head == 0 || key_end == 0) {
    write_line(m.out, " *** Cannot create edited files!");
    return;
  }
  m.kat1 = first_atom;
  m.kat2 = 0;
  for (int i = 1; i <= int(fit.size()); ++i) {
    const std::string up = upper_case(fit[std::size_t(i - 1)]);
    if (up.rfind("DUM", 0) == 0 || up.substr(0, 8) == "END ATOM") {
      m.kat2 = i - 1;
      break;
    }
  }
  // The code below takes line l for atom l - kat1 + 1, so the table must have exactly one line per
  // atom.
  if (m.kat2 - m.kat1 + 1 != m.na) {
    fatal(ff::format("(a,i0,a,i0,a)", " * * * FATAL: the ATOM table of the VQFIT section holds ", m.kat2 - m.kat1 + 1,
                     " atom lines for ", m.na, " atoms - cannot edit it"));
  }

  // Names for the sites start above the old count: with 2 old dummies the first site gets DUM3 and
  // DUM4. The old names stay in the lines until the unused ones are sorted out.
  int c = m.nad;
  for (int isp = 1; isp <= m.numsp; ++isp) {
    const std::string label = padded(m.atom(m.spatno(isp)), 8);
    // Fills the direction vectors that are printed below.
    local_directions(m, s, isp);
    Vec3 p{m.spatom(isp, 1), m.spatom(isp, 2), m.spatom(isp, 3)};
    // Works on the copy p, for the listing; the dummy positions are built from spatom itself.
    nfrac(p);
    std::array<std::string, 2> dir;
    for (int k = 1; k <= 2; ++k)
      dir[std::size_t(k - 1)] = padded(ff::format("('[',i0,',',i0,',',i0,']')", m.sptvec(isp, k, 1), m.sptvec(isp, k, 2),
                                                  m.sptvec(isp, k, 3)),
                                       10);
    both(m, "(1x,'ATOM ',a,3f10.6,3x,a,i3,6i6,3x,a10,a10)", label, p, padded(m.spsitesymm(isp), 6), m.spposnum(isp),
         m.spmult(isp, 1), m.spmult(isp, 2), m.spaxes(isp, 1), m.spaxes(isp, 2), m.sprot(isp, 1), m.sprot(isp, 2),
         dir[0], dir[1]);
    for (int k = 1; k <= 2; ++k) m.spdumnam(isp, k) = "DUM" + std::to_string(++c);
    for (int l = m.kat1; l <= m.kat2; ++l) {
      std::string& line = fit[std::size_t(l - 1)];
      if (cols(line, 1, 8) != label) continue;
      set_cols(line, 10, 17, m.spdumnam(isp, 1));
      // AX1 is Z towards the new dummy atom: no sign before it (a reversed
      // first axis of the set-up is -X in columns 19-20).
      set_cols(line, 18, 19, " ");
      set_cols(line, 20, 20, "Z");
      set_cols(line, 32, 39, m.spdumnam(isp, 2));
      set_cols(line, 40, 40, " ");
      set_cols(line, 41, 41, "Y");
      // The frame of the site is right-handed (X = Y x Z): an L the atom
      // had for its old axes would reverse X.
      if (left_handed(line)) line[handedness_at(line)] = 'R';
      set_cols(line, 63, 68, m.spsitesymm(isp));
      // Clears the rest of the line, including a chemical equivalence the atom had.
      set_cols(line, 69, 255, "");
    }
    for (int l = key_head; l <= key_end; ++l) {
      std::string& line = fit[std::size_t(l - 1)];
      // The label in columns 1-8 stays and the whole key row behind it is replaced; 247 is what is
      // left of 255 columns.
      if (cols(line, 1, 8) == label) set_cols(line, 9, 255, m.spkeys(isp).substr(0, 247));
    }
  }

  // Site-symmetry codes of the atom lines.
  int n = 0;
  for (int l = first_atom; l <= last_table; ++l) {
    std::string& line = fit[std::size_t(l - 1)];
    if (trimmed(line).empty() || upper_case(line).rfind("DUM", 0) == 0) continue;
    // Keeps n within the atoms of the model, as it indexes isym.
    if (++n > m.na) break;
    std::string symbol = cols(line, 63, 68);
    int code = 0;
    getsitesymmcode(symbol, code);
    m.isym(n) = code;
    std::string field = cols(line, 63, 69);
    // Moves the symbol to the left edge of its field, so one that began in column 64 now begins in
    // 63.
    field.erase(0, field.find_first_not_of(' ') == std::string::npos ? field.size() : field.find_first_not_of(' '));
    set_cols(line, 63, 69, field);
  }

  both(m, "(/' Axis codes : 1 = a, 2 = b, 3 = c, 4 = <a> (tetr), 5 = <110> (tetr), 6 = <a> (trig), 7 = <210> (trig)'/"
          "14x,'8 = <a> (hex), 9 = <210> (hex), 10 = <a> (cub), 11 = <111> (cub), 12 = <110> (cub)'/"
          "' mult1      : number of symops generating special position (equals 1/occupancy)'/"
          "' mult2      : multiplicity of special position as given in International Tables'/"
          "' iq, ip     : symm. ops. applied to \"standard\" setting in list and observed special position, "
          "respectively')");

  // Old dummy atoms still used by atoms off special positions.
  const int nold = m.nad;
  if (nold < 1) {
    m.nad = 0;
  } else {
    int kept = 0;
    for (int j = 1; j <= nold; ++j) {
      for (int l = m.kat1; l <= m.kat2; ++l) {
        const int atom = l - m.kat1 + 1;
        // Lines of atoms on special positions already name their new dummies, so only the other
        // atoms can keep an old one alive.
        if (m.atosp(atom) != 0) continue;
        const std::string& line = fit[std::size_t(l - 1)];
        if (cols(line, 10, 17) == padded(m.dumn(j), 8) || cols(line, 32, 39) == padded(m.dumn(j), 8)) {
          // Flags are only raised here, so dumind must be zero beforehand for a dummy to count as
          // unused.
          m.dumind(j) = 1;
        }
      }
      kept += m.dumind(j) != 0 ? 1 : 0;
    }
    // Lowered before the call, because rejigdummies1 takes the number kept from nad.
    m.nad = kept;
    if (kept != 0) rejigdummies1(m, nold);
  }

  // A chemical equivalence with an atom on a special position no longer holds.
  for (int a = 1; a <= m.na; ++a) {
    if (m.atosp(a) == 0) continue;
    for (std::string& line : fit) {
      // The label is searched with its padding to eight characters, so C1 does not match inside
      // C11.
      if (cols(line, 70, 255).find(padded(m.atom(a), 8)) != std::string::npos) set_cols(line, 70, 255, "");
    }
  }
  prtabledat(m, s);

  for (int isp = 1; isp <= m.numsp; ++isp) {
    for (int k = 1; k <= 2; ++k) {
      // Tested before each addition, so the list stops at two dummies per atom: 3 atoms allow 6.
      if (m.nad >= 2 * m.na) {
        fatal(ff::format("(a,i0,a)", " * * * FATAL: more than ", 2 * m.na,
                         " dummy atoms (twice the atoms) needed for the local axes of the special positions"));
      }
      ++m.nad;
      m.dumn(m.nad) = m.spdumnam(isp, k);
      for (int c3 = 1; c3 <= 3; ++c3) m.dxyz(m.nad, c3) = m.spdummy(isp, k, c3);
    }
  }
  // The order matters: names are first matched to list places, then sorted by appearance, and only
  // then does fixthecodes turn them into numbers.
  rejigdummies2(m);
  orderthedummies(m);

  write(m.out, "(//a/)", " Here is the modified ATOM table");
  for (int l = m.kat1; l <= m.kat2; ++l) write_line(m.out, trimmed(fit[std::size_t(l - 1)]));
  for (int j = 1; j <= m.nad; ++j) write(m.out, "(a8,3f12.6)", padded(m.dumn(j), 8), m.dxyz(j, 1), m.dxyz(j, 2), m.dxyz(j, 3));
  for (int l = m.kat1; l <= m.kat2; ++l) fixthecodes(m, fit[std::size_t(l - 1)]);
  wroutputfiles(r);
}

}  // namespace vq::site
