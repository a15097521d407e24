// General parameters of the VQBAS section and the preparation step.
#include "topology/params.hpp"

#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/line_rules.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/check.hpp"
#include "density/init.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "density/rho.hpp"
#include "topology/crystal.hpp"
#include "topology/messages.hpp"
#include "topology/section.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Reads the general key lines of the VQBAS section of the master file, lists the parameters and
// starts the density model before the crystal is generated. vqprep drives the rest: it opens the
// master channel, sets the defaults, finds the section and passes the recognised lines to
// do_miscinp, which decodes the shared parsed line into v.par and v.model. comt and dgrd also need
// the line as typed and step the channel back for it, so they must run right after that line was
// read. The listing follows the last key line, because it also computes the unit conversion
// factors.
constexpr int kScratchMaster = 51;
constexpr int kLim016 = Crystal::kLim016;

bool starred(const ParsedLine& pl, int word) { return pl.star[std::size_t(word - 1)] != 0; }

// Takes the title from the second token up to column 80. A comment that starts in column 6 gives
// 75 characters, so the last 5 of the 80 title columns keep what they held.
void comt(Vqbas& v) {
  const std::string line = raw_line(v);
  int s = 0, e = 0;
  read_char(line, 2, s, e);
  // No second token leaves the title alone. A start past column 80 must also end here: 81-s would
  // be zero or negative, and a negative count becomes a huge length as size_t.
  if (e == 0 || s > 80) return;
  // Columns s..80 of the line replace the first 81-s characters of the title.
  std::string text = line.substr(std::size_t(s - 1), std::size_t(81 - s));
  // Blanks fill a short comment up to the full width, so nothing of the replaced part of the old
  // title shows behind it.
  text.resize(std::size_t(81 - s), ' ');
  std::string& title = v.model.labels.title;
  title = padded(title, 80);
  title.replace(0, text.size(), text);
}

// Switches are found by the star on a numbered word, the spacings and the file name by their token
// number in the typed line. Word 6 is tested after word 3, so with both starred the grid is read
// from a file and not generated.
void dgrd(Vqbas& v, const ParsedLine& pl) {
  Dgrd& g = v.par.dgrd;
  if (starred(pl, 2)) g.usegrd = 1;
  if (starred(pl, 3)) g.gengrd = 1;
  if (starred(pl, 4)) g.fragrd = 1;
  if (starred(pl, 6)) g.gengrd = 0;
  const std::string line = raw_line(v);
  for (int k = 0; k < 3; ++k) {
    const std::string t = token(line, 6 + k);
    double x = 0.0;
    bool ok = !t.empty();
    if (ok) {
      try {
        vq::ff::ListReader(t).read(x);
        ok = std::isfinite(x);
      } catch (const vq::Error&) {
        ok = false;
      }
    }
    if (!ok)
      erra(0, "VQPREP", "THE DGRD LINE NEEDS THE THREE GRID SPACINGS AS TOKENS 6 TO 8: " + trimmed(line));
    g.gstep[std::size_t(k)] = x;
  }
  if (g.gengrd == 0) {
    g.grdfil = padded(token(line, 11), 30);
    if (starred(pl, 7)) g.bingrd = 0;
  }
}

}  // namespace

// The step back and the read cancel out, so the next readmf goes on with the line after this one.
// This holds only while the last record read on the master channel is the wanted line; a failed
// read gives an empty string.
std::string raw_line(const Vqbas& v) {
  const int unit = v.model.files[0];
  vq::units().backspace(unit);
  std::string line = vq::units().read_line(unit).value_or("");
  if (line.size() > 256) line.resize(256);
  return line;
}

// read_char returns 1-based columns with both ends included, and e = 0 for a missing token: s = 6
// and e = 10 give the five characters from index 5.
std::string token(const std::string& line, int n) {
  int s = 0, e = 0;
  read_char(line, n, s, e);
  if (e == 0) return {};
  return line.substr(std::size_t(s - 1), std::size_t(e - s + 1));
}

// vqprep calls this after density::init, so the title, limits and smallest distance set here
// replace those in the model, and before the key lines, so a key that is absent keeps its default.
// convert is not touched: the listing computes it.
void do_defaults(Vqbas& v) {
  density::Model& m = v.model;
  GeneralParams& p = v.par;
  m.labels.title = padded("no comment", 80);
  p.eq_log = 0;
  p.debug = 0;
  p.select = 0;
  m.clim = density::Clim{};
  p.dmax = 4.0;
  p.deltax = 0.005;
  p.units = 0;
  p.iamodel = 0;
  p.lesp = 0;
  p.ethresh = {1e-11, 1e-11};
  p.dgrd = Dgrd{};
  m.rmin = 1e-11;
  p.irprint = 1;
  p.innersph = {48, 32};
}

// The DEBG switches, iamodel and lesp are only turned on here: a later line without the star
// leaves an earlier 1 in place. Numbers are overwritten by the later line.
void do_miscinp(Vqbas& v) {
  const ParsedLine& pl = vq::common().ff;
  GeneralParams& p = v.par;
  const std::string& key = pl.word[0];
  if (key == "COMT") {
    comt(v);
  } else if (key == "DEBG") {
    if (starred(pl, 2)) p.eq_log = 1;
    if (starred(pl, 3)) p.debug = 1;
    if (starred(pl, 4)) p.select = 1;
  } else if (key == "CGEN") {
    auto& lim = v.model.clim.lim;
    // Number k fills side k%2 of axis k/2: the fifth one (k = 4) is the lower z limit. With fewer
    // than six numbers the remaining limits stay as they were.
    for (int k = 0; k < std::min(pl.nnum, 6); ++k) lim[std::size_t(k / 2)][std::size_t(k % 2)] = pl.num[std::size_t(k)];
    for (auto& axis : lim)
      if (axis[0] > axis[1]) std::swap(axis[0], axis[1]);
  } else if (key == "MPAR") {
    // The largest distance of a contributing atom and the step of the finite
    // differences (Angstrom): a missing number is 0, which leaves no density
    // or no derivative.
    static constexpr vq::NumberRule kMpar[] = {
        {.position = 1, .name = "RCUT", .lo = 0, .hi = 100, .above_lo = true},
        {.position = 2, .name = "DSTEP", .lo = 0, .hi = 0.1, .above_lo = true}};
    // The error leaves before dmax and deltax are stored, and vqprep turns it into a VQPREP
    // message.
    if (const auto f = vq::number_fault(pl, kMpar))
      throw vq::Error(number_fault_text(*f) + " ON THE vq.mas LINE: " + trimmed(pl.line));
    p.dmax = pl.num[0];
    p.deltax = pl.num[1];
    // Unlike the two switches below, the unit choice is set anew by each MPAR line, to 0 when word
    // 4 has no star.
    p.units = starred(pl, 4) ? 1 : 0;
    if (starred(pl, 5)) p.iamodel = 1;
    if (starred(pl, 6)) p.lesp = 1;
  } else if (key == "TRSH") {
    // The gradients at which the searches end: 0 would end none.
    static constexpr vq::NumberRule kTrsh[] = {
        {.position = 1, .name = "EIGENVEC", .lo = 0, .hi = 1, .above_lo = true},
        {.position = 2, .name = "NR", .lo = 0, .hi = 1, .above_lo = true}};
    if (const auto f = vq::number_fault(pl, kTrsh))
      throw vq::Error(number_fault_text(*f) + " ON THE vq.mas LINE: " + trimmed(pl.line));
    p.ethresh = {pl.num[0], pl.num[1]};
  } else if (key == "DGRD") {
    dgrd(v, pl);
  } else if (key == "PRINTOUT") {
    print_general_parameters(v);
  }
}

void print_general_parameters(Vqbas& v) {
  const density::Model& m = v.model;
  GeneralParams& p = v.par;
  const int io = kListing;
  vq::write_line(io, "");
  vq::write_line(io, " *****  V Q B A S   G E N E R A L   P A R A M E T E R S  *****");
  vq::write(io, "(/' JOB COMMENT: '/2x,a)", padded(m.labels.title, 80));
  if (p.lesp != 0) vq::write(io, "(/' PERFORM TOPOLOGICAL ANALYSIS OF << ESP >>')");
  if (p.iamodel != 0) {
    vq::write_line(io, "");
    for (const char* l : {" USE IAM MODEL: ", "   IGNORE MULTIPOLE MODEL IN VQ PARAMETER FILE",
                          "   POPULATIONS = 0 FOR ALL L", "   VALENCE POPULATIONS ARE SET TO FREE ATOM VALUES",
                          "   ALL KAPPA PARAMETERS = 1"})
      vq::write_line(io, l);
  } else {
    vq::write(io, "(/' USE MULTIPOLE MODEL AS GIVEN IN VQ PARAMETER FILE')");
  }
  vq::write(io, "(/' MAX DISTANCE FROM XYZ POINT TO CONTRIBUTING PSEUDOATOM ' , '(ANG) = ',F11.4)", p.dmax);
  vq::write(io, "(/1X,A,1P,E12.3)", std::string("NUMERICAL DIFFERENTIATION STEP (ANG) = "), p.deltax);
  const char* log_form =
      "(/A,' FILE ''gen_eq.log'' WITH EXTENSIVE INFORMATION ABOUT ALL GENERATED',/,' SYMMETRY-EQUIVALENT ATOMS',A)";
  if (p.eq_log != 0)
    vq::write(io, log_form, std::string(" CREATE"), std::string(" WARNING!!! THIS FILE CAN BE LARGE."));
  else
    vq::write(io, log_form, std::string(" DO NOT CREATE"));
  if (p.debug != 0)
    vq::write(io,
              "(/' PRINT OUT EXTENSIVE DEBUGGING INFORMATION ON NUMERICAL AND ANALYTICAL ELECTRON',/,' DENSITY "
              "DERIVATIVES TO FILE ''debug_rho.log'' FOR EACH XYZ POINT.',/,' WARNING!!! THIS FILE WILL BE VERY "
              "VERY!!! LARGE!!!')");
  else
    vq::write(io, "(/A)", std::string(" DO NOT PRINT OUT DERIVATIVE INFORMATION..."));
  vq::write_line(io, "");
  vq::write_line(io, std::string(" UNITS FOR DENSITY AND ITS DERIVATIVES : ") +
                         (p.units != 0 ? "ATOMIC UNITS (AU)" : "ELECTRON/ANGSTROM**N"));
  vq::write_line(io, " (IN ATBP SECTION THE UNITS ARE AU, UNLESS SPECIFIED OTHERWISE)");
  // convert[k-1] serves derivative order k-1, which carries a length to the power -(k+2). In
  // Angstrom units the density (k = 1) is multiplied by about 6.748 and second derivatives (k = 3)
  // by about 24.099; in atomic units the factors are 1.
  for (int k = 1; k <= 5; ++k) p.convert[std::size_t(k - 1)] = p.units != 0 ? 1.0 : std::pow(kBohr, -(k + 2));
  vq::write(io, "(/1X,A)", std::string("LIMITS OF ATOMIC FRACTIONAL COORDINATES TO BE GENERATED:"));
  static constexpr const char* kAxis[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a)
    vq::write(io, "(4x,SP,f9.4,' < ',a1,' < ',f9.4,SS)", m.clim.lim[std::size_t(a)][0], std::string(kAxis[a]),
              m.clim.lim[std::size_t(a)][1]);
  const Dgrd& g = p.dgrd;
  vq::write(io, "(/A,L1,A)", std::string(" DENSITY ON THE GRID = ."), g.usegrd != 0, std::string("."));
  if (g.usegrd != 0) {
    if (g.gengrd != 0) {
      vq::write(io, "(3X,A,3F12.5)", std::string("GRID SPACINGS = "), g.gstep);
      vq::write(io, "(3X,'GRID COORDINATE SYSTEM  = ',A)",
                std::string(g.fragrd != 0 ? "CRYSTAL (IN FRACTIONAL UNITS)" : "CARTESIAN"));
    } else {
      vq::write(io, "(3X,2A)", std::string("READ DENSITY GRID FROM FILE = "), padded(g.grdfil, 30));
      vq::write(io, "(3X,'FILE FORMAT = ',A)", std::string(g.bingrd != 0 ? "BINARY" : "ASCII"));
    }
  }
  vq::write(io, "(/' ***** NUMERICAL PARAMETERS (',a,' VERSION) *****'/)", std::string("DOUBLE PRECISION"));
  vq::write(io, "(3x,'THRESHOLD FOR THE GRADIENT IN CRITICAL POINT SEARCH :')");
  vq::write(io, "(5X,'WITH ',A,' METHOD = ',1P,E12.3)", std::string("EIGENVECTOR FOLLOWING"), p.ethresh[0]);
  vq::write(io, "(5X,'WITH ',A,' METHOD = ',1P,E12.3)", std::string("NEWTON-RAPHSON       "), p.ethresh[1]);
  vq::write(io, "(/3x,'MIN DIST. TO NUCLEUS USED IN CALCULATION OF DERIVATIVES (ANG) = ',1P,E10.3)", m.rmin);
}

namespace {

// The CGEN limits were moved out to hold the atoms within the cut-off: the
// listing and, when the listing is a file, the console say so.
void warn_widened_block(const Vqbas& v, const density::Clim& given) {
  const density::Model& m = v.model;
  const density::Vec3 h = density::cell_heights(m.cell);
  const auto& g = given.lim;
  const auto& u = m.clim.lim;
  const std::string text = vq::ff::format(
      "('CGEN LIMITS',SP,6F8.4,SS,' DO NOT HOLD EVERY ATOM WITHIN RCUT =',F8.4,' ANG OF THE CELL (HEIGHTS',"
      "3F8.4,' ANG): THE CRYSTAL IS GENERATED WITHIN',SP,6F8.4,SS)",
      g[0][0], g[0][1], g[1][0], g[1][1], g[2][0], g[2][1], v.par.dmax, h, u[0][0], u[0][1], u[1][0], u[1][1], u[2][0],
      u[2][1]);
  erra(1, "VQPREP", text);
  if (!vq::units().name(kListing).empty()) vq::write_line(vq::error_unit, " WARNING *** VQPREP *** " + text);
}

}  // namespace

// The order of the steps matters: the model is set up before the defaults overwrite parts of it,
// the keys are read before the limits are widened, and the limits are final before they are listed
// and gen_eq builds the crystal.
void vqprep(Vqbas& v) {
  density::Model& m = v.model;
  const int io = kListing;
  // The scattering-table option switches start at 0: vqinit clears them.
  density::vqinit(m);
  vq::getcmid(m.labels.cid, m.labels.mid);
  density::factal(m.factor);

  v.par.select = 0;
  m.files[0] = kScratchMaster;
  if (!vq::units().is_open(kScratchMaster)) {
    int unit = kScratchMaster;
    std::string name;
    if (const int ierr = vq::ofile(unit, m.labels.cid, "", "", "mas", 0, name, "old"); ierr != 0) {
      const std::size_t blank = name.find(' ');
      vq::write(vq::screen_unit, "( ' * * * open error on master file (', A, '):', I6)", name.substr(0, blank), ierr);
      throw vq::Stop{1};
    }
  }
  density::init(m);
  // The evaluator forms only the orbitals and products the density matrices need.
  density::gather_shells(m);

  v.par.iamodel = 0;
  do_defaults(v);

  // The general keys of the section; the instruction lines are read later.
  const ParsedLine& pl = vq::common().ff;
  const int master = m.files[0];
  int eof = 0;
  do {
    vq::readmf(io, master, eof);
    // This loop and the next one have no exit of their own at the end of the file: they rely on
    // erra with code 0 not returning.
    if (eof != 0) erra(0, "VQPREP", "THE MASTER FILE vq.mas HOLDS NO 'MODULE VQBAS' SECTION");
  } while (!(pl.word[0] == "MODULE" && pl.word[1] == "VQBAS"));
  // The general lines may stand anywhere in the section, also after the
  // blocks of the plot instructions with their own END lines.
  for (;;) {
    vq::readmf(io, master, eof);
    const std::string& key = pl.word[0];
    if (eof != 0) erra(0, "VQPREP", "THE MASTER FILE vq.mas ENDS INSIDE THE VQBAS SECTION (NO END LINE)");
    if (key == "MODULE") erra(0, "VQPREP", "THE VQBAS SECTION OF vq.mas HAS NO 'END VQBAS' LINE BEFORE THE NEXT MODULE");
    if (key == "END" && pl.word[1] == "VQBAS") break;
    if (key == "COMT" || key == "DEBG" || key == "CGEN" || key == "MPAR" || key == "TRSH" || key == "DGRD") {
      try {
        // CGEN has no range check of its own, and a NaN limit would pass its ordering test
        // unnoticed, so non-finite numbers are refused before decoding.
        vq::refuse_nonfinite(pl, "VQBAS section of vq.mas");
        do_miscinp(v);
      } catch (const vq::Error& e) {
        erra(0, "VQPREP", e.what());
      }
    }
  }

  // Every point is evaluated in the unit cell: the block of cells must hold
  // each atom within the cut-off of such a point (the potential sums every
  // atom of the block and has no cut-off to reach).
  const density::Clim given = m.clim;
  // The typed limits are kept in given, so that the listing can show the widened ones and the
  // warning both. For the potential the limits stay as typed, and the comparison below then finds
  // no difference.
  if (v.par.lesp == 0) m.clim = density::crystal_block(m.cell, given, v.par.dmax);

  vq::write(io, "(/a)", m.lines.stars);
  print_general_parameters(v);
  if (m.clim.lim != given.lim) warn_widened_block(v, given);

  // The unit-cell tables hold LIM016 atoms: estimate the cell's content.
  const int nops = int(m.vqsymm.ops.size());
  long n = 0;
  // The sum is cut to a whole number after each atom: occ 0.3 with 8 operations adds 2, not 2.4.
  for (int i = 1; i <= m.atoms.natoms; ++i) n = long(double(n) + m.occupancies.occ(i) * nops);
  if (n > kLim016) {
    const char* form =
        "(/' NUMBER OF ATOMS IN THE UNIT CELL (',I7,') IS GREATER ', 'THAN ''LIM016'' PARAMETER ',/,' IN "
        "''VQBAS.INC'' FILE (',I7,').' ,' SET ''LIM016=',I6,''' IN THE ''VQBAS.INC'' FILE',/,            ' AND "
        "RECOMPILE THE PROGRAM')";
    vq::write(io, form, n, kLim016, n);
    vq::write(vq::screen_unit, form, n, kLim016, n);
    vq::write(io, "(/a/)", m.lines.stars);
    stoppe();
  }

  if (v.par.select != 0) {
    vq::write(io, "(/a)", m.lines.stars);
    density::check(m);
  }

  if (v.par.iamodel != 0) {
    vq::write(io, "(/a/)", m.lines.stars);
    ParsedLine& line = vq::common().ff;
    // do_model gets just the model and an output argument, so the choice is passed through the
    // shared parsed line, as if a starred IAM had been typed. This overwrites the last line read,
    // which is no longer needed.
    line.word[1] = "IAM";
    line.star[1] = 1;
    int iam = 0;
    density::do_model(m, iam);
    auto& mp = m.multipoles;
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      vq::write(io, "(/' Atom ',i4,' : ',a,3x,' Pv = ',f8.4,' kappa = ',f8.4)", i, padded(m.labels.atlab(i), 8),
                mp.pv(i), mp.kappa(i, 1));
      vq::write(io, "('   l   kappa   ---------  Populations for -l <= m <= l  ---------------------')");
      for (int l = 0; l <= mp.lmax(i); ++l) {
        // Kappa slot 1 is the one listed with Pv, so the multipole order l uses slot l + 2: l = 0
        // goes to slot 2.
        mp.kappa(i, l + 2) = 1.0;
        std::vector<double> pop;
        for (int mm = -l; mm <= l; ++mm) {
          mp.pjlm(i, l, mm) = 0.0;
          pop.push_back(0.0);
        }
        vq::write(io, "(i4,f8.4,2x,9f7.4)", l, mp.kappa(i, l + 2), pop);
      }
    }
  }

  gen_eq(v);
  vq::write(io, "(/a)", m.lines.stars);
}

}  // namespace vq::topology
