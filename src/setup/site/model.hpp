// The working state of the site-symmetry program (module model): the structure
// read from the parameter file, the master file cut into its general lines and
// program sections, the cell and tolerances, the special-position results and
// the constraint lines collected for the output master file.
//
// Per-atom tables are 1-based (atom i is row i), as the atom numbers written
// into the files are.  Texts are held without their trailing blanks; writers
// pad them to the width of their field.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "common/units.hpp"

namespace vq::site {

// Channels of the program's files (the others come from getfu).
inline constexpr int par_channel = 10;      // vq_nefa.inp / vq.inp
inline constexpr int mas_channel = 20;      // first reading of the master file
inline constexpr int mas_channel2 = 30;     // second reading
inline constexpr int listing_channel = 90;  // vq_site.out
inline constexpr int console_channel = 91;  // site_console.out
inline constexpr int warning_channel = 98;  // WARNING
inline constexpr int error_channel = 99;    // ERROR

// Capacities tested by the program (a file that asks for more is refused).
inline constexpr int max_constraint_lines = 5000;
inline constexpr int max_populations = 26;
inline constexpr int max_kappa_values = 6;

// The ten program sections of the master file, in the order they are
// stored and written back.
inline constexpr std::array<const char*, 10> section_keys = {"VQFIT", "VQRSD", "VQMAPS", "VQEVAL", "VQDIST",
                                                             "VQMOD", "VQBAS", "VQPRB",  "VQSTA",  "VQWAV"};

struct Model {
  // Files, scratch and status.
  std::string vqparfile;
  std::string vqmasfile;
  std::string errmess;  // reason of the last failed read (80 characters at most)
  int error = 0;        // master-file readers: 0 success
  int success = 0;
  int out = listing_channel;
  int out1 = console_channel;
  int out2 = 0;  // anharmonic.con
  bool lpseudo = false;

  // Parameter-file header.
  std::string parheader;
  std::string cid;
  int modlmx = 0, modtpmax = 0, moddisp = 0, modext = 0;
  int nat = 0, ntx = 0, lmx = 0, nzz = 0, nto = 0, nsc = 0, ntb = 0, nov = 0;
  std::array<int, 15> kv{};  // USAGE fields, kv[1..14]
  int na = 0;
  int nad = 0;
  double r1o = 0, r2o = 0, r1 = 0, r2 = 0, r1w = 0, r2w = 0, gof = 0, sig = 0;
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  std::array<double, 7> extcn{};
  double ovt = 0;

  // Per atom.
  Array1<std::string> atom{"model::atom"};
  Array2<double> xyz{"model::xyz"};
  Array1<double> amult{"model::amult"};
  Array1<int> icor1{"model::icor1"}, icor2{"model::icor2"};
  Array1<int> nax{"model::nax"}, nay1{"model::nay1"}, nay2{"model::nay2"};
  Array1<int> jtf{"model::jtf"}, itbl{"model::itbl"}, isfz{"model::isfz"}, lmax{"model::lmax"};
  Array1<int> isym{"model::isym"}, ichcon{"model::ichcon"};
  Array1<std::string> chmcn{"model::chmcn"};
  Array2<double> uij{"model::uij"}, cijk{"model::cijk"}, dijkl{"model::dijkl"}, plm{"model::plm"};
  Array2<int> rkey{"model::rkey"};
  Array1<int> atosp{"model::atosp"};

  // Dummy atoms (room for 2 na).
  Array2<double> dxyz{"model::dxyz"};
  Array1<std::string> dumn{"model::dumn"};
  Array1<int> dumind{"model::dumind"};

  // Kappa sets, scale factors, absorption.
  Array1<int> ifz{"model::ifz"};
  Array2<double> zz{"model::zz"};
  Array1<double> sc{"model::sc"};
  Array1<double> abscoef{"model::abscoef"};
  double muabs = 0;
  bool muabs_missing = false;  // no muabs.dat: the absorption is not known
  bool muabs_none = false;     // muabs.dat gives no coefficient (time-of-flight data)
  std::string muabs_note;      // its comment lines, which say why

  // Master-file image: general lines and the ten sections (index 0..9).
  std::vector<std::string> masheaders;
  std::array<std::vector<std::string>, 10> sections;
  int kat1 = 0, kat2 = 0;

  // Cell and tolerances.
  std::array<double, 6> cell{10, 10, 10, 90, 90, 90};
  double cellvol = 1000.0;
  double dtor = 0.017453292519943295;
  int intol = 6;
  double told = 0.001;
  double tolu = 1.0e-6;

  // Special positions (numsp of them, k = 1..numsp).
  int numsp = 0;
  Array1<int> spatno{"model::spatno"};
  Array2<double> spatom{"model::spatom"};
  Array2<int> spmult{"model::spmult"};
  Array2<int> sprot{"model::sprot"};
  Array1<int> spposnum{"model::spposnum"};
  Array1<std::string> spsitesymm{"model::spsitesymm"};
  Array2<int> spaxes{"model::spaxes"};
  FArray<double, 3> spdummy{"model::spdummy"};
  Array2<std::string> spdumnam{"model::spdumnam"};
  FArray<int, 3> sptvec{"model::sptvec"};
  FArray<double, 3> sprmat{"model::sprmat"};
  Array1<std::string> spkeys{"model::spkeys"};
  Array1<std::string> spbcode{"model::spbcode"}, spccode{"model::spccode"}, spdcode{"model::spdcode"};

  // Constraints and counters.
  std::vector<std::string> constraint_list;  // at most max_constraint_lines
  int nconstr = 0;
  int nanharm = 0;  // third- and fourth-order constraint lines of the whole run
  int ndisord = 0;
  double occ_count = 0;

  int nmashead() const { return int(masheaders.size()); }
  int nconlis() const { return int(constraint_list.size()); }
  std::vector<std::string>& masvqfit() { return sections[0]; }

  void initialise();
  // Allocates the per-atom, dummy, kappa, scale and table arrays; success
  // holds the status (0).
  void allocatemodel(int natoms, int nscale, int nkappa, int ntables);
  void initialisemodel();
  void deallocatemodel();
  void allocatespecpos(int n);
  void deallocatespecpos();

  // Appends one line (cut to 80 characters) to the constraint list; a list
  // that would pass its capacity stops the program with a message.
  void add_constraint(const std::string& line);
};

// One formatted record to the listing and then the console log.
template <class... A>
void both(const Model& m, std::string_view fmt, const A&... a) {
  write(m.out, fmt, a...);
  write(m.out1, fmt, a...);
}

// A fatal stop of the program: the message goes to the screen and into ERROR,
// which stays behind, and the program ends with status 1.
[[noreturn]] void fatal(const std::string& message);
// The same for a message of several lines, which go into the listing too.
[[noreturn]] void fatal(const Model& m, const std::vector<std::string>& lines);

}  // namespace vq::site
