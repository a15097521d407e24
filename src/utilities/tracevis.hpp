// tracevis: one ray file of the topology program's basin integration as a
// POV-Ray scene of the basin's zero-flux surface (the ends of the rays
// joined into triangles), with the neighbouring atoms, their bonds and the
// bond critical points; the renderer is started on it when the settings
// ask for it.
//
//   tracevis [ray file [scene file]]     (defaults rays.dat, vq_ias.pov)
//
// Settings come from tracevis.ini in the working directory, else in the
// data directory, else the defaults below.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/povscene.hpp"

namespace vq::util {

inline constexpr int trace_max_atoms = 100;
inline constexpr int trace_max_bcps = 20;
inline constexpr int trace_max_bonds = 100;
inline constexpr long trace_max_points = 40000;
// Bohr to Angstrom as the ray files are converted.
inline constexpr float trace_bohr = 0.529177f;

// The settings of tracevis.ini, with their defaults.
struct TraceSettings {
  // Colours and finishes (as typed after the '=', up to 80 characters).
  std::string surfacecolor = "Copper", atomcolor = "SteelBlue", bondcolor = "SteelBlue", pointcolor = "Black",
              cp_color = "Red", textcolor = "Black", surfacetexture = "Metal", atomtexture = "Shiny",
              bondtexture = "Shiny", pointtexture = "Shiny", cp_texture = "Shiny";
  float rcutoff = 3.0f;      // longest ray used (bohr)
  float bondtol = 0.2f;      // added to the sum of covalent radii (Angstrom)
  float minimumbond = 0.8f;  // shortest bond (Angstrom)
  float maximumbond = 3.0f;  // read and kept; the bond test does not use it
  float textoffset = 0.1f, textwidth = 0.1f, textscale = 0.2f;
  float pointradius = 0.005f, atomradius = 0.15f, bondradius = 0.02f, cp_radius = 0.1f;
  float x_rotation = 0.0f, y_rotation = 0.0f, z_rotation = 0.0f;
  float x_translation = 0.0f, y_translation = 0.0f, z_translation = 0.0f;
  float zoomfactor = 1.0f;
  bool labelatoms = false, runpovray = true, showintersections = true;
};

// Applies one line of a settings file (a known key at the start of the
// line, in any case, directly followed by '='); other lines change nothing.
// A number setting without a finite number after the '=', or with one no
// scene can use (a radius, scale, zoom or cut-off not above 0, a width or
// shortest bond below 0), and a colour or finish left blank, throw
// vq::Error naming the setting.
void apply_setting(const std::string& line, TraceSettings& s);

// What one run reads and draws.
struct BasinScene {
  std::string povfile = "vq_ias.pov";
  std::string datadir;
  std::string settings;  // the settings file read ("" for the defaults)
  std::string rayfile = "rays.dat";
  TraceSettings set;

  std::vector<std::string> atmlab;  // 8 characters, first upper-cased, the rest lower-cased
  std::vector<Vec3f> atoms;         // Angstrom; after reading, relative to atom 1
  std::vector<float> radat;         // covalent radii
  std::vector<Vec3f> bcps;          // Angstrom, relative to atom 1
  std::vector<std::array<int, 2>> bonds;  // 0-based atom numbers
  std::vector<Vec3f> points;        // ray ends (Angstrom, relative to the nucleus)
  long npts = 0;                    // number of surface points (ntheta x nphi with a header)
  int ntheta = 0, nphi = 0;
  float rmax = 0.0f;                // largest |x| or |y| of a point
};

// Defaults, then the settings file (the messages on the screen).
void init(BasinScene& s);

// The ray file named on the command line (argument 1, else rays.dat; the
// scene file from argument 2): the rays, atoms and bond critical points,
// the bonds and the summary on the screen.  0 when the file was read, 1
// when it cannot be opened.  A header without a number of planes above 0,
// a file that ends before the header's rays, a ray out of its place in the
// grid, without a finite length or of negative length, and an atom or
// critical-point line that gives no position stop the program (status 1)
// naming the file and the line.
int rdrayfile(BasinScene& s);

// Covalent radius of the atom with this label: its first letter and a
// second letter, if any, as an element symbol; 0.7 for no element.
float assign_rad(std::string_view label);

// The bonds: pairs at least minimumbond apart and at most their radii
// plus bondtol, at most trace_max_bonds.
void find_bonds(BasinScene& s);

// Writes the scene file and, when the settings ask for it, starts the
// renderer in the background.
void pltsurfpov(const BasinScene& s);

// The renderer's command line for a scene file (program name first).
std::vector<std::string> povray_command(const std::string& scene);

// The program; returns the exit status.
int tracevis();

}  // namespace vq::util
