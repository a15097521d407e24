// Working data of the local-coordinate program vqnefa: the options of
// nefa.inp, the structure read from the master and parameter files with the
// symmetry images that complete its fragments, the covalent neighbours, the
// rings, the dummy atoms and the kappa sets.  The program owns one Nefa for
// the whole run and passes it to every routine.
//
// Atom, ring, dummy-atom and kappa-set numbers are 1-based as in the files
// written: element 0 of each table is unused.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/geometry.hpp"
#include "common/symtools.hpp"

namespace vq::nefa {

// Limits of the program.
inline constexpr int max_atoms = 90000;       // atoms read plus fragment images
inline constexpr int max_candidates = 1000;   // atoms accepted by one neighbour search
inline constexpr int max_rings = 100000;     // every ring of a metal-organic network in the size range
inline constexpr int max_rings_inorganic = 1000;  // beyond them an inorganic structure is a packing, no ring system
inline constexpr int max_ring_size = 100;     // members of one ring
inline constexpr int max_dummies = 999;       // the label DUMnnn has room for three digits
inline constexpr int max_symops = 192;
inline constexpr int max_scale = 99;
inline constexpr int n_elements = 106;

// Channels of the program's files.
inline constexpr int lu_newmas = 58;    // vq_new.mas
inline constexpr int lu_log = 35;       // vq_nefa.out
inline constexpr int lu_newinp = 48;    // vq_new.inp
inline constexpr int lu_console = 60;   // nefa_console.out
inline constexpr int lu_reset = 43;     // reset.inc
inline constexpr int lu_riding = 42;    // riding.con
inline constexpr int lu_options = 23;   // nefa.inp
inline constexpr int lu_master = 11;    // the master file read
inline constexpr int lu_param = 12;     // the parameter file read
inline constexpr int lu_oldmas = 13;    // the master file copied into vq_new.mas
inline constexpr int lu_disord = 90;    // disord.dat
inline constexpr int lu_complete = 44;  // complete.ang
inline constexpr int lu_error = 99;     // ERROR
inline constexpr int lu_warning = 98;   // WARNING
inline constexpr int lu_vqset = 30;     // vqset.out, the front end's log

// A fatal error: the routine that found it and the message.  The driver
// reports it (errmess) in the log, the console log and ERROR.
struct NefaError : Error {
  NefaError(std::string routine_name, std::string text);
  std::string routine;
  std::string message;
};
[[noreturn]] void fail(std::string_view routine, std::string_view message);

// The options of nefa.inp.
struct Options {
  std::string vqold;                  // master-file name
  std::array<std::string, 2> args;    // parameter-file name first (the master-file name while reading)
  int rings = 0;                      // RINGS given: the ring search runs
  int ftype = 0;                      // 2 with FORMAT
  std::string bank;                   // databank key: CR, BBB, SCM or VM
  int rename = 0;                     // rename switch and mode of the INPUT line (echoed only)
  int rename_mode = 0;
  int lsx = 0;                        // conversion only
  int lfh = 0;                        // hydrogen atoms are extended
  int verbosity = 1;
  std::array<double, 3> tols{double(0.2f), double(0.1f), double(0.1f)};  // bond, ring, group
  int compfrag = -1;                  // NCELLS: cells searched for complete fragments (-1: no search)
  bool inorganic = false;             // the structure is judged purely inorganic: a limited search
  int disorder = 0;                   // DISORD: disordered hydrogen atoms are extended too
  // KEYGEN: coordinates and displacements, for all atoms, for ordered
  // atoms; multipoles, for all atoms, for ordered atoms; kappas.
  std::array<int, 7> lkeys{};
  std::array<int, 2> lchem{1, 1};     // CHEMCON: constraints for hydrogen atoms, for other atoms
  int simple = 0;                     // SIMPLE: element and neighbour count decide equivalence
  int ring_min = 0;                   // RINGS: smallest and largest ring size
  int ring_max = 0;
  int ring_special = 0;               // atoms of one planar ring take their axes from it
};

struct Atom {
  Vec3 frac{};                 // fractional coordinates
  Vec3 cart{};                 // Cartesian coordinates, Angstrom
  int z = 0;                   // atomic number (0: no known element)
  int sitesym = 81;            // site-symmetry code of the atom record
  int tp = 0;                  // thermal-parameter type as read
  int sft = 0;                 // scattering-table number as read
  int lmax = 0;                // maximum multipole level: 2 for hydrogen, 4 otherwise
  double occ = 1.0;
  int occflag = 0;             // 0 full occupancy, 1 on a special position, -1 disordered
  std::string label;           // 8 characters at most, upper case as read
  std::string pseudo;          // pseudo site symmetry (5 characters at most)
  std::array<double, 6> u{};   // U11 U22 U33 U12 U13 U23 as read
  std::array<double, 25> anh{};  // third- and fourth-order coefficients as read
  int parent = 0;              // the atom read of which this is an image (0: an atom read)
  int nimages = 0;             // images made of an atom read

  // Set by the local-axes pass.
  double pv = 0.0;                                  // valence population
  std::array<std::array<double, 9>, 5> plm{};       // P(l, m), m = -4..4 at index m + 4
  std::array<int, 11> rec{};                        // the integers of the parameter-file atom record
  int kset = 0;                                     // kappa set
  int chemcon = 0;                                  // 1: kappa set taken from an equivalent atom
  int exflag = 0;                                   // 1: a functional group was recognised
  std::string group;                                // functional-group name (40 characters at most)
  std::array<int, 3> forh{};                        // hydrogen: parent's neighbour count, Z, H count
  // The local frame: the letters of the two axes and the kinds of point
  // they point at (an element symbol, or what a dummy atom stands for).
  std::array<std::string, 2> frame_axis;
  std::array<std::string, 2> frame_kind;
};

// One neighbour element of an atom: its atomic number and the neighbours of
// that element.
struct ElementGroup {
  int z = 0;
  std::vector<int> members;
};

// The neighbours of one atom, nearest first, and their element groups in
// increasing atomic number.
struct NeighbourList {
  std::vector<int> atoms;
  std::vector<double> dist;
  std::vector<ElementGroup> groups;
  int count() const { return int(atoms.size()); }
};

struct Ring {
  std::vector<int> members;    // atom numbers in the order round the ring
  int planar = 1;
  int centre = 0;              // dummy atom at the ring centre (0: none yet)
};

// The reduced connectivity table of the ring search: entries stand for
// atoms; connection slots hold entry numbers.
struct RingTable {
  std::vector<int> newat;                 // newat[e]: the atom of entry e
  std::vector<std::vector<int>> conmat;   // conmat[e]: connected entries
  int entries() const { return int(newat.size()) - 1; }
};

// A row of the master file's SCAT table: the table's name and the valence
// electrons of its orbitals (the negative populations summed, sign
// reversed), as the row gives them or, for a row without populations, the
// databank; nothing where neither says (a table the master file reads in).
struct ScatTable {
  std::string name;
  std::optional<int> valence;
  int line = 0;  // its line in the master file
};

struct KappaSet {
  double kappa = 1.0;
  double kappa_prime = 1.0;
  int sft = 0;
};

struct Nefa {
  Options opt;

  // Element data (covalent radii changed by RADII).
  std::array<std::string, n_elements + 1> atsym{};
  std::array<double, n_elements + 1> covrad{};

  // Structure.
  std::vector<Atom> atoms = std::vector<Atom>(1);  // 1..natom read, then images
  int natom = 0;
  std::vector<int> at_types;                       // atomic numbers in order of appearance
  std::string amodel = "TEST";
  std::array<int, 22> vqpars{};                    // USAGE (1-14) and LIMITS (15-22)
  std::array<double, 6> ucell{};
  Mat3 transf{};                                   // fractional -> Cartesian
  Mat3 transf_inv{};                               // Cartesian -> fractional
  std::vector<SymOp> symm;                         // operator 1 the identity
  std::array<int, 3> polax{1, 1, 1};               // 0 for a polar axis
  int centric = 1;
  char lattice = 'P';
  int neutrons = 0;
  std::string master_bank;                         // databank key of the master file's BANK card
  std::string master_bank_word;                    // the BANK card's word as typed (a key or a file name)
  std::vector<ScatTable> scat;                     // table t at scat[t - 1]
  std::vector<std::pair<std::string, int>> master_atoms;  // labels of the master file's ATOM table, with their lines
  int nsft = 1;
  std::array<double, 8> shelx1{};                  // 7 extinction values and the one after them
  std::vector<double> scalef;

  // Connectivity.
  int iprint = 0;
  std::vector<NeighbourList> neighbors;            // per atom of the fragment
  NeighbourList neig;                              // result of the last search
  std::vector<int> isn;                            // neighbours of one atom, heaviest element first
  RingTable rt;
  std::vector<Ring> rings = std::vector<Ring>(1);

  // Dummy atoms (fractional coordinates and labels).
  std::vector<Vec3> dummy = std::vector<Vec3>(1);
  std::vector<std::string> dummyc = std::vector<std::string>(1);

  // Kappa sets.
  std::vector<KappaSet> kappas = std::vector<KappaSet>(1);
  int nkap = 0;
  int kappaset_count = 0;

  int forring = 0;
  int lpg = 0;
  int riding_count = 0;
  // Hydrogen atoms moved to a standard X-H distance (their numbers), and the
  // largest move.
  std::vector<int> hydrogens_moved;
  double largest_move = 0.0;
  std::string largest_move_text;

  int ncryst() const { return int(atoms.size()) - 1; }
  int ndummy() const { return int(dummy.size()) - 1; }
  int nrings() const { return int(rings.size()) - 1; }
  Atom& atom(int i) { return atoms.at(std::size_t(i)); }
  const Atom& atom(int i) const { return atoms.at(std::size_t(i)); }
  NeighbourList& nei(int i) { return neighbors.at(std::size_t(i)); }
  const NeighbourList& nei(int i) const { return neighbors.at(std::size_t(i)); }
};

// Presets of every record (element table included).
void initialise(Nefa& nf);

// Fractional -> Cartesian (flag 0) or Cartesian -> fractional (flag 1).
Vec3 rabs(const Nefa& nf, int flag, const Vec3& x);

// Distance of two Cartesian points.
inline double distance(const Vec3& a, const Vec3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// x rounded to single precision, in which the tolerances and radii are held.
double single(double x);

// One line in the log and in the console log.
void log_and_console(const std::string& text);

// The label without trailing blanks.
std::string trim(std::string_view s);

}  // namespace vq::nefa
