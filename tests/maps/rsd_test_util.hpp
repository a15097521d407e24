// Helpers of the vqrsd tests: Fourier files, master files and the expanded
// reflections of map.bin.
#pragma once

#include <gtest/gtest.h>

#include <array>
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

inline void write_fou(const std::string& path, const std::vector<Fou>& recs) {
  std::ofstream out(path, std::ios::binary);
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

inline std::string fixture_dir() { return std::string(VQ_FIXTURES_DIR) + "/maps/rsd/thpp/"; }

inline void copy_thpp() {
  namespace fs = std::filesystem;
  for (const char* f : {"vq.fou", "vq.mas", "vq.res"})
    fs::copy_file(fixture_dir() + f, f, fs::copy_options::overwrite_existing);
}

}  // namespace rsdtest
