// The normal-mode program vqmod2: displacement tensors calculated for an
// isolated molecule (vq_mod2.inp, the GROUP blocks that vqmod1 writes)
// carried over to the atoms of a refined crystal model (vq.inp), through
// local coordinate systems built alike on both geometries.  The rigid-bond
// test (DMSDA) compares refined and calculated tensors; vq_mod2.res is vq.inp
// with the calculated tensors in place of the refined ones.
//
// Every atom of a group gets its x axis towards its nearest neighbour in the
// group and its x,y plane through the nearest neighbour off that line (a
// dummy atom beside a linear group), chosen on the calculated geometry and
// used for both.  A tensor U_cart of the calculation becomes R U_cart R^T in
// the atom's local system (R: the axes as rows), and the crystal tensor that
// has the same local form on the refined geometry is T^-1 U_loc T^-T with
// T = R N, N = A diag(a*, b*, c*) taking crystal tensors to Cartesian ones.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "common/parmio.hpp"

namespace vq::thermal {

using Sym6 = std::array<double, 6>;  // U11 U22 U33 U12 U13 U23

// The parameter file as read (and written back).
struct ParModel {
  ParHeader h;
  std::vector<std::array<double, 3>> dummies;
  std::vector<ParAtom> atoms;
  std::vector<int> kappa_set;
  std::vector<std::array<double, 6>> kappas;
  std::array<double, 7> ext{};
  double t0 = 0.0;
  std::vector<double> scale;
};

// A GROUP block of vq_mod2.inp: atoms first to last (1-based, file order).
struct Group {
  int first = 0, last = 0;
  bool linear = false;
};

// Local-axes codes of an atom: AX1 AX2 ATOM0 ATOM1 ATOM2.
using AxisCodes = std::array<int, 5>;

// The atoms of one pass, numbered 1 to n (entry 0 unused, entry n + 1 the
// dummy atom of a linear group).
struct Mod2Atoms {
  std::vector<std::string> label;
  std::vector<Vec3> x;
  std::vector<Sym6> u;
  std::vector<Mat3> axes;  // columns: the local x, y, z axes
  int n = 0;

  void resize(int count);
};

struct Mod2Run {
  int listing = 12, master = 51, par = 13, input = 14;
  std::string cid;
  Cell cell;
  Mat3 a{}, nmat{};  // fractional -> Cartesian; crystal tensor -> Cartesian tensor
  Mat3 ninv{};
  // vq_mod2.inp
  std::vector<std::string> label1;  // index 1..n
  std::vector<int> parnum;          // parameter-file atom of each
  std::vector<Vec3> xcalc;
  std::vector<Sym6> ucalc;  // frame of the calculation, later local, later crystal
  std::vector<Group> groups;
  // Chosen on the calculated geometry, used for both.
  std::vector<AxisCodes> codes;
  std::vector<std::vector<int>> icon;  // neighbours of each atom in its group, nearest first
  std::vector<double> dms1, dms2;      // refined and calculated DMSDA of all pairs, packed
};

// The symmetric matrix of six components and back.
Mat3 btou(const Sym6& u);
Sym6 utob(const Mat3& t);

// Atom table of atoms f to l.
void prp(int listing, int f, int l, const Mod2Atoms& at);
// x := A x, U := A U A^T for atoms f to l.
void trmx(int f, int l, const Mat3& a, Mod2Atoms& at);
void trmu(int f, int l, const Mat3& a, Mod2Atoms& at);

// Neighbour lists of a group and their listing.
void con(int f, int l, int listing, const Mod2Atoms& at, std::vector<std::vector<int>>& icon);
// First neighbour slot (from 2) whose direction is not that of the nearest
// neighbour, 0 when there is none.
int grlin(int atom, int slots, const std::vector<std::vector<int>>& icon, const Mod2Atoms& at);
// Axis codes of the atoms of a group (ATOM2 0 where grlin finds none).
void setloc(int f, int l, const std::vector<std::vector<int>>& icon, const Mod2Atoms& at,
            std::vector<AxisCodes>& codes);
// The dummy atom (number n + 1) of a linear group, ATOM2 of its atoms.
void setdum(int f, int l, Mod2Atoms& at, std::vector<AxisCodes>& codes);
// The local axes of group g and their listing; an atom without axes stops.
void setcor(int g, const Group& gr, int listing, Mod2Atoms& at, std::vector<AxisCodes>& codes);

// Position of the pair (i, j), i < j, of atoms 1 to n in a packed table.
inline std::size_t pair_index(int n, int i, int j) {
  return std::size_t(i - 1) * std::size_t(n) - std::size_t(i) * std::size_t(i + 1) / 2 + std::size_t(j) - 1;
}

// The DMSDA of all pairs of atoms f to l (packed for that range) and their table.
std::vector<double> delmsda(int listing, int f, int l, const Mod2Atoms& at);
// Refined against calculated DMSDA of each atom's eight nearest partners.
void cdms(int listing, const Mod2Atoms& at, const std::vector<std::vector<int>>& icon,
          const std::vector<double>& refined, const std::vector<double>& calculated);

// vq.inp (never vq.res) into the model; the compound id must be cid.
ParModel rdpar(int listing, int unit, const std::string& cid);
// vq_mod2.res.
void wrpar(int listing, int unit, const std::string& cid, const ParModel& model);

int run_vqmod2();

}  // namespace vq::thermal
