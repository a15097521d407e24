// The options file nefa.inp and the help text of vqnefa.
#pragma once

#include <optional>
#include <string>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Reads nefa.inp into nf.opt (the file is deleted after reading) and echoes
// the settings in the log.
void readinp(Nefa& nf);

// The next logical line of unit: comment ('!') and blank records skipped, a
// record ending in '\' joined with the next one (one blank between them);
// nothing at the end of the file.
std::optional<std::string> readinputline(int unit);

void prttol(const Nefa& nf, int unit);
void printhelp(int unit);

}  // namespace vq::nefa
