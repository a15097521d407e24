// vqset <name> shelx|cif|xtal [bank] [options]: the set-up front end.  It
// runs the set-up programs one after another (the CIF syntax check, vqseteng,
// vqnefa, vqsite, vqsta), judges each by its exit status and the files it
// leaves, merges the engine's and vqnefa's files, puts the results in place
// as vq.mas and vq.inp, and ends with the collected warnings and comments,
// the resolution verdict and the Kuhs table.  Its log is vqset.out.
//
// The results of an earlier set-up (vq.mas, vq.inp, vq.hkl, the merged
// files of vqsta, key.table and the files vq.mas includes) are set aside
// (under the names of saved_name) while the chain runs and are put back when
// it fails, and the failed run's own results go; they are replaced only by a
// set-up that succeeded.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vq::front {

// The options of the front end, each a whole argument after the compound
// name, written in lower or in upper case.
struct FrontOptions {
  bool clean = false;     // -clean: delete the set-up's files and stop
  bool nosort = false;    // -nosort (-nosor): keep the atom order
  bool nomod = false;     // -nomod: the engine only
  bool norename = false;  // -norename (-norenam): merged files keep their names
  bool pseudo = false;    // -pseudo: pseudo symmetry of the multipoles
};

// True when word is the option: at least its stem and at most its full
// name, all in lower or all in upper case (-nosor, -nosort, -NOSORT).
bool option_word(std::string_view word, std::string_view stem, std::string_view full);

// The options among args (the arguments after the program name; the first,
// the compound name, is never an option).
FrontOptions front_options(const std::vector<std::string>& args);

// The first argument after the compound name that no program of the chain
// reads: none of the source words (shelx, cif, xtal, vanti) and databank
// words (cr, bbb, scm, vm, zora) in any case, the options of the front end,
// vqnefa's options (-nocons, -noxyzu, -nomult, -nokappa, -nowrcon, -v with
// a level) and the engine's nosort; empty when there is none.
std::string unknown_word(const std::vector<std::string>& args);

// CIF input: an argument after the compound name that is "cif" in any case.
bool cif_input(const std::vector<std::string>& args);

// CIF input named by the keyword file: no source word (shelx, cif, xtal,
// vanti) after the compound name, so that the engine takes the structure
// files from vq_set.inp, and a CIF line there before its END (lines read as
// the engine reads them: up to a '!', which starts a comment).
bool keyfile_cif_input(const std::vector<std::string>& args);

// The command line the engine gets: the arguments, one blank apart, without
// the -pseudo option.
std::string engine_command_line(const std::vector<std::string>& args);

// The five lines of the usage text.
std::vector<std::string> usage_lines();

// Where a result of an earlier set-up waits while the chain runs.
std::string saved_name(const std::string& file);

// What the reports need of the engine's results.
struct ChainFacts {
  std::array<int, 14> kv{};  // the USAGE line of vq.inp
  bool neutron = false;      // vq.mas selects neutron data (model -4)
  bool tof = false;          // vq.hkl holds time-of-flight data (NDAT above 7)
  bool skip_at_tables = false;  // the SKIP line of vq.mas ends at the scattering tables' end
  int model_level = 0;       // the multipole level of the MODEL line of vq.inp (a CIF's model: 4)
};
// Reads the facts from vq.inp, vq.mas and vq.hkl (a missing file keeps the
// start values).
ChainFacts read_facts();

// The program.  argv[0] is the command name the front end was started by
// (the directory of its siblings).  Returns the exit status: 1 when the
// set-up failed, else 0.
int vqset(const std::vector<std::string>& argv);

}  // namespace vq::front
