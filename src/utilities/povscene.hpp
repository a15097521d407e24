// The building blocks of the POV-Ray 3.6 scene files that both scene programs write:
// fixed-width numbers, the header comment, texture and value declarations,
// the camera and lights, bonds as cylinders, spheres, and the closing
// rotation and translation of the scene's union.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vq::util {

using Vec3f = std::array<float, 3>;

// A number in the Fortran field fw.d; a value too wide for the field is
// written in the narrowest field that holds it (after one blank) instead of
// the asterisks that the renderer could not read.  A value without a finite
// value is an error.
std::string fixed(double value, int w, int d);
// x, y and z each in fw.d, joined by sep.
std::string fixed3(const Vec3f& p, int w, int d, std::string_view sep = ",");

// A text as a string of the scene language, between its double quotes: a
// double quote or a backslash in it escaped, so that the renderer reads the
// text back as it was (an atom label C"2) would end the string early).
std::string pov_string(std::string_view text);
// A text for a block comment of the scene: the renderer nests block
// comments, so a "/*" or "*/" in the text would open or close one; each is
// broken by a blank.
std::string pov_comment(std::string_view text);

// The header comment up to the include lines.  program: the line naming the
// program; notes: the comment lines after it; input, date, time: the texts
// after " Input file    : " and the two creation lines, as they stand.
void pov_header(int unit, std::string_view program, const std::vector<std::string>& notes, std::string_view input,
                std::string_view date, std::string_view time);

// "#declare name = texture {" with the pigment colour and finish records;
// the name padded to 16 characters when pad.
void pov_texture(int unit, std::string_view name, std::string_view colour, std::string_view finish, bool pad);

// "#declare name  = value;": the name right-adjusted in 15 columns, the value
// in f7.3.
void pov_value(int unit, std::string_view name, double value);

// The camera looking down z at the origin from View_Distance, the white
// background, two lights and the opening of the union; ambient: the text
// after "ambient_light ".
void pov_setup(int unit, std::string_view ambient);

// A bond from a to b with Bond_Radius and Bond_Texture.
void pov_cylinder(int unit, const Vec3f& a, const Vec3f& b);

// A sphere of radius (a declared name or a number) with the texture, scaled
// and moved to pos.
void pov_sphere(int unit, std::string_view radius, std::string_view texture, float scale, const Vec3f& pos);

// The rotation and translation of the union, and its closing brace.
void pov_closing(int unit, const Vec3f& rotation, const Vec3f& translation);

}  // namespace vq::util
