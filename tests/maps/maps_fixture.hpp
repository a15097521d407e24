// Test fixture of the vqmaps tests: a fresh working directory, the listing
// on its channel, a master file loaded into the image, a small vq.fou.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/fourio.hpp"
#include "common/loadmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "maps/fmrun.hpp"

namespace vqtest {

class MapsDir : public ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    open_listing();
  }

  // The listing so far; it goes on after the call.
  std::string listed() {
    vq::units().close(run.comunic.iout);
    std::string s = get("list.out");
    open_listing();
    return s;
  }

  // Writes vq.mas and loads its image with the VQMAPS section.
  void load_master(const std::string& text) {
    put("vq.mas", text);
    vq::common().mf = {};
    int found = 0;
    ASSERT_EQ(vq::loadmf(run.comunic.iout, 10, "VQMAPS", found), 0);
  }

  struct FouRec {
    vq::FourierHkl hkl;
    vq::FourierValues v;
  };
  // Records without a 0 0 0 end as txt2map ends them: with a record 0 0 0
  // of zeros, which closes the file and gives no F(000).
  static void write_fou(std::vector<FouRec> recs) {
    const bool f000 =
        std::any_of(recs.begin(), recs.end(), [](const FouRec& r) { return r.hkl == vq::FourierHkl{0, 0, 0}; });
    if (!recs.empty() && !f000) recs.push_back({{0, 0, 0}, {}});
    int unit = 0;
    vq::ofours(6, unit, "", "", "ANYWAY");
    for (const FouRec& r : recs) vq::wfours(unit, r.hkl, r.v);
    vq::cfour(6, unit);
  }

  vq::vqmaps::MapsRun run;

private:
  void open_listing() {
    ASSERT_EQ(vq::vqopen(run.comunic.iout, "list.out", "UNKNOWN", "FORMATTED", 0), 0);
    // Go on at its end.
    while (vq::units().read_line(run.comunic.iout)) {
    }
  }
};

// The maps of tests/maps/thpp_reference.txt (numpy): the VQMAPS section
// that asks for each and its values, x fastest.
struct ReferenceMap {
  std::string name;
  int code = 0, nx = 0, ny = 0, nz = 0;
  std::string section;
  std::vector<double> values;
};

inline std::vector<ReferenceMap> reference_maps() {
  std::ifstream in(VQ_SOURCE_DIR "/tests/maps/thpp_reference.txt");
  std::vector<ReferenceMap> maps;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("map ")) continue;
    ReferenceMap m;
    std::istringstream head(line.substr(4));
    head >> m.name >> m.code >> m.nx >> m.ny >> m.nz;
    while (std::getline(in, line) && line != "values") m.section += line + "\n";
    const std::size_t n = std::size_t(m.nx) * std::size_t(m.ny) * std::size_t(m.nz);
    double x = 0;
    while (m.values.size() < n && in >> x) m.values.push_back(x);
    maps.push_back(std::move(m));
  }
  return maps;
}

// A number of tests/maps/thpp_reference.txt by its name.
inline double reference_number(const std::string& key) {
  std::ifstream in(VQ_SOURCE_DIR "/tests/maps/thpp_reference.txt");
  std::string k;
  while (in >> k) {
    if (k == key) {
      double v = 0;
      in >> v;
      return v;
    }
  }
  ADD_FAILURE() << "no " << key << " in thpp_reference.txt";
  return 0;
}

// The general cards of a master file: title, cell, wavelength, symmetry.
inline std::string general_cards(const std::string& cell, const std::string& symmetry) {
  return "TITL test structure\nCELL " + cell + "\nWAVE 0.71073\n" + symmetry;
}

}  // namespace vqtest
