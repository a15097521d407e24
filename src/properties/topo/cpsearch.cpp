// Critical-point searches.
#include "properties/topo/cpsearch.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "common/blkdat.hpp"
#include "common/conversion.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/misc.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/topo/cpbubble.hpp"
#include "properties/topo/searchpool.hpp"

namespace vq::topo {

namespace {

constexpr double kPi = 3.141592653589793;

Vec3 atom_pos(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

double dist(const Vec3& a, const Vec3& b) { return density::rdistan(a[0], a[1], a[2], b[0], b[1], b[2]); }

// Value, gradient and Hessian of the property: finite differences when
// asked for, and for every property without analytic derivatives (the
// analytic routine knows the density, the deformation density and the
// nuclear and electrostatic potentials only).
void evaluate(props::Eval& ev, const Vec3& x, int iprop, double& f, Vec3& g, Mat3& h) {
  const bool analytic = iprop == 3 || iprop == 4 || iprop == 15 || iprop == 35;
  if (ev.opt.numdx != 0 || !analytic)
    props::numderf(ev, x, f, g, h, iprop);
  else
    density::value(ev.model, x, 2, f, g, h, iprop, 1);
}

double norm(const Vec3& g) { return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]); }

const char* kBondHead1 = "(7X, 'Bond            f            del2f',                             '        Rij     d1     d2')";
const char* kBondHead2 = "(49X, 'Hessian Eigenvalues   ellip')";

// A blank line and the lines of the formats on the listing, and on the
// screen when asked.
void announce(const density::Model& m, bool screen, std::initializer_list<const char*> formats) {
  if (screen) {
    vq::vqtextio(" ");
    for (const char* f : formats) vq::vqtextio(vq::ff::format(f));
  }
  vq::write_line(m.io, "");
  for (const char* f : formats) vq::write(m.io, f);
}

void bond_headers(const density::Model& m, bool screen) { announce(m, screen, {kBondHead1, kBondHead2}); }

void not_found(const density::Model& m, const char* mode, const std::string& word) {
  vq::write(m.io, "('  ***  CPSEARCH ', A, ': atom [', A, '] not found.')", mode, vq::padded(word, 120));
}

// Unit conversion for the listing when atomic units are on.
double au(double v, int power, const char* kind) {
  if (vq::common().au.au_eval == 0) return v;
  std::string unit;
  double out = v;
  vq::unit_convert(v, out, power, unit, 1, kind);
  return out;
}

// A Newton search with SCALE restored afterwards; true when it converged.
bool converged_newton(props::Eval& ev, Vec3& x, double& f, Mat3& h, int iprop) {
  const double keep = ev.opt.scale;
  int ierr = 1;
  double gnorm = 0.0;
  newton(ev, x, f, gnorm, h, ierr, iprop, 1);
  ev.opt.scale = keep;
  return ierr == 0;
}

// Room for one more row of the table, or the stop that asks for more.
void require_room(const density::CPgeom& cp) {
  const int capacity = cp.xcp.allocated() ? cp.xcp.size(1) : 0;
  if (cp.ncp + 1 > capacity)
    vq::vqexit(vq::ff::format("(1x,'More than ',i0,                                       ' critical points found - "
                              "increase MAXNCP in VQEVAL SIZE section')",
                              capacity));
}

// A converged search at x (eigenvalues e, type, property iprop) met a row
// of the table: closer than 0.005 A to it (a point of any property and
// type; tested before this), or a point of the same property and type
// within 0.005 A plus the reach of both searches - two searches that stop
// where |grad f| <= CPCUT land anywhere within their reach of the point,
// so from different starts on different sides of it.
bool known(const density::CPgeom& cp, const props::RunOptions& opt, const Vec3& x, const Vec3& e, int type,
           int iprop) {
  const double reach = search_reach(opt, e);
  for (int k = 1; k <= cp.ncp; ++k) {
    if (cp.iprpcp(k) != iprop || cp.itypcp(k) != type) continue;
    const Vec3 row{cp.evalcp(k, 1), cp.evalcp(k, 2), cp.evalcp(k, 3)};
    if (dist(x, {cp.xcp(k), cp.ycp(k), cp.zcp(k)}) < 0.005 + reach + search_reach(opt, row)) return true;
  }
  return false;
}

// A search that ends on a nucleus, or where the property or its curvatures
// have no finite value, has found no critical point: the listing says so
// (and the screen, while the molecular graph is not running) and nothing is
// added.
bool no_critical_point(const density::Model& m, const Vec3& x, double f, const Mat3& h) {
  std::string why;
  if (const int a = nucleus_at(m, x); a != 0) {
    why = vq::ff::format("('   The search ends on the nucleus of ',a,' (',3f10.5,'): ',a)", vq::trimmed(label(m, a)), x,
                         "the property has a cusp there, not a critical point; nothing is added");
  } else {
    bool finite = std::isfinite(f);
    for (const double v : h) finite = finite && std::isfinite(v);
    if (finite) return false;
    why = vq::ff::format("('   The search ends at',3f10.5,a)", x,
                         " where the property or its curvatures have no finite value; nothing is added");
  }
  if (m.cpgeom.lmolg) vq::vqtextio(why);
  vq::write_line(m.io, why);
  return true;
}

// An s.u. in units of the digit the listing's parentheses give (scale 1000
// for the third decimal), never wrapped round an integer: a value of 1e18 or
// more (or none) shows as 1e18.
long long su_digits(double su, double scale) {
  const double v = su * scale;
  return v < 1e18 ? std::llround(v) : 1000000000000000000LL;
}

}  // namespace

// How near to a nucleus a search may end and still be at a critical point.
// Every property the searches follow has a cusp or a pole at a nucleus, where
// the atom routines take the distance at their minimum (1e-9 A) and give a
// vanishing gradient and curvatures of 1e15 and beyond; no critical point of
// the density, its Laplacian or the potentials lies within 0.001 A of a
// nucleus (the innermost shell of the Laplacian of element 118 lies 0.004 A
// out).
constexpr double kNucleusReach = 0.001;

int nucleus_at(const density::Model& m, const Vec3& x) {
  for (int i = 1; i <= m.atoms.natoms; ++i)
    if (m.atoms.jmask(i) != 0 && dist(x, atom_pos(m, i)) < kNucleusReach) return i;
  return 0;
}

int ncptyp(const Vec3& e) {
  if (e[0] < 0 && e[1] < 0 && e[2] > 0) return 2;
  if (e[0] < 0 && e[1] > 0 && e[2] > 0) return 3;
  if (e[0] > 0 && e[1] > 0 && e[2] > 0) return 4;
  return 1;
}

double vecang(const Vec3& a, const Vec3& x, const Vec3& b) {
  const Vec3 u{x[0] - a[0], x[1] - a[1], x[2] - a[2]}, v{x[0] - b[0], x[1] - b[1], x[2] - b[2]};
  const double p = norm(u) * norm(v);
  if (!(p > 0.0)) return 0.0;
  const double c = std::clamp((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / p, -1.0, 1.0);
  return 180.0 / kPi * std::acos(c);
}

void whichtwo(const density::Model& m, const Vec3& x, int& iat, int& jat) {
  iat = jat = 0;
  double best = 1e10;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const double d = dist(x, atom_pos(m, i));
    if (d < best) {
      best = d;
      iat = i;
    }
  }
  if (iat == 0) return;
  best = 1e10;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (i == iat) continue;
    const Vec3 p = atom_pos(m, i);
    if (vecang(atom_pos(m, iat), x, p) <= 120.0) continue;
    const double d = dist(x, p);
    if (d < best) {
      best = d;
      jat = i;
    }
  }
}

void newton(props::Eval& ev, Vec3& x, double& f, double& gnorm, Mat3& h, int& ierr, int iprop, int iprint,
            std::vector<std::string>* shown) {
  const density::Model& m = ev.model;
  auto say = [&](const std::string& text) {
    if (!shown)
      show(m, text);
    else if (m.cpgeom.lmolg)
      shown->push_back(text);
  };
  Vec3 g{};
  evaluate(ev, x, iprop, f, g, h);
  gnorm = norm(g);
  const char* row = "(2x,i4,3x,3f8.4,8x,1pe9.3,8x,0p,f8.5)";
  if (iprint != 0) {
    say(" ");
    say(vq::ff::format("('   Step       x       y       z',10x,'|Grad(f)|',4x,             ' Max. step-size')"));
    say(" ");
    say(vq::ff::format(row, 0, x, gnorm));
  }
  double& scale = ev.opt.scale;
  double gref = 0.0;
  for (int i = 1; i <= ev.opt.nstep; ++i) {
    Vec3 c1{h[0], h[1], h[2]}, c2{h[3], h[4], h[5]}, c3{h[6], h[7], h[8]};
    density::invert(c1, c2, c3);  // a singular Hessian is used as it is
    const Mat3 hinv{c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], c3[0], c3[1], c3[2]};
    for (int k = 0; k < 3; ++k) {
      double s = hinv[std::size_t(k)] * g[0] + hinv[std::size_t(k + 3)] * g[1] + hinv[std::size_t(k + 6)] * g[2];
      if (std::abs(s) > scale) s = std::copysign(scale, s);
      x[std::size_t(k)] -= s;
    }
    evaluate(ev, x, iprop, f, g, h);
    gnorm = norm(g);
    if (iprint != 0) say(vq::ff::format(row, i, x, gnorm, scale));
    if (gnorm <= ev.opt.cpcut) {
      ierr = 0;
      return;
    }
    if (i != 1 && std::abs(gnorm - gref) < 0.001) scale *= 0.5;
    if (i % 2 == 1) gref = gnorm;
  }
}

double search_reach(const props::RunOptions& opt, const Vec3& ev) {
  const double flattest = std::min({std::abs(ev[0]), std::abs(ev[1]), std::abs(ev[2])});
  return flattest * opt.scale > opt.cpcut ? opt.cpcut / flattest : opt.scale;
}

NewtonSearch newton_search(props::Eval& ev, const Vec3& x0, int iprop) {
  NewtonSearch s;
  s.x = x0;
  const double keep = ev.opt.scale;
  int ierr = 1;
  double gnorm = 0.0;
  newton(ev, s.x, s.f, gnorm, s.h, ierr, iprop, 1, &s.shown);
  ev.opt.scale = keep;
  s.converged = ierr == 0;
  s.flags = ev.model.flags;
  return s;
}

void cpsearch(props::Eval& ev, Vec3& x, const std::string& mode, int iprop, int ia, int ja) {
  const NewtonSearch s = newton_search(ev, x, iprop);
  x = s.x;
  take_search(ev, s, mode, iprop, ia, ja);
}

void take_search(props::Eval& ev, const NewtonSearch& s, const std::string& mode, int iprop, int ia, int ja) {
  density::Model& m = ev.model;
  density::CPgeom& cp = m.cpgeom;
  const int io = m.io;
  if (mode == "BOND")
    show(m, vq::ff::format("(' Searching between atoms ',a8,' and ',a8,'...')", label(m, ia), label(m, ja)));
  for (const std::string& line : s.shown) vq::vqtextio(line);
  if (!s.converged || no_critical_point(m, s.x, s.f, s.h)) return;
  const Vec3& x = s.x;
  const double f = s.f;
  for (int k = 1; k <= cp.ncp; ++k)
    if (dist(x, {cp.xcp(k), cp.ycp(k), cp.zcp(k)}) < 0.005) return;
  Mat3 h = s.h;
  const double lap = h[0] + h[4] + h[8];
  Vec3 e{};
  props::diagonalize(h, e);  // h: the eigenvectors from here on
  const int type = ncptyp(e);
  if (known(cp, ev.opt, x, e, type, iprop)) return;
  require_room(cp);
  show(m, " ");
  show(m, vq::ff::format("(' Check: ')"));
  m.flags = 0;
  const double fl = density::rhoxyz(m, x[0], x[1], x[2], iprop);
  if (fl <= 0.001 && !cp.lmolg) return;
  show(m, vq::ff::format("('   Property f = ',a9,' at CP using  local axis',                 ' system : ',f9.3)",
                         m.prplab(iprop), fl));
  m.flags = 1;
  const double fg = density::rhoxyz(m, x[0], x[1], x[2], iprop);
  show(m, vq::ff::format("('   Property f = ',a9,' at CP using global axis',                 ' system : ',f9.3)",
                         m.prplab(iprop), fg));
  int a = 0, b = 0;
  double d1 = 0.0, d2 = 0.0, dcp = 0.0;
  if (type == 2) {
    whichtwo(m, x, a, b);
    // A saddle of the density between no two atoms is no bond point; a
    // saddle of another property (the Laplacian's around one atom, say) is a
    // critical point all the same.
    const bool density = iprop >= 1 && iprop <= 4;
    if (density && (a == 0 || b == 0)) {
      vq::vqtextio(vq::ff::format("('   Ignoring unfathomable bond critical point ? - rho =',         f10.7,' eA-3')",
                                  fg));
      vq::vqtextio(" ");
      return;
    }
    if (cp.lmolg) {
      a = ia;
      b = ja;
    }
    if (a >= 1 && b >= 1) {
      d1 = dist(x, atom_pos(m, a));
      d2 = dist(x, atom_pos(m, b));
      dcp = std::min(d1, d2);
    } else {
      a = b = 0;
    }
  }
  // With no s.u. to give (sigma has none) the s.u. columns stay blank.
  std::optional<double> sf, sl;
  if (ev.opt.esd == 1) {
    sf = density::sigma(m, x[0], x[1], x[2], 26);
    sl = density::sigma(m, x[0], x[1], x[2], 27);
  }
  const int n = ++cp.ncp;
  cp.xcp(n) = x[0];
  cp.ycp(n) = x[1];
  cp.zcp(n) = x[2];
  cp.prcp(n) = fg;
  cp.d2prcp(n) = lap;
  cp.iprpcp(n) = iprop;
  cp.itypcp(n) = type;
  cp.dcp(n) = dcp;
  if (a >= 1 && b >= 1) {
    cp.iatcp(n) = a;
    cp.jatcp(n) = b;
  }
  for (int k = 1; k <= 3; ++k) {
    cp.evalcp(n, k) = e[std::size_t(k - 1)];
    for (int i = 1; i <= 3; ++i) cp.eveccp(n, i, k) = h[std::size_t((i - 1) + 3 * (k - 1))];
  }
  const double ell = type == 2 ? e[0] / e[1] - 1.0 : 0.0;
  if (!cp.lmolg) {
    if (type == 2) ++cp.nbcp;
    if (type == 3) ++cp.nrcp;
    if (type == 4) ++cp.nccp;
    vq::vqtextio(vq::ff::format("(3x,'Found new',a7,' critical point, # ',i5,' : ',                'nBCP = ',i4,'  nRCP "
                                "= ',i4,'  nCCP = ',i0)",
                                m.prplab(type + 54).substr(0, 7), n, cp.nbcp, cp.nrcp, cp.nccp));
  }
  if (mode == "RING") {
    if (!cp.lmolg)
      vq::write(io, "(/' Ring/Cage Critical Point search'/                               11x,' Hessian eigenvalues',4x,"
                    "'f',9x,'del2f')");
    vq::write(io, "(1x,'RING/CAGE',3f7.2,f8.4,5x,f6.1)", e, f, lap);
    for (int k = 1; k <= m.ringcp.nring; ++k) {
      const int r = m.ringcp.iring(k);
      std::string lab = vq::trimmed(m.labels.atlab(r));
      if (const auto blank = lab.find(' '); blank != std::string::npos) lab.resize(blank);
      vq::write(io, "(' Distance from ',a5,'-CP :   ',f8.3)", vq::padded(lab, 5), au(dist(atom_pos(m, r), x), -1, "dist"));
    }
    return;
  }
  int p = 3;
  const char* kind = "    ";
  if (iprop >= 1 && iprop <= 4) kind = "dens";
  if (iprop == 8) {
    kind = "dens";
    p = 5;
  }
  if (iprop == 35) {
    kind = "pote";
    p = 1;
  }
  const double fo = au(f, p, kind), lo = au(lap, p + 2, kind);
  const double e1 = au(e[0], p + 2, kind), e2 = au(e[1], p + 2, kind), e3 = au(e[2], p + 2, kind);
  const double r1 = au(d1, -1, "dist"), r2 = au(d2, -1, "dist");
  if (sf && sl)
    vq::write(io, "(1X, A8, '-', A8, 2( F10.3, '(', I3, ')' ), 3F7.4 /              48X, 4F7.2)", label(m, a),
              label(m, b), fo, su_digits(au(*sf, p, kind), 1000), lo, su_digits(au(*sl, p + 2, kind), 100),
              r1 + r2, r1, r2, e1, e2, e3, ell);
  else
    vq::write(io, "(1X, A8, '-', A8, 2( F10.3, 5X ), 3F7.4 /                        48X, 4F7.2)", label(m, a),
              label(m, b), fo, lo, r1 + r2, r1, r2, e1, e2, e3, ell);
}

// ------------------------------------------------------------ CPSEARCH --

namespace {

using Rule = vq::NumberRule;
// The numbers of the CPSEARCH forms that take them by position (lengths in
// Angstrom).  BOND RMIN: the window of interatomic distances.
constexpr Rule kRminNumbers[] = {{.position = 1, .name = "CPSEARCH BOND rmin (A)", .lo = 0, .hi = 1000},
                                 {.position = 2, .name = "CPSEARCH BOND rmax (A)", .lo = 0, .hi = 1000}};
// Both ends are in the window: RMIN 1.0 1.0 searches the pairs 1.0 A apart.
constexpr vq::NumberOrder kRminWindow[] = {
    {.lower = 1, .upper = 2, .lower_name = "CPSEARCH BOND rmin (A)", .upper_name = "CPSEARCH BOND rmax (A)"}};
// SHELL: the inner and outer radius, the shells, the polar and azimuthal
// steps (the step is the range over the count less one) and the gradient
// below which a Newton search starts.  The radii may come in either order:
// the shells from the outer to the inner radius are the same shells.
constexpr Rule kShellNumbers[] = {
    {.position = 1, .name = "CPSEARCH SHELL rmin (A)", .lo = 0, .hi = 100},
    {.position = 2, .name = "CPSEARCH SHELL rmax (A)", .lo = 0, .hi = 100},
    {.position = 3, .name = "CPSEARCH SHELL nrad", .lo = 1, .hi = 1000, .kind = Rule::count},
    {.position = 4, .name = "CPSEARCH SHELL polar steps", .lo = 2, .hi = 1000, .kind = Rule::count},
    {.position = 5, .name = "CPSEARCH SHELL azimuthal steps", .lo = 2, .hi = 1000, .kind = Rule::count},
    {.position = 6, .name = "CPSEARCH SHELL cutoff", .lo = 0}};
// BUBBLE: the two radii (in either order, the smaller is the inner one; not
// above 0: the bubble method's own; the listing shows them in F9.4), the
// signature and the number of points wanted (cut to integers; the bubble
// method takes 3 for a signature other than -3, -1, 1 and 3, and at most 20
// points).
constexpr Rule kBubbleNumbers[] = {{.position = 1, .name = "CPSEARCH BUBBLE rmin (A)", .lo = -1000, .hi = 1000},
                                   {.position = 2, .name = "CPSEARCH BUBBLE rmax (A)", .lo = -1000, .hi = 1000},
                                   {.position = 3, .name = "CPSEARCH BUBBLE signature", .lo = -99, .hi = 99},
                                   {.position = 4, .name = "CPSEARCH BUBBLE points", .lo = -99, .hi = 99}};
// The gradients a SHELL search evaluates, at most.
constexpr double kMaxShellPoints = 1e7;
// LINE: its two ends (Angstrom; the listing shows them in F9.4), the points
// along it (at least one: with none the line searches nothing) and the
// signature wanted (0: any; a Hessian's signature is -3, -1, 1 or 3, and
// with 2 no point would qualify).
constexpr double kSignatures[] = {-3, -1, 0, 1, 3};
constexpr Rule kLineNumbers[] = {{.position = 1, .name = "CPSEARCH LINE x1 (A)", .lo = -999, .hi = 999},
                                 {.position = 2, .name = "CPSEARCH LINE y1 (A)", .lo = -999, .hi = 999},
                                 {.position = 3, .name = "CPSEARCH LINE z1 (A)", .lo = -999, .hi = 999},
                                 {.position = 4, .name = "CPSEARCH LINE x2 (A)", .lo = -999, .hi = 999},
                                 {.position = 5, .name = "CPSEARCH LINE y2 (A)", .lo = -999, .hi = 999},
                                 {.position = 6, .name = "CPSEARCH LINE z2 (A)", .lo = -999, .hi = 999},
                                 {.position = 7, .name = "CPSEARCH LINE npts", .lo = 1, .hi = 100000, .kind = Rule::count},
                                 {.position = 8, .name = "CPSEARCH LINE signature", .lo = -3, .hi = 3, .kind = Rule::count,
                                  .choices = kSignatures}};

void bond_pair(props::Eval& ev, int iprop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  bond_headers(m, true);
  if (pl.nword < 4)
    props::stop_on_line(m, " Illegal BOND: the line gives " + std::to_string(std::max(pl.nword - 2, 0)) +
                               " atom label(s); CPSEARCH BOND takes two, or RMIN and a window of distances");
  const int a = density::findatom(m, pl.word[2]), b = density::findatom(m, pl.word[3]);
  if (a == 0) not_found(m, "BOND", pl.word[2]);
  if (b == 0) not_found(m, "BOND", pl.word[3]);
  // The stop names the label at fault and its line.
  const std::string& la = pl.word_orig[2];
  const std::string& lb = pl.word_orig[3];
  if (a == 0 && b == 0) props::stop_on_line(m, " Illegal BOND: " + la + " and " + lb + " name no atom of the model");
  if (a == 0 || b == 0) props::stop_on_line(m, " Illegal BOND: " + (a == 0 ? la : lb) + " names no atom of the model");
  if (a == b)
    props::stop_on_line(m, " Illegal BOND: " + la + " and " + lb +
                               " name one atom; a bond critical point lies between two");
  double frac = 0.5, scan = 0.0;
  int next = 0;
  for (int w = 5; w <= pl.nword; ++w) {
    const std::string& word = pl.word[std::size_t(w - 1)];
    if ((word == "FRAC" || word == "SCAN") && next < pl.nnum) {
      (word == "FRAC" ? frac : scan) = pl.num[std::size_t(next++)];
    }
  }
  const Vec3 pa = atom_pos(m, a), pb = atom_pos(m, b);
  const Vec3 x0{pa[0] + frac * (pb[0] - pa[0]), pa[1] + frac * (pb[1] - pa[1]), pa[2] + frac * (pb[2] - pa[2])};
  Vec3 x = x0;
  cpsearch(ev, x, "BOND", iprop, a, b);
  if (scan == 0.0) return;
  for (int k = 0; k < 6; ++k) {
    x = x0;
    x[std::size_t(k / 2)] += k % 2 == 0 ? scan : -scan;
    cpsearch(ev, x, "BOND", iprop, a, b);
  }
}

void bond_window(props::Eval& ev, int iprop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  const double rmin = pl.num[0], rmax = pl.num[1];
  const bool au_on = vq::common().au.au_eval != 0;
  const std::string line = vq::ff::format(
      "(' Searching internuclear distances between ',f6.3,             ' and ',f6.3,a)", au(rmin, -1, "dist"),
      au(rmax, -1, "dist"), au_on ? " a.u. ...." : " Angstroms");
  vq::vqtextio(" ");
  vq::vqtextio(line);
  vq::vqtextio(" ");
  if (m.cpgeom.lmolg) {
    vq::vqtextio(vq::ff::format(kBondHead1));
    vq::vqtextio(vq::ff::format(kBondHead2));
  }
  vq::write_line(m.io, "");
  vq::write_line(m.io, line);
  bond_headers(m, false);
  struct Pair {
    int i, j;
    Vec3 start;
  };
  std::vector<Pair> pairs;
  for (int i = 1; i <= m.atoms.natoms; ++i)
    for (int j = i + 1; j <= m.atoms.natoms; ++j) {
      if (m.atoms.jmask(i) == 0 || m.atoms.jmask(j) == 0) continue;
      if (m.atoms.iz(i) == 1 && m.atoms.iz(j) == 1) continue;
      const Vec3 pi = atom_pos(m, i), pj = atom_pos(m, j);
      const double d = dist(pi, pj);
      if (d < rmin || d > rmax) continue;
      const double k = m.atoms.iz(j) == 1 ? 0.75 : 0.5;
      pairs.push_back({i, j, {pi[0] + k * (pj[0] - pi[0]), pi[1] + k * (pj[1] - pi[1]), pi[2] + k * (pj[2] - pi[2])}});
    }
  SearchPool searches(ev, iprop, pairs.size(), [&](std::size_t k) { return pairs[k].start; });
  for (std::size_t k = 0; k < pairs.size(); ++k)
    take_search(ev, searches.get(k), "BOND", iprop, pairs[k].i, pairs[k].j);
}

void ring(props::Eval& ev, int iprop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  announce(m, true, {"(' Ring/Cage Critical Point search')", "(11x,' Hessian eigenvalues',4x,'f',9x,'del2f')"});
  density::RingCP& rc = m.ringcp;
  rc.nring = 0;
  const int capacity = rc.iring.allocated() ? rc.iring.size(1) : 0;
  Vec3 sum{};
  for (int w = 3; w <= pl.nword; ++w) {
    const std::string& word = pl.word[std::size_t(w - 1)];
    const int a = density::findatom(m, word);
    if (a == 0) {
      not_found(m, "RING", word);
      props::warn_on_line(m, "CPSEARCH RING: " + pl.word_orig[std::size_t(w - 1)] +
                                 " names no atom of the model; it is passed over");
      continue;
    }
    // An atom named twice pulls the start point towards its nucleus (three
    // times one atom: the search starts, and ends, at the nucleus).
    for (int k = 1; k <= rc.nring; ++k)
      if (rc.iring(k) == a)
        props::stop_on_line(m, " CPSEARCH RING: the atom " + vq::trimmed(m.labels.atlab(a)) +
                                   " is named twice; the ring's atoms are each named once");
    if (rc.nring >= capacity)
      vq::vqexit(vq::ff::format("(' CPSEARCH RING: more than ',i0,' ring atoms (the ring list holds one per atom)')",
                                capacity));
    rc.iring(++rc.nring) = a;
    for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += atom_pos(m, a)[std::size_t(k)];
  }
  if (rc.nring == 0) return;
  // The centre of one atom is its nucleus and that of two their midpoint:
  // a ring has three atoms at least.
  if (rc.nring < 3)
    vq::vqexit(vq::ff::format("(' CPSEARCH RING: the line \"',a,'\" names ',i0,a)", vq::trimmed(pl.line), rc.nring,
                              " atom(s) of the model; the search starts at the centre of a ring of 3 atoms or more"));
  Vec3 x{sum[0] / rc.nring, sum[1] / rc.nring, sum[2] / rc.nring};
  cpsearch(ev, x, "RING", iprop, 0, 0);
}

// START: the critical points of a list file as start points.
struct StartRecord {
  int type = 0, prop = 0, a = 0, b = 0;
  std::string alab, blab;
  Vec3 x{};
};

// The critical-point lines of a list file, up to the blank line that ends
// them (the eigenvector lines follow it).  A file that cannot be opened, holds
// no critical point, or has a line that does not read as one (a type label
// that is no type, a position that is not three numbers, an atom label that
// names no atom of the model) stops the run, naming the file and the line.
std::vector<StartRecord> read_start_list(const density::Model& m, const std::string& name) {
  int unit = 15;
  std::string path = name;
  if (const int rc = vq::ofile(unit, m.labels.cid, m.labels.mid, "", "cps", 0, path, "old"); rc != 0)
    props::stop_on_line(m, " * * * CPSEARCH START: cannot open the critical-point list " + vq::trimmed(path) +
                               " (error " + std::to_string(rc) + ")");
  const std::string file = vq::trimmed(path);
  std::vector<StartRecord> recs;
  int n = 0;
  auto fault = [&](const std::string& what) {
    vq::cfile(unit);
    props::stop_on_line(m, " * * * CPSEARCH START: " + file + ", line " + std::to_string(n) + ": " + what);
  };
  while (const auto line = vq::units().read_line(unit)) {
    ++n;
    if (vq::trimmed(*line).empty()) break;
    // Labels of eight characters (the hyphen in column 27), or of five in
    // the files of earlier versions (hyphen in column 24).
    const std::size_t w = line->size() > 26 && (*line)[26] == '-' ? 8 : 5;
    if (line->size() <= 30 + 2 * w) fault("the line is too short for a critical point");
    StartRecord r;
    const std::string type = vq::padded(line->substr(8, 9), 9), prop = vq::padded(line->substr(21 + 2 * w, 9), 9);
    for (int k = 1; k <= 4; ++k)
      if (type == m.prplab(54 + k)) r.type = k;
    if (r.type == 0)
      fault("'" + vq::excerpt(type) + "' in columns 9 to 17 is no critical-point type ((3,-3), (3,-1), (3,+1), (3,+3))");
    for (int k = 1; k <= 27; ++k)
      if (prop == m.prplab(k)) r.prop = k;
    r.alab = line->substr(18, w);
    r.blab = line->substr(19 + w, w);
    for (const auto& [lab, atom] : {std::pair{&r.alab, &r.a}, std::pair{&r.blab, &r.b}}) {
      const std::string label = vq::excerpt(*lab);
      if (label.empty()) continue;
      *atom = density::findat(m, label, int(w));
      if (*atom == 0) fault("the atom label " + label + " names no atom of the model");
    }
    ParsedLine xyz;
    xyz.line = line->substr(30 + 2 * w);
    vq::freefm(xyz);
    if (xyz.nnum < 3 || xyz.nword > 0)
      fault("the position after column " + std::to_string(30 + 2 * w) + " is not three numbers: \"" +
            vq::excerpt(xyz.line) + "\"");
    r.x = {xyz.num[0], xyz.num[1], xyz.num[2]};
    recs.push_back(r);
  }
  vq::cfile(unit);
  if (recs.empty())
    props::stop_on_line(m, " * * * CPSEARCH START: the critical-point list " + file + " holds no critical point");
  return recs;
}

void start(props::Eval& ev, int iprop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  const std::string name = pl.word_orig[2].substr(0, 80);
  const std::vector<StartRecord> recs = read_start_list(m, name);
  vq::write(m.io, "(/'  The following', a, ' CPs were read in from ', a20/)", props::wide_field(int(recs.size()), 3),
            vq::padded(name, 20));
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const StartRecord& r = recs[k];
    vq::write(m.io, "(3x,a,2x,a9,1x,a8,'-',a8,2x,a9,3f11.6)", props::wide_field(int(k + 1), 3),
              m.prplab(54 + r.type), label(m, r.a, 8), label(m, r.b, 8),
              r.prop > 0 ? m.prplab(r.prop) : std::string(9, ' '), r.x);
  }
  bond_headers(m, true);
  for (const StartRecord& r : recs) {
    Vec3 x = r.x;
    cpsearch(ev, x, "START", iprop, r.a, r.b);
  }
}

void bubble(props::Eval& ev, TopoState& st, int iprop, int atom) {
  density::Model& m = ev.model;
  ParsedLine& pl = vq::common().ff;
  const std::string middle = " Searching in a shell around  " + label(m, atom) + "  The bubble method will be used.";
  vq::write(m.io, "(/,A)", " ***********************************");
  vq::write(m.io, "(A)", middle);
  vq::write(m.io, "(A,/)", " ***********************************");
  vq::vqtextio(" ");
  vq::vqtextio(middle);
  if (!st.bubble_open) {
    int unit = kBubbleUnit;
    std::string name = vq::vq_default_name(m.labels.cid, m.labels.mid, "bubble", "spf", 0);
    if (const int rc = vq::ofile(unit, "", "", "", "", 0, name, "UNKNOWN,REPLACE"); rc != 0)
      vq::vqexit(vq::ff::format("(' * * * open error on PLATON file (', A, '):', I6)", name, rc));
    for (int i = 1; i <= m.atoms.natoms; ++i)
      vq::write(unit, "(A8,3F12.6)", vq::padded(m.labels.atlab(i), 8), atom_pos(m, i));
    st.bubble_open = true;
    st.bubble_points = 0;
  }
  const Vec3 p = atom_pos(m, atom);
  double r1 = pl.num[0], r2 = pl.num[1];
  int sig = int(pl.num[2]), wanted = int(pl.num[3]);
  cp_bubble(ev, p, r1, r2, sig, wanted, iprop, st.bubble_points);
  pl.num[0] = r1;
  pl.num[1] = r2;
  vq::write(m.io, "(/,2A,//)", "  File \"" + vq::vq_default_name(m.labels.cid, m.labels.mid, "bubble", "spf", 0) + "\"",
            " is created for rendering in PLATON");
}

}  // namespace

void do_cpsearch(props::Eval& ev, TopoState& st, int iprop, const std::string& mode) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  const int io = m.io;
  if (!st.banner) {
    st.banner = true;
    vq::write(io,
              "(//1x,79('*'),/,                                             1x,24('*'),31x,24('*'),/,"
              "                                         1x,24('*'),5x,'CRITICAL POINT SEARCH',5x,24('*'),/,"
              "               1x,24('*'),31x,24('*'),/,                                         1x,79('*'),/)");
    vq::write(io, vq::common().au.au_eval != 0 ? "(' Quantities are in a.u.' )" : "(' Quantities are in e/Ang^x' )");
    vq::write(io, ev.opt.numdx != 0 ? "(' Using NUMERICAL derivatives')" : "(' Using ANALYTICAL derivatives')");
  }
  if (iprop >= 36 && iprop <= 40) {
    const char* text = " Error: CP search is not available for this property";
    vq::write(io, "(/a)", text);
    vq::vqexit(text);
  }
  auto find = [&](const char* what) {
    const int a = density::findatom(m, pl.word[2]);
    if (a == 0) {
      not_found(m, what, pl.word[2]);
      props::warn_on_line(m, std::string("CPSEARCH ") + what + ": " + pl.word_orig[2] +
                                 " names no atom of the model; no search is made");
    }
    return a;
  };
  if (mode == "BOND" && pl.word[2] == "RMIN") {
    props::check_numbers(m, kRminNumbers);
    props::check_order(m, kRminWindow);
  }
  if (mode == "SHELL") {
    props::check_numbers(m, kShellNumbers);
    const double directions = std::round(pl.num[2]) * std::round(pl.num[3]) * std::round(pl.num[4]);
    if (directions > kMaxShellPoints)
      props::stop_on_line(m, " CPSEARCH SHELL: " + props::number_text(directions) + " points (shells x polar x "
                             "azimuthal steps); at most " + props::number_text(kMaxShellPoints));
  }
  if (mode == "BUBBLE") props::check_numbers(m, kBubbleNumbers);
  if (mode == "LINE") {
    props::check_numbers(m, kLineNumbers);
    // Ends that coincide give no line to search along.
    if (dist({pl.num[0], pl.num[1], pl.num[2]}, {pl.num[3], pl.num[4], pl.num[5]}) <= 1e-4)
      props::stop_on_line(m, " CPSEARCH LINE: its two ends coincide; the line runs between two points apart");
  }
  if (mode == "POINT") props::check_numbers(m, props::kPointNumbers);
  if (mode == "BOND") {
    if (pl.word[2] == "RMIN")
      bond_window(ev, iprop);
    else
      bond_pair(ev, iprop);
  } else if (mode == "RING") {
    ring(ev, iprop);
  } else if (mode == "SHELL") {
    if (const int a = find("SHELL"); a != 0) {
      vq::vqtextio(" ");
      vq::vqtextio(vq::ff::format("(' Searching in a shell around ',a8,' ...')", label(m, a)));
      cpshell(ev, a, int(std::lround(pl.num[3])), int(std::lround(pl.num[4])), int(std::lround(pl.num[2])), pl.num[0],
              pl.num[1], pl.num[5], iprop);
    }
  } else if (mode == "BUBBLE") {
    if (const int a = find("BUBBLE"); a != 0) bubble(ev, st, iprop, a);
  } else if (mode == "POINT") {
    announce(m, true, {"(' Critical Point search starting from a given point')"});
    bond_headers(m, true);
    Vec3 x{pl.num[0], pl.num[1], pl.num[2]};
    cpsearch(ev, x, "POINT", iprop, 0, 0);
  } else if (mode == "START") {
    start(ev, iprop);
  } else if (mode == "LINE") {
    do_cpsline(ev, iprop, int(std::lround(pl.num[6])), int(std::lround(pl.num[7])), {pl.num[0], pl.num[1], pl.num[2]},
               {pl.num[3], pl.num[4], pl.num[5]});
  }
}

void do_cpsline(props::Eval& ev, int iprop, int n, int s, const Vec3& p1, const Vec3& p2) {
  density::Model& m = ev.model;
  if (n < 1 || dist(p1, p2) <= 1e-4) return;
  vq::write(m.io,
            "(/' Critical Point vector search at ',i0,                  ' points along the line defined by :'/' "
            "Vec1:',                    3f9.4,'  -> Vec2: ',3f9.4)",
            n, p1, p2);
  for (int i = 1; i <= n; ++i) {
    const double t = double(float(i) / float(n + 1));
    Vec3 p{};
    for (int k = 0; k < 3; ++k) p[std::size_t(k)] = t * p1[std::size_t(k)] + (1 - t) * p2[std::size_t(k)];
    double f = 0.0;
    Vec3 g{}, e{};
    Mat3 h{};
    evaluate(ev, p, iprop, f, g, h);
    props::diagonalize(h, e);
    int sigma = 0;
    for (double v : e) sigma += v >= 0.0 ? 1 : -1;
    if (s != 0 && sigma != s) continue;
    vq::write(m.io, "(/' Vector search point : ',3f9.4)", p);
    vq::vqtextio(" ");
    vq::vqtextio(vq::ff::format("(' Search point # ',i0,'  coordinates : ',3f9.4)", i, p));
    vq::vqtextio(vq::ff::format("(' Eigenvalues of the Hessian  : ',3f14.1)", e));
    vq::vqtextio(vq::ff::format("(' Signature : ',i0,5x,'Requested signature : ', i0)", sigma, s));
    cpsearch(ev, p, "POINT", iprop, 0, 0);
  }
}

void cpshell(props::Eval& ev, int iat, int nt, int np, int nr, double r1, double r2, double gmax, int iprop) {
  density::Model& m = ev.model;
  density::CPgeom& cp = m.cpgeom;
  const int io = m.io;
  if (nt < 2 || np < 2)
    vq::vqexit(vq::ff::format("(' CPSEARCH SHELL: ',i0,' polar and ',i0,' azimuthal steps; at least 2 of each')", nt,
                              np));
  const double dr = nr > 1 ? (r2 - r1) / double(float(nr - 1)) : 1.0;
  const double dth = kPi / double(float(nt - 1)), dph = 2 * kPi / double(float(np - 1));
  const char* head = "('     r/A    theta/deg.  phi/deg.',7x,                    'Lowest |Grad(f)| so far')";
  vq::vqtextio(vq::ff::format(head));
  double best = 1e6;
  const Vec3 a = atom_pos(m, iat);
  const int first = cp.ncp + 1;
  for (int i = 0; i < nr; ++i) {
    const double r = r1 + i * dr;
    for (int j = 0; j < nt; ++j) {
      const double th = j * dth;
      const int count = th < 0.001 || th > 3.140000104904175 ? 1 : np;
      for (int k = 0; k < count; ++k) {
        const double ph = k * dph;
        Vec3 p{a[0] + r * std::sin(th) * std::cos(ph), a[1] + r * std::sin(th) * std::sin(ph), a[2] + r * std::cos(th)};
        Vec3 g{};
        for (int c = 1; c <= 3; ++c) g[std::size_t(c - 1)] = props::gradrho(ev, p[0], p[1], p[2], c, iprop);
        const double G = norm(g);
        if (G < best) {
          vq::vqtextio(vq::ff::format("(3f10.3,9x,f12.3,2x,f8.4)", r, th * 180 / kPi, ph * 180 / kPi, G));
          best = G;
        }
        if (!(G < gmax)) continue;
        vq::vqtextio("Starting Newton-Raphson search ...");
        double f = 0.0;
        Mat3 h{};
        if (converged_newton(ev, p, f, h, iprop)) {
          bool known = false;
          for (int q = 1; q <= cp.ncp; ++q)
            known = known || dist(p, {cp.xcp(q), cp.ycp(q), cp.zcp(q)}) < 0.009999999776482582;
          if (known || no_critical_point(m, p, f, h)) continue;
          require_room(cp);
          const double d = dist(p, a);
          const double lap = h[0] + h[4] + h[8];
          Vec3 e{};
          props::diagonalize(h, e);
          const char* th2 = "('   Atom    x      y      z         Eigenvalues',         '            f      Del2f     d')";
          vq::vqtextio(" ");
          vq::vqtextio(vq::ff::format(th2));
          const int n = ++cp.ncp;
          if (n == 1) {
            vq::write_line(io, "");
            vq::write(io, th2);
          }
          const std::string row =
              vq::ff::format("(1x,a6,3f7.3,3f8.1,2x,f8.3,1x,f8.1,1x,f6.3)", label(m, iat, 6), p, e, f, lap, d);
          vq::vqtextio(row);
          vq::write_line(io, row);
          cp.iprpcp(n) = iprop;
          cp.iatcp(n) = iat;
          cp.jatcp(n) = 0;
          cp.dcp(n) = d;
          cp.xcp(n) = p[0];
          cp.ycp(n) = p[1];
          cp.zcp(n) = p[2];
          // The value, Laplacian and eigenvectors the listing and the files
          // give, as every other search stores them.
          cp.prcp(n) = f;
          cp.d2prcp(n) = lap;
          for (int q = 1; q <= 3; ++q) {
            cp.evalcp(n, q) = e[std::size_t(q - 1)];
            for (int i = 1; i <= 3; ++i) cp.eveccp(n, i, q) = h[std::size_t((i - 1) + 3 * (q - 1))];
          }
          cp.itypcp(n) = ncptyp(e);
        }
        vq::vqtextio(vq::ff::format(head));
        best = 1e6;
      }
    }
  }
  if (cp.ncp < first) return;
  // Geometry of the new points: angles to the nearest neighbour of the atom
  // and between the points.
  auto both = [&](const std::string& s) {
    vq::vqtextio(s);
    vq::write_line(io, s);
  };
  both(" ");
  both(vq::ff::format("(' Analysis of CP geometry (degrees, Angstroms): ')"));
  both(" ");
  int nb = 0;
  double nd = 10.0;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (i == iat) continue;
    const double d = dist(a, atom_pos(m, i));
    if (d < nd) {
      nd = d;
      nb = i;
    }
  }
  auto unit_dir = [&](int c) {
    const Vec3 p{cp.xcp(c), cp.ycp(c), cp.zcp(c)};
    const double d = cp.dcp(c);
    return Vec3{(p[0] - a[0]) / d, (p[1] - a[1]) / d, (p[2] - a[2]) / d};
  };
  auto angle = [](const Vec3& u, const Vec3& v) {
    return 180.0 / kPi * std::acos(std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0, 1.0));
  };
  for (int c = first; c <= cp.ncp; ++c) {
    const Vec3 pc{cp.xcp(c), cp.ycp(c), cp.zcp(c)};
    Vec3 toward{};
    double ang = 0.0, dn = 0.0;
    if (nb != 0) {
      const Vec3 pn = atom_pos(m, nb);
      const double l = dist(a, pn);
      toward = {(pn[0] - a[0]) / l, (pn[1] - a[1]) / l, (pn[2] - a[2]) / l};
      ang = angle(unit_dir(c), toward);
      dn = dist(pn, pc);
    }
    both(vq::ff::format("(' Angle between ',a4,'-',a4,' and ',a4,'-CP',i2,': ',       f7.2,'  distance ',a4,'-CP',i2,"
                        "': ',f7.3)",
                        label(m, iat, 4), label(m, nb, 4), label(m, iat, 4), c, ang, label(m, nb, 4), c, dn));
  }
  both(" ");
  for (int c1 = first; c1 <= cp.ncp; ++c1)
    for (int c2 = c1 + 1; c2 <= cp.ncp; ++c2)
      both(vq::ff::format("(' Angle between ',a4,'-CP',i2,' and ',a4,'-CP',i2,': ',     f7.2,'  distance CP',i2,'-CP',"
                          "i2,': ',f7.3)",
                          label(m, iat, 4), c1, label(m, iat, 4), c2, angle(unit_dir(c1), unit_dir(c2)), c1, c2,
                          dist({cp.xcp(c1), cp.ycp(c1), cp.zcp(c1)}, {cp.xcp(c2), cp.ycp(c2), cp.zcp(c2)})));
}

}  // namespace vq::topo
