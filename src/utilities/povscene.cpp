// Building blocks of the scene files of the scene programs.
#include "utilities/povscene.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::util {

// Writes the text of a POV-Ray scene to an open unit piece by piece, with coordinates and other
// computed numbers passing through one fixed-point formatter that throws on a NaN or infinity. The
// scene depends on call order: the header comes first, then the textures and values that later
// pieces refer to by name (View_Distance, Bond_Radius, Bond_Texture), then the setup, which leaves
// a union open. Spheres and cylinders go inside that union, and the closing piece turns, shifts
// and ends it. No state is kept between calls, so the caller must keep this order.
std::string fixed(double value, int w, int d) {
  if (!std::isfinite(value)) throw Error("scene file: a number without a finite value");
  std::string fmt = "(f";
  fmt += std::to_string(w);
  fmt += '.';
  fmt += std::to_string(d);
  fmt += ')';
  std::string s = ff::format(fmt, value);
  // Asterisks mean the number did not fit its width, and POV-Ray could not parse them. 1234.5 with
  // w 7 and d 3 needs eight columns, so it is rewritten at its natural width as " 1234.500";
  // columns shift but the value survives.
  if (s.find('*') == std::string::npos) return s;
  fmt = "(f0.";
  fmt += std::to_string(d);
  fmt += ')';
  return ' ' + ff::format(fmt, value);
}

std::string fixed3(const Vec3f& p, int w, int d, std::string_view sep) {
  return fixed(p[0], w, d) + std::string(sep) + fixed(p[1], w, d) + std::string(sep) + fixed(p[2], w, d);
}

std::string pov_string(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    // The backslash goes in before the character itself, so a quote cannot end the string early:
    // a"b becomes "a\"b".
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + '"';
}

std::string pov_comment(std::string_view text) {
  std::string s;
  for (const char c : text) {
    if (!s.empty() && ((s.back() == '/' && c == '*') || (s.back() == '*' && c == '/'))) s += ' ';
    s += c;
  }
  return s;
}

void pov_header(int unit, std::string_view program, const std::vector<std::string>& notes, std::string_view input,
                std::string_view date, std::string_view time) {
  write_line(unit, "/*");
  write_line(unit, "    POV-Ray - 3.6  Scene Description File written by");
  write_line(unit, program);
  write_line(unit, "");
  for (const std::string& n : notes) write_line(unit, n);
  write_line(unit, "");
  // These texts stand inside the block comment, where an unbroken end mark would turn the rest
  // into scene code. The program line and notes are written unchanged, so callers must keep
  // comment marks out of them.
  write_line(unit, " Input file    : " + pov_comment(input));
  write_line(unit, " Creation date : " + pov_comment(date));
  write_line(unit, " Creation time : " + pov_comment(time));
  write_line(unit, "*/");
  write_line(unit, "");
  write_line(unit, "#version 3.6 ;");
  for (const char* inc : {"colors.inc", "textures.inc", "metals.inc"}) {
    write_line(unit, std::string("#include \"") + inc + "\"");
  }
}

void pov_texture(int unit, std::string_view name, std::string_view colour, std::string_view finish, bool pad) {
  const std::string indent(28, ' ');
  write_line(unit, "#declare " + (pad ? padded(name, 16) : std::string(name)) + " = texture {");
  write_line(unit, indent + "pigment {color " + trimmed(colour) + " }");
  write_line(unit, indent + "finish { " + trimmed(finish) + " } }");
}

void pov_value(int unit, std::string_view name, double value) {
  // The name right-adjusted in 15 columns (a15), the value in f7.3.
  write_line(unit, ff::format("('#declare ',a15,'  = ')", name) + fixed(value, 7, 3) + ";");
}

void pov_setup(int unit, std::string_view ambient) {
  for (const std::string& l : {std::string(""),
                               "global_settings { assumed_gamma 2.2 ambient_light " + std::string(ambient) + " }",
                               std::string("camera { "), std::string("        location < 0.0 , 0.0 , View_Distance >"),
                               "        angle    " + fixed(20.0, 5, 1),
                               std::string("        up       < 0.0 , 1.0 , 0.0 >"),
                               std::string("        right    <-1.33, 0.0 , 0.0 >"),
                               std::string("        look_at  < 0.0 , 0.0 , 0.0 >"), std::string("       }"),
                               std::string("background { color White }"),
                               std::string("light_source { < 0.0,   0.0, 100.0 >"),
                               std::string("      color red 2.0 green 2.0 blue 2.0 }"),
                               std::string("light_source { < 0.0, 100.0,   0.0 >"),
                               std::string("      color red 2.0 green 2.0 blue 2.0 } "), std::string(""),
                               std::string("union {")}) {
    write_line(unit, l);
  }
}

void pov_cylinder(int unit, const Vec3f& a, const Vec3f& b) {
  write_line(unit, std::string(5, ' ') + "cylinder {< " + fixed3(a, 10, 4) + " >");
  write_line(unit, std::string(15, ' ') + "< " + fixed3(b, 10, 4) + " > Bond_Radius");
  write_line(unit, std::string(14, ' ') + "texture { Bond_Texture } }");
  write_line(unit, "");
}

void pov_sphere(int unit, std::string_view radius, std::string_view texture, float scale, const Vec3f& pos) {
  const std::string in15(15, ' ');
  write_line(unit, "   object {");
  write_line(unit, std::string(10, ' ') + "sphere  { < 0.0, 0.0, 0.0 >, " + std::string(radius) + " }");
  write_line(unit, in15 + "texture   { " + std::string(texture) + " }");
  // Scaling precedes the shift because POV-Ray applies transformations in order about the origin;
  // reversed, a scale of 0.5 would move a centre at x = 2 to 1.
  write_line(unit, in15 + "scale     < " + fixed3({scale, scale, scale}, 10, 4) + " >");
  write_line(unit, in15 + "translate < " + fixed3(pos, 10, 4) + " >");
  write_line(unit, "   }");
}

void pov_closing(int unit, const Vec3f& rotation, const Vec3f& translation) {
  write_line(unit, "");
  // Rotation is in degrees about the origin and comes before the shift, which therefore runs along
  // the unrotated axes.
  write_line(unit, "  rotate    < " + fixed3(rotation, 10, 4) + " >");
  write_line(unit, "  translate < " + fixed3(translation, 10, 4) + " >");
  // Closes the union opened by pov_setup.
  write_line(unit, "}");
}

}  // namespace vq::util
