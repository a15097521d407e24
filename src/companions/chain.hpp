// vqchain: four refinement blocks with vqfit, each refining another group of
// parameters (positions and displacements; multipoles; kappas; all), each
// result kept only when it reads back and its R values have not risen.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vq::companions {

// One block of the chain: the title of its template's first line, the title
// shown when the template does not carry one, and its KAPPA flags.
struct ChainBlock {
  std::string_view title;
  std::string_view screen;
  std::string_view kappa;
};

inline constexpr std::array<ChainBlock, 4> chain_blocks = {{
    {"positional & thermal parameters", "VQCHAIN - cycle 1 - refining positional & thermal parameters", "000000"},
    {"multipole parameters", "VQCHAIN - cycle 2 - refining multipole parameters", "000000"},
    {"kappa parameters", "VQCHAIN - cycle 3 - refining kappa parameters", "110000"},
    {"all (or most) parameters", "VQCHAIN - cycle 4 - refining all parameters", "100000"},
}};

// The line of vq.mas that opens the KEY table.
inline constexpr std::string_view key_header = "KEY     XYZ --U2-- ----U3";

std::string template_name(int block);      // vq_1.mas ... vq_4.mas
std::string listing_copy_name(int block);  // vq_fit-1.out ...

// A line of the KEY table rewritten for a block (1 to 4): a KAPPA line gets
// the block's kappa flags in columns 9-14; an atom key line gets its
// multipole flags (block 1), its position and displacement flags (block 2)
// or both (block 3) set to 0, blocks 1 and 3 also cut it after column 76;
// block 4 keeps atom key lines.  Trailing blanks are removed.
std::string rewrite_key_line(int block, const std::string& line);

// The lines of the KEY table that follow its header, rewritten for the
// block, up to and including the EXTCN line; next is the index of the line
// after the header and moves past the EXTCN line.  False when the lines end
// before an EXTCN line.
bool wrkappakey(int block, const std::vector<std::string>& mas, std::size_t& next, std::vector<std::string>& out);

// The four templates made from vq.mas: mode 1 keeps existing ones when all
// four are there, mode 0 always writes them anew.  True when they are ready.
bool createmasfiles(int mode);

// vq.mas.original and vq.inp.original, made on the first run in a directory.
void archivefiles();

// The screen title of a block: the first line of its template when that
// names the chain, else the default.
std::string getmessage(const std::string& template_file, std::string_view title);

// The command that starts the refinement program, from the chain's own
// command path: the refinement program in the same directory, else the bare
// name looked up in PATH.
std::string vqfit_command(const std::string& own, bool is64);

// The exit status of a chain that a block's result stopped (a vq.res that
// does not read back, R values that rose): vq.inp holds the model of the
// last block accepted.  A chain whose four blocks were accepted ends with 0,
// one that could not run a block (a fatal stop) with 1.
inline constexpr int chain_stopped_status = 2;

// Runs the blocks (the refinement program beside the chain, else the one
// PATH finds); returns the exit status of the chain.
int runvqfit(const std::string& own, bool is64);

// The program: args[0] is the command path, args[1] an optional word
// (containing "crea" or "make" in any case: write the templates only; any
// other word, or more than one, stops with the usage and status 1).
int vqchain(const std::vector<std::string>& args);

}  // namespace vq::companions
