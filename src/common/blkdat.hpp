// The program-wide records of the common library, kept in one place.
//
// A few records are shared by design by every routine of a program run: the
// verbosity level, the parsed line of the free-format parser, the master-file
// image, the table of channels opened through the file layer, the cycle
// state, the atomic-units flags, the grid limits, the CPU clock and the I/O
// channels themselves.  They live in one vq::Common object reached through
// vq::common(); nothing else in the library keeps mutable state at file scope.
// Programs and tests may reset a record by assigning a default-constructed one.
// Records that later layers of the library add (parameter-file state, size
// records) belong here as well.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/units.hpp"

namespace vq {

// The parsed line (vqlcff1, vqlcff2, vqlcff3): what freefm found on `line`.
// Arrays are 0-based: num[0] is the first number, word[0] the first word.
// Words hold no trailing blanks; entries past the counts are 0 or empty.
struct ParsedLine {
  static constexpr int max_items = 80;   // numbers and words together
  static constexpr int max_word = 96;    // characters kept of a token
  static constexpr int line_length = 255;

  std::array<double, max_items> num{};
  int nnum = 0;
  int nword = 0;
  std::array<int, max_items> star{};       // 1 for a word written with a leading '*'
  std::array<std::string, max_items> word;       // upper-cased, without the '*'
  std::array<std::string, max_items> word_orig;  // as typed
  // The tokens in the order written: token t is number order[t] (0-based
  // index into num) when order[t] >= 0, else word -order[t] - 1.
  std::array<int, max_items> order{};
  int ntok = 0;
  std::string line;                              // the line to parse (at most 255 characters)
  // The line as freefm parsed it, in the case typed: readmf upper-cases
  // `line` after the parse, and a file name taken from the line keeps its
  // case from here.
  std::string typed;
};

// The master-file image (vqlcmf): the general lines and those of the active
// section, as logical lines in the case as written but for the first word,
// the card's keyword, kept in upper case.  Read pointers are
// 1-based like the line numbers; -1 while nothing is loaded.
struct MasterImage {
  static constexpr int max_lines = 100;
  int ngen = -1;
  int nspec = -1;
  std::vector<std::string> general;
  std::vector<std::string> specific;
  int ptrge = -1;
  int ptrsp = -1;
};

// Channels opened through ofile (vqlcoc): isopen[j] is 1 while channel j is.
struct ChannelTable {
  std::array<int, max_unit + 1> isopen{};
};

// Cycle state (vqfile).
struct CycleState {
  int cycle_read = 0;
  int cycle_write = 0;
  int usecid = 0;
  int usecycle = 0;
};

// Atomic-units flags of the VQEVAL and VQBAS sections (lau_com).
struct AtomicUnits {
  int au_eval = 0;
  int au_bas = 0;
};

// Limits of the grid and path writers (vqlclm).
struct GridLimits {
  int max_points = 10000;      // grid points per axis
  int max_curves = 1000000;    // curves in a path file
};

// The parameter file last opened through opar (vqpario): its channel and
// format version (2 with the version line, 1 without, or the version the
// caller declared when opening for writing).
struct ParFileState {
  int unit = 0;
  int version = 0;
};

// Dimensions of the refinement fixed by the size pre-pass (vqfit_size).
struct FitSize {
  int nat = 0;          // atoms of the refinement atom table (no dummy atoms)
  int ndum = 0;         // dummy atoms of that table
  int nresetbond = 0;   // RESET entries (bonds, angles, torsions)
  int ncst = 0;         // constraints
  int nfunc = 0;        // radial functions per databank entry
  int nref = 0;         // reflection lines of vq.hkl
  int iref_1 = 35;      // reflections per block of the derivative matrix
  bool iref_1_given = false;  // iref_1 from SIZE IREF_1
  int ngp = 1;          // groups
};

// Capacities of the properties and topology programs (vqeval_size).
struct EvalSize {
  int maxncp = 0;   // critical points
  int nbpath = 0;   // bond paths
};

// Where a record of the scratch copy of the master file comes from: the
// file (vq.mas or an INCLUDE file) and its line.
struct RecordOrigin {
  std::string file;
  long line = 0;
};

// CPU clock of vqtime, in CPU seconds.
struct Clock {
  double start = 0.0;
  double previous = 0.0;
};

struct Common {
  int verbose = 0;  // vqverbose: below 0 silences the screen
  std::string stop_text;    // the text of the last fatal stop through vqexit
  std::string screen_text;  // the last line of text vqtextio was given
  ParsedLine ff;
  MasterImage mf;
  ChannelTable oc;
  CycleState file;
  AtomicUnits au;
  GridLimits lm;
  ParFileState pario;
  FitSize fit_size;
  EvalSize eval_size;
  // Record r (1-based) of the scratch copy of the master file stands at
  // master_origin[r - 1] (editmas).
  std::vector<RecordOrigin> master_origin;
  Clock clock;
  // Command-line arguments, argument 0 the command name.  Filled by
  // set_command_line(); when a program has not called it they are taken from
  // the process (/proc/self/cmdline).
  std::vector<std::string> args;
  bool args_set = false;
  Units units;
};

// The one program-wide instance.
Common& common();

// Records the command line of the program (call first thing in main).
void set_command_line(int argc, const char* const* argv);

// Command-line argument i (0 = command name), or "" when there is none;
// nargs() counts the arguments after the command name.
std::string getarg(int i);
int nargs();

}  // namespace vq
