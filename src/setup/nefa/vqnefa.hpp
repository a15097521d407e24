// The driver of vqnefa: the run order of its phases, the protocol files
// (ERROR, WARNING, the console log), the banner, the fatal-error report and
// the new parameter file vq_new.inp.
#pragma once

#include <string>
#include <vector>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// The whole run with the command-line arguments after the program name;
// returns the exit status (0 success, 1 after a fatal error, which ERROR
// keeps).
int vqnefa(const std::vector<std::string>& args);

void header(int unit);

// Reports a fatal error in the log, the console log and ERROR (and on the
// screen) and closes them; the caller ends the run with status 1.
void errmess(std::string_view routine, std::string_view message);

// Copies the console log to the screen and appends it to vqset.out, then
// deletes it.
void consoleoutput(int unit);

// Completes the result file open on unit; it takes its place, with the
// others, when the run ends.  A file that cannot be completed stops the run.
void park(int unit);

// vq_new.inp from the model (every value field is one column wider than the
// classic layout, so that no two values ever touch).
void wrnewinp(Nefa& nf);

}  // namespace vq::nefa
