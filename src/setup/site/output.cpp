// The result files vq_site.inp and vq_site.mas, with the constraints of atoms
// that share a site and the keys of key.table.
#include <cmath>
#include <filesystem>
#include <map>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/site/masfile.hpp"
#include "setup/site/parfile.hpp"
#include "setup/site/special.hpp"

namespace vq::site {

namespace {

constexpr const char* key_format = "(a8,3i1,1x,6i1,1x,10i1,1x,15i1,1x,2i1,1x,3i1,1x,5i1,1x,7i1,1x,9i1)";

// A result file written under a temporary name and put in place when complete.
int open_result(const char* name) {
  const int lun = setup::getfu();
  OpenOptions opt;
  opt.replace = true;
  if (lun == 0 || units().open(lun, name, opt) != 0) fatal(std::string(" * * * FATAL: cannot create ") + name);
  return lun;
}

}  // namespace

void checksiteconstraints(Model& m) {
  if (m.na < 2) return;
  static constexpr std::array<const char*, 9> names = {"X", "Y", "Z", "U11", "U22", "U33", "U12", "U13", "U23"};
  int pairs = 0;
  std::string first_ten;
  for (int i = 1; i <= m.na; ++i) {
    for (int j = i + 1; j <= m.na; ++j) {
      const Vec3 a{m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3)}, b{m.xyz(j, 1), m.xyz(j, 2), m.xyz(j, 3)};
      if (distfc(m, a, b) > 1e-5) continue;
      ++pairs;
      if (pairs <= 10) first_ten += trimmed(m.atom(i)) + " and " + trimmed(m.atom(j)) + "   ";
      m.add_constraint("! Required constraints on atoms " + trimmed(m.atom(i)) + " and " + trimmed(m.atom(j)) +
                       " sharing the same site");
      for (int p = 1; p <= 9; ++p) {
        if (m.rkey(i, p) == 1 && m.rkey(j, p) == 1) {
          m.add_constraint(ff::format("('CON 1.0 ',a,'/',i0,' -1.0 ',a,'/',i0,' = 0.0')", names[std::size_t(p - 1)], i,
                                      names[std::size_t(p - 1)], j));
        }
      }
    }
  }
  if (pairs > 0) {
    write_line(warning_channel, " * * * COMMENT: The following pairs of atoms occupy the same site:");
    write_line(warning_channel, "       " + first_ten);
  }
}

void updaterkeys(Model& m) {
  const auto& fit = m.masvqfit();
  std::size_t i = 0;
  while (i < fit.size() && fit[i].find("KEY     XYZ --") == std::string::npos) ++i;
  if (i == fit.size()) return;
  int k = 0;
  for (++i; i < fit.size() && fit[i].substr(0, 5) != "KAPPA" && k < m.na; ++i) {
    ++k;
    std::string row = padded(fit[i], 255);
    row.replace(0, 8, 8, ' ');
    const std::size_t start = row.find_first_not_of(' ', 8);
    std::array<int, 60> flags{};
    if (start != std::string::npos) {
      try {
        ff::read("(3i1,1x,6i1,1x,10i1,1x,15i1,1x,2i1,1x,3i1,1x,5i1,1x,7i1,1x,9i1)", row.substr(start), flags);
      } catch (const Error&) {
        // The keys of the atom are not known: its constraints would be
        // made for flags it does not have.
        fatal(" * * * FATAL: the KEY row \"" + excerpt(fit[i]) + "\" of the VQFIT section of " +
              (m.vqmasfile.empty() ? std::string("vq.mas") : trimmed(m.vqmasfile)) +
              " does not read as the 60 flags of an atom");
      }
    }
    for (int f = 1; f <= 60; ++f) m.rkey(k, f) = flags[std::size_t(f - 1)];
  }
}

void rdtable(Model& m) {
  std::vector<std::string> lines;
  // -pseudo asks for these keys: without them the run would end as if
  // they had been applied.
  if (!read_text_file("key.table", lines)) {
    std::error_code ec;
    const std::string text =
        std::string(" * * * FATAL: vqsite -pseudo: the file key.table (the multipole keys of the pseudo symmetry) ") +
        (std::filesystem::exists("key.table", ec) ? "cannot be read" : "is not there");
    write_line(m.out, text);
    fatal(text);
  }
  struct Entry {
    std::string label;
    std::array<int, 60> flags{};
    bool ok = false;
  };
  std::vector<Entry> entries;
  int lineno = 0;
  for (const std::string& l : lines) {
    ++lineno;
    if (l.rfind("END KEY", 0) == 0) break;
    if (trimmed(l).empty()) continue;
    if (l.rfind("KAPPA", 0) == 0 || l.rfind("EXTCN", 0) == 0 || l.rfind("OVTHP", 0) == 0 || l.rfind("SCALE", 0) == 0)
      continue;
    Entry e;
    try {
      ff::read(key_format, l, e.label, e.flags);
      e.ok = true;
    } catch (const Error&) {
      // -pseudo asks for these keys: one row that does not read is no key
      // of its atom.
      fatal(" * * * FATAL: key.table, line " + std::to_string(lineno) + ": the row \"" + excerpt(l) +
            "\" does not read as an atom label and its 60 flags");
    }
    entries.push_back(e);
  }
  if (!entries.empty() && int(entries.size()) != m.na)
    fatal(" * * * FATAL: key.table holds " + std::to_string(entries.size()) + " key rows, the structure " +
          std::to_string(m.na) + " atoms: the table is of another model");
  if (entries.empty()) return;

  auto& fit = m.masvqfit();
  int kappa = 0, key = 0;
  for (int i = 1; i <= int(fit.size()); ++i) {
    if (fit[std::size_t(i - 1)].substr(0, 6) == "KAPPA ") {
      kappa = i;
      break;
    }
    if (fit[std::size_t(i - 1)].find("KEY     XYZ") != std::string::npos) key = i;
  }
  if (kappa == 0 || key == 0 || kappa - key - 1 != int(entries.size())) return;
  for (int t = 1; t <= int(entries.size()); ++t) {
    std::string& line = fit[std::size_t(key + t - 1)];
    std::string label;
    std::array<int, 60> flags{};
    try {
      ff::read(key_format, line, label, flags);
    } catch (const Error&) {
      return;
    }
    const Entry& e = entries[std::size_t(t - 1)];
    if (m.atosp(t) != 0 || !e.ok || padded(label, 8) != padded(e.label, 8)) continue;
    const std::vector<int> mp(e.flags.begin() + 34, e.flags.end());
    line = padded(line, 255).substr(0, 46) + ff::format("(2i1,1x,3i1,1x,5i1,1x,7i1,1x,9i1)", mp);
  }
}

namespace {

// key.table holds the keys each atom's site allows: the rows of the atoms on
// special positions become the rows written into vq_site.mas (the keys of
// vqnefa's pseudo symmetry, in its own frame, may turn on terms that the
// site forbids).
void update_key_table(Model& m) {
  std::vector<std::string> table;
  if (!read_text_file("key.table", table)) return;
  const auto& fit = m.masvqfit();
  std::size_t i = 0;
  while (i < fit.size() && fit[i].find("KEY     XYZ --") == std::string::npos) ++i;
  std::map<std::string, std::string> site_rows;
  int k = 0;
  for (++i; i < fit.size() && fit[i].substr(0, 5) != "KAPPA" && k < m.na; ++i) {
    ++k;
    const std::string label = padded(m.atom(k), 8);
    if (m.atosp(k) != 0 && padded(fit[i], 8).substr(0, 8) == label) site_rows[label] = trimmed(fit[i]);
  }
  bool changed = false;
  for (std::string& l : table) {
    if (l.rfind("END KEY", 0) == 0) break;
    const auto row = site_rows.find(padded(l, 8).substr(0, 8));
    if (row == site_rows.end() || trimmed(l) == row->second) continue;
    l = row->second;
    changed = true;
  }
  if (!changed) return;
  const int lun = open_result("key.table");
  for (const std::string& l : table) write_line(lun, trimmed(l));
  pfile_result(lun);
}

}  // namespace

void wroutputfiles(Site& r) {
  Model& m = r.m;
  {
    const int lun = open_result("vq_site.inp");
    wrvqpar(m, lun);
    pfile_result(lun);
  }
  if (m.lpseudo) rdtable(m);
  const int lun = open_result("vq_site.mas");
  wrmasheaders(m, lun);
  updaterkeys(m);
  checksiteconstraints(m);

  auto& fit = m.masvqfit();
  const bool constraints = m.nconlis() + m.nanharm > 0;
  bool has_con = false;
  for (const std::string& l : fit) has_con = has_con || l.find("!CON") != std::string::npos;
  bool written = false;
  auto write_constraints = [&] {
    for (const std::string& c : m.constraint_list) write_line(lun, trimmed(c));
    if (m.nanharm > 0) write_line(lun, "!include anharmonic.con");
    written = true;
  };
  // The block an earlier run of this program put after "!CON" (its headers,
  // the lines under them and the include line) gives way to this run's.
  bool in_block = false;
  for (const std::string& l : fit) {
    if (trimmed(l).empty() || l.substr(0, 3) == "DUM") continue;
    const bool header = l.rfind("! Required constraint", 0) == 0;
    if (header || l.rfind("!include anharmonic.con", 0) == 0 || (in_block && l.rfind("CON ", 0) == 0)) {
      in_block = true;
      continue;
    }
    in_block = false;
    if (constraints && !written && l.find("!CON") != std::string::npos) {
      write_line(lun, trimmed(l));
      write_constraints();
    } else if (constraints && !written && !has_con && l.find("KEY") != std::string::npos &&
               l.find("XYZ") != std::string::npos) {
      // No "!CON" line to put them after: one goes ahead of the KEY table.
      write_line(lun, "!CON");
      write_constraints();
      write_line(lun, trimmed(l));
    } else if (l.find("END ATOM") != std::string::npos) {
      for (int j = 1; j <= m.nad; ++j) {
        write_apart(lun, "(a,3f12.6)", padded(m.dumn(j), 8), m.dxyz(j, 1), m.dxyz(j, 2), m.dxyz(j, 3));
      }
      write_line(lun, trimmed(l));
    } else {
      write_line(lun, trimmed(l));
    }
  }
  for (int k = 2; k <= 10; ++k) wrmodule(m, lun, k);
  pfile_result(lun);
  update_key_table(m);
}

}  // namespace vq::site
