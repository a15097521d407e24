// Reference groups computed once by tools/spacegroup/make_reference.py with
// cctbx, gemmi and spglib (committed as reference_groups.txt).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sgtest {

// One Wyckoff position as the reference file gives it. The special-position test matches it on
// mult, site_order and point_group, the last only after removing the orientation.
struct RefWyckoff {
  int mult = 0;
  std::string point_group;  // cctbx's site point-group type, e.g. "mm2"
  int site_order = 0;
  std::string special_op;
};

// One setting, filled from one line of the file. The tests reach it by its place in the vector, so
// the lines must stand in the order of the table rows.
struct RefGroup {
  int row = 0, order = 0, nltr = 0, centric = 0, number = 0;
  std::string hm_ok, schoenflies;
  std::vector<std::array<int, 12>> ops;  // rotation, translation in 24ths (min over lattice)
  std::vector<RefWyckoff> wyckoff;
  std::vector<std::array<int, 3>> centring;  // lattice translations in 24ths, sorted
};

// Keeps empty items between separators but yields none after a trailing one: "a,,b" gives three
// items, "a,b," gives two, and an empty string gives an empty list.
inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// An unopened file gives an empty vector rather than an error. A malformed line does throw: at()
// on a missing field, which includes a blank line, and stoi on a field that does not start with a
// number.
inline std::vector<RefGroup> load_reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/spacegroup/reference_groups.txt");
  std::vector<RefGroup> groups;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = split(line, '|');
    RefGroup g;
    g.row = std::stoi(f.at(0));
    g.order = std::stoi(f.at(1));
    g.nltr = std::stoi(f.at(2));
    g.centric = std::stoi(f.at(3));
    g.number = std::stoi(f.at(4));
    g.hm_ok = f.at(5);
    g.schoenflies = f.at(6);
    for (const auto& o : split(f.at(7), ';')) {
      const auto v = split(o, ',');
      std::array<int, 12> a{};
      for (int i = 0; i < 12; ++i) a[i] = std::stoi(v.at(i));
      g.ops.push_back(a);
    }
    for (const auto& w : split(f.at(8), ';')) {
      const auto v = split(w, ':');
      g.wyckoff.push_back({std::stoi(v.at(0)), v.at(1), std::stoi(v.at(2)), v.at(3)});
    }
    for (const auto& c : split(f.at(9), ';')) {
      const auto v = split(c, ',');
      g.centring.push_back({std::stoi(v.at(0)), std::stoi(v.at(1)), std::stoi(v.at(2))});
    }
    groups.push_back(g);
  }
  return groups;
}

}  // namespace sgtest
