// Selection of the Fourier coefficients of vq.fou and their expansion by
// symmetry into one Friedel half of the reciprocal lattice.
#include "maps/rsd_expand.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fourio.hpp"
#include "common/getsym.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtime.hpp"
#include "maps/map_inputs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace vq::maps::rsd {

namespace {

// One record of map.bin: block_size keys, then block_size pairs (A, B).
struct Block {
  std::array<std::int64_t, block_size> key{};
  std::array<float, 2 * block_size> ab{};
  int n = 0;

  void write(int unit) {
    RecordWriter rec;
    rec.put(std::span<const std::int64_t>(key));
    rec.put(std::span<const float>(ab));
    write_record(unit, rec);
    key.fill(0);
    ab.fill(0.0f);
    n = 0;
  }
};

// One equivalent of an accepted record: its key in the Friedel half and its
// coefficient there.
struct Term {
  std::int64_t key = 0;
  double a = 0.0, b = 0.0;
};

// h' = h R: the index of the reflection equivalent to h under an operator.
Hkl transform(const Hkl& h, const RsdOperator& op) {
  Hkl r{};
  for (std::size_t i = 0; i < 3; ++i) {
    r[i] = h[0] * op.irot[0][i] + h[1] * op.irot[1][i] + h[2] * op.irot[2][i];
  }
  return r;
}

}  // namespace

bool rdrec(int unit, FouRecord& r) {
  FourierHkl hkl{};
  FourierValues v{};
  int end = 0;
  rfours(unit, hkl, v, end);
  if (end != 0) return false;
  r.h = hkl;
  r.fobs = v[0];
  r.sigfobs = v[1];
  r.aobs = std::fabs(r.fobs) * std::cos(v[2]);
  r.bobs = std::fabs(r.fobs) * std::sin(v[2]);
  r.a1 = v[3];
  r.b1 = v[4];
  r.a2 = v[5];
  r.b2 = v[6];
  return true;
}

void expand_reflections(RsdRun& run) {
  const double start = vqtime(1);
  const RsdOptions& o = run.opt;
  const RsdCrystal& x = run.xtal;
  RsdExpansion& e = run.exp;
  const std::array<int, 3> half{run.grid.nx / 2, run.grid.ny / 2, run.grid.nz / 2};
  const int u = run.ch.list;

  // The full group (centring and inversion copies) decides which records
  // the space group forbids.
  std::vector<SymOp> group;
  for (const RsdOperator& op : x.ops) group.push_back(SymOp{op.rot, op.trans});
  Lattice lattice;
  lattice.nlat = x.ncent;
  for (std::size_t c = 0; c < lattice.vec.size(); ++c) lattice.vec[c] = x.centring[c];
  lattice.centric = x.centric;
  expand_symmetry(group, lattice);

  std::vector<Term> terms;
  std::vector<std::int64_t> keys;
  keys.reserve(x.ops.size());
  FouRecord r;
  long records = 0;
  long taken = 0;  // accepted records other than F(000)
  for (;;) {
    try {
      if (!rdrec(run.ch.fou, r)) break;
    } catch (const Error& err) {
      const std::string text = std::string(" * * * read error on the Fourier file: ") + err.what();
      write_line(u, text);
      throw Error(text);
    }
    ++records;
    if (const std::string fault = maps::fourier_record_fault({r.fobs, r.sigfobs, 0.0, r.a1, r.b1, r.a2, r.b2});
        !fault.empty()) {
      const std::string text = " * * * Fourier file vq.fou: record " + std::to_string(records) + ": " + fault;
      write_line(u, text);
      throw Error(text);
    }
    const bool f000 = r.h[0] == 0 && r.h[1] == 0 && r.h[2] == 0;
    // A record 0 0 0 of zeros (the end of a file of txt2map without F(000))
    // carries neither F(000) nor a coefficient.
    if (f000 && r.fobs == 0.0 && r.sigfobs == 0.0 && r.a1 == 0.0 && r.b1 == 0.0 && r.a2 == 0.0 && r.b2 == 0.0)
      continue;
    if (r.fobs == 0.0) r.fobs = 0.001;
    if (f000) {
      e.f000 = r.fobs;
    } else if (systematic_absence(r.h, group)) {
      // A reflection the space group forbids has no place in a map of the
      // crystal's symmetry (its equivalents would carry phases that
      // contradict one another).
      ++e.absent;
      continue;
    } else {
      const double stl = x.metric.stol(r.h);
      const bool outside = stl < o.snlmin || stl > o.snlmax;
      if (outside) ++e.outside;
      const double fmod1 = std::hypot(r.a1, r.b1);
      const bool weak = r.fobs < o.sig * r.sigfobs;
      if (fmod1 / r.fobs < o.phase) {
        ++e.phase_cut;
        if (weak) ++e.sig_cut;
        continue;
      }
      if (weak) {
        ++e.sig_cut;
        continue;
      }
      if (outside) continue;
    }

    ++e.accepted;
    if (!f000) ++taken;
    double a = 0.0, b = 0.0;
    switch (o.type) {
      case MapType::fobs: a = r.aobs, b = r.bobs; break;
      case MapType::fmod1: a = r.a1, b = r.b1; break;
      case MapType::fmod2: a = r.a2, b = r.b2; break;
      case MapType::fobs_fmod1: a = r.aobs - r.a1, b = r.bobs - r.b1; break;
      case MapType::fobs_fmod2: a = r.aobs - r.a2, b = r.bobs - r.b2; break;
      case MapType::fmod1_fmod2: a = r.a1 - r.a2, b = r.b1 - r.b2; break;
    }

    keys.clear();
    for (const RsdOperator& op : x.ops) {
      const Hkl hp = transform(r.h, op);
      bool inside = true;
      for (std::size_t i = 0; i < 3 && inside; ++i) {
        inside = std::abs(hp[i]) < half[i];
        if (inside) e.hklmax[i] = std::max(e.hklmax[i], std::abs(hp[i]));
      }
      if (!inside) continue;
      // The Friedel half: the first non-zero of l, h, k positive.
      const int s = hp[2] != 0 ? (hp[2] > 0 ? 1 : -1) : hp[0] != 0 ? (hp[0] > 0 ? 1 : -1) : (hp[1] >= 0 ? 1 : -1);
      const std::int64_t key = pack_key(s * hp[0], s * hp[1], s * hp[2]);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      // F(h R) = F(h) exp(-2 pi i h.t); the mate -h R holds its conjugate.
      const double ht = double(r.h[0]) * op.trans[0] + double(r.h[1]) * op.trans[1] + double(r.h[2]) * op.trans[2];
      const double phi = -2.0 * std::numbers::pi * (ht - std::floor(ht));
      const double c = std::cos(phi), sn = std::sin(phi);
      terms.push_back({key, a * c - b * sn, double(s) * (a * sn + b * c)});
    }
  }
  // An empty Fourier file is a damaged one (vqfit always writes F(000)):
  // a map of zeros from it would pass for a flat residual density.
  if (records == 0) {
    const std::string text = " * * * the Fourier file vq.fou holds no reflections";
    write_line(u, text);
    throw Error(text);
  }
  // Records that meet at one index of the Friedel half (the two mates of a
  // Friedel pair, which differ where anomalous scatterers break Friedel's
  // law, or equivalents measured apart) each enter the map once: their
  // coefficients are averaged there, as vqmaps averages its terms.
  std::stable_sort(terms.begin(), terms.end(), [](const Term& p, const Term& q) { return p.key < q.key; });
  Block block;
  for (std::size_t i = 0; i < terms.size();) {
    std::size_t j = i;
    double a = 0.0, b = 0.0;
    for (; j < terms.size() && terms[j].key == terms[i].key; ++j) {
      a += terms[j].a;
      b += terms[j].b;
    }
    a /= double(j - i);
    b /= double(j - i);
    const std::size_t k = std::size_t(block.n);
    block.key[k] = terms[i].key;
    block.ab[2 * k] = float(a);
    block.ab[2 * k + 1] = float(b);
    ++block.n;
    e.amplitude_sum += std::hypot(a, b);
    ++e.stored;
    if (block.n == block_size) block.write(run.ch.map);
    i = j;
  }
  if (block.n > 0) block.write(run.ch.map);
  run.timing.expansion = vqtime(1) - start;

  write(u, "(/)");
  write(u, "(30x,'h',9x,'k',9x,'l')");
  write(u, "(1x,'Maximum indices ',4x,3i10)", e.hklmax);
  write(u, "()");
  write(u, "(1x,i0,' reflections have been expanded to ',i0,' reflections')", e.accepted, e.stored);
  write(u, "()");
  if (e.outside > 0)
    write(u, "(1x,i0,' input reflections rejected - outside sin(theta)/','lambda limits')", e.outside);
  if (e.phase_cut > 0)
    write(u, "(1x,i0,' input reflections rejected - |Fmod1|/Fobs below PHASE cutoff',f6.2)", e.phase_cut, o.phase);
  if (e.sig_cut > 0) write(u, "(1x,i0,' input reflections rejected - F/sigma(F) < ',f6.2)", e.sig_cut, o.sig);
  if (e.absent > 0)
    write(u, "(1x,i0,' input reflections rejected - systematic absences of the space group')", e.absent);
  if (e.f000 > 0.0) {
    write(u, "(/1x,'F(000) reflection record read from vq.fou. F(000) =',f10.2/)", e.f000);
  } else if (o.kind != 1) {
    // An observed or model map without F(000) lacks its mean, F(000)/V.
    write(u, "(/1x,a/)", std::string(maps::no_f000_note));
  } else {
    write(u, "(1x)");
  }
  // A map of F(000) alone (or of nothing) would pass for a flat one.
  if (taken == 0) {
    const std::string text = " * * * no reflection of vq.fou but F(000) passes the selection of the VQRSD section "
                             "(the counts of those left out are in the listing): the map would be flat";
    write_line(u, text);
    throw Error(text);
  }
}

}  // namespace vq::maps::rsd
