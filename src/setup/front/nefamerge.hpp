// The local-axes step of the set-up: the instruction file nefa.inp for
// vqnefa, and the merge of the engine's vq.mas and vq.inp with vqnefa's
// vq_new.mas and vq_new.inp into vq_nefa.mas and vq_nefa.inp.  The merge
// keeps everything of the engine's files that vqnefa does not own and takes
// from vqnefa the atom table, the key table, the kappa lines, the reset and
// riding-hydrogen material and the parameter records.
#pragma once

#include <string>
#include <vector>

namespace vq::front {

// What the command line asks of vqnefa.
struct NefaOptions {
  bool cons = true;   // chemical constraints            (-nocons clears)
  bool xyzu = true;   // coordinate and displacement keys (-noxyzu)
  bool mult = true;   // multipole keys                  (-nomult)
  bool kappa = true;  // kappa keys                      (-nokappa)
  bool wrcon = true;  // the riding-hydrogen include      (-nowrcon)
  int verbose = 4;    // -v<n>; 0 means 4
  std::string bank = "CR";  // SCM, BBB, or VM (for VM and ZORA)
};

// The options from the arguments after the compound name; each option is a
// whole argument.
NefaOptions nefa_options(const std::vector<std::string>& args);

// The twelve lines of nefa.inp.
std::vector<std::string> nefa_input(const NefaOptions& o);
// Writes nefa.inp (vq::Error when it cannot be written).
void wrinputfile(const NefaOptions& o);

// The multipole-key templates written over columns 47 to 76 of a KEY line.
inline constexpr const char* key_template_full = "10 111 11111 1111111 111111111";
inline constexpr const char* key_template_hydrogen = "10 001 10000 0000000 000000000";

// A KEY line of vq_new.mas as the merged master file takes it: unchanged with
// pseudo symmetry, else with the template of its element in columns 47-76.
std::string merged_key_line(const std::string& line, bool pseudo);

// The reset lines of reset.inc's records: whole first record, further records
// from column 13 joined one blank apart, a line written once longer than 71.
std::vector<std::string> reset_lines(const std::vector<std::string>& records);

// Compacts vq.mas (no blank lines, no DUM0 lines) and writes vq_nefa.mas and
// key.table.  pseudo keeps vqnefa's multipole keys; wrcon allows the
// riding-hydrogen include.
void editvqmas(bool pseudo, bool wrcon);
// Writes vq_nefa.inp: the engine's header to its LIMITS line and the two
// records after USAGE, the rest from vq_new.inp.  On a read failure (also a
// value that is no finite number, a negative dummy count, a line of
// vq_new.inp over 255 characters or with a control byte) the failure is
// shown and logged naming the file and line, vq.inp is kept, vq_new.inp and
// the partial vq_nefa.inp are deleted, and false is returned.
bool editvqinp();

}  // namespace vq::front
