// The site-symmetry program vqsite: finds the atoms on special positions and
// writes their symmetry constraints, keys and local axes.
#pragma once

#include <string>
#include <vector>

#include "setup/site/model.hpp"
#include "setup/site/symm.hpp"
#include "spacegroup/getspec.hpp"

namespace vq::site {

// Everything one run holds.
struct Site {
  Model m;
  Symm s;
  sg::GetSpec g;
};

// The banner and the names of the input files, on the listing and the
// console log.
void header(const Model& m);

// Copies the console log to the screen and to vqset.out and deletes it.
void consoleoutput(const Model& m);

// Opens file on unit for appending (created when absent); 0 on success.
int open_append(int unit, const std::string& file);

// The whole run; returns the exit status (0, or 1 after a failure whose
// reason is in ERROR).
int vqsite(const std::vector<std::string>& args);

}  // namespace vq::site
