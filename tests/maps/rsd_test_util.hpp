// Helpers of the vqrsd tests: Fourier files, master files and the expanded
// reflections of map.bin.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "maps/rsd_expand.hpp"
#include "maps/rsd_run.hpp"

namespace rsdtest {

// One record of vq.fou: h k l, FOBS SIGFOBS PHASE AMOD1 BMOD1 AMOD2 BMOD2.
struct Fou {
  int h, k, l;
  std::array<float, 7> v;
};

// Records without a 0 0 0 end as txt2map ends them: with a record 0 0 0 of
// zeros, which closes the file and gives no F(000).
inline void write_fou(const std::string& path, std::vector<Fou> recs) {
  std::ofstream out(path, std::ios::binary);
  const bool f000 = std::any_of(recs.begin(), recs.end(), [](const Fou& r) { return r.h == 0 && r.k == 0 && r.l == 0; });
  if (!recs.empty() && !f000) recs.push_back({0, 0, 0, {}});
  for (const Fou& r : recs) {
    const std::int32_t n = 40;
    const std::int32_t hkl[3] = {r.h, r.k, r.l};
    out.write(reinterpret_cast<const char*>(&n), 4);
    out.write(reinterpret_cast<const char*>(hkl), 12);
    out.write(reinterpret_cast<const char*>(r.v.data()), 28);
    out.write(reinterpret_cast<const char*>(&n), 4);
  }
}

// A master file with the cards and a VQRSD section of the given lines.
inline std::string master(const std::string& cards, const std::vector<std::string>& select) {
  std::string s = "TITLE test\n" + cards;
  s += "!\n   MODULE *VQRSD\n";
  for (const std::string& l : select) s += "SELECT " + l + "\n";
  s += "END VQRSD\n";
  return s;
}

// An expanded reflection as stored in map.bin.
struct Stored {
  vq::maps::rsd::Hkl h;
  double a, b;
};

// The expanded reflections in map.bin (open on run.ch.map, as expand left it)
// and the number of records holding them.
inline std::vector<Stored> stored(const vq::maps::rsd::RsdRun& run, int* records = nullptr) {
  namespace rsd = vq::maps::rsd;
  vq::units().rewind(run.ch.map);
  std::vector<Stored> out;
  int nrec = 0;
  while (auto rec = vq::read_record(run.ch.map)) {
    ++nrec;
    std::array<std::int64_t, rsd::block_size> keys{};
    std::array<float, 2 * rsd::block_size> ab{};
    rec->get(std::span<std::int64_t>(keys));
    rec->get(std::span<float>(ab));
    for (std::size_t i = 0; i < keys.size() && long(out.size()) < run.exp.stored; ++i) {
      out.push_back({rsd::unpack_key(keys[i]), ab[2 * i], ab[2 * i + 1]});
    }
  }
  if (records) *records = nrec;
  return out;
}

// A symmetry operator for a synthetic map: integer rotation and translation.
struct MapOp {
  std::array<std::array<int, 3>, 3> r;
  vq::maps::rsd::Vec3 t;
};

// Writes map.bin as the map pass does, on channel unit (opened here):
// values[(y * nc + z) * na + x] are the integer map values.
inline void write_map_bin(int unit, const std::array<double, 6>& cell, const std::vector<MapOp>& ops, int centric,
                          int latt, int na, int nb, int nc, const std::vector<int>& values, double scale = 0.1) {
  vq::OpenOptions opt;
  opt.form = vq::Form::unformatted;
  ASSERT_EQ(vq::units().open(unit, "map.bin", opt), 0);
  vq::RecordWriter h;
  h.put_text("", 72);
  h.put(std::int32_t(1)).put(scale).put(std::int32_t(0));
  h.put(std::span<const double>(cell));
  h.put(std::int32_t(ops.size())).put(std::int32_t(centric)).put(std::int32_t(latt)).put(std::int32_t(10));
  for (const MapOp& op : ops) h.put(std::span<const double>(op.t));
  for (const MapOp& op : ops) {
    for (const auto& row : op.r) h.put(std::span<const int>(row));
  }
  vq::write_record(unit, h);
  vq::RecordWriter dims;
  dims.put(std::int32_t(na)).put(std::int32_t(nc)).put(std::int32_t(nb));
  vq::write_record(unit, dims);
  for (int y = 0; y < nb; ++y) {
    vq::RecordWriter sec;
    for (int z = 0; z < nc; ++z) {
      const int* row = values.data() + (std::size_t(y) * std::size_t(nc) + std::size_t(z)) * std::size_t(na);
      for (int x = 0; x < na; ++x) sec.put(std::int32_t(row[x]));
      sec.put(std::int32_t(row[0])).put(std::int32_t(row[na > 1 ? 1 : 0]));
    }
    vq::write_record(unit, sec);
  }
}

// The Fourier file at from with its residual coefficients D = Fobs
// exp(i phase) - Fmod1 times e: FOBS and PHASE of each record rewritten so
// that Fobs' exp(i phase') = Fmod1 + e D (as make_rsd_flat_reference.py
// does), written to to.
inline void write_flattened_fou(const std::string& from, const std::string& to, double e) {
  std::ifstream in(from, std::ios::binary);
  std::vector<Fou> recs;
  char rec[48];
  while (in.read(rec, sizeof rec)) {
    Fou r{};
    std::memcpy(&r.h, rec + 4, 4);
    std::memcpy(&r.k, rec + 8, 4);
    std::memcpy(&r.l, rec + 12, 4);
    std::memcpy(r.v.data(), rec + 16, 28);
    const std::complex<double> fo = std::polar(double(std::fabs(r.v[0])), double(r.v[2]));
    const std::complex<double> m1(r.v[3], r.v[4]);
    const std::complex<double> fn = m1 + e * (fo - m1);
    r.v[0] = float(std::abs(fn));
    r.v[2] = float(std::arg(fn));
    recs.push_back(r);
  }
  write_fou(to, recs);
}

inline const MapOp identity_op{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};

inline std::string fixture_dir() { return std::string(VQ_FIXTURES_DIR) + "/maps/rsd/thpp/"; }

inline void copy_thpp() {
  namespace fs = std::filesystem;
  for (const char* f : {"vq.fou", "vq.mas", "vq.res"})
    fs::copy_file(fixture_dir() + f, f, fs::copy_options::overwrite_existing);
}

}  // namespace rsdtest
