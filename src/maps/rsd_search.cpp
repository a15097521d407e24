// Peak search driver.
#include "maps/rsd_search.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/unformatted.hpp"
#include "common/vqtextio.hpp"
#include "maps/rsd_clusters.hpp"
#include "maps/rsd_expand.hpp"
#include "maps/rsd_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace vq::maps::rsd {

namespace {

constexpr double min_angle = 85.0, max_angle = 145.0;       // degrees
constexpr double min_bond = 1.1, max_bond = 1.95;           // angstroms
constexpr double table_limit = 2.4, merge_distance = 0.85;  // angstroms
constexpr double contact_distance = 2.8;

// Lattice translations by row: P, then A, B, C, I and the two R vectors.
constexpr std::array<Vec3, 7> lattice_rows{{{0, 0, 0},
                                            {0, 0.5, 0.5},
                                            {0.5, 0, 0.5},
                                            {0.5, 0.5, 0},
                                            {0.5, 0.5, 0.5},
                                            {0.333333, 0.666667, 0.666667},
                                            {0.666667, 0.333333, 0.333333}}};

// Slot m and row both count from 1, and m also becomes the count of centring vectors, so calls
// have to go in rising m. After centre(st, 4, 4), cv[3] is (0.5, 0.5, 0) and ncent is 4.
void centre(SearchState& st, int m, int row) {
  st.ncent = m;
  st.cv[std::size_t(m - 1)] = lattice_rows[std::size_t(row - 1)];
}

Cell cell_of(const SearchState& st) {
  return Cell::from_constants(st.cell[0], st.cell[1], st.cell[2], st.cell[3], st.cell[4], st.cell[5]);
}

void transl(const SearchState& st, const RsdRun& run) {
  const int u = st.lunit;
  write(u,
        "(/1x,72('-')/1x,'Peak search and interpretation '/                 ' ',72('-'),/12x,                        "
        "                         ' Instructions for searching the map',/' ',72('-'))");
  if (run.opt.npeak < 0) {
    write(u, "(8x,                                                             ' The number of peaks to use will be "
             "decided by the program'      )");
  } else {
    // Capped in the same way as in peak_counts(), so the listing shows the number that is really
    // asked for.
    write(u, "(8x,' The program will look for ',i4,' peaks')", std::min(run.opt.npeak, max_working));
  }
  write(u, "(8x,' The program will look for ',i4,' holes')", std::min(run.opt.nhole, max_working));
  if (!run.model.atoms.empty()) {
    write(u, "(8x,' Add atoms in model file to the  peak list')");
  } else {
    write(u, "(8x,' No atoms will be read from the model file')");
  }
  write(u, "(' ',72('-'),/12x,' Interpretation instructions'/,' ',             72('-'))");
  write(u, "(8x,' The peak list will be interpreted')");
  write(u, "(8x,' The first ',i2,' peaks are metal atoms')", 0);
  if (run.opt.neutron) {
    write(u, "(8x,' Include holes in the interpretation')");
  } else {
    write(u, "(8x,' Don''t include holes in the interpretation')");
  }
  write(u, "(8x,' No bond sequences are to be read')");
  write(u, "(8x,' The number of plots is decided by the program')");
  write(u, "(' ',72('-'),/12x,' Stereochemical criteria',/' ',72('-'))");
  write(u, "(8x,' Print all distances less than ',f5.2,' Angstroms')", table_limit);
  write(u, "(8x,' Minimum bond length = ',f5.2,' Angstroms')", min_bond);
  write(u, "(8x,' Maximum bond length = ',f5.2,' Angstroms')", max_bond);
  write(u, "(8x,' Minimum bond angle  = ',f5.0,' degrees')", min_angle);
  write(u, "(8x,' Maximum bond angle  = ',f5.0,' degrees')", max_angle);
  write(u, "(' ',72('-'))");
}

int first_fragment(const SearchState& st) { return st.nfrag >= 1 ? st.frag_size[1] : 0; }

// The interpretation of every cluster of more than four entries: at most
// three printed interpretations, each beating the score of the one before.
void interpret(SearchState& st) {
  for (int c = 1; c <= st.ncluster; ++c) {
    if (st.cluster_size[std::size_t(c)] <= 4) continue;
    st.current = c;
    st.best_score = 0.0;
    // Once the first plot stage is past, k is 1 plus the number of interpretations shown, so
    // reaching 4 ends the cluster after three.
    int k = 0;
    int start = 0;
    double score = 0.0;
    // A first interpretation from entry 1 or with a first fragment of more than four entries.
    do {
      // interp() reports through start, and 0 means that it found nothing more. Clearing start
      // before the call keeps an old value from being taken for a new result.
      start = 0;
      interp(st, start, score);
      if (start == 0) break;
    } while (start != 1 && first_fragment(st) <= 4);
    if (start == 0) continue;

    bool accepted = true;
    // shffle() stands last in the test, so it runs just for a cluster of several fragments when
    // cross-links exist; a nonzero result sends the cluster back to clstrs().
    if (st.nfrag > 1 && !st.cross.empty() && shffle(st) != 0) {
      // Fragments merged through the cluster's cross-links: regrow it.
      auto regrown = [&](int e) { return st.cl[std::size_t(e)] == 0 || st.cl[std::size_t(e)] == -1000; };
      // Bonds that begin at a released entry (cluster number 0 or -1000) are dropped and its flags
      // cleared before clstrs() runs again; left in place, they would describe the grouping that
      // was given up.
      std::erase_if(st.bonds, [&](const Bond& b) { return regrown(b.i); });
      for (int p = 1; p <= st.n_use; ++p) {
        if (regrown(p)) st.start_flag[std::size_t(p)] = st.contact[std::size_t(p)] = 0;
      }
      clstrs(st, 1);
      // The old best score belongs to the cluster as it was before regrowing.
      st.best_score = 0.0;
      k = 1;
      interp(st, start, score);
      // A start of 1 is accepted outright. Another start needs a first fragment of more than four
      // entries and a score above half of best_score: against 10.0, a score of 5.1 passes and 5.0
      // does not.
      accepted = start == 1 || (first_fragment(st) > 4 && 2.0 * score > st.best_score);
      if (accepted) pictur(st);
    } else {
      pictur(st);
      k = 1;
    }
    for (;;) {
      if (accepted) {
        int shown = start;
        outerp(st, shown, score);
        if (shown > 0 && ++k == 4) break;
      }
      start = 0;
      interp(st, start, score);
      if (start == 0) break;
      accepted = start == 1 || (first_fragment(st) > 4 && 2.0 * score > st.best_score);
      // While k is 1 no interpretation has been counted as shown, so the plot goes ahead of this
      // one. This happens when the interpretation after the regrowth was turned down.
      if (accepted && k == 1) pictur(st);
    }
  }
}

}  // namespace

// Fields are taken in the order they lie in the record, so a change of the header layout must be
// made here and in the step that writes it. The rewind makes the call independent of where the
// unit stood; afterwards it stands behind the record of grid counts.
void read_map_header(SearchState& st, int unit) {
  units().rewind(unit);
  try {
    auto h = read_record(unit);
    if (!h) throw Error("no header record");
    st.title = h->get_text(72);
    st.kind = h->get<std::int32_t>();
    st.scale = h->get<double>();
    // Read to step over it; the cell constants come next.
    h->get<std::int32_t>();
    h->get(std::span<double>(st.cell));
    st.nsym = h->get<std::int32_t>();
    st.centric = h->get<std::int32_t>();
    st.latt = h->get<std::int32_t>();
    st.natexp = h->get<std::int32_t>();
    // Checked before use: nsym sizes the two vectors below, and latt selects the centring rows
    // here and the lattice letter in search().
    if (st.nsym < 1 || st.latt < 1 || st.latt > 7) throw Error("header values out of range");
    st.t.assign(std::size_t(st.nsym), Vec3{});
    st.r.assign(std::size_t(st.nsym), Mat3{});
    for (Vec3& t : st.t) h->get(std::span<double>(t));
    for (Mat3& r : st.r) {
      for (Vec3& row : r) {
        for (double& e : row) e = h->get<std::int32_t>();
      }
    }
    auto dims = read_record(unit);
    if (!dims) throw Error("no record of grid counts");
    // The counts are stored in the order a, c, b, not a, b, c.
    st.na = dims->get<std::int32_t>();
    st.nc = dims->get<std::int32_t>();
    st.nb = dims->get<std::int32_t>();
    if (st.na < 1 || st.nb < 1 || st.nc < 1) throw Error("grid counts out of range");
  } catch (const Error& e) {
    throw Error(std::string(" * * * error reading the header of map.bin: ") + e.what());
  }
  // Centring vectors by lattice code.
  st.cv = {};
  // Slot 0 keeps (0,0,0) for every lattice, so ncent is at least 1.
  st.ncent = 1;
  switch (st.latt) {
    case 6:
      centre(st, 2, 2);
      centre(st, 3, 3);
      centre(st, 4, 4);
      break;
    case 7:
      centre(st, 2, 6);
      centre(st, 3, 7);
      break;
    case 1: break;
    default: centre(st, 2, st.latt); break;
  }
  try {
    st.g = cell_of(st).g;
  } catch (const Error& e) {
    throw Error(std::string(" * * * error reading the header of map.bin: ") + e.what());
  }
}

void derive(SearchState& st) {
  // A centric cell with 4 operators and 2 centring vectors has 2 * 4 * 2 = 16 positions.
  st.neq = (1 + st.centric) * st.nsym * st.ncent;
  // The cosine falls as the angle grows, so the limit from the minimum angle, about 0.087, is the
  // larger one; that from the maximum is about -0.819.
  st.cos_min_angle = std::cos(min_angle * std::numbers::pi / 180.0);
  st.cos_max_angle = std::cos(max_angle * std::numbers::pi / 180.0);
  st.bmin2 = min_bond * min_bond;
  st.bmax2 = max_bond * max_bond;
  st.dtab2 = table_limit * table_limit;
  st.merge2 = merge_distance * merge_distance;
  st.contact2 = contact_distance * contact_distance;
  const Cell cell = cell_of(st);
  const Vec3 rl{cell.ar, cell.br, cell.cr};
  for (std::size_t a = 0; a < 3; ++a) st.box[a] = merge_distance * rl[a];
  st.half = half_map(st);
  // A scale that is not positive gives a factor of 0, so heights become 0 instead of the result of
  // a division by zero.
  st.factor = st.scale > 0.0 ? 1.0 / (cell.volume * st.scale) : 0.0;
}

// Replaces the merge box set by derive(). bongle() depends on the wide box too: its distance table
// goes up to 2.4 A, and a box for 0.85 A would cut pairs from it.
void contact_box(SearchState& st) {
  const Cell cell = cell_of(st);
  const Vec3 rl{cell.ar, cell.br, cell.cr};
  for (std::size_t a = 0; a < 3; ++a) st.box[a] = contact_distance * rl[a];
}

// The divisions are integer ones: 20 expected atoms give 233 / 9 = 25 to use and 61 / 2 = 30 to
// search. An NPEAK of 0 leaves both at 0, and search() then skips pksrch().
void peak_counts(int npeak, int natexp, int& n_use, int& n_search) {
  n_use = n_search = std::min(npeak, max_working);
  if (npeak < 0) {
    n_use = std::min((11 * natexp + 13) / 9, max_working);
    n_search = std::min((3 * natexp + 1) / 2, max_working);
  }
}

bool half_map(const SearchState& st) {
  if (st.centric != 0) return true;
  // These lattices have a centring vector with 1/2 along b, so the density repeats after half the
  // axis; the vectors of B and R have no such component.
  if (st.latt == 2 || st.latt == 4 || st.latt == 5 || st.latt == 6) return true;
  for (int s = 1; s < st.nsym; ++s) {
    const Mat3& r = st.r[std::size_t(s)];
    bool diagonal = true;
    for (std::size_t i = 0; i < 3; ++i) {
      // Diagonal here means zero off the diagonal and nonzero on it.
      for (std::size_t j = 0; j < 3; ++j) diagonal = diagonal && ((i == j) == (r[i][j] != 0.0));
    }
    if (!diagonal) continue;
    const double ty = st.t[std::size_t(s)][1];
    // Either form carries one half of the b axis onto the other. ty is compared as it stands, so
    // -0.5 does not match 0.5; the whole map is then searched unless another operator qualifies.
    if ((r[1][1] < 0.0 && std::fabs(ty) < 1e-6) || (r[1][1] > 0.0 && std::fabs(ty - 0.5) < 1e-6)) return true;
  }
  return false;
}

void crdout(std::string& text, const Vec3& row, double t) {
  std::string part;
  opout(part, row, t);
  text += lower_case(part);
}

void search(RsdRun& run) {
  SearchState st;
  st.lunit = run.ch.list;
  const int u = st.lunit;
  if (run.opt.peakf) {
    std::string name;
    int unit = run.ch.pks;
    if (const int rc = ofile(unit, run.cid, run.mid, "rsd", "pks", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
      const std::string text = ff::format("( ' * * * open error on ', A, ' file (', A, '): ', I0)", "output",
                                          trimmed(name), rc) + " (" + std::strerror(rc) + ")";
      write_line(u, text);
      vqexit(text);
    }
    st.punit = unit;
    units().set_listing(unit);  // a height too wide for its field is written whole
  }
  read_map_header(st, run.ch.map);
  // Printed as c, a, b to match the X, Y and Z of the grid file; the increments below use the same
  // order, an edge of 12 A over 48 points giving 0.250.
  vqtextio(ff::format("(' Number of grid points in map  ::  nX = ',i0,',  nY = ',i0,',  nZ = ',i0)", st.nc, st.na,
                      st.nb));
  vqtextio(" ");
  vqtextio(" FFT map is always calculated in layers parallel to crystallographic ac plane");
  vqtextio(" Gridfile X-direction corresponds to c axis");
  vqtextio(" Gridfile Y-direction corresponds to a axis");
  vqtextio(" Gridfile Z-direction corresponds to b* axis");
  vqtextio(ff::format("(a,3f8.3)", " Increments in A along grid axes  : ", st.cell[2] / st.nc, st.cell[0] / st.na,
                      st.cell[1] / st.nb));

  transl(st, run);
  st.n_holes = std::min(run.opt.nhole, max_working);
  st.include_holes = run.opt.neutron;
  // natexp comes from the map header, so this has to follow read_map_header().
  peak_counts(run.opt.npeak, st.natexp, st.n_use, st.n_search);

  write(u,
        "(/' Unit cell parameters',14x,'a  =',f8.3/35x,'b  =',              f8.3/35x,'c  =',f8.3/31x,'alpha  =',"
        "f8.2/32x,'beta  =',           f8.2/31x,'gamma  =',f8.2///1x,a3,1x,                      'centrosymmetric "
        "space group symmetry operators with lattice type ',a1)",
        st.cell, st.centric != 0 ? "   " : "NON", std::string(1, "PABCIFR"[st.latt - 1]));
  write(u, "(/)");
  for (int s = 0; s < st.nsym; ++s) {
    std::string text(30, ' ');
    std::size_t reach = 0;
    for (std::size_t row = 0; row < 3; ++row) {
      std::string part;
      crdout(part, st.r[std::size_t(s)][row], st.t[std::size_t(s)][row]);
      // The three rows start at columns 0, 10 and 20 of the text. reach marks the end of the
      // longest use, so trailing blanks are not printed, and the output stops at the 30 places of
      // the format.
      const std::size_t at = 10 * row;
      if (text.size() < at + part.size()) text.resize(at + part.size(), ' ');
      text.replace(at, part.size(), part);
      reach = std::max(reach, at + part.size());
    }
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < std::min<std::size_t>(reach, 30); ++i) chars.emplace_back(1, text[i]);
    write(u, "(5x,i3,'.',5x,30A1)", s + 1, chars);
  }

  derive(st);
  if (st.half) {
    write(u, "(/                                                         ' ** Since space group symmetry permits, only "
             "half the map will be searched **')");
  }

  // Peaks.
  st.peaks_asked = std::max(st.n_search, 0);
  if (st.n_search != 0) {
    std::vector<PeakRecord> peaks = pksrch(st, run.ch.map, st.n_search);
    st.n_use = std::min(st.n_use, st.n_search);
    // pksrch() may return fewer peaks than asked for: 20 wanted and 12 returned store 12, named
    // from number 1 on.
    const int np = std::min(st.n_search, int(peaks.size()));
    for (int k = 0; k < np; ++k) {
      st.found.push_back({peaks[std::size_t(k)].x, peaks[std::size_t(k)].h * st.factor});
      st.found_names.push_back(lbl(k + 1, 0));
    }
  }
  getha(st, run, run.ch.map);
  if (st.punit > 0) pfile_result(st.punit);  // put in place with the CIF and grid file

  // Interpretation: clusters within 2.8 A.
  contact_box(st);
  clstrs(st, 0);
  // Without bonds both the interpretation and the final tables of bongle() are left out.
  if (st.bonds.empty()) {
    write(u, "(//' ',4x,'No-join specified or no bonds found'//)");
  } else {
    interpret(st);
    bongle(st);
  }
  // The map is needed up to getha(); closing it here also removes the file, and the open flag is
  // cleared to agree.
  units().close(run.ch.map, false);
  common().oc.isopen[std::size_t(run.ch.map)] = 0;
}

}  // namespace vq::maps::rsd
