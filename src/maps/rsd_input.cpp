// Set-up of the residual-density map: files, the VQRSD section, the crystal
// cards and the grid.
#include "maps/rsd_expand.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/geometry.hpp"
#include "common/getsym.hpp"
#include "common/line_rules.hpp"
#include "common/loadmf.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/vqtextio.hpp"
#include "maps/map_inputs.hpp"
#include "maps/rsd_atoms.hpp"

#include <climits>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace vq::maps::rsd {

namespace {

// Takes a run from its text input to the point where the reflections can be expanded. expand opens
// the channels in turn, has the atoms, the VQRSD section and the cards read into the one RsdRun,
// then derives lattice code, grid and scale for pp1 to use. Master file lines pass through the
// shared common().ff, so each readmf call replaces the line before. read_section must precede
// read_cards, which rewinds the same channel and closes it at the end. A failed open of the
// listing, reflection, map or CIF file gives return code 1, while faulty input ends in vqexit.
constexpr const char* open_error = "( ' * * * open error on ', A, ' file (', A, '): ', I0)";
// NPEAK and NHOLE above 200 are searched as 200; this only keeps them in an int.
constexpr double max_count = 1e6;
// Rounds to the nearest int, halves away from zero (2.5 gives 3). NaN becomes 0 and values beyond
// the int range stop at its ends; these tests come first because the result of lround and the cast
// would otherwise not be defined for such values.
int nint(double x) {
  if (!(x == x)) return 0;
  if (x >= double(INT_MAX)) return INT_MAX;
  if (x <= double(INT_MIN)) return INT_MIN;
  return int(std::lround(x));
}

// An open failure of an input or output file: the listing and the screen.
int open_failed(const RsdRun& run, std::string_view kind, const std::string& name, int code) {
  // Needs an open listing, so expand uses it only after ofile has succeeded for that channel. The
  // 1 returned becomes the result of expand itself.
  const std::string text = ff::format(open_error, kind, trimmed(name), code);
  write_line(run.ch.list, text);
  vqtextio(text);
  return 1;
}

void banner(const RsdRun& run) {
  const int u = run.ch.list;
  write(u, "(80('!'))");
  write(u, "('!',16x,' <<< V Q R S D >>>',a43,' !')", padded(getvqversion(), 40));
  write(u, "(80('!'))");
  write(u, "(' Compound ID: ',a8,'Model ID: ',a8,6x,a9,3x,a8/)", padded(run.cid, 8), padded(run.mid, 8),
        padded(run.date, 9), padded(run.time, 8));
}

// The master file: its scratch copy with the INCLUDE files expanded.
void open_master(RsdRun& run) {
  const int u = run.ch.master;
  editmas();
  int found = 0;
  // A master channel that is already open is loaded by loadmf1 as it stands; otherwise loadmf runs
  // first and vqopen then opens vq.mas on the same channel. Either failure ends the run.
  if (units().is_open(u)) {
    loadmf1(run.ch.list, u, "VQRSD", found);
  } else {
    const int ierr = loadmf(run.ch.list, u, "VQRSD", found);
    if (ierr != 0) vqexit(ff::format(open_error, "master", "VQ.MAS", ierr));
    if (const int rc = vqopen(u, "vq.mas", "OLD", "FORMATTED", 0); rc != 0)
      vqexit(ff::format(open_error, "master", "VQ.MAS", rc));
  }
  // read_section searches forward from the current position, so it has to start at the first line.
  units().rewind(u);
}

// The atoms of vq.res, else vq.inp; without either the list stays empty.
void read_atoms(RsdRun& run) {
  mdldat(run.model);
  namespace fs = std::filesystem;
  const std::string res = vq_default_name("", run.mid, "", "res", 0);
  const std::string inp = vq_default_name("", run.mid, "", "inp", 0);
  // Leaving here keeps opar from being called when there is nothing to open, so a missing model is
  // no error.
  if (!fs::exists(res) && !fs::exists(inp)) return;
  // opar gets a copy of the channel number; run.ch.par takes the value over only after a normal
  // return and is unchanged after a Stop.
  int unit = run.ch.par;
  int version = 0, ierr = 0;
  try {
    opar(run.ch.list, unit, "", run.mid, "OLD", 1, version, ierr);
  } catch (const Stop&) {
    return;  // reported by opar; the map needs no atoms
  }
  run.ch.par = unit;
  rdvq(run.model, run.ch.list, unit);
}

// Only starred words count, so "FOBS *FMOD1 *FMOD2" gives fmod1_fmod2. Combinations without a
// branch of their own, such as no star at all or all three, fall to fobs_fmod1. A later selection
// line replaces the type and kind of an earlier one.
void set_map_type(RsdOptions& o, const std::string& line) {
  const bool obs = line.find("*FOBS") != std::string::npos;
  const bool m1 = line.find("*FMOD1") != std::string::npos;
  const bool m2 = line.find("*FMOD2") != std::string::npos;
  if (obs && !m1 && !m2) {
    o.type = MapType::fobs;
  } else if (!obs && m1 && !m2) {
    o.type = MapType::fmod1;
  } else if (!obs && !m1 && m2) {
    o.type = MapType::fmod2;
  } else if (obs && !m1 && m2) {
    o.type = MapType::fobs_fmod2;
  } else if (!obs && m1 && m2) {
    o.type = MapType::fmod1_fmod2;
  } else {
    o.type = MapType::fobs_fmod1;
  }
  // kind steers later steps: 1 marks a difference map, with default scale 100 and CIF items, while
  // 3 and 4 switch the hole search off in read_section.
  switch (o.type) {
    case MapType::fobs: o.kind = 3; break;
    case MapType::fmod1:
    case MapType::fmod2: o.kind = 4; break;
    default: o.kind = 1; break;
  }
}

// The numbers a SELECT line of the VQRSD section uses, each by its
// position on the line and only when its word stands on it, within their
// ranges; a fault stops the run naming the line.
void check_select_numbers(int listing, const ParsedLine& pl, bool selection) {
  // Rule positions count from 1, whereas read_section indexes pl.num from 0: position 3 here is
  // num[2] there. The two must be changed together.
  const std::string& line = pl.line;
  auto has = [&line](const char* s) { return line.find(s) != std::string::npos; };
  std::vector<NumberRule> rules;
  const std::string order = selection ? "SNLMIN, SNLMAX, SIG, PHASE" : "grid step, scale, NPEAK, NHOLE";
  if (selection) {
    if (has("*SNLMIN")) rules.push_back({.position = 1, .name = "SNLMIN", .lo = 0.0, .when = NumberRule::given});
    if (has("*SNLMAX"))
      rules.push_back({.position = 2, .name = "SNLMAX", .lo = 0.0, .when = NumberRule::given, .above_lo = true});
    if (has("*SIG")) rules.push_back({.position = 3, .name = "SIG", .lo = 0.0, .when = NumberRule::given});
    if (has("*PHASE")) rules.push_back({.position = 4, .name = "PHASE", .lo = 0.0, .when = NumberRule::given});
  } else if (has("GRID")) {
    rules.push_back({.position = 1, .name = "the grid step", .lo = 0.0, .when = NumberRule::given, .above_lo = true});
    if (has("NPEAK"))
      rules.push_back({.position = 3, .name = "NPEAK", .lo = -1.0, .hi = max_count, .kind = NumberRule::count,
                       .when = NumberRule::given});
    if (has("NHOLE"))
      rules.push_back({.position = 4, .name = "NHOLE", .lo = 0.0, .hi = max_count, .kind = NumberRule::count,
                       .when = NumberRule::given});
  }
  const std::optional<NumberFault> f = number_fault(pl, rules);
  if (!f) return;
  std::string text = " * * * VQRSD section of vq.mas: " + fault_text(*f);
  // The hint is added only for an NPEAK that is present but refused, since -1 is the lowest value
  // its rule admits.
  if (f->rule->name == "NPEAK" && !f->missing) text += " (-1 lets the program decide)";
  text += " on the line \"" + trimmed(line) + "\" (its numbers are taken by position: " + order + ")";
  write_line(listing, text);
  vqexit(text);
}

}  // namespace

int grid_count(double length, double step, bool even, char axis) {
  // Adding 0.5 makes the later cast round to nearest. The negated comparison also catches NaN, and
  // the range is tested before the cast because converting an oversized double to int is
  // undefined.
  const double x = length / step + 0.5;
  if (!(x >= 1.0) || x >= double(max_grid_count)) {
    throw Error(ff::format("(a,a1,a,f0.4,a,f0.4,a,i0)", " * * * grid count along ", std::string(1, axis),
                           " out of range: cell edge ", length, " A, grid step ", step,
                           " A; the count must lie between 1 and ", max_grid_count));
  }
  // Searches upward for a count with no prime factor above 5, since srfp throws on others. An edge
  // of 10.3 with step 0.25 gives 41.2, so n starts at 41 and ends at 45; with even set it starts
  // at 42, passes 44 and 46 and ends at 48.
  int n = int(x);
  if (even && n % 2 != 0) ++n;
  for (;; n += even ? 2 : 1) {
    int m = n;
    for (int d : {2, 3, 4, 5}) {
      while (m % d == 0) m /= d;
    }
    if (m == 1) return n;
  }
}

// Tells the user where the step came from, for the messages of expand and pp1. An empty step_line
// stands for the default, as read_section fills it from each GRID line.
std::string grid_step_text(const RsdOptions& o) {
  const std::string step = "the grid step " + number_text(o.step) + " A";
  if (o.step_line.empty()) return step + " (the default: no SELECT line with GRID in the VQRSD section of vq.mas)";
  return step + " of the line \"" + o.step_line + "\" in the VQRSD section of vq.mas";
}

// Looks for the first line whose second word is VQRSD, then takes its SELECT lines up to a word
// starting with END or the end of the file. Without such a section it returns at once and the
// options keep the values they had.
void read_section(RsdRun& run) {
  ParsedLine& pl = common().ff;
  RsdOptions& o = run.opt;
  const int u = run.ch.list;
  int eof = 0;
  for (;;) {
    readmf(u, run.ch.master, eof);
    if (eof != 0) return;
    if (pl.nword >= 2 && pl.word[1] == "VQRSD") break;
  }
  for (;;) {
    readmf(u, run.ch.master, eof);
    if (eof != 0 || (pl.nword > 0 && pl.word[0].rfind("END", 0) == 0)) break;
    // Other lines inside the section are passed over without a message.
    if (pl.nword == 0 || pl.word[0] != "SELECT") continue;
    // The options take the numbers by position: a value that is no finite
    // number would hand its place to the next one.
    try {
      refuse_nonfinite(pl, "VQRSD section of vq.mas");
    } catch (const Error& e) {
      const std::string text = std::string(" * * * ") + e.what();
      write_line(u, text);
      vqexit(text);
    }
    const std::string& line = pl.line;
    auto has = [&line](const char* s) { return line.find(s) != std::string::npos; };
    // Must run before any option is assigned, since it ends the run on a bad number. FOBS, starred
    // or not, makes the line a selection line, even if GRID stands on it too.
    check_select_numbers(u, pl, has("FOBS"));
    if (has("FOBS")) {
      set_map_type(o, line);
      // Each starred option takes the number in its position on the line.
      const struct {
        const char* key;
        std::size_t number;
        double* value;
        const char* text;
      } starred[] = {
          {"*SNLMIN", 0, &o.snlmin, " SNLMIN       has been (re)set to "},
          {"*SNLMAX", 1, &o.snlmax, " SNLMAX       has been (re)set to "},
          {"*SIG", 2, &o.sig, " SIG cutoff   has been (re)set to "},
          {"*PHASE", 3, &o.phase, " PHASE cutoff has been (re)set to "},
      };
      // Numbers are not closed up for options without a star: with 0.1 0.7 3.0 45.0 on the line
      // and only *SIG starred, sig becomes 3.0 and the other three stay as they were.
      for (const auto& opt : starred) {
        if (!has(opt.key)) continue;
        *opt.value = pl.num[opt.number];
        write(u, "(a,f6.2)", opt.text, *opt.value);
      }
    } else if (has("GRID")) {
      // The step is taken from every GRID line, but NPEAK and NHOLE only when their words appear.
      // The starred flags can only be switched on here, so a later line does not clear them.
      o.step = pl.num[0];
      o.step_line = trimmed(pl.line);
      if (has("NPEAK")) o.npeak = nint(pl.num[2]);
      if (has("NHOLE")) o.nhole = nint(pl.num[3]);
      if (has("*NEUTRON")) o.neutron = true;
      if (has("*GRIDF")) o.gridf = true;
      if (has("*PEAKF")) o.peakf = true;
    }
  }
  // Done after the loop because the selection line may follow the GRID line that set nhole.
  if (o.kind == 3 || o.kind == 4) o.nhole = 0;
  // Equal limits are refused too. A limit that no line has set enters with its standing value, so
  // one starred option alone can fail this test.
  if (!(o.snlmin < o.snlmax)) {
    const std::string text = " * * * VQRSD section of vq.mas: SNLMIN = " + number_text(o.snlmin) +
                             " is not below SNLMAX = " + number_text(o.snlmax) + ": no reflection would be left";
    write_line(u, text);
    vqexit(text);
  }
}

// Reads the whole master file again from its start, so cards may stand in any order and before or
// after the VQRSD section. Operators are appended to the identity that expand has already placed
// at index 0.
void read_cards(RsdRun& run) {
  ParsedLine& pl = common().ff;
  RsdCrystal& x = run.xtal;
  const int u = run.ch.list;
  units().rewind(run.ch.master);
  // Kept parallel to x.ops; the identity has an empty entry because no card produced it.
  std::vector<std::string> cards(x.ops.size());  // the SYMM card of each operator
  int eof = 0;
  for (;;) {
    readmf(u, run.ch.master, eof);
    if (eof != 0) break;
    if (pl.nword == 0) continue;
    const std::string& w = pl.word[0];
    if (w == "CELL") {
      for (std::size_t i = 0; i < 6; ++i) x.cell[i] = pl.num[i];
    } else if (w.rfind("WAVE", 0) == 0) {
      x.wave = pl.num[0];
    } else if (w.rfind("LATT", 0) == 0) {
      // A lattice word of more than one letter is refused, not cut.
      const Lattice l = rdlatt(u, pl.word[1], pl.word[2], pl.typed, "vq.mas");
      x.ncent = l.nlat;
      x.centring = l.vec;
      x.centric = l.centric;
    } else if (w.rfind("SYMM", 0) == 0) {
      std::vector<SymOp> added;
      std::string fault;
      if (symcrd(pl.typed, added, fault) != 0) {
        // The stored identity makes the count right: with it alone in x.ops and nothing in added,
        // a fault is reported as card 1.
        write(u, "(' * * * Symmetry card no.', I3, ' illegal * * *')", int(x.ops.size() + added.size()));
        refuse_card(u, unread_card_text("vq.mas", pl.typed, fault));
      }
      for (const SymOp& op : added) {
        RsdOperator r;
        r.rot = op.rot;
        r.trans = op.trans;
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j) {
            // Reduces each rotation element to its sign, with 0.1 as tolerance for zero: -1.0
            // gives -1 and 0.05 gives 0. write_header puts this integer form into map.bin, while
            // wratoms uses rot.
            const double e = op.rot[i][j];
            r.irot[i][j] = std::fabs(e) < 0.1 ? 0 : (e > 0.0 ? 1 : -1);
          }
        }
        x.ops.push_back(r);
      }
      // One card can yield several operators; resize gives each new entry the same card text and
      // leaves earlier entries alone.
      cards.resize(x.ops.size(), pl.typed);
    }
  }
  // Each operator must fit the cell (the CELL card may follow the SYMM
  // cards; a cell of no volume is refused with the grid).
  std::vector<SymOp> ops;
  // Rebuilt from x.ops with the identity included, so that index i means the same operator in ops
  // and cards.
  for (const RsdOperator& r : x.ops) ops.push_back(SymOp{r.rot, r.trans});
  if (const std::string text = symmetry_cell_refusal(ops, cards, x.cell, "vq.mas"); !text.empty())
    refuse_card(u, text);
  units().close(run.ch.master);
  common().oc.isopen[std::size_t(run.ch.master)] = 0;
}

// Returns 0 when the run is ready for pp1 and 1 when a file could not be opened. Call it once per
// run, since the map scale is divided by the cell volume in place.
int expand(RsdRun& run) {
  RsdChannels& ch = run.ch;
  RsdCrystal& x = run.xtal;
  // The identity must stay first: read_cards appends behind it, and symlab leaves the label of
  // operator 1 unmarked when no centring or inversion applies.
  x.ops.assign(1, RsdOperator{});
  for (std::size_t i = 0; i < 3; ++i) {
    x.ops[0].rot[i][i] = 1.0;
    x.ops[0].irot[i][i] = 1;
  }

  std::string name;
  if (const int ierr = ofile(ch.list, run.cid, run.mid, "rsd", "out", 0, name, "UNKNOWN,LISTING"); ierr != 0) {
    // There is no listing to write to yet, so this message goes to the screen only and open_failed
    // cannot be used.
    vqtextio(ff::format(open_error, "output", padded(name, 40), ierr));
    return 1;
  }
  run.listing_open = true;
  units().set_listing(ch.list);
  banner(run);
  open_master(run);

  // name still holds the listing's name and is emptied before it is passed on; the map below gets
  // a fixed name instead.
  name.clear();
  if (const int ierr = ofile(ch.fou, run.cid, run.mid, "", "fou", 0, name, "OLD,UNFORMATTED"); ierr != 0)
    return open_failed(run, "input", name, ierr);
  name = map_file_name;
  if (const int ierr = ofile(ch.map, run.cid, run.mid, "", "", 0, name, "UNKNOWN,UNFORMATTED,WORK"); ierr != 0)
    return open_failed(run, "output", name, ierr);
  name.clear();
  if (const int ierr = ofile(ch.cif, run.cid, run.mid, "rsd", "cif", 0, name, "UNKNOWN,REPLACE"); ierr != 0)
    return open_failed(run, "output", name, ierr);
  // finish tests this flag to decide whether there is a CIF to complete or drop.
  run.cif_open = true;
  run.cif_name = name;
  units().set_listing(ch.cif);  // a value too wide for its field is written whole

  read_atoms(run);
  read_section(run);
  read_cards(run);

  // The lattice code from the centring vectors.
  if (x.ncent == 2) {
    const Vec3& t = x.centring[1];
    // Later tests override earlier ones, so their order matters. With the second vector (0, 1/2,
    // 1/2) the code stays 2; (1/2, 1/2, 1/2) gives 5; (1/2, 0, 1/2) gives 5 and then 3; (1/2, 1/2,
    // 0) gives 5 and then 4.
    x.latt = 2;
    if (std::fabs(t[0]) >= 0.1) x.latt = 5;
    if (std::fabs(t[1]) < 0.1) x.latt = 3;
    if (std::fabs(t[2]) < 0.1) x.latt = 4;
  } else {
    x.latt = x.ncent == 3 ? 7 : x.ncent == 4 ? 6 : 1;
  }

  // The cell and the grid.
  const auto& c = x.cell;
  try {
    x.metric = Cell::from_constants(c[0], c[1], c[2], c[3], c[4], c[5]);
  } catch (const Error& e) {
    const std::string text = std::string(" * * * no valid CELL card in the master file: ") + e.what();
    write_line(ch.list, text);
    vqexit(text);
  }
  // Tested before grid_count divides by the step; the negated form stops a NaN as well.
  if (!(run.opt.step > 0.0)) {
    const std::string text = ff::format("(a,f0.4)", " * * * the grid step must be above 0, not ", run.opt.step);
    write_line(ch.list, text);
    vqexit(text);
  }
  try {
    // Only nz has to be even: pp1 transforms along c with hermft, which packs nz real values into
    // nz / 2 complex slots.
    run.grid.nx = grid_count(c[0], run.opt.step, false, 'a');
    run.grid.ny = grid_count(c[1], run.opt.step, false, 'b');
    run.grid.nz = grid_count(c[2], run.opt.step, true, 'c');
  } catch (const Error& e) {
    const std::string text = e.what() + std::string(": ") + grid_step_text(run.opt);
    write_line(ch.list, text);
    vqexit(text);
  }
  // Pass 2 of the map holds one a-c plane of the grid at a time.
  if (const long plane = long(run.grid.nx) * long(run.grid.nz); plane > work_size) {
    // pp1 needs room for at least one row of y, which is one such plane. Stopping here spares the
    // expansion of the reflections.
    const std::string text = ff::format("(' Request too large. Space available is ',i0,' and space requested is ',i0)",
                                        work_size, plane) +
                             ": " + grid_step_text(run.opt) + " gives " + std::to_string(run.grid.nx) + " x " +
                             std::to_string(run.grid.nz) +
                             " points along a and c, and one such plane must fit; take a larger step";
    write_line(ch.list, text);
    vqexit(text);
  }

  RsdMapScale& m = run.map;
  // A negative scale means none was given.
  if (m.scale < 0.0) m.scale = run.opt.kind == 1 ? 100.0 : 10.0;
  // scale0 must be saved before the division by the volume below, because output and finish divide
  // by it to get back to densities. With scale 100 and volume 2000, scale becomes 0.05, a Fourier
  // sum of 40 becomes 2.0, and 2.0 / 100 is the density 0.02.
  m.scale0 = m.scale;
  m.offset = 0.0;
  // A CIF data block needs a name, so an empty compound ID is replaced by FFT.
  write(ch.cif, "('data_',a)", lenstr(run.cid) == 0 ? std::string("FFT") : trimmed(run.cid));
  m.scale /= x.metric.volume;
  // Shares the cell among all symmetry images at 10 volume units each and cuts off the fraction.
  // Volume 2000 with 4 operators (identity included), one centring vector and centric 1 gives 2000
  // / (10 * 4 * 1 * 2) = 25.
  x.natexp = int(x.metric.volume / (10.0 * double(x.ops.size()) * double(x.ncent) * double(x.centric + 1)));

  const int u = ch.list;
  write(u, "(/)");
  write(u, "(30x,'a',9x,'b',9x,'c',6x,'alpha',5x,'beta',4x,'gamma')");
  write(u, "(1x,'Unit cell parameters',2x,3f10.3,3f9.1)", c);
  write(u, "()");
  write(u, "(1x,'Number of grid points',7x,'nx',8x,'ny',8x,'nz')");
  write(u, "(1x,'in Fourier map ',5x,3i10)", run.grid.nx, run.grid.ny, run.grid.nz);

  // pp1 reads the expanded reflections back from map.bin and takes their count and index limits
  // from run.exp, so it depends on this step having finished.
  expand_reflections(run);
  return 0;
}

}  // namespace vq::maps::rsd
