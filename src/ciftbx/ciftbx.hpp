// CIF toolbox: reading, dictionaries and writing of CIF files.
//
// One toolbox state exists per program (see state.hpp); programs reach it only
// through the routines declared in the headers below.  Routines whose names end in an underscore are
// what programs call: a logical result is true for success and false for a
// condition the caller may act on.  No routine stops the program: syntax and
// capacity errors are recorded (errmess_, errbloc_, errrec_, lstop_) and
// warnings go to the message unit given to init_.  The only exceptions thrown
// are vq::Error for a scratch or output file the operating system refuses,
// which the program's main reports.
//
// Text results are returned without the blank padding of fixed-length fields;
// data names are compared in lower case as 48-character fields.
#pragma once

#include "ciftbx/settings.hpp"
#include "ciftbx/input.hpp"
#include "ciftbx/blocks.hpp"
#include "ciftbx/items.hpp"
#include "ciftbx/dictionary.hpp"
#include "ciftbx/output.hpp"
