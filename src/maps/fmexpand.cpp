// Selection, reading and symmetry expansion of the Fourier coefficients.
#include "maps/fmexpand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "maps/map_inputs.hpp"
#include "maps/fmsetup.hpp"

namespace vq::vqmaps {

namespace {

// Turns the reflections of the Fourier file into the blocked list of terms for a map. rip drives
// the step: jcontr2 settles the coefficient code and the window, binrd delivers one checked record
// at a time, coefficient forms A and B, expand makes the equivalents and TermWriter puts them on
// the tape. On the way expand raises kmax and lmax of the run, which rip has set to zero first,
// and rip adds up the sums for the sigma estimates. The tape is complete only after finish has
// written the end mark.
constexpr int fourier_unit = 20;
constexpr int max_index_sum = 1000;
// An SNLMAX at or below this sets no upper limit; SNLMIN at or below the
// lowest limit takes it.
constexpr double no_upper_limit = 0.05;
constexpr double lowest_limit = 0.001;

enum class Coef { none, fobs, fmod1, fmod2 };

Coef coef_of(const std::string& w) {
  // Only the start of the word counts, so a longer word such as FOBSX is FOBS as well. The length
  // test below keeps w[4] inside the string.
  if (w.starts_with("FOBS")) return Coef::fobs;
  if (w.starts_with("FMOD") && w.size() >= 5) {
    if (w[4] == '1') return Coef::fmod1;
    if (w[4] == '2') return Coef::fmod2;
  }
  return Coef::none;
}

int pair_code(Coef first, Coef second) {
  // The order of the words matters: FMOD1 before FOBS is no pair, and jcontr2 then takes FMOD1
  // alone.
  if (first == Coef::fobs && second == Coef::fmod1) return 25;
  if (first == Coef::fobs && second == Coef::fmod2) return 26;
  if (first == Coef::fmod1 && second == Coef::fmod2) return 27;
  return 0;
}

int single_code(Coef c) {
  switch (c) {
    case Coef::fobs: return 20;
    case Coef::fmod1: return 22;
    case Coef::fmod2: return 23;
    default: return 0;
  }
}

// sin(theta)/lambda of h from the reciprocal cell.
double stol(const std::array<double, 6>& rc, const FourierHkl& h) {
  const double x = double(h[0]), y = double(h[1]), z = double(h[2]);
  // The quadratic form is 1/d squared, with elements 0 to 2 of rc as reciprocal lengths and 3 to 5
  // as the cosines for the pairs bc, ac and ab. Bragg's law makes sin(theta)/lambda half its root.
  const double s = x * x * rc[0] * rc[0] + y * y * rc[1] * rc[1] + z * z * rc[2] * rc[2] +
                   2.0 * x * y * rc[0] * rc[1] * rc[5] + 2.0 * x * z * rc[0] * rc[2] * rc[4] +
                   2.0 * y * z * rc[1] * rc[2] * rc[3];
  return 0.5 * std::sqrt(std::max(s, 0.0));
}

// Appends terms to the tape in blocks.
class TermWriter {
public:
  explicit TermWriter(int unit) : unit_(unit) {}
  void add(const Term& t) {
    blk_.h[n_] = t.pqr[0];
    blk_.k[n_] = t.pqr[1];
    blk_.l[n_] = t.pqr[2];
    blk_.a[n_] = float(t.a);
    blk_.b[n_] = float(t.b);
    // A full block goes out at once, so n_ is below terms_per_block between calls and finish has a
    // free entry for the mark.
    if (++n_ == std::size_t(terms_per_block)) {
      write_block(unit_, blk_);
      blk_ = TermBlock{};
      n_ = 0;
    }
  }
  // To be called once, after the last add. With exactly 200 terms it writes a second block whose
  // entry 0 is the mark.
  void finish() {
    blk_.h[n_] = end_mark_h;
    blk_.l[n_] = end_mark_l;
    write_block(unit_, blk_);
  }

private:
  int unit_;
  TermBlock blk_;
  std::size_t n_ = 0;
};

}  // namespace

void write_block(int unit, const TermBlock& blk) {
  // read_block takes the five arrays in this same order and with these widths; the two have to
  // change together.
  RecordWriter w;
  for (auto x : blk.h) w.put(x);
  for (auto x : blk.k) w.put(x);
  for (auto x : blk.l) w.put(x);
  for (auto x : blk.a) w.put(x);
  for (auto x : blk.b) w.put(x);
  write_record(unit, w);
}

bool read_block(int unit, TermBlock& blk) {
  auto r = read_record(unit);
  if (!r) return false;
  for (auto& x : blk.h) x = r->get<std::int32_t>();
  for (auto& x : blk.k) x = r->get<std::int32_t>();
  for (auto& x : blk.l) x = r->get<std::int32_t>();
  for (auto& x : blk.a) x = r->get<float>();
  for (auto& x : blk.b) x = r->get<float>();
  return true;
}

Selection jcontr2(int iout) {
  const ParsedLine& pl = select_line();

  Selection sel;
  // Two passes over the starred words: the first takes the window words and clears their stars in
  // this local copy, the second looks for coefficient names among the rest.
  const int last = std::min(pl.nword, 10);
  std::array<int, 11> star{};
  for (int i = 2; i <= last; ++i) star[std::size_t(i)] = pl.star[std::size_t(i - 1)];
  auto word = [&](int i) -> const std::string& { return pl.word[std::size_t(i - 1)]; };
  for (int i = 2; i <= last; ++i) {
    if (star[std::size_t(i)] == 0) continue;
    if (word(i) == "SNLMIN") {
      sel.vmin = pl.num[0];
      star[std::size_t(i)] = 0;
    } else if (word(i) == "SNLMAX") {
      // Numbers are taken by place: *SNLMIN *SNLMAX with 0.1 and 0.6 gives the window 0.1 to 0.6,
      // while *SNLMAX alone with 0.6 reads the first number.
      sel.vmax = word(i - 1) == "SNLMIN" ? pl.num[1] : pl.num[0];
      star[std::size_t(i)] = 0;
    }
  }

  for (int i = 2; i <= last && sel.ntapin == 0; ++i) {
    if (star[std::size_t(i)] == 0) continue;
    const Coef first = coef_of(word(i));
    for (int j = i + 1; j <= last; ++j) {
      if (star[std::size_t(j)] == 0) continue;
      if (const int code = pair_code(first, coef_of(word(j))); code != 0) {
        sel.ntapin = code;
        write(iout, "(1x,'Fourier coefficients : ',a5,' - ',a5)", padded(word(i), 5), padded(word(j), 5));
        break;
      }
    }
    // A single name counts only when no later starred word completes a pair with it, so *FOBS
    // *FMOD1 gives 25 and not 20.
    if (sel.ntapin == 0 && (sel.ntapin = single_code(first)) != 0)
      write(iout, "(1x,'Fourier coefficients : ',a5)", padded(word(i), 5));
  }
  if (sel.ntapin == 0) vqexit(" No valid selection");
  // A window the wrong way round leaves no reflection (vqrsd refuses it
  // too); taken by place, *SNLMAX before *SNLMIN gives both the first number.
  if (sel.vmax > no_upper_limit && !(sel.vmin < sel.vmax)) {
    const std::string text = " * * * VQMAPS section of vq.mas: SNLMIN = " + number_text(sel.vmin) +
                             " is not below SNLMAX = " + number_text(sel.vmax) +
                             ": no reflection would be left, on the line \"" + trimmed(pl.line) +
                             "\" (*SNLMIN takes the first number of the line, *SNLMAX the first, or the second when "
                             "it follows SNLMIN)";
    write_line(iout, text);
    vqexit(text);
  }
  return sel;
}

std::array<double, 2> coefficient(int ntapin, const FourierValues& v) {
  // The phase is in radians. Fobs has no A and B of its own and borrows the phase of the record;
  // the model parts are stored as A and B.
  const double fobs = v[0], phase = v[2];
  const double ao = fobs * std::cos(phase), bo = fobs * std::sin(phase);
  switch (ntapin) {
    case 20: return {ao, bo};
    case 22: return {v[3], v[4]};
    case 23: return {v[5], v[6]};
    case 25: return {ao - v[3], bo - v[4]};
    case 26: return {ao - v[5], bo - v[6]};
    case 27: return {v[3] - v[5], v[4] - v[6]};
    default: throw Error("coefficient code " + std::to_string(ntapin) + " is none of 20, 22, 23, 25, 26, 27");
  }
}

void trig(double& c, double& s, int& n) {
  // cos and sin of 0, 30, ..., 330 degrees.
  constexpr double r = 0.866025;
  static constexpr std::array<double, 12> cs = {1, r, 0.5, 0, -0.5, -r, -1, -r, -0.5, 0, 0.5, r};
  static constexpr std::array<double, 12> sn = {0, 0.5, r, 1, r, 0.5, 0, -0.5, -r, -1, -r, -0.5};
  n %= 12;
  // The remainder keeps the sign of n in C++: -1 stays -1 and becomes 11 here, which is 330
  // degrees.
  if (n < 0) n += 12;
  c = cs[std::size_t(n)];
  s = sn[std::size_t(n)];
}

IndexOp index_operator(const SymOp& op) {
  IndexOp x;
  auto& t = x.t;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) t[i][j] = int(op.rot[j][i]);
  }
  // The transpose of a rotation of the hexagonal family mixes a and b;
  // exchanging two elements of its upper-left block gives the inverse.
  bool hexagonal = false;
  // Example: the threefold rotation with rows (0,-1) and (1,-1) has the transpose (0,1), (-1,-1).
  // Its second column adds up to 0, so it counts as hexagonal; the trace is -1, so the diagonal
  // elements change places and give (-1,1), (-1,0), the inverse.
  if (t[0][0] + t[1][0] == 0) {
    hexagonal = t[0][0] != 0;
  } else {
    hexagonal = t[0][1] + t[1][1] == 0 && t[0][1] != 0;
  }
  if (hexagonal) {
    if (t[0][0] + t[1][1] != 0) {
      std::swap(t[0][0], t[1][1]);
    } else {
      std::swap(t[0][1], t[1][0]);
    }
  }
  for (std::size_t j = 0; j < 3; ++j) {
    // Into [0, 1) by whole cells at once: a SYMM card's translation may be
    // any number, and 12 t of a huge one does not fit an int.
    double tr = op.trans[j];
    tr -= std::floor(tr);
    // A tiny negative translation can round to exactly 1 after the step above, and an infinite one
    // gives NaN; both become 0.
    if (!(tr >= 0.0 && tr < 1.0)) tr = 0.0;
    // The 0.1 makes up for rounded decimals: 0.3333 gives 3.9996 + 0.1 and so 4 twelfths, where
    // plain truncation would give 3.
    x.twelfths[j] = int(12.0 * tr + 0.1);
  }
  return x;
}

std::vector<Term> expand(const std::vector<IndexOp>& ops, const std::array<int, 3>& iperm, const FourierHkl& h,
                         double a, double b, int& kmax, int& lmax) {
  std::vector<Term> eq;
  eq.reserve(ops.size());
  for (const IndexOp& op : ops) {
    std::array<int, 3> hp{};
    for (std::size_t j = 0; j < 3; ++j) hp[j] = h[0] * op.t[0][j] + h[1] * op.t[1][j] + h[2] * op.t[2][j];
    // The phase shift is the translation times the new indices, in twelfths of a turn. The
    // coefficient is then multiplied by cos + i sin of it.
    int p = op.twelfths[0] * hp[0] + op.twelfths[1] * hp[1] + op.twelfths[2] * hp[2];
    double c = 0.0, s = 0.0;
    trig(c, s, p);
    Term t;
    t.a = c * a - s * b;
    t.b = c * b + s * a;
    int& P = t.pqr[0];
    int& Q = t.pqr[1];
    int& R = t.pqr[2];
    P = hp[std::size_t(iperm[0] - 1)];
    Q = hp[std::size_t(iperm[1] - 1)];
    R = hp[std::size_t(iperm[2] - 1)];
    // The index triple and its negative carry conjugate coefficients, so turning a term into the
    // chosen half flips the sign of B: (1,0,-2) becomes (-1,0,2) with -B.
    if (R < 0 || (R == 0 && (Q < 0 || (Q == 0 && P < 0)))) {
      P = -P;
      Q = -Q;
      R = -R;
      t.b = -t.b;
    }
    kmax = std::max(kmax, std::abs(Q));
    lmax = std::max(lmax, R);
    eq.push_back(t);
  }
  // The first equivalent of each index stands for all of them.
  std::vector<Term> out;
  // Zeroing A and B marks a duplicate as used, and the test below skips it. The caller must
  // therefore not pass a coefficient that is zero in both parts.
  for (std::size_t i = 0; i < eq.size(); ++i) {
    if (eq[i].a == 0.0 && eq[i].b == 0.0) continue;
    for (std::size_t j = i + 1; j < eq.size(); ++j) {
      if (eq[j].pqr == eq[i].pqr) eq[j].a = eq[j].b = 0.0;
    }
    out.push_back(eq[i]);
  }
  return out;
}

FouRecord binrd(const MapsRun& run, int unit) {
  FouRecord r;
  int end = 0;
  try {
    rfours(unit, r.hkl, r.v, end);
  } catch (const Error& e) {
    write(run.comunic.iout, "(' * * * Read error on Fourier file:',i6)", 1);
    write_line(run.comunic.iout, std::string(" ") + e.what());
    throw;
  }
  if (end != 0) {
    r = FouRecord{};
    r.end = true;
    return r;
  }
  if (const std::string fault = maps::fourier_record_fault(r.v); !fault.empty()) {
    const std::string text =
        " * * * Fourier file vq.fou: record " + std::to_string(units().record_number(unit)) + ": " + fault;
    write_line(run.comunic.iout, text);
    throw Error(text);
  }
  r.stl = stol(run.rcell, r.hkl);
  return r;
}

void rip(MapsRun& run) {
  Comunic& cm = run.comunic;
  const int iout = cm.iout;
  const Selection sel = jcontr2(iout);
  double sntlmin = sel.vmin, sntlmax = sel.vmax;
  // The lower limit is never below 0.001, which also drops a 0,0,0 record without a positive Fobs.
  if (sntlmin <= lowest_limit) sntlmin = lowest_limit;
  if (sntlmax <= no_upper_limit) sntlmax = 999999.0;
  const int nref = 0, nrej = 0;
  write(iout,
        "(1x,'Nref   =',i5/1x,'Ntapin =',i5/1x,'Nrej   =',i5//1x,           'Minimum sin(theta)/lambda (sntlmin) "
        "=',f5.2/1x,                  'Maximim sin(theta)/lambda (sntlmax) =',f5.2)",
        nref, sel.ntapin, nrej, sntlmin, sntlmax);

  units().rewind(cm.ltape1);
  cm.kmax = 0;
  cm.lmax = 0;
  double f000 = 0.0;
  long nindep = 0, nterms = 0, nabsent = 0;
  write(iout, "(A)", " Input data is from least squares program");

  int unit = fourier_unit;
  ofours(iout, unit, run.fnames.cid, run.fnames.mid, "OLD");
  const std::string fourier_name = units().name(unit).empty() ? std::string("vq.fou") : units().name(unit);

  std::vector<IndexOp> ops;
  ops.reserve(run.symmop.ops.size());
  for (const SymOp& op : run.symmop.ops) ops.push_back(index_operator(op));

  // The sums behind the estimates of sigma(rho): per distinct equivalent in
  // the Friedel half, sigma(Fobs)^2 and (Fobs - |Fmod1|)^2.
  double sum_sig = 0.0, sum_del = 0.0;
  TermWriter tape(cm.ltape1);
  for (;;) {
    const FouRecord r = binrd(run, unit);
    if (r.end) break;
    const bool origin = r.hkl == FourierHkl{0, 0, 0};
    // A positive F(000) goes past the window and absence tests; its sin(theta)/lambda of 0 would
    // fail the lower limit.
    if (origin && r.v[0] > 0.0) {
      f000 = r.v[0];
    } else if (r.stl > sntlmax || r.stl < sntlmin) {
      continue;
    } else if (systematic_absence(r.hkl, run.symmop.ops)) {
      // A reflection the space group forbids has no place in a map of the
      // crystal's symmetry: only its first equivalent would be summed.
      ++nabsent;
      continue;
    }
    auto [a, b] = coefficient(sel.ntapin, r.v);
    if (a == 0.0 && b == 0.0) continue;
    ++nindep;
    if (origin) {
      // The origin is its own Friedel mate, while any other term of the half set stands for two
      // reflections, so it enters with half weight.
      a *= 0.5;
      b *= 0.5;
    } else if (std::abs(long(r.hkl[0])) + std::abs(long(r.hkl[1])) + std::abs(long(r.hkl[2])) > max_index_sum) {
      write(iout, "(' Indices are wrong')");
      write(iout, "(' Reflection ',3i8,' of the Fourier file: |h|+|k|+|l| exceeds ',i0)", r.hkl, max_index_sum);
      throw Stop{1};
    }
    const std::vector<Term> terms = expand(ops, cm.iperm, r.hkl, a, b, cm.kmax, cm.lmax);
    for (const Term& t : terms) tape.add(t);
    nterms += long(terms.size());
    if (!origin) {
      // The sums run over reflections that pass the window, weighted by their number of distinct
      // equivalents. The factor 2 under the roots below brings in the Friedel mates left off the
      // tape.
      const double m = double(terms.size());
      const double del = r.v[0] - std::hypot(r.v[3], r.v[4]);
      sum_sig += m * r.v[1] * r.v[1];
      sum_del += m * del * del;
    }
  }
  tape.finish();
  units().rewind(cm.ltape1);

  if (sel.ntapin == 20 || sel.ntapin == 22) {
    write(iout,
          "(                                                                ' Sig(rho) in electron/cubic Angstrom "
          "estimated from sig'         ,' and del, respectively.'/                                       ' Sig(rho) "
          "= sqrt(sum(sig(F)**2))/V = ',                          f7.4/' sig(rho) = sqrt(sum(del(F)**2))/V = ',f7.4/)",
          std::sqrt(2.0 * sum_sig) / cm.vol, std::sqrt(2.0 * sum_del) / cm.vol);
  }
  if (nabsent > 0)
    write(iout, "(' The ',i0,' records of reflections the space group forbids (systematic absences) were left out.')",
          nabsent);
  if (nindep == 0) {
    write(iout, "(' No Input data = no calculation')");
    vqexit(" RIP : no reflections in the Fourier file " + fourier_name);
  }
  if (nterms == 0) {
    write(iout, "(' There are no expanded data end calculation')");
    vqexit(" RIP : no data on expanded set");
  }
  write(iout,
        "(/' The ',i0,                                                      ' independent reflections have been "
        "expanded to ',i0,             ' terms.'/)",
        nindep, nterms);
  if (f000 > 0.0) {
    write(iout, "(' F(000) reflection record read from vq.fou. F(000) = ',    f10.2/)", f000);
  } else if (sel.ntapin == 20 || sel.ntapin == 22 || sel.ntapin == 23) {
    // An observed or model map without F(000) lacks its mean, F(000)/V.
    write(iout, "(1x,a/)", std::string(maps::no_f000_note));
  }
}

}  // namespace vq::vqmaps
