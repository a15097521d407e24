// Atom-centred 3D quadrature, partition weights, radii and map scales, and
// the QUADINT instruction.
#include "properties/integration/quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "density/rho.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/integration/lebedev.hpp"
#include "properties/integration/radial.hpp"

namespace vq::integ {

namespace {

// Turns the parameters that dcodequad stores in m.quadpar into a sum over atoms: quad3dint builds
// one reference radial rule and one angular grid, maps the rule to each atom's own radii and adds
// up integrand times partition weight. State passes through the model, so the QUADINT settings
// must be in place before an integration, and beckeweight needs the distance table that quad3dint
// holds while it runs. Atom positions are in Angstrom but grid points in bohr, so stockweight and
// beckeweight convert each point with kBohr before measuring distances. Threads fill separate
// shell sums, which are then combined in grid order.
constexpr double kBohr = 0.529177249;
constexpr double kFourPi = 12.566370614359172;

// Bragg-Slater radii in Angstrom for z = 1..52 (0: none; hydrogen's entry is
// used whole, the others halved).
constexpr double kBraggSlater[52] = {
    0.25, 0.00, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50, 0.50,  // H - Ne
    1.80, 1.50, 1.25, 1.10, 1.00, 1.00, 1.00, 1.00,              // Na - Ar
    2.20, 1.80, 1.60, 1.40, 1.35, 1.40, 1.40, 1.40, 1.35, 1.35,  // K - Ni
    1.35, 1.35, 1.30, 1.25, 1.15, 1.15, 1.15, 1.15,              // Cu - Kr
    2.35, 2.00, 1.80, 1.55, 1.45, 1.45, 1.35, 1.30, 1.35, 1.40,  // Rb - Pd
    1.60, 1.55, 1.55, 1.45, 1.45, 1.40};                         // Ag - Te

// Treutler-Ahlrichs M4 scales for z = 1..36.
constexpr double kXiM4[36] = {
    0.8, 0.9, 1.8, 1.4, 1.3, 1.1, 0.9, 0.9, 0.9, 0.9,  // H - Ne
    1.4, 1.3, 1.3, 1.2, 1.1, 1.0, 1.0, 1.0,            // Na - Ar
    1.5, 1.4, 1.3, 1.2, 1.2, 1.2, 1.2, 1.2, 1.2, 1.1,  // K - Ni
    1.1, 1.1, 1.1, 1.0, 0.9, 0.9, 0.9, 0.9};           // Cu - Kr

constexpr const char* kPartitionName[3] = {"none", "Becke", "Stockholder"};
constexpr const char* kRuleName[3] = {"Gauss-Legendre-Becke", "Gauss-Chebyshev-Treutler-Ahlrichs",
                                      "Euler-Maclaurin-Mura-Knowles"};

int verbose() { return vq::common().verbose; }

std::string radial_points_text(double n) {
  return " Quad3DInt:: " + props::number_text(n) + " radial points; at most " + std::to_string(kMaxRadialPoints) +
         " (QUADINT Nrad)";
}

// The radial points of QUADINT beyond the work arrays stop the program.
void check_radial_points(int n) {
  if (n > kMaxRadialPoints) vq::vqexit(radial_points_text(n));
}

// The interatomic distances of the Becke weight for the time of one
// quadrature, released however the quadrature ends.
class DistanceTable {
public:
  // A table still allocated is dropped first, since its size may belong to another number of
  // atoms. All n x n pairs are filled, with 0 on the diagonal, so a reader may index a pair either
  // way round. The values are kept in single precision.
  explicit DistanceTable(density::Model& m) : m_(m) {
    const int n = m.atoms.natoms;
    if (m.atomdist.rab.allocated()) m.atomdist.deallocateatomdist();
    m.atomdist.allocateatomdist(n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const double dx = m.atoms.xa(i) - m.atoms.xa(j), dy = m.atoms.ya(i) - m.atoms.ya(j),
                     dz = m.atoms.za(i) - m.atoms.za(j);
        m.atomdist.rab(i, j) = float(std::sqrt(dx * dx + dy * dy + dz * dz));
      }
  }
  // The test allows for a table that has been released before the quadrature ends.
  ~DistanceTable() {
    if (m_.atomdist.rab.allocated()) m_.atomdist.deallocateatomdist();
  }
  // A copy would release the same table a second time, so copying is ruled out.
  DistanceTable(const DistanceTable&) = delete;
  DistanceTable& operator=(const DistanceTable&) = delete;

private:
  // Held by reference, so the model must outlive this object.
  density::Model& m_;
};

}  // namespace

// ------------------------------------------------------------------ radii --

double sbradius(int z) {
  // The table is in Angstrom and the result in bohr: carbon gives 0.5 * 0.70 / 0.529177 = 0.661,
  // hydrogen 0.25 / 0.529177 = 0.472. The test for z >= 53 has to precede the lookup, because the
  // table ends at z = 52.
  if (z == 1) return kBraggSlater[0] / kBohr;
  if (z >= 53) return 0.70 / kBohr;
  // Helium has a table entry, but it is 0.00, and a zero scale would put every radius of the Becke
  // map at the nucleus.
  if (z <= 0 || z == 2)
    vq::vqexit(vq::ff::format("(a,i2)", "Bragg-Slater radius is not available for element N. ", z));
  return 0.5 * kBraggSlater[z - 1] / kBohr;
}

double zetam4(int z) {
  if (z < 1 || z > 36) vq::vqexit(vq::ff::format("(' ZetaM4 :: element number ',i4,' is not supported...')", z));
  return kXiM4[z - 1];
}

double getalpha(int z) {
  if (z < 1 || z > 30) vq::vqexit(vq::ff::format("(' GetAlpha:: element number ',i4,' is not supported...')", z));
  switch (z) {
    case 3: case 4: case 11: case 12: case 19: case 20:
      return 7.0;
    default:
      return 5.0;
  }
}

// ------------------------------------------------------ partition weights --

void promol(density::Model& m, int iat, double x, double y, double z, double& rho_iat, double& rho_sum) {
  m.rhopi[1] = 0;
  rho_iat = rho_sum = 0.0;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    // Masked-out atoms add nothing. If iat itself is masked out, rho_iat keeps its 0 while rho_sum
    // still holds the other atoms.
    if (m.atoms.jmask(a) == 0) continue;
    const double dx = x - m.atoms.xa(a), dy = y - m.atoms.ya(a), dz = z - m.atoms.za(a);
    const double rho =
        density::rhowfn(m, 1, 1, a, 1.0, dx, dy, dz) + density::rhowfn(m, 2, 2, a, 1.0, dx, dy, dz);
    if (a == iat) rho_iat = rho;
    rho_sum += rho;
  }
}

namespace {

// rhowfn's 4 pi (single precision) and r^k as it forms them.
constexpr double kFourPiShell = 12.566370964050293;

double ipow(double r, int k) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= r;
  return p;
}

}  // namespace

// Does the work that depends only on the scattering table, not on the point, so that free_atom is
// left with exponentials and a short sum. Entry 0 of tables_ stays empty to keep the 1-based table
// numbers. Without an allocated databank no table is gathered, and free_atom then hands each atom
// to rhowfn.
Promolecule::Promolecule(const density::Model& m) {
  const int ntab = m.orbitals.nbas.allocated() ? m.orbitals.nbas.size(1) : 0;
  tables_.resize(std::size_t(ntab) + 1);
  for (int t = 1; t <= ntab; ++t) {
    Table& tb = tables_[std::size_t(t)];
    const int nb = m.orbitals.nbas(t);
    // The table stays empty, so its orbital count differs from nbas(t) and free_atom falls back to
    // rhowfn. This also keeps the fixed phi array of NBMAX entries from being overrun.
    if (nb > density::NBMAX) continue;  // rhowfn reports it at the first point
    for (int i = 1; i <= nb; ++i) {
      const int n = m.orbitals.nqbas(t, i);
      const double z = 1.0 * m.orbitals.zbas(t, i);  // exponents unscaled, as rhowfn forms them
      // Normalisation of a Slater radial function, (2z)^(n + 1/2) / sqrt((2n)!), with factor[2n]
      // taking the place of the factorial.
      const double sqfac = std::sqrt(m.factor[std::size_t(2 * n)]);
      tb.orbitals.push_back({n, z, std::pow(2.0 * z, n) * std::sqrt(2.0 * z) / sqfac});
    }
    // Only the triangle j >= i is read, so each off-diagonal element counts twice: p_12 = 0.3
    // becomes the term (0, 1) with coefficient 0.6. This relies on a symmetric density matrix.
    for (int shell = 1; shell <= 2; ++shell)
      for (int i = 1; i <= nb; ++i)
        for (int j = i; j <= nb; ++j) {
          const double d = m.densitymatrix.pij(t, i, j, shell);
          if (d == 0.0) continue;
          (shell == 1 ? tb.core : tb.valence).push_back({i - 1, j - 1, (i == j ? 1.0 : 2.0) * d});
        }
  }
}

double Promolecule::free_atom(density::Model& m, int a, double dx, double dy, double dz) const {
  const int t = m.tables.isftb(a);
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  // At a nucleus (the radius raised to rmin, with its warning) and for a
  // table not gathered, rhowfn itself.
  const bool gathered = t >= 1 && t < int(tables_.size()) &&
                        int(tables_[std::size_t(t)].orbitals.size()) == m.orbitals.nbas(t);
  if (r <= m.rmin || !gathered)
    return density::rhowfn(m, 1, 1, a, 1.0, dx, dy, dz) + density::rhowfn(m, 2, 2, a, 1.0, dx, dy, dz);
  const Table& tb = tables_[std::size_t(t)];
  std::array<double, density::NBMAX> phi;
  // Each radial function is evaluated once per point and then shared by the core and valence sums.
  // An orbital with n = 1 gets the power r^0 = 1.
  for (std::size_t i = 0; i < tb.orbitals.size(); ++i) {
    const Orbital& o = tb.orbitals[i];
    phi[i] = o.norm * std::exp(-o.z * r) * ipow(r, o.n - 1);
  }
  auto shell = [&](const std::vector<Term>& terms) {
    double sum = 0.0;
    for (const Term& k : terms) sum += k.coef * (phi[std::size_t(k.i)] * phi[std::size_t(k.j)]);
    return sum / kFourPiShell;
  };
  const double core = shell(tb.core);
  return core + shell(tb.valence);
}

void Promolecule::density(density::Model& m, int iat, double x, double y, double z, double& rho_iat,
                          double& rho_sum) const {
  rho_iat = rho_sum = 0.0;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    if (m.atoms.jmask(a) == 0) continue;
    const double rho = free_atom(m, a, x - m.atoms.xa(a), y - m.atoms.ya(a), z - m.atoms.za(a));
    if (a == iat) rho_iat = rho;
    rho_sum += rho;
  }
}

double Promolecule::stockweight(density::Model& m, int iat, double x, double y, double z) const {
  double rho_iat = 0.0, rho_sum = 0.0;
  // The point arrives in bohr and density works in Angstrom. Numerator and denominator carry the
  // same density unit, so the ratio needs no conversion back.
  density(m, iat, x * kBohr, y * kBohr, z * kBohr, rho_iat, rho_sum);
  return std::abs(rho_sum) > 0.0 ? rho_iat / rho_sum : 0.0;
}

double stockweight(density::Model& m, int iat, double x, double y, double z) {
  double rho_iat = 0.0, rho_sum = 0.0;
  promol(m, iat, x * kBohr, y * kBohr, z * kBohr, rho_iat, rho_sum);
  return std::abs(rho_sum) > 0.0 ? rho_iat / rho_sum : 0.0;
}

// Three passes of f steepen the step between two cells while keeping -1, 0 and 1 fixed. For mu =
// 0.5 they give 0.6875, 0.8688 and 0.9753, so the returned value is about 0.012; mu = 0 gives
// exactly 0.5. The argument is overwritten, so callers pass a scratch variable.
double sbecke(double& mu) {
  for (int k = 0; k < 3; ++k) mu = (1.5 - 0.5 * mu * mu) * mu;
  return 0.5 * (1.0 - mu);
}

double beckeweight(const density::Model& m, int iat, double x, double y, double z) {
  const int n = m.atoms.natoms;
  const density::AtomDist& ad = m.atomdist;
  if (!ad.rab.allocated() || ad.rab.size(1) < n || ad.rab.size(2) < n)
    throw vq::Error("beckeweight: the interatomic distances (atomdist) are not set for the atoms of the model");
  // This also guards the lookup of cell[iat] at the end, whose entries run from 1 to n.
  if (iat < 1 || iat > n || m.atoms.jmask(iat) == 0) return 0.0;
  const double p[3] = {x * kBohr, y * kBohr, z * kBohr};
  std::vector<double> r(std::size_t(n) + 1, 0.0), cell(std::size_t(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double dx = p[0] - m.atoms.xa(i), dy = p[1] - m.atoms.ya(i), dz = p[2] - m.atoms.za(i);
    r[std::size_t(i)] = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // Raw access to the column-major table: element (c, j) lies at (c - 1) + ld * (j - 1), where ld
  // is the allocated first dimension and may be larger than n.
  const float* rab = ad.rab.data();
  const std::size_t ld = std::size_t(ad.rab.size(1));
  double sum = 0.0;
  for (int c = 1; c <= n; ++c) {
    if (m.atoms.jmask(c) == 0) continue;
    double pc = 1.0;
    // A product that has reached zero cannot recover, so the remaining atoms are skipped.
    for (int j = 1; j <= n && pc != 0.0; ++j) {
      if (j == c || m.atoms.jmask(j) == 0) continue;
      // Two atoms on one site (a mixed site) share the space around it
      // equally: mu = 0, where 0/0 would make every weight NaN.
      const double d = double(rab[std::size_t(c - 1) + ld * std::size_t(j - 1)]);
      // By the triangle inequality mu runs from -1 at nucleus c to 1 at nucleus j, apart from
      // rounding. The cell function is therefore near 1 close to c and near 0 close to j.
      double mu = d > 0.0 ? (r[std::size_t(c)] - r[std::size_t(j)]) / d : 0.0;
      pc *= sbecke(mu);
    }
    cell[std::size_t(c)] = pc;
    sum += pc;
  }
  // Dividing by the sum over all cells makes the weights of the masked-in atoms add up to 1 at
  // each point where some cell is non-zero.
  return sum != 0.0 ? cell[std::size_t(iat)] / sum : 0.0;
}

// -------------------------------------------------------------- quadrature --

QuadAtom quad3dint(density::Model& m, const Integrand& func, int nprop, std::vector<double>& result, int threads) {
  const int io = m.io;
  density::Quadpar& qp = m.quadpar;
  result.assign(std::size_t(std::max(nprop, 0)), 0.0);
  const std::size_t np = result.size();
  // Lives until the function returns, so the table is there for each beckeweight call. It is built
  // whatever the partition.
  DistanceTable table(m);
  const int partition = qp.partition;

  if (verbose() >= 4) {
    vq::write(io, "(/1x,a)", "---------------- 3D Quadrature Integration ----------------");
    vq::write(io, "(a,i4)", " Number of properties to evaluate = ", nprop);
    quadparout(m);
  }

  const int rule = qp.radial_rule;
  if (rule < 1 || rule > 3)
    vq::vqexit(vq::ff::format("(' Quad3DInt:: Unknown radial quadrature type... (',i0,"
                              "'; a QUADINT line with the rule iqt 1, 2 or 3 must come first)')",
                              rule));
  check_radial_points(qp.radial_points);
  // The rule is generated once on its reference interval; only the map to radii differs between
  // atoms.
  const RadialRule ref = rule == 1 ? gauleg(qp.radial_points) : rule == 2 ? gaucheb(qp.radial_points)
                                                                          : emmk(qp.radial_points);
  if (verbose() >= 4) {
    vq::write(io, "(' Generated radial grid for ',i4,' points (iqt=',i1,')')", qp.radial_points, rule);
    double s = 0.0;
    for (double w : ref.w) s += w;
    vq::write_list(io, "Sum of radial weights = ", s);
  }
  const AngularGrid ang = lebedev(qp.angular_points);
  if (verbose() >= 4) {
    vq::write_list(io, "Generated angular grid for ", qp.angular_points, " points");
    double s = 0.0;
    for (const SpherePoint& p : ang) s += p.w;
    vq::write_list(io, "Sum of angular weights = ", s);
  }

  // Every thread but this one works on a copy of the model, made once the
  // distance table is in place.
  const std::size_t nrad = ref.x.size();
  // Shells are the unit of work, so more threads than shells would be idle. Without atoms to
  // integrate one thread is kept and no copies are made.
  threads = m.integrateatoms.naint >= 1 ? std::max(1, std::min(threads, int(nrad))) : 1;
  std::vector<density::Model> copies;
  for (int t = 1; t < threads; ++t) copies.push_back(density::evaluation_copy(m));
  std::unique_ptr<Promolecule> promolecule;
  // Built once for all atoms and shared by the threads. Its methods are const and take the model
  // to use as an argument, so a fallback to rhowfn works on the thread's own model.
  if (partition == 2 && m.integrateatoms.naint >= 1) promolecule = std::make_unique<Promolecule>(m);
  std::unique_ptr<vq::WorkerPool> pool;
  if (threads > 1) pool = std::make_unique<vq::WorkerPool>(threads);

  QuadAtom atom;
  // One row of np sums per shell: with np = 2, shell 3 owns elements 6 and 7. A thread writes only
  // the rows of its own range, so no locking is needed.
  std::vector<double> shell_sums(nrad * np);
  for (int k = 1; k <= m.integrateatoms.naint; ++k) {
    const int a = m.integrateatoms.ninta(k);
    atom.atint = a;
    atom.center = {m.atoms.xa(a) / kBohr, m.atoms.ya(a) / kBohr, m.atoms.za(a) / kBohr};
    const int z = m.atoms.iz(a);
    // Looked up under every rule, so an element without a radius stops the program even when rule
    // 2 or 3 makes no use of rs.
    const double rs = sbradius(z);
    // For the listing only: undoes the halving in sbradius, so carbon shows 0.70 A again.
    const double rbs = rs * kBohr * (z == 1 ? 1.0 : 2.0);
    // Each scale is asked for only under its own rule, because zetam4 stops beyond z = 36 and
    // getalpha beyond z = 30, limits that need not hold for the other maps.
    const double xi = rule == 2 ? zetam4(z) : 0.0;
    const double alpha = rule == 3 ? getalpha(z) : 0.0;
    vq::vqtextio(vq::ff::format("(' quadrature integration of atom ',i4,' : ',a)", a, m.labels.atlab(a)));
    if (verbose() >= 4) {
      const std::string line =
          vq::ff::format("(' Atom ',i5,3x,'iZ=',i3,3x,'rBS=',f4.2,'A',3x,'zeta=',f3.1,3x,'alpha=',f3.1)", a, z, rbs,
                         xi, alpha);
      vq::vqtextio(line);
      vq::write_line(io, line);
    }
    const RadialGrid rad = rule == 1 ? becke_map(ref, rs) : rule == 2 ? m4_map(ref, xi) : mura_knowles_map(ref, alpha);

    // The sphere sums of the shells, each formed point by point in grid order.
    auto shells = [&](density::Model& w, std::size_t begin, std::size_t end) {
      std::vector<double> values(np);
      for (std::size_t ir = begin; ir < end; ++ir) {
        double* sphere = &shell_sums[ir * np];
        std::fill(sphere, sphere + np, 0.0);
        const double r = rad.r[ir];
        for (const SpherePoint& q : ang) {
          const double x = atom.center[0] + r * q.x, y = atom.center[1] + r * q.y, zz = atom.center[2] + r * q.z;
          // Cleared before each call, so a component that the integrand leaves untouched counts as
          // 0 and not as the value of the previous point.
          std::fill(values.begin(), values.end(), 0.0);
          func(w, atom, x, y, zz, values);
          double wp = 1.0;
          if (partition == 1) wp = beckeweight(w, a, x, y, zz);
          if (partition == 2) wp = promolecule->stockweight(w, a, x, y, zz);
          for (std::size_t c = 0; c < np; ++c) sphere[c] += values[c] * q.w * wp;
        }
      }
    };
    if (pool) {
      pool->run(nrad, [&](int worker, std::size_t begin, std::size_t end) {
        // Worker 0 uses the caller's model and worker t uses copy t - 1, so four threads need
        // three copies.
        shells(worker == 0 ? m : copies[std::size_t(worker - 1)], begin, end);
      });
    } else {
      shells(m, 0, nrad);
    }

    std::vector<double> atom_sum(np, 0.0);
    // Runs on the calling thread in shell order. Floating-point addition depends on order, so
    // adding within the threads would make the last digits vary with their number.
    for (std::size_t ir = 0; ir < nrad; ++ir) {
      const double r = rad.r[ir], wr = rad.w[ir];
      if (verbose() >= 4)
        vq::vqtextio(vq::ff::format("('  ir, r[Ang], weight = ',i5,1p,2e14.4)", int(ir + 1), r * kBohr, wr));
      // The mapped weights stand for dr alone, so the sphere area 4 pi r^2 enters here.
      for (std::size_t c = 0; c < np; ++c) atom_sum[c] += shell_sums[ir * np + c] * wr * kFourPi * r * r;
    }
    for (std::size_t c = 0; c < np; ++c) result[c] += atom_sum[c];
  }
  if (verbose() >= 4) vq::write(io, "(1x,a)", "-------------- end of Quadrature Integration --------------");
  return atom;
}

// ---------------------------------------------------------------- QUADINT --

void dcodequad(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::Quadpar& qp = m.quadpar;
  // The numbers by position, each checked before it becomes an integer.  A
  // line without numbers leaves no rule: the next integration stops.
  static constexpr vq::NumberRule kRule[] = {{.position = 1, .name = "QUADINT radial rule (iqt)", .lo = 1, .hi = 3,
                                              .kind = vq::NumberRule::count, .when = vq::NumberRule::if_given}};
  props::check_numbers(m, kRule);
  // Rule 0 marks the parameters as unset, and quad3dint refuses it.
  qp.radial_rule = pl.nnum >= 1 ? int(std::round(pl.num[0])) : 0;
  // The limit is tested on the rounded value while it is still a double, so a huge number cannot
  // overflow the int. An input of 200.4 passes as 200; 200.6 becomes 201 and stops, with the
  // number shown as it was typed.
  const double nrad = std::round(pl.num[1]);
  if (nrad > kMaxRadialPoints) props::stop_on_line(m, radial_points_text(pl.num[1]));
  qp.radial_points = nrad <= 0.0 ? 180 : int(nrad);
  // Angular points beyond the largest grid are cut to it (before rounding
  // to an int), with the note that any raise to a grid size gets.
  const double nang_given = std::round(pl.num[2]);
  const double asked = nang_given <= 0.0 ? 194.0 : nang_given;
  int nang = int(std::min(asked, double(lebedev_max_points)));
  // Reset on each line, so a partition chosen by an earlier QUADINT does not carry over. Words
  // without a star are ignored.
  qp.partition = 0;
  for (int w = 0; w < pl.nword; ++w) {
    if (pl.star[std::size_t(w)] == 0) continue;
    if (pl.word[std::size_t(w)] == "BECKE") qp.partition = 1;
    if (pl.word[std::size_t(w)] == "STOCK") qp.partition = 2;
  }
  // May change nang in place, so it has to run before the comparison with asked and before the
  // value is stored.
  lebedev_check(nang);
  // Catches both a cut to the largest grid and a raise to the next size, since asked still holds
  // the request before either. The i5 field takes at most 99999, which also keeps the conversion
  // to int in range.
  if (double(nang) != asked) {
    // A count too wide for its field is written in full.
    const std::string text =
        asked <= 99999.0
            ? vq::ff::format("(' Input value of NANG for Lebedev quadrature reset from ',        i5,' to ',i5)",
                             int(asked), nang)
            : vq::ff::format("(' Input value of NANG for Lebedev quadrature reset from ',a,' to ',i5)",
                             props::number_text(asked), nang);
    vq::vqtextio(text);
    vq::write_line(m.io, "");
    vq::write_line(m.io, text);
  }
  qp.angular_points = nang;
  vq::write_line(m.io, " ");
  quadparout(m);
}

void quadparout(const density::Model& m) {
  const density::Quadpar& qp = m.quadpar;
  // A rule or partition outside its table (a rule is checked only when a
  // quadrature runs) is shown by its number.
  auto number = [](int v) { return vq::ff::format("('(',i0,')')", v); };
  const std::string part =
      qp.partition >= 0 && qp.partition <= 2 ? std::string(kPartitionName[qp.partition]) : number(qp.partition);
  const std::string rule =
      qp.radial_rule >= 1 && qp.radial_rule <= 3 ? std::string(kRuleName[qp.radial_rule - 1]) : number(qp.radial_rule);
  vq::write(m.io,
            "(' Quadrature integration parameters : ',/,"
            "3x,'3D space partitioning    = ',a,/,"
            "3x,'radial  quadrature type  = ',a,/,"
            "3x,'number of radial points  = ',i6,/,"
            "3x,'angular quadrature type  = Lebedev-Laikov',/,"
            "3x,'number of angular points = ',i6)",
            vq::padded(part, 11), vq::padded(rule, 34), qp.radial_points, qp.angular_points);
}

}  // namespace vq::integ
