// Restriction codes and constraint lines of an atom on a special position:
// the harmonic (Uij), third-order (Cijk) and fourth-order (Dijkl)
// displacement parameters from the site's invariant tensors, and the
// coordinates from the triplet of the site table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "setup/site/model.hpp"
#include "setup/site/symm.hpp"
#include "setup/site/tensors.hpp"

namespace vq::site {

// Refinement flags 1..34 of an atom (element 0 unused): 3 coordinates, 6 Uij,
// 10 Cijk, 15 Dijkl.
using KeyRow = std::array<int, 35>;

// The site symbol without its dots, with 2mm and m2m read as mm2, -4m2 as
// -42m, -62m as -6m2 and m-3 as m3, as the site table spells them.
std::string alignssym(std::string_view symbol);

// Which rows of the site table an atom may take.
enum class Eligible {
  own_axes,  // hexagonal axes: rows for hexagonal axes only; other axes: the others only
  any_row,   // hexagonal axes: every row; other axes: rows for other axes only
};

// The first row (1..152) whose codes and symbol are those given, 0 for none.
int find_site_row(std::string_view symbol, std::string_view b, std::string_view c, std::string_view d, int lhex,
                  Eligible rule);

// Classification of the invariant tensors.
std::string gettableentryuij(const std::array<double, 6>& u, double tol = 1e-6);
std::string gettableentrycijk(const std::array<double, 10>& c, double tol = 1e-6);
std::string gettableentrydijkl(const std::array<double, 15>& d, double tol = 1e-6);

// The constraint lines of the tensors for atom n (flags set in key).
std::vector<std::string> uij_constraints(const std::array<double, 6>& u, int n, KeyRow& key, std::string& code,
                                         double tol = 1e-6);
std::vector<std::string> cijk_constraints(const std::array<double, 10>& c, int n, KeyRow& key, std::string& code,
                                          double tol = 1e-6);
std::vector<std::string> dijkl_constraints(const std::array<double, 15>& d, int n, KeyRow& key, std::string& code,
                                           double tol = 1e-6);
// Coordinate flags and lines of atom n on a site of the triplet; polarkey
// fixes the first atom's coordinates along polar axes.
std::vector<std::string> xyz_constraints(std::string_view triplet, int n, KeyRow& key,
                                         const std::array<int, 3>& polarkey);

// The triplet of the site table for the symbol and codes ("" for none).
std::string lookupcor(const Symm& s, std::string_view symbol, std::string_view b, std::string_view c,
                      std::string_view d);

// The generators that write the lines: Uij and coordinate lines to the
// listing and the constraint list (after a header naming the atom), Cijk and
// Dijkl lines to the listing and anharmonic.con (count raised per line).
void getuijconstraints(Model& m, const std::array<double, 6>& u, int n, KeyRow& key, std::string& code,
                       const std::string& label);
void getcijkconstraints(Model& m, const std::array<double, 10>& c, int n, KeyRow& key, std::string& code, int& count);
void getdijklconstraints(Model& m, const std::array<double, 15>& d, int n, KeyRow& key, std::string& code,
                         int& count);
void getxyzconstraints(Model& m, const Symm& s, int n, KeyRow& key, std::string_view triplet, const std::string& label);

// Everything the analysis gives for one site: the test hook of the
// constraint engine.
struct SiteResult {
  std::string symbol;  // aligned
  InvariantTensors tensors;
  std::string b, c, d;
  KeyRow key{};
  std::vector<std::string> uij_lines, cijk_lines, dijkl_lines, xyz_lines;
  std::string triplet;
};
// rotations: the site's operators (identity included); symbol: the site
// symbol of the space group's position; atom n.
SiteResult analyse_site(const std::vector<Mat3>& rotations, std::string_view symbol, int lhex, int n = 1,
                        const std::array<int, 3>& polarkey = {1, 1, 1});

}  // namespace vq::site
