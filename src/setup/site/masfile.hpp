// Reading the master file (cell, ATOM and KEY tables of the VQFIT section,
// the ten program sections as typed) and writing its parts back, with the
// small text and geometry routines the readers use.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "setup/site/model.hpp"

namespace vq::site {

// First reading: the general part (cell) and the ATOM and KEY tables of the
// VQFIT section into the model.  m.error 0 on success; otherwise m.errmess
// says why.
void rdvqmas_model(Model& m);
// The general part of the master file held in lines.
void rdvqmasheader(Model& m, const std::vector<std::string>& lines);
void rdvqfit_forparameters(Model& m, const std::vector<std::string>& lines);

// Second reading: the ten program sections as typed.
void rdvqmas_commands(Model& m);
void rdmodule(Model& m, const std::vector<std::string>& lines, int k);

// Writers: the stored general lines; section k (1..10), as stored, and its
// separator.
void wrmasheaders(const Model& m, int unit);
void wrmodule(const Model& m, int unit, int k);

// The lines of a text file, each cut at 255 characters; false when the
// file cannot be read.  With fault given, a file that holds a control byte or a line longer
// than 255 characters is refused too (false), fault naming the file, the
// line and what is wrong; without it such lines are taken (cut at 255).
bool read_text_file(const std::string& name, std::vector<std::string>& lines, std::string* fault = nullptr);

// length characters from column start read as a real under (f<length>.0);
// status 1 when they do not read (value 0).
void fformt1(std::string_view text, int start, int length, double& value, int& status);

// Cell volume from a, b, c and the angles in degrees.
double getrcell(const std::array<double, 6>& cell);
// Distance in Angstrom of two fractional points of the model's cell (no
// lattice translation).
double distfc(const Model& m, const Vec3& p, const Vec3& q);

// The word of a line taken into a field of n characters, as a fixed-length
// character read does: the rightmost n characters of a longer word, the
// word itself otherwise.
std::string field_of(std::string_view word, std::size_t n);

}  // namespace vq::site
