// The topology program: start-up, preparation, crystal tables, density grid
// and the section interpreter.
#include "topology/vqbas.hpp"

#include <cstring>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "properties/eval/elpot.hpp"
#include "topology/messages.hpp"
#include "topology/plot_lines.hpp"
#include "topology/section.hpp"

namespace vq::topology {

void preset(Vqbas& v) {
  density::Model& m = v.model;
  m.zprog = " V Q B A S ";
  m.files = {11, 12};
  m.io = kListing;
  m.for_vqbas = 1;
  props::install_electrostatics(m);
}

namespace {

// The first words of the section's lines: the general lines, the
// instructions, the END of a block, and the lines that belong to an
// instruction (they reach the loop below when their instruction is switched
// off). A line starting with any other word is not read by anything.
bool section_word(const std::string& w) {
  static const char* const kWords[] = {"SIZE",  "COMT",   "DEBG",   "CGEN",  "MPAR",    "TRSH",  "DGRD",
                                       "TRHO",  "TLAP",   "INSP",   "ATBP",  "PL2D",    "PL3D",  "VZ3D",
                                       "MAPOUT", "CAR",   "FRA",    "ATOM",  "ATOMS",   "POINT", "POINTS",
                                       "NNA",   "FILES",  "BASINS", "RANGE", "GRID",    "PLOTDIM", "ORIGIN",
                                       "MISC",  "XMIN",   "YMIN",   "ZMIN",  "NAME"};
  if (w.rfind("END", 0) == 0) return true;
  for (const char* k : kWords)
    if (w == k) return true;
  return false;
}

}  // namespace

void maintop(Vqbas& v) {
  density::Model& m = v.model;
  const int master = m.files[0];
  const ParsedLine& pl = vq::common().ff;
  vq::units().rewind(master);
  int eof = 0;
  do {
    vq::readmf(kListing, master, eof);
    if (eof != 0) erra(0, "MAINTOP", "'MODULE VQBAS' SECTION IN NOT FOUND IN VQ MASTER FILE vq.mas");
  } while (!(pl.word[0] == "MODULE" && pl.word[1] == "VQBAS"));

  section_defaults(v);
  atbp_defaults(v);
  SectionReader in(master);
  for (;;) {
    if (!in.next()) break;
    v.req.print_neigat = 1;
    v.req.attractors = 0;
    const std::string& key = pl.word[0];
    if (key == "END" && pl.word[1] == "VQBAS") break;
    if (plot_line(v, in)) continue;
    if (key == "TRHO") {
      do_trho(v, in);
    } else if (key == "TLAP") {
      do_tlap(v, in);
    } else if (key == "INSP") {
      v.req.code = kInsp;
      erra(1, "MAINTOP", "INTEGRATION OF SURFACE PROPERTIES IS NOT YET IMPLEMENTED");
    } else if (key == "ATBP") {
      do_atbp(v, in);
    } else if (pl.nword > 0 && !section_word(key)) {
      erra(1, "MAINTOP", "'" + pl.word_orig[0] + "' IS NO INSTRUCTION OF THE VQBAS SECTION; LINE PASSED OVER: " +
                             vq::trimmed(pl.line));
    }
  }
  vq::cfile(master);
}

int run_vqbas(Vqbas& v) {
  Common& c = vq::common();
  const std::string listing = vq::getarg(1).substr(0, 255);
  vq::vqstartup();
  vq::vqtime(0);
  vq::vqverbosity(c.verbose);
  vq::set_vqlcmf();
  preset(v);

  if (!vq::trimmed(listing).empty()) {
    const std::string name = vq::trimmed(listing);
    if (const int e = vq::units().open(vq::screen_unit, name, vq::listing_file()); e != 0) {
      vq::vqtextio(" ");
      vq::vqtextio("ERROR *** Cannot open the listing file " + name + " (" + std::strerror(e) + ")");
      vq::wrvqtime(vq::vqtime(1), 0);
      stoppp(1);
    }
  }

  try {
    vqprep(v);
    vqint(v);
    if (v.par.dgrd.usegrd != 0) make_grid(v);
    maintop(v);
  } catch (const vq::Error& e) {
    // Faults found below the program's own messages (the model, the
    // common library) end the run as its fatal messages do.
    vq::write(kListing, "(/' ERROR *** ',A)", std::string(e.what()));
    vq::vqterminal(" ERROR *** " + std::string(e.what()));
    stoppe();
  }

  vq::wrvqtime(vq::vqtime(1), 0);
  timcpu("END     ");
  return 0;
}

}  // namespace vq::topology
