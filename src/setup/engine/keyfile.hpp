// The keyword step: where the structure comes from, the keyword file
// vq_set.inp, the space-group identification and the head of vq.mas.
#pragma once

#include <string>

#include "setup/engine/model.hpp"

namespace vq::setup {

// The state of one pass over the keyword file.
struct KeyFile {
  std::string name;    // file name of vq_set.inp as opened
  int lineno = 0;      // records of it read so far
  bool lfile = false;  // a FILE line waits for its LOADPAR or LOADREF
  int level = 0;       // reader level: 0 nothing, 1 structure part, 2 atoms, 3 reflections
  int mode = 0;        // 1 keyword file only, 2 reader only, 3 reader and keyword file
};

// Reads the next useful line of channel lunin: the record as typed goes to
// line, the upper-cased record is parsed into the shared parsed line (and
// echoed to lunout with iecho).  A record is read up to a '!', which
// starts a comment; records blank before it and records with neither number
// nor word are passed over.  ieof 1 at the end
// of the file, or the parser's error code after its message in ERROR.
void rdlin(std::string& line, const std::string& fname, int& lineno, int lunin, int lunout, int& ieof, int iecho);

// The keyword step.  ierr 0, or 1 after a message in ERROR.  icifmod comes
// back 1 when the CIF reader took a multipole model from the file; argtext is
// the first command-line argument, for the CIF reader.
void inp(SetupModel& s, int& icifmod, const std::string& argtext, int& ierr);

// Runs the structure reader of a source type (SHELX, CIF, XTAL, VANTI),
// raising kf.level.  ierr 1 after a message in ERROR.
void run_reader(SetupModel& s, const std::string& type, KeyFile& kf, int& icifmod, const std::string& argtext,
                int& ierr);

// The scale factors the model needs: one at least (without any, the
// refinement has nothing to scale), and one for every batch up to the
// highest of the reflections stored, each missing one 1 with a warning that
// names where the scale factors came from (scales) and where the
// reflections (data).
void complete_scale_factors(SetupModel& s, const std::string& scales, const std::string& data);

// The n-th blank-separated word of a line as typed (1-based), or "".
std::string typed_word(const std::string& line, int n);

}  // namespace vq::setup
