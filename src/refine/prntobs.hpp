// The observation listing of the PRINT line.
#pragma once

#include <string_view>

namespace vq::refine {

struct Model;

// Lists reflection i (file order, rejected ones counted) with scratch code
// code on channel nout when the PRINT conditions hold; count is the line
// counter the program body keeps between calls.  The first call (i = 1)
// writes the title block with the conditions' limits; the call for the last
// reflection (i = rfactors::iref) closes the table and writes the counts of
// the reflections that met the conditions, so the body needs no separate
// summary call.  Does nothing while no condition is set (xprnt::nprt = 0).
void prntobs(Model& m, int i, int code, int nout, int& count);

// The FLAG text of the listing without DEL%, from r = |Yo - Yc| / Yo (a plain
// ratio): blank below 10, then one more star for every further 5, "????"
// from 30 on.  An observed value of 0 (r undefined) gets "????".
std::string_view prntobs_flag(double yo, double delta);

}  // namespace vq::refine
