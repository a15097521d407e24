// Lattice-centring test and reflection statistics.
#include "hklstats/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::hklstats {

namespace {

// Accumulators of one class of the centring test.
struct Class {
  // The strong pair repeats the plain pair for reflections above three sigma, so a mean can be
  // formed with or without the weak ones; the sums hold I/sigma, not I.
  double n = 0, nstrong = 0, sum = 0, sumstrong = 0;
  void add(double p, bool strong) {
    n += 1;
    sum += p;
    if (strong) {
      nstrong += 1;
      sumstrong += p;
    }
  }
};

}  // namespace

// Averages I/sigma over the reflections each centring forbids and names the first centring whose
// forbidden ones are weak. The name returned is padded with blanks to six characters; without
// reflections it is empty and nothing is listed.
std::string checklatticecenter(const ReflectionData& d, int lunit, bool silent) {
  if (d.nref < 1) return {};
  // Classes A B C I F Obv Rev All: the reflections that violate each centring.
  enum { A, B, C, I, F, Obv, Rev, All, ncls };
  std::array<Class, ncls> cls;
  for (const Reflection& r : d.refl) {
    const int h = r.hkl[0], k = r.hkl[1], l = r.hkl[2];
    // Needs sf above 0, which the loader keeps by raising a sigma of zero or less to 0.01.
    const double p = double(r.f) / double(r.sf);
    const bool strong = r.f > 3.0f * r.sf;
    // True marks a reflection the centring forbids, and one reflection may count in several
    // classes: 1 0 0 breaks every one except A. The remainder of a negative sum is negative in
    // C++, so the tests compare with 0 and not with 1 or 2.
    const bool exc[ncls] = {(k + l) % 2 != 0,
                            (h + l) % 2 != 0,
                            (h + k) % 2 != 0,
                            (h + k + l) % 2 != 0,
                            (k + l) % 2 != 0 || (h + l) % 2 != 0 || (h + k) % 2 != 0,
                            (-h + k + l) % 3 != 0,
                            (h - k + l) % 3 != 0,
                            true};
    for (int c = 0; c < ncls; ++c)
      if (exc[c]) cls[std::size_t(c)].add(p, strong);
  }
  cls[All].n = d.nref;
  // Slot 0 is the P column, which stays at zero because a primitive lattice forbids nothing; class
  // c therefore goes to slot c + 1, the same shift as in the lattice codes.
  std::array<int, 9> count{}, strong{};
  std::array<double, 9> mean{}, meanstrong{};
  for (int c = 0; c < ncls; ++c) {
    const Class& x = cls[std::size_t(c)];
    count[std::size_t(c + 1)] = int(std::lround(x.n));
    strong[std::size_t(c + 1)] = int(std::lround(x.nstrong));
    // An empty class divides by 1 and gets mean 0, so it passes the weakness test below: data
    // whose absences were already left out still show their centring.
    mean[std::size_t(c + 1)] = x.sum / (x.n > 0 ? x.n : 1.0);
    meanstrong[std::size_t(c + 1)] = x.sumstrong / (x.nstrong > 0 ? x.nstrong : 1.0);
  }
  write(lunit,
        "(//' Lattice exceptions',13x,'P',6x,'A',6x,'B',6x,'C',6x,'I' ,6x,'F',4x,'Obv',4x,'Rev',4x,'All')");
  write(lunit, "('  Total no. reflections',3x,9i7)", count);
  write(lunit, "('  Total with I>3sig(I)',4x,9i7)", strong);
  write(lunit, "('  Mean I/sig(I) (all) ',4x,9f7.1)", mean);
  write(lunit, "('  Mean I/sig(I) I>3sig(I) ',9f7.1/)", meanstrong);

  // The first class, from the rhombohedral ones down to A, whose exceptions
  // are weak.  The names are indexed by lattice code - 1: P A B C I F R(obv) R(rev).
  static constexpr const char* lattice_types[] = {"P     ", "A     ", "B     ", "C     ",
                                                  "I     ", "F     ", "R(obv)", "R(rev)"};
  const double mall = mean[All + 1];
  int code = 0;
  // F must come before I, C, B and A: its exceptions are those of A, B and C together, so an F
  // lattice leaves these three weak as well and would otherwise be named C.
  for (int c : {Rev, Obv, F, I, C, B, A}) {
    const double m = mean[std::size_t(c + 1)];
    // With an overall mean of 20 a class is weak below 2.0; with one of 5 the tenth is only 0.5,
    // and the fixed limit of 1.0 decides. If no class passes, code stays 0, which is P.
    if (m < mall / 10.0 || m < 1.0) {
      code = c + 1;
      break;
    }
  }
  const std::string verdict = ff::format("(' Suggested lattice type is ',a)", lattice_types[code]);
  static constexpr const char* reverse =
      " **** WARNING **** Reverse settings for R-centred lattices are non-standard !";
  // silent holds back the screen only; the listing gets the verdict and the warning in either
  // case.
  if (!silent) {
    vqtextio(" ");
    vqtextio(verdict);
    vqtextio(" ");
    if (code == Rev + 1) vqtextio(reverse);
  }
  write_line(lunit, verdict);
  write_line(lunit, " ");
  if (code == Rev + 1) write(lunit, "(' **** WARNING **** Reverse settings for R-centred lattices are non-standard !'/)");
  return lattice_types[code];
}

long uniquedata(const UnitCell& cell, const Symmetry& sym, float smax) {
  const double s = smax;
  // Counts the reciprocal lattice points in a sphere of radius 1/d = 2s, (4/3) pi (2s)^3 V,
  // divided by nslat. A volume of 1000 with s = 0.5 and nslat 1 gives 4189.
  return std::lround(32.0 * std::numbers::pi * double(cell.cellvol) * s * s * s / (3.0 * std::max(sym.nslat, 1)));
}

// Goes over the reflections once for the extremes, sorts them to set nine shells of about equal
// size, then goes over them again to fill the shells. It relies on stol being set, and leaves
// stlmin, stlmax and npred in d.
void reflectionstatistics(ReflectionData& d, const UnitCell& cell, const Symmetry& sym, int lunit, bool silent) {
  const int n = d.nref;
  Hkl hmax{0, 0, 0}, hmin{0, 0, 0};
  float imax = -1.0e6f, imin = 1.0e6f;
  d.stlmin = 1.0e6f;
  d.stlmax = -1.0e6f;
  for (const Reflection& r : d.refl) {
    for (std::size_t i = 0; i < 3; ++i) {
      hmax[i] = std::max(hmax[i], r.hkl[i]);
      hmin[i] = std::min(hmin[i], r.hkl[i]);
    }
    imax = std::max(imax, r.f);
    imin = std::min(imin, r.f);
    d.stlmin = std::min(d.stlmin, r.stol);
    d.stlmax = std::max(d.stlmax, r.stol);
  }
  // Has to follow the loop, since the prediction reaches out to the largest sin(theta)/lambda
  // found there.
  d.npred = uniquedata(cell, sym, d.stlmax);
  if (!silent)
    vqtextio(ff::format_shown("(i7,' unique reflections predicted for sin(theta)/lambda',         ' max =',f8.4)",
                        d.npred, d.stlmax));

  // Shell edges: the sin(theta)/lambda at ranks m, 2m, .. 8m and n of the
  // sorted reflections, m = n/9 rounded.  Small sets would ask for ranks
  // outside 1..n: those are held to the nearest rank that exists.
  std::array<float, 9> st{0.244324f, 0.364159f, 0.434788f, 0.481225f, 0.527073f,
                          0.572280f, 0.616790f, 0.660548f, 0.703502f};
  bool clamped = false;
  if (n > 0) {
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not the reflections, so that refl keeps its order and stays in step with
    // dc. Equal values go by position, which makes the order definite.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const float sa = d.refl[std::size_t(a)].stol, sb = d.refl[std::size_t(b)].stol;
      return sa < sb || (sa == sb && a < b);
    });
    // For n = 100, m is 11 and the ranks are 11, 22, .. 88 and 100. For n = 14, m is 2 and rank 16
    // is held to 14; for n = 4, m is 0 and the first eight ranks are held to 1.
    const long m = std::lround(double(n) / 9.0);
    for (int j = 1; j <= 9; ++j) {
      long rank = j < 9 ? j * m : n;
      if (rank < 1 || rank > n) clamped = true;
      rank = std::clamp(rank, 1L, long(n));
      st[std::size_t(j - 1)] = d.refl[std::size_t(order[std::size_t(rank - 1)])].stol;
    }
  }

  // Per shell: column 0 the count, 1 to 5 the counts in the sigma(I)/I bands, 6 the sum of
  // I/sigma.
  std::array<std::array<double, 7>, 9> acc{};
  double sumi = 0, sumf = 0, fmax = -1.0e12, fmin = 1.0e12;
  int nlow = 0;
  for (const Reflection& r : d.refl) {
    const float s = r.stol;
    const double fa = std::sqrt(std::fabs(double(r.f)));
    sumi += r.f;
    sumf += fa;
    fmax = std::max(fmax, fa);
    fmin = std::min(fmin, fa);
    const double w = double(r.sf) / std::max(std::fabs(double(r.f)), 0.01);
    std::size_t shell = 8;
    for (std::size_t j = 0; j < 9; ++j)
      if (s <= st[j]) {
        shell = j;
        break;
      }
    auto& row = acc[shell];
    row[0] += 1;
    // The values are read to single precision: a ratio on a band limit, as
    // written in the file (0.94 / 18.8), counts in that band.
    const auto within = [w](double limit) { return w <= limit * (1.0 + 1.0e-6); };
    const std::size_t band = within(0.01) ? 1 : within(0.03) ? 2 : within(0.05) ? 3 : within(0.66) ? 4 : 5;
    row[band] += 1;
    row[6] += 1.0 / w;
    if (s <= d.lowcut) ++nlow;
  }
  std::array<double, 6> tot{};
  for (const auto& row : acc)
    for (std::size_t c = 0; c < 6; ++c) tot[c] += row[c];
  // Leaves before any table when there are no reflections; the divisions by tot[0] from here on
  // depend on it.
  if (tot[0] <= 0) return;
  // Starts at 1 because tot[0] must remain a count: it is the divisor here and for the means, and
  // is printed as the total.
  for (std::size_t c = 1; c < 6; ++c) tot[c] = 100.0 * tot[c] / tot[0];

  const float lambda = cell.wavel;
  auto theta = [&](float s) {
    // Bragg's law, sin(theta) = s times lambda: 0.5 at 0.71 gives 20.8 degrees. The clamp prints a
    // product above 1 as 90 degrees where asin would give no number.
    return std::asin(std::clamp(double(s) * double(lambda), -1.0, 1.0)) * 180.0 / std::numbers::pi;
  };
  write(lunit,
        "(/' Reflection statistics :'//3x,                            'Th(min)',3x,'Th(max)',3x,'Nr_refl',10x,      "
        "                    'percentage with sigma(I)/I :'/,31x,                              '<----- 0.01 ----- 0.03 "
        "----- 0.05 ----- 0.66 ----->',1x,         '<I/sig(I)>'/)");
  for (std::size_t k = 0; k < 9; ++k) {
    const float lo = k == 0 ? d.stlmin : st[k - 1];
    const float hi = k == 8 ? d.stlmax : st[k];
    if (lo > d.stlmax) continue;
    const auto& row = acc[k];
    // An empty shell prints zeros instead of dividing by zero.
    const double c = std::max(row[0], 1.0);
    write(lunit, "(f8.1,f10.1,i11,f8.1,4f11.1,f10.2)", theta(lo), theta(hi), int(std::lround(row[0])),
          100.0 * row[1] / c, 100.0 * row[2] / c, 100.0 * row[3] / c, 100.0 * row[4] / c, 100.0 * row[5] / c,
          row[6] / c);
  }
  // The same percentages under other limits: sigma(I) = 2 F sigma(F), so F/sigma(F) is 2 divided
  // by sigma(I)/I, and 0.01, 0.03, 0.05 and 0.66 become 200, 66.7, 40 and 3.
  write(lunit,
        "(/1x,'Percentage F/sigma(F):',8x,                            '<-----  200 ----- 66.7 ----- 40.0 -----  3.0 "
        "----->',/,12x,      'Totals:',i10,f8.1,4f11.1)",
        int(std::lround(tot[0])), tot[1], tot[2], tot[3], tot[4], tot[5]);
  // d = 1/(2s), so 0.5 gives 1.00. The result is text of nine characters, to let s = 0 print as a
  // word in the same a9 field.
  auto resolution = [](float s) {
    return s == 0.0f ? std::string(" infinity") : ff::format_shown("(f9.2)", 1.0 / (2.0 * double(s)));
  };
  if (clamped)
    write_line(lunit, " Fewer reflections than the shells need: shell edges taken at the nearest ranks that exist");
  write(lunit,
        "(/1x,'Range of values :'/                                          27x,'max',10x,' min',10x,'mean'/          "
        "                        3x,'Fsq                ',3(f9.1,5x)/                              3x,'F              "
        "    ',3(f9.2,5x)/                              3x,'Sin(theta)/lambda  ',2(f9.4,5x)/                          "
        "    3x,'Theta  (deg)       ',2(f9.2,5x)/                              3x,'Resolution (A)     ',2(a9,5x)/     "
        "                           3x,'H index            ',2(i9,5x)/                                3x,'K index     "
        "       ',2(i9,5x)/                                3x,'L index            ',2(i9,5x)//                        "
        "       3x,'Number of reflections with sin(theta)/lambda < ',                f4.2,' = ',i6)",
        imax, imin, sumi / tot[0], fmax, fmin, sumf / tot[0], d.stlmax, d.stlmin, theta(d.stlmax), theta(d.stlmin),
        resolution(d.stlmax), resolution(d.stlmin), hmax[0], hmin[0], hmax[1], hmin[1], hmax[2], hmin[2], d.lowcut,
        nlow);
}

}  // namespace vq::hklstats
