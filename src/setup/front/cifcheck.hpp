// The CIF syntax check that precedes a set-up from CIF files: the structure
// CIF (vq.cif, else shelx.cif) and the reflection CIF (vq.fcf, else
// shelx.fcf) are given to the checker, whose report vcif.out is shown when it
// found errors.
#pragma once

#include <string>

namespace vq::front {

// Runs the checker `checker` on the candidates that exist.  False (the
// set-up must stop) when a file has syntax errors: the report is shown and
// the clean-up after syntax errors done.
bool checkcifsyntax(const std::string& checker);

}  // namespace vq::front
