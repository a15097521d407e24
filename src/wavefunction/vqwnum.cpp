// vqwnum: the driver of the numerical structure-factor program.
#include "wavefunction/vqwnum.hpp"

#include <cmath>
#include <filesystem>
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "wavefunction/planewave.hpp"
#include "wavefunction/promolecule.hpp"
#include "wavefunction/quadrature.hpp"
#include "wavefunction/reflist.hpp"
#include "wavefunction/section.hpp"
#include "wavefunction/vqwana.hpp"
#include "wavefunction/wfn.hpp"
#include "wavefunction/writers.hpp"

namespace vq::wave {

namespace {

constexpr WavProgram num = WavProgram::num;

// Channels of the run.
constexpr int out_unit = 30, mas_unit = 10, wfn_unit = 12, shelx_unit = 40, phased_unit = 41, batch_unit = 35,
              start_unit = 95, dat_unit = 96;

// Result files replace older ones only when they are complete.
void open_result(int unit, const std::string& name) {
  if (units().open(unit, name, {Status::unknown, Form::formatted, 0, true}) != 0)
    vqexit(" Cannot create the file " + name);
}

// The sizing pass: the counts of the wavefunction, shown on the screen.
WfnCounts rdwfn(const std::string& file, bool lgto) {
  WfnCounts c;
  if (lgto) {
    if (units().open(wfn_unit, file, {Status::old, Form::formatted}) != 0)
      vqexit(" Cannot open WAVEFUNCTION file ! (" + file + ")");
    units().read_line(wfn_unit);
    const std::optional<std::string> header = units().read_line(wfn_unit);
    if (!header || !aimpac_counts(*header, num, c))
      throw Error(file + " line 2: the header record holds no counts after GAUSSIAN, ORBITALS and PRIMITIVES");
    units().close(wfn_unit);
  } else {
    c = molden_counts(file, wfn_unit);
  }
  vqtextio(summary_line_num(lgto ? WfnForm::gaussian : WfnForm::slater, c));
  return c;
}

// The INT3D settings as the quadrature takes them.  A radial rule, a count
// of radial points or a partition that the quadrature does not have stops
// the run (without radial points every structure factor would be 0); the
// angular points are rounded to a Lebedev grid, with a warning where that
// grid is not the next larger one.
QuadPar checked_grid(const WavSection& sec) {
  QuadPar quad{sec.iqt, sec.nr, sec.nom, sec.ipart3d, false};
  if (quad.iqt < 1 || quad.iqt > 3)
    vqexit(ff::format("(a,i0,a)", " Quad3DInt:: Unknown radial quadrature type: IQT = ", quad.iqt,
                      " (1 Gauss-Legendre, 2 Gauss-Chebyshev, 3 Euler-Maclaurin)"));
  if (quad.nr > max_radial_points)
    vqexit(ff::format("(a,i0,a,i0,a)", " NR = ", quad.nr, ": the radial rules hold at most ", max_radial_points,
                      " points"));
  if (quad.nr < 1) vqexit(ff::format("(a,i0,a)", " NR = ", quad.nr, ": a radial rule needs at least 1 point"));
  if (quad.ipart3d < 0 || quad.ipart3d > 2)
    vqexit(ff::format("(a,i0,a)", " IPART3D = ", quad.ipart3d,
                      ": the partition is 0 (none), 1 (Becke) or 2 (stockholder)"));
  const int largest = integ::lebedev_sizes.back();
  if (quad.nom < 1 || quad.nom > largest)
    vqtextio(ff::format("(a,i0,a,i0,a)", " WARNING: NANG = ", quad.nom, ": the Lebedev grid of ",
                        lebedev_check(quad.nom), " points is used"));
  quad.nom = lebedev_check(quad.nom);
  return quad;
}

// The partition of the quadrature by IPART3D.
class StockholderPartition : public Partition {
public:
  explicit StockholderPartition(PointEvaluator& ato) : ato_(ato) {}
  double weight(int a, const Vec3& p) override { return ato_.stockweight(a + 1, p); }

private:
  PointEvaluator& ato_;
};

std::unique_ptr<Partition> make_partition(int ipart3d, const std::vector<QuadCentre>& centres, PointEvaluator& ato) {
  if (ipart3d == 1) return std::make_unique<BeckePartition>(centres);
  if (ipart3d == 2) return std::make_unique<StockholderPartition>(ato);
  return std::make_unique<NoPartition>();
}

// The reflection list of the section's method.
std::vector<Hkl> reflection_list(const WavSection& sec, const RecipCell& rc) {
  std::vector<Hkl> hkl;
  if (sec.method == 0) {
    if (!(sec.stlmax > 0.0)) vqexit(" Maximum resolution is set too small !");
    hkl = uniquedata(rc, sec.stlmin, sec.stlmax, num).hkl;
    // An empty shell would replace the results of an earlier run by empty files.
    if (hkl.empty())
      vqexit(" No reflections to calculate !\n No reflection of this cell has sin(theta)/lambda from " +
             number_text(std::min(sec.stlmin, sec.stlmax)) + " to " + number_text(std::max(sec.stlmin, sec.stlmax)));
    vqtextio(ff::format("(a,f5.3,a,f5.3)", " Sin(theta)/lambda range is ", sec.stlmin, " -> ", sec.stlmax));
  } else if (sec.method == 2) {
    // The list file takes the master file's channel.
    units().close(mas_unit);
    hkl = read_list_file(sec, num, mas_unit);
    vqtextio((" Reflection indices read from file : " + sec.reflnfile.name).substr(0, 255));
    if (sec.maxref >= 1) {
      vqtextio(ff::format("(1x,a,i0)", "Maximum number of reflections to calculate = ", sec.maxref));
    } else {
      vqtextio(ff::format("(1x,'All structure factors in the list will be computed')"));
    }
  } else {
    hkl = index_box(sec, num);
    const std::array<int, 6> lim{sec.hmin, sec.hmax, sec.kmin, sec.kmax, sec.lmin, sec.lmax};
    vqtextio(ff::format("(1x,a,6i5)", "{h,k,l} limits required : ", lim));
  }
  return hkl;
}

// Every reflection to the table, the phased file and the SHELX file, then
// the CRYSTAL batches.
void printhkls(const WavSection& sec, const RecipCell& rc, const std::vector<Hkl>& hkl, const std::vector<double>& prop) {
  const std::size_t n = hkl.size();
  for (std::size_t j = 0; j < n; ++j) {
    const auto [h, k, l] = hkl[j];
    const double a = prop[j], b = prop[n + j];
    const double s = getsintl(rc, h, k, l);
    const double t = uiso_scale(sec.uiso, s, num);
    const double fs = amplitude(a, b) * t;
    // The table holds the F, A and B of the reflection files: smeared by
    // Uiso, F = |A + iB| on every row.
    write_line(dat_unit, table_record(num, long(j + 1), h, k, l, fs, t * a, t * b, s));
    write_line(phased_unit, phased_record(num, h, k, l, fs, phase(a, b)));
    if (!(h == 0 && k == 0 && l == 0)) write_line(shelx_unit, shelx_record(num, h, k, l, fs));
  }
  write_line(shelx_unit, shelx_record(num, 0, 0, 0, 0.0));
  if (sec.lcry) prcry(hkl, sec.nbatch, batch_unit);
}

}  // namespace

Mat3 inverse(const Mat3& m) {
  Mat3 inv{};
  double det = 0.0;
  smi3(m, inv, det);
  if (!(std::isfinite(det) && std::abs(det) > 0.0)) vqexit(" Determinant is zero !");
  return inv;
}

CellMatrices tranmat(const std::array<double, 6>& celp) {
  const double a = celp[0], b = celp[1], c = celp[2];
  const double ca = cosd(celp[3]), cb = cosd(celp[4]), cg = cosd(celp[5]), sg = sind(celp[5]);
  CellMatrices m;
  m.r[0] = {a, b * cg, c * cb};
  m.r[1] = {0.0, b * sg, c * (ca - cb * cg) / sg};
  m.r[2] = {0.0, 0.0, c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg) / sg};
  m.rinv = inverse(m.r);
  write(out_unit, "(/a//7x,a/)", " Transformation matrices :",
        " -------- FRA-->CAR --------        -------- CAR-->FRA --------");
  for (std::size_t i = 0; i < 3; ++i) write(out_unit, "(5x,3f10.4,5x,3f10.4)", m.r[i], m.rinv[i]);
  return m;
}

int vqwnum() {
  vqverbosity(common().verbose);
  vqstartup();
  vqtime(0);

  // The listing, then the result files (complete only at the end).
  if (units().open(out_unit, "vq_wnum.out", listing_file()) != 0)
    vqexit(" Cannot create the file vq_wnum.out");
  units().set_listing(out_unit);
  open_result(shelx_unit, "shelx.hkl");
  open_result(phased_unit, "vq_phased.hkl");
  open_result(dat_unit, "vq_wnum.dat");
  open_result(start_unit, "vq_set.inp");

  if (units().open(mas_unit, "vq.mas", {Status::old, Form::formatted}) != 0) vqexit(" Cannot open VQ.MAS !");
  const WavSection sec = rdinpfile(mas_unit, num);
  if (!sec.lvq && !sec.lshelx && !sec.lcry) vqexit(" Nothing to do !");

  const bool lgto = !sec.sto;
  const std::string wfnfile = checked_name(sec.wfnfile, "wavefunction file");
  rdwfn(wfnfile, lgto);

  const QuadPar quad = checked_grid(sec);
  check_cell_volume(sec.cell, num);
  const RecipCell rc = getcellmetrics(sec.cell);
  write_start_head(start_unit, sec.title, sec.cell);

  write(out_unit, "(/a,l2)", " Gaussian-type functions ? (T/F) = ", lgto);
  write(out_unit, "(/2a)", " WFN file = ", padded(sec.wfnfile.name, 255));
  write(out_unit, "(/a,4i6,l5)", " iqt, Nr, Nom, iPart3D, lPrt = ", quad.iqt, quad.nr, quad.nom, quad.ipart3d, quad.lprt);
  write(out_unit, "(/a,f6.3,a,f6.3)", " Calculate all unique data from sin(theta)/lambda = ", sec.stlmin, " to ",
        sec.stlmax);
  if (sec.uiso > 0.0) write(out_unit, "(/a,f6.3,a)", " Structure factors scaled by Uiso = ", sec.uiso, " A**2");

  std::array<double, 6> celp = sec.cell;
  for (std::size_t i = 0; i < 3; ++i) celp[i] /= bohr;
  const CellMatrices cell = tranmat(celp);

  // The first call loads and lists the wavefunction and writes the atoms of
  // vq_set.inp (kept, like every result file, only when the run completes).
  PointEvaluator ato(FirstCall{wfnfile, lgto, wfn_unit, out_unit, start_unit, cell.rinv});
  ato.ato(6, 1, Vec3{0.0, 0.0, 0.0});
  if (quad.ipart3d == 2) ato.atobank();

  std::vector<QuadCentre> centres;
  for (const Centre& c : ato.store().centres) centres.push_back(QuadCentre{{c.x, c.y, c.z}, c.charge, c.name});
  // Without a partition every centre's grid takes the whole density: with
  // more than one centre the structure factors would be that many times too
  // large.
  if (quad.ipart3d == 0 && centres.size() > 1)
    vqexit(ff::format("(a,i0,a,a,a,i0,a)", " IPART3D = 0 (no partition) integrates the whole density on the grid of each of the ",
                      long(centres.size()), " centres of ", wfnfile, ": every structure factor would be ",
                      long(centres.size()),
                      " times too large; use 1 (Becke) or 2 (stockholder), 0 only for a single centre"));
  std::vector<int> ninta(centres.size());
  for (std::size_t i = 0; i < ninta.size(); ++i) ninta[i] = int(i);

  const std::vector<Hkl> hkl = reflection_list(sec, rc);
  units().close(mas_unit);

  vqtextio(ff::format("(a,i0)", " Number of HKL to calculate is ", long(hkl.size())));
  vqtextio(" ");
  vqtextio(" Starting QUAD3INT (this may take a LONG time ) ....");
  std::vector<double> prop(2 * hkl.size(), 0.0);
  {
    const std::unique_ptr<Partition> partition = make_partition(quad.ipart3d, centres, ato);
    StructureFactorIntegrand rhosf(ato, cell.rinv, hkl);
    quad3dint(quad, centres, ninta, *partition, rhosf, prop);
  }
  // A density that overflows on the grid gives no structure factor.
  for (std::size_t j = 0; j < hkl.size(); ++j) {
    if (!std::isfinite(prop[j]) || !std::isfinite(prop[hkl.size() + j]))
      vqexit(ff::format(
          "(a,3(1x,i0),a,a,a)", " The structure factor of", hkl[j][0], hkl[j][1], hkl[j][2],
          " is no finite number: the density of ", wfnfile,
          quad.ipart3d == 2 ? " or of the databank's free atoms overflows on the grid" : " overflows on the grid"));
  }

  for (const auto& r : table_header(num)) write_line(dat_unit, r);
  write_line(phased_unit, phased_header(num));
  printhkls(sec, rc, hkl, prop);
  write(out_unit, "(a,i0)", " Number of calculated SF's = ", long(hkl.size()));

  vqtextio(" ");
  vqtextio(" Calculated structure factors's have been written to");
  if (sec.lshelx) vqtextio("    -  SHELX reflection file (HKLF 4) = shelx.hkl");
  if (sec.lvq) vqtextio("    -  VQ reflection file (F NDAT -7) = vq_phased.hkl");
  vqtextio("    -  formatted file = vq_wnum.dat");

  finish_result(shelx_unit, sec.lshelx);
  finish_result(phased_unit, sec.lvq);
  finish_result(dat_unit);
  finish_result(start_unit);
  result_files_in_place();
  wrvqtime(vqtime(1), out_unit);
  return 0;
}

}  // namespace vq::wave
