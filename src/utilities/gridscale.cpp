// mapfactor: the command line, the grid read and scaled, the result written.
#include "utilities/gridscale.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

std::string getfilen(std::string_view argument) {
  const std::string a = trimmed(argument.substr(0, std::min<std::size_t>(argument.size(), 255)));
  if (a.find(".grd") != std::string::npos) return a;
  return a + ".grd";
}

namespace {

// The usage line, and what was wrong with the command line.
[[noreturn]] void usage(const std::string& why) {
  vqexit(" USAGE : mapfactor <grid filename>  scale-factor\n " + why);
}

bool plain_name(const std::string& id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

}  // namespace

int mapfactor() {
  if (nargs() != 2) usage("2 arguments needed, " + std::to_string(nargs()) + " given");
  std::string name = getfilen(getarg(1));
  const std::string given = printable(getarg(2));
  if (lenstr(getarg(2)) == 0) usage("The scale factor (argument 2) is blank");
  // The argument as a whole is one number: read as a list it would give
  // its first item (1 of "1,5" or "1 5", 2 of "3*2") without a word.
  const std::string arg = upper_case(trimmed(getarg(2)).substr(std::size_t(ifs(getarg(2)) - 1)));
  double factor = 0.0;
  if (nonfinite_number(arg)) usage("The scale factor '" + given + "' (argument 2) is no finite number");
  if (arg.find_first_of("0123456789") == std::string::npos || !isnum(arg, factor))
    usage("The scale factor '" + given + "' (argument 2) is no number");
  vqstartup();

  int unit = 0;
  if (const int rc = ofile(unit, "", "", "", "grd", 0, name, "OLD"); rc != 0) {
    vqexit(" >>> Cannot open input gridfile " + trimmed(name) + status_text(rc));
  }
  GridFile g;
  try {
    g = rgrid(unit);
    cfile(unit);
  } catch (const std::bad_alloc&) {
    cfile(unit);
    vqexit(" >>> Cannot allocate memory for grid");
  } catch (const Error& e) {
    cfile(unit);
    vqexit(" >>> Cannot read gridfile\n " + std::string(e.what()));
  }
  if (g.is_path()) vqexit(" >>> Cannot read gridfile\n " + trimmed(name) + " is a path file, not a grid");
  // The result is named from the identifier: a name that is not a plain
  // word would put it elsewhere (../) or nowhere.
  if (!plain_name(g.tag)) {
    vqexit(" >>> The identifier '" + g.tag + "' in line 2 of " + trimmed(name) +
           " is no plain name (letters, digits, _): the result cannot be named from it");
  }

  for (std::size_t p = 0; p < g.values.size(); ++p) {
    const double v = g.values[p] * factor;
    if (!std::isfinite(v)) {
      vqexit(ff::format("(' >>> The scaled value of grid point ',i0,' (',1pe13.5,' times ',1pe13.5,')'/                ' has no finite value')",
                        static_cast<long long>(p + 1), g.values[p], factor));
    }
    g.values[p] = v;
  }

  // The result is named from the tag fact and the grid's identifier; its
  // header is the one read.
  const std::string out = vq_default_name(g.cid, "fact", g.tag, "grd", 0);
  int wunit = 0, ierr = 0;
  wgrid(wunit, g.cid, "fact", g.title, g.tag, g.values, 0, g.nx, g.ny, g.nz, g.origin, g.dims, g.objects,
        g.connections, ierr);
  if (ierr != 0) vqexit(" MAPFACTOR fails writing gridfile " + out + status_text(ierr));

  vqtextio(" ");
  vqtextio(ff::format("(' Number of grid points read = ',i0)", static_cast<long long>(g.values.size())));
  vqtextio(ff::format("(' Rescaled values written to gridfile : 'a)", out));
  finish(" ");
}

}  // namespace vq::util
