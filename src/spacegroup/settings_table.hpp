// The read-only table of 654 space-group settings (one row per setting, in the
// order callers search it: the first row whose group matches wins).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vq::sg {

struct Setting {
  std::string_view hall;         // Hall symbol, origin shift without blanks: "P 31 2 (004)"
  std::string_view hm_long;      // "P 1 21/c 1"
  std::string_view hm_short;     // "P121/c1:b1"
  std::string_view schoenflies;  // "C2h^5"; blank for the triclinic C cells
  int number;                    // 1..230
  int set;                       // 1 or 2 for the origin choices "1"/"2", else 0
  int mult;                      // general-position operators (primitive cell for R(hex), C 1, -C 1)
};

// Generated from tools/spacegroup/settings.txt by tools/spacegroup/gen_settings_table.py.
extern const std::array<Setting, 654> sg_data;

// Accessors take the row number n = 1..654; another n reads as an empty row
// (blank texts, zero numbers).  Text results are cut to `len` characters or
// filled with blanks behind them.
int sgdata();
std::string sghallsymbol(int n, std::size_t len = 14);
std::string sghmsymbol2(int n, std::size_t len = 10);
std::string sghmsymbol1(int n, std::size_t len = 10);
std::string sgschoenflies(int n, std::size_t len = 6);
int sgnum(int n);
int sgset(int n);
int sgmult(int n);

// Text cut to len characters or filled with blanks to len.
std::string fit(std::string_view text, std::size_t len);

}  // namespace vq::sg
