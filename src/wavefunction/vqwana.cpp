// vqwana: the driver of the analytic structure-factor program.
#include "wavefunction/vqwana.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "wavefunction/fourier.hpp"
#include "wavefunction/section.hpp"
#include "wavefunction/wfn.hpp"
#include "wavefunction/writers.hpp"

namespace vq::wave {

namespace {

constexpr WavProgram ana = WavProgram::ana;

// Channels of the run.
constexpr int mas_unit = 7, out_unit = 8, phased_unit = 9, list_unit = 10, shelx_unit = 11, wfn_unit = 11,
              start_unit = 12, dat_unit = 18, batch_unit = 50;

constexpr double deg = std::numbers::pi / 180.0;

// The fourth option is the one vqwnum's open_result uses too: the file takes the place of an older
// one only once it is complete. The driver therefore has to call finish_result on each such unit
// and result_files_in_place at the end.
OpenOptions result_file() { return {Status::unknown, Form::formatted, 0, true}; }

// AnaCell holds bohr, the listing wants angstrom: lengths are multiplied by bohr, the volume by
// its cube, and reciprocal vectors are divided by it. An edge of 30 A is stored as about 56.69 and
// printed as 30 again.
void write_cell_listing(const WavSection& sec, const AnaCell& cell) {
  write(out_unit, "(/,' Unit cell:  ',6f8.4,/)", sec.cell);
  write(out_unit, "('     Unit cell volume:  ',f10.2,'  cubic Angstroms'/)", cell.vol * bohr * bohr * bohr);
  write(out_unit, "('     direct space lattice vectors: '/)");
  const char* direct[3] = {"('        a  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstroms')",
                           "('        b  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstroms')",
                           "('        c  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstroms'/)"};
  // The lattice vectors are the columns of u, so the first index runs over x, y, z and j picks a,
  // b or c. The reciprocal vectors below are separate arrays and are read the other way round.
  for (std::size_t j = 0; j < 3; ++j)
    write(out_unit, direct[j], cell.u[0][j] * bohr, cell.u[1][j] * bohr, cell.u[2][j] * bohr);
  write(out_unit, "(' reciprocal space lattice vectors: '/)");
  const char* recip[3] = {"('       a*  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstrom-1')",
                          "('       b*  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstrom-1')",
                          "('       c*  =  ',f8.5,' ',f8.5,' ',f8.5,' Angstrom-1')"};
  const Vec3* rv[3] = {&cell.astar, &cell.bstar, &cell.cstar};
  for (std::size_t j = 0; j < 3; ++j)
    write(out_unit, recip[j], (*rv[j])[0] / bohr, (*rv[j])[1] / bohr, (*rv[j])[2] / bohr);
  write(out_unit, "(/' Orthogonalization matrix: '/)");
  for (std::size_t i = 0; i < 3; ++i)
    write(out_unit, "('                           ',f7.4,'   ',f7.4,'   ',f7.4)", cell.u[i][0] * bohr,
          cell.u[i][1] * bohr, cell.u[i][2] * bohr);
}

// The reflections of the run and their sin(theta)/lambda where the shell
// rule gave it.
struct RunList {
  std::vector<Hkl> hkl;
  // Filled for method 0 only, index for index with hkl. For the other methods it stays empty and
  // must not be indexed.
  std::vector<double> s;
};

// With no method chosen (-1) no branch applies and the list comes back empty; the driver has to
// stop for that case itself.
RunList prepare_list(const WavSection& sec, const AnaCell& cell) {
  RunList l;
  if (sec.method == 0) {
    // A shell whose upper limit is not above 0 holds at most 0 0 0.
    if (!(std::max(sec.stlmin, sec.stlmax) > 0.0))
      vqexit("No reflection indices to be calculated\n RESOL STLMIN " + number_text(sec.stlmin) + " STLMAX " +
             number_text(sec.stlmax) + ": the upper limit of sin(theta)/lambda is not above 0");
    // The limits go in as typed. The test above takes the larger of the two, so a pair typed in
    // reverse order, such as 0.5 and 0, still counts as a shell.
    Shell sh = uniquedata(cell.rc, sec.stlmin, sec.stlmax, ana);
    // An empty shell would replace the results of an earlier run by empty files.
    if (sh.hkl.empty())
      vqexit("No reflection indices to be calculated\n No reflection of this cell has sin(theta)/lambda from " +
             number_text(std::min(sec.stlmin, sec.stlmax)) + " to " + number_text(std::max(sec.stlmin, sec.stlmax)));
    l.hkl = std::move(sh.hkl);
    l.s = std::move(sh.s);
  } else if (sec.method == 1) {
    l.hkl = index_box(sec, ana);
  } else if (sec.method == 2) {
    l.hkl = read_list_file(sec, ana, batch_unit);
    if (l.hkl.empty()) vqexit("No reflection indices found in LISTFILE " + sec.reflnfile.name);
  }
  return l;
}

// Reads the wavefunction, writes its atoms to the start file and lists it;
// a Slater-type file is listed and refused.
Wavefunction molwfn(const WavSection& sec, const AnaCell& cell) {
  const std::string file = checked_name(sec.wfnfile, "wavefunction file");
  if (sec.sto) {
    // The counts pass comes first because read_molden takes its result. The listing is written
    // before the stop, so the user still sees what was read.
    const WfnCounts c = molden_counts(file, wfn_unit);
    const Wavefunction w = read_molden(file, wfn_unit, ana, &c);
    list_wavefunction(out_unit, w, ana);
    vqtextio(ff::format("(a,i0,a,i0,a,i0)", " SLATER wavefunction read - NCENT = ", w.ncent(), "  NMO = ", w.nmo(),
                        "  NPRIMS = ", w.nprims()));
    vqtextio(" ");
    vqexit(" Cannot compute structure factors for STO wavefunction !");
  }
  Wavefunction w = read_aimpac(file, ana, wfn_unit);
  // The start file gets the number of atoms first, then one record per centre. The closing END
  // record is written by the driver after this function returns.
  write(start_unit, "(a,i4)", "LOADPAR ", w.ncent());
  for (const Centre& c : w.centres) {
    // Centres are Cartesian in bohr and uinv is the inverse of u in bohr, so the product is the
    // fractional coordinate with no unit conversion.
    const Vec3 f = mul(cell.uinv, Vec3{c.x, c.y, c.z});
    write_start_atom(start_unit, contractstring(c.name, 8), f[0], f[1], f[2]);
  }
  vqtextio(ff::format("(1x,a,i0,3x,a,i0,3x,a,i0)", "Gaussian wavefunction read - NCENT=", w.ncent(), "NMO=", w.nmo(),
                      "NPRIMS=", w.nprims()));
  vqtextio(" ");
  list_wavefunction(out_unit, w, ana);
  return w;
}

}  // namespace

Mat3 invrt(const Mat3& m) {
  Mat3 inv{};
  double det = 0.0;
  smi3(m, inv, det);
  // A cell whose angles leave no volume gives 0 (or, with gamma 0 or 180
  // degrees, no number at all).
  if (!(std::isfinite(det) && det != 0.0)) vqexit("Cannot invert matrix INVRT");
  return transposed(inv);
}

// The volume check comes first because the steps below divide by sin(gamma). u is built upper
// triangular, with a along x and b in the xy plane; everything else in the cell follows from it.
AnaCell ucell(const std::array<double, 6>& constants) {
  check_cell_volume(constants, ana);
  AnaCell c;
  c.ccell = constants;
  c.rc = getcellmetrics(constants);
  c.a = constants[0] / bohr;
  c.b = constants[1] / bohr;
  c.c = constants[2] / bohr;
  c.alpha = constants[3] * deg;
  c.beta = constants[4] * deg;
  c.gamma = constants[5] * deg;
  const double ca = cosd(constants[3]), cb = cosd(constants[4]), cg = cosd(constants[5]), sg = sind(constants[5]);
  // t is the y component of the unit vector along c. It follows from the dot product with b: cb *
  // cg + t * sg must equal ca. With alpha 60 and beta and gamma 90 degrees, t is 0.5 and the z
  // component below is sqrt(0.75), about 0.866.
  const double t = (ca - cb * cg) / sg;
  c.u = Mat3{};
  c.u[0][0] = c.a;
  c.u[0][1] = c.b * cg;
  c.u[1][1] = c.b * sg;
  c.u[0][2] = c.c * cb;
  c.u[1][2] = c.c * t;
  // The clamp keeps the root of a slightly negative argument from giving NaN. A z component of 0
  // makes the determinant 0, which invrt turns into a stop.
  c.u[2][2] = c.c * std::sqrt(std::max(0.0, 1.0 - cb * cb - t * t));
  // For a triangular matrix the determinant is the product of the diagonal, so this is the cell
  // volume in cubic bohr.
  c.vol = c.u[0][0] * c.u[1][1] * c.u[2][2];
  // invrt returns the inverse already transposed, so its columns are a*, b* and c*, and a second
  // transposition gives the plain inverse. The basis has a* . a = 1 and a* . b = 0, without 2 pi;
  // scattering_vector brings that factor in.
  const Mat3 it = invrt(c.u);
  c.uinv = transposed(it);
  for (std::size_t x = 0; x < 3; ++x) {
    c.astar[x] = it[x][0];
    c.bstar[x] = it[x][1];
    c.cstar[x] = it[x][2];
  }
  return c;
}

Vec3 scattering_vector(const AnaCell& cell, int h, int k, int l) {
  const double two_pi = 2.0 * std::numbers::pi;
  Vec3 s{};
  for (std::size_t x = 0; x < 3; ++x) s[x] = two_pi * (h * cell.astar[x] + k * cell.bstar[x] + l * cell.cstar[x]);
  return s;
}

// Half the length of h a* + k b* + l c*, expanded as a quadratic form after the change from
// reciprocal bohr to reciprocal angstrom. In a cubic cell of 30 A, 0 0 3 has length 3/30 = 0.1 and
// gives 0.05. The max keeps rounding from putting a negative number under the root.
double sint(const AnaCell& cell, int h, int k, int l) {
  Vec3 a, b, c;
  for (std::size_t x = 0; x < 3; ++x) {
    a[x] = cell.astar[x] / bohr;
    b[x] = cell.bstar[x] / bohr;
    c[x] = cell.cstar[x] / bohr;
  }
  auto dot = [](const Vec3& u, const Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  const double hd = h, kd = k, ld = l;
  const double q = hd * hd * dot(a, a) + kd * kd * dot(b, b) + ld * ld * dot(c, c) + 2.0 * hd * kd * dot(a, b) +
                   2.0 * hd * ld * dot(a, c) + 2.0 * kd * ld * dot(b, c);
  return 0.5 * std::sqrt(std::max(q, 0.0));
}

// Days, hours and minutes are peeled off in turn from the rounded seconds. 93784 s gives 1 d,
// leaving 7384; 2 h, leaving 184; 3 m, and the last 4 s are dropped.
std::string wrtimer(double seconds) {
  long t = std::lround(seconds);
  const long d = t / 86400;
  t -= d * 86400;
  const long h = t / 3600;
  t -= h * 3600;
  const long m = t / 60;
  return ff::format("(' est. time  : ',i0,' d  ',i0,' h  ',i0,' m')", d, h, m);
}

std::string contractstring(const std::string& text, std::size_t n) {
  std::string r;
  for (const char ch : text) {
    // Only the blank character is dropped, tabs stay. At most 1000 characters are kept before
    // padding.
    if (ch != ' ' && r.size() < 1000) r += ch;
  }
  return padded(r, n);
}

// The order of steps matters: section, cell, reflection list, then wavefunction, so a bad cell or
// an empty shell stops the run before the density is set up. Results are put in place only at the
// end of a path that succeeds.
int vqwana() {
  vqverbosity(common().verbose);
  vqstartup();
  vqtime(0);

  // 1. Master file, listing, table.
  if (units().open(mas_unit, "vq.mas", {Status::old, Form::formatted}) != 0) vqexit(" Cannot open VQ.MAS");
  if (units().open(out_unit, "vq_wana.out", listing_file()) != 0)
    vqexit(" Cannot open VQ_WANA.OUT");
  units().set_listing(out_unit);
  if (units().open(dat_unit, "vq_wana.dat", result_file()) != 0) vqexit(" Cannot open VQ_WANA.DAT");
  for (const auto& r : table_header(ana)) write_line(dat_unit, r);

  // 2-3. The section.
  const WavSection sec = rdinpfile(mas_unit, ana);
  units().close(mas_unit);
  if (!sec.lvq && !sec.lshelx && !sec.lcry) vqexit(" Nothing to do !");

  // 4-5. The cell and the molecule.
  const AnaCell cell = ucell(sec.cell);
  write_cell_listing(sec, cell);
  write_line(out_unit, " Atoms from wfn file");
  write(out_unit, "(/' molecules with distinct rotation matrices:  ',i3)", 1);

  // 6-8. The list and the CRYSTAL batches.
  if (sec.method < 0 && sec.lcry) vqexit(" Type of HKL indices not specified in VQ.MAS !");
  const RunList list = prepare_list(sec, cell);
  // The batch files are laid out here and written when the run has come
  // through, so that a run that stops keeps those of an earlier run.
  const std::vector<CrystalBatch> batches =
      sec.lcry ? crystal_batches(list.hkl.size(), sec.nbatch) : std::vector<CrystalBatch>{};
  // With batches alone no structure factor is needed: the wavefunction is not read, vq_set.inp is
  // not opened and the table holds its header only.
  if (!sec.lvq && !sec.lshelx) {
    finish_result(dat_unit);
    write_batches(batches, list.hkl, batch_unit);
    result_files_in_place();
    wrvqtime(vqtime(1), out_unit);
    return 0;
  }

  // 9. Start file, wavefunction, density matrix (the start file is complete
  // here and takes the place of an older one with the other results).
  if (units().open(start_unit, "vq_set.inp", result_file()) != 0) vqexit(" Cannot open VQ_SET.INP");
  write_start_head(start_unit, sec.title, sec.cell);
  const Wavefunction w = molwfn(sec, cell);
  PairSum pairs(w, pmol(w));
  write(start_unit, "(a)", "END");

  // 10. One molecule in the orientation of the file.
  Mat3 orientation{};
  // The orientation is the identity, so its inverse winv is too, and the rotated vector passed to
  // fhkl in the loop equals s.
  for (std::size_t i = 0; i < 3; ++i) orientation[i][i] = 1.0;
  Mat3 winv{};
  double det = 0.0;
  smi3(orientation, winv, det);
  if (det == 0.0) vqexit("Cannot invert matrix INVERT");

  // 11-12.
  write(out_unit, "(a,i2)", " iRefl = ", sec.method);
  if (sec.method < 0) vqexit(" Type of HKL indices not specified in VQ.MAS !");
  if (sec.lvq) {
    if (units().open(phased_unit, "vq_phased.hkl", result_file()) != 0) vqexit(" Cannot open VQ reflection file");
    write_line(phased_unit, phased_header(ana));
  }
  // shelx_unit and wfn_unit are both channel 11, so this file can be opened only after molwfn has
  // finished with the wavefunction.
  if (sec.lshelx && units().open(shelx_unit, "shelx.hkl", result_file()) != 0) vqexit(" Cannot open SHELX.HKL");

  // 13. The reflections.
  const long ncalc = long(list.hkl.size());
  if (sec.method == 0) {
    vqtextio(ff::format("(1x,a,f5.3,a,f5.3)", "Sin(theta)/lambda range is ", sec.stlmin, " -> ", sec.stlmax));
    vqtextio(ff::format("(1x,'Number of reflections to calculate is ',i0)", ncalc));
    vqtextio(" ");
  } else if (sec.method == 1) {
    const std::array<int, 6> lim{sec.hmin, sec.hmax, sec.kmin, sec.kmax, sec.lmin, sec.lmax};
    vqtextio(ff::format("(1x,a,6i5)", "{h,k,l} limits required : ", lim));
    vqtextio(ff::format("(1x,'Number of reflections to calculate is ',i0)", ncalc));
    vqtextio(" ");
    write(out_unit, "(/,' {h,k,l} limits required : ',6i5,/)", lim);
  } else {
    vqtextio(" Reflection indices read from file : " + sec.reflnfile.name);
    if (sec.maxref >= 1) {
      vqtextio(ff::format("(1x,a,i0)", "Maximum number of reflections to calculate = ", sec.maxref));
    } else {
      vqtextio(ff::format("(1x,'All structure factors in the list will be computed')"));
    }
    write(out_unit, "(a,a)", "Reading index list from file :", sec.reflnfile.name);
  }

  // Phase tables of the product centres for the index range of the list,
  // unless they would take more than 64 MB.
  if (!list.hkl.empty()) {
    Hkl lo = list.hkl[0], hi = list.hkl[0];
    for (const Hkl& h : list.hkl) {
      for (std::size_t x = 0; x < 3; ++x) {
        lo[x] = std::min(lo[x], h[x]);
        hi[x] = std::max(hi[x], h[x]);
      }
    }
    // The rows of the three axes add up instead of multiplying: indices from -10 to 10 on each
    // axis need 21 + 21 + 21 = 63 rows per group. Doubles keep the size estimate from overflowing.
    // If the tables are skipped, fhkl is called in just the same way.
    const double rows = double(hi[0] - lo[0] + 1) + double(hi[1] - lo[1] + 1) + double(hi[2] - lo[2] + 1);
    if (rows * double(pairs.groups()) * sizeof(Complex) <= 64.0e6) pairs.prepare_phases(cell.uinv, lo, hi);
  }

  vqtime(1);
  long nrefl = 0;
  double per_sum = 0.0;
  long per_count = 0;
  for (std::size_t j = 0; j < list.hkl.size(); ++j) {
    const auto [h, k, l] = list.hkl[j];
    const Vec3 s = scattering_vector(cell, h, k, l);
    const Complex f = pairs.fhkl(list.hkl[j], s, mul(winv, s));
    // Tested before anything of this reflection is written, and well before the results are put in
    // place.
    if (!std::isfinite(f.real()) || !std::isfinite(f.imag()))
      vqexit(ff::format("(a,3(1x,i0),a,a)", " The structure factor of", h, k, l,
                        " is no finite number: the density of the wavefunction overflows in ", w.file));
    // Only the shell rule supplied sin(theta)/lambda with the list; for a box or a list file it is
    // worked out here.
    const double stl = sec.method == 0 ? list.s[j] : sint(cell, h, k, l);
    const double t = uiso_scale(sec.uiso, stl, ana);
    const double fabs = amplitude(f.real(), f.imag());
    // The phase comes from the unscaled A and B, since the Uiso scale multiplies both alike and
    // cancels in their ratio.
    const double phi = phase(f.real(), f.imag());
    if (sec.lvq) write_line(phased_unit, phased_record(ana, h, k, l, t * fabs, phi));
    ++nrefl;
    // The table holds the F, A and B of the reflection files: smeared by
    // Uiso, F = |A + iB| on every row.
    write_line(dat_unit, table_record(ana, nrefl, h, k, l, t * fabs, t * f.real(), t * f.imag(), stl));
    // The test for nprin >= 1 has to come first: it keeps an interval of 0 out of the remainder
    // and the division below.
    if (sec.nprin >= 1 && nrefl % sec.nprin == 0) {
      double per = vqtime(2) / sec.nprin;
      if (sec.method == 0) {
        // For a shell the estimate uses the mean over all intervals so far: 0.2 and then 0.4 s per
        // reflection give 0.3. The other methods use the latest interval alone.
        per_sum += per;
        per = per_sum / double(++per_count);
      }
      vqtextio(ff::format("(i7,3i4,f15.3,2x,'s/ref=',e9.3,2x,a)", nrefl, h, k, l, t * fabs, per,
                          trimmed(wrtimer(per * double(ncalc - nrefl)))));
    }
    // An index of 0 0 0 marks the end of an HKLF 4 file, so F(000) is left out here and the record
    // is written once, after the loop.
    if (sec.lshelx && !(h == 0 && k == 0 && l == 0))
      write_line(shelx_unit, shelx_record(ana, h, k, l, t * fabs));
    // Checked after the records are written, so exactly maxref reflections come out when the list
    // is long enough. A maxref below 1 sets no limit.
    if (sec.method == 2 && sec.maxref >= 1 && nrefl == sec.maxref) break;
  }
  if (sec.method == 0) write(out_unit, "(a,i0)", " Nrefl = ", nrefl);

  // 14-15.
  if (sec.lshelx) {
    write_line(shelx_unit, shelx_record(ana, 0, 0, 0, 0.0));
    finish_result(shelx_unit);
  }
  if (sec.lvq) finish_result(phased_unit);
  finish_result(dat_unit);
  finish_result(start_unit);
  // The batches wait until the loop and every finish_result have succeeded, and
  // result_files_in_place follows last, so a stop before this point leaves earlier batch files as
  // they were.
  write_batches(batches, list.hkl, batch_unit);
  result_files_in_place();
  vqtextio(" ");
  vqtextio(" Calculated structure factors's have been written to");
  if (sec.lshelx) vqtextio("    -  SHELX reflection file (HKLF 4) = shelx.hkl");
  if (sec.lvq) vqtextio("    -  VQ reflection file (F NDAT -7) = vq_phased.hkl");
  vqtextio("    -  formatted file = vq_wana.dat");
  wrvqtime(vqtime(1), out_unit);
  return 0;
}

}  // namespace vq::wave
