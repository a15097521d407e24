// Values with standard uncertainties in the listing of vqdist: the decimals
// chosen from the s.u., the s.u. digits in parentheses, label fields and
// the symmetry operators as text.  (The CIF writes its numbers through the
// CIF toolbox's own rule.)
#pragma once

#include <string>
#include <vector>

#include "geometry/modules.hpp"

namespace vq::geom {

// Decimals and digits of distances and angles: the first n of 6, 5, .., 1
// whose digits g = int(10^n e + 0.5) are below 20 (n = 1 when none is).
// k = g, or -1 when e <= 0.  fspec receives the listing format of a bond line
// for n, e.g. "(1x, 16a1, f09.4, 13a1,i3,'_555',i3,'_',3i1)".
void precis(double e, int& k, std::string& fspec);
// The decimals alone (the first n with digits below limit).
void sigdig(double e, int limit, int& k, int& n);

// The listing format of one atom-site or displacement line.  A coordinate
// line is 41 characters of label and coordinates, then the U field.
struct SitFormat {
  std::string text;
  SitFormat();  // the default coordinate line: five decimals
};
// Decimals of coordinates (kind 0), displacement parameters (kind 1) and
// the U field of a coordinate line (kind 2): the first n of 6, .., 1 whose
// digit int(10^n e + 0.5) is a single one; the format of the kind.
void setpre(double e, int& n, SitFormat& fspec, int kind);

// The s.u. digits k in parentheses, left-aligned in length characters
// (blank for k < 0).
std::string table(int k, int length);
// The digits of a torsion angle's s.u. in the listing: int(10 su) + 1, -1
// for no s.u.; a huge s.u. (a damaged covariance file) is held to 10^9.
int torsion_su_digits(double su);
// The label's characters without blanks, blank-filled to length, with a
// hyphen in the middle of the room left when hyphen is set.
std::string ctable(const std::string& label, bool hyphen, int length);
// Single characters of text for an "na1" edit (n = text.size()).
std::vector<std::string> chars(const std::string& text);

// A value written to the CIF: as it is with an s.u. (the toolbox rounds it
// by the s.u.), else rounded to the decimals of the listing.
double cif_value(double v, double su, int decimals);

// The operator list under "Equivalent positions".
void symprt(const Dist& m, int unit);

// The site-symmetry code n_klm of a partner (k, l, m = translation + 5); "?"
// when a translation is outside -5..4.
std::string site_code(const Partner& p);

}  // namespace vq::geom
