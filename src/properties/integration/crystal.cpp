// CRYSTAL: the limits, the generation of the symmetry equivalents and the
// unit-cell listing.
#include "properties/integration/crystal.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::integ {

namespace {

// Fills the space around the unit cell with symmetry images of the unique atoms. do_crystal reads
// the limits from the parsed line, widens them to what RCUT needs, lets check_limits refuse
// requests that are too large and calls geneq; reach_cutoff repeats the later steps when the block
// has become too small. geneq adds an accepted image by writing an APPLY line into common().ff and
// running do_apply. That buffer also holds the CRYSTAL line, so its numbers must be read before
// geneq starts. The limits pass between the functions in m.clim.
constexpr int kTraceUnit = 88;
constexpr double kSameSite = 1e-4;  // fractional distance of one site

int verbose() { return vq::common().verbose; }

// The parsed line that makes the APPLY step add the image of `label` under
// operator k and translation t.
void apply_line(const std::string& label, int k, const std::array<int, 3>& t) {
  // This is the shared line buffer, so the line being processed is overwritten. Operator 2 with
  // translation (0, 1, -1) becomes the four numbers 2, 0, 1, -1.
  ParsedLine& pl = vq::common().ff;
  pl.num[0] = k;
  for (std::size_t c = 0; c < 3; ++c) pl.num[c + 1] = t[c];
  pl.nnum = 4;
  // Clearing from the fourth word on keeps leftovers of the previous line, stars included, from
  // being read as further labels or options. The first three words stay as they were.
  for (std::size_t w = 3; w < std::size_t(ParsedLine::max_items); ++w) {
    pl.word[w].clear();
    pl.word_orig[w].clear();
    pl.star[w] = 0;
  }
  pl.word[3] = vq::upper_case(vq::trimmed(label));
  pl.word_orig[3] = vq::trimmed(label);
  pl.nword = 4;
}

void list_unit_cell(const density::Model& m) {
  const int io = m.io;
  const std::string rule = " " + std::string(79, '-');
  vq::write(io, "(/a/)", " Listing of all atoms in the unit cell : ");
  vq::write(io, "(2a/)", " ityp - atom type/kind ; ", "isq - symmetry-equivalent atom of the kind ityp");
  vq::write_line(io, rule);
  vq::write_line(io, "   N. Atom    ityp isq     xf       yf       zf       x(Ang)    y(Ang)    z(Ang)");
  vq::write_line(io, rule);
  const auto& f = m.fractionalxyz;
  // Both ends count here, unlike in the generation: an atom at xf = 0 and its image at xf = 1 are
  // both listed.
  auto inside = [](double v) { return v >= 0.0 && v <= 1.0; };
  int n = 0;
  for (int i = 1; i <= m.vqaply1.nasym; ++i) {
    int isq = 0;
    for (int s = 1; s <= m.symapply.nsym(i); ++s) {
      const int j = m.symapply.jsym(i, s);
      if (!inside(f.xf(j)) || !inside(f.yf(j)) || !inside(f.zf(j))) continue;
      // isq counts the images that pass the test above, so it can differ from s, the position in
      // the atom's image list.
      vq::write(io, "(i5,1x,a8,2i4,3f9.4,1x,3f10.4)", ++n, vq::padded(m.labels.atlab(i), 8), i, ++isq, f.xf(j),
                f.yf(j), f.zf(j), m.atoms.xa(j), m.atoms.ya(j), m.atoms.za(j));
    }
  }
  vq::write_line(io, "");
}

// The limits are in cells; an image farther out than this is no crystal
// fragment (and the listing shows the limits in f9.4).
constexpr double kMaxLimit = 1000.0;
// Candidate images (translations times operators times unique atoms) one
// CRYSTAL line may examine; at verbosity 3 each is a line of geneq.out.
constexpr double kMaxCandidates = 1e8;
constexpr double kMaxTracedCandidates = 1e6;

// The translations t with lo <= y + t < hi.
double translations(double lo, double hi, double y) { return std::max(0.0, std::ceil(hi - y) - std::ceil(lo - y)); }

// Refuses limits that cannot be generated in this model before anything is
// generated: each count is a lower bound of what the generation would meet.
void check_limits(const density::Model& m) {
  const auto& lim = m.clim.lim;
  for (const auto& axis : lim)
    for (const double v : axis)
      if (std::abs(v) > kMaxLimit)
        props::stop_on_line(m, " * * * CRYSTAL: the limit " + props::number_text(v) + " lies beyond +-" +
                                   props::number_text(kMaxLimit) + " cells");
  const int nasym = m.vqaply1.nasym;
  const int nops = int(m.vqsymm.ops.size());
  // Held as a double, since the product of operators, atoms and translations could overflow an
  // int.
  double span = double(nops) * nasym;
  // The number of steps of geneq's loop, which runs from trunc(min) - 3 to trunc(max) + 3: limits
  // 0 and 1 give -3..4, that is 1 - 0 + 7 = 8. The two must be changed together.
  for (const auto& axis : lim) span *= std::trunc(axis[1]) - std::trunc(axis[0]) + 7.0;
  const double most = verbose() > 2 ? kMaxTracedCandidates : kMaxCandidates;
  if (span > most)
    props::stop_on_line(m, " * * * CRYSTAL: the limits ask for " + props::number_text(span) +
                               " candidate images (cell translations x operators x unique atoms); at most " +
                               props::number_text(most) + (verbose() > 2 ? " at verbosity 3 (geneq.out)" : ""));

  // Every image of atom i within the limits is met by as many operator and
  // translation pairs as the atom's site symmetry has elements; those
  // already in the model are at most its nsym images.
  const auto& f = m.fractionalxyz;
  double total = 0.0;
  for (int i = 1; i <= nasym; ++i) {
    const vq::Vec3 xi{f.xf(i), f.yf(i), f.zf(i)};
    double candidates = 0.0;
    int site = 0;
    for (const vq::SymOp& op : m.vqsymm.ops) {
      const vq::Vec3 y = vq::apply(op, xi);
      double n = 1.0;
      // Per axis this counts whole translations by the same half-open rule as geneq. With limits
      // -0.5 and 1.5 and y = 0.25 it is ceil(1.25) - ceil(-0.75) = 2 - 0 = 2, for t = 0 and t = 1.
      for (std::size_t c = 0; c < 3; ++c) n *= translations(lim[c][0], lim[c][1], y[c]);
      candidates += n;
      vq::Vec3 d{};
      // Removing the nearest whole number leaves the distance modulo lattice translations, so site
      // counts the operators that bring the atom back onto itself in some cell.
      for (std::size_t c = 0; c < 3; ++c) d[c] = y[c] - xi[c] - std::round(y[c] - xi[c]);
      if (density::rdistan(d[0], d[1], d[2], 0.0, 0.0, 0.0) < kSameSite) ++site;
    }
    const int present = m.symapply.nsym(i);
    // An atom at the origin under identity and inversion, limits 0 to 1, has 2 candidates and site
    // = 2: one image, already present, so fresh is 0. The floor of 1 avoids a division by zero
    // when no operator matches. Images present but outside the limits are subtracted too, which
    // keeps this a lower bound.
    const double fresh = candidates / std::max(site, 1) - present;
    if (fresh > m.symapply.napl - present)
      props::stop_on_line(m, " * * * CRYSTAL: the limits make at least " + props::number_text(fresh) +
                                 " new images of " + vq::trimmed(m.labels.atlab(i)) + "; at most " +
                                 std::to_string(m.symapply.napl - present) + " more fit (SIZE napl " +
                                 std::to_string(m.symapply.napl) + ")");
    // A negative count is dropped, so that an atom with many images outside the limits cannot hide
    // the new images of another.
    total += std::max(fresh, 0.0);
  }
  // The per-atom room was tested in the loop; this is the room of the whole atom array, which the
  // new images of all unique atoms share.
  const int room = m.inputdimensions.nat - m.atoms.natoms;
  if (total > room)
    props::stop_on_line(m, " * * * CRYSTAL: the limits make at least " + props::number_text(total) +
                               " new atoms; at most " + std::to_string(room) + " more fit (SIZE nat " +
                               std::to_string(m.inputdimensions.nat) + ")");
}

}  // namespace

namespace {

const char* const kAxisName[3] = {"a-axis", "b-axis", "c-axis"};

// The listing and the screen say why the limits became `block`.
void note_widened(const density::Model& m, const density::Clim& block) {
  const double rcut = m.parms.rcut;
  const density::Vec3 h = density::cell_heights(m.cell);
  const int io = m.io;
  vq::write(io, "(/' The atoms within RCUT = ',f8.4,' Ang of a point of the cell (heights',3f8.4,' Ang)',"
                "' need the limits :')",
            rcut, h);
  // SP prints the plus sign of a positive limit and SS ends that, so both limits read as signed
  // coordinates.
  for (std::size_t a = 0; a < 3; ++a)
    vq::write(io, "(3x,SP,f9.4,' < ',a,' < ',f9.4,SS)", block.lim[a][0], kAxisName[a], block.lim[a][1]);
  vq::vqtextio(vq::ff::format("(' CRYSTAL: the limits are widened to',SP,6f8.4,SS,' to hold the atoms within RCUT =',"
                              "f8.4,' Ang of the cell')",
                              block.lim[0][0], block.lim[0][1], block.lim[1][0], block.lim[1][1], block.lim[2][0],
                              block.lim[2][1], rcut));
}

}  // namespace

void reach_cutoff(density::Model& m) {
  if (m.crystal == 0) return;
  const density::Clim block = density::crystal_block(m.cell, m.clim, m.parms.rcut);
  // An exact comparison: it relies on crystal_block handing back unchanged limits that already
  // suffice.
  if (block.lim == m.clim.lim) return;
  // Stored before the check, because check_limits and geneq read the limits from m.clim.
  m.clim = block;
  check_limits(m);
  note_widened(m, block);
  // Images of the earlier, smaller block are met again here and rejected as taken, so just the
  // missing ones are added.
  geneq(m);
}

void do_crystal(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  const int io = m.io;
  vq::vqtextio(" Processing CRYSTAL instructions ...");
  auto& lim = m.clim.lim;
  const int numbers = std::min(pl.nnum, 6);
  // k / 2 is the axis and k % 2 the end: the fourth number (k = 3) is the upper limit of b. Limits
  // with no number on the line keep their present values.
  for (int k = 0; k < numbers; ++k) lim[std::size_t(k / 2)][std::size_t(k % 2)] = pl.num[std::size_t(k)];
  if (pl.nnum > 6)
    vq::write(io, "(/' CRYSTAL: only the first six numbers are limits; ',i0,' more ignored')", pl.nnum - 6);
  // Has to follow the filling, since a single new number can land beyond its stored partner: a new
  // minimum of 2 with a stored maximum of 1 becomes 1 to 2.
  for (auto& axis : lim)
    if (axis[0] > axis[1]) std::swap(axis[0], axis[1]);
  // A copy of the limits as asked for; the listing below prints these, and the comparison with
  // m.clim tells whether RCUT widened them.
  const density::Clim given = m.clim;
  m.clim = density::crystal_block(m.cell, given, m.parms.rcut);
  check_limits(m);
  // With the flag set, a later call of reach_cutoff acts instead of returning at once.
  m.crystal = 1;
  vq::write_line(io, "");
  vq::write(io, "(25x,a)", "<< CRYSTAL option activated >>");
  vq::write_line(io, "");
  vq::write_line(io, " Limits of fractional coordinates of atoms to be generated :");
  for (std::size_t a = 0; a < 3; ++a)
    vq::write(io, "(3x,SP,f9.4,' < ',a,' < ',f9.4,SS)", given.lim[a][0], kAxisName[a], given.lim[a][1]);
  if (m.clim.lim != given.lim) note_widened(m, m.clim);
  geneq(m);
}

void geneq(density::Model& m) {
  const int io = m.io;
  const bool trace = verbose() > 2;
  // 0 for the length of a traced generation; the closing block sets it back to 1.
  m.for_vqbas = trace ? 0 : 1;
  if (trace) {
    vq::OpenOptions opt;
    opt.replace = true;
    if (vq::units().open(kTraceUnit, "geneq.out", opt) != 0) vq::vqexit(" GenEq :: cannot open geneq.out");
  }
  // Callers that format numbers test trace themselves, so that an untraced run does not build a
  // text for each candidate just to drop it.
  auto note = [&](const std::string& text) {
    if (trace) vq::write_line(kTraceUnit, text);
  };

  const auto& lim = m.clim.lim;
  // Fixed before atoms are appended: images are made from the unique atoms, not from images added
  // on the way.
  const int nasym = m.vqaply1.nasym;
  const int nops = int(m.vqsymm.ops.size());
  auto& f = m.fractionalxyz;
  const char* atom_fmt = "(i5,i3,2x,a8,2x,3f11.6,1x,a)";
  int generated = 0;
  for (int k = 1; k <= nops; ++k) {
    const vq::SymOp& op = m.vqsymm.ops[std::size_t(k - 1)];
    note(m.lines.stars);
    note("");
    if (trace) note(vq::ff::format("(a,i5)", " SYMMETRY OPERATION : ", k));
    // Truncation goes towards zero, so a lower limit of -0.5 starts from 0; the margin of 3 cells
    // in the loops makes up for it.
    auto range = [&](int axis, int off) { return int(std::trunc(lim[std::size_t(axis)][std::size_t(off)])); };
    // The margin is also needed because an operator can put an atom outside the cell 0..1: an
    // image at 1.8 needs the translation -2 to reach -0.2.
    for (int ta = range(0, 0) - 3; ta <= range(0, 1) + 3; ++ta)
      for (int tb = range(1, 0) - 3; tb <= range(1, 1) + 3; ++tb)
        for (int tc = range(2, 0) - 3; tc <= range(2, 1) + 3; ++tc) {
          note("");
          note(m.lines.dashes);
          note("");
          if (trace) note(vq::ff::format("(a,3i5)", " Translation applied : ", ta, tb, tc));
          note("");
          note(" New atomic coordinates:");
          note("");
          note("  NO. IZ  LABEL           XF         YF         ZF");
          // Operator 1 is taken to be the identity; without a translation it would give back the
          // unique atoms themselves.
          if (k == 1 && ta == 0 && tb == 0 && tc == 0) continue;
          const std::array<int, 3> t{ta, tb, tc};
          for (int i = 1; i <= nasym; ++i) {
            vq::Vec3 x = vq::apply(op, {f.xf(i), f.yf(i), f.zf(i)});
            for (std::size_t c = 0; c < 3; ++c) x[c] += t[c];
            bool out = false;
            // The upper limit is excluded, so that with limits 0 and 1 an atom on a cell face is
            // taken at 0 and not again at 1.
            for (std::size_t c = 0; c < 3; ++c) out = out || x[c] < lim[c][0] || x[c] >= lim[c][1];
            if (out) {
              if (trace)
                note(vq::ff::format("(3a,3f11.6)", " This sym.-equiv. of ", vq::trimmed(m.labels.atlab(i)),
                                    " is out of limits: xyz(fra)=", x[0], x[1], x[2]));
              continue;
            }
            // Only the atom itself or one of its images can repeat it: a
            // different atom sharing the site (a disordered or mixed site)
            // keeps its images, as in APPLY.
            bool taken = false;
            // natoms is read anew at each step and grows with do_apply, so images added earlier in
            // this run are compared as well.
            for (int j = 1; j <= m.atoms.natoms && !taken; ++j) {
              // Unique atoms are their own parent; for the atoms behind them isj(j, 1) gives the
              // unique atom they came from.
              const int parent = j <= nasym ? j : m.vqaply1.isj(j, 1);
              taken = parent == i && density::rdistan(x[0], x[1], x[2], f.xf(j), f.yf(j), f.zf(j)) < kSameSite;
            }
            // This happens on special positions, where several operators lead to one site: at the
            // origin, inversion gives the atom itself again.
            if (taken) continue;
            ++generated;
            if (trace)
              note(vq::ff::format(atom_fmt, nasym + generated, m.atoms.iz(i), vq::padded(m.labels.atlab(i), 8),
                                  x[0], x[1], x[2], "<- atom accepted"));
            // do_apply takes its input from this line, so it has to be written anew right before
            // the call.
            apply_line(m.labels.atlab(i), k, t);
            density::do_apply(m);
            // The image is appended at the end of the arrays, so the last atom is the one just
            // made. Its coordinates in the trace can be compared with the accepted ones above.
            const int n = m.atoms.natoms;
            if (trace)
              note(vq::ff::format(atom_fmt, n, m.atoms.iz(n), vq::padded(m.labels.atlab(n), 8), f.xf(n), f.yf(n),
                                  f.zf(n), "<-- from DO_APPLY"));
          }
        }
  }
  if (trace) {
    vq::units().close(kTraceUnit);
    m.for_vqbas = 1;
  }

  // Counts the images of this call alone; the total also includes atoms added by earlier calls.
  vq::write(io, "(/a,i8)", " New atoms generated      = ", generated);
  vq::write(io, "(a,i8)", " Total atoms in the array = ", m.atoms.natoms);
  if (trace) {
    vq::write(io, "(/19x,a,11x,a)", "Fractional coordinates", "Cartesian coordinates");
    vq::write(io, "(5x,a,11x,a/)", "N Atom          xf      yf      zf", "x           y           z");
    for (int i = 1; i <= m.atoms.natoms; ++i)
      vq::write(io, "(i6,1x,a8,'  ',3f8.4,'   ',3f12.7)", i, vq::padded(m.labels.atlab(i), 8), f.xf(i), f.yf(i),
                f.zf(i), m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i));
  }
  // Comes last because it walks the image lists, which are complete once the loops have ended.
  list_unit_cell(m);
}

}  // namespace vq::integ
