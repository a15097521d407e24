// The plot instructions of the VQBAS section.
#include "topology/plot_lines.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "topology/crystal.hpp"
#include "topology/grid3d.hpp"
#include "topology/mapout.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/plane_map.hpp"
#include "topology/section.hpp"
#include "topology/vqbas.hpp"
#include "topology/viz3d.hpp"

namespace vq::topology {

namespace {

// The limit is tested twice, as a range of NEXTR in pl2d and again in extra_points, whose message
// spells out the 40; change them together.
constexpr int kMaxExtra = 40;
// The trajectories from each atom of a map: the listing shows the count in
// four columns.
constexpr int kMaxPaths = 9999;
const char* const kTag = "MAINTOP";

// These accessors count from 1 and look at the one shared parsed line. Each next_line call
// replaces its contents, so whatever is still needed from a line must be copied before the next is
// read.
const ParsedLine& line() { return vq::common().ff; }
bool starred(int word) { return line().star[std::size_t(word - 1)] != 0; }
const std::string& word(int k) { return line().word[std::size_t(k - 1)]; }
double num(int k) { return line().num[std::size_t(k - 1)]; }
// Halves round away from zero, so 2.5 gives 3.
int rounded(int k) { return int(std::lround(num(k))); }

// The next line of the section, which must exist; numbers that are not
// finite stop the run as well.
void next_line(SectionReader& in, const char* on_end) {
  if (!in.next()) erra(0, kTag, on_end);
  try {
    vq::refuse_nonfinite(line(), "VQBAS section of vq.mas");
  } catch (const vq::Error& e) {
    erra(0, kTag, e.what());
  }
}

// The texts between successive pairs of quotes of a line; empty when the
// line does not hold exactly 2 n quotes.
std::vector<std::string> quoted(const std::string& text, std::size_t n) {
  // Quote positions pair up in order: for 'a.grd' 'Title' with n = 2 they are 0, 6, 8 and 14, and
  // the texts are the 5 characters from 1 and the 5 from 9. An apostrophe inside a title changes
  // the count and the line is refused.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\'') at.push_back(i);
  if (at.size() != 2 * n) return {};
  std::vector<std::string> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(text.substr(at[2 * k] + 1, at[2 * k + 1] - at[2 * k] - 1));
  return out;
}

// A name cut or padded to its field.
std::string field(const std::string& s, std::size_t width) { return padded(s.substr(0, std::min(s.size(), width)), int(width)); }

// Reads six lines in fixed order: points A, B and C, the ranges, the origin line, and the line
// with scale and quoted names. Nothing is drawn here; the request stays in v.plots.pl2d for the
// map lines that follow.
void pl2d_general(Vqbas& v, SectionReader& in) {
  Pl2dRequest& q = v.plots.pl2d;
  const char* on_end = "ERROR READING 'PL2D GENERAL'";
  for (int k = 0; k < 3; ++k) {
    next_line(in, on_end);
    if (word(1) == "ATOM") {
      section_numbers(1, "THE CELL ATOM AND ITS LATTICE TRANSLATION");
      // The range is tested on the unrounded number, before the conversion to int: 0.5 up to just
      // below kLim016 + 0.5 rounds to 1..kLim016. The negated form also refuses a NaN.
      if (!(num(1) >= 0.5 && num(1) < Crystal::kLim016 + 0.5))
        erra(0, kTag, std::string("ATOM SPECIFYING POINT-") + char('A' + k) + " DOES NOT EXIST");
      q.ipoint[std::size_t(k)] = rounded(1);
      // The listing shows each translation in two columns.
      for (int a = 0; a < 3; ++a) q.icell[std::size_t(k)][std::size_t(a)] = section_count(2 + a, -9, 99, "T" + std::to_string(a + 1));
    } else if (word(1) == "POINT") {
      section_numbers(3, "X Y Z");
      // Zero marks a point given by coordinates, since atom numbers start at 1.
      q.ipoint[std::size_t(k)] = 0;
      const Vec3 p{num(1), num(2), num(3)};
      // Fractional input goes through the cell transformation alone; other input is divided by
      // kBohr.
      q.xyzp[std::size_t(k)] = word(2) == "FRA" ? tocar(v.crystal, p) : Vec3{p[0] / kBohr, p[1] / kBohr, p[2] / kBohr};
    } else {
      section_fault(std::string("POINT ") + char('A' + k) + " OF `PL2D GENERAL` NEEDS AN ATOM OR A POINT LINE");
    }
  }
  next_line(in, on_end);
  section_numbers(6, "XMIN XMAX XSTEP YMIN YMAX YSTEP");
  // The ranges are kept as typed, while the origin below is divided by kBohr.
  q.xrange = {num(1), num(2), num(3)};
  q.yrange = {num(4), num(5), num(6)};
  next_line(in, on_end);
  q.ishift = section_count(1, 1, 5, "ISHIFT");
  q.porigin = {num(2) / kBohr, num(3) / kBohr, num(4) / kBohr};
  q.fracab = num(5);
  next_line(in, on_end);
  // Any other word leaves the paper size as it was.
  if (word(3) == "A3") q.ipsize = 1;
  if (word(3) == "A4") q.ipsize = 2;
  q.scale = section_above(1, 0.0, "SCALE");
  // The names are cut from the raw line, so blanks between the quotes survive.
  const std::vector<std::string> texts = quoted(raw_line(v), 2);
  if (texts.empty()) erra(0, kTag, "ERROR READING PL2D FILENAME/TITLE");
  q.plotfile = field(texts[0], 24);
  q.plottitle = field(texts[1], 80);
  // Set last, once all six lines have been accepted; pl2d refuses map lines until then.
  v.plots.pl2d_general = true;
}

// The extra start points of the trajectories, one line each.
void extra_points(Vqbas& v, SectionReader& in, double count) {
  Pl2dRequest& q = v.plots.pl2d;
  // The count is compared while still a double, and the reported value is capped at 2e9 so that it
  // fits an int.
  if (count > kMaxExtra)
    erri(0, int(std::min(count, 2e9)), kTag, "AT MOST 40 EXTRA START POINTS OF TRAJECTORIES ARE READ; ASKED FOR");
  const int n = int(count);
  // Points of an earlier map must not carry over into this one.
  q.extra.clear();
  for (int k = 0; k < n; ++k) {
    next_line(in, "ERROR READING PL2D INSTRUCTIONS");
    section_numbers(3, "AN EXTRA START POINT X Y Z");
    q.extra.push_back({num(1), num(2), num(3)});
  }
}

// The stars on words 10 to 12 become mpar[7] to mpar[9], as 1 or 0.
void eigenvector_switches(Pl2dRequest& q) {
  for (int k = 0; k < 3; ++k) q.mpar[std::size_t(7 + k)] = starred(10 + k) ? 1.0 : 0.0;
}

void pl2d(Vqbas& v, SectionReader& in) {
  Pl2dRequest& q = v.plots.pl2d;
  if (word(2) == "GENERAL") {
    pl2d_general(v, in);
    return;
  }
  if (!v.plots.pl2d_general) erra(0, kTag, "PL2D SECTION MUST START WITH 'GENERAL' INSTRUCTION");
  // A line without the star is passed over before its map type is looked at, so an unknown type
  // there raises no error.
  if (!starred(2)) return;
  // The codes steer the branches below: up to 5 takes four numbers, 10 takes eight, and 11 and 12
  // take seven plus the switches.
  static const std::pair<const char*, int> kTypes[] = {{"RHOO", 1},      {"SPDE", 2},      {"LAPP", 3},
                                                       {"LAPM", 4},      {"GRHO", 5},      {"TRAJGRAD", 10},
                                                       {"MOLGRAPH", 11}, {"TRAJMOLG", 12}};
  int type = 0;
  for (const auto& [name, code] : kTypes)
    if (word(2) == name) type = code;
  if (type == 0) erra(0, kTag, "UNKNOWN MAP TYPE (" + vq::trimmed(word(2)) + ") IN PL2D SECTION");
  q.maptype = type;
  // The sense is reversed here: a star gives irun 0, whereas it gives icut and iforce 1.
  q.irun = starred(5) ? 0 : 1;
  q.icut = starred(6) ? 1 : 0;
  q.iforce = starred(8) ? 1 : 0;
  // The neighbours listed around A, B and C (at most a neighbour list less
  // the centre) within the sphere; the trajectories and extra start points
  // of the gradient maps.
  section_count(1, 0, Crystal::kMaxList - 1, "NSTAR");
  section_above(2, 0.0, "RMAX");
  if (type <= 5) {
    for (int k = 0; k < 4; ++k) q.mpar[std::size_t(k)] = num(k + 1);
  } else if (type == 10) {
    for (int k = 0; k < 8; ++k) q.mpar[std::size_t(k)] = num(k + 1);
    section_count(7, 0, kMaxPaths, "NPATH");
    section_count(8, 0, kMaxExtra, "NEXTR");
    extra_points(v, in, q.mpar[7]);
  } else {
    for (int k = 0; k < 7; ++k) q.mpar[std::size_t(k)] = num(k + 1);
    if (type == 12) {
      section_count(8, 0, kMaxPaths, "NPATH");
      section_count(9, 0, kMaxExtra, "NEXTR");
      // For this type the path and extra-point counts go to slots 10 and 11, because slots 7 to 9
      // hold the eigenvector switches; type 10 keeps them in slots 6 and 7.
      q.mpar[10] = num(8);
      q.mpar[11] = num(9);
    }
    // Must come before extra_points, which reads further lines and so replaces the stars of this
    // one.
    eigenvector_switches(q);
    if (type == 12) extra_points(v, in, q.mpar[11]);
  }
  // The model holds no spin-resolved densities.
  if (type == 2) {
    erra(1, kTag, "SPIN DENSITY MAPS NEED SPIN-RESOLVED DENSITIES, WHICH THE MODEL DOES NOT HOLD: MAP SKIPPED");
    return;
  }
  pl2dfi(v);
}

void pl3d(Vqbas& v, SectionReader& in) {
  Pl3dRequest& q = v.plots.pl3d;
  if (word(2) == "GENERAL") {
    if (word(3) == "CAR") q.icoord = 0;
    if (word(3) == "FRA") q.icoord = 1;
    q.gridfile = std::string(24, ' ');
    const char* on_end = "ERROR READING PL3D GENERAL INSTRUCTIONS";
    for (int a = 0; a < 3; ++a) {
      next_line(in, on_end);
      section_numbers(3, "MINIMUM, MAXIMUM AND STEP");
      // Minimum, maximum and step share one factor; fractional values stay as typed.
      const double f = q.icoord == 0 ? 1.0 / kBohr : 1.0;
      q.g3lo[std::size_t(a)] = num(1) * f;
      q.g3hi[std::size_t(a)] = num(2) * f;
      q.g3step[std::size_t(a)] = num(3) * f;
    }
    next_line(in, on_end);
    const std::vector<std::string> texts = quoted(raw_line(v), 1);
    if (texts.empty()) erra(0, kTag, "ERROR READING PL3D FILENAME");
    q.gridfile = field(texts[0], 24);
    v.plots.pl3d_general = true;
    return;
  }
  if (!v.plots.pl3d_general) erra(0, kTag, "PL3D SECTION MUST START WITH 'GENERAL' INSTRUCTION");
  if (word(2) != "PLOT" || !starred(2)) return;
  // Each PLOT line starts from an empty selection, so maps chosen earlier are not repeated.
  q.imap3.fill(0);
  static const char* const kSlots[] = {"RHOO", "SPDE", "LAPP", "LAPM", "GRHO"};
  for (int k = 3; k <= line().nword; ++k) {
    int slot = 0;
    // Slots count from 1, with 0 for an unknown word. PLOT RHOO SPDE LAPP sets imap3[0] and
    // imap3[2]; the SPDE word only draws a warning and the other maps still run.
    for (int s = 0; s < 5; ++s)
      if (word(k) == kSlots[s]) slot = s + 1;
    if (slot == 2) {
      erra(1, kTag, "SPIN DENSITY GRIDS NEED SPIN-RESOLVED DENSITIES, WHICH THE MODEL DOES NOT HOLD: SPDE WILL BE SKIPPED...");
    } else if (slot == 0) {
      erra(1, kTag, "UNKNOWN 3D MAP TYPE " + vq::trimmed(word(k)) + " WILL BE SKIPPED...");
    } else {
      q.imap3[std::size_t(slot - 1)] = 1;
    }
  }
  pl3dfi(v);
}

// Reads block lines in any order until a foreign keyword, then runs viz3d. The end of the section
// is an error here, so some other line has to follow the block.
void vz3d(Vqbas& v, SectionReader& in) {
  if (!starred(2)) return;
  Plots& p = v.plots;
  Viz3dFiles& files = v.viz3dfiles;
  // Every block names its own ray files.
  if (files.allocated) files.deallocateviz3dfiles();
  files.nfil = 0;
  std::vector<std::string> names;
  const Crystal& c = v.crystal;
  for (;;) {
    next_line(in, "ERROR READING VZ3D INSTRUCTIONS");
    const std::string& w1 = word(1);
    if (w1 == "FILES") {
      std::string text = raw_line(v);
      // Drops a trailing remark; without an exclamation mark find gives npos and the whole line
      // stays.
      text = text.substr(0, text.find('!'));
      // Word 1 is the keyword. The start s counts from 1 and is 0 when no word is left: in "FILES
      // a.ray b.ray" the first name has s = 7, the blank is found at index 11, and 11 - 6 = 5
      // characters are taken. Names from several FILES lines add up.
      for (int k = 2;; ++k) {
        int s = 0, e = 0;
        read_char(text, k, s, e);
        if (s == 0) break;
        std::size_t end = text.find_first_of(" \t", std::size_t(s - 1));
        if (end == std::string::npos) end = text.size();
        names.push_back(field(text.substr(std::size_t(s - 1), end - std::size_t(s - 1)), 20));
      }
    } else if (w1 == "BASINS") {
      // A later BASINS line replaces the list, unlike FILES. Entries are positions in unique_atoms
      // counted from 1, not atom numbers.
      p.plat.clear();
      if (word(2) == "ALL") {
        for (int s = 1; s <= int(c.unique_atoms.size()); ++s) p.plat.push_back(s);
      } else {
        for (int k = 2; k <= line().nword; ++k) {
          const std::string label = vq::trimmed(word(k));
          bool found = false;
          // The search does not stop at the first hit, so every unique atom bearing the label is
          // added.
          for (int s = 1; s <= int(c.unique_atoms.size()); ++s)
            if (vq::upper_case(vq::trimmed(c.atom_labels(c.unique_atoms[std::size_t(s - 1)]))) == label) {
              p.plat.push_back(s);
              found = true;
            }
          if (!found) erra(0, kTag, "VZ3D : ATOM " + label + " DOES NOT EXIST - CHECK YOUR INPUT");
        }
      }
    } else if (w1 == "RANGE") {
      // With the star, limits set earlier stay in place and only the flag changes.
      p.range.automatic = starred(2) ? 1 : 0;
      if (!starred(2)) {
        p.range.lower = {num(1), num(2), num(3)};
        p.range.upper = {num(4), num(5), num(6)};
      }
    } else if (w1 == "GRID") {
      if (starred(2)) {
        p.range.step = {0.1, 0.1, 0.1};
      } else {
        p.range.step = {num(1), num(2), num(3)};
        p.range.radius = num(4);
      }
      // Has to follow the branch above, since a star on word 7 overrides the radius just read from
      // the fourth number.
      if (starred(7)) p.range.radius = 0.0;
    } else {
      // The foreign line is handed back so that the section's reader delivers it again.
      in.step_back();
      break;
    }
  }
  // The count is set before the allocation call, which is given no size of its own; the names are
  // filled in afterwards.
  files.nfil = int(names.size());
  int status = 0;
  files.allocateviz3dfiles(status);
  if (status != 0) vq::vqexit("VZ3D :: Memory allocation error");
  files.fnames = names;
  viz3d(v);
}

// The starred form has the type in word 3 and two file names in words 4 and 5; the plain form has
// one file name in word 3 and the type in word 4, and passes a blank second name.
void map_out(Vqbas& v) {
  const std::string text = raw_line(v);
  if (starred(2)) {
    static const char* const kTypes[] = {"RHOO", "LAPP", "LAPM"};
    // When no type matches, the one from an earlier line stays in force.
    for (int k = 0; k < 3; ++k)
      if (word(3) == kTypes[k]) v.plots.mapout_type = k + 1;
    mapout(v, 1, v.plots.mapout_type, field(token(text, 4), 24), field(token(text, 5), 24));
    return;
  }
  // The position in this table is the code, and it differs from the PL2D codes: GRHO is 4 here but
  // 5 there, TRAJGRAD 5 here but 10 there.
  static const char* const kFunctions[] = {"RHOO",     "LAPP",     "LAPM",     "GRHO",     "TRAJGRAD",
                                           "MOLGRAPH", "TRAJMOLG", "RHOOMOLG", "LAPPMOLG", "LAPMMOLG"};
  int type = 0;
  for (int k = 0; k < 10; ++k)
    if (word(4) == kFunctions[k]) type = k + 1;
  if (type == 0) erra(0, "MAPOUT", "UNKNOWN FUNCTION TYPE");
  mapout(v, 0, type, field(token(text, 3), 24), std::string(24, ' '));
}

}  // namespace

// Expects the instruction line to be parsed already. False means the keyword is not a plot
// instruction and nothing was read; true also covers instructions that were passed over for want
// of a star.
bool plot_line(Vqbas& v, SectionReader& in) {
  const std::string& key = word(1);
  if (key == "PL2D") {
    pl2d(v, in);
  } else if (key == "PL3D") {
    pl3d(v, in);
  } else if (key == "VZ3D") {
    vz3d(v, in);
  } else if (key == "MAPOUT") {
    map_out(v);
  } else {
    return false;
  }
  return true;
}

}  // namespace vq::topology
