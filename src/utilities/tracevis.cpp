// tracevis: settings, ray file, bonds and the basin scene.
#include "utilities/tracevis.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <variant>

#include "common/blkdat.hpp"
#include "common/datadir.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/process.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "utilities/elements.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

namespace {

constexpr int file_unit = 10;
constexpr std::size_t text_setting_length = 80;

// Every message of this program is shown, whatever the verbosity.
void say(std::string_view text) { write_line(screen_unit, text); }

[[noreturn]] void stopmessage(std::string_view text) {
  write(screen_unit, "(1x,a)", text);
  throw Stop{1};
}

using Member = std::variant<std::string TraceSettings::*, float TraceSettings::*, bool TraceSettings::*>;

// What a number setting may be: a radius, scale, zoom or cut-off makes no
// sense at 0 or below, a width or a shortest bond below 0.
enum class Range { any, positive, non_negative };

struct Key {
  const char* key;
  Member member;
  Range range = Range::any;
};

const Key keys[] = {
    {"surfacecolor=", &TraceSettings::surfacecolor},
    {"atomcolor=", &TraceSettings::atomcolor},
    {"bondcolor=", &TraceSettings::bondcolor},
    {"pointcolor=", &TraceSettings::pointcolor},
    {"cp_color=", &TraceSettings::cp_color},
    {"textcolor=", &TraceSettings::textcolor},
    {"surfacetexture=", &TraceSettings::surfacetexture},
    {"atomtexture=", &TraceSettings::atomtexture},
    {"bondtexture=", &TraceSettings::bondtexture},
    {"pointtexture=", &TraceSettings::pointtexture},
    {"cp_texture=", &TraceSettings::cp_texture},
    {"rcutoff=", &TraceSettings::rcutoff, Range::positive},
    {"bondtol=", &TraceSettings::bondtol},
    {"minimumbond=", &TraceSettings::minimumbond, Range::non_negative},
    {"maximumbond=", &TraceSettings::maximumbond, Range::non_negative},
    {"textoffset=", &TraceSettings::textoffset},
    {"textwidth=", &TraceSettings::textwidth, Range::non_negative},
    {"textscale=", &TraceSettings::textscale, Range::positive},
    {"pointradius=", &TraceSettings::pointradius, Range::positive},
    {"atomradius=", &TraceSettings::atomradius, Range::positive},
    {"bondradius=", &TraceSettings::bondradius, Range::positive},
    {"cp_radius=", &TraceSettings::cp_radius, Range::positive},
    {"x_rotation=", &TraceSettings::x_rotation},
    {"y_rotation=", &TraceSettings::y_rotation},
    {"z_rotation=", &TraceSettings::z_rotation},
    {"x_translation=", &TraceSettings::x_translation},
    {"y_translation=", &TraceSettings::y_translation},
    {"z_translation=", &TraceSettings::z_translation},
    {"zoomfactor=", &TraceSettings::zoomfactor, Range::positive},
    {"labelatoms=", &TraceSettings::labelatoms},
    {"runpovray=", &TraceSettings::runpovray},
    {"showintersections=", &TraceSettings::showintersections},
};

// One number read free-form from text; nothing when none reads or it has
// no finite value.
std::optional<float> one_number(const std::string& text) {
  float v = 0.0f;
  try {
    const ff::ListStatus st = ff::ListReader(text).read_some(v);
    if (st.items != 1 || st.end || st.slash || !std::isfinite(v)) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return v;
}

std::optional<int> one_integer(const std::string& text) {
  int v = 0;
  try {
    const ff::ListStatus st = ff::ListReader(text).read_some(v);
    if (st.items != 1 || st.end || st.slash) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return v;
}

bool contains(const std::string& line, std::string_view text) { return line.find(text) != std::string::npos; }

// The lines of the ray file, counted for the messages.
struct RayLines {
  std::string name;
  long line = 0;

  std::optional<std::string> next() {
    auto l = units().read_line(file_unit);
    if (l) ++line;
    return l;
  }
  void rewind() {
    units().rewind(file_unit);
    line = 0;
  }
  [[noreturn]] void stop(const std::string& what) const {
    stopmessage(name + ", line " + std::to_string(line) + ": " + what);
  }
  void note(const std::string& what) const { say(" " + name + ", line " + std::to_string(line) + ": " + what); }
};

// One ray record: theta index, theta, phi index, phi (radians) and length
// (bohr), read free-form; nothing when the line holds no five numbers.
struct Ray {
  int i = 0, j = 0;
  float theta = 0.0f, phi = 0.0f, length = 0.0f;
};

std::optional<Ray> read_ray(const std::string& line) {
  Ray r;
  try {
    const ff::ListStatus st = ff::ListReader(line).read_some(r.i, r.theta, r.j, r.phi, r.length);
    if (st.items != 5 || st.end || st.slash) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return r;
}

// Why a ray that reads cannot be drawn; "" when it can.  A ray without a
// finite length or angle, or of negative length, has no end on the surface.
std::string bad_ray(const Ray& r) {
  if (!std::isfinite(r.theta) || !std::isfinite(r.phi)) return "the ray's angles have no finite value";
  if (!std::isfinite(r.length)) return "the ray's length has no finite value";
  if (r.length < 0.0f) return "the ray's length " + number_text(r.length) + " is negative";
  return "";
}

std::string planes_text(int i, int j) {
  return "theta plane " + std::to_string(i) + " and phi plane " + std::to_string(j);
}

// The end of a ray, cut at the cut-off radius, in Angstrom.
Vec3f ray_end(const Ray& r, float rcutoff, float& rmax) {
  const float len = (r.length > rcutoff ? rcutoff : r.length) * trace_bohr;
  const Vec3f p{len * std::sin(r.theta) * std::cos(r.phi), len * std::sin(r.theta) * std::sin(r.phi),
                len * std::cos(r.theta)};
  rmax = std::max({rmax, std::abs(p[0]), std::abs(p[1])});
  return p;
}

std::string too_many_points(long long n) {
  return "Too many grid points: " + std::to_string(n) + " rays, at most " + std::to_string(trace_max_points);
}

// A label as the scene shows it: first character upper case, the rest lower
// case, 8 characters.
std::string scene_label(std::string_view label) {
  std::string l = lower_case(padded(label, 8));
  l[0] = char(std::toupper(static_cast<unsigned char>(l[0])));
  return l;
}

bool blank_field(const std::string& l, std::size_t col, std::size_t width) {
  return col > l.size() || l.find_first_not_of(' ', col - 1) >= col - 1 + width;
}

// The atoms and bond critical points after the rays, in Angstrom (bohr
// unless the geometry line said angstrom).  An atom or critical-point line
// that does not give its position, or a ray after the header's grid, is an
// error: the scene would miss an atom or put it at the nucleus.
void read_atoms(BasinScene& s, RayLines& in) {
  bool angstrom = false, more_atoms = false, more_bcps = false;
  while (auto line = in.next()) {
    const std::string& l = *line;
    if (lenstr(l) == 0 || l[0] == '#') continue;
    if (contains(l, "geometry")) {
      angstrom = contains(l, "angstrom");
    } else if (contains(l, "atom")) {
      // x, y, z in columns 9 to 53 and the label from column 71: a line cut
      // short loses its label first, and a blank field would read as 0.
      for (std::size_t c = 0; c < 3; ++c) {
        if (blank_field(l, 9 + 15 * c, 15)) {
          in.stop("the atom line gives no " + std::string(1, char('x' + c)) + " (columns " +
                  std::to_string(9 + 15 * c) + " to " + std::to_string(23 + 15 * c) + ")");
        }
      }
      Vec3f p{};
      float d = 0.0f;
      std::string label;
      try {
        ff::read("(8x,4f15.0,2x,a8)", l, p, d, label);
      } catch (const Error& e) {
        in.stop(std::string("the atom line does not read: ") + e.what());
      }
      for (float x : p) {
        if (!std::isfinite(x)) in.stop("the atom's position has no finite value");
      }
      if (lenstr(label) == 0) in.stop("the atom line has no label (columns 71 to 78): it is cut short");
      if (int(s.atoms.size()) >= trace_max_atoms) {
        if (!more_atoms) {
          in.note("more than " + std::to_string(trace_max_atoms) + " atoms: the atoms from here on are left out");
        }
        more_atoms = true;
        continue;
      }
      if (const int first = ifs(label); first > 1) label.erase(0, std::size_t(first - 1));
      if (!angstrom) {
        for (float& x : p) x *= trace_bohr;
      }
      s.atoms.push_back(p);
      s.atmlab.push_back(scene_label(label));
      s.radat.push_back(assign_rad(label));
    } else if (contains(l, "bcp")) {
      Vec3f p{};
      try {
        const ff::ListStatus st = ff::ListReader(l.size() > 3 ? l.substr(3) : std::string()).read_some(p);
        if (st.items != 3 || st.end || st.slash) in.stop("the bcp line gives no three coordinates");
      } catch (const Error& e) {
        in.stop(std::string("the bcp line does not read: ") + e.what());
      }
      for (float x : p) {
        if (!std::isfinite(x)) in.stop("the critical point's position has no finite value");
      }
      if (int(s.bcps.size()) >= trace_max_bcps) {
        if (!more_bcps) {
          in.note("more than " + std::to_string(trace_max_bcps) +
                  " bond critical points: the points from here on are left out");
        }
        more_bcps = true;
        continue;
      }
      if (!angstrom) {
        for (float& x : p) x *= trace_bohr;
      }
      s.bcps.push_back(p);
    } else if (read_ray(l)) {
      in.stop("a ray after the " + std::to_string(s.npts) + " rays (ntheta= " + std::to_string(s.ntheta) +
              " nphi= " + std::to_string(s.nphi) + ") of the header");
    }
  }
}

}  // namespace

void apply_setting(const std::string& line, TraceSettings& s) {
  const std::string lc = lower_case(line);
  bool known = false;
  for (const Key& k : keys) {
    const std::string_view key = k.key;
    if (!lc.starts_with(key)) continue;
    known = true;
    const std::string rest = line.substr(key.size());
    if (auto* text = std::get_if<std::string TraceSettings::*>(&k.member)) {
      // The scene names the colour or finish as given: none leaves a
      // declaration the renderer cannot read.
      const std::string value = rest.substr(0, std::min(rest.size(), text_setting_length));
      if (lenstr(value) == 0) throw Error(std::string(key) + ": no colour or finish after the '='");
      s.*(*text) = value;
    } else if (auto* real = std::get_if<float TraceSettings::*>(&k.member)) {
      const auto v = one_number(rest);
      const std::string setting = std::string(key) + trimmed(rest);
      if (!v) throw Error(setting + ": no finite number after the '='");
      if (k.range == Range::positive && !(*v > 0.0f)) throw Error(setting + ": the value must be above 0");
      if (k.range == Range::non_negative && *v < 0.0f) throw Error(setting + ": the value must not be below 0");
      s.*(*real) = *v;
    } else {
      s.*(std::get<bool TraceSettings::*>(k.member)) = lower_case(rest).find('y') != std::string::npos;
    }
  }
  // A slip in a key (a blank before it or before its '=') would leave the
  // setting at its default without a word: runpovray = no would start the
  // renderer.
  if (!known)
    throw Error("\"" + printable(trimmed(line.substr(0, 80))) +
                "\": no setting of that name (a key from the first column, then '=' without a blank: runpovray=no)");
}

void init(BasinScene& s) {
  s.set = TraceSettings{};
  say("");
  say(" Inter Atomic Surface (IAS) plot :");
  std::string file = "tracevis.ini";
  std::error_code ec;
  bool found = std::filesystem::exists(file, ec);
  if (!found) {
    if (const std::string dir = data_file(""); !dir.empty()) {
      s.datadir = dir;
      file = s.datadir + "tracevis.ini";
      found = std::filesystem::exists(file, ec);
    }
  }
  OpenOptions old;
  old.status = Status::old;
  if (!found || units().open(file_unit, file, old) != 0) {
    say("");
    say(" Default Pov-Ray settings used :");
    return;
  }
  s.settings = file;
  say("");
  say(" Pov-Ray settings read from : " + file);
  long n = 0;
  while (auto line = units().read_line(file_unit)) {
    ++n;
    if (lenstr(*line) == 0 || (*line)[0] == '#') continue;
    try {
      apply_setting(*line, s.set);
    } catch (const Error& e) {
      stopmessage(file + ", line " + std::to_string(n) + ": " + e.what());
    }
  }
  units().close(file_unit);
}

float assign_rad(std::string_view label) {
  std::string symbol = padded(label, 2);
  symbol[0] = char(std::toupper(static_cast<unsigned char>(symbol[0])));
  symbol[1] = char(std::tolower(static_cast<unsigned char>(symbol[1])));
  if (symbol[1] < 'a' || symbol[1] > 'z') symbol[1] = ' ';
  const ElementMatch m = element(symbol, RadiusTable::basin);
  return m.index != 0 ? m.radius : 0.7f;
}

void find_bonds(BasinScene& s) {
  s.bonds.clear();
  const int n = int(s.atoms.size());
  for (int m = 0; m < n; ++m) {
    for (int k = m + 1; k < n; ++k) {
      const Vec3f& a = s.atoms[std::size_t(m)];
      const Vec3f& b = s.atoms[std::size_t(k)];
      const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                (a[2] - b[2]) * (a[2] - b[2]));
      if (d >= s.set.minimumbond && d <= s.radat[std::size_t(m)] + s.radat[std::size_t(k)] + s.set.bondtol) {
        s.bonds.push_back({m, k});
        if (int(s.bonds.size()) == trace_max_bonds) return;
      }
    }
  }
}

int rdrayfile(BasinScene& s) {
  s.rmax = 0.0f;
  s.npts = 0;
  s.points.clear();
  if (lenstr(getarg(1)) > 0) s.rayfile = trimmed(getarg(1).substr(0, 255));
  if (lenstr(getarg(2)) > 0) s.povfile = trimmed(getarg(2).substr(0, 255));

  OpenOptions old;
  old.status = Status::old;
  if (const int rc = units().open(file_unit, s.rayfile, old); rc != 0) {
    say(" Cannot open : " + s.rayfile.substr(0, 60) + status_text(rc));
    return 1;
  }

  RayLines in{s.rayfile};

  // The header: the numbers of theta and phi planes, each above 0.
  s.ntheta = s.nphi = 0;
  bool with_theta = false, with_phi = false;
  const auto planes = [&](const std::string& l, const char* key, int& n, bool& seen) {
    const auto p = l.find(key);
    if (p == std::string::npos) return;
    const auto v = one_integer(l.substr(p + std::string_view(key).size()));
    if (!v || *v < 1) in.stop(std::string(key) + " is not followed by a number of planes above 0: " + excerpt(l));
    n = *v;
    seen = true;
  };
  while (!with_theta || !with_phi) {
    auto line = in.next();
    if (!line) break;
    const std::string& l = *line;
    if (lenstr(l) == 0) continue;
    if (contains(l, "xo, yo, zo")) stopmessage("TRACEVIS cannot process RAYS.DAT from RUREDA");
    planes(l, "ntheta=", s.ntheta, with_theta);
    planes(l, "nphi=", s.nphi, with_phi);
  }
  if (with_theta != with_phi) {
    stopmessage(s.rayfile + ": the header gives " + (with_theta ? "ntheta= but no nphi=" : "nphi= but no ntheta="));
  }
  const long long grid = static_cast<long long>(s.ntheta) * s.nphi;
  if (grid > trace_max_points) stopmessage(too_many_points(grid));
  s.npts = long(grid);

  if (s.npts > 0) {
    // One ray a line, theta planes outer and phi planes inner: ray k is on
    // theta plane k / nphi + 1 and phi plane k mod nphi + 1 (from 0).
    s.points.assign(std::size_t(s.npts), Vec3f{});
    for (long k = 0; k < s.npts; ++k) {
      auto line = in.next();
      if (!line) {
        stopmessage(s.rayfile + " ends after " + std::to_string(k) + " of the " + std::to_string(s.npts) +
                    " rays its header announces (ntheta= " + std::to_string(s.ntheta) + " nphi= " +
                    std::to_string(s.nphi) + ")");
      }
      const auto r = read_ray(*line);
      if (!r) in.stop("no ray (theta plane, theta, phi plane, phi, length) in: " + excerpt(*line));
      if (const std::string why = bad_ray(*r); !why.empty()) in.stop(why);
      const int i = int(k / s.nphi) + 1, j = int(k % s.nphi) + 1;
      if (r->i != i || r->j != j) {
        in.stop("the ray of " + planes_text(r->i, r->j) + " stands where the header (ntheta= " +
                std::to_string(s.ntheta) + " nphi= " + std::to_string(s.nphi) + ") puts the one of " +
                planes_text(i, j));
      }
      s.points[std::size_t(k)] = ray_end(*r, s.set.rcutoff, s.rmax);
    }
    read_atoms(s, in);
  } else {
    // No header: the rays from the second line on, up to a blank line; the
    // last record gives the numbers of planes.  No atoms are read.
    in.rewind();
    in.next();
    std::vector<std::array<long, 3>> placed;  // theta plane, phi plane, line of each ray
    while (auto line = in.next()) {
      if (lenstr(*line) == 0) break;
      const auto r = read_ray(*line);
      if (!r) continue;
      if (const std::string why = bad_ray(*r); !why.empty()) in.stop(why);
      if (long(s.points.size()) == trace_max_points) stopmessage(too_many_points(trace_max_points + 1));
      s.ntheta = r->i;
      s.nphi = r->j;
      placed.push_back({r->i, r->j, in.line});
      s.points.push_back(ray_end(*r, s.set.rcutoff, s.rmax));
    }
    s.npts = long(s.points.size());
    // The rays must fill the grid of the last one's planes in order, as
    // the surface joins ray (i, j) to its neighbours by that order.
    if (s.npts > 0) {
      const long long last = static_cast<long long>(s.ntheta) * s.nphi;
      if (s.ntheta < 1 || s.nphi < 1 || last > s.npts) {
        stopmessage("The last ray of " + s.rayfile + " is on theta plane " + std::to_string(s.ntheta) +
                    " and phi plane " + std::to_string(s.nphi) + ", but only " + std::to_string(s.npts) +
                    " rays were read");
      }
      for (std::size_t k = 0; k < placed.size(); ++k) {
        const long i = long(k) / s.nphi + 1, j = long(k) % s.nphi + 1;
        if (placed[k][0] != i || placed[k][1] != j) {
          stopmessage(s.rayfile + ", line " + std::to_string(placed[k][2]) + ": the ray of " +
                      planes_text(int(placed[k][0]), int(placed[k][1])) + " stands where the last ray (on " +
                      planes_text(s.ntheta, s.nphi) + ") puts the one of " + planes_text(int(i), int(j)));
        }
      }
    }
  }
  units().close(file_unit);

  // The model moves so that atom 1 (the basin's own atom) lies at the origin;
  // the ray ends are relative to it already.
  if (!s.atoms.empty()) {
    const Vec3f o = s.atoms[0];
    for (Vec3f& a : s.atoms)
      for (int c = 0; c < 3; ++c) a[std::size_t(c)] -= o[std::size_t(c)];
    for (Vec3f& b : s.bcps)
      for (int c = 0; c < 3; ++c) b[std::size_t(c)] -= o[std::size_t(c)];
  }
  find_bonds(s);

  write(screen_unit, "(1x,a,a/)", "Integration rays read from : ", s.rayfile);
  const char* fmt = "(1x,a,i6)";
  write(screen_unit, fmt, "Number of points read  = ", s.npts);
  write(screen_unit, fmt, "Number of theta planes = ", s.ntheta);
  write(screen_unit, fmt, "Number of phi planes   = ", s.nphi);
  write(screen_unit, fmt, "Number of atoms read   = ", int(s.atoms.size()));
  write(screen_unit, fmt, "Number of bcp's read   = ", int(s.bcps.size()));
  say(" ");
  return 0;
}

std::vector<std::string> povray_command(const std::string& scene) {
  // An 800 x 600 image with anti-aliasing (threshold 0.3), shown on the
  // display and held there when done.
  return {"povray", scene, "+w800", "+h600", "+p", "+d", "+a0.3"};
}

void pltsurfpov(const BasinScene& s) {
  if (s.npts == 0) stopmessage("No surface points in " + s.rayfile + ": no scene written");
  // The triangles take the ray of theta plane i and phi plane j from place
  // (i - 1) nphi + j: the rays read must cover the grid.
  if (s.ntheta > 1 && s.nphi > 0 && static_cast<long long>(s.ntheta) * s.nphi > static_cast<long long>(s.points.size())) {
    stopmessage("The last ray of " + s.rayfile + " is on theta plane " + std::to_string(s.ntheta) + " and phi plane " +
                std::to_string(s.nphi) + ", but only " + std::to_string(s.points.size()) + " rays were read");
  }
  const TraceSettings& t = s.set;
  // The camera stands off by the basin's extent times the zoom factor.
  const float view = s.rmax / 0.13f * t.zoomfactor;
  if (!std::isfinite(view)) {
    stopmessage("The camera distance (the basin's extent " + number_text(s.rmax) + " A / 0.13 x zoomfactor= " +
                number_text(t.zoomfactor) + (s.settings.empty() ? "" : " of " + s.settings) + ") has no finite value");
  }
  OpenOptions replace;
  replace.replace = true;
  if (const int rc = units().open(file_unit, s.povfile, replace); rc != 0) {
    say(" Cannot open  : " + s.povfile.substr(0, 60) + status_text(rc));
    throw Stop{1};
  }
  const int u = file_unit;
  pov_header(u, "               T R A C E V I S (Version 1.01)",
             {"    The zero-flux surface of one atomic basin: the ends of the integration",
              "    rays joined into triangles, with the neighbouring atoms, their bonds and",
              "    the bond critical points (Angstrom, the basin's nucleus at the origin)."},
             padded(s.rayfile, 255), padded(getdate(), 30), padded(gettime(), 30));

  pov_texture(u, "Surface_Texture", t.surfacecolor, t.surfacetexture, true);
  pov_texture(u, "Atom_Texture", t.atomcolor, t.atomtexture, true);
  pov_texture(u, "Bond_Texture", t.bondcolor, t.bondtexture, true);
  if (t.showintersections) pov_texture(u, "Point_Texture", t.pointcolor, t.pointtexture, true);
  if (!s.bcps.empty()) {
    pov_texture(u, "CP_Texture", t.cp_color, t.cp_texture, true);
    pov_value(u, "CP_Radius", t.cp_radius);
  }
  if (t.labelatoms) {
    write(u, "('#declare ',a15,'  = ',a,';')", "Text_Colour", trimmed(t.textcolor));
    pov_value(u, "Text_Width", t.textwidth);
    pov_value(u, "Text_Scale", t.textscale);
  }
  if (t.showintersections) pov_value(u, "Point_Radius", t.pointradius);
  pov_value(u, "Atom_Radius", t.atomradius);
  pov_value(u, "Bond_Radius", t.bondradius);
  pov_value(u, "View_Distance", view);

  pov_setup(u, "rgb < 1, 1, 1 >");
  for (const auto& b : s.bonds) pov_cylinder(u, s.atoms[std::size_t(b[0])], s.atoms[std::size_t(b[1])]);
  for (const Vec3f& a : s.atoms) pov_sphere(u, "Atom_Radius", "Atom_Texture", 1.0f, a);
  for (const Vec3f& b : s.bcps) pov_sphere(u, "CP_Radius", "CP_Texture", 1.0f, b);
  if (t.showintersections) {
    for (long k = 0; k < s.npts && k < long(s.points.size()); ++k) {
      pov_sphere(u, "Point_Radius", "Point_Texture", 1.0f, s.points[std::size_t(k)]);
    }
  }
  if (t.labelatoms) {
    for (std::size_t k = 0; k < s.atoms.size(); ++k) {
      const Vec3f& a = s.atoms[k];
      const Vec3f at{a[0] + t.textoffset, a[1] + t.textoffset, a[2] + t.textoffset};
      write_line(u, "");
      write_line(u, "/* Label for atom " + pov_comment(s.atmlab[k]) + " */");
      write_line(u, "  object { text { ttf \"timrom.ttf\" " + pov_string(s.atmlab[k]) + " Text_Width , 0");
      write_line(u, "                  pigment { Text_Colour }");
      write_line(u, "                  scale     Text_Scale");
      write_line(u, "                 }");
      write_line(u, "           translate < " + fixed3(at, 10, 4) + " > }");
    }
  }

  // The surface: two triangles between neighbouring rays of theta planes i
  // and i + 1 and phi planes j and j + 1, the last phi plane joined to the
  // first.
  const auto point = [&](int i, int j) -> const Vec3f& {
    return s.points[std::size_t(i - 1) * std::size_t(s.nphi) + std::size_t(j - 1)];
  };
  const auto triangle = [&](const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    const std::string in10(10, ' ');
    write_line(u, "   object {");
    write_line(u, in10 + "triangle  {");
    write_line(u, in10 + "<" + fixed3(a, 10, 6, " , ") + ">,");
    write_line(u, in10 + "<" + fixed3(b, 10, 6, " , ") + ">,");
    write_line(u, in10 + "<" + fixed3(c, 10, 6, " , ") + ">");
    write_line(u, std::string(15, ' ') + "texture   { Surface_Texture }  }");
    write_line(u, in10 + "}");
  };
  for (int j = 1; j <= s.nphi; ++j) {
    const int jn = j == s.nphi ? 1 : j + 1;
    for (int i = 1; i <= s.ntheta - 1; ++i) {
      triangle(point(i, j), point(i, jn), point(i + 1, jn));
      triangle(point(i, j), point(i + 1, j), point(i + 1, jn));
    }
  }

  pov_closing(u, {t.x_rotation, t.y_rotation, t.z_rotation}, {t.x_translation, t.y_translation, t.z_translation});
  if (units().close(u) != 0) stopmessage("Cannot complete the scene file " + s.povfile);

  if (t.runpovray) {
    const std::vector<std::string> cmd = povray_command(trimmed(s.povfile));
    const ProcessStatus st = start_detached(cmd[0], {cmd.begin() + 1, cmd.end()});
    if (!st.started()) say(" Cannot start the renderer povray: " + describe(st));
  }
}

int tracevis() {
  vqstartup();
  BasinScene s;
  init(s);
  if (rdrayfile(s) != 0) throw Stop{1};
  pltsurfpov(s);
  return 0;
}

}  // namespace vq::util
