// Atom definitions of the set-up engine.
#include "setup/engine/atomdef.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include "common/cellgrid.hpp"
#include "common/elements.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/geometry.hpp"
#include "common/obank.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/databank.hpp"
#include "setup/engine/neutron.hpp"
#include "setup/engine/vqseteng.hpp"

namespace vq::setup {

namespace {

bool is_letter(char c) { return std::isalpha((unsigned char)c) != 0; }

// The two-letter element symbol: first letter upper case, second lower case.
std::string sg_fit2(const std::string& el) {
  std::string f = el.substr(0, 2);
  f.resize(2, ' ');
  f[0] = char(std::toupper((unsigned char)f[0]));
  f[1] = char(std::tolower((unsigned char)f[1]));
  return f;
}

// Opens name on the first free channel of 15..50.  The side files carry
// what the programs after the engine report (the disordered sites, the
// absorption coefficient): one that cannot be written stops the set-up
// naming it, rather than leaving them to report nothing or 0 as if computed.
int open_side_file(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec))
    throw Error(" * * * FATAL: " + name + " is a directory: the set-up cannot write its " + name + " there");
  const int lun = getfu();
  if (lun == 0) throw Error(" * * * FATAL: no free channel to write " + name + " on");
  if (const int rc = vqopen(lun, name, "UNKNOWN", "FORMATTED", 0); rc != 0)
    throw Error(" * * * FATAL: cannot write " + name + ": " + std::error_code(rc, std::generic_category()).message());
  return lun;
}

// Atoms closer than this share one site (Angstrom), the suite's one rule.
constexpr double site_distance = vq::one_site_distance;

// Labels that an earlier atom has are changed (fixduplicates), each with a
// line of the warning that lists old and new.  false (message in ERROR)
// when a label cannot be changed.
bool rename_repeated(const SetupModel& s, std::vector<std::string>& labels, int& ierr) {
  std::vector<Renamed> renamed;
  try {
    renamed = fixduplicates(labels);
  } catch (const Error& e) {
    write_line(error_channel, e.what());
    ierr = 1;
    return false;
  }
  if (renamed.empty()) return true;
  write(warning_channel,
        "(' * * * WARNING: ',a,': ',i0,' atom(s) had the label of an earlier atom; each is renamed, so that',"
        "' every atom'/7x,'has a label of its own:')",
        s.atom_file.empty() ? std::string("the structure") : s.atom_file, int(renamed.size()));
  for (const Renamed& r : renamed) {
    // The label as the file has it: the one fixduplicates met may be the
    // reader's form of it (C as C(1)), which is the earlier atom's label.
    const std::string& read = s.atom.lab_read[std::size_t(r.atom)];
    write(warning_channel, "(7x,a,' -> ',a,'   (atom ',i0,' of the file)')", trimmed(read.empty() ? r.old : read),
          trimmed(labels[std::size_t(r.atom)]), r.atom);
  }
  return true;
}

// Atoms on one site: two atoms (or one and a symmetry image of the other)
// closer than site_distance.  Their occupancies (site occupation factor
// times the order of the site's symmetry) adding up to more than 1 are two
// atoms where one can be: the set-up stops.  So do those of three or more
// atoms of which every two are that close (0.5 + 0.5 + 0.4, each pair within
// 1); atoms joined only through others (the components of a 3- to 5-fold
// disorder) are not added up.  Up to 1 they are a split or mixed site, which
// a warning names.  false (message in ERROR) on a stop.  The pairs are found
// on a grid of cubes, for set-ups of very many atoms, where the common
// library compares every pair; the sites are the common library's.
bool shared_sites(const SetupModel& s, const std::vector<std::string>& labels, const std::vector<double>& sof,
                  int& ierr) {
  const int nat = s.npar.nat;
  if (nat < 1) return true;
  std::vector<SymOp> ops = s.symm.ops;
  if (ops.empty()) ops.push_back(SymOp::identity());
  const Metric& m = s.metric;
  auto cart = [&](const Vec3& f) { return mul(m.m, f); };
  // Every image of every atom, reduced into the cell, sorted into cubes.
  struct Image {
    int atom;
    Vec3 f;
  };
  std::vector<Image> images;
  images.reserve(std::size_t(nat) * ops.size());
  CellGrid grid(site_distance);
  for (int i = 1; i <= nat; ++i) {
    const Vec3& x = s.param.xyz[std::size_t(i)];
    for (const SymOp& op : ops) {
      Vec3 y = apply(op, x);
      for (double& c : y) c -= std::floor(c);
      images.push_back({i, y});
      grid.add(int(images.size()) - 1, cart(y));
    }
  }
  // The order of each atom's site symmetry, and the pairs on one site with
  // their distance.
  std::vector<int> order(std::size_t(nat) + 1, 0);
  std::map<std::pair<int, int>, double> pairs;
  for (int j = 1; j <= nat; ++j) {
    Vec3 x = s.param.xyz[std::size_t(j)];
    for (double& c : x) c -= std::floor(c);
    std::vector<int> self;  // the images of the atom on its own site, each counted once
    for (int t0 = -1; t0 <= 1; ++t0)
      for (int t1 = -1; t1 <= 1; ++t1)
        for (int t2 = -1; t2 <= 1; ++t2) {
          const Vec3 shifted = {x[0] + t0, x[1] + t1, x[2] + t2};
          const Vec3 c = cart(shifted);
          grid.for_each_around(c, [&](int n) {
            const Image& im = images[std::size_t(n)];
            const Vec3 d = cart(im.f);
            const double r = std::sqrt((d[0] - c[0]) * (d[0] - c[0]) + (d[1] - c[1]) * (d[1] - c[1]) +
                                       (d[2] - c[2]) * (d[2] - c[2]));
            if (r >= site_distance) return;
            if (im.atom == j) {
              // An image of the atom itself on its own site: a special position.
              if (r < 0.1 && std::find(self.begin(), self.end(), n) == self.end()) {
                self.push_back(n);
                ++order[std::size_t(j)];
              }
              return;
            }
            const auto key = std::minmax(im.atom, j);
            const auto it = pairs.find(key);
            if (it == pairs.end() || r < it->second) pairs[key] = r;
          });
        }
  }
  const std::string where = s.atom_file.empty() ? std::string("the structure") : s.atom_file;
  const auto occupancy = [&](int i) { return sof[std::size_t(i)] * std::max(order[std::size_t(i)], 1); };
  // One atom alone: its site occupation factor times the order of its site
  // symmetry is the occupancy of the site, at most 1.  A file that gives the
  // chemical occupancy (1 for a full atom on a special position, as a CIF
  // does) would put the atom into the model that many times over.
  std::vector<std::string> overfull;
  for (int i = 1; i <= nat; ++i) {
    if (occupancy(i) <= vq::site_occupancy_limit) continue;
    overfull.push_back(ff::format("(a,': ',f6.4,' on a site of symmetry order ',i0,' (at most ',f6.4,')')",
                                  trimmed(labels[std::size_t(i)]), sof[std::size_t(i)], order[std::size_t(i)],
                                  1.0 / order[std::size_t(i)]));
  }
  if (!overfull.empty()) {
    write(warning_channel,
          "(' * * * WARNING: ',a,': the occupancy of ',i0,' atom(s) exceeds what its site allows:')", where,
          int(overfull.size()));
    for (const std::string& l : overfull) write_line(warning_channel, "       " + l);
    write_line(warning_channel, "       the occupancies are taken as given; each is the site occupation factor, the "
                                "chemical occupancy");
    write_line(warning_channel, "       divided by the order of the site symmetry");
  }
  // The sites: sets of atoms of which every two are on one site (the
  // common rule of the suite), each judged as a whole.
  std::vector<vq::SitePair> site_pairs;
  std::vector<std::string> notes;
  for (const auto& [pair, r] : pairs) {
    const auto [i, j] = pair;
    site_pairs.push_back({std::size_t(i - 1), std::size_t(j - 1), r});
    const double oi = occupancy(i), oj = occupancy(j);
    if (oi + oj <= vq::site_occupancy_limit)
      notes.push_back(ff::format("(a,' and ',a,' are',f6.3,' Angstrom apart, occupancies',f7.3,' +',f6.3)",
                                 trimmed(labels[std::size_t(i)]), trimmed(labels[std::size_t(j)]), r, oi, oj));
  }
  std::vector<double> site_occupancy(std::size_t(nat), 0.0);
  for (int i = 1; i <= nat; ++i) site_occupancy[std::size_t(i - 1)] = occupancy(i);
  std::vector<std::string> stops;
  for (const vq::SharedSite& site : vq::shared_sites(std::size_t(nat), site_pairs, site_occupancy)) {
    if (!site.crowded()) continue;
    auto label = [&](std::size_t k) { return trimmed(labels[site.atoms[k] + 1]); };
    auto occ = [&](std::size_t k) { return occupancy(int(site.atoms[k]) + 1); };
    if (site.atoms.size() == 2) {
      stops.push_back(ff::format("(a,' and ',a,' are',f6.3,' Angstrom apart, occupancies',f7.3,' +',f6.3)", label(0),
                                 label(1), site.pairs[0].distance, occ(0), occ(1)));
      continue;
    }
    std::string names, figures;
    for (std::size_t k = 0; k < site.atoms.size(); ++k) {
      names += (k == 0 ? "" : k + 1 == site.atoms.size() ? " and " : ", ") + label(k);
      figures += (k == 0 ? "" : " +") + ff::format("(f6.3)", occ(k));
    }
    stops.push_back(names + " stand within" + ff::format("(f4.1)", site_distance) +
                    " Angstrom of one another, occupancies" + figures + " =" + ff::format("(f6.3)", site.occupancy));
  }
  if (!stops.empty()) {
    write_line(error_channel, " * * * FATAL: " + where + ": atoms on one site whose occupancies add up to more than 1"
                              " (two atoms where one can be):");
    for (const std::string& l : stops) write_line(error_channel, "       " + l);
    write_line(error_channel, "       give each atom its own position, or the occupancies of a split site");
    ierr = 1;
    return false;
  }
  if (!notes.empty()) {
    write(warning_channel, "(' * * * WARNING: ',a,': ',i0,' pair(s) of atoms share one site (a split or mixed site):')",
          where, int(notes.size()));
    for (const std::string& l : notes) write_line(warning_channel, "       " + l);
    write_line(warning_channel, "       their positions and displacements are refined apart unless CON lines tie them");
  }
  return true;
}

}  // namespace

LeadingElement leading_element(const std::string& label) {
  const std::string l = trimmed(label);
  const LabelElements e = label_elements(l);
  LeadingElement r;
  if (e.two > 0) {
    r.table = std::string(element_symbol(e.two));
  } else if (e.one > 0) {
    r.table = std::string(element_symbol(e.one));
  } else if (!l.empty() && (std::toupper((unsigned char)l[0]) == 'D' || std::toupper((unsigned char)l[0]) == 'T')) {
    r.head = std::string(1, char(std::toupper((unsigned char)l[0])));
    r.table = "H";
    return r;
  }
  r.head = r.table;
  return r;
}

std::string leading_element_label(const std::string& label, const std::string& head) {
  std::string rest;
  for (const char c : trimmed(label).substr(head.size())) {
    if (c != '(' && c != ')') rest += c;
  }
  return head + "(" + (rest.empty() ? std::string("1") : rest) + ")";
}


namespace {

// The databank's file name without its directory, for the messages (the
// VANTI reader gives the key back once its tables are read).
std::string bank_file_name(const SetupModel& s) {
  const std::string bankfile = bank_file(trimmed(s.ch3.bnkname));
  const std::size_t slash = bankfile.rfind('/');
  return slash == std::string::npos ? bankfile : bankfile.substr(slash + 1);
}

// "D" or "T" for an atom of element H labelled D(...) or T(...), else "".
std::string hydrogen_isotope(const std::string& label, const std::string& element) {
  if (element != "H") return {};
  const std::string head = label.substr(0, label.find('('));
  return head == "D" || head == "T" ? head : std::string();
}

// The atoms of table t, their labels joined (the first ten, and how many more).
std::string table_atoms(const SetupModel& s, int t) {
  std::string names;
  int n = 0;
  for (int i = 1; i <= s.npar.nat; ++i) {
    if (s.atom.itbl[std::size_t(i)] != t) continue;
    if (++n <= 10) names += (n == 1 ? "" : ", ") + trimmed(s.atom.lab[std::size_t(i)]);
  }
  if (n > 10) names += " and " + std::to_string(n - 10) + " more";
  return names;
}

// Neutron data: every table needs a scattering length (the databank's, or
// the isotope's); false (message in ERROR, ierr 1) naming the elements
// without one and their atoms.
bool neutron_lengths_known(const SetupModel& s, int& ierr) {
  std::vector<int> unknown;
  for (int t = 1; t <= s.npar.ntab; ++t) {
    if (s.factor.bn[std::size_t(t)] == 0.0 && !table_atoms(s, t).empty()) unknown.push_back(t);
  }
  if (unknown.empty()) return true;
  const std::string bankfile = bank_file_name(s);
  write_line(error_channel, " * * * FATAL: neutron data: no neutron scattering length is known for the element of "
                            "these atoms (the databank " + bankfile + " holds 0):");
  for (const int t : unknown)
    write_line(error_channel, "       element " + trimmed(s.ch.tabnam[std::size_t(t)]) + ": " + table_atoms(s, t));
  write_line(error_channel, "       a neutron refinement would not see them");
  ierr = 1;
  return false;
}

// The notes of the neutron lengths that are not the natural element's: a
// table of a hydrogen isotope, and an element whose length is that of one
// isotope.
void neutron_length_comments(const SetupModel& s) {
  for (int t = 1; t <= s.npar.ntab; ++t) {
    const std::string& iso = s.ch.isotope[std::size_t(t)];
    const NeutronData* d = find_neutron(iso.empty() ? trimmed(s.ch.tabnam[std::size_t(t)]) : iso);
    if (d == nullptr) continue;
    const double b = s.factor.bn[std::size_t(t)];
    if (!iso.empty()) {
      write(warning_channel, "(' * * * COMMENT: ',a,' scatter neutrons with table ',i0,' (H, the length of ',a,',',"
                             "f6.3,' fm)')",
            table_atoms(s, t), t, iso == "D" ? "deuterium" : "tritium", b);
    } else if (d->isotope > 0) {
      write(warning_channel, "(' * * * COMMENT: the neutron length of ',a,',',f7.3,' fm, is that of ',i0,a,"
                             "' (Sears 1992)'/7x,'the NSCTL of its SCAT row needs changing for another isotope')",
            std::string(d->symbol), b, d->isotope, std::string(d->symbol));
    }
  }
}

// The notes of a neutron set-up: the kind of data and the model, the
// elements whose absorption makes a refinement impossible, the lengths that
// are not the natural element's.
void neutron_notes(SetupModel& s) {
  s.reff.radtype = s.reff.ltof == 1 ? "TOF" : "Monochromatic";
  write(warning_channel,
        "(' * * * COMMENT: ',a,                                       ' neutron data indicated in input files'/7x,   "
        "                   'Using neutron scattering model  *MODEL -4 2 0 0')",
        s.reff.radtype);
  for (int t = 1; t <= s.npar.ntab; ++t) {
    const std::string el = trimmed(s.ch.tabnam[std::size_t(t)]);
    for (const char* absorber : {"B", "Cd", "In", "Sm", "Eu", "Gd", "Dy"}) {
      if (el == absorber) {
        write(warning_channel,
              "(' * * * WARNING: Element ',a,                               ' has an imaginary component of "
              "scattering length'/               7x,'Refinement of neutron data in VQ is not possible !!')",
              sg_fit2(el));
      }
    }
  }
  neutron_length_comments(s);
}

// The scattering data the structure file gave that the set-up replaces by
// its tables (SHELX's DISP lines and SFAC lines of the explicit form, a
// CIF's dispersion terms and neutron lengths of its atom types), each
// named with what is taken instead: a measured f' near an absorption edge
// would be lost without a word.  A DISP line whose f' and f'' agree with
// those taken to 0.001 electrons (or a neutron length to 0.001 fm) loses
// nothing.  Elements no atom has get no table and no note.
void warn_given_scattering(const SetupModel& s) {
  constexpr double agree = 0.001;
  const bool neutron = s.reff.lneutron == 1;
  for (const GivenScattering& g : s.given_scattering) {
    std::string el = g.element;
    el.erase(0, el.find_first_not_of('$'));  // SHELXL's "$Cu" names the element too
    for (std::size_t c = 0; c < el.size(); ++c)
      el[c] = char(c == 0 ? std::toupper((unsigned char)el[c]) : std::tolower((unsigned char)el[c]));
    int t = 0;
    for (int k = 1; k <= s.npar.ntab && t == 0; ++k)
      if (trimmed(s.ch.tabnam[std::size_t(k)]) == el && s.ch.isotope[std::size_t(k)].empty()) t = k;
    if (t == 0) continue;
    const std::size_t k = std::size_t(t);
    const double fp = s.factor.fp[k], fpp = s.factor.fpp[k];
    auto num = [](const char* fmt, double x) {
      const std::string t = ff::format(fmt, x);
      return t.substr(t.find_first_not_of(' '));
    };
    const std::string of = " of " + el + " at " + num("(f10.5)", s.cnst.wave) + " A";
    const std::string dispersion = "f' " + num("(f10.4)", fp) + " and f'' " + num("(f10.4)", fpp) + of;
    std::string taken;
    if (neutron) {
      if (!g.length || std::fabs(g.b - s.factor.bn[k]) <= agree) continue;
      taken = "the set-up takes the neutron scattering length " + num("(f10.3)", s.factor.bn[k]) + " fm of " + el +
              " (Sears 1992; the line gives " + num("(f10.3)", g.b) + " fm)";
    } else if (g.factor) {
      taken = "the set-up takes the databank's scattering factor, with " + dispersion;
    } else {
      const bool fp_agrees = !g.fp_given || std::fabs(g.fp - fp) <= agree;
      const bool fpp_agrees = !g.fpp_given || std::fabs(g.fpp - fpp) <= agree;
      if (!g.dispersion || (fp_agrees && fpp_agrees)) continue;
      const std::string given = g.fp_given && g.fpp_given ? num("(f10.4)", g.fp) + " and " + num("(f10.4)", g.fpp)
                                : g.fp_given              ? "f' " + num("(f10.4)", g.fp)
                                                          : "f'' " + num("(f10.4)", g.fpp);
      taken = "the set-up takes " + dispersion + " (the line gives " + given + ")";
    }
    std::string text = g.text;
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    for (const std::string& l : {" * * * WARNING: " + g.where + ": " + text + " is not carried over:", "       " + taken}) {
      write_line(warning_channel, l);
      write_line(s.inout.lunout, l);
    }
  }
}

// muabs.dat: the absorption coefficient mu[t] of every table.  Time-of-flight
// data have none (their absorption differs from reflection to reflection):
// the file says so in a comment line and holds no coefficient.
void write_absorption(const SetupModel& s, const std::vector<double>& mu) {
  const int lun = open_side_file("muabs.dat");
  if (s.reff.lneutron == 1 && s.reff.ltof == 1) {
    write(warning_channel, "(a/7x,a)",
          " * * * COMMENT: time-of-flight neutron data: the absorption differs with the wavelength of each reflection,",
          "no linear absorption coefficient is given");
    write_line(lun, "! time-of-flight data: the absorption differs with the wavelength of each reflection");
  } else {
    for (int t = 1; t <= s.npar.ntab; ++t) {
      write(lun, "(a,2x,f20.12)", sg_fit2(trimmed(s.ch.tabnam[std::size_t(t)])), mu[std::size_t(t)]);
    }
  }
  units().close(lun, true);
}

// A neutron set-up of the complete model a VANTI file gave: its tables as the
// file has them, completed as the atom definitions complete those they make
// (D and T with their own lengths, no f', f'', the absorption coefficient).
// A table that holds atoms of more than one of H, D and T cannot scatter
// with their lengths.  false (message in ERROR, ierr 1) on a stop.
bool vanti_neutron(SetupModel& s, int& ierr) {
  const AtomRecord& a = s.atom;
  for (int t = 1; t <= s.npar.ntab; ++t) {
    std::set<std::string> kinds;  // "" (the element itself), "D", "T"
    for (int i = 1; i <= s.npar.nat; ++i)
      if (a.itbl[std::size_t(i)] == t)
        kinds.insert(hydrogen_isotope(a.lab[std::size_t(i)], trimmed(s.ch.tabnam[std::size_t(t)])));
    if (kinds.size() > 1) {
      const std::string where = s.atom_file.empty() ? std::string("the structure") : s.atom_file;
      write_line(error_channel, " * * * FATAL: " + where + ": neutron data: scattering table " + std::to_string(t) +
                                    " holds atoms of more than one of H, D and T (" + table_atoms(s, t) + "),");
      write_line(error_channel, "       which scatter neutrons with lengths of their own: give the D and T atoms "
                                "tables of their own");
      ierr = 1;
      return false;
    }
    s.ch.isotope[std::size_t(t)] = kinds.empty() ? std::string() : *kinds.begin();
  }
  std::vector<double> mu(std::size_t(s.npar.ntab) + 1, 0.0);
  for (int t = 1; t <= s.npar.ntab; ++t) neutron_terms(s, t, mu[std::size_t(t)]);
  if (!neutron_lengths_known(s, ierr)) return false;
  neutron_notes(s);
  write_absorption(s, mu);
  return true;
}

}  // namespace

void missing_elements(const SetupModel& s, const std::vector<std::pair<std::string, std::vector<std::string>>>& missing) {
  const std::string bankfile = bank_file_name(s);
  const std::string where = s.atom_file.empty() ? std::string("the structure") : s.atom_file;
  write_line(error_channel, " * * * FATAL: " + where + ": the databank " + bankfile +
                                " holds no scattering table for the element of these atoms:");
  for (const auto& [element, atoms] : missing) {
    std::string names;
    for (std::size_t k = 0; k < atoms.size() && k < 10; ++k) names += (k == 0 ? "" : ", ") + atoms[k];
    if (atoms.size() > 10) names += " and " + std::to_string(atoms.size() - 10) + " more";
    write_line(error_channel, "       element " + element + ": " + names);
  }
  write_line(error_channel, "       give each atom its element (the type symbol, or a label that begins with the "
                            "element), or choose a databank that holds it");
}

void convnam(std::string& label, int& n) {
  std::string lab = label.substr(0, 8);
  lab.resize(8, ' ');
  const int len = lennbl(lab);  // the first word
  if (len < 2) {
    n = len;
    return;
  }
  lab[0] = char(std::toupper((unsigned char)lab[0]));
  int el = 1;
  if (is_letter(lab[1])) {
    lab[1] = char(std::tolower((unsigned char)lab[1]));
    el = 2;
  }
  for (int p = 1; p <= 3; ++p) {  // an ion: the element part runs to its sign
    if (lab[std::size_t(p)] == '+' || lab[std::size_t(p)] == '-') {
      el = p + 1;
      break;
    }
  }
  n = el;
  if (el >= len) {
    label = trimmed(lab);
    return;
  }
  if (lab[std::size_t(el)] == '(') {
    const std::string word = lab.substr(0, std::size_t(len));
    if (word.find(')') == std::string::npos && len < 8) lab[std::size_t(len)] = ')';
    label = trimmed(lab);
    return;
  }
  std::string out = lab.substr(0, std::size_t(el)) + "(" + lab.substr(std::size_t(el), std::size_t(len - el));
  if (out.size() < 8) out += ")";
  label = out.substr(0, 8);
}

std::vector<Renamed> fixduplicates(std::vector<std::string>& labels) {
  const int nat = int(labels.size()) - 1;
  std::vector<Renamed> renamed;
  const std::unordered_set<std::string> given(labels.begin() + (nat >= 0 ? 1 : 0), labels.end());
  std::unordered_set<std::string> taken;  // the labels of the atoms before, as they now stand
  std::unordered_set<std::string> made;   // the labels given anew
  for (int i = 1; i <= nat; ++i) {
    const std::string old = labels[std::size_t(i)];
    if (taken.insert(old).second) continue;
    // The label up to its "(", or the whole label (an element alone) and "(".
    const std::size_t paren = old.find('(');
    const std::string head = paren == std::string::npos ? trimmed(old) + "(" : old.substr(0, paren + 1);
    std::string name;
    for (int k = 1; k <= 9999 && name.empty(); ++k) {
      const std::string candidate = head + std::to_string(k) + ")";
      if (candidate.size() > 8) break;
      if (!given.count(candidate) && !made.count(candidate)) name = candidate;
    }
    if (name.empty())
      throw Error(" * * * FATAL: the atom label " + trimmed(old) + " is given to more than one atom, and no label " +
                  head + "k) of at most 8 characters is free for atom " + std::to_string(i) + ": rename the atoms");
    labels[std::size_t(i)] = name;
    made.insert(name);
    taken.insert(name);
    renamed.push_back({i, old});
  }
  return renamed;
}

void select(std::vector<double>& d, int n, int& i1, int& i2) {
  i1 = 0;
  i2 = 0;
  if (n <= 1) return;
  auto smallest = [&]() {
    int best = 0;
    for (int j = 1; j <= n; ++j) {
      const double v = d[std::size_t(j)];
      if (v > 0.0 && v < 10.0 && (best == 0 || v < d[std::size_t(best)])) best = j;
    }
    return best;
  };
  i1 = smallest();
  if (i1 > 0) d[std::size_t(i1)] = 100.0;
  i2 = smallest();
}

void convert(SetupModel& s) {
  const double pi = s.cnst.pi;
  const Metric& m = s.metric;
  for (int i = 1; i <= s.npar.nat; ++i) {
    auto& u = s.param.uij[std::size_t(i)];
    const bool iso = s.atom.itp[std::size_t(i)] == 1;
    if (s.npar.idptyp == 1) {
      if (iso) {
        u[0] /= 8.0 * pi * pi;
      } else {
        for (double& v : u) v /= 8.0 * pi * pi;
      }
    } else if (s.npar.idptyp == 2) {
      if (iso) {
        u[0] /= 2.0 * pi * pi;
      } else {
        const Vec3& r = m.rabc;
        u[0] /= 2.0 * pi * pi * r[0] * r[0];
        u[1] /= 2.0 * pi * pi * r[1] * r[1];
        u[2] /= 2.0 * pi * pi * r[2] * r[2];
        u[3] = u[3] / (4.0 * pi * pi * r[0] * r[1]) * 2.0;
        u[4] = u[4] / (4.0 * pi * pi * r[0] * r[2]) * 2.0;
        u[5] = u[5] / (4.0 * pi * pi * r[1] * r[2]) * 2.0;
      }
    }
  }
}

// The elements of the atoms whose label's element part the databank does
// not list (an ion such as O2- or Fe3+ of a bank without ions, a site
// suffix as in O-H1 or OW1, the isotope D): the element the label starts
// with, whose table the atom takes and by which it is labelled, the rest of
// its label kept.  false (message in ERROR) where an element that only the
// label tells is none of the CIF's formula.
bool elements_from_labels(const SetupModel& s, const std::set<std::string>& listed, std::vector<std::string>& datom,
                          std::vector<std::string>& element, int& ierr) {
  const AtomRecord& a = s.atom;
  const std::size_t n1 = std::size_t(s.npar.nat) + 1;
  const std::string where = s.atom_file.empty() ? std::string("the structure") : s.atom_file;
  std::vector<std::string> taken;  // what the comment says of each such atom
  for (std::size_t i = 1; i < n1; ++i) {
    if (listed.count(element[i])) continue;
    const LeadingElement le = leading_element(a.lab[i]);
    if (le.table.empty() || le.table == element[i]) continue;
    // The rest as the file gives it (OW1: O(W1)), where the file's label
    // begins with those letters.
    const std::string& read = s.atom.lab_read[i];
    const bool as_read = !read.empty() && upper_case(trimmed(read)).rfind(upper_case(le.head), 0) == 0;
    const std::string label =
        le.head == element[i] ? datom[i] : leading_element_label(as_read ? read : a.lab[i], le.head);
    taken.push_back(trimmed(s.atom.lab_read[i].empty() ? a.lab[i] : s.atom.lab_read[i]) + " is " + label +
                    (le.table == le.head ? std::string(", element ") + le.table : ", scattering as " + le.table));
    datom[i] = label;
    element[i] = le.table;
  }
  if (!taken.empty()) {
    write(warning_channel,
          "(' * * * COMMENT: ',a,': ',i0,' atom(s) take the element their label starts with (the label or type ',"
          "'symbol'/7x,'names no element of the databank as it stands):')",
          where, int(taken.size()));
    constexpr std::size_t shown = 20;
    for (std::size_t k = 0; k < taken.size() && k < shown; ++k) write_line(warning_channel, "       " + taken[k]);
    if (taken.size() > shown)
      write(warning_channel, "(7x,'and ',i0,' more')", int(taken.size() - shown));
  }
  // An element that only the label tells must be one of the chemical
  // formula's: a label such as Wat1 (water) begins with W, which no
  // structure of H and O has.
  std::set<std::string> formula;
  for (std::size_t k = 0; k < s.formula.size(); ++k) {
    if (!std::isupper((unsigned char)s.formula[k])) continue;
    std::string e(1, s.formula[k]);
    if (k + 1 < s.formula.size() && std::islower((unsigned char)s.formula[k + 1])) e += s.formula[k + 1];
    formula.insert(e);
  }
  if (!formula.empty()) {
    std::vector<std::string> strangers;
    for (std::size_t i = 1; i < n1; ++i) {
      if (!s.element_from_label[i]) continue;
      const std::string head = datom[i].substr(0, datom[i].find('('));
      const bool isotope = element[i] == "H" && (formula.count("D") || formula.count("T"));
      if (formula.count(element[i]) || formula.count(head) || isotope) continue;
      strangers.push_back(trimmed(s.atom.lab_read[i].empty() ? a.lab[i] : s.atom.lab_read[i]) + ": " + element[i]);
    }
    if (!strangers.empty()) {
      write_line(error_channel, " * * * FATAL: " + where + ": the element an atom's label begins with is none of the "
                                    "chemical formula's (_chemical_formula_sum '" + trimmed(s.formula) + "'):");
      for (std::size_t k = 0; k < strangers.size() && k < 10; ++k) write_line(error_channel, "       " + strangers[k]);
      if (strangers.size() > 10)
        write(error_channel, "(7x,'and ',i0,' more')", int(strangers.size() - 10));
      write_line(error_channel, "       give the atoms their type symbols (_atom_site_type_symbol), or labels that "
                                "begin with their elements");
      ierr = 1;
      return false;
    }
  }
  return true;
}

void def(SetupModel& s, int icifmod, int& ierr) {
  ierr = 0;
  if (s.npar.vflag == 99.0) {
    // A complete model: its labels and sites are judged all the same.
    std::vector<std::string> labels(s.atom.lab.begin(), s.atom.lab.begin() + s.npar.nat + 1);
    std::vector<double> sof(s.atom.sof.begin(), s.atom.sof.begin() + s.npar.nat + 1);
    if (!rename_repeated(s, labels, ierr) || !shared_sites(s, labels, sof, ierr)) return;
    for (int i = 1; i <= s.npar.nat; ++i) s.atom.lab[std::size_t(i)] = labels[std::size_t(i)];
    if (s.reff.lneutron == 1) vanti_neutron(s, ierr);
    return;
  }
  const int nat = s.npar.nat;
  const std::size_t n1 = std::size_t(nat) + 1;
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;

  // 2. Copies of the atoms as read.
  s.npar.lmx = 4 * icifmod;
  std::vector<Vec3> exyz(n1);
  std::vector<std::array<double, 6>> eu(n1);
  for (std::size_t i = 1; i < n1; ++i) {
    exyz[i] = p.xyz[i];
    eu[i] = p.uij[i];
  }

  // 3-4. Labels into element(rest), the element part kept for the tables.
  std::vector<std::string> datom(n1), element(n1);
  std::vector<double> dsof(n1), docc0(n1);
  for (std::size_t i = 1; i < n1; ++i) {
    a.ichcon[i] = 0;
    if (a.sof[i] == 0.0) a.sof[i] = 1.0;
    dsof[i] = a.sof[i];
    std::string lab = a.lab[i];
    if (lab.size() >= 2) lab[1] = char(std::tolower((unsigned char)lab[1]));
    int n = 0;
    convnam(lab, n);
    datom[i] = lab;
    element[i] = lab.substr(0, std::size_t(std::max(n, 0)));
    docc0[i] = s.occ[i];
  }

  // 5. The element names of the databank.
  std::vector<std::string> itype;
  bank(s, itype, ierr);
  if (ierr != 0) return;
  std::set<std::string> listed;
  for (const std::string& t : itype) listed.insert(trimmed(t));

  if (!elements_from_labels(s, listed, datom, element, ierr)) return;
  const std::string where = s.atom_file.empty() ? std::string("the structure") : s.atom_file;
  for (std::size_t i = 1; i < n1; ++i) {
    // A label whose form would be cut could become another atom's.
    const std::string& lab = datom[i];
    if (lab.size() > 8 || (lab.size() == 8 && lab.find('(') != std::string::npos && lab.back() != ')')) {
      write_line(error_channel, " * * * FATAL: " + where + ": the atom label " + trimmed(a.lab[i]) +
                                    " does not fit the 8 characters of a label in the form element(rest): "
                                    "rename the atom");
      ierr = 1;
      return;
    }
  }
  // Repeated labels only now compare as the files will show them (C9 and
  // C(9) are one label).
  if (!rename_repeated(s, datom, ierr)) return;
  if (!shared_sites(s, datom, dsof, ierr)) return;
  CifModel cif;  // the CIF multipole data of the atoms as read
  std::vector<std::array<double, 26>> dpa(n1);
  std::vector<std::array<int, 7>> dcodes(n1);  // icor1 icor2 nax nay1 nay2 lmax ax1_reversed
  if (icifmod == 1) {
    cif = s.cifin;
    for (std::size_t i = 1; i < n1; ++i) {
      dpa[i] = p.pop[i];
      dcodes[i] = {a.icor1[i], a.icor2[i], a.nax[i], a.nay1[i], a.nay2[i], a.lmax[i], a.ax1_reversed[i]};
    }
  }
  // The radial functions an atom's table gives: the Slater functions of
  // the CIF model (powers and exponents of l = 0..4), or none (the
  // databank's defaults).  Atoms of one element with different ones need
  // tables of their own.
  auto radial_set = [&](std::size_t i) {
    std::array<double, 10> set{};
    set.fill(-1.0);
    if (icifmod == 1 && cif.cifn[i][0] >= 0.0) {
      for (std::size_t l = 0; l < 5; ++l) {
        set[2 * l] = cif.cifn[i][l];
        set[2 * l + 1] = cif.zetacif[i][l];
      }
    }
    return set;
  };

  // 6. One table per databank name that an atom has, from the last name to the
  // first, and within a name per radial set of a CIF model; for neutron
  // data the hydrogen isotopes D and T take tables of H of their own, as
  // they scatter neutrons with lengths of their own.
  std::vector<int> order(n1, 0), table(n1, 0);
  std::vector<std::string> isotope(n1);
  if (s.reff.lneutron == 1) {
    for (std::size_t i = 1; i < n1; ++i) isotope[i] = hydrogen_isotope(datom[i], element[i]);
  }
  int norder = 0;
  int ntab = 0;
  for (auto it = itype.rbegin(); it != itype.rend(); ++it) {
    const std::string name = trimmed(*it);
    for (const char* iso : {"", "D", "T"}) {
      // One table per radial set among the element's atoms, in the order
      // of their first atoms.
      for (std::size_t first = 1; first < n1; ++first) {
        if (table[first] != 0 || element[first] != name || isotope[first] != iso) continue;
        if (ntab == max_tables) {
          write(error_channel,
                "(' * * * FATAL: the structure has more than ',i0,' scattering tables'/7x,'(table ',a,')')",
                max_tables, name);
          ierr = 1;
          return;
        }
        const auto set = radial_set(first);
        for (std::size_t i = first; i < n1; ++i) {
          if (table[i] == 0 && element[i] == name && isotope[i] == iso && radial_set(i) == set) {
            order[i] = ++norder;
            table[i] = ntab + 1;
          }
        }
        s.ch.tabnam[std::size_t(++ntab)] = *it;
        s.ch.isotope[std::size_t(ntab)] = iso;
      }
    }
  }
  s.npar.ntab = ntab;

  // 7. Elements that the databank does not list.
  s.npar.nunk = 0;
  for (std::size_t i = 1; i < n1; ++i) {
    if (table[i] != 0) continue;
    order[i] = ++norder;
    int pos = 0;
    for (int k = 1; k <= s.npar.nunk; ++k) {
      if (trimmed(s.ch.unknam[std::size_t(k)]) == element[i]) pos = k;
    }
    if (pos == 0) {
      if (s.npar.nunk == max_tables) {
        write(error_channel,
              "(' * * * FATAL: more than ',i0,' elements are missing from the databank'/7x,'(element ',a,')')",
              max_tables, element[i]);
        ierr = 1;
        return;
      }
      pos = ++s.npar.nunk;
      s.ch.unknam[std::size_t(pos)] = element[i];
    }
    table[i] = ntab + pos;
  }

  // 8. The atoms at their new places.
  std::vector<int> newpos(n1, 0);
  std::vector<double> occnew(n1, 1.0);
  for (std::size_t i = 1; i < n1; ++i) {
    const std::size_t k = std::size_t(s.isortat == 1 ? order[i] : int(i));
    newpos[i] = int(k);
    a.lab[k] = datom[i];
    a.sof[k] = dsof[i];
    a.ikap[k] = table[i];
    p.xyz[k] = exyz[i];
    p.uij[k] = eu[i];
    occnew[k] = docc0[i];
    if (icifmod == 1) {
      s.cifin.rkappa[k] = cif.rkappa[i];
      s.cifin.zetacif[k] = cif.zetacif[i];
      s.cifin.cifn[k] = cif.cifn[i];
      p.pop[k] = dpa[i];
      a.icor1[k] = dcodes[i][0];
      a.icor2[k] = dcodes[i][1];
      a.nax[k] = dcodes[i][2];
      a.nay1[k] = dcodes[i][3];
      a.nay2[k] = dcodes[i][4];
      a.lmax[k] = dcodes[i][5];
      a.ax1_reversed[k] = char(dcodes[i][6]);
    }
  }
  for (std::size_t k = 1; k < n1; ++k) s.occ[k] = occnew[k];

  // 9. disord.dat: the atoms with a partial occupancy.
  {
    const int lun = open_side_file("disord.dat");
    write_line(lun, "found in VQSET");
    bool any = false;
    for (std::size_t k = 1; k < n1; ++k) {
      if (std::fabs(s.occ[k] - 1.0) > 0.001) {
        write(lun, "(a)", upper_case(a.lab[k]));
        any = true;
      }
    }
    units().close(lun, any);
  }

  // 10. Tables, site codes and the axis atoms in the new numbering.
  for (std::size_t k = 1; k < n1; ++k) {
    a.itbl[k] = a.ikap[k];
    a.isite[k] = 81;
    for (int* v : {&a.nax[k], &a.nay1[k], &a.nay2[k]}) {
      if (*v >= 1 && *v <= nat) *v = newpos[std::size_t(*v)];
    }
  }

  // 11. Kappa sets of a CIF model: atoms of one table with equal kappa
  // values share a set (a set belongs to one table: the refinement refuses
  // one set for atoms of different tables).
  if (icifmod == 1 && nat >= 1) {
    int nkap = 0;
    for (std::size_t k = 1; k < n1; ++k) {
      int set = 0;
      for (std::size_t j = 1; j < k && set == 0; ++j) {
        if (a.itbl[j] == a.itbl[k] && s.cifin.rkappa[j] == s.cifin.rkappa[k]) set = a.ikap[j];
      }
      if (set == 0) {
        if (nkap == max_kappa) {
          write(error_channel, "(' * * * FATAL: the CIF model has more than ',i0,' kappa sets')", max_kappa);
          ierr = 1;
          return;
        }
        set = ++nkap;
        a.kaptb[std::size_t(set)] = a.itbl[k];
        p.kappa[std::size_t(set)] = s.cifin.rkappa[k];
      }
      a.ikap[k] = set;
    }
    s.npar.nkap = nkap;
  }

  // 12. The databank entries of the tables.
  std::vector<double> mu(std::size_t(ntab) + 1, 0.0);
  int lcu = 0;
  for (int t = 1; t <= ntab; ++t) {
    int nfound = 0;
    rdwbn(s, t, nfound, lcu, mu[std::size_t(t)], ierr);
    if (ierr != 0) return;
  }

  // An element that the databank does not list has no scattering table:
  // the refinement could not start from such a model, so there is no
  // set-up.
  if (s.npar.nunk > 0) {
    std::vector<std::pair<std::string, std::vector<std::string>>> missing;
    for (int k = 1; k <= s.npar.nunk; ++k) {
      missing.push_back({trimmed(s.ch.unknam[std::size_t(k)]), {}});
      for (std::size_t i = 1; i < n1; ++i)
        if (a.itbl[i] == ntab + k) missing.back().second.push_back(trimmed(a.lab[i]));
    }
    missing_elements(s, missing);
    ierr = 1;
    return;
  }

  // A neutron set-up of an element without a scattering length would leave
  // its atoms out of the model without a word.
  if (s.reff.lneutron == 1 && !neutron_lengths_known(s, ierr)) return;
  warn_given_scattering(s);

  // 13. One kappa set per table.
  if (icifmod == 0) {
    s.npar.nkap = ntab + s.npar.nunk;
    for (int k = 1; k <= s.npar.nkap; ++k) {
      a.kaptb[std::size_t(k)] = k;
      p.kappa[std::size_t(k)].fill(1.0);
    }
  }

  // 14. Neutron data.
  if (s.reff.lneutron == 1) neutron_notes(s);

  // 15. Local axes, displacement types, valence populations.
  for (std::size_t i = 1; i < n1; ++i) {
    // (An atom of a CIF model without multipoles may come without axes:
    // it gets the first guess as well.)
    if (icifmod == 0 || a.nax[i] == 0) {
      std::vector<double> d(n1, 0.0);
      Vec3 ci{};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) ci[std::size_t(r)] += s.metric.m[std::size_t(r)][std::size_t(c)] * p.xyz[i][std::size_t(c)];
      }
      for (std::size_t j = 1; j < n1; ++j) {
        if (j == i) continue;
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
          double cj = 0.0;
          for (int c = 0; c < 3; ++c) cj += s.metric.m[std::size_t(r)][std::size_t(c)] * p.xyz[j][std::size_t(c)];
          d2 += (cj - ci[std::size_t(r)]) * (cj - ci[std::size_t(r)]);
        }
        d[j] = std::sqrt(d2);
      }
      int i1 = 0, i2 = 0;
      select(d, nat, i1, i2);
      a.nax[i] = i1;
      a.nay1[i] = int(i);
      a.nay2[i] = i2;
      a.icor1[i] = 3;
      a.icor2[i] = 2;
    }
    const auto& u = p.uij[i];
    a.itp[i] = (u[1] != 0.0 || u[2] != 0.0 || u[3] != 0.0 || u[4] != 0.0 || u[5] != 0.0) ? 2 : 1;
    if (icifmod == 0) {
      const int t = a.itbl[i];
      const int nval = (t >= 1 && t <= ntab) ? s.wavef.nval[std::size_t(t)] : 0;
      p.pop[i][0] = double(nval) * a.sof[i];
      a.lmax[i] = 0;
    }
  }

  // 16. muabs.dat: the absorption coefficient of every table.
  write_absorption(s, mu);
}

}  // namespace vq::setup
