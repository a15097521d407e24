// vqvcif <file>: the CIF syntax check of the set-up.  The file is read with
// the CIF toolbox, block by block, as the set-up engine will read it, and
// line by line for what CIF 1.1 limits (lines of 2048 characters, data names
// of 75, ASCII characters); the report goes to vcif.out in the working
// directory and ends with the line "VCIF found <n> syntax errors".  Exit
// status 0 when the file passed, 1 when errors were found or the file could
// not be read.
#pragma once

#include <string>
#include <vector>

namespace vq::front {

struct CifCheck {
  int errors = 0;
  std::vector<std::string> report;  // one or more lines per message
};

// The syntax check of one file (warnings of the tokenizer are reported as
// well, only errors are counted).  A file that cannot be opened counts as one error.
CifCheck check_cif_syntax(const std::string& file);

// The program: returns its exit status.
int vqvcif(const std::vector<std::string>& args);

}  // namespace vq::front
