// Field routines of the archive writer and the weighting analysis.
#include "companions/fields.hpp"

#include <array>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq::companions {

void trim(std::string& field) {
  std::size_t first = 0;
  while (first < field.size() && is_blank(field[first])) ++first;
  // Here first equals the size when the field is empty or all blanks, so there is no text to move.
  if (first == 0 || first == field.size()) return;
  // With two leading blanks, "  ab" becomes "ab  ": the text moves left by first and the length
  // stays 4.
  field = field.substr(first) + std::string(first, ' ');
}

void fformt1(std::string_view line, int start, int length, double& value, int& error) {
  value = 0.0;
  error = 0;
  if (length == 0) return;
  // The width must fit the f4.1 edit below: 99 gives "99.0", while 100.0 needs five columns.
  // Testing start < 1 first keeps start - 1 from wrapping round when cast to an unsigned size.
  if (length < 0 || length >= 100 || start < 1 || std::size_t(start - 1) >= line.size()) {
    error = 1;
    return;
  }
  // A word that runs past the end of the line is cut there by substr, without an error.
  const std::string field(line.substr(std::size_t(start - 1), std::size_t(length)));
  // "(f 5.0)" for a word of five columns: no digits after an implied point.
  const std::string fmt = "(f" + ff::format("(f4.1)", double(length)) + ")";
  try {
    ff::read(fmt, field, value);
  } catch (const Error&) {
    value = 0.0;
    error = 1;
  }
}

void checkstring(std::string_view name, std::string& value) {
  static constexpr std::array<std::string_view, 5> flags = {"_geom_angle_publ_flag", "_geom_bond_publ_flag",
                                                            "_geom_contact_publ_flag", "_geom_hbond_publ_flag",
                                                            "_geom_torsion_publ_flag"};
  if (lenstr(value) != 0) return;
  const std::string lname = trimmed(lower_case(name));
  for (std::string_view f : flags) {
    if (lname == f) {
      // The blanks are replaced, not padded, so the value shrinks to one character.
      value.assign(1, '?');
      return;
    }
  }
}

std::string filepath(std::string_view datadir, std::string_view name) { return std::string(datadir) + std::string(name); }

void prstr(std::string_view text) { units().write_line(screen_unit, text); }

}  // namespace vq::companions
