// RUREDA: the instruction, the beta spheres and the run over the atoms.
#include "properties/integration/rureda.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "common/workers.hpp"
#include "density/init.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "properties/eval/atom_sites.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/integration/basin_report.hpp"
#include "properties/integration/integrated_atoms.hpp"
#include "properties/integration/lebedev.hpp"
#include "properties/integration/moment_tensors.hpp"
#include "properties/integration/rays.hpp"
#include "properties/topo/trajplt.hpp"

namespace vq::integ {

namespace {

constexpr double kRadiusFactor = 0.949999988079071;  // 0.95 in single precision
// Used as the distance of a critical point that was not found. Times 0.95 it gives the radius
// 0.95E+20, which ray_length cuts down so that the march starts at rmax.
constexpr double kNoCriticalPoint = 1e20;

int verbose() { return vq::common().verbose; }

void stop_line(const density::Model& m, const std::string& text) {
  vq::write_line(m.io, text);
  vq::vqexit(text);
}

Point3 position(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

// Radius and label pairs, four to a line (as "( 4(f7.3,1x,a8,',') )"); a
// radius too large for f7.3 (the 0.95E+20 of an atom without a critical
// point) in exponent form.
void list_radii(const density::Model& m, int first, int last) {
  std::string record;
  for (int i = first; i <= last; ++i) {
    const double r = m.betaspheres.betas(i);
    std::string text = vq::ff::format("(f7.3)", r);
    // Fortran formatting fills a field with asterisks when the number does not fit. f7.3 ends at
    // 999.999, so 0.95E+20 is printed as 9.5E+19 instead.
    if (text.find('*') != std::string::npos) text = vq::ff::format("(1pe7.1)", r);
    record += text + " " + vq::padded(m.labels.atlab(i), 8) + ",";
    // The position is counted from first, not from atom 1, so a listing of the generated atoms
    // also starts with a full line of four.
    if ((i - first) % 4 == 3 || i == last) {
      vq::write_line(m.io, record);
      record.clear();
    }
  }
}

// The nearest atom in use to atom a that does not share its site, with its
// distance (0 and an infinite distance when there is none).
std::pair<int, double> nearest_neighbour(const density::Model& m, int a) {
  std::pair<int, double> best{0, std::numeric_limits<double>::infinity()};
  for (int b = 1; b <= m.atoms.natoms; ++b) {
    if (b == a || m.atoms.jmask(b) == 0) continue;
    const double d = density::rdistan(m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a), m.atoms.xa(b), m.atoms.ya(b),
                                      m.atoms.za(b));
    // Atoms closer than kOneSite count as sharing the site and are passed over; otherwise their
    // tiny distance would make sphere_radius refuse nearly any radius. Of two equally near atoms
    // the lower number is kept.
    if (d >= props::kOneSite && d < best.second) best = {b, d};
  }
  return best;
}

// A beta-sphere radius of a SPHERES line: above 0, and inside the atom:
// short of the nearest other nucleus, unless it is the radius that the
// listing gives an atom without a critical point (0.950E+20: every path
// ends in the atom).
double sphere_radius(const density::Model& m, int a, double r) {
  const std::string label = vq::trimmed(m.labels.atlab(a));
  // The negated test also refuses a radius that is not a number, which r <= 0 would let through.
  if (!(r > 0.0))
    props::stop_on_line(m, " * * * RUREDA SPHERES: the radius " + props::number_text(r) + " of " + label +
                               " is no radius (it must be above 0 A)");
  const auto [b, d] = nearest_neighbour(m, a);
  // Radii from 0.9 * 0.95E+20 = 8.55E+19 up skip the neighbour test. The margin lets a listed
  // value such as 9.500E+19, rounded in print, be read back.
  if (b > 0 && r >= d && r < 0.9 * kRadiusFactor * kNoCriticalPoint)
    props::stop_on_line(m, vq::ff::format("(' * * * RUREDA SPHERES: the radius ',a,' A of ',a,' reaches atom ',a,"
                                          "' at ',f0.4,' A (a beta sphere lies inside its atom)')",
                                          props::number_text(r), label, vq::trimmed(m.labels.atlab(b)), d));
  return r;
}

// A setting of a STEP line (0 keeps the setting): a length above 0 and at
// most kMaxRayLength.
constexpr double kMaxRayLength = 1000.0;  // Angstrom
// The march steps of one ray (rmax / step) beyond which a run cannot end.
constexpr double kMaxRaySteps = 1e5;
// A surface finer than this (Angstrom) is below what the path integrator
// resolves; every halving towards it costs a gradient path.
constexpr double kMinAccuracy = 1e-6;

// The radii of the generated atoms follow their unique atoms; the listing.
void generated_radii(density::Model& m) {
  const int io = m.io, nasym = m.vqaply1.nasym;
  // Unique atoms come first, so their radii must be final before this loop reads them. A radius
  // that a SPHERES line gave to a generated atom is overwritten here.
  for (int k = nasym + 1; k <= m.atoms.natoms; ++k) m.betaspheres.betas(k) = m.betaspheres.betas(m.vqaply1.isj(k, 1));
  vq::write(io, "(/a/)", " Beta sphere radii of unique atoms (Angstroms) :");
  list_radii(m, 1, nasym);
  vq::write(io, "(/2a)", " Notes: Beta sphere radius for an atom should be", " equal to the distance");
  vq::write(io, "(8x,a)", "from a nucleus to the closest critical point.");
  vq::write(io, "(/8x,a)", "Only unique atoms should be specified.");
  if (verbose() > 2) {
    vq::write(io, "(/a/)", " Beta sphere radii of all atoms (Angstroms) :");
    list_radii(m, nasym + 1, m.atoms.natoms);
  }
}

void banner(const density::Model& m, const std::string& name) {
  const int io = m.io;
  const std::string edge = " ******" + std::string(68, ' ') + "*****";
  vq::write(io, "(//a)", " " + std::string(79, '*'));
  vq::write_line(io, edge);
  vq::write_line(io, " ******   INTEGRATED PROPERTIES OF TOPOLOGICAL ATOMS IN THE FIELD OF " + name + "   *****");
  vq::write_line(io, edge);
  vq::write_line(io, " " + std::string(79, '*'));
  vq::write_line(io, "");
}

}  // namespace

// ------------------------------------------------------------ basin rays --

std::vector<int> cluster_of(const density::Model& m, int a, int nmax) {
  const int n = m.atoms.natoms;
  std::vector<int> idx(static_cast<std::size_t>(n));
  std::vector<double> dist(static_cast<std::size_t>(n));
  const Point3 pa = position(m, a);
  for (int c = 1; c <= n; ++c) {
    idx[std::size_t(c - 1)] = c;
    const Point3 pc = position(m, c);
    // Distance 0 brings the atom itself to the front. 1e30 sends atoms that are not in use to the
    // back, so they get into the cluster only when nmax exceeds the number of atoms in use.
    dist[std::size_t(c - 1)] = c == a                     ? 0.0
                               : m.atoms.jmask(c) == 0 ? 1e30
                                                        : density::rdistan(pa[0], pa[1], pa[2], pc[0], pc[1], pc[2]);
  }
  sortdist(idx, dist);
  if (verbose() > 2) {
    vq::write(m.io, "(/' Cluster of atoms around atom ',i6,' = ',a,' : ',/)", a, vq::padded(m.labels.atlab(a), 8));
    for (int k = 1; k <= nmax; ++k)
      vq::write(m.io, "(i10,f12.4,i6,2x,a)", k, dist[std::size_t(k - 1)], idx[std::size_t(k - 1)],
                vq::padded(m.labels.atlab(idx[std::size_t(k - 1)]), 8));
  }
  idx.resize(std::size_t(nmax));
  return idx;
}

BasinRays::BasinRays(props::Eval& ev, topo::OdeState& ode, int prop, const RaySettings& s, int threads)
    : ev_(ev), ode_(ode), prop_(prop), settings_(s) {
  grid_ = lebedev(ev.model.quadpar.angular_points);
  // One rule on [0, 1] serves all rays, because radint scales it to the length it is given.
  gauleg_1(0.0, 1.0, nodes_, weights_, ev.model.quadpar.radial_points);
  const int nang = int(grid_.size());
  // A worker beyond the number of rays would have nothing to do, and at least one is needed even
  // for a request of 0.
  threads = std::max(1, std::min(threads, nang));
  // The count starts at 1 because worker 0 uses the caller's own ev and ode. The others need their
  // own, since an evaluation writes into its Eval, for example the source-function values.
  // Settings of ode must be made before this point to reach the copies.
  for (int t = 1; t < threads; ++t) {
    copies_.push_back(std::make_unique<props::Eval>(props::Eval{density::evaluation_copy(ev.model), ev.opt, ev.sf}));
    odes_.push_back(ode);
  }
  if (threads > 1) pool_ = std::make_unique<vq::WorkerPool>(threads);
  rays_.resize(grid_.size());
  held_.resize(grid_.size());
  // Rays are searched in blocks, each block's lines shown in ray order.
  block_ = std::size_t(std::max(nang / 10 + 1, 4 * threads));
}

BasinRays::~BasinRays() = default;

// Runs work for the ray indices from begin up to, but not including, end. Calls may overlap in
// time, so work may write only to the Eval and OdeState it is handed and to storage that belongs
// to its index j.
void BasinRays::parallel(std::size_t begin, std::size_t end,
                         const std::function<void(props::Eval&, topo::OdeState&, std::size_t)>& work) {
  if (!pool_) {
    for (std::size_t j = begin; j < end; ++j) work(ev_, ode_, j);
    return;
  }
  // The pool hands out ranges counted from 0, so begin is added back to get the ray index. Worker
  // w takes copy w - 1, as worker 0 has none.
  pool_->run(end - begin, [&](int w, std::size_t b, std::size_t e) {
    props::Eval& x = w == 0 ? ev_ : *copies_[std::size_t(w - 1)];
    topo::OdeState& o = w == 0 ? ode_ : odes_[std::size_t(w - 1)];
    for (std::size_t j = begin + b; j < begin + e; ++j) work(x, o, j);
  });
}

// Finds the rays of atom a and leaves them in rays_, replacing those of the previous atom.
// integrate reads them from there, so it has to follow a search for the same atom.
void BasinRays::search(int a, std::span<const int> cluster, bool verbose,
                       const std::function<void(std::size_t)>& shown) {
  density::Model& m = ev_.model;
  m.propcent = a;
  // The copies were made in the constructor and do not follow later changes of the caller's model,
  // so the atom has to be set in each of them too.
  for (auto& c : copies_) c->model.propcent = a;
  const Point3 nuc = position(m, a);
  const double b = m.betaspheres.betas(a);
  const BasinIntegrand bi{a, prop_, m.crystal != 0};
  for (std::size_t j0 = 0; j0 < rays_.size(); j0 += block_) {
    const std::size_t j1 = std::min(rays_.size(), j0 + block_);
    parallel(j0, j1, [&](props::Eval& x, topo::OdeState& o, std::size_t j) {
      held_[j].run([&] {
        Ray& r = rays_[j];
        // The assignment also clears the notes and counts left from the previous atom.
        // rays4volumes must come second: it reads the length found here and appends its own notes.
        r = ray_length(x, o, prop_, a, direction(j), b, settings_, cluster);
        rays4volumes(x, bi, nuc, direction(j), r, verbose);
      });
    });
    // This loop runs on the calling thread after the whole block is done, in ascending ray order.
    // The callback can therefore keep plain counters without locks.
    for (std::size_t j = j0; j < j1; ++j) {
      held_[j].settle();
      if (shown) shown(j);
    }
  }
}

std::vector<double> BasinRays::integrate(int a) {
  const density::Model& m = ev_.model;
  const Point3 nuc = position(m, a);
  const BasinIntegrand bi{a, prop_, m.crystal != 0};
  const std::size_t nang = rays_.size(), nv = kBasinValues;
  // Each ray fills its own row of 400 values, so workers do not share a row. The rows are added up
  // only after all rays are done.
  std::vector<double> table(nang * nv);
  parallel(0, nang, [&](props::Eval& x, topo::OdeState&, std::size_t j) {
    const Ray& r = rays_[j];
    std::vector<double> v, pair;
    radint(x, qtamprop, bi, nuc, r.length, direction(j), nodes_, weights_, kBasinValues, v);
    // The population and volume inside an envelope: the ray's own when the
    // envelope is the ray.
    auto envelope = [&](double len, std::size_t slot) {
      // rays4volumes copies the ray length when the density stays above the envelope value, so
      // exact equality is the right test. It saves a second radial integration along the same
      // path.
      if (len == r.length) {
        v[slot] = v[0];
        v[slot + 1] = v[54];
      } else {
        radint(x, qtampr12, bi, nuc, len, direction(j), nodes_, weights_, 2, pair);
        v[slot] = pair[0];
        v[slot + 1] = pair[1];
      }
    };
    // The 0.001 envelope takes indices 95 and 96, the 0.002 envelope 97 and 98, population before
    // volume. qtamprop leaves these slots to this step.
    envelope(r.r001, 95);
    envelope(r.r002, 97);
    std::copy(v.begin(), v.end(), table.begin() + std::ptrdiff_t(j * nv));
  });
  std::vector<double> integral(nv, 0.0);
  // Summing here in ray order, on one thread, makes the rounding independent of how the rays were
  // shared among the workers.
  for (std::size_t j = 0; j < nang; ++j)
    for (std::size_t c = 0; c < nv; ++c) integral[c] += grid_[j].w * table[j * nv + c];
  return integral;
}

// ------------------------------------------------------------ instruction --

void dcoderureda(props::Eval& ev, topo::OdeState& ode, RuredaState& st, int prop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  if (st.first) {
    st.first = false;
    st.accur = 0.001;
    st.rmax = 5.0;
    st.nmax = 20;
    // Room for every atom the model can hold: CRYSTAL may add atoms later.
    if (!m.betaspheres.betas.allocated())
      m.betaspheres.allocatebetaspheres(std::max(m.atoms.natoms, m.inputdimensions.nat));
    // An atom that no SPHERES line names keeps this 0.2 A if such a line comes before the first
    // run, because the automatic determination is then skipped for all atoms.
    m.betaspheres.betas.fill(0.2);
    m.selectatoms.iniselectatoms(m.atoms.natoms);
  }
  const std::string& word2 = pl.word[1];
  if (word2 == "STEP") {
    // A number that is missing or 0 leaves its setting alone, so the numbers 0 0 6 change rmax and
    // nothing else.
    auto given = [&](int k) { return pl.nnum >= k && pl.num[std::size_t(k - 1)] != 0.0; };
    auto length = [&](int k, const char* what, double lo, bool above_lo) {
      return props::value_in_range(m, pl.num[std::size_t(k - 1)], std::string("RUREDA ") + what + " (A)", lo,
                                   kMaxRayLength, above_lo);
    };
    // All four are checked before any is kept.
    const double step = given(1) ? length(1, "step", 0.0, true) : st.step;
    const double accur = given(2) ? length(2, "accur", kMinAccuracy, false) : st.accur;
    const double rmax = given(3) ? length(3, "rmax", 0.0, true) : st.rmax;
    int nmax = st.nmax;
    if (given(4)) {
      // More nuclei than the model holds means all of them.
      const double n = std::round(pl.num[3]);
      if (!(n >= 1.0))
        props::stop_on_line(m, " * * * RUREDA nmax = " + props::number_text(pl.num[3]) + "; at least 1 nucleus");
      // Converting a double too large for int is undefined, hence the cap at 1e9 first. rureda
      // later lowers the value to the number of atoms.
      nmax = int(std::min(n, 1e9));
    }
    st.step = step;
    st.accur = accur;
    st.rmax = rmax;
    st.nmax = nmax;
  } else if (word2 == "SPHERES" || word2 == "SPHERE") {
    // Every radius needs its label: with two leading words, C1 0.5 O1 0.4 gives four words and two
    // numbers, and 2 + 2 = 4 passes.
    if (pl.nnum + 2 != pl.nword) stop_line(m, "Error reading RUREDA SPHERES command");
    // The radii are collected first and stored after the whole line has been checked. A label that
    // findatom does not resolve to an atom number above 0 is passed over.
    std::vector<std::pair<int, double>> radii;
    for (int k = 1; k <= pl.nnum; ++k)
      if (const int a = density::findatom(m, pl.word[std::size_t(k + 1)]); a > 0)
        radii.emplace_back(a, sphere_radius(m, a, pl.num[std::size_t(k - 1)]));
    for (const auto& [a, r] : radii) m.betaspheres.betas(a) = r;
    // A value other than 0 makes rureda skip detspheres, which would overwrite the radii just
    // given.
    st.lss = 1;
  } else if (word2 == "ATOMS") {
    select_from_atoms_line(m, "RUREDA");
    // The ATOMS line starts the run at once, so STEP and SPHERES lines take effect only when they
    // come before it.
    rureda(ev, ode, prop, st);
  } else {
    props::warn_on_line(m, "RUREDA does nothing: its second word is none of STEP, SPHERES and ATOMS");
  }
}

// ----------------------------------------------------------- beta spheres --

void detspheres(props::Eval& ev, int prop) {
  density::Model& m = ev.model;
  const int io = m.io, nasym = m.vqaply1.nasym;
  vq::write_line(io, "");
  vq::write(io, "(2a)", " Beta sphere radii not specified -", " will perform automatic determination !");
  vq::vqtextio(" Automatic determination of beta spheres");
  density::CPgeom& cp = m.cpgeom;
  if (cp.ncp > 0) {
    const std::string note = vq::ff::format(
        "(' The critical-point list (',i0,' points) is emptied by the automatic beta-sphere radii')", cp.ncp);
    vq::vqtextio(note);
    vq::write_line(io, note);
  }
  // The list must be empty before each search, because the result is read from position 1. The
  // emptying also outlasts this function: earlier critical points are gone afterwards.
  cp.ncp = 0;
  // Each search appends at most one point; only the nearest point of every
  // unique atom counts, so the list never holds more than that one.
  std::vector<double> nearest(std::size_t(nasym) + 1, std::numeric_limits<double>::infinity());
  for (int i = 1; i <= nasym; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    vq::vqtextio(vq::ff::format("(' CP search around ',a)", m.labels.atlab(i)));
    const Point3 ri = position(m, i);
    // j starts behind i, so a pair of unique atoms is searched once, but it runs on through the
    // generated atoms, since the nearest critical point may lie towards one of them.
    for (int j = i + 1; j <= m.atoms.natoms; ++j) {
      if (m.atoms.jmask(j) == 0) continue;
      // The critical point of a bond to hydrogen usually lies close to the hydrogen, so the search
      // starts three quarters of the way to it. For a bond of 1.0 A that is 0.75 A from atom i
      // instead of 0.5.
      const double f = m.atoms.iz(j) == 1 ? 0.75 : 0.5;
      const Point3 rj = position(m, j);
      props::Vec3 start{ri[0] + f * (rj[0] - ri[0]), ri[1] + f * (rj[1] - ri[1]), ri[2] + f * (rj[2] - ri[2])};
      topo::cpsearch1(ev, start, prop);
      if (cp.ncp == 0) continue;
      // A point found between i and j may be the nearest one for a third atom, so it is measured
      // against all unique atoms and not just this pair.
      for (int u = 1; u <= nasym; ++u)
        nearest[std::size_t(u)] =
            std::min(nearest[std::size_t(u)], density::rdistan(cp.xcp(1), cp.ycp(1), cp.zcp(1), m.atoms.xa(u),
                                                               m.atoms.ya(u), m.atoms.za(u)));
      cp.ncp = 0;
    }
  }
  for (int i = 1; i <= nasym; ++i) {
    double d = nearest[std::size_t(i)];
    if (!std::isfinite(d)) {
      d = kNoCriticalPoint;
      const std::string note = vq::ff::format(
          "(' No critical point found: the beta sphere of ',a,' has the radius 0.95E+20 (every path ends in it)')",
          vq::trimmed(m.labels.atlab(i)));
      vq::vqtextio(note);
      vq::write_line(io, note);
    }
    // The factor keeps the sphere short of the critical point. ray_length takes off another tenth,
    // so for a point at 1.0 A the march starts at 0.855 A.
    m.betaspheres.betas(i) = kRadiusFactor * d;
  }
  vq::vqtextio(" Done...");
  prtbetaspheres(m);
}

void prtbetaspheres(const density::Model& m) {
  const int io = m.io;
  vq::write(io, "(/a/)", " Next run use the following instructions in vq.mas file :");
  const std::string head = "RUREDA spheres";
  std::string buffer = head;
  for (int i = 1; i <= m.vqaply1.nasym; ++i) {
    std::string r = vq::ff::format("(f10.3)", m.betaspheres.betas(i));
    // A radius too large for the field is written so that it reads back.
    if (r.find('*') != std::string::npos) r = vq::ff::format("(1pe10.3)", m.betaspheres.betas(i));
    const std::string item = vq::trimmed(m.labels.atlab(i)) + " " + r.substr(r.find_first_not_of(' '));
    // A full line is written out and the next begins with the instruction words again, so each
    // printed line is a complete instruction. The joining blank is not counted, so a line can
    // reach 79 characters.
    if (vq::lenstr(buffer) + int(item.size()) > 78) {
      vq::write(io, "(a)", buffer);
      buffer = head;
    }
    buffer += " " + item;
  }
  vq::write(io, "(a)", buffer);
}

// -------------------------------------------------------------------- run --

void rureda(props::Eval& ev, topo::OdeState& ode, int prop, RuredaState& st) {
  density::Model& m = ev.model;
  const int io = m.io;
  const int natoms = m.atoms.natoms;
  density::SelectAtoms& sel = m.selectatoms;

  vq::vqtextio(" Processing RUREDA instructions ...");
  vq::vqtextio(" ");
  vq::vqtextio(" ********** Integration of topological atoms  **********");
  // The property is checked before any state of the model or the integrator is changed, so an
  // unsupported one leaves both as they were.
  if (prop != 3 && prop != 35) {
    const char* text = "RurEda :: Only RHO and ESP are supported !";
    vq::write(io, "(/1x,100a)", text);
    vq::vqtextio(std::string(" ") + text);
    return;
  }
  banner(m, prop == 3 ? "RHO" : "ESP");
  // Paired with release_moment_records at the end of the run.
  take_moment_records(m);

  // This and the model settings below must come before BasinRays is built, because its constructor
  // copies the integrator state and the model for the other workers.
  ode.iznak = -1;
  m.for_vqbas = 1;
  inichar();
  m.xcar.iat = natoms;
  if (verbose() > 2) {
    const char* fmt = "(' Module ',a20,' allocated ',f12.4,' megabytes')";
    vq::write(io, fmt, "XCar", double(m.xcar.sizexcar()));
    vq::write(io, fmt, "SphericalMoments", double(m.sphericalmoments.sizesphericalmoments()));
    vq::write(io, fmt, "CartesianMoments", double(m.cartesianmoments.sizecartesianmoments()));
    vq::write(io, fmt, "BetaSpheres", double(m.betaspheres.sizebetaspheres()));
  }

  if (st.step <= 0.0) st.step = 0.01;
  if (st.accur <= 0.0) st.accur = 0.001;
  if (st.rmax <= 0.0) st.rmax = 8.0;
  if (st.nmax < 1) st.nmax = std::min(10, natoms);
  // cluster_of relies on this limit when it cuts its sorted list to nmax entries.
  if (st.nmax > natoms) st.nmax = natoms;
  // The division is defined because step was made positive above. An rmax of 5 with steps of 0.01
  // gives 500 march steps, against the limit of 100000.
  if (st.rmax / st.step > kMaxRaySteps)
    props::stop_on_line(m, " * * * RUREDA: rays up to rmax " + props::number_text(st.rmax) + " A in steps of " +
                               props::number_text(st.step) + " A take " + props::number_text(st.rmax / st.step) +
                               " steps; at most " + props::number_text(kMaxRaySteps) + " (RUREDA step line)");
  const RaySettings rs{st.step, st.accur, st.rmax};

  vq::write(io, "(a,i6)", " Number of angular (Lebedev) quadrature points       = ", m.quadpar.angular_points);
  vq::write(io, "(a,i6)", " Number of radial (Gauss-Legendre) quadrature points = ", m.quadpar.radial_points);
  vq::write(io, "(a,f14.6,a)", " Search step along integration ray = ", st.step, " Angstroms");
  vq::write(io, "(a,f14.6,a)", " Accuracy in surface determination = ", st.accur, " Angstroms");
  vq::write(io, "(a,f14.4,a)", " Maximum length of integration ray = ", st.rmax, " Angstroms");
  vq::write(io, "(a,i6)", " Number of nuclei in a cluster around integrated atom = ", st.nmax);
  density::getorigin(m, 1, io);
  topo::prtintegrator(m, io);
  list_selection(m, io);
  density::do_export(m, 1);
  prtmominfo(io);

  // Radii of the unique atoms must exist before generated_radii hands them on, and both must be
  // done before the first search reads them.
  if (st.lss == 0) detspheres(ev, prop);
  generated_radii(m);

  BasinRays work(ev, ode, prop, rs, vq::default_threads());
  const int nang = int(work.grid().size());
  vq::write(io, "(/' Generated angular (Lebedev) grid with ',i5,' points')", nang);
  FragmentMoments moments;
  const Mat3 rot = gettog9x(m, moments, io);
  vq::write(io, "(/a)", m.lines.stars);
  vq::write(io, "(/' Integrated atomic properties for selected atoms :')");
  wrhead(io);

  // Names are made for all atoms and not just the selected ones, so an atom's file name does not
  // change with the selection.
  const std::vector<std::string> names = rays_file_names(m);
  const bool loud = verbose() > 2;
  BasinTotals totals;
  for (int k = 1; k <= sel.nsel; ++k) {
    const int a = sel.nselat(k);
    vq::vqtextio(" ");
    vq::vqtextio(vq::ff::format("(' Working with atom ',i5,' : ',a)", a, m.labels.atlab(a)));
    vq::write(io, "(/a)", m.lines.dashes);
    vq::write(io, "(/' Atom',i5,' = ',a,5x,'iZ =',i5)", a, vq::padded(m.labels.atlab(a), 8), m.atoms.iz(a));
    vq::vqtime(2);

    const std::vector<int> cluster = cluster_of(m, a, st.nmax);
    double f = 0.1;
    int unsettled = 0;
    work.search(a, cluster, loud, [&](std::size_t j) {
      const Ray& r = work.rays()[j];
      const int jj = int(j) + 1;
      if (loud)
        vq::vqtextio(vq::ff::format("(' Atom ',i4,3x,'Ray ',i5,3x,'length = ',f9.3,3x,'ifor,ibak,ibis = ',i8,2i4)",
                                    a, jj, r.length, r.forward, r.back, r.bisect));
      if (!r.settled) {
        ++unsettled;
        vq::vqtextio(vq::ff::format(
            "(' WARNING: ray ',i5,' of atom ',a,' finds no start inside the basin; its length is 0')", jj,
            vq::trimmed(m.labels.atlab(a))));
      }
      for (const std::string& note : r.notes) vq::vqtextio(note);
      if (loud) vq::vqtextio(vq::ff::format("(13x,'ray001 ray002 = ',2f9.3)", r.r001, r.r002));
      // Rays arrive in ascending order, so one comparison per ray is enough to catch each tenth.
      // With 302 rays the first message comes at ray 30 (30.2 rounded), the next at ray 60.
      if (std::lround(nang * f) == jj) {
        vq::vqtextio(vq::ff::format("(3x,i3,'% of integration rays determined (',i6,' )')",
                                    int(std::lround(100.0 * f)), jj));
        f += 0.1;
      }
    });
    if (unsettled > 0)
      vq::write(io, "(/' Rays without a start inside the basin (length 0) = ',i6,' of ',i6)", unsettled, nang);

    vq::vqtextio(" ");
    vq::vqtextio("  lengths of integration rays determined");
    const double ray_seconds = vq::vqtime(2);
    vq::wrvqtime(ray_seconds, 0);
    std::vector<Point3> ends(static_cast<std::size_t>(nang));
    std::vector<double> lengths(static_cast<std::size_t>(nang));
    for (std::size_t j = 0; j < std::size_t(nang); ++j) {
      lengths[j] = work.rays()[j].length;
      // Length times direction gives the end relative to the nucleus; its absolute position is not
      // added, as wrrays writes relative ends. An unsettled ray ends at 0, 0, 0.
      for (std::size_t c = 0; c < 3; ++c) ends[j][c] = lengths[j] * work.direction(j)[c];
    }
    wrrays(m, a, names[std::size_t(a - 1)], ends, lengths);
    vq::vqtextio("  performing integration");
    vq::vqtextio(" ");

    // Uses the rays that the search above left in work, so both calls must be for the same atom
    // and no other search may come between them.
    const std::vector<double> integral = work.integrate(a);
    vq::vqtextio("  atomic properties integrated");
    // totals is passed to the report of each selected atom and read by the fragment report after
    // the loop, so it is created outside the loop.
    basin_report(ev, a, k, prop, integral, rot, ray_seconds, totals);
  }

  basin_fragment_report(ev, prop, totals, moments, rot);
  release_moment_records(m);
}

}  // namespace vq::integ
