// The SHELX structure and reflection reader (shelx.ins or shelx.res, and
// shelx.hkl).
#pragma once

#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Reads the instruction file (with the files its +name lines include, up to
// HKLF or END) and the reflections into the model and writes the CELL,
// WAVE, CELLSD, LATT and SYMM cards to vq.mas.  level: 1 after an
// atom line, 2 after an instruction file with atoms, 3 when reflections were
// read.  ierr 1 after a fatal message in ERROR.
void rdshelx(SetupModel& s, int& level, int& ierr);

// Decodes one SHELX parameter code in place (fvar[0] is free variable 1,
// the overall scale): |q| near 10 fixes q - 10, near 10k takes free
// variable k (q - 10k) f(k) or (1 - f(k)) (|q| - 10k).  A code naming a
// free variable that was not given throws vq::Error.
void interpret_fvar(double& q, const std::vector<double>& fvar);

// The label of a SHELX atom in the engine's form element(rest), from the
// label as read (typed) and the name of its SFAC type: C1 gives C(1), FE12
// of type FE Fe(12), CA1 of type C C(a1), CA of type C C(A) (as a CIF label
// CA of type symbol C).  A label that does not begin with its element keeps
// all of itself inside the parentheses (Q1 of type C gives C(Q1); foreign
// then true).  serial: the run's counter of adjustlabel.  A label whose form
// does not fit the 8 characters of a label throws vq::Error.
std::string shelx_label(const std::string& typed, const std::string& sfac, long& serial, bool& foreign);

// True when SHELX instruction lines (the text of an instruction file, as
// a CIF's _shelx_res_file holds it) give TWIN before HKLF or END.
bool shelx_twinned(const std::vector<std::string>& lines);

// The warning that the twin law and fractions of a twinned refinement
// (source: the file that gave it) are not taken over.
void warn_twinned(const std::string& source);

// Centring translations and the centrosymmetry flag from a LATT line.
void rdlat(SetupModel& s, const std::string& line);

// Pre-scan of a reflection file: nlines its number of lines; returns the
// highest batch number, at least 1, or 0 when the file cannot be opened.
int getmaxscales(const std::string& name, int& nlines);

}  // namespace vq::setup
