// Reading the master and parameter files into vqnefa's working data: the
// program's own line parser, the cell matrix, the occupancy flags, the
// inorganic-structure verdict and the atom table of the log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// An input file that cannot be opened: the run stops with this text (the
// file and the reason) on the screen, in the log and in ERROR.
struct InputMissing : Error {
  using Error::Error;
};

// A line split by readline: the words that are not numbers (upper case, the
// first 8 characters, a leading '*' taken off into the star flag) and the
// line with those words blanked out, from which the numbers are read in
// order with free-format input.
struct LineWords {
  std::vector<std::string> word;
  std::vector<int> star;
  std::string numbers;
  int ntokens = 0;  // words and numbers
  int nword() const { return int(word.size()); }
  // Word k (1-based), blank when the line has fewer words.
  std::string get(int k) const;
  bool starred(int k) const;
};

LineWords readline(std::string_view line);

// First and last column (1-based) of the n-th blank-separated token of line;
// fails ("ReadChar") when the line has fewer tokens.
void readchar(std::string_view line, int n, int& first, int& last);

// Next record of unit that does not begin with '!', upper-cased (a-z only);
// the end of the file fails ("ReadVQ") naming the file and the line.
std::string readvqline(int unit);

// Reads the master file (nf.opt.vqold) and the parameter file named parfile.
void readvq(Nefa& nf, const std::string& parfile);

// The cell matrices from nf.ucell, listed in the log.
void tranmat(Nefa& nf);

void prattyp(const Nefa& nf);
void checkforinorganic(Nefa& nf);
void checkocc(Nefa& nf);
void printatoms(const Nefa& nf);

}  // namespace vq::nefa
